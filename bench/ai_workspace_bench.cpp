// One write of the AI workspace, write_routine of a 20-line routine, beside
// LogicEngine::load of the same routine, type and block lists in the same
// run: the compile every logic write pays. The project has 5000 tags (250
// groups of 20 members, each group an instance of its own type) and 40
// routines that Main calls, each working on one group. The write replaces
// the same routine every round, so the project stays the same size; it
// parses, binds, guards what it touches, compiles and logs. Rounds
// interleave the two; the rows report medians with the fastest and the
// slowest round, and the ratio of the medians. Goal: at most 1.3x.
//
//   taskset -c 2-4 build/release/bin/ai_workspace_bench [rounds]
//
// Measured (Release, taskset -c 2-4, machine shared with other builds; each
// line one run, median ms of write / load, then the ratio):
//   first cut, every write building the tag and group maps, and a
//   baseline that dropped its engine outside the timed block (31 rounds):
//     15.55 / 8.34   1.87
//   the write asking only for the groups and tags its variables name:
//     17.43 / 12.24  1.42   (same baseline; runs of 61 rounds gave 1.25 .. 1.42)
//   honest baseline, the engine dropped inside the timed block as the
//   compile check drops its own (61 rounds, three runs):
//     9.60 / 8.63 (write 7.87 .. 23.75)   1.11
//     10.02 / 8.86 (8.66 .. 20.14)        1.13
//     9.63 / 8.56 (8.19 .. 13.31)         1.13
#include "bench_timing.h"

#include "ai_workspace/workspace.h"
#include "core/record.h"
#include "logic/engine/engine.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace hmi;

using bench::ms_since;

constexpr int kGroups = 250;
constexpr int kMembers = 20;
constexpr int kRoutines = 40;

QString group_name(int g)
{
    return QStringLiteral("Unit_%1").arg(g, 3, 10, QLatin1Char('0'));
}

// A routine of 20 lines over group g: its declaration and a small body.
QString routine_source(int g, int variant)
{
    const QString group = group_name(g);
    QString s = QStringLiteral("VAR_IN_OUT\n    %1 : %1_UDT;\nEND_VAR\nVAR\n    Count : DINT;\n    Limit : REAL;\nEND_VAR\n").arg(group);
    s += QStringLiteral("Limit := %1.0;\n").arg(variant);
    s += QStringLiteral("IF %1.M00 > Limit THEN\n    %1.M01 := %1.M00 - Limit;\nELSE\n    %1.M01 := 0.0;\nEND_IF;\n").arg(group);
    s += QStringLiteral("Count := Count + 1;\nIF Count > 1000 THEN\n    Count := 0;\nEND_IF;\n");
    s += QStringLiteral("%1.M02 := %1.M03 * 2.0 + %1.M04;\n%1.M05 := %1.M06 AND NOT %1.M07;\n").arg(group);
    return s;
}

Dict make_project()
{
    List tags;
    List udts;
    for (int g = 0; g < kGroups; ++g) {
        const QString group = group_name(g);
        QString source = QStringLiteral("TYPE %1_UDT :\nSTRUCT\n").arg(group);
        for (int m = 0; m < kMembers; ++m) {
            const QString member = QStringLiteral("M%1").arg(m, 2, 10, QLatin1Char('0'));
            const QString type = (m == 5 || m == 6 || m == 7) ? QStringLiteral("BOOL") : QStringLiteral("REAL");
            source += QStringLiteral("    %1 : %2;\n").arg(member, type);
            tags.append(Dict{{QStringLiteral("name"), group + u'.' + member},
                             {QStringLiteral("data_type"), type},
                             {QStringLiteral("description"), QString()},
                             {QStringLiteral("plc_address"), group + u'.' + member},
                             {QStringLiteral("array_dim"), 1},
                             {QStringLiteral("initial_value"), QString()},
                             {QStringLiteral("retentive"), false},
                             {QStringLiteral("udt_type"), group + QStringLiteral("_UDT")},
                             {QStringLiteral("udt_instance"), group},
                             {QStringLiteral("udt_base_address"), group}});
        }
        source += QStringLiteral("END_STRUCT\nEND_TYPE");
        udts.append(Dict{{QStringLiteral("udt_id"), g + 1},
                         {QStringLiteral("name"), group + QStringLiteral("_UDT")},
                         {QStringLiteral("source"), source},
                         {QStringLiteral("descriptions"), Dict()}});
    }
    List routines;
    QString main_source;
    for (int r = 0; r < kRoutines; ++r) {
        const QString name = QStringLiteral("Routine_%1").arg(r);
        Dict bindings;
        for (int m = 0; m < kMembers; ++m) {
            const QString path = group_name(r) + QStringLiteral(".M%1").arg(m, 2, 10, QLatin1Char('0'));
            bindings.set(path, path);
        }
        routines.append(Dict{{QStringLiteral("routine_id"), r + 2},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("is_main"), false},
                             {QStringLiteral("enabled"), true},
                             {QStringLiteral("source"), routine_source(r, 1)},
                             {QStringLiteral("var_bindings"), bindings}});
        main_source += QStringLiteral("CALL %1;\n").arg(name);
    }
    routines.insert(0, Dict{{QStringLiteral("routine_id"), 1},
                            {QStringLiteral("name"), QStringLiteral("Main")},
                            {QStringLiteral("is_main"), true},
                            {QStringLiteral("enabled"), true},
                            {QStringLiteral("source"), main_source},
                            {QStringLiteral("var_bindings"), Dict()}});
    return Dict{{QStringLiteral("tags"), tags},
                {QStringLiteral("logic_routines"), routines},
                {QStringLiteral("logic_udt_defs"), udts},
                {QStringLiteral("logic_function_blocks"), List()},
                {QStringLiteral("screens"), List()}};
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    ai_workspace::Workspace ws(make_project());
    // The routine the write replaces: the 40th, over group 39.
    const QString target = QStringLiteral("Routine_39");
    if (!ws.compile_errors().isEmpty()) {
        std::fprintf(stderr, "the bench project does not compile: %s\n", qPrintable(ws.compile_errors().join(u'\n')));
        return 1;
    }
    std::vector<double> write_ms;
    std::vector<double> load_ms;
    std::size_t sink = 0;
    for (int i = 0; i < rounds; ++i) {
        const QString source = routine_source(39, i + 2);
        bench::Clock::time_point t0 = bench::Clock::now();
        const Dict result = ws.write_routine(target, source);
        write_ms.push_back(ms_since(t0));
        sink += static_cast<std::size_t>(result.size());

        // The engine is dropped inside the timed block, as the compile check
        // drops its own.
        t0 = bench::Clock::now();
        {
            logic::LogicEngine engine;
            sink += static_cast<std::size_t>(engine.load(list_of(ws.p, u"logic_routines"), list_of(ws.p, u"logic_udt_defs"),
                                                         list_of(ws.p, u"logic_function_blocks"))
                                                 .size());
        }
        load_ms.push_back(ms_since(t0));
    }
    std::printf("AI workspace write_routine: 20-line routine, %d tags, %d routines, %d rounds\n", kGroups * kMembers,
                kRoutines + 1, rounds);
    bench::print_spread("write_routine (parse, bind, guard, compile)", write_ms, "ms");
    bench::print_spread("LogicEngine::load of the same lists", load_ms, "ms");
    std::printf("ratio of the medians: %.3f (goal <= 1.3)\n", bench::median(write_ms) / bench::median(load_ms));
    std::printf("(%zu)\n", sink % 10);
    return 0;
}

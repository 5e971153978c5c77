// Planning a brief update against one build of the brief: a generated brief
// (400 I/O points on 4 devices, 30 screens, 12 sequences of 6 steps, 20
// alarms) at revisions 1 and 2, and the project built from revision 1 and
// then edited (tag texts, a renamed sequence, user tags). Revision 2 adds
// I/O at the end, a step, an alarm and a screen. Each round times one
// plan_update of the project and one build_project of revision 2,
// interleaved in the same process. A plan builds twice (the applied
// revision from the history and the current one) and merges: the goal is a
// plan within 4 builds.
#include "bench_timing.h"
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "core/json.h"
#include "core/record.h"
#include "features/brief/core/brief_update_plan.h"
#include "features/brief/core/brief_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace hmi;

Dict generated_brief(int revision)
{
    List devices, io;
    for (int d = 0; d < 4; ++d)
        devices.append(Dict{{QStringLiteral("name"), QStringLiteral("RIO %1").arg(d + 1)},
                            {QStringLiteral("protocol"), QStringLiteral("Modbus TCP")},
                            {QStringLiteral("address"), QStringLiteral("127.0.0.%1").arg(d + 1)}});
    const int points = revision >= 2 ? 408 : 400;
    const char* kinds[] = {"DI", "DI", "DO", "DO", "AI", "AO"};
    for (int i = 0; i < points; ++i)
        io.append(Dict{{QStringLiteral("kind"), QString::fromLatin1(kinds[i % 6])},
                       {QStringLiteral("device"), QStringLiteral("RIO %1").arg(i % 4 + 1)},
                       {QStringLiteral("tag"), QStringLiteral("Point %1").arg(i)},
                       {QStringLiteral("address"), QStringLiteral("%1").arg(i / 4)}});
    List screens;
    const int screen_count = revision >= 2 ? 31 : 30;
    for (int s = 0; s < screen_count; ++s)
        screens.append(Dict{{QStringLiteral("name"), QStringLiteral("Screen %1").arg(s)},
                            {QStringLiteral("access"), QStringLiteral("all")},
                            {QStringLiteral("purpose"), QStringLiteral("Area %1").arg(s)}});
    List sequences;
    for (int q = 0; q < 12; ++q) {
        List steps;
        const int step_count = revision >= 2 && q == 0 ? 7 : 6;
        for (int k = 0; k < step_count; ++k)
            steps.append(Dict{{QStringLiteral("name"), QStringLiteral("Step %1").arg(k)},
                              {QStringLiteral("actions"), QStringLiteral("Point_%1 ON").arg((q * 6 + k) * 6 % 400 + 2)},
                              {QStringLiteral("transition"), QStringLiteral("Point_%1").arg((q * 6 + k) * 6 % 400)},
                              {QStringLiteral("timeout_s"), 5}});
        sequences.append(Dict{{QStringLiteral("name"), QStringLiteral("Seq %1").arg(q)},
                              {QStringLiteral("start_condition"), QStringLiteral("Point_%1").arg(q * 6 + 1)},
                              {QStringLiteral("steps"), steps}});
    }
    List alarms;
    const int alarm_count = revision >= 2 ? 21 : 20;
    for (int a = 0; a < alarm_count; ++a)
        alarms.append(Dict{{QStringLiteral("message"), QStringLiteral("Alarm %1").arg(a)},
                           {QStringLiteral("trigger"), QStringLiteral("NOT Point_%1").arg(a * 6)},
                           {QStringLiteral("reaction"), QStringLiteral("Stop immediately")}});
    return Dict{{QStringLiteral("schema"), QStringLiteral("tornelo.project_brief")},
                {QStringLiteral("revision"), revision},
                {QStringLiteral("project"), Dict{{QStringLiteral("project_name"), QStringLiteral("Bench line")}}},
                {QStringLiteral("target"), Dict{{QStringLiteral("resolution"), QStringLiteral("1280x800")}}},
                {QStringLiteral("io"), Dict{{QStringLiteral("devices"), devices}, {QStringLiteral("io_list"), io}}},
                {QStringLiteral("alarms"), Dict{{QStringLiteral("items"), alarms}}},
                {QStringLiteral("sequences"), Dict{{QStringLiteral("items"), sequences}}},
                {QStringLiteral("security"),
                 Dict{{QStringLiteral("enabled"), true},
                      {QStringLiteral("groups"), List{Dict{{QStringLiteral("group"), QStringLiteral("Operator")}}}}}},
                {QStringLiteral("screens"), Dict{{QStringLiteral("items"), screens}}}};
}

void save(const QString& path, const Dict& doc)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(json_dump(Value(doc), 1)) < 0)
        std::printf("cannot write %s\n", qPrintable(path));
}

}  // namespace

int main()
{
    using namespace hmi::bench;
    QTemporaryDir root;
    const QString brief_dir = root.filePath(QStringLiteral("Bench_Brief"));
    QDir().mkpath(QDir(brief_dir).filePath(QStringLiteral("history")));
    save(QDir(brief_dir).filePath(QStringLiteral("history/brief_rev_001.json")), generated_brief(1));
    save(QDir(brief_dir).filePath(QStringLiteral("history/brief_rev_002.json")), generated_brief(2));
    save(QDir(brief_dir).filePath(QStringLiteral("brief.json")), generated_brief(2));

    const Value rev1(generated_brief(1));
    const brief::BuildResult built = brief::build_project(rev1, brief_dir);
    const QString project = brief::write_project(built.project, built.report, built.applied, rev1,
                                                 root.filePath(QStringLiteral("Bench")), QStringLiteral("Bench"));
    // The user's edits: every tenth tag's text, a renamed sequence, 50 tags.
    Dict p = json_parse([&] {
                 QFile f(project);
                 f.open(QIODevice::ReadOnly);
                 return f.readAll();
             }()).as_dict();
    List tags = list_of(Value(p), u"tags");
    for (qsizetype i = 0; i < tags.size(); i += 10)
        tags[i].as_dict().set(QStringLiteral("description"), QStringLiteral("edited %1").arg(i));
    for (int i = 0; i < 50; ++i)
        tags.append(Dict{{QStringLiteral("name"), QStringLiteral("USER.Tag_%1").arg(i)},
                         {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                         {QStringLiteral("plc_address"), QStringLiteral("USER.Tag_%1").arg(i)}});
    const List sequences = list_of(Value(p), u"sequences");
    if (!sequences.empty())
        sequences[0].as_dict().set(QStringLiteral("name"), QStringLiteral("Renamed by the user"));
    save(project, p);

    const Value rev2(generated_brief(2));
    std::vector<double> plan_ms, build_ms, ratio;
    qsizetype conflicts = 0, changes = 0;
    for (int round = 0; round < 11; ++round) {
        auto t0 = hmi::bench::Clock::now();
        const brief::UpdatePlan plan = brief::plan_update(project);
        plan_ms.push_back(ms_since(t0));
        conflicts = plan.conflicts.size();
        changes = plan.project_changes.size();

        t0 = hmi::bench::Clock::now();
        brief::BuildResult one = brief::build_project(rev2, brief_dir);
        build_ms.push_back(ms_since(t0));
        clobber(&one);
        ratio.push_back(plan_ms.back() / build_ms.back());
    }
    std::printf("brief_update: %lld tags, %lld sequences, %lld change lines, %lld conflicts\n",
                static_cast<long long>(tags.size()), static_cast<long long>(sequences.size()),
                static_cast<long long>(changes), static_cast<long long>(conflicts));
    print_spread("plan_update (rev 1 -> 2)", plan_ms, "ms");
    print_spread("build_project (rev 2)", build_ms, "ms");
    print_spread("ratio plan / build (goal <= 4)", ratio, "x");
    return 0;
}

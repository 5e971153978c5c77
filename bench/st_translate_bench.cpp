// The Studio 5000 rewrite passes over a generated routine, each beside one
// precompiled regular-expression pass over the same body (split into lines,
// one match per line, joined again): the least any line-by-line pass costs.
// Rounds interleave every pass with the baseline; each row reports medians
// with the fastest and slowest round and the ratio of the medians.
//
// The routine has 5,000 lines per unit of size: 200 TON instances (call and
// read), 50 CASE dispatches over element aliases, 100 block calls with their
// output copies, 100 string instructions, literal and copy assignments,
// 50 SCALE calls, literal IFs, BOOL comparisons and plain statements. Runs
// at four and sixteen units (20,000 and 80,000 lines) give the growth of
// each pass.
//
// Goals: every pass within 3x of the baseline; each 4x step of the routine
// within 5x of the time of the step before (a linear pass: about 4x).
#include "bench_timing.h"
#include "core/pycompat.h"
#include "logic/export/studio5000/bool_simplify.h"
#include "logic/export/studio5000/dispatch_collapse.h"
#include "logic/export/studio5000/fb_call_rewrite.h"
#include "logic/export/studio5000/scale_rewrite.h"
#include "logic/export/studio5000/string_rewrite.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/timer_rewrite.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::logic::studio5000;
using bench::Clock;
using bench::ms_since;
using namespace Qt::Literals::StringLiterals;

constexpr int kRounds = 15;

const QString kMotorCtl = u"FUNCTION_BLOCK Motor_Ctl\nVAR_INPUT\n  Start : BOOL;\n  Stop : BOOL;\nEND_VAR\n"
                          u"VAR_OUTPUT\n  Running : BOOL;\n  Fault : BOOL;\nEND_VAR\n"
                          u"Running := Start AND NOT Stop;\nEND_FUNCTION_BLOCK\n"_s;

struct Routine {
    QString body;
    QSet<QString> timers;
    TimerTagTable timer_tags;  // chosen once, as the export chooses them for its program
    FbInstances fbs;
    List blocks;
    QSet<QString> bools;
    QSet<QString> strings;
    AliasTags aliases;
    UdtGroups udts;
    int lines = 0;
    // The same body with a comment after every END_CASE, so no dispatch
    // fits: how a pass fares on blocks it rejects.
    QString commented_end_body;
};

Routine make_routine(int units)
{
    Routine r;
    QStringList lines;
    r.blocks.append(Dict{{u"name"_s, u"Motor_Ctl"_s}, {u"source"_s, kMotorCtl}});
    std::vector<UdtMember> members;
    for (int u = 0; u < units; ++u) {
        const QString s = QString::number(u) + u'_';
        for (int i = 0; i < 200; ++i) {
            const QString t = u"T"_s + s + QString::number(i);
            r.timers.insert(t);
            lines << u"    "_s + t + (i % 2 ? u"(IN:=TRUE, PT:=T#500MS);"_s : u"(IN:=(Run AND Ok), PT:=T#2000MS);"_s)
                  << u"    IF "_s + t + u".Q THEN"_s << u"        Done := "_s + t + u".ET > 100;"_s
                  << u"    END_IF;"_s;
        }
        for (int c = 0; c < 50; ++c) {
            const QString member = u"M"_s + s + QString::number(c);
            members.push_back({member, u"DINT"_s, 5, {}});
            lines << u"  CASE Sel OF"_s;
            for (int k = 0; k < 5; ++k) {
                const QString local = u"E"_s + s + QString::number(c) + u'_' + QString::number(k);
                r.aliases.emplace_back(local, u"Group."_s + member + u'[' + QString::number(k) + u']');
                lines << u"    "_s + QString::number(k) + u": "_s + local + u" := Value;"_s;
            }
            lines << u"  END_CASE;"_s;
        }
        for (int b = 0; b < 100; ++b) {
            const QString inst = u"FB"_s + s + QString::number(b);
            r.fbs.emplace_back(inst, u"Motor_Ctl"_s);
            lines << u"    "_s + inst + u"(Start := StartPB, Stop := NOT StopPB);"_s
                  << u"    Lamp := "_s + inst + u".Running;"_s;
        }
        for (int k = 0; k < 100; ++k) {
            const QString msg = u"Msg"_s + s + QString::number(k);
            r.strings.insert(msg);
            r.strings.insert(msg + u"_B"_s);
            lines << u"    "_s + msg + u" := CONCAT(Prefix, ' units');"_s << u"    "_s + msg + u" := 'Idle';"_s
                  << u"    "_s + msg + u"_B := "_s + msg + u';';
        }
        for (int k = 0; k < 50; ++k)
            lines << u"    Y"_s + s + QString::number(k) + u" := SCALE(Raw, 0, 4095, 0.0, 100.0);"_s;
        for (int k = 0; k < 50; ++k) {
            const QString b = u"B"_s + s + QString::number(k);
            r.bools.insert(b);
            lines << u"    IF (TRUE) THEN"_s << u"        X := ("_s + b + u" = 1) AND Cond AND (TRUE);"_s
                  << u"    END_IF;"_s;
        }
        const qsizetype target = qsizetype(5000) * (u + 1);
        for (int k = 0; lines.size() < target; ++k)
            lines << u"    Count := Count + "_s + QString::number(k % 7) + u';';
    }
    r.udts.push_back({u"Group"_s, members});
    r.lines = int(lines.size());
    r.body = lines.join(u'\n');
    {
        QSet<QString> taken;
        for (const QString& n : hmi::logic::studio5000::detail::names_used(r.body))
            taken.insert(n.toCaseFolded());
        r.timer_tags = timer_tag_names(r.timers, taken);
    }
    r.commented_end_body = QString(r.body).replace(u"END_CASE;"_s, u"END_CASE; // x"_s);
    return r;
}

struct Row {
    const char* name;
    std::function<qsizetype(const Routine&)> run;
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> r = {
        {"strip_var_blocks", [](const Routine& r) { return strip_var_blocks(r.body).body.size(); }},
        {"timers", [](const Routine& r) {
             QStringList w;
             return rockwellize_timers(r.body, r.timers, 100, u"R"_s, w, nullptr, nullptr, &r.timer_tags).size();
         }},
        {"fb_calls", [](const Routine& r) {
             QStringList w;
             return rockwellize_fb_calls(r.body, r.fbs, r.blocks, u"R"_s, w).size();
         }},
        {"bool_literals", [](const Routine& r) {
             QStringList w;
             return simplify_bool_literals(r.body, u"R"_s, w).size();
         }},
        {"string_funcs", [](const Routine& r) {
             QStringList w;
             return rockwellize_string_funcs(r.body, u"R"_s, w).size();
         }},
        {"scale", [](const Routine& r) {
             QStringList w;
             QSet<QString> taken;
             return rockwellize_scale(r.body, u"R"_s, taken, w).body.size();
         }},
        {"hoist_literals", [](const Routine& r) {
             QStringList w;
             QSet<QString> taken;
             return hoist_string_literal_args(r.body, u"R"_s, taken, w).body.size();
         }},
        {"bool_compare", [](const Routine& r) {
             QStringList w;
             return simplify_bool_literal_comparisons(r.body, r.bools, u"R"_s, w).size();
         }},
        {"string_literals", [](const Routine& r) {
             QStringList w;
             QSet<QString> taken;
             return rockwellize_string_literals(r.body, r.strings, u"R"_s, taken, w).body.size();
         }},
        {"dispatch", [](const Routine& r) {
             QStringList w;
             return collapse_indirect_array_dispatch(r.body, r.aliases, r.udts, {}, u"R"_s, w).body.size();
         }},
        {"dispatch_rejected", [](const Routine& r) {
             QStringList w;
             return collapse_indirect_array_dispatch(r.commented_end_body, r.aliases, r.udts, {}, u"R"_s, w)
                 .body.size();
         }},
    };
    return r;
}

qsizetype baseline(const Routine& r)
{
    static const QRegularExpression assign = py_regex(u"^\\s*(\\w+)\\s*:=\\s*(.*);$"_s);
    QStringList out;
    for (const QString& line : py_splitlines(r.body)) {
        const QRegularExpressionMatch m = assign.match(line);
        out.append(m.hasMatch() ? m.captured(1) : line);
    }
    return out.join(u'\n').size();
}

struct Stats {
    double median, lo, hi;
};

Stats stats(std::vector<double> v)
{
    const double med = bench::median(v);
    return {med, *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

}  // namespace

int main(int argc, char** argv)
{
    // Arguments: the rounds, a pass to run alone beside the baseline, and
    // the one size (in units) to run it at -- one pass under a profiler.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRounds;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    std::vector<Routine> routines;
    for (const int units : argc > 3 ? std::vector<int>{std::max(1, std::atoi(argv[3]))} : std::vector<int>{1, 4, 16})
        routines.push_back(make_routine(units));
    const std::size_t sizes = routines.size();
    const auto& rs = rows();
    // [pass][size], the baseline's beside each pass.
    std::vector<std::vector<std::vector<double>>> times(rs.size(), std::vector<std::vector<double>>(sizes));
    std::vector<std::vector<double>> base(sizes);
    qsizetype sink = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < rs.size(); ++i) {
            if (!only.isEmpty() && only != QLatin1StringView(rs[i].name))
                continue;
            for (std::size_t z = 0; z < sizes; ++z) {
                const Routine& r = routines[z];
                auto t0 = Clock::now();
                sink += baseline(r);
                base[z].push_back(ms_since(t0));
                t0 = Clock::now();
                sink += rs[i].run(r);
                times[i][z].push_back(ms_since(t0));
            }
        }
    }
    bench::clobber(&sink);
    if (base[0].empty()) {
        std::fprintf(stderr, "no pass named %s\n", qPrintable(only));
        return 1;
    }
    std::printf("%d rounds, medians (fastest..slowest) in ms; x base: to the baseline at the same size; "
                "growth: to the size before\n%-18s",
                rounds, "pass");
    for (const Routine& r : routines)
        std::printf(" %18d lines %6s %6s", r.lines, "x base", "growth");
    std::printf("\n");
    const auto row = [&](const char* name, const std::vector<std::vector<double>>& t) {
        std::printf("%-18s", name);
        for (std::size_t z = 0; z < sizes; ++z) {
            const Stats s = stats(t[z]), b = stats(base[z]);
            std::printf(" %8.2f (%6.2f..%7.2f) %6.2f", s.median, s.lo, s.hi, s.median / b.median);
            if (z == 0)
                std::printf(" %6s", "");
            else
                std::printf(" %6.2f", s.median / stats(t[z - 1]).median);
        }
        std::printf("\n");
    };
    row("baseline regex", base);
    for (std::size_t i = 0; i < rs.size(); ++i) {
        if (!times[i][0].empty())
            row(rs[i].name, times[i]);
    }
    return 0;
}

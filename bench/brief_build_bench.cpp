// A whole project build from a generated brief of 2,000 I/O points on ten
// Modbus TCP devices, 40 sequences of 25 steps, 300 alarms, 20 screens and
// 20 recipe parameters, and the soft PLC's compile of the routines it built;
// beside each, in the same run and interleaved round by round, serialising
// the same built document with the house JSON writer (indent 1, as the
// project file is written). The goal: the build within three times the
// serialisation.
//
// The brief has no user groups: each user costs one PBKDF2 hash of the
// temporary password, a fixed price that says nothing about the build. The
// engine compiles the routines the build made; the first line printed says
// how many there are.
#include "bench_timing.h"
#include "brief_import/brief_builder.h"
#include "core/json.h"
#include "logic/engine/engine.h"

#include <QStringList>

#include <cstdio>

namespace {

using namespace hmi;
using namespace hmi::bench;

QString q(const QString& s)
{
    return u'"' + s + u'"';
}

Value generated_brief()
{
    QStringList devices;
    for (int d = 1; d <= 10; ++d)
        devices << QStringLiteral(R"({"name": "RIO %1", "protocol": "Modbus TCP", "address": "127.0.0.1", "port_unit": "%2"})")
                       .arg(d)
                       .arg(d);
    QStringList io;
    const auto point = [&io](const char* kind, const QString& tag, int n) {
        io << QStringLiteral(R"({"kind": "%1", "device": "RIO %2", "tag": "%3", "address": "%4"})")
                  .arg(QLatin1String(kind))
                  .arg(n % 10 + 1)
                  .arg(tag)
                  .arg(n);
    };
    for (int i = 0; i < 800; ++i)
        point("DI", QStringLiteral("Sensor %1").arg(i), i);
    for (int i = 0; i < 800; ++i)
        point("DO", QStringLiteral("Valve %1").arg(i), i);
    for (int i = 0; i < 300; ++i)
        point("AI", QStringLiteral("Level %1").arg(i), i);
    for (int i = 0; i < 100; ++i)
        point("AO", QStringLiteral("Speed %1").arg(i), i);
    QStringList alarms;
    for (int a = 0; a < 300; ++a)
        alarms << QStringLiteral(R"({"message": "Fault %1", "trigger": "NOT Sensor_%1", "priority": "%2"})")
                      .arg(a)
                      .arg(a % 3 ? QStringLiteral("Med") : QStringLiteral("High"));
    QStringList sequences;
    for (int s = 0; s < 40; ++s) {
        QStringList steps;
        for (int k = 0; k < 25; ++k) {
            const int n = (s * 25 + k) % 800;
            steps << QStringLiteral(R"({"name": "Step %1", "actions": "Valve_%2 ON", "transition": "Sensor_%2", "timeout_s": %3, "time_s": %4})")
                         .arg(k)
                         .arg(n)
                         .arg(5 + k % 3)
                         .arg(k % 4 ? QStringLiteral("1") : QStringLiteral("0.5"));
        }
        sequences << QStringLiteral(R"({"name": "Line %1", "start_condition": "HMI_CMD.Start", "steps": [%2]})")
                         .arg(s)
                         .arg(steps.join(u", "));
    }
    QStringList screens{q(QStringLiteral("Main")), q(QStringLiteral("Manual")), q(QStringLiteral("Alarms")),
                        q(QStringLiteral("Settings"))};
    for (int i = 4; i < 20; ++i)
        screens << q(QStringLiteral("Area %1").arg(i));
    QStringList items;
    for (const QString& name : screens)
        items << QStringLiteral(R"({"name": %1, "purpose": "Area view"})").arg(name);
    QStringList params;
    for (int p = 0; p < 20; ++p)
        params << QStringLiteral(R"({"name": "Param %1", "data_type": "REAL", "default": 1.5})").arg(p);
    const QString text =
        QStringLiteral(R"({"project": {"project_name": "Big line", "machine_name": "Filler", "customer": "Works"},
        "target": {"resolution": "1280x800", "scan_ms": 20},
        "tags": {"case_style": "Title_Snake"},
        "io": {"devices": [%1], "io_list": [%2]},
        "alarms": {"items": [%3]},
        "sequences": {"items": [%4]},
        "recipes": {"enabled": true, "params": [%5]},
        "screens": {"items": [%6]}})")
            .arg(devices.join(u", "), io.join(u", "), alarms.join(u", "), sequences.join(u", "), params.join(u", "),
                 items.join(u", "));
    return json_parse(text);
}

}  // namespace

int main()
{
    const Value brief = generated_brief();
    brief::BuildResult first = brief::build_project(brief, QStringLiteral("/briefs/big"));
    const Dict& doc = first.project;
    std::printf("built: %lld tags, %lld routines, %lld sequences, %lld screens, %lld to-dos, %lld bytes of JSON\n",
                static_cast<long long>(doc.get(u"tags").as_list().size()),
                static_cast<long long>(doc.get(u"logic_routines").as_list().size()),
                static_cast<long long>(doc.get(u"sequences").as_list().size()),
                static_cast<long long>(doc.get(u"screens").as_list().size()),
                static_cast<long long>(first.report.todo.size()), static_cast<long long>(json_dump(doc, 1).size()));
    {
        logic::LogicEngine engine;
        const QStringList problems = engine.load(doc.get(u"logic_routines").as_list(), doc.get(u"logic_udt_defs").as_list(),
                                                 doc.get(u"logic_function_blocks").as_list());
        std::printf("engine load: %lld problems\n", static_cast<long long>(problems.size()));
    }

    constexpr int ROUNDS = 15;
    std::vector<double> build, load, write;
    for (int r = 0; r < ROUNDS; ++r) {
        auto t0 = bench::Clock::now();
        brief::BuildResult built = brief::build_project(brief, QStringLiteral("/briefs/big"));
        build.push_back(ms_since(t0));
        clobber(&built);

        t0 = bench::Clock::now();
        QByteArray bytes = json_dump(built.project, 1);
        write.push_back(ms_since(t0));
        clobber(bytes.data());

        logic::LogicEngine engine;
        t0 = bench::Clock::now();
        QStringList problems = engine.load(built.project.get(u"logic_routines").as_list(),
                                           built.project.get(u"logic_udt_defs").as_list(),
                                           built.project.get(u"logic_function_blocks").as_list());
        load.push_back(ms_since(t0));
        clobber(&problems);
    }
    print_spread("build_project", build, "ms");
    print_spread("LogicEngine::load of its routines", load, "ms");
    print_spread("json_dump of the built document (indent 1)", write, "ms");
    std::printf("build / serialise: %.2f (goal <= 3)\n", median(build) / median(write));
    std::printf("engine load / serialise: %.2f\n", median(load) / median(write));
    return 0;
}

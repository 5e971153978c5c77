// Data transfers on the receive path: 500 On Update rows (half of them
// Bidirectional, 50 of them between two structures of two elements each) fed
// one new source value at a time through the session's receive path, as ns
// per value; beside it the same target writes made straight through the
// write path of a session without transfers, same run. The goal is 1.3x or
// better. Run by hand: build/rel/bin/transfer_bench [rounds]
#include "features/transfers/core/transfer_service.h"
#include "project/project_document.h"

#include "bench_timing.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace hmi;

constexpr int ROWS = 500;
constexpr int STRUCTURE_ROWS = 50;

Value tag(const QString& name)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value("DINT")}, {"internal", Value(true)}});
}

struct Project {
    List tags;
    List rows;
    QStringList sources;  // every tag a value arrives for
    QStringList targets;  // the tag each source value is copied to
};

Project make_project()
{
    Project p;
    for (int i = 0; i < ROWS; ++i) {
        QString a = QStringLiteral("Src%1").arg(i);
        QString b = QStringLiteral("Dst%1").arg(i);
        if (i < STRUCTURE_ROWS) {
            a = QStringLiteral("MotorA%1").arg(i);
            b = QStringLiteral("MotorB%1").arg(i);
            for (const char* element : {".Speed", ".Load"}) {
                p.tags.append(tag(a + QLatin1String(element)));
                p.tags.append(tag(b + QLatin1String(element)));
                p.sources.append(a + QLatin1String(element));
                p.targets.append(b + QLatin1String(element));
            }
        } else {
            p.tags.append(tag(a));
            p.tags.append(tag(b));
            p.sources.append(a);
            p.targets.append(b);
        }
        p.rows.append(Value(Dict{{"transfer_id", Value(i + 1)},
                                 {"name", Value(QString())},
                                 {"tag_a", Value(a)},
                                 {"tag_b", Value(b)},
                                 {"direction", Value(i % 2 ? "Bidirectional" : "A to B")},
                                 {"trigger_mode", Value("On Update")},
                                 {"trigger_tag", Value(QString())},
                                 {"enabled", Value(true)}}));
    }
    return p;
}

std::unique_ptr<ProjectSession> open(const Project& p, bool with_transfers)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", p.tags.deep_copy());
    doc.set(u"data_transfers", with_transfers ? p.rows.deep_copy() : List());
    auto session = std::make_unique<ProjectSession>(std::move(doc));
    if (with_transfers) {
        TransferService& service = session->attach(std::make_unique<TransferService>(*session));
        session->router().mark_relevant(service.watched_tags());
    }
    session->router().mark_relevant(p.sources);
    return session;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    const Project p = make_project();
    std::unique_ptr<ProjectSession> with = open(p, true);
    std::unique_ptr<ProjectSession> without = open(p, false);
    const auto values = qsizetype(p.sources.size());

    std::vector<double> transfer_ns, write_ns;
    for (int r = 1; r <= rounds; ++r) {
        auto t0 = bench::Clock::now();
        for (qsizetype i = 0; i < values; ++i)
            with->router().receive(p.sources[i], Value(std::int64_t(r * 1000 + i)));
        transfer_ns.push_back(bench::ns_since(t0) / double(values));

        t0 = bench::Clock::now();
        for (qsizetype i = 0; i < values; ++i) {
            without->router().receive(p.sources[i], Value(std::int64_t(r * 1000 + i)));
            without->write_tag(p.targets[i], Value(std::int64_t(r * 1000 + i)), WriteOrigin::Service);
        }
        write_ns.push_back(bench::ns_since(t0) / double(values));
    }
    // Every copy landed.
    for (qsizetype i = 0; i < values; ++i) {
        if (!(with->tag_cache().value(p.targets[i]) == Value(std::int64_t(rounds * 1000 + i)))) {
            std::fprintf(stderr, "copy missing: %s\n", qPrintable(p.targets[i]));
            return 1;
        }
    }
    const double t = bench::median(transfer_ns);
    const double w = bench::median(write_ns);
    std::printf("transfers: %.0f ns per value (receive + copy), direct: %.0f ns (receive + write), ratio %.2fx "
                "(goal <= 1.3x)\n",
                t, w, t / w);
    return 0;
}

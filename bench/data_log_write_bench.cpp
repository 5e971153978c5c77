// Data logging's write cost: Log-trigger edges through the receive path into
// a log of 20 REAL tags (one row and one commit per edge, SQLite's default
// journal and sync), as rows per second and the p99 time one edge holds the
// GUI thread; beside it the bare floor: a sqlite3 loop inserting the same 21
// text columns with one prepared statement and a commit per row, in the same
// folder and run. Run by hand: build/release/bin/data_log_write_bench [rows]
#include "features/datalog/core/datalog_service.h"
#include "project/project_document.h"

#include "bench_timing.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace hmi;

// Discards the service's messages, so the run prints figures alone; a lost row shows in the stored
// count and the exit code instead.
class Quiet : public DataLogFeedback {
public:
    void status(const QString&, int) override {}
    void warning(const QString&, const QString&) override {}
};

// Both sides share this width: 20 values plus the time stamp make the 21 text columns of a row.
constexpr int TAGS = 20;

// Rows per second of the bare loop.
double bare_sqlite(const QString& path, int rows)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The three strings grow in step, one column and one mark per tag, with their parentheses left
    // open until the loop ends. The id is not inserted, so SQLite assigns it.
    QString create = QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, logged_at TEXT NOT NULL");
    QString insert = QStringLiteral("INSERT INTO t (logged_at");
    QString marks = QStringLiteral("?");
    for (int i = 0; i < TAGS; ++i) {
        create += QStringLiteral(", \"T%1\" TEXT").arg(i);
        insert += QStringLiteral(", \"T%1\"").arg(i);
        marks += QStringLiteral(", ?");
    }
    sqlite3_exec(db, (create + QStringLiteral(")")).toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = (insert + QStringLiteral(") VALUES (") + marks + QStringLiteral(")")).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    // Creating the table and preparing the statement stay outside the timed span; formatting and
    // binding the values are inside it.
    const auto t0 = bench::Clock::now();
    for (int r = 0; r < rows; ++r) {
        const QByteArray stamp = DataLogger::timestamp_now().toUtf8();
        sqlite3_bind_text(st, 1, stamp.constData(), int(stamp.size()), SQLITE_TRANSIENT);
        for (int i = 0; i < TAGS; ++i) {
            // 17 significant digits are enough to restore any double exactly; row 3, tag 2 gives
            // 3.5.
            const QByteArray v = QByteArray::number(r * 0.5 + i, 'g', 17);
            // Parameters count from 1 and the stamp holds the first, so T0 binds to 2 and T19 to
            // 21. SQLite must take its own copy, since v is gone before the step runs.
            sqlite3_bind_text(st, i + 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        // With no BEGIN, each step is its own transaction and commits its row. The reset lets the
        // statement run again with new bindings.
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    const double s = bench::seconds_since(t0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows / s;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 500;
    // Declared before the session, so the folder is removed only after the session is destroyed.
    QTemporaryDir tmp;

    List tags;
    List logged;
    for (int i = 0; i < TAGS; ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        tags.append(Value(Dict{{"name", Value(name)}, {"data_type", Value("REAL")}, {"internal", Value(true)}}));
        logged.append(Value(name));
    }
    // The trigger is a tag of the project but not of the logged list, which keeps the log at 20
    // tags.
    tags.append(Value(Dict{{"name", Value("LogTrig")}, {"data_type", Value("BOOL")}, {"internal", Value(true)}}));
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", tags);
    doc.set(u"data_logging_configs", List{Value(Dict{{"data_log_id", Value(1)},
                                                     {"name", Value("Bench")},
                                                     {"enabled", Value(true)},
                                                     {"tags", Value(logged)},
                                                     {"log_trigger_tag", Value("LogTrig")}})});
    ProjectSessionOptions options;
    options.file_path = tmp.filePath(QStringLiteral("Plant.hmi"));
    ProjectSession session(std::move(doc), std::move(options));
    DataLogService& service = session.attach(std::make_unique<DataLogService>(session, std::make_unique<Quiet>()));
    session.begin_run_mode();
    TagRouter& router = session.router();
    router.mark_relevant(service.watched_tags());
    // Gives every logged tag a value before the first edge; T3 starts at 3.75.
    for (int i = 0; i < TAGS; ++i)
        router.receive(QStringLiteral("T%1").arg(i), Value(i * 1.25));

    // Rounds alternate with the bare loop, so both see the same disk.
    constexpr int ROUNDS = 5;
    std::vector<double> held;
    std::vector<double> logged_rates;
    std::vector<double> bare_rates;
    std::vector<double> ratios;
    // Room for every edge up front, so no reallocation falls inside a timed round.
    held.reserve(std::size_t(rows) * ROUNDS);
    for (int round = 0; round < ROUNDS; ++round) {
        const auto t0 = bench::Clock::now();
        for (int r = 0; r < rows; ++r) {
            // A new value for each row; its cost counts in the round's rate but not in the edge's
            // held time.
            router.receive(QStringLiteral("T0"), Value(r * 0.5));
            const auto e0 = bench::Clock::now();
            router.receive(QStringLiteral("LogTrig"), Value(true));
            held.push_back(bench::ms_since(e0));
            // Takes the trigger low again, so that the next true is a new rising edge.
            router.receive(QStringLiteral("LogTrig"), Value(false));
        }
        logged_rates.push_back(rows / bench::seconds_since(t0));
        // A new database per round, so each bare loop starts with an empty table, while the log
        // keeps growing over the rounds.
        bare_rates.push_back(bare_sqlite(tmp.filePath(QStringLiteral("bare%1.db").arg(round)), rows));
        // Pairs two measurements taken back to back, so a slow spell of the disk weighs less on
        // the ratio.
        ratios.push_back(logged_rates.back() / bare_rates.back());
    }
    const QString log_path = service.resolved_path(session.document().list(u"data_logging_configs")[0].as_dict());
    const std::size_t stored = service.store().fetch_rows(log_path, -1).size();
    session.stop_run_logic();

    std::printf("data log edges:   %8.1f rows/s  p99 edge %.3f ms  (%zu rows stored, median of %d rounds)\n",
                bench::median(logged_rates), bench::p99(held), stored, ROUNDS);
    std::printf("bare sqlite3:     %8.1f rows/s\n", bench::median(bare_rates));
    std::printf("ratio:            %8.2fx (median of the rounds' ratios; goal 0.8x or better)\n", bench::median(ratios));
    // Succeeds only if every edge stored exactly one row: 500 rows over 5 rounds must give 2500.
    return stored == std::size_t(rows) * ROUNDS ? 0 : 1;
}

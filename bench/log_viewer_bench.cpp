// The log viewer's cost on a large log: one refresh (the whole log read into
// memory) plus one filter pass over 200,000 rows of 20 tag columns, beside a
// bare sqlite3_step loop reading the same rows into vectors in the same run;
// and one filter pass on its own, which is what a keystroke in a filter box
// costs once the debounce fires. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/release/bin/log_viewer_bench [rows]
#include "core/background_release.h"
#include "dialogs/prompter.h"
#include "features/datalog/core/data_logger.h"
#include "features/datalog/ui/log_viewer.h"

#include "bench_timing.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace hmi;

constexpr int TAGS = 20;

void fill(const QString& path, int rows)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    QString insert = QStringLiteral("INSERT INTO log_entries (logged_at");
    QString marks = QStringLiteral("?");
    for (int i = 0; i < TAGS; ++i) {
        insert += QStringLiteral(", \"T%1\"").arg(i);
        marks += QStringLiteral(", ?");
    }
    const QByteArray sql = (insert + QStringLiteral(") VALUES (") + marks + QStringLiteral(")")).toUtf8();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    for (int r = 0; r < rows; ++r) {
        const QByteArray stamp = QStringLiteral("2026-09-01 %1").arg(r, 8, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(st, 1, stamp.constData(), int(stamp.size()), SQLITE_TRANSIENT);
        for (int i = 0; i < TAGS; ++i) {
            const QByteArray v = QByteArray::number((r * 7 + i) % 1000 + 0.5);
            sqlite3_bind_text(st, i + 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double bare_read_ms(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM log_entries ORDER BY id DESC", -1, &st, nullptr);
    const auto t0 = bench::Clock::now();
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        std::vector<std::string> row;
        row.reserve(std::size_t(n));
        for (int c = 0; c < n; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row.emplace_back(text ? text : "");
        }
        rows.push_back(std::move(row));
    }
    const double ms = bench::ms_since(t0);
    bench::clobber(rows.data());
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    QStringList tags;
    for (int i = 0; i < TAGS; ++i)
        tags << QStringLiteral("T%1").arg(i);
    DataLogger store;
    store.open_database(path, tags);
    fill(path, rows);

    // Each figure is the best of a few runs, alternating the bare read and
    // the viewer, so a busy machine shows in both alike.
    constexpr int RUNS = 3;
    widgets::RecordingPrompter prompts;
    DataLogViewerDialog viewer(Dict(), path, store, prompts);
    viewer.filter_header()->editors()[3]->setText(QStringLiteral(">=100 & <200"));
    double bare = 1e300;
    double refresh = 1e300;
    double pass = 1e300;
    for (int run = 0; run < RUNS; ++run) {
        bare = std::min(bare, bare_read_ms(path));
        auto t0 = bench::Clock::now();
        viewer.refresh();  // re-reads and runs the typed filter
        refresh = std::min(refresh, bench::ms_since(t0));
        // Anything the refresh left to a background thread is done by the
        // time a keystroke comes.
        wait_released();
        t0 = bench::Clock::now();
        viewer.apply_filter();
        pass = std::min(pass, bench::ms_since(t0));
    }
    std::printf("rows %d, %d tag columns, %zu match\n", rows, TAGS, viewer.filtered().size());
    std::printf("bare sqlite3_step into vectors: %.1f ms\n", bare);
    std::printf("viewer refresh + filter pass:   %.1f ms (%.2fx the bare read)\n", refresh, refresh / bare);
    std::printf("one filter pass (a keystroke):  %.1f ms\n", pass);
    return 0;
}

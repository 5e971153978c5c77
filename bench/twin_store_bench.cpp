// The twin store's baseline read: fetch_baseline over 10^4, 10^5 and 10^6
// eligible cycles of one widget, recomputed (a cycle of another kind written
// before each read drops the kept result) beside one SQL aggregate over the
// same rows; and the kept result on a repeat beside an indexed
// SELECT MAX(id). Interleaved rounds, medians, ratios of the same run.
// Run by hand: taskset -c 2-4 build/release/bin/twin_store_bench
//
// One run, Release, cores 2-4 of a machine loaded by other builds (medians;
// spread of the per-round fetch/sql ratio in brackets):
//   rows     fetch_ms  sql_ms  ratio | kept_us  max_id_us  ratio
//   10^4        9.07    8.77   1.03 |    5.34     180.26   0.03  (0.74..1.11)
//   10^5       79.27   82.10   0.97 |    4.75     174.27   0.03  (0.86..1.30)
//   10^6      768.93  821.55   0.94 |    3.11     199.51   0.02  (0.90..1.19)
#include "twin/twin_store.h"

#include "bench_timing.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

using namespace hmi;
using BenchClock = hmi::bench::Clock;

void fill(const QString& path, int rows)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO pump_health_cycles (widget_id, logged_at, tau, current_mean, temp_end) "
                       "VALUES ('w', '2024-05-17 14:03:09.250', ?, ?, ?)",
                       -1, &st, nullptr);
    for (int i = 0; i < rows; ++i) {
        sqlite3_bind_double(st, 1, 20.0 + (i % 17) * 0.1);
        sqlite3_bind_double(st, 2, 3.0 + (i % 7) * 0.01);
        sqlite3_bind_double(st, 3, 40.0 + (i % 5));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double sql_aggregate(Database& db)
{
    auto st = db.prepare(QStringLiteral(
        "SELECT COUNT(tau), AVG(tau), AVG(tau * tau), COUNT(current_mean), AVG(current_mean), "
        "AVG(current_mean * current_mean), COUNT(temp_end), AVG(temp_end), AVG(temp_end * temp_end) "
        "FROM pump_health_cycles WHERE widget_id = ? AND id > ? AND baseline_eligible = 1"));
    st.bind(1, QStringLiteral("w")).bind(2, std::int64_t(0));
    st.step();
    return st.column_double(1);
}

double max_id(Database& db)
{
    auto st = db.prepare(QStringLiteral("SELECT MAX(id) FROM pump_health_cycles WHERE widget_id = ?"));
    st.bind(1, QStringLiteral("w"));
    st.step();
    return double(st.column_int(0));
}

}  // namespace

int main()
{
    QTemporaryDir dir;
    std::printf("rows     fetch_ms  sql_ms  ratio | kept_us  max_id_us  ratio  (spread: min..max of fetch/sql)\n");
    for (const int rows : {10000, 100000, 1000000}) {
        const QString path = dir.filePath(QStringLiteral("b%1.db").arg(rows));
        TwinStore store;
        store.open_database(path);
        fill(path, rows);
        auto db = Database::open(path);
        const int rounds = rows >= 1000000 ? 5 : 15;
        std::vector<double> fetch, sql, kept, maxid, ratio;
        double sink = 0;
        for (int r = 0; r < rounds; ++r) {
            // An ineligible cycle of the widget drops the kept result and leaves the baseline as it is.
            store.insert_cycle(path, QStringLiteral("w"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, false);
            auto t0 = BenchClock::now();
            sink += store.fetch_baseline(path, QStringLiteral("w")).front().mean;
            fetch.push_back(hmi::bench::ms_since(t0));
            t0 = BenchClock::now();
            sink += sql_aggregate(*db);
            sql.push_back(hmi::bench::ms_since(t0));
            ratio.push_back(fetch.back() / sql.back());
            t0 = BenchClock::now();
            sink += store.fetch_baseline(path, QStringLiteral("w")).front().mean;
            kept.push_back(hmi::bench::ns_since(t0) / 1000.0);
            t0 = BenchClock::now();
            sink += max_id(*db);
            maxid.push_back(hmi::bench::ns_since(t0) / 1000.0);
        }
        hmi::bench::clobber(&sink);
        std::sort(ratio.begin(), ratio.end());
        std::printf("%-8d %8.2f %7.2f %6.2f | %7.2f %10.2f %6.2f  (%.2f..%.2f)\n", rows, hmi::bench::median(fetch),
                    hmi::bench::median(sql), hmi::bench::median(fetch) / hmi::bench::median(sql),
                    hmi::bench::median(kept), hmi::bench::median(maxid),
                    hmi::bench::median(kept) / hmi::bench::median(maxid), ratio.front(), ratio.back());
        store.close_database();
    }
    return 0;
}

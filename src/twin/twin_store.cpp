/*
 * Keeps the learned state and history of the digital twins in SQLite files, with rows kept apart
 * by widget id. A file must be opened first, which also brings its schema up to date; the reading
 * and writing methods find the connection by path and, when it is not open, return an empty
 * result, 0 or nothing instead of throwing. Writers bind a statement, announce the write through a
 * shared helper that drops the widget's cached baseline and issues a new stamp, then run it. A
 * baseline reset deletes no rows: it records the highest ids so far, and later queries take only
 * rows above them.
 */
#include "twin/twin_store.h"

#include "core/json.h"
#include "runtime/project_databases.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace hmi {

namespace {

// Indexed by the column number of the SELECT in fetch_baseline, so the order here and there must
// stay the same; otherwise a mean would be stored under another feature's name.
constexpr const char* kFeatureColumns[] = {"tau", "current_mean", "temp_end"};

Value opt(std::optional<double> v) { return v ? Value(*v) : Value(); }

// The null test has to come first: SQLite turns NULL into 0.0 when it is read as a double, and a
// feature that was not measured would then pass for a measured zero.
std::optional<double> opt_double(const Statement& st, int col)
{
    if (st.column_is_null(col))
        return std::nullopt;
    return st.column_double(col);
}

// Turns the remaining rows into one Dict each, keyed by column name, so the queries with SELECT *
// pass on columns that were added to a table later without a change here.
std::vector<Dict> read_rows(Statement& st)
{
    std::vector<Dict> rows;
    const int n = st.column_count();
    std::vector<QString> names;
    for (int i = 0; i < n; ++i)
        names.push_back(st.column_name(i));
    // One buffer serves all rows: read_row refills it after each step, so the cells can be moved
    // out into the row instead of copied.
    std::vector<Value> cells(static_cast<std::size_t>(n));
    while (st.step()) {
        st.read_row(cells.data());
        Dict row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.set(names[static_cast<std::size_t>(i)], std::move(cells[static_cast<std::size_t>(i)]));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The highest id a widget has in `table`, 0 for none.
std::int64_t max_id(Database& db, const char* table, const QString& widget_id)
{
    // A table name cannot be a bound parameter, so it goes into the text; callers pass literals.
    // MAX without GROUP BY yields one row even when nothing matches, holding NULL, so it is the
    // null test that gives 0 for a widget without rows.
    auto st = db.prepare(QStringLiteral("SELECT MAX(id) FROM %1 WHERE widget_id = ?").arg(QLatin1String(table)));
    st.bind(1, widget_id);
    if (!st.step() || st.column_is_null(0))
        return 0;
    return st.column_int(0);
}

// The id stored in `column` by the widget's newest reset, or 0 without one. Readers ask for id >
// boundary and AUTOINCREMENT ids start at 1, so 0 lets all rows through.
std::int64_t boundary(Database& db, const char* column, const QString& widget_id)
{
    auto st = db.prepare(
        QStringLiteral("SELECT %1 FROM pump_health_resets WHERE widget_id = ? ORDER BY id DESC LIMIT 1")
            .arg(QLatin1String(column)));
    st.bind(1, widget_id);
    if (!st.step() || st.column_is_null(0))
        return 0;
    return st.column_int(0);
}

// Column 1 of table_info is the column's name. A table that does not exist gives no rows and
// therefore false, not an error.
bool has_column(Database& db, const char* table, const char* column)
{
    auto st = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
    while (st.step())
        if (st.column_text(1) == QLatin1String(column))
            return true;
    return false;
}

// Can be run again on a file of any age: IF NOT EXISTS leaves existing tables as they are, so a
// column that an older table may lack needs its own has_column test and ALTER. Each ALTER must
// follow the CREATE of its table.
void create_schema_statements(Database& db)
{
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS pump_health_cycles (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "widget_id TEXT NOT NULL, logged_at TEXT NOT NULL, tau REAL, current_mean REAL, temp_end REAL, "
        "z_tau REAL, z_current REAL, z_temp REAL, fused_z REAL, baseline_eligible INTEGER NOT NULL DEFAULT 1)"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pump_health_widget ON pump_health_cycles(widget_id, id)"));
    // SQLite adds a NOT NULL column only with a default that is not null. Rows already present get
    // 1 and so keep counting towards the baseline.
    if (!has_column(db, "pump_health_cycles", "baseline_eligible"))
        db.exec(QStringLiteral(
            "ALTER TABLE pump_health_cycles ADD COLUMN baseline_eligible INTEGER NOT NULL DEFAULT 1"));
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS pump_health_resets (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "widget_id TEXT NOT NULL, reset_at TEXT NOT NULL, boundary_cycle_id INTEGER NOT NULL, note TEXT)"));
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_pump_health_resets_widget ON pump_health_resets(widget_id, id)"));
    // The CREATE above does not list this column, so a new file gets it here too. Resets recorded
    // before it existed read 0, which hides no leak cycles.
    if (!has_column(db, "pump_health_resets", "boundary_leak_cycle_id"))
        db.exec(QStringLiteral("ALTER TABLE pump_health_resets ADD COLUMN boundary_leak_cycle_id INTEGER DEFAULT 0"));
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS pump_health_calibration (widget_id TEXT PRIMARY KEY, cal_factor_chamber REAL, "
        "cal_factor_part REAL, updated_at TEXT NOT NULL)"));
    // The three-part key is the conflict target of the upsert in save_curve; the two have to name
    // the same columns.
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS pump_health_curves (widget_id TEXT NOT NULL, kind TEXT NOT NULL, "
        "phase TEXT NOT NULL, data_json TEXT NOT NULL, updated_at TEXT NOT NULL, "
        "PRIMARY KEY (widget_id, kind, phase))"));
    // pass_fail may be NULL, which insert_leak_cycle writes for a cycle without a verdict.
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS pump_health_leak_cycles (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "widget_id TEXT NOT NULL, logged_at TEXT NOT NULL, chamber_slope REAL, part_slope REAL, "
        "leak_chamber REAL, leak_part REAL, is_calibration INTEGER NOT NULL, pass_fail INTEGER)"));
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_pump_health_leak_widget ON pump_health_leak_cycles(widget_id, id)"));
}

// In one transaction: a new file is synced to disk once, not once per
// statement, and the Run entry that opens it waits for that. Deferred, so a
// file whose schema is current takes no write lock.
void create_schema(Database& db)
{
    db.deferred_transaction([&db] { create_schema_statements(db); });
}

// Compensated (Neumaier) running sum: baselines over many cycles keep their
// digits.
class NeumaierSum {
public:
    // Adds x and collects in comp_ the digits the rounded sum lost, which come from the smaller
    // operand; hence the two branches. For 1e16, 1, -1e16 the plain sum drops the 1 and ends at 0;
    // here the second step puts 1 into comp_ and value() returns 1. sum_ is replaced last because
    // both branches need its old value.
    void add(double x)
    {
        const double t = sum_ + x;
        if (std::abs(sum_) >= std::abs(x))
            comp_ += (sum_ - t) + x;
        else
            comp_ += (x - t) + sum_;
        sum_ = t;
    }
    double value() const { return sum_ + comp_; }

private:
    double sum_ = 0.0;
    double comp_ = 0.0;
};

}  // namespace

// The two-argument arg() fills both places in one pass, so a "%2" inside the path is not taken for
// a placeholder. The bare reason is kept beside the full message.
TwinDbOpenError::TwinDbOpenError(const QString& path, const QString& reason)
    : std::invalid_argument(
          QStringLiteral("Cannot open Digital Twin database at \"%1\": %2").arg(path, reason).toStdString()),
      reason_(reason)
{
}

// Local time to the millisecond, without a UTC offset. The text can repeat or step back when
// clocks change, so the queries here order rows by id and not by it.
QString twin_timestamp(std::chrono::system_clock::time_point t)
{
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

TwinStore::TwinStore(TwinWallClock now) : now_(std::move(now))
{
    // Calling an empty std::function throws, so a store made without a clock gets the system
    // clock. The member is tested, not the parameter, which has been moved from.
    if (!now_)
        now_ = [] { return std::chrono::system_clock::now(); };
}

QString TwinStore::timestamp() const { return twin_timestamp(now_()); }

// For a path already open only the schema check and the stamp are repeated. The path enters files_
// after open_project_db has succeeded, so a failed open leaves nothing behind. Failures of the
// folder or the opening leave as TwinDbOpenError, while one from the schema step is rethrown as it
// was.
void TwinStore::open_database(const QString& db_path)
{
    auto db = files_.find(db_path);
    if (!db) {
        const QString folder = QFileInfo(db_path).path();
        // A path without a slash has no folder of its own to create. mkpath also succeeds when the
        // folder is already there.
        if (db_path.contains(QLatin1Char('/')) && !QDir().mkpath(folder))
            throw TwinDbOpenError(db_path, QStringLiteral("cannot create the folder \"%1\"").arg(folder));
        try {
            db = open_project_db(db_path);
        } catch (const DatabaseError& e) {
            throw TwinDbOpenError(db_path, e.reason());
        } catch (const std::exception& e) {
            throw TwinDbOpenError(db_path, QString::fromUtf8(e.what()));
        }
        files_.open(db_path);
    }
    try {
        create_schema(*db);
    } catch (...) {
        // A file that is no database stays out of the store.
        files_.close(db_path);
        throw;
    }
    // Keyed by the connection files_ hands out, since that is the one write_stamp looks up.
    open_stamps_[files_.find(db_path).get()] = ++stamps_issued_;
}

// Writers call this before run(): should the statement throw, the cost is one more computation of
// the baseline, whereas the other order could leave a cached baseline that no longer matches the
// table.
void TwinStore::wrote(const Database& db, const QString& widget_id)
{
    baselines_.erase({&db, widget_id});
    write_stamps_[{&db, widget_id}] = ++stamps_issued_;
}

// The later of the file's opening and the widget's last write, so a reader can compare stamps to
// learn whether its copy may be out of date. If opening issued 5 and a write for widget A 6, A
// reads 6 and another widget 5; opening again issues 7 and both read 7. 0 means the file is not
// open.
std::uint64_t TwinStore::write_stamp(const QString& db_path, const QString& widget_id) const
{
    const auto db = files_.find(db_path);
    if (!db)
        return 0;
    std::uint64_t stamp = 0;
    if (const auto it = open_stamps_.find(db.get()); it != open_stamps_.end())
        stamp = it->second;
    if (const auto it = write_stamps_.find({db.get(), widget_id}); it != write_stamps_.end())
        stamp = std::max(stamp, it->second);
    return stamp;
}

void TwinStore::close_database(const std::optional<QString>& db_path)
{
    // Cached baselines of files that stay open go too; the next fetch computes them again.
    // stamps_issued_ is not reset, so stamps issued later are still higher than those given out
    // before.
    baselines_.clear();
    // Keyed by connection: a closed one's address may come back.
    write_stamps_.clear();
    open_stamps_.clear();
    if (db_path)
        files_.close(*db_path);
    else
        files_.close_all();
}

bool TwinStore::is_open(const QString& db_path) const { return files_.contains(db_path); }

QString TwinStore::insert_cycle(const QString& db_path, const QString& widget_id, std::optional<double> tau,
                                std::optional<double> current_mean, std::optional<double> temp_end,
                                std::optional<double> z_tau, std::optional<double> z_current,
                                std::optional<double> z_temp, std::optional<double> fused_z, bool baseline_eligible)
{
    const auto db = files_.find(db_path);
    if (!db)
        return {};
    auto st = db->prepare(QStringLiteral(
        "INSERT INTO pump_health_cycles (widget_id, logged_at, tau, current_mean, temp_end, z_tau, z_current, "
        "z_temp, fused_z, baseline_eligible) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Read once, so the text returned is exactly the one stored in the row.
    const QString ts = timestamp();
    st.bind(1, widget_id).bind(2, ts);
    // The seven values fill parameters 3 to 9 and must be listed in the column order of the
    // INSERT; the flag follows as 10.
    int i = 3;
    for (const auto v : {tau, current_mean, temp_end, z_tau, z_current, z_temp, fused_z})
        st.bind(i++, opt(v));
    st.bind(10, std::int64_t(baseline_eligible ? 1 : 0));
    wrote(*db, widget_id);
    st.run();
    return ts;
}

std::int64_t TwinStore::get_reset_boundary(const QString& db_path, const QString& widget_id) const
{
    const auto db = files_.find(db_path);
    return db ? boundary(*db, "boundary_cycle_id", widget_id) : 0;
}

std::int64_t TwinStore::get_leak_reset_boundary(const QString& db_path, const QString& widget_id) const
{
    const auto db = files_.find(db_path);
    return db ? boundary(*db, "boundary_leak_cycle_id", widget_id) : 0;
}

// Starts the widget's baseline afresh while keeping its old rows. If its highest cycle id is 42,
// the boundary is 42 and the next cycle, with a higher id, is the first one counted. Cycles and
// leak cycles number their rows separately, so each needs its own boundary; only that of the
// cycles is returned.
std::int64_t TwinStore::record_baseline_reset(const QString& db_path, const QString& widget_id, const QString& note)
{
    const auto db = files_.find(db_path);
    if (!db)
        return 0;
    const std::int64_t cycles = max_id(*db, "pump_health_cycles", widget_id);
    const std::int64_t leaks = max_id(*db, "pump_health_leak_cycles", widget_id);
    auto st = db->prepare(QStringLiteral(
        "INSERT INTO pump_health_resets (widget_id, reset_at, boundary_cycle_id, boundary_leak_cycle_id, note) "
        "VALUES (?, ?, ?, ?, ?)"));
    st.bind(1, widget_id).bind(2, timestamp()).bind(3, cycles).bind(4, leaks).bind(5, note);
    wrote(*db, widget_id);
    st.run();
    return cycles;
}

// Newest first, and only cycles since the last reset. SQLite reads a negative limit as no limit.
std::vector<Dict> TwinStore::fetch_recent(const QString& db_path, const QString& widget_id, int limit) const
{
    const auto db = files_.find(db_path);
    if (!db)
        return {};
    auto st = db->prepare(QStringLiteral(
        "SELECT * FROM pump_health_cycles WHERE widget_id = ? AND id > ? ORDER BY id DESC LIMIT ?"));
    st.bind(1, widget_id).bind(2, boundary(*db, "boundary_cycle_id", widget_id)).bind(3, std::int64_t(limit));
    return read_rows(st);
}

// Counts cycles that are not baseline eligible as well, so the number can exceed the rows
// fetch_baseline works from.
std::int64_t TwinStore::count_cycles(const QString& db_path, const QString& widget_id) const
{
    const auto db = files_.find(db_path);
    if (!db)
        return 0;
    auto st = db->prepare(QStringLiteral("SELECT COUNT(*) FROM pump_health_cycles WHERE widget_id = ? AND id > ?"));
    st.bind(1, widget_id).bind(2, boundary(*db, "boundary_cycle_id", widget_id));
    return st.step() ? st.column_int(0) : 0;
}

// Mean and population deviation of each feature over the eligible cycles since the last reset. The
// result is cached until wrote() or a close drops it. A feature with too few values is left out,
// so entries are to be found by name, not by position.
std::vector<TwinFeatureStats> TwinStore::fetch_baseline(const QString& db_path, const QString& widget_id) const
{
    const auto db = files_.find(db_path);
    if (!db)
        return {};
    const auto key = std::make_pair(static_cast<const Database*>(db.get()), widget_id);
    if (const auto it = baselines_.find(key); it != baselines_.end())
        return it->second;
    auto st = db->prepare(QStringLiteral(
        "SELECT tau, current_mean, temp_end FROM pump_health_cycles WHERE widget_id = ? AND id > ? "
        "AND baseline_eligible = 1 ORDER BY id ASC"));
    st.bind(1, widget_id).bind(2, boundary(*db, "boundary_cycle_id", widget_id));
    std::vector<double> columns[3];
    std::size_t rows = 0;
    while (st.step()) {
        ++rows;
        // A NULL skips only that feature; the row's other values still count, so the three columns
        // can differ in length.
        for (int c = 0; c < 3; ++c)
            if (const auto v = opt_double(st, c))
                columns[c].push_back(*v);
    }
    std::vector<TwinFeatureStats> out;
    // No feature can have more values than there are rows, so none would qualify. The empty result
    // is cached as well, which spares the query until the next write.
    if (rows < std::size_t(TWIN_MIN_BASELINE_ROWS)) {
        baselines_[key] = out;
        return out;
    }
    for (int c = 0; c < 3; ++c) {
        const auto& values = columns[c];
        if (values.size() < std::size_t(TWIN_MIN_BASELINE_ROWS))
            continue;
        const auto n = static_cast<double>(values.size());
        NeumaierSum sum;
        for (const double v : values)
            sum.add(v);
        const double mean = sum.value() / n;
        NeumaierSum squares;
        for (const double v : values)
            squares.add((v - mean) * (v - mean));
        // Divides by n, not n - 1: for 2, 4, 6 the mean is 4, the squares add up to 8 and the
        // deviation is sqrt(8 / 3), about 1.63. A constant feature can give 0, for which zscore
        // returns no value.
        out.push_back({QString::fromLatin1(kFeatureColumns[c]), mean, std::sqrt(squares.value() / n)});
    }
    baselines_[key] = out;
    return out;
}

// Replaces both factors together: one passed without a value overwrites the stored one, so a
// caller changing a single factor must pass the other along.
void TwinStore::set_calibration(const QString& db_path, const QString& widget_id,
                                std::optional<double> cal_factor_chamber, std::optional<double> cal_factor_part)
{
    const auto db = files_.find(db_path);
    if (!db)
        return;
    auto st = db->prepare(QStringLiteral(
        "INSERT INTO pump_health_calibration (widget_id, cal_factor_chamber, cal_factor_part, updated_at) "
        "VALUES (?, ?, ?, ?) ON CONFLICT(widget_id) DO UPDATE SET cal_factor_chamber=excluded.cal_factor_chamber, "
        "cal_factor_part=excluded.cal_factor_part, updated_at=excluded.updated_at"));
    st.bind(1, widget_id).bind(2, opt(cal_factor_chamber)).bind(3, opt(cal_factor_part)).bind(4, timestamp());
    wrote(*db, widget_id);
    st.run();
}

// A widget never calibrated and a file that is not open both give two missing factors.
TwinCalibration TwinStore::get_calibration(const QString& db_path, const QString& widget_id) const
{
    const auto db = files_.find(db_path);
    if (!db)
        return {};
    auto st = db->prepare(QStringLiteral(
        "SELECT cal_factor_chamber, cal_factor_part FROM pump_health_calibration WHERE widget_id = ?"));
    st.bind(1, widget_id);
    if (!st.step())
        return {};
    return {opt_double(st, 0), opt_double(st, 1)};
}

// Holds one row per widget, kind and phase; saving again replaces the whole curve and keeps no
// earlier state.
void TwinStore::save_curve(const QString& db_path, const QString& widget_id, const QString& kind,
                           const QString& phase, const Dict& data)
{
    const auto db = files_.find(db_path);
    if (!db)
        return;
    auto st = db->prepare(QStringLiteral(
        "INSERT INTO pump_health_curves (widget_id, kind, phase, data_json, updated_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(widget_id, kind, phase) DO UPDATE SET data_json=excluded.data_json, "
        "updated_at=excluded.updated_at"));
    const QString ts = timestamp();
    st.bind(1, widget_id).bind(2, kind).bind(3, phase).bind(4, json_dump_string(Value(data), -1)).bind(5, ts);
    wrote(*db, widget_id);
    st.run();
}

// Without a kind, the widget's curves of all kinds are deleted; with one, all phases of that kind.
void TwinStore::clear_curves(const QString& db_path, const QString& widget_id, const std::optional<QString>& kind)
{
    const auto db = files_.find(db_path);
    if (!db)
        return;
    wrote(*db, widget_id);
    if (!kind) {
        auto st = db->prepare(QStringLiteral("DELETE FROM pump_health_curves WHERE widget_id = ?"));
        st.bind(1, widget_id).run();
        return;
    }
    auto st = db->prepare(QStringLiteral("DELETE FROM pump_health_curves WHERE widget_id = ? AND kind = ?"));
    st.bind(1, widget_id).bind(2, *kind).run();
}

// A closed file, a missing row, a cell that is not text and text that does not parse all give no
// value, so a damaged record reads like one never saved. The result may be any JSON value, and its
// shape is left for the caller to check.
std::optional<Value> TwinStore::load_curve(const QString& db_path, const QString& widget_id, const QString& kind,
                                           const QString& phase) const
{
    const auto db = files_.find(db_path);
    if (!db)
        return std::nullopt;
    auto st = db->prepare(QStringLiteral(
        "SELECT data_json FROM pump_health_curves WHERE widget_id = ? AND kind = ? AND phase = ?"));
    st.bind(1, widget_id).bind(2, kind).bind(3, phase);
    if (!st.step())
        return std::nullopt;
    const Value cell = st.column(0);
    if (!cell.is_string())
        return std::nullopt;
    try {
        return json_parse(QStringView(cell.as_string()));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

QString TwinStore::insert_leak_cycle(const QString& db_path, const QString& widget_id,
                                     std::optional<double> chamber_slope, std::optional<double> part_slope,
                                     std::optional<double> leak_chamber, std::optional<double> leak_part,
                                     bool is_calibration, std::optional<bool> pass_fail)
{
    const auto db = files_.find(db_path);
    if (!db)
        return {};
    auto st = db->prepare(QStringLiteral(
        "INSERT INTO pump_health_leak_cycles (widget_id, logged_at, chamber_slope, part_slope, leak_chamber, "
        "leak_part, is_calibration, pass_fail) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString ts = timestamp();
    st.bind(1, widget_id).bind(2, ts).bind(3, opt(chamber_slope)).bind(4, opt(part_slope));
    st.bind(5, opt(leak_chamber)).bind(6, opt(leak_part)).bind(7, std::int64_t(is_calibration ? 1 : 0));
    if (pass_fail)
        st.bind(8, std::int64_t(*pass_fail ? 1 : 0));
    else
        st.bind_null(8);
    wrote(*db, widget_id);
    st.run();
    return ts;
}

std::vector<Dict> TwinStore::fetch_recent_leak_cycles(const QString& db_path, const QString& widget_id, int limit,
                                                      bool test_cycles_only) const
{
    const auto db = files_.find(db_path);
    if (!db)
        return {};
    QString sql = QStringLiteral("SELECT * FROM pump_health_leak_cycles WHERE widget_id = ? AND id > ?");
    if (test_cycles_only)
        sql += QStringLiteral(" AND is_calibration = 0");
    // The optional filter has to be in place before ORDER BY. It adds no placeholder, so the bind
    // numbers hold either way, and LIMIT counts only rows that passed it.
    sql += QStringLiteral(" ORDER BY id DESC LIMIT ?");
    auto st = db->prepare(sql);
    st.bind(1, widget_id).bind(2, boundary(*db, "boundary_leak_cycle_id", widget_id)).bind(3, std::int64_t(limit));
    return read_rows(st);
}

}  // namespace hmi

// The digital twins' history in SQLite files: per twin widget, one row per
// finished pump-down cycle and per leak-test hold, the baseline resets, the
// calibration factors and the curves within a cycle. The twin service owns
// one store, resolves each widget's path and opens it here; the store never
// chooses a file. A reset deletes nothing: it records the widget's highest
// row ids, and every later read looks only above them.
//
// A path that is not open gives every operation its neutral result (no file
// is made). GUI thread.
#pragma once

#include "core/value.h"
#include "runtime/data_store.h"
#include "runtime/twin_host.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi {

// The file of a twin could not be opened (a folder that cannot be made, a
// file the engine cannot open): "Cannot open Digital Twin database at
// "<path>": <reason>". Errors of the schema step (a file that is not a
// database) are the engine's own DatabaseError, unchanged.
class TwinDbOpenError : public std::invalid_argument {
public:
    TwinDbOpenError(const QString& path, const QString& reason);
    const QString& reason() const noexcept { return reason_; }

private:
    QString reason_;
};

inline constexpr int TWIN_MIN_BASELINE_ROWS = 10;

using TwinWallClock = std::function<std::chrono::system_clock::time_point()>;

class TwinStore final : public TwinHistory {
public:
    // `now` gives the wall-clock time the rows are stamped with (local time,
    // cut to milliseconds); the system clock when not given.
    explicit TwinStore(TwinWallClock now = {});

    void open_database(const QString& db_path);
    // Every path when none is given.
    void close_database(const std::optional<QString>& db_path = std::nullopt);
    bool is_open(const QString& db_path) const override;

    QString insert_cycle(const QString& db_path, const QString& widget_id, std::optional<double> tau,
                         std::optional<double> current_mean, std::optional<double> temp_end,
                         std::optional<double> z_tau, std::optional<double> z_current, std::optional<double> z_temp,
                         std::optional<double> fused_z, bool baseline_eligible = true);
    std::int64_t get_reset_boundary(const QString& db_path, const QString& widget_id) const override;
    std::int64_t get_leak_reset_boundary(const QString& db_path, const QString& widget_id) const override;
    std::int64_t record_baseline_reset(const QString& db_path, const QString& widget_id,
                                       const QString& note = QString());
    // Newest first, since the widget's newest reset.
    std::vector<Dict> fetch_recent(const QString& db_path, const QString& widget_id, int limit = 20) const override;
    std::int64_t count_cycles(const QString& db_path, const QString& widget_id) const override;
    // Of "tau", "current_mean", "temp_end" in that order, those with at least
    // TWIN_MIN_BASELINE_ROWS values among as many eligible rows. Kept until
    // the store's next write of the widget's rows here.
    std::vector<TwinFeatureStats> fetch_baseline(const QString& db_path, const QString& widget_id) const override;

    void set_calibration(const QString& db_path, const QString& widget_id, std::optional<double> cal_factor_chamber,
                         std::optional<double> cal_factor_part);
    TwinCalibration get_calibration(const QString& db_path, const QString& widget_id) const override;

    void save_curve(const QString& db_path, const QString& widget_id, const QString& kind, const QString& phase,
                    const Dict& data);
    // Every kind when none is given (the empty text is a kind).
    void clear_curves(const QString& db_path, const QString& widget_id,
                      const std::optional<QString>& kind = std::nullopt);
    std::optional<Value> load_curve(const QString& db_path, const QString& widget_id, const QString& kind,
                                    const QString& phase) const override;

    QString insert_leak_cycle(const QString& db_path, const QString& widget_id, std::optional<double> chamber_slope,
                              std::optional<double> part_slope, std::optional<double> leak_chamber,
                              std::optional<double> leak_part, bool is_calibration, std::optional<bool> pass_fail);
    std::vector<Dict> fetch_recent_leak_cycles(const QString& db_path, const QString& widget_id, int limit = 500,
                                               bool test_cycles_only = true) const override;
    std::uint64_t write_stamp(const QString& db_path, const QString& widget_id) const override;

private:
    QString timestamp() const;
    // Every write of a widget's rows: the kept baseline goes, the stamp moves.
    void wrote(const Database& db, const QString& widget_id);

    TwinWallClock now_;
    DbRegistry files_;
    // fetch_baseline per file connection and widget, until this store writes
    // a cycle or a reset of that widget (it is the files' only writer).
    mutable std::map<std::pair<const Database*, QString>, std::vector<TwinFeatureStats>> baselines_;
    // Write stamps per file connection and widget, and per connection since
    // it opened, all from one sequence: a stamp is never given twice, so a
    // file closed and opened again never shows an old one.
    std::uint64_t stamps_issued_ = 0;
    std::map<std::pair<const Database*, QString>, std::uint64_t> write_stamps_;
    std::map<const Database*, std::uint64_t> open_stamps_;
};

// "YYYY-MM-DD HH:MM:SS.mmm" in local time, the fraction truncated.
QString twin_timestamp(std::chrono::system_clock::time_point t);

}  // namespace hmi

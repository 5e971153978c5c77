// What the twin widgets of screens and popups see of the twin service. The
// service keeps the latest result of each twin widget (its entry, by widget
// id), resets a twin's baseline when an operator confirms it, lends its
// history store for reading and tells which twins it tracks and where their
// history lies. The service's session part is the TwinHost;
// widgets find it with `store<TwinHostPart>()` and, without one, keep the
// look they start with.
#pragma once

#include "core/value.h"
#include "runtime/project_session.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi {

// One feature's learned baseline: population mean and standard deviation.
struct TwinFeatureStats {
    QString feature;  // "tau", "current_mean" or "temp_end"
    double mean = 0.0;
    double std = 0.0;

    bool operator==(const TwinFeatureStats&) const = default;
};

struct TwinCalibration {
    std::optional<double> chamber;
    std::optional<double> part;
};

// The reading side of the twin history store. Every read of a path that is
// not open gives its neutral result (0, empty, no value).
class TwinHistory {
public:
    virtual ~TwinHistory() = default;
    virtual bool is_open(const QString& db_path) const = 0;
    virtual std::int64_t get_reset_boundary(const QString& db_path, const QString& widget_id) const = 0;
    virtual std::int64_t get_leak_reset_boundary(const QString& db_path, const QString& widget_id) const = 0;
    // Since the widget's newest reset, newest first.
    virtual std::vector<Dict> fetch_recent(const QString& db_path, const QString& widget_id,
                                           int limit = 20) const = 0;
    virtual std::int64_t count_cycles(const QString& db_path, const QString& widget_id) const = 0;
    virtual std::vector<TwinFeatureStats> fetch_baseline(const QString& db_path, const QString& widget_id) const = 0;
    virtual TwinCalibration get_calibration(const QString& db_path, const QString& widget_id) const = 0;
    virtual std::optional<Value> load_curve(const QString& db_path, const QString& widget_id, const QString& kind,
                                            const QString& phase) const = 0;
    virtual std::vector<Dict> fetch_recent_leak_cycles(const QString& db_path, const QString& widget_id,
                                                       int limit = 500, bool test_cycles_only = true) const = 0;
    // A stamp of what the file holds for the widget: it changes with every
    // write of the widget's rows there and with every opening of the file,
    // so a reader finding the stamp it saw before would read what it read
    // then. 0 when the file is not open.
    virtual std::uint64_t write_stamp(const QString& db_path, const QString& widget_id) const = 0;
};

class TwinHost {
public:
    virtual ~TwinHost() = default;
    // The latest result of the twin widget `widget_id`; none before its first.
    virtual std::optional<Dict> twin_entry(const QString& widget_id) const = 0;
    // Records a baseline reset of the widget's twin; true when it was
    // recorded (the widget then forgets what it showed of the old baseline).
    virtual bool reset_twin_baseline(const QString& widget_id, const QString& widget_label) = 0;
    // The history, read-only; null when the service keeps none.
    virtual const TwinHistory* twin_history() const = 0;
    // The saved record of the twin `widget_id` as the service's scan of the
    // project lists it (a twin whose id, `pressure_tag` and `evac_tag` are
    // all filled in); none for any other id.
    virtual std::optional<Dict> twin_source(const QString& widget_id) const = 0;
    // The path of the twin's history file, resolved and opened on entry into
    // Run mode; empty when it has none (and always in Edit mode).
    virtual QString twin_db_path(const QString& widget_id) const = 0;
};

// The session part that is the TwinHost, as a canvas's store lookup
// (`store<TwinHostPart>()`) finds it; none while no twin service is attached.
class TwinHostPart : public SessionPart, public TwinHost {};

}  // namespace hmi

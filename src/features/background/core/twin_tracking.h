// Digital twin cycle tracking: every pump-health and leak-test twin of the
// project, on any screen, master template, popup dialog or report page, is
// followed on the session's twin tick while Run mode lasts. The tick watches
// each twin's Evacuation Active tag and, when it has one, its Hold Active
// tag, buffers the phase's samples from the tag value cache and hands every
// finished phase to the finalisers.
//
// The scanner map (widget id -> saved record) and the twin tags are derived
// from the project widget walk and rebuilt only when the walk was rebuilt.
#pragma once

#include "core/value.h"
#include "runtime/widget_walk.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

class TagValueCache;

inline constexpr QLatin1StringView TWIN_PUMP_HEALTH_TYPE{"DigitalTwinWidget"};
inline constexpr QLatin1StringView TWIN_LEAK_TEST_TYPE{"LeakTestTwinWidget"};
// A phase buffer stops growing at an hour of 100 ms ticks: a tag stuck on
// would otherwise grow it for as long as Run mode lasts.
inline constexpr std::size_t TWIN_BUFFER_CAP = 36000;
// Eligible cycles before a curve baseline publishes its band.
inline constexpr std::int64_t TWIN_CURVE_MIN_CYCLES = 10;

// (seconds since the phase's rising edge, value)
struct TwinSample {
    double elapsed = 0.0;
    double value = 0.0;
    bool operator==(const TwinSample&) const = default;
};
using TwinSamples = std::vector<TwinSample>;

struct TwinCycleRecord {
    bool active = false;
    std::optional<double> t0;
    TwinSamples samples;
    std::vector<double> current_vals;
    bool capped = false;     // the cap was reached in this phase
    bool cap_warned = false;  // and its warning was written (said once)
};

struct TwinHoldRecord {
    bool active = false;
    std::optional<double> t0;
    TwinSamples chamber_samples;
    TwinSamples part_samples;
    bool capped = false;
    bool cap_warned = false;
};

// The tags a twin's tick reads, taken from its record once per scan.
struct TwinTickTags {
    QString evac, pumpdown_pressure, pressure, current, temp, hold, part_pressure;
    bool leak_test = false;
};

struct TwinScannerMap {
    // In walk order of each id's first record; a later record with the same
    // id replaces it.
    std::vector<std::pair<QString, Dict>> twins;
    std::vector<TwinTickTags> tick_tags;  // of each twin, in the same order
    QHash<QString, std::size_t> index;
    // Every tag the twins read, in twin order (repeats stay: the
    // subscription drops them): they join the Run-mode subscription, so a
    // twin whose screen is not shown still sees them.
    QStringList tags;

    const Dict* find(const QString& widget_id) const
    {
        const auto it = index.constFind(widget_id);
        return it == index.cend() ? nullptr : &twins[*it].second;
    }
};

bool is_twin_type(const Value& type);
// The tracked twins: records of a twin type with `widget_id`, `pressure_tag`
// and `evac_tag` all filled in.
TwinScannerMap scan_digital_twins(const WidgetWalk::Records& records);
// Every twin widget, configured or not, for pickers: {widget_id, label,
// type}; the first record of an id wins; the label is the record's `label`,
// else its `widget_label`, else its `type`.
List scan_all_twin_widgets(const WidgetWalk::Records& records);
// The twin's history file: its `db_path` resolved, else
// "<project>_<label>_digitaltwin.db" beside the project; empty for a
// project never saved without `db_path`. Throws std::runtime_error when no
// writable folder can be had.
QString resolve_digital_twin_db_path(const std::optional<QString>& project_file, const Dict& cfg);

// The twin rule of a tag's truth: texts "1", "true", "on" in any case (no
// trimming), other values by their truth; a tag with no value is off.
bool twin_tag_on(const Value* value);
// A cached value as a sample: numbers, booleans, float literals.
std::optional<double> twin_sample_value(const Value* value);
// A record's text setting (the empty text when missing or none).
QString twin_text(const Dict& cfg, QStringView key);

double twin_effective_p_ultimate(const Dict& cfg, const TagValueCache& cache);
bool twin_is_calibration_cycle(const Dict& cfg, const TagValueCache& cache);
bool twin_is_baseline_active(const Dict& cfg, const TagValueCache& cache,
                             QStringView tag_field = u"baseline_activated_tag");
// A numeric setting as float() reads it; `fallback` when the key is
// missing. Throws std::invalid_argument for a value that does not convert.
double twin_setting_float(const Dict& cfg, QStringView key, double fallback);

// What the tick hands a finished phase to. The lists are the phase's own.
class TwinFinalisers {
public:
    virtual ~TwinFinalisers() = default;
    // A new evacuation of a twin with a history file: its "latest_test"
    // curves start over.
    virtual void clear_latest_curves(const QString& widget_id, const QString& db_path) = 0;
    virtual void finalize_twin_cycle(const QString& widget_id, const Dict& cfg, const QString& db_path,
                                     TwinSamples samples, std::vector<double> current_vals,
                                     std::optional<Value> temp_raw) = 0;
    virtual void finalize_leak_pumpdown_cycle(const QString& widget_id, const Dict& cfg, const QString& db_path,
                                              TwinSamples samples) = 0;
    virtual void finalize_twin_leak_cycle(const QString& widget_id, const Dict& cfg, const QString& db_path,
                                          TwinSamples chamber_samples, TwinSamples part_samples,
                                          bool is_calibration) = 0;
};

// The cycle and hold records of every twin, stepped once per tick.
class TwinTracker {
public:
    // Run entry: new empty records.
    void reset();
    // One tick at monotonic time `now`. A finaliser's error is caught for
    // its twin alone (logged with its id); the other twins go on.
    void tick(double now, const TwinScannerMap& map, const TagValueCache& cache,
              const QHash<QString, QString>& paths, TwinFinalisers& finalisers);

    const TwinCycleRecord* cycle(const QString& widget_id) const;
    const TwinHoldRecord* hold(const QString& widget_id) const;

private:
    void step_cycle(double now, const QString& wid, const Dict& cfg, const TwinTickTags& tags,
                    const TagValueCache& cache, const QHash<QString, QString>& paths, TwinFinalisers& finalisers);
    void step_hold(double now, const QString& wid, const Dict& cfg, const TwinTickTags& tags,
                   const TagValueCache& cache, const QHash<QString, QString>& paths, TwinFinalisers& finalisers);

    QHash<QString, TwinCycleRecord> cycles_;
    QHash<QString, TwinHoldRecord> holds_;
};

}  // namespace hmi

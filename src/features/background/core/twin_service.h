// The twin service: the session part behind TwinHost. While Run mode lasts
// it follows every twin of the project on the session's twin tick (after the
// trend sampling of the same tick), keeps each twin's history in its SQLite
// file, finishes every completed phase (curve fits, health index, leak
// rates) into the twin's entry that the widgets show, and writes the
// results to the twin's output tags as the logic does.
//
// Files. Run entry opens every tracked twin's file before the first tick
// and reports the ones that failed in one "Digital Twin" box afterwards; Run
// exit closes them all. A twin without a file is still followed and
// analysed, without history.
#pragma once

#include "features/background/core/chart_sampling.h"
#include "features/background/core/twin_tracking.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "runtime/twin_host.h"
#include "twin/twin_store.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace hmi {

// How the service speaks to the operator.
class TwinFeedback {
public:
    virtual ~TwinFeedback() = default;
    // A transient status-bar message.
    virtual void status(const QString& text, int timeout_ms) = 0;
    // A warning box (only at the entry into Run mode).
    virtual void warning(const QString& title, const QString& text) = 0;
};

class TwinService final : public TwinHostPart, private TwinFinalisers {
public:
    // How a result reaches an output tag; the router's write by default.
    using OutputWrite = std::function<void(const QString& tag, const Value& value, WriteOrigin origin)>;

    // Attaches a new service to `session` under TwinHostPart.
    static TwinService& attach_to(ProjectSession& session, std::unique_ptr<TwinFeedback> feedback);

    TwinService(ProjectSession& session, std::unique_ptr<TwinFeedback> feedback);
    ~TwinService() override;

    void run_starting(ProjectSession& session) override;
    void run_stopping(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

    // TwinHost
    std::optional<Dict> twin_entry(const QString& widget_id) const override;
    bool reset_twin_baseline(const QString& widget_id, const QString& widget_label) override;
    const TwinHistory* twin_history() const override { return &store_; }
    std::optional<Dict> twin_source(const QString& widget_id) const override;
    QString twin_db_path(const QString& widget_id) const override { return paths_.value(widget_id); }

    // The scanner map of the current walk (a new one when the walk was
    // rebuilt; a holder keeps the one it has).
    std::shared_ptr<const TwinScannerMap> scanner_map() const;
    // One twin tick now (the session's tick runs this).
    void on_twin_tick();
    const TwinTracker& tracker() const noexcept { return tracker_; }
    TwinStore& store() noexcept { return store_; }
    void set_output_write(OutputWrite write) { write_ = std::move(write); }

    // The finalisers of a finished phase (the tick calls them).
    void finalize_twin_cycle(const QString& wid, const Dict& cfg, const QString& db_path, TwinSamples samples,
                             std::vector<double> current_vals, std::optional<Value> temp_raw) override;
    void finalize_leak_pumpdown_cycle(const QString& wid, const Dict& cfg, const QString& db_path,
                                      TwinSamples samples) override;
    void finalize_twin_leak_cycle(const QString& wid, const Dict& cfg, const QString& db_path,
                                  TwinSamples chamber_samples, TwinSamples part_samples,
                                  bool is_calibration) override;
    // Folds a cycle's curve into the phase's running baseline and, from the
    // TWIN_CURVE_MIN_CYCLES-th eligible cycle on, publishes its band.
    void accumulate_twin_curve_baseline(const QString& db_path, const QString& wid, const QString& phase,
                                        const std::vector<double>& curve);

private:
    void clear_latest_curves(const QString& widget_id, const QString& db_path) override;
    void open_twin_databases();
    void write_output(const QString& tag, const std::optional<double>& value);
    void write_twin_output_tags(const Dict& cfg, double tau, std::optional<double> current_mean,
                                std::optional<double> temp_end, std::optional<double> z_tau,
                                std::optional<double> z_current, std::optional<double> z_temp,
                                std::optional<double> fused);
    // Saves the phase's resampled curve (kind by the cycle's kind) and folds
    // it into the baseline when the cycle counts toward it.
    void save_phase_curve(const QString& db_path, const QString& wid, const QString& kind, const QString& phase,
                          const TwinSamples& samples, bool baseline_active);
    std::int64_t next_cycle_count(const QString& db_path, const QString& wid) const;
    struct PumpDownTau {
        std::optional<double> tau;    // none for under 4 samples or no fit
        std::optional<double> z_tau;  // against the baseline below
        // The twin's feature baseline as it stood before this cycle (empty
        // without a file); fetched once per cycle, before its row goes in.
        std::vector<TwinFeatureStats> baseline;
    };
    PumpDownTau pump_down_tau(const QString& wid, const Dict& cfg, const QString& db_path,
                              const TwinSamples& samples) const;

    ProjectSession& session_;
    std::unique_ptr<TwinFeedback> feedback_;
    OutputWrite write_;
    TwinStore store_;
    TwinTracker tracker_;
    QHash<QString, Dict> entries_;   // the twins' results, by widget id
    QHash<QString, QString> paths_;  // files opened at Run entry, by widget id
    TickSubscription tick_;
    WalkDerived<TwinScannerMap> map_{&scan_digital_twins, {TWIN_PUMP_HEALTH_TYPE, TWIN_LEAK_TEST_TYPE}};
};

}  // namespace hmi

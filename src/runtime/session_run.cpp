// The session's side of entering and leaving Run mode. The window runs the
// login, the overlays, the editor state and the layout around these; what
// runs without a screen (timers, seeds, the soft PLC, retention, servers) is
// here, so that a headless caller gets the same order.
#include "runtime/project_session.h"

#include "core/error_log.h"
#include "runtime/initial_values.h"
#include "runtime/internal_tags.h"
#include "runtime/session_connections.h"
#include "runtime/soft_plc_scan.h"
#include "runtime/system_tag_ticker.h"

#include <QTimer>

#include <utility>

namespace hmi {

void ProjectSession::begin_run_mode()
{
    run_mode_ = true;
    widget_walk_.discard();
    xy_chart_timer_->start(XY_CHART_TICK_MS);
    trend_timer_->start(XY_CHART_TICK_MS);
    if (!document_.device_io_modules().empty())
        device_io_watchdog_timer_->start(DEVICE_IO_WATCHDOG_MS);
    seed_tag_initial_values(*router_);
    internal_tags_->load_internal_tags();
    // STARTUP waits for this Run's auto-connect from here on.
    connections_->begin_run_hold();
    // Before anything connects: the parts open what this Run records into.
    run_starting_heard_ = true;
    tell_parts("run_starting", [this](SessionPart& p) { p.run_starting(*this); });
}

QStringList ProjectSession::start_run_logic()
{
    const QStringList logic_errors = soft_plc_->enter_run_mode();
    system_tags_->enter_run_mode();
    shutdown_tag_fired_ = false;
    // Heard by the parts at the scan that waits for this Run's connections.
    run_started_owed_ = true;
    return logic_errors;
}

namespace {

// One step of leaving Run mode: a failure is logged and the next step runs.
template <class Step>
void leave_step(const char* name, Step&& step)
{
    try {
        step();
    } catch (...) {
        get_logger(u"runtime").error("Leaving Run mode: %s failed:\n%s", name, describe_current_exception());
    }
}

}  // namespace

void ProjectSession::stop_run_servers()
{
    leave_step("tag servers", [this] { stop_servers(); });
}

void ProjectSession::stop_run_logic()
{
    leave_step("SHUTDOWN routine", [this] { soft_plc_->run_shutdown_once(); });
    run_started_owed_ = false;
    if (std::exchange(run_starting_heard_, false))
        tell_parts("run_stopping", [this](SessionPart& p) { p.run_stopping(*this); });
    leave_step("internal retention", [this] { internal_tags_->flush(); });
    // No scan, sampling or reconnect pass after this.
    xy_chart_timer_->stop();
    trend_timer_->stop();
    logic_timer_->stop();
    device_io_watchdog_timer_->stop();
    connections_->end_run();
    leave_step("soft PLC", [this] { soft_plc_->leave_run_mode(); });
    run_mode_ = false;
}

}  // namespace hmi

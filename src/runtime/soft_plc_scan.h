// SoftPlcScan: the soft PLC of a session in Run mode. It drives the
// session's LogicEngine from the session's scan timer, on the session's
// thread: the engine reads its bound inputs from the tag value cache and
// writes its changed outputs through the session's single write path (origin
// Logic), so it never touches a driver, a cache or a widget itself.
//
// How Run mode uses it:
//   - enter_run_mode() on entry into Run mode, after the initial values are
//     seeded: loads the project's logic into the engine, owes STARTUP and
//     SHUTDOWN for this stay in Run mode, clears a power-action halt and
//     starts the scan timer at the project's logic_scan_ms. The load
//     problems it returns are shown (title "Logic Editor"); entry goes on.
//   - tick() is the timer's handler (the session's _on_logic_tick). The first
//     scan waits until the devices have connected (at most
//     STARTUP_DEVICE_WAIT_S after entry) and their initial reads have ended;
//     STARTUP then runs once, right before that first scan. The open views
//     are refreshed after the tick, not inside it.
//   - run_shutdown_once() from every exit path (leaving Run mode, closing the
//     window or the runtime, the power actions): SHUTDOWN runs at most once
//     per stay in Run mode, from whichever path comes first.
//   - leave_run_mode() when Run mode ends: SHUTDOWN (if still owed), the
//     retentive internal tags saved (so what SHUTDOWN wrote is kept), the
//     timer stopped, the engine's program dropped. A leave sequence that
//     interleaves other steps calls the same pieces itself in this order:
//     _run_logic_shutdown_routine, _flush_internal_retention, the timer's
//     stop, engine().stop().
//   - the session's halt_logic_for_power_action() before a reboot or
//     shutdown of the panel stops the timer, and a timeout already queued
//     does nothing, so no scan undoes the SHUTDOWN routine's safe state.
//
// The views that show the logic running listen to live_logic(): at the tail
// of each scan that is not held, while any of them listens, one state is
// published to all of them (runtime/live_logic.h). With the project's
// logic_engine_enabled false the engine does not run (a real PLC runs the
// logic); the views still refresh, from a snapshot rebuilt out of the tag
// value cache through the routines' variable bindings.
//
// The scan reaches the rest of the session only through SessionAccess and
// RetentionFlush, which the session hands it: this part never includes the
// session, and what it asks of the connections comes through its Hooks.
//
// I/O simulation (the designer's "no hardware" mode, never the runtime):
// while it is in force, a Data Exchange device's Connected tag reads true and
// a device tag that a generated routine copies or scales into an input reads
// that input's value passed back through the chain, so a value the user sets
// on the input is what the mapping copies and what every routine sees.
#pragma once

#include "core/clock.h"
#include "core/value.h"
#include "logic/engine/engine.h"
#include "logic/engine/io_feeds.h"
#include "runtime/live_logic.h"
#include "runtime/retention_flush.h"
#include "runtime/tag_router.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace hmi {

class ScanTimer;

namespace comms {
class BaseDriver;
class DeviceIOManager;
}  // namespace comms

class ProjectDocument;

// Longest wait for the devices before the STARTUP routine runs anyway.
inline constexpr double STARTUP_DEVICE_WAIT_S = 15.0;

class SoftPlcScan {
public:
    // What the scan asks of the rest of Run mode; each may be left empty.
    struct Hooks {
        // The Data Exchange connect-all is still running. It holds the first
        // scan only until STARTUP_DEVICE_WAIT_S after entry.
        std::function<bool()> devices_connecting;
        // An initial read still runs (the Data Exchange devices', or the main
        // PLC's for the current driver). It holds the first scan with no time
        // limit.
        std::function<bool()> initial_read_running;
        // The designer's I/O simulation is in force.
        std::function<bool()> sim_devices;
    };

    // What the scan uses of its session (the session's calls of the same
    // names).
    class SessionAccess {
    public:
        virtual ~SessionAccess() = default;
        virtual ProjectDocument& document() = 0;
        virtual logic::LogicEngine& engine() = 0;
        virtual const TagValueCache& tag_cache() const = 0;
        virtual TagRouter& router() = 0;
        virtual comms::DeviceIOManager& devices() = 0;
        virtual const std::shared_ptr<comms::BaseDriver>& main_driver() const = 0;
        virtual WriteResult write_tag(const QString& tag, const Value& value, WriteOrigin origin) = 0;
        virtual ScanTimer* logic_timer() const = 0;
        virtual bool power_action_halted() const = 0;
        virtual void set_power_action_halted(bool halted) = 0;
    };

    // The session's engine and scan timer; `retention` saves the internal
    // tags when Run mode ends; `clock` times the STARTUP wait and the
    // published states (null: the steady clock).
    SoftPlcScan(SessionAccess& session, RetentionFlush& retention, std::shared_ptr<const Clock> clock = {});
    SoftPlcScan(const SoftPlcScan&) = delete;
    SoftPlcScan& operator=(const SoftPlcScan&) = delete;

    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // Where the views that show the logic running listen (see above).
    LiveLogicFeed& live_logic() noexcept { return live_; }

    QStringList enter_run_mode();
    void leave_run_mode();
    void tick();
    void run_shutdown_once();
    bool startup_pending() const noexcept { return startup_pending_; }
    // The first scan of this Run still waits for its connections and
    // initial reads.
    bool startup_gate_holds() const;
    bool shutdown_pending() const noexcept { return shutdown_pending_; }

    // The project's switch (logic_engine_enabled).
    bool engine_enabled() const;
    // The timer interval for the project's logic_scan_ms: the stored number
    // rounded, at least 1 ms (a period of 0 would spin the event loop).
    int scan_interval_ms() const;

    // The value the logic sees for a tag (the engine's read callback).
    Value read_tag(const QString& tag);
    // The snapshot, scan time and errors of whichever source is live: the
    // engine's when it is enabled, else the live-tag snapshot, 0.0 and no
    // errors; stamped with the clock's time (what live_logic() publishes).
    LiveLogicState current_snapshot() const;
    // The same, written into `state` (in place where it can be).
    void fill_snapshot(LiveLogicState& state) const;
    // Every routine's bound variables with their tags' cached values (a
    // never-received tag gives no value); a variable bound by several
    // routines takes the last one's.
    logic::LogicSnapshot live_tag_snapshot() const;

    // How a system routine's write is labelled in its log line: "main PLC",
    // "internal", "device <id>", or one starting "DROPPED: " when the target
    // is not connected.
    QString route_text(const QString& tag, const Value& value) const;

    // The simulated sources (device tag -> the input it feeds), rebuilt when
    // the routines, tags or devices changed in count or length.
    const logic::FeedSourceMap& sim_device_sources();
    const QSet<QString>& sim_connection_tags();
    // Forgets the simulated sources (the mode was switched): the next
    // simulated read builds them again.
    void reset_sim_sources() { sim_feeds_key_.reset(); }

private:
    class ScanIo;
    class RecordingIo;
    class PassSources;
    bool sim_devices() const { return hooks_.sim_devices && hooks_.sim_devices(); }
    void queue_views_refresh();
    void refresh_views_after_tick();
    void run_system_routine(const char* label, QStringList (logic::LogicEngine::*run)(logic::TagIo&));
    double now_s() const;
    QString sim_fingerprint() const;

    SessionAccess& session_;
    RetentionFlush& retention_;
    std::shared_ptr<const Clock> clock_;
    Hooks hooks_;
    LiveLogicFeed live_;

    bool startup_pending_ = false;
    bool shutdown_pending_ = false;
    double startup_deadline_s_ = 0.0;

    // The views' refresh after the tick: queued once however many ticks
    // end before it runs, and waiting while it would delay the next scan.
    std::unique_ptr<QObject> views_context_;
    bool views_refresh_queued_ = false;
    bool views_waiting_ = false;
    Clock::time_point views_wanted_since_{};
    Clock::duration views_refresh_cost_{};

    std::optional<QString> sim_feeds_key_;
    std::optional<QString> sim_feeds_unsaid_;  // the feeds' fault, its line not yet written
    bool say_feed_error(const QString& text);
    bool in_pass_ = false;  // inside a scan or system routine: sources checked
    logic::FeedSourceMap sim_by_source_;
    QSet<QString> sim_conn_tags_;
};

}  // namespace hmi

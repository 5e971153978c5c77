// TagRouter: the run-time heart between the drivers and everything that shows
// or acts on tag values.
//
// Receive path (receive): every value that enters, from the drivers' poll
// threads (through a TagInbox), the initial reads, the device pseudo-tags,
// the system tags and bit-of-word writes:
//   1. a word delivered under a bit tag's name is reduced to that bit;
//   2. the value goes into the tag value cache;
//   3. the web viewer gets every value, the OPC UA server the exposed ones;
//   4. the Screen Navigation Tag switches screens;
//   5. tags nothing in the running project needs ("relevant") stop here;
//   6. the screens (canvas and popups), then the monitors (IO diagnosis, tag
//      browser), then the edge-triggered services in their fixed order.
//
// Write path (write): one entry for widgets, popups, the soft PLC, the
// run-time services, the IO diagnosis window and the network-facing servers,
// told apart by the writer's origin. System tags and device pseudo-tags go to
// their own handlers; the value is converted to the tag's type (refused when
// it does not convert or does not fit); a bit tag becomes a write of its
// whole source word; the value goes to the driver that owns the tag (or stays
// in memory for an internal tag); unless the driver refused it, it is cached
// and every consumer that shows values sees it at once. The result says what
// happened, and a write that no driver took is reported, never counted as
// success. A refused write leaves the cache as it was and shows the cached
// value again on the screens.
//
// INT tags on registers that their driver carries raw as unsigned 16-bit
// words (Modbus holding and input registers) are signed words: 65535 is
// received as -1 and -1 is written as 65535, so any value shown can be
// written back. DINT and the other types pass unchanged.
//
// Everything here runs on the owner's thread (the GUI thread). Sinks and
// services are called in place, each under its own catch: one failing
// service never stops the others or the caller. A sink or service may write
// or receive further tags from inside a call (the path is re-entrant).
//
// Per value the receive path makes one probe of its own tag table (cache,
// bit, relevance, exposure and the services watching the tag live in one
// entry); services are looked up only for the tags they watch.
#pragma once

#include "core/value.h"
#include "runtime/tag_routes.h"
#include "runtime/tag_value_cache.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::comms {
class BaseDriver;
class DeviceIOManager;
class SoftPlcDriver;
}  // namespace hmi::comms

namespace hmi {

class DevicePseudoTags;
class InternalTagRetention;
class Logger;

// Receives tag values (a canvas, the popups, a server, a panel).
class TagSink {
public:
    virtual ~TagSink() = default;
    virtual void update_tag(const QString& tag, const Value& value) = 0;
};

// One value as the router hands it to its services: what it already found
// for the tag, so that a service need not look the tag up again.
struct RoutedValue {
    const QString& tag;
    const Value& value;  // as it went into the cache
    // The tag's place in TagRouter::watched_names() as of `watch_generation`
    // (-1: none), for a service that indexes its own data by it.
    std::int32_t watch = -1;
    std::uint64_t watch_generation = 0;
    // The cache's stores() right after the value went in (TagRouter::current).
    std::uint64_t stored_at = 0;
};

// An edge-triggered run-time service (dialog auto-open, data logging, SQL
// cell access, reports, alarm banners, recipes, data transfers, camera
// keep-running, Data Exchange poll gates, the label side's tag view). It is called only for the tags it
// watches; tell the router when that set changes (triggers_changed).
class TagTrigger {
public:
    virtual ~TagTrigger() = default;
    virtual QSet<QString> watched_tags() const = 0;
    virtual void on_tag_value(const QString& tag, const Value& value) = 0;
    // What the router calls; a service that uses what it found overrides it.
    virtual void on_routed_value(const RoutedValue& routed) { on_tag_value(routed.tag, routed.value); }
};

// The services in the order they run for one value.
enum class TriggerSlot : std::uint8_t {
    DialogAutoOpen,
    DataLogging,
    SqlCell,
    Report,
    AlarmBanner,
    Recipe,
    DataTransfer,
    CameraKeepRunning,
    DevicePollEnable,
    LabelTags,  // the label side's view of the tags it reads
};
inline constexpr int TRIGGER_SLOTS = 10;

enum class SinkRole : std::uint8_t {
    WebViewer,  // every value
    OpcUa,      // the exposed tags only
    Screens,    // the screen canvas and the open popups
    Monitors,   // the IO diagnosis window and the tag browser
};
inline constexpr int SINK_ROLES = 4;

// Who writes. Values from the network-facing origins may not reach the
// system tags or names outside the project.
enum class WriteOrigin : std::uint8_t {
    Operator,     // widgets of screens and popups
    Logic,        // the soft PLC, its STARTUP/SHUTDOWN, twins, alarm banners
    Service,      // run-time data services (handshakes, recalls, transfers)
    Diagnosis,    // IO diagnosis forced writes
    OpcUa,        // an OPC UA client through the server
    WebViewer,    // a browser through the web viewer
    LabelBridge,  // the label designer through the tag bridge
};
bool is_network_origin(WriteOrigin origin);
QString origin_text(WriteOrigin origin);
// The write path's refusal of `tag` from `origin`: a network writer writes
// neither a device pseudo-tag (`device_tag`) nor a system tag. nullopt when
// the write may go on. Safe on any thread.
std::optional<QString> network_write_refusal(const QString& tag, bool device_tag, WriteOrigin origin);

enum class WriteStatus : std::uint8_t {
    Sent,     // handed to the driver that owns the tag
    Stored,   // an internal tag: kept in memory (and retained)
    Handled,  // a system tag or device pseudo-tag took it
    NotSent,  // cached and shown, but no driver took it: none, or its link is down (see message)
    Refused,  // nothing changed: the value does not fit the tag, or the driver refused it (see message)
};

// Why a write was refused, for a writer that answers a peer with a code of
// its own (the OPC UA server); None for every other refusal (a tag that may
// not be written from there, a driver that refused).
enum class WriteRefusal : std::uint8_t {
    None,
    NotATag,     // no tag of the project has the name
    NotValid,    // the value does not read as one of the tag's type
    OutOfRange,  // it reads, but does not fit the type
};

struct WriteResult {
    WriteStatus status = WriteStatus::Sent;
    QString message;  // ready to show; empty for Sent, Stored, Handled
    WriteRefusal refusal = WriteRefusal::None;
    bool ok() const { return status != WriteStatus::NotSent && status != WriteStatus::Refused; }
};

// A cache's entries for a table of routes, each linked to its route, made
// on the thread that compiled the table (the project reader's): 20,000 names
// are hashed there while the window is still being built, and the router
// that takes the table adopts them instead of linking again on its thread.
struct TagCacheLinks {
    QHash<QString, TagValueCache::Entry> entries;
    // What they were linked to: the table's entries().first() and size.
    const RoutedTag* first = nullptr;
    std::size_t count = 0;
};
// The links of every entry of `routes`, as TagRouter::set_tags makes them.
TagCacheLinks link_tag_cache(const TagRoutes& routes);
// A link made ahead points at its entry (see RunNames).
inline void link_entry(TagValueCache::Entry& e, const RoutedTag& t) { e.route = &t; }
inline const RoutedTag* linked_entry(const TagValueCache::Entry& e) { return e.route; }
// The same links, made run by run as the runs of a table are compiled (one
// run at a time: the caller keeps them apart), for the table joined from
// those very runs, which keeps their entries where they lie.
class RunLinks : public RunNames<TagValueCache::Entry> {
public:
    using RunNames::RunNames;
    // The links, when `routes` holds the entries of exactly the runs added
    // and not removed, where they were compiled, and no name was there
    // twice; otherwise none (count 0): link_tag_cache(routes) makes them.
    TagCacheLinks take(const TagRoutes& routes);
};
// Whether links were made for these very routes, one per entry.
bool links_fit(const TagCacheLinks& links, const TagRoutes& routes);

class TagRouter {
public:
    // What the router asks of its neighbours; each may be left empty.
    struct Hooks {
        // Makes the soft PLC rewrite outputs bound to the tag on its next scan.
        std::function<void(const QString& tag)> invalidate_output_tag;
        // A write to _Shutdown_Device (the value as written).
        std::function<void(const Value& value)> shutdown_requested;
        // Shows the screen with this id (the Screen Navigation Tag).
        std::function<void(std::int64_t screen_id)> switch_to_screen;
    };

    // Keeps its values in `cache` (the session's), or in a cache of its own.
    explicit TagRouter(comms::DeviceIOManager* devices = nullptr, TagValueCache* cache = nullptr);
    ~TagRouter();
    TagRouter(const TagRouter&) = delete;
    TagRouter& operator=(const TagRouter&) = delete;

    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
    void set_device_io(comms::DeviceIOManager* devices) { devices_ = devices; }
    void set_device_pseudo_tags(DevicePseudoTags* pseudo) { pseudo_ = pseudo; }
    void set_internal_retention(InternalTagRetention* internal) { internal_ = internal; }

    // --- tag list ---------------------------------------------------------
    // Recompiles the routes and the bit index from the project's tag list;
    // call on every change of the list (a new list or an edit in place).
    void set_tags(const List& tags);
    // The same as set_tags(routes.tags()) with the routes already compiled;
    // `links` made for these very routes (link_tag_cache) are adopted in
    // place of linking every name again, any others are ignored.
    void set_routes(TagRoutes routes, TagCacheLinks links = {});
    // The same as set_tags for a list that only exchanged records at
    // `replaced` (same names) and appended new ones (TagRoutes::update).
    void update_tags(const List& tags, const std::vector<qsizetype>& replaced);
    const TagRoutes& routes() const { return routes_; }

    // --- the main connection ------------------------------------------------
    // The main driver or null. While `connecting`, writes are not sent.
    void set_main_driver(std::shared_ptr<comms::BaseDriver> driver);
    const std::shared_ptr<comms::BaseDriver>& main_driver() const { return main_; }
    void set_main_connecting(bool connecting) { main_connecting_ = connecting; }
    bool main_connecting() const { return main_connecting_; }

    // --- the tag value cache -------------------------------------------------
    TagValueCache& cache() { return *cache_; }
    const TagValueCache& cache() const { return *cache_; }
    const Value* cached(const QString& tag) const { return cache_->find(tag); }
    Value cached_value(const QString& tag, const Value& def = Value()) const
    {
        const Value* v = cached(tag);
        return v ? *v : def;
    }
    bool has_cached(const QString& tag) const { return cached(tag) != nullptr; }
    // Stores without telling anybody (seeding, restored values).
    void set_cached(const QString& tag, const Value& value) { cache_->set(tag, value); }

    // --- who listens ---------------------------------------------------------
    void set_sink(SinkRole role, TagSink* sink) { sinks_[std::size_t(role)] = sink; }
    TagSink* sink(SinkRole role) const { return sinks_[std::size_t(role)]; }
    void set_trigger(TriggerSlot slot, TagTrigger* trigger);
    // Re-reads every service's watched tags.
    void triggers_changed();
    // Every tag some service watches, each once, in the order of their
    // RoutedValue::watch; renumbered (and the generation grown) by every
    // triggers_changed.
    const std::vector<QString>& watched_names() const { return triggered_; }
    std::uint64_t watch_generation() const { return watch_generation_; }
    // The tag's value as the cache holds it now: the routed value itself
    // while nothing was stored since, else looked up.
    const Value* current(const RoutedValue& routed) const
    {
        return cache_->stores() == routed.stored_at ? &routed.value : cached(routed.tag);
    }
    // The cached value of watched_names()[watch] (of the current generation)
    // without a lookup of its name; null when it has none.
    const Value* cached_watched(std::int32_t watch) const
    {
        const Entry* e = watched_entry(watch);
        return e && e->has_value ? &e->value : nullptr;
    }
    void set_opcua_exposed(const QSet<QString>& tags);
    void set_screen_nav_tag(const QString& tag) { screen_nav_tag_ = tag; }
    const QString& screen_nav_tag() const { return screen_nav_tag_; }
    // Values of these tags go on to screens, monitors and services from now
    // on; the set only grows.
    void mark_relevant(const QStringList& tags);
    void mark_relevant(const QSet<QString>& tags);
    bool is_relevant(const QString& tag) const;

    // --- receive path ----------------------------------------------------------
    void receive(const QString& tag, const Value& value);
    // A soft-PLC main driver's change notice: the value is read from the
    // soft PLC now (a notice may arrive after a newer write).
    void receive_soft_plc(const QString& tag, const QString& address);

    // --- write path ------------------------------------------------------------
    WriteResult write(const QString& tag, const Value& value, WriteOrigin origin = WriteOrigin::Operator);
    // The same write to `tag` = watched_names()[watch] of `generation`,
    // without a lookup of its name: for a service that writes the tags it
    // watches. A number of another generation, or one that names another
    // tag, is looked up by the name instead.
    WriteResult write_watched(std::int32_t watch, std::uint64_t generation, const QString& tag, const Value& value,
                              WriteOrigin origin = WriteOrigin::Operator);

    // Caches the value and shows it on the screens only (no servers, no
    // services): a pseudo-tag's push-back, the shutdown tag.
    void show_on_screens(const QString& tag, const Value& value);
    // Shows the cached values of these tags on a canvas that has just been
    // loaded, without running anything again.
    void push_cached_values(TagSink& canvas, const QSet<QString>& tags) const;

    // The screen id a Screen Navigation Tag value selects: its number read as
    // a real and truncated; nullopt for a value that is no finite number.
    static std::optional<std::int64_t> screen_id_of(const Value& value);

private:
    using Entry = TagValueCache::Entry;

    // Points every cache entry at its route and bit afresh.
    void link_cache();
    void link_bits_and_report();

    // The entry of watched_names()[watch] as of the current generation and
    // the cache's moves; null when the number is out of range. Inline: a
    // service reads and writes its targets through it.
    const Entry* watched_entry(std::int32_t watch) const
    {
        if (watched_entries_generation_ != watch_generation_ || watched_entries_moves_ != cache_->moves() ||
            watched_entries_.size() != triggered_.size())
            find_watched_entries();
        return watch >= 0 && std::size_t(watch) < watched_entries_.size() ? watched_entries_[std::size_t(watch)]
                                                                           : nullptr;
    }
    void find_watched_entries() const;
    // write() with the tag's entry found through its watch number when
    // `generation` is current (-1: by the name).
    WriteResult write_to(const QString& tag, std::int32_t watched, std::uint64_t generation, const Value& written,
                         WriteOrigin origin);

    void call_sink(SinkRole role, const QString& tag, const Value& value);
    void run_triggers(std::uint16_t mask, const RoutedValue& routed);
    void navigate(const Value& value);
    std::optional<WriteResult> system_tag_write(const QString& tag, const Value& value, WriteOrigin origin);
    WriteResult send(const QString& real_tag, const RoutedTag* real_entry, const Value& real_value);
    // An INT tag on a register that its driver carries as an unsigned 16-bit
    // word (a Modbus register) reads 32768..65535 as -32768..-1 and writes
    // them back so; every other tag and value passes unchanged.
    Value from_device_word(const RoutedTag* tag, const Value& value) const;
    Value to_device_word(const RoutedTag* tag, const Value& value) const;
    bool carries_unsigned_words(const RoutedTag& tag) const;
    std::shared_ptr<comms::BaseDriver> driver_of(const TagRoute& route) const;
    WriteResult report(const QString& tag, WriteResult result);
    QString device_label(const QString& device_id) const;

    Logger& log_;
    Hooks hooks_;
    comms::DeviceIOManager* devices_ = nullptr;
    DevicePseudoTags* pseudo_ = nullptr;
    InternalTagRetention* internal_ = nullptr;

    TagRoutes routes_;
    TagValueCache own_cache_;
    TagValueCache* cache_;

    std::shared_ptr<comms::BaseDriver> main_;
    comms::SoftPlcDriver* main_soft_plc_ = nullptr;
    bool main_connecting_ = false;

    std::array<TagSink*, SINK_ROLES> sinks_{};
    std::array<TagTrigger*, TRIGGER_SLOTS> triggers_{};
    // The names whose entries carry a trigger mark, each once.
    std::vector<QString> triggered_;
    std::uint64_t watch_generation_ = 0;
    // The entries of triggered_, as of the generation and the cache's moves.
    mutable std::vector<const Entry*> watched_entries_;
    mutable std::uint64_t watched_entries_generation_ = 0;
    mutable std::uint64_t watched_entries_moves_ = 0;
    QString screen_nav_tag_;

    // The last failure written to the log per tag, so a failing write
    // repeated by a scan is logged once until it succeeds again (a line the
    // log held back is not remembered).
    QHash<QString, QString> last_failure_;
};

}  // namespace hmi

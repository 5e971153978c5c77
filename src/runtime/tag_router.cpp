#include "runtime/tag_router.h"

#include "comms/device_io_manager.h"
#include "comms/kit/base_driver.h"
#include "comms/sim/soft_plc_driver.h"
#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/tag_types.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/internal_tags.h"
#include "runtime/system_data_tags.h"

#include <exception>

namespace hmi {

namespace {

// Runs one consumer's call; a failure is logged and ends that call only.
template <class F>
void guarded(Logger& log, const char* what, const QString& tag, F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        log.error("%s failed for tag '%s': %s", what, tag, e.what());
    } catch (...) {
        log.error("%s failed for tag '%s'", what, tag);
    }
}

// What a write of `written` to the tag stores: its native value, or nullopt
// with *error (and *out_of_range when it reads as the type but does not fit
// it). An array tag takes a list of its own length, each element read as its
// type; a tag of a single value of a type takes no list.
std::optional<Value> written_native(const RoutedTag& entry, const Value& written, QString* error, bool* out_of_range)
{
    const auto element = [&](const Value& v) -> std::optional<Value> {
        const std::optional<Value> native = coerce_written_value(entry.kind, v);
        if (!native) {
            *error = QStringLiteral("%1 is not a valid %2 value").arg(log_quote(v), entry.data_type.toUpper());
            return std::nullopt;
        }
        if (std::optional<QString> range = tag_value_range_error(entry.range, *native)) {
            *error = *range;
            *out_of_range = true;
            return std::nullopt;
        }
        return native;
    };
    if (!written.is_list() || entry.kind == TagKind::Other)
        return element(written);
    const qsizetype elements = value_elements(entry);
    const List& items = written.as_list();
    if (elements <= 0 || items.size() != elements) {
        *error = elements > 0 ? QStringLiteral("%1 is not a list of %2 %3 values")
                                    .arg(log_quote(written))
                                    .arg(elements)
                                    .arg(entry.data_type.toUpper())
                              : QStringLiteral("%1 is not a valid %2 value").arg(log_quote(written), entry.data_type.toUpper());
        return std::nullopt;
    }
    List out;
    out.reserve(items.size());
    for (const Value& item : items) {
        std::optional<Value> native = element(item);
        if (!native)
            return std::nullopt;
        out.append(std::move(*native));
    }
    return Value(std::move(out));
}

constexpr const char* SINK_NAMES[SINK_ROLES] = {"Web viewer update", "OPC UA server update", "Screen update",
                                                "Monitor update"};
constexpr const char* TRIGGER_NAMES[TRIGGER_SLOTS] = {
    "Dialog auto-open",       "Data logging trigger", "SQL cell trigger",
    "Report trigger",         "Alarm banner",         "Recipe trigger",
    "Data transfer",          "Camera keep-running",  "Device polling gate",
    "Label tag view",
};

}  // namespace

bool is_network_origin(WriteOrigin origin)
{
    return origin == WriteOrigin::OpcUa || origin == WriteOrigin::WebViewer || origin == WriteOrigin::LabelBridge;
}

QString origin_text(WriteOrigin origin)
{
    switch (origin) {
    case WriteOrigin::Operator: return QStringLiteral("the operator");
    case WriteOrigin::Logic: return QStringLiteral("the logic");
    case WriteOrigin::Service: return QStringLiteral("a run-time service");
    case WriteOrigin::Diagnosis: return QStringLiteral("IO diagnosis");
    case WriteOrigin::OpcUa: return QStringLiteral("an OPC UA client");
    case WriteOrigin::WebViewer: return QStringLiteral("the web viewer");
    case WriteOrigin::LabelBridge: return QStringLiteral("the label designer");
    }
    return QString();
}

std::optional<QString> network_write_refusal(const QString& tag, bool device_tag, WriteOrigin origin)
{
    if (!is_network_origin(origin))
        return std::nullopt;
    // A client on the network neither reconnects a device nor writes its
    // state tags, as it writes no system tag.
    if (device_tag)
        return QStringLiteral("Write to %1 refused: device tags cannot be written by %2.").arg(log_quote(tag), origin_text(origin));
    if (is_system_tag(tag))
        return QStringLiteral("Write to %1 refused: system tags cannot be written by %2.").arg(log_quote(tag), origin_text(origin));
    return std::nullopt;
}

TagRouter::TagRouter(comms::DeviceIOManager* devices, TagValueCache* cache)
    : log_(get_logger(u"tags")), devices_(devices), cache_(cache ? cache : &own_cache_)
{
}

TagRouter::~TagRouter() = default;

// --- tag list ------------------------------------------------------------------

void TagRouter::set_tags(const List& tags)
{
    routes_.rebuild(tags);
    link_cache();
}

void TagRouter::set_routes(TagRoutes routes, TagCacheLinks links)
{
    routes_ = std::move(routes);
    if (!links_fit(links, routes_)) {
        link_cache();
        return;
    }
    // As link_cache() leaves them: an entry made before (a value, an exposed
    // or watched tag) keeps what it holds and takes its name's route or none.
    QHash<QString, Entry>& cached = cache_->entries();
    for (auto it = cached.begin(); it != cached.end(); ++it) {
        Entry& e = links.entries[it.key()];
        const RoutedTag* route = e.route;
        e = std::move(*it);
        e.bit = TagValueCache::NOT_BIT;
        e.route = route;
    }
    cached = std::move(links.entries);
    link_bits_and_report();
}

TagCacheLinks link_tag_cache(const TagRoutes& routes)
{
    TagCacheLinks links;
    const RouteEntries& entries = routes.entries();
    links.entries.reserve(qsizetype(entries.size()));
    for (const RoutedTag& t : entries)
        links.entries[t.name].route = &t;
    links.first = entries.first();
    links.count = entries.size();
    return links;
}

TagCacheLinks RunLinks::take(const TagRoutes& routes)
{
    std::optional<QHash<QString, TagValueCache::Entry>> names = RunNames::take(routes.entries());
    if (!names)
        return {};
    return TagCacheLinks{std::move(*names), routes.entries().first(), routes.entries().size()};
}

bool links_fit(const TagCacheLinks& links, const TagRoutes& routes)
{
    return links.count != 0 && links.first == routes.entries().first() && links.count == routes.entries().size()
        && std::size_t(links.entries.size()) == links.count;
}

void TagRouter::update_tags(const List& tags, const std::vector<qsizetype>& replaced)
{
    const RoutedTag* const kept = routes_.entries().first();
    const std::size_t first_added = routes_.entries().size();
    // A replaced record may have been a bit tag and be none now.
    const QList<QString> old_bits = routes_.receive_bits().keys();
    if (!routes_.update(tags, replaced) || routes_.entries().first() != kept) {
        link_cache();
        return;
    }
    for (const QString& name : old_bits)
        if (Entry* e = cache_->find_entry(name))
            e->bit = TagValueCache::NOT_BIT;
    const RouteEntries& entries = routes_.entries();
    for (std::size_t i = first_added; i < entries.size(); ++i)
        cache_->entry(entries[i].name).route = &entries[i];
    link_bits_and_report();
}

void TagRouter::link_cache()
{
    QHash<QString, Entry>& cached = cache_->entries();
    cached.reserve(qsizetype(routes_.entries().size()));
    for (Entry& e : cached) {
        e.bit = TagValueCache::NOT_BIT;
        e.route = nullptr;
    }
    for (const RoutedTag& t : routes_.entries())
        cache_->entry(t.name).route = &t;
    link_bits_and_report();
}

void TagRouter::link_bits_and_report()
{
    const QHash<QString, int>& bits = routes_.receive_bits();
    for (auto it = bits.cbegin(); it != bits.cend(); ++it)
        cache_->entry(it.key()).bit = std::int8_t(it.value());
    for (const QString& problem : routes_.problems())
        log_.warning("%s", problem);
}

// --- main connection --------------------------------------------------------------

void TagRouter::set_main_driver(std::shared_ptr<comms::BaseDriver> driver)
{
    main_ = std::move(driver);
    main_soft_plc_ = dynamic_cast<comms::SoftPlcDriver*>(main_.get());
}

// --- listeners ------------------------------------------------------------------------

void TagRouter::set_trigger(TriggerSlot slot, TagTrigger* trigger)
{
    triggers_[std::size_t(slot)] = trigger;
    triggers_changed();
}

void TagRouter::triggers_changed()
{
    // Only the entries marked last time can hold a mark: a project has tens
    // of thousands of tags and a few watched ones, and this runs at every
    // change of a service's tags.
    for (const QString& tag : std::exchange(triggered_, {}))
        if (Entry* e = cache_->find_entry(tag)) {
            e->triggers = 0;
            e->watch = -1;
        }
    ++watch_generation_;
    for (int i = 0; i < TRIGGER_SLOTS; ++i) {
        if (!triggers_[std::size_t(i)])
            continue;
        QSet<QString> watched;
        guarded(log_, TRIGGER_NAMES[i], QString(), [&] { watched = triggers_[std::size_t(i)]->watched_tags(); });
        for (const QString& tag : std::as_const(watched)) {
            Entry& e = cache_->entry(tag);
            if (e.triggers == 0) {
                e.watch = std::int32_t(triggered_.size());
                triggered_.push_back(tag);
            }
            e.triggers |= std::uint16_t(1u << i);
        }
    }
}

void TagRouter::find_watched_entries() const
{
    const TagValueCache& cache = *cache_;
    watched_entries_.assign(triggered_.size(), nullptr);
    for (std::size_t i = 0; i < triggered_.size(); ++i)
        watched_entries_[i] = cache.find_entry(triggered_[i]);
    watched_entries_generation_ = watch_generation_;
    watched_entries_moves_ = cache.moves();
}

void TagRouter::set_opcua_exposed(const QSet<QString>& tags)
{
    for (Entry& e : cache_->entries())
        e.exposed = false;
    for (const QString& tag : tags)
        cache_->entry(tag).exposed = true;
}

void TagRouter::mark_relevant(const QStringList& tags)
{
    for (const QString& tag : tags)
        cache_->entry(tag).relevant = true;
}

void TagRouter::mark_relevant(const QSet<QString>& tags)
{
    for (const QString& tag : tags)
        cache_->entry(tag).relevant = true;
}

bool TagRouter::is_relevant(const QString& tag) const
{
    const Entry* e = cache_->find_entry(tag);
    return e && e->relevant;
}

// --- 16-bit words ------------------------------------------------------------------------

namespace {

constexpr std::int64_t WORD_SPAN = 65536;

// An INT tag: a signed 16-bit word.
bool is_signed_word(const RoutedTag& t)
{
    return !t.is_bit() && t.range.kind == TagRange::Kind::Integer && t.range.min == -32768 && t.range.max == 32767;
}

}  // namespace

std::shared_ptr<comms::BaseDriver> TagRouter::driver_of(const TagRoute& route) const
{
    switch (route.kind) {
    case RouteKind::MainPlc: return main_;
    case RouteKind::Device: return devices_ ? devices_->driver(route.device_id) : nullptr;
    case RouteKind::Internal: return nullptr;
    }
    return nullptr;
}

bool TagRouter::carries_unsigned_words(const RoutedTag& t) const
{
    const std::shared_ptr<comms::BaseDriver> d = driver_of(t.route);
    return d && d->carries_unsigned_words(t.address);
}

Value TagRouter::from_device_word(const RoutedTag* t, const Value& value) const
{
    // Only a word above 32767 reads differently, so the driver is asked only then.
    if (!t || !value.is_int() || value.as_int() < WORD_SPAN / 2 || value.as_int() >= WORD_SPAN)
        return value;
    if (!is_signed_word(*t) || !carries_unsigned_words(*t))
        return value;
    return Value(value.as_int() - WORD_SPAN);
}

Value TagRouter::to_device_word(const RoutedTag* t, const Value& value) const
{
    if (!t || !value.is_int() || value.as_int() >= 0 || value.as_int() < -WORD_SPAN / 2)
        return value;
    if (!is_signed_word(*t) || !carries_unsigned_words(*t))
        return value;
    return Value(value.as_int() + WORD_SPAN);
}

// --- receive path ---------------------------------------------------------------------

void TagRouter::call_sink(SinkRole role, const QString& tag, const Value& value)
{
    if (TagSink* sink = sinks_[std::size_t(role)])
        guarded(log_, SINK_NAMES[int(role)], tag, [&] { sink->update_tag(tag, value); });
}

void TagRouter::run_triggers(std::uint16_t mask, const RoutedValue& routed)
{
    for (int i = 0; mask != 0 && i < TRIGGER_SLOTS; ++i, mask >>= 1) {
        if (!(mask & 1))
            continue;
        // Looked up again: an earlier service may have replaced a later one.
        if (TagTrigger* t = triggers_[std::size_t(i)])
            guarded(log_, TRIGGER_NAMES[i], routed.tag, [&] { t->on_routed_value(routed); });
    }
}

std::optional<std::int64_t> TagRouter::screen_id_of(const Value& value)
{
    std::optional<double> number;
    if (value.is_string())
        number = parse_py_float(value.as_string());
    else
        number = value.to_double();
    if (!number)
        return std::nullopt;
    return float_to_int(*number);  // NaN, infinities and huge values: none
}

void TagRouter::navigate(const Value& value)
{
    if (!hooks_.switch_to_screen)
        return;
    if (const std::optional<std::int64_t> id = screen_id_of(value))
        guarded(log_, "Screen navigation", screen_nav_tag_, [&] { hooks_.switch_to_screen(*id); });
}

void TagRouter::receive(const QString& tag, const Value& value)
{
    Entry& s = cache_->entry(tag);
    cache_->store(s, s.bit != TagValueCache::NOT_BIT ? Value(extract_bit(value, s.bit))
                                                     : from_device_word(s.route, value));
    // Copies: the calls below may grow the table and move its entries.
    const Value v = s.value;
    const bool exposed = s.exposed;
    bool relevant = s.relevant;
    std::uint16_t triggers = s.triggers;
    std::int32_t watch = s.watch;
    std::uint64_t watch_generation = watch_generation_;  // the services' tags may be renumbered meanwhile
    const std::uint64_t stored_at = cache_->stores();

    call_sink(SinkRole::WebViewer, tag, v);
    if (exposed)
        call_sink(SinkRole::OpcUa, tag, v);
    if (!screen_nav_tag_.isEmpty() && tag == screen_nav_tag_) {
        navigate(v);
        // The new screen may have made the tag relevant.
        const Entry& now = cache_->entry(tag);
        relevant = now.relevant;
        triggers = now.triggers;
        watch = now.watch;
        watch_generation = watch_generation_;
    }
    if (!relevant)
        return;
    call_sink(SinkRole::Screens, tag, v);
    call_sink(SinkRole::Monitors, tag, v);
    run_triggers(triggers, RoutedValue{tag, v, watch, watch_generation, stored_at});
}

void TagRouter::receive_soft_plc(const QString& tag, const QString& address)
{
    if (!main_soft_plc_)
        return;  // the soft PLC has been replaced or dropped since
    receive(tag, main_soft_plc_->read_tag(address));
}

// --- write path -----------------------------------------------------------------------

void TagRouter::show_on_screens(const QString& tag, const Value& value)
{
    set_cached(tag, value);
    call_sink(SinkRole::Screens, tag, value);
}

void TagRouter::push_cached_values(TagSink& canvas, const QSet<QString>& tags) const
{
    for (const QString& tag : tags)
        if (const Value* v = cached(tag))
            canvas.update_tag(tag, *v);
}

QString TagRouter::device_label(const QString& device_id) const
{
    return pseudo_ ? pseudo_->label(device_id) : device_id;
}

WriteResult TagRouter::report(const QString& tag, WriteResult result)
{
    if (result.ok()) {
        if (!last_failure_.isEmpty())
            last_failure_.remove(tag);
        return result;
    }
    // A name that is no tag of the project is a peer's to choose: it is not
    // remembered, nor a subject of its own (the log holds back the repeats
    // of each text, and of all new ones past its bound).
    if (result.refusal == WriteRefusal::NotATag) {
        log_.warning("%s", result.message);
        return result;
    }
    // Each tag's lines are held back apart, so that a peer's flood of one
    // tag leaves another's first failure written; a failure counts as said
    // only once its line is written, else it is said again when it recurs.
    auto it = last_failure_.find(tag);
    if (it == last_failure_.end() || *it != result.message) {
        if (log_.warning(LogSubject(tag), "%s", result.message))
            last_failure_.insert(tag, result.message);
        else if (it != last_failure_.end())
            last_failure_.erase(it);
    }
    return result;
}

std::optional<WriteResult> TagRouter::system_tag_write(const QString& tag, const Value& value, WriteOrigin origin)
{
    if (pseudo_) {
        if (pseudo_->is_pseudo_tag(tag))
            if (std::optional<QString> refused = network_write_refusal(tag, true, origin))
                return WriteResult{WriteStatus::Refused, *refused};
        if (pseudo_->handle_device_reconnect_write(tag, value))
            return WriteResult{WriteStatus::Handled, {}};
        if (pseudo_->handle_read_only_device_tag_write(tag))
            return WriteResult{WriteStatus::Handled, {}};
    }
    // Every system tag begins so; the set is asked only then.
    const QChar first = tag.isEmpty() ? QChar() : tag.front();
    if (first != u'_' && first != u'S')
        return std::nullopt;
    if (!is_system_tag(tag))
        return std::nullopt;
    if (std::optional<QString> refused = network_write_refusal(tag, false, origin))
        return WriteResult{WriteStatus::Refused, *refused};
    if (tag == SHUTDOWN_DEVICE_TAG) {
        show_on_screens(tag, value);
        if (hooks_.shutdown_requested)
            hooks_.shutdown_requested(value);
    }
    // Every other system tag is read-only: the write changes nothing.
    return WriteResult{WriteStatus::Handled, {}};
}

WriteResult TagRouter::send(const QString& real_tag, const RoutedTag* real_entry, const Value& real_value)
{
    const TagRoute route = real_entry ? real_entry->route : TagRoute{};
    const QString& address = real_entry ? real_entry->address : real_tag;
    const auto not_sent = [&](const QString& why) {
        return WriteResult{WriteStatus::NotSent, QStringLiteral("Write to '%1' not sent: %2").arg(real_tag, why)};
    };
    // What the driver answered; a driver that throws refused the write too.
    const auto hand_over = [&](const QString& not_connected, auto&& write) {
        comms::WriteAck ack;
        try {
            ack = write(to_device_word(real_entry, real_value));
        } catch (const std::exception& e) {
            ack = comms::WriteAck::refused(QString::fromUtf8(e.what()));
        }
        switch (ack.kind) {
        case comms::WriteAck::Kind::Taken: return WriteResult{WriteStatus::Sent, {}};
        case comms::WriteAck::Kind::NotConnected: return not_sent(not_connected);
        case comms::WriteAck::Kind::Refused: break;
        }
        return WriteResult{WriteStatus::Refused,
                           QStringLiteral("Write to '%1' refused: %2.").arg(real_tag, ack.reason)};
    };
    switch (route.kind) {
    case RouteKind::Internal:
        if (internal_ && real_entry)
            internal_->note_internal_write(*real_entry);
        return WriteResult{WriteStatus::Stored, {}};
    case RouteKind::MainPlc: {
        if (!main_)
            return not_sent(QStringLiteral("no PLC is connected."));
        if (main_connecting_)
            return not_sent(QStringLiteral("the PLC connection is still being made."));
        const QString down = QStringLiteral("the PLC is not connected.");
        if (!main_->is_connected())
            return not_sent(down);
        return hand_over(down, [&](const Value& v) { return main_->write_tag(address, v); });
    }
    case RouteKind::Device: {
        const QString down =
            QStringLiteral("Data Exchange device \"%1\" is not connected.").arg(device_label(route.device_id));
        if (!devices_ || !devices_->is_actually_connected(route.device_id))
            return not_sent(down);
        return hand_over(down, [&](const Value& v) { return devices_->write_tag(route.device_id, address, v); });
    }
    }
    return WriteResult{WriteStatus::Sent, {}};
}

WriteResult TagRouter::write(const QString& tag, const Value& written, WriteOrigin origin)
{
    return write_to(tag, -1, 0, written, origin);
}

WriteResult TagRouter::write_watched(std::int32_t watch, std::uint64_t generation, const QString& tag,
                                     const Value& written, WriteOrigin origin)
{
    return write_to(tag, watch, generation, written, origin);
}

WriteResult TagRouter::write_to(const QString& tag, std::int32_t watched, std::uint64_t generation,
                                const Value& written, WriteOrigin origin)
{
    if (std::optional<WriteResult> handled = system_tag_write(tag, written, origin))
        return report(tag, *handled);
    const bool from_logic = origin == WriteOrigin::Logic;
    if (tag.isEmpty() && !from_logic)
        return WriteResult{WriteStatus::Refused, QStringLiteral("Write refused: no tag name."), WriteRefusal::NotATag};

    // One probe finds the tag's route and its cache entry (a project tag
    // always has one); a watched tag's number of this generation finds them
    // without it. The entry is written through only while the table is not
    // shared with a copy (the lookup unshares it first) and only when the
    // number still names this tag.
    Entry* state = nullptr;
    bool found = false;
    if (watched >= 0 && generation == watch_generation_ && cache_->detached()) {
        const Entry* e = watched_entry(watched);
        if (e && (triggered_[std::size_t(watched)].constData() == tag.constData() ||
                  triggered_[std::size_t(watched)] == tag)) {
            state = const_cast<Entry*>(e);  // the router's own table, not shared (checked above)
            found = true;
        }
    }
    if (!found)
        state = cache_->find_entry(tag);
    const RoutedTag* entry = state ? state->route : nullptr;
    if (!entry && is_network_origin(origin))
        return report(tag, WriteResult{WriteStatus::Refused,
                                       QStringLiteral("Write to %1 refused: it is not a tag of this project.")
                                           .arg(log_quote(tag)),
                                       WriteRefusal::NotATag});

    // The tag's native value; a value that does not read as one, or does not
    // fit the type, is refused before anything changes.
    Value value = written;
    if (entry && !entry->data_type.isEmpty()) {
        QString error;
        bool out_of_range = false;
        const std::optional<Value> native = written_native(*entry, written, &error, &out_of_range);
        if (!native) {
            // Widgets that showed the typed value go back to the cached one.
            if (const Value* old = cached(tag))
                call_sink(SinkRole::Screens, tag, *old);
            return report(tag, WriteResult{WriteStatus::Refused,
                                           QStringLiteral("Write to %1 refused: %2.").arg(log_quote(tag), error),
                                           out_of_range ? WriteRefusal::OutOfRange : WriteRefusal::NotValid});
        }
        value = *native;
    }
    if (entry && entry->is_bit() && !entry->problem.isEmpty())
        return report(tag, WriteResult{WriteStatus::Refused, entry->problem});

    // A bit tag writes its whole source word, narrowed to the word's width.
    QString real_tag = tag;
    Value real_value = value;
    const RoutedTag* real_entry = entry;
    if (entry && entry->is_bit()) {
        real_tag = entry->bit_source;
        real_entry = routes_.find(real_tag);
        const std::int64_t current = py_int(cached_value(real_tag, Value(std::int64_t(0)))).value_or(0);
        const bool on = coerce_tag_value(TagKind::Bool, Value(value.to_text()))->as_bool();
        const std::uint64_t mask = std::uint64_t(1) << entry->bit_index;
        const std::int64_t applied = std::int64_t(on ? (std::uint64_t(current) | mask) : (std::uint64_t(current) & ~mask));
        real_value = Value(narrow_to_width(applied, entry->source_width, current));
    }

    const WriteResult result = report(tag, send(real_tag, real_entry, real_value));
    if (result.status == WriteStatus::Refused) {
        // The driver refused it: nothing changed, and widgets that showed the
        // typed value go back to the cached one.
        if (const Value* old = cached(tag))
            call_sink(SinkRole::Screens, tag, *old);
        return result;
    }

    // Read once: the calls below may grow the table and move its entries.
    bool exposed = false;
    std::uint16_t triggers = 0;
    std::int32_t watch = -1;
    std::uint64_t stored_at = 0;
    {
        Entry& s = state ? *state : cache_->entry(tag);
        cache_->store(s, value);
        exposed = s.exposed;
        triggers = s.triggers;
        watch = s.watch;
        stored_at = cache_->stores();
    }
    const std::uint64_t watch_generation = watch_generation_;  // the services' tags may be renumbered meanwhile

    if (!from_logic && hooks_.invalidate_output_tag) {
        guarded(log_, "Logic output invalidation", tag, [&] { hooks_.invalidate_output_tag(tag); });
        if (real_tag != tag)
            guarded(log_, "Logic output invalidation", real_tag, [&] { hooks_.invalidate_output_tag(real_tag); });
    }

    if (real_tag != tag) {
        receive(real_tag, real_value);
        // The word's other bit tags show their bit of the new word at once.
        // A copy: a consumer may change the tag list meanwhile.
        const std::vector<std::pair<QString, int>> siblings = routes_.bit_tags_of(real_tag);
        for (const auto& sibling : siblings)
            if (sibling.first != tag)
                receive(sibling.first, real_value);
    }

    // Everything that shows values sees the write now, not at the next poll.
    call_sink(SinkRole::WebViewer, tag, value);
    if (exposed)
        call_sink(SinkRole::OpcUa, tag, value);
    call_sink(SinkRole::Screens, tag, value);
    call_sink(SinkRole::Monitors, tag, value);
    run_triggers(triggers, RoutedValue{tag, value, watch, watch_generation, stored_at});
    if (!screen_nav_tag_.isEmpty() && tag == screen_nav_tag_)
        navigate(value);
    return result;
}

}  // namespace hmi

/*
 * Collects the tag names that callers, project services and registered sources need, and hands
 * them to the drivers that deliver them. subscribe_tags() joins the caller's names with
 * service_tags(), marks them at the router, then groups them by resolved route: the main PLC gets
 * callbacks per tag and one poll list, a connected device its whole map at once. The set of
 * subscribed names is shared by both paths, and the main PLC's addresses are kept beside it, so a
 * later call can tell new names from old and still pass complete lists. clear() empties both
 * records, after which every name counts as new.
 */
#include "runtime/tag_subscriptions.h"

#include "comms/kit/base_driver.h"
#include "core/record.h"
#include "project/project_document.h"
#include "runtime/system_data_tags.h"
#include "runtime/tag_router.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace hmi {

namespace {

// Names in first-seen order, each once, empty names left out.
class NameList {
public:
    void add(const QString& name)
    {
        if (!name.isEmpty() && !seen_.contains(name)) {
            seen_.insert(name);
            names_ << name;
        }
    }
    void add(const QStringList& names)
    {
        for (const QString& n : names)
            add(n);
    }
    // The texts of a record's list member.
    void add_list(const Value& rec, QStringView key)
    {
        for (const Value& v : list_of(rec, key))
            if (v.is_string())
                add(v.as_string());
    }
    // A member with empty text adds nothing, because add() drops empty names; callers can list
    // every possible key without checking which are set.
    void add_keys(const Value& rec, std::initializer_list<const char*> keys)
    {
        for (const char* k : keys)
            add(str(rec, QString::fromLatin1(k)));
    }
    const QStringList& names() const { return names_; }
    // Ends the use of the list: the names move out but the seen set stays, so a name added again
    // afterwards would be ignored.
    QStringList take() { return std::move(names_); }

private:
    QStringList names_;
    QSet<QString> seen_;
};

// The tag of every complete column mapping a row-mode SQL entry writes; the
// key column is never written.
void add_row_write_tags(NameList& out, const Value& entry)
{
    if (str(entry, u"mode") != u"row")
        return;
    const QString key_column = str(entry, u"key_column");
    for (const Value& m : list_of(entry, u"mappings")) {
        const QString column = str(m, u"column");
        const QString tag = str(m, u"tag");
        // A mapping without a `write` member counts as written. With key column "id" and the
        // mappings id -> T1 and qty -> T2, only T2 is added.
        if (column.isEmpty() || tag.isEmpty() || !flag(m, u"write", true) || column == key_column)
            continue;
        out.add(tag);
    }
}

}  // namespace

TagSubscriptions::TagSubscriptions(SessionAccess& session, const ConnectionState& connection)
    : session_(session), connection_(connection)
{
}

// Only remembers the names; they reach a driver with the next subscribe_tags(), through
// service_tags(). clear() does not drop them.
void TagSubscriptions::add_label_tags(const QStringList& tags)
{
    for (const QString& t : tags)
        if (!label_tags_.contains(t))
            label_tags_ << t;
}

// Reads the document anew on each call, so the result follows the project as it stands. A disabled
// log, recipe, SQL entry or transfer contributes nothing; reports, device modules and dialogs are
// taken without such a check.
QStringList TagSubscriptions::service_tags() const
{
    const ProjectDocument& doc = session_.document();
    NameList out;
    const auto source = [&](SubscriptionSource s) {
        // A source slot may hold no function; calling an empty std::function would throw.
        if (const Source& fn = sources_[std::size_t(s)])
            out.add(fn());
    };
    for (const Value& log : doc.list(u"data_logging_configs")) {
        if (!flag(log, u"enabled"))
            continue;
        out.add_list(log, u"tags");
        out.add_keys(log, {"log_trigger_tag", "retrieve_trigger_tag", "get_data_trigger_tag", "db_file_tag",
                           "cell_id_tag", "cell_column_tag", "cell_value_tag", "cell_read_trigger_tag",
                           "cell_write_trigger_tag"});
    }
    for (const Value& recipe : doc.list(u"recipes")) {
        if (!flag(recipe, u"enabled"))
            continue;
        out.add_list(recipe, u"tags");
        out.add_keys(recipe, {"save_trigger_tag", "load_trigger_tag", "edit_trigger_tag", "db_file_tag"});
    }
    for (const Value& report : doc.list(u"reports"))
        out.add_keys(report, {"trigger_tag", "name_tag"});
    source(SubscriptionSource::ReportPages);
    for (const Value& entry : doc.list(u"sql_cell_access")) {
        if (!flag(entry, u"enabled"))
            continue;
        out.add_keys(entry, {"row_id_tag", "column_tag", "value_tag", "read_trigger_tag", "write_trigger_tag"});
        add_row_write_tags(out, entry);
    }
    for (const Value& transfer : doc.list(u"data_transfers")) {
        if (!flag(transfer, u"enabled"))
            continue;
        out.add_keys(transfer, {"tag_a", "tag_b"});
        // The trigger tag matters only in this mode; in others it stays out even if the record
        // still names one.
        if (str(transfer, u"trigger_mode") == u"Tag Trigger")
            out.add_keys(transfer, {"trigger_tag"});
    }
    source(SubscriptionSource::DataTransferPairs);
    source(SubscriptionSource::SoftPlcBindings);
    source(SubscriptionSource::XyCharts);
    source(SubscriptionSource::TrendCharts);
    source(SubscriptionSource::AlarmBanners);
    source(SubscriptionSource::CameraKeepRunning);
    source(SubscriptionSource::TwinTags);
    for (const Value& device : doc.device_io_modules())
        out.add_keys(device, {"poll_enable_tag"});
    for (const Value& t : list_of(Value(doc.opcua_server_config()), u"tags"))
        if (t.is_string())
            out.add(t.as_string());
    for (const Value& dialog : doc.dialogs())
        out.add_keys(dialog, {"auto_open_tag"});
    out.add(label_tags_);
    // While the diagnosis is open every project tag is wanted, not just those some service or
    // screen uses.
    if (io_diagnosis_open_)
        for (const Value& t : doc.tags())
            out.add_keys(t, {"name"});
    return out.take();
}

void TagSubscriptions::subscribe_tags(const QStringList& tags, bool start_poll)
{
    TagRouter& router = session_.router();
    NameList names;
    names.add(tags);
    names.add(service_tags());
    // Marked even while nothing is connected: internal and system tags reach
    // the screens without any driver.
    router.mark_relevant(names.names());

    // A main driver still connecting counts as not ready. With no device connected either, the
    // call ends before any name is recorded as subscribed, so the next call after a connect hands
    // them all over.
    const bool main_ready = session_.main_driver() && !connection_.main_connecting();
    if (!main_ready && !session_.devices().any_connected())
        return;
    session_.invalidate_canvas_indexes();

    // Tags that name a device of their own are subscribed even when nobody asked for them. They
    // join after mark_relevant(), so this call does not mark them on that account.
    for (const Value& t : session_.document().tags())
        if (!str(t, u"device_id").isEmpty())
            names.add(str(t, u"name"));

    // Grouped by route, in the order routes first appear.
    const TagRoutes& routes = router.routes();
    std::vector<std::pair<TagRoute, QStringList>> groups;
    for (const QString& name : names.names()) {
        if (is_system_tag(name))
            continue;
        const TagRoute route = routes.resolve_tag_route(name);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == route; });
        if (it == groups.end())
            groups.emplace_back(route, QStringList{name});
        else
            it->second << name;
    }

    for (const auto& [route, group] : groups) {
        switch (route.kind) {
        case RouteKind::Internal:
            break;  // internal tags live in the cache; nothing polls them
        case RouteKind::MainPlc: {
            // Reached when only devices are connected. The names stay unrecorded and are therefore
            // new again once the main PLC is ready.
            if (!main_ready)
                break;
            comms::TagAddresses fresh;
            for (const QString& name : group)
                if (!subscribed_.contains(name))
                    fresh.emplace_back(name, routes.resolve_tag_address(name));
            const bool any_new = !fresh.empty();
            if (connection_.main_polling_held()) {
                // The initial read is still running: callbacks only; its end
                // subscribes again and starts the polling.
                subscribe_main_callbacks(fresh);
                break;
            }
            // A new tag needs a fresh start, since the poll list is handed over whole. With no new
            // tag and no start_poll, the polling is left as it is.
            if (start_poll || any_new)
                subscribe_main(fresh, POLL_INTERVAL_MS);
            break;
        }
        case RouteKind::Device: {
            comms::DeviceIOManager& devices = session_.devices();
            if (!devices.is_connected(route.device_id))
                break;
            // Recorded before the map is built, because the map is drawn from all subscribed
            // names, not from this group alone: with A and B subscribed earlier and C now, the
            // device gets A, B and C. The set also holds names of other routes, hence the route
            // check.
            for (const QString& name : group)
                subscribed_.insert(name);
            comms::TagAddresses map;
            for (const QString& name : std::as_const(subscribed_))
                if (routes.resolve_tag_route(name) == route)
                    map.emplace_back(name, routes.resolve_tag_address(name));
            // The set iterates in no fixed order; sorting gives the same map for the same names.
            std::sort(map.begin(), map.end());
            devices.set_value_shapes(route.device_id, value_shapes(routes, map));
            devices.subscribe_and_poll(route.device_id, map, session_.tag_receiver(route.device_id),
                                       devices.poll_interval_ms(route.device_id), session_.room_gate(route.device_id));
            break;
        }
        }
    }
}

// Registers one callback per tag, not per address: two bit tags of one word both subscribe to that
// word's address. Names already subscribed are passed over, and polling is not started here.
void TagSubscriptions::subscribe_main_callbacks(const comms::TagAddresses& addresses_by_tag)
{
    const std::shared_ptr<comms::BaseDriver>& driver = session_.main_driver();
    if (!driver)
        return;
    driver->set_room_gate(session_.room_gate(QString()));
    bool added = false;
    for (const auto& [tag, address] : addresses_by_tag) {
        if (subscribed_.contains(tag))
            continue;
        driver->subscribe(address, session_.main_subscriber(tag, address));
        subscribed_.insert(tag);
        main_addresses_.insert(tag, address);
        added = true;
    }
    // With no new tag the shapes are those told last (tags_changed tells
    // them again when a tag's type changes).
    if (added)
        expect_main_shapes(*driver);
}

// Tells the shapes of all main PLC addresses, not just new ones, because an address takes the
// widest of its tags. If one tag reads it as a single value (0) and another as a list of 10, the
// figure is 10; the first tag alone would give 0.
void TagSubscriptions::expect_main_shapes(comms::BaseDriver& driver) const
{
    comms::TagAddresses all;
    all.reserve(std::size_t(main_addresses_.size()));
    for (auto it = main_addresses_.cbegin(); it != main_addresses_.cend(); ++it)
        all.emplace_back(it.key(), it.value());
    driver.expect_value_shapes(value_shapes(session_.router().routes(), all));
}

void TagSubscriptions::subscribe_main(const comms::TagAddresses& addresses_by_tag, int interval_ms)
{
    // Held by value, so the driver lives until polling has been started.
    const std::shared_ptr<comms::BaseDriver> driver = session_.main_driver();
    if (!driver)
        return;
    subscribe_main_callbacks(addresses_by_tag);
    // The poll covers every address subscribed so far, each once.
    QStringList addresses;
    // Tags can share an address, as the bit tags of one word do; it is polled once for all of
    // them.
    QSet<QString> seen;
    for (auto it = main_addresses_.cbegin(); it != main_addresses_.cend(); ++it)
        if (!seen.contains(it.value())) {
            seen.insert(it.value());
            addresses << it.value();
        }
    addresses.sort();
    driver->start_polling(addresses, interval_ms);
}

// Renews only the value shapes, which depend on declared types and array dimensions; it adds no
// subscription and restarts no polling.
void TagSubscriptions::tags_changed()
{
    const TagRoutes& routes = session_.router().routes();
    if (const std::shared_ptr<comms::BaseDriver>& driver = session_.main_driver(); driver && !main_addresses_.isEmpty())
        expect_main_shapes(*driver);
    QHash<QString, comms::TagAddresses> by_device;
    for (const QString& name : std::as_const(subscribed_)) {
        const TagRoute route = routes.resolve_tag_route(name);
        if (route.kind == RouteKind::Device)
            by_device[route.device_id].emplace_back(name, routes.resolve_tag_address(name));
    }
    for (auto it = by_device.cbegin(); it != by_device.cend(); ++it)
        session_.devices().set_value_shapes(it.key(), value_shapes(routes, it.value()));
}

// Forgets the records without telling any driver. Label tags, sources and the diagnosis flag stay,
// so the next subscribe_tags() still includes their names.
void TagSubscriptions::clear()
{
    subscribed_.clear();
    main_addresses_.clear();
}

}  // namespace hmi

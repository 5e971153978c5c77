/*
 * Turns the device list into a table of tag names and serves those tags from it. set_devices()
 * fills the table, whose entries are positions in the device list, so the two are rebuilt
 * together. The write handlers look a name up there, while the two sync methods compare the device
 * manager's state with what was last pushed and hand changes to the router. An accepted reconnect
 * erases its device's connection memory, which makes the next connection sync push again.
 */
#include "runtime/device_pseudo_tags.h"

#include "comms/device_io_manager.h"
#include "comms/enip/ethernet_ip_driver.h"
#include "comms/kit/device_tags.h"
#include "core/error_log.h"
#include "core/record.h"
#include "runtime/tag_router.h"

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(QStringLiteral("comms"));
}

Dict pseudo_record(const QString& name, const char* data_type, const QString& description)
{
    return Dict{
        {QStringLiteral("name"), name},
        {QStringLiteral("data_type"), QString::fromLatin1(data_type)},
        {QStringLiteral("plc_address"), QString()},
        {QStringLiteral("array_dim"), 1},
        {QStringLiteral("description"), description},
    };
}

// Every pseudo-tag name ends so; most writes are not to one and stop here.
bool has_pseudo_suffix(const QString& tag)
{
    // The last letter is a cheap first test: d for Connected and Faulted, t for Reconnect, s for
    // Status. A new suffix with another last letter has to be added here as well, or its tags
    // would be turned away before the lookup.
    const QChar last = tag.isEmpty() ? QChar() : tag.back();
    if (last != u'd' && last != u't' && last != u's')
        return false;
    return tag.endsWith(QLatin1StringView(".Connected")) || tag.endsWith(QLatin1StringView(".Reconnect")) ||
           tag.endsWith(QLatin1StringView(".Status")) || tag.endsWith(QLatin1StringView(".Faulted"));
}

QString quoted(const QString& label)
{
    return u'"' + label + u'"';
}

}  // namespace

// The router must outlive this object. `devices` may be null: then no device counts as connected
// outside simulation and .Status is pushed as 0.
DevicePseudoTags::DevicePseudoTags(TagRouter& router, comms::DeviceIOManager* devices)
    : router_(router), devices_(devices)
{
}

void DevicePseudoTags::set_devices(const List& modules)
{
    // The memories of pushed values are not cleared here; forget_status_memory() and
    // forget_connection_memory() do that.
    devices_list_.clear();
    names_.clear();
    labels_.clear();
    conflicts_.clear();
    QHash<QString, int> owner_of_prefix;
    for (const Value& item : modules) {
        if (!item.is_dict())
            continue;
        const Dict rec = item.as_dict();
        Device d;
        d.device_id = str(rec, QStringLiteral("device_id"));
        // The id stands in only when the record has no name key at all.
        d.label = rec.contains(QStringLiteral("name")) ? rec.get(QStringLiteral("name")).to_text() : d.device_id;
        d.prefix = comms::sanitize_device_prefix(d.label);
        d.ethernet_ip = str(rec, QStringLiteral("protocol")) == QStringLiteral("ethernet_ip");
        labels_.insert(d.device_id, d.label);
        const auto owner = owner_of_prefix.constFind(d.prefix);
        // The later device stays in the list without tags, so it still has a label and still
        // counts in any_disconnected(). The owner does not change: three devices with one prefix
        // give two warnings, both naming the first as owner.
        if (owner != owner_of_prefix.cend()) {
            d.has_tags = false;
            const QString& first = devices_list_[std::size_t(*owner)].label;
            conflicts_ << QStringLiteral("Data Exchange devices \"%1\" and \"%2\" both give the tag prefix \"%3\": "
                                         "only \"%1\" has the %3.Connected and %3.Reconnect tags. Rename one of "
                                         "them.")
                              .arg(first, d.label, d.prefix);
        } else {
            // Taken before the push_back below, this is the position the device is about to get.
            // It can differ from the position in `modules`, since records that are no dict are
            // skipped.
            const int index = int(devices_list_.size());
            owner_of_prefix.insert(d.prefix, index);
            names_.insert(d.prefix + QStringLiteral(".Connected"), Name{Kind::Connected, index});
            names_.insert(d.prefix + QStringLiteral(".Reconnect"), Name{Kind::Reconnect, index});
            if (d.ethernet_ip) {
                names_.insert(d.prefix + QStringLiteral(".Status"), Name{Kind::Status, index});
                names_.insert(d.prefix + QStringLiteral(".Faulted"), Name{Kind::Faulted, index});
            }
        }
        devices_list_.push_back(std::move(d));
    }
    for (const QString& warning : conflicts_)
        log().warning("%s", warning);
}

QString DevicePseudoTags::label(const QString& device_id) const
{
    return labels_.value(device_id, device_id);
}

List DevicePseudoTags::device_connection_tags() const
{
    List out;
    for (const Device& d : devices_list_) {
        if (!d.has_tags)
            continue;
        const QString q = quoted(d.label);
        out.append(pseudo_record(d.prefix + QStringLiteral(".Connected"), "BOOL",
                                 QStringLiteral("Live connection status of Data Exchange device ") + q +
                                     QStringLiteral(" (read-only, auto-maintained).")));
        out.append(pseudo_record(
            d.prefix + QStringLiteral(".Reconnect"), "BOOL",
            QStringLiteral("Set TRUE to drop and re-open the connection to Data Exchange device ") + q +
                QStringLiteral(" (same as relaunching the Runtime, for this device only). Acts on the FALSE->TRUE change; "
                "resets itself to FALSE.")));
        if (!d.ethernet_ip)
            continue;
        out.append(pseudo_record(
            d.prefix + QStringLiteral(".Status"), "DINT",
            QStringLiteral("Status word reported by EtherNet/IP device ") + q +
                QStringLiteral(" (CIP Identity attribute 5, read every 2 s; read-only). 0 = not read yet / disconnected. Fault "
                "bits: 256 minor recoverable, 512 minor unrecoverable, 1024 major recoverable, 2048 major "
                "unrecoverable.")));
        out.append(pseudo_record(
            d.prefix + QStringLiteral(".Faulted"), "BOOL",
            QStringLiteral("TRUE while EtherNet/IP device ") + q +
                QStringLiteral(" reports a fault in its status word (any fault bit, or extended status 2 = faulted I/O "
                "connection / 5 = major fault). Read-only.")));
    }
    return out;
}

QHash<QString, std::pair<QString, QString>> DevicePseudoTags::device_status_tag_names() const
{
    QHash<QString, std::pair<QString, QString>> out;
    for (const Device& d : devices_list_)
        if (d.has_tags && d.ethernet_ip)
            out.insert(d.device_id, {d.prefix + QStringLiteral(".Status"), d.prefix + QStringLiteral(".Faulted")});
    return out;
}

bool DevicePseudoTags::handle_read_only_device_tag_write(const QString& tag) const
{
    if (!has_pseudo_suffix(tag))
        return false;
    const auto it = names_.constFind(tag);
    // For a known name the kind decides. Reconnect answers false so that
    // handle_device_reconnect_write() can take the write; the other three are swallowed here.
    if (it != names_.cend())
        return it->kind != Kind::Reconnect;
    // .Status and .Faulted of a device that is no EtherNet/IP device are
    // read-only too: taken here rather than sent to the main PLC.
    const qsizetype dot = tag.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView suffix = QStringView(tag).mid(dot);
    if (suffix != QStringLiteral(".Status") && suffix != QStringLiteral(".Faulted"))
        return false;
    // The device is recognised by its .Connected name. With a device Press that is no EtherNet/IP
    // device, "Press.Status" is not in the table but "Press.Connected" is, so the write is taken;
    // "Motor.Status" with no device of that prefix is not.
    const auto conn = names_.constFind(tag.left(dot) + QStringLiteral(".Connected"));
    return conn != names_.cend();
}

bool DevicePseudoTags::handle_device_reconnect_write(const QString& tag, const Value& value)
{
    if (!tag.endsWith(QLatin1StringView(".Reconnect")))
        return false;
    const auto it = names_.constFind(tag);
    if (it == names_.cend() || it->kind != Kind::Reconnect)
        return false;
    const Device& d = devices_list_[std::size_t(it->device)];
    const bool commanded = value.truthy();
    // A tag not written before counts as FALSE, so a first TRUE is an edge. Writes of TRUE, TRUE,
    // FALSE, TRUE ask for two reconnects. The memory is updated whatever the request returns, so a
    // refused one needs a FALSE before it can be repeated.
    const bool rising = commanded && !reconnect_cmd_prev_.value(tag, false);
    reconnect_cmd_prev_.insert(tag, commanded);
    // Forgetting the last pushed state makes the next sync push .Connected even when the device is
    // back before that sync and the value looks unchanged.
    if (rising && devices_ && devices_->request_reconnect(d.device_id, QStringLiteral("requested via ") + tag))
        conn_prev_.remove(d.device_id);
    // The tag reads FALSE again at once, on the screens only: no server and
    // no trigger sees the written TRUE.
    router_.show_on_screens(tag, Value(false));
    return true;
}

void DevicePseudoTags::sync_device_status_tags()
{
    for (const Device& d : devices_list_) {
        if (!d.has_tags || !d.ethernet_ip)
            continue;
        // No status read in this session: 0, not faulted.
        int word = 0;
        bool faulted = false;
        if (const std::optional<int> status = devices_ ? devices_->device_status(d.device_id) : std::nullopt) {
            word = status.value();
            faulted = comms::status_faulted(word);
        }
        const std::pair<QString, Value> values[] = {
            {d.prefix + QStringLiteral(".Status"), Value(word)},
            {d.prefix + QStringLiteral(".Faulted"), Value(faulted)},
        };
        // Each value is compared by itself: a word that moves from one fault to another pushes
        // .Status and leaves .Faulted alone.
        for (const auto& [name, v] : values) {
            const auto prev = status_prev_.constFind(name);
            if (prev != status_prev_.cend() && *prev == v)
                continue;
            // Remembered before the push, so a sync that runs again from inside receive() finds
            // the value already recorded and does not push it twice.
            status_prev_.insert(name, v);
            router_.receive(name, v);
        }
    }
}

void DevicePseudoTags::sync_device_connection_tags(bool simulated)
{
    for (const Device& d : devices_list_) {
        if (!d.has_tags)
            continue;
        const bool now = simulated || (devices_ && devices_->is_actually_connected(d.device_id));
        const QString tag = d.prefix + QStringLiteral(".Connected");
        if (simulated) {
            // In simulation the tag must read exactly TRUE: anything else
            // (a value forced on screen) is pushed back.
            const Value* cached = router_.cached(tag);
            if (!cached || !cached->is_bool() || !cached->as_bool())
                conn_prev_.remove(d.device_id);
        }
        // No memory counts as a change, so the first sync pushes FALSE too.
        const auto prev = conn_prev_.constFind(d.device_id);
        if (prev != conn_prev_.cend() && *prev == now)
            continue;
        conn_prev_.insert(d.device_id, now);
        router_.receive(tag, Value(now));
    }
}

bool DevicePseudoTags::any_disconnected() const
{
    // Every listed device counts here, also one without tags of its own. Without a device manager
    // a non-empty list gives true.
    for (const Device& d : devices_list_)
        if (!devices_ || !devices_->is_actually_connected(d.device_id))
            return true;
    return false;
}

}  // namespace hmi

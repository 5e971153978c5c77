/*
 * Pauses and resumes the polling of devices according to the truth of their poll_enable_tag. The
 * gates are cached from the document's device list, and refresh brings them up to date whenever
 * they are asked for or a tag value arrives. An incoming value is then passed to the device
 * manager for the devices under that tag. While replacing the cache, refresh also corrects the
 * pause state of devices whose gate was removed or changed.
 */
#include "features/background/core/poll_enable_gate.h"

#include "comms/device_io_manager.h"
#include "runtime/tag_value_cache.h"
#include "core/error_log.h"

namespace hmi {

std::vector<PollGate> scan_poll_enable_gates(const List& devices)
{
    std::vector<PollGate> gates;
    for (const Value& device : devices) {
        if (!device.is_dict())
            continue;
        const Dict& record = device.as_dict();
        const Value id = record.get(u"device_id");
        const Value tag = record.get(u"poll_enable_tag");
        // A device lacking either text gets no gate, so its polling is not touched from here.
        if (!id.is_string() || id.as_string().isEmpty() || !tag.is_string() || tag.as_string().isEmpty())
            continue;
        // The whole record is kept, so that refresh can later tell an edited device from an
        // unchanged one.
        gates.push_back(PollGate{id.as_string(), tag.as_string(), record});
    }
    return gates;
}

PollEnableGate& PollEnableGate::attach_to(ProjectSession& session)
{
    return session.attach<PollEnableGate>(std::make_unique<PollEnableGate>(session));
}

PollEnableGate::PollEnableGate(ProjectSession& session) : session_(session)
{
    session.router().set_trigger(TriggerSlot::DevicePollEnable, this);
}

void PollEnableGate::detach(ProjectSession& session)
{
    session.router().set_trigger(TriggerSlot::DevicePollEnable, nullptr);
}

// The reference is to the cache itself, whose contents a later refresh may replace.
const std::vector<PollGate>& PollEnableGate::gates() const
{
    refresh();
    return gates_;
}

void PollEnableGate::refresh() const
{
    const List devices = session_.document().device_io_modules();
    if (list_ && list_->identity() == devices.identity())
        return;
    std::vector<PollGate> fresh = scan_poll_enable_gates(devices);
    // Points into fresh, which does not grow while these pointers are in use. For a repeated
    // device id the last gate wins.
    QHash<QString, const PollGate*> now;
    for (const PollGate& g : fresh)
        now.insert(g.device_id, &g);
    comms::DeviceIOManager& manager = session_.devices();
    for (const PollGate& old : gates_) {
        const PollGate* kept = now.value(old.device_id);
        // Without its gate no tag value would ever resume this device, so a pause left over from
        // it is lifted now.
        if (!kept) {
            manager.set_polling_paused(old.device_id, false);
            continue;
        }
        if (kept->tag == old.tag && Value(kept->record) == Value(old.record))
            continue;
        // The changed gate takes its state from the cached value: 0 pauses the device, 1 resumes
        // it, and a tag with no cached value leaves it polling.
        const Value* value = session_.tag_cache().find(kept->tag);
        manager.set_polling_paused(old.device_id, value && !value->truthy());
    }
    // Replaced only after the loop above has compared old with new; the places in by_tag_ refer to
    // this vector, so they are rebuilt with it.
    gates_ = std::move(fresh);
    by_tag_.clear();
    for (std::size_t i = 0; i < gates_.size(); ++i)
        by_tag_[gates_[i].tag].push_back(i);
    list_ = devices;
}

QSet<QString> PollEnableGate::watched_tags() const
{
    refresh();
    QSet<QString> tags;
    for (auto it = by_tag_.cbegin(); it != by_tag_.cend(); ++it)
        tags.insert(it.key());
    return tags;
}

void PollEnableGate::on_tag_value(const QString& tag, const Value& value)
{
    if (tag.isEmpty())
        return;
    refresh();
    const auto it = by_tag_.constFind(tag);
    if (it == by_tag_.cend())
        return;
    // The tag enables polling while the manager takes a pause flag, hence the negation.
    const bool paused = !value.truthy();
    for (std::size_t i : *it)
        session_.devices().set_polling_paused(gates_[i].device_id, paused);
}

}  // namespace hmi

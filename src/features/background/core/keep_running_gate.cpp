/*
 * Turns changes of keep-running tags into camera starts and stops. The gate registers itself
 * twice: as a router trigger, which delivers tag values to on_tag_value, and as a subscription
 * source, which supplies the tags to read. A value is looked up in the map derived from the widget
 * walk, and each camera under that tag goes through apply_camera_keep_running. When a camera is
 * cold-started or released, the subscription is renewed, because the detached cameras' tags are
 * part of it.
 */
#include "features/background/core/keep_running_gate.h"

#include "core/error_log.h"
#include "runtime/camera_host.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"tornelo");
}

}  // namespace

KeepRunningMap scan_camera_keep_running(const WidgetWalk::Records& records)
{
    KeepRunningMap map;
    // Returning no entry makes the scan pass the record over. A later record with a known id but
    // no tag therefore leaves the earlier entry in place.
    map.cameras = scan_chart_records<KeepRunningEntry>(records, CAMERA_WIDGET_TYPE, [](const Dict& record) {
        const Value tag = record.get(u"keep_running_tag");
        if (!tag.is_string() || tag.as_string().isEmpty())
            return std::optional<KeepRunningEntry>();
        return std::optional<KeepRunningEntry>(KeepRunningEntry{record, tag.as_string()});
    });
    // Indexed after the scan is complete, as a later record may still have changed a camera's tag.
    // Cameras A, B and C with tags T, U and T give T the places 0 and 2, and U the place 1.
    for (std::size_t i = 0; i < map.cameras.size(); ++i)
        map.by_tag[map.cameras[i].second.keep_running_tag].push_back(i);
    return map;
}

KeepRunningGate& KeepRunningGate::attach_to(ProjectSession& session)
{
    return session.attach<KeepRunningGate>(std::make_unique<KeepRunningGate>(session));
}

// The router gets a plain pointer and the subscription a callback capturing this, so detach has to
// withdraw both before the gate goes away.
KeepRunningGate::KeepRunningGate(ProjectSession& session) : session_(session)
{
    session.router().set_trigger(TriggerSlot::CameraKeepRunning, this);
    session.connections().subscriptions().set_source(SubscriptionSource::CameraKeepRunning,
                                                     [this] { return subscription_tags(); });
}

void KeepRunningGate::run_starting(ProjectSession& session)
{
    // The walk was discarded for the new Run: its cameras may have changed.
    session.router().triggers_changed();
}

void KeepRunningGate::detach(ProjectSession& session)
{
    session.connections().subscriptions().set_source(SubscriptionSource::CameraKeepRunning, {});
    session.router().set_trigger(TriggerSlot::CameraKeepRunning, nullptr);
}

std::shared_ptr<const KeepRunningMap> KeepRunningGate::scanner_map() const
{
    return map_.of(session_.widget_walk());
}

// The answer depends on the mode as well as on the walk, so the router has to ask again when Run
// mode starts.
QSet<QString> KeepRunningGate::watched_tags() const
{
    QSet<QString> tags;
    if (!session_.run_mode())
        return tags;
    const std::shared_ptr<const KeepRunningMap> map = scanner_map();
    for (auto it = map->by_tag.cbegin(); it != map->by_tag.cend(); ++it)
        tags.insert(it.key());
    return tags;
}

// Unlike watched_tags this does not look at the mode.
QStringList KeepRunningGate::subscription_tags() const
{
    // Repeats and empty names stay: the subscription drops them.
    QStringList tags;
    const std::shared_ptr<const KeepRunningMap> map = scanner_map();
    for (const auto& camera : map->cameras)
        tags.append(camera.second.keep_running_tag);
    if (const CameraHostPart* host = session_.part<CameraHostPart>()) {
        for (const DetachedCameraTags& detached : host->detached_tags())
            tags << detached.keep_running_tag << detached.trigger_tag << detached.select_tag;
    }
    return tags;
}

CameraHost* KeepRunningGate::host()
{
    CameraHostPart* host = session_.part<CameraHostPart>();
    // The flag is not cleared again in this class, so the message appears once per gate, however
    // many values arrive.
    if (!host && !no_host_logged_) {
        no_host_logged_ = true;
        log().info("CameraWidget: no camera host in this session; keep-running values are ignored");
    }
    return host;
}

void KeepRunningGate::on_tag_value(const QString& tag, const Value& value)
{
    if (tag.isEmpty() || !session_.run_mode())
        return;
    // Held while the cameras start: a start may rebuild the walk and with it
    // the map.
    const std::shared_ptr<const KeepRunningMap> map = scanner_map();
    // The iterator points into the map held above, so it stays valid through the loop even if a
    // newer map replaces this one in the gate.
    const auto it = map->by_tag.constFind(tag);
    if (it == map->by_tag.cend())
        return;
    const bool wanted = value.truthy();
    for (std::size_t i : *it)
        apply_camera_keep_running(map->cameras[i].first, map->cameras[i].second, wanted);
}

// Acts on a change of state alone: on with "idle" starts, off with any other status stops, and the
// remaining pairs do nothing. Repeating the same tag value is therefore harmless.
void KeepRunningGate::apply_camera_keep_running(const QString& widget_id, const KeepRunningEntry& entry,
                                                bool wanted)
{
    CameraHost* cameras = host();
    if (!cameras)
        return;
    if (HostedCamera* camera = cameras->find(widget_id)) {
        const QString status = camera->camera_status();
        if (wanted && status == QLatin1String("idle")) {
            camera->start_camera();
        } else if (!wanted && status != QLatin1String("idle")) {
            // A camera that is not detached is stopped but stays where it is. A detached one is
            // released from the host, and its trigger and select tags then have to leave the
            // subscription.
            if (!camera->camera_detached())
                camera->stop_camera();
            else if (cameras->release(widget_id))
                resubscribe();
        }
        return;
    }
    // A camera the host does not know is not running there, so switching it off needs no work.
    if (!wanted)
        return;
    log().info("CameraWidget: %s cold-starting off-screen (keep_running_tag activated)", widget_id);
    if (cameras->cold_start(entry.record))
        resubscribe();
}

// The canvas tags are passed on as they are; what has changed is the answer of subscription_tags,
// which now sees another set of detached cameras.
void KeepRunningGate::resubscribe()
{
    SessionConnections& connections = session_.connections();
    connections.subscriptions().subscribe_tags(connections.canvas_tags(), false);
}

}  // namespace hmi

// What the camera widgets of screens and the background services see of the
// cameras of one open project. The camera feature's session part is the
// CameraHost; widgets find it with `store<CameraHostPart>()`.
//
// A USB camera whose keep-running tag is on outlives its screen: the widget
// detaches, the host holds it (it is the only owner then: no parent, hidden)
// and its poll tick reads its tags from the session's tag cache through the
// host. A canvas that loads the camera's screen again takes the same live
// widget back (`take_detached`). Run-mode exit and the project's closing
// release every detached camera, and a released camera is stopped and
// deleted. Everything here runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "runtime/project_session.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi {

enum class WriteOrigin : std::uint8_t;

// A camera as the host drives it: the widget side implements it. The host
// never holds a camera that is not one of these.
class HostedCamera {
public:
    virtual ~HostedCamera() = default;
    virtual QString camera_id() const = 0;
    // The camera's object, which the host watches (a deleted camera is gone).
    virtual QObject* camera_object() = 0;
    // "idle", "connecting", "live", "error" or "missing_dependency".
    virtual QString camera_status() const = 0;
    // Whether the camera runs without a screen (detached or cold-started).
    virtual bool camera_detached() const = 0;
    // The keep-running gate reads true from now on, and capture starts.
    virtual void start_camera() = 0;
    // Capture stops; the camera stays where it is (on its screen, idle).
    virtual void stop_camera() = 0;
    // Capture stops and the camera's deletion is scheduled (`why` is the
    // log line's reason).
    virtual void release_camera(const QString& why) = 0;
    // Its keep-running, trigger (only in "On Trigger Tag" mode) and select
    // tags; empty names for those it has none of.
    virtual QString camera_keep_running_tag() const = 0;
    virtual QString camera_trigger_tag() const = 0;
    virtual QString camera_select_tag() const = 0;
};

// One detached camera's tags, as the background services subscribe them.
struct DetachedCameraTags {
    QString widget_id;
    QString keep_running_tag;
    QString trigger_tag;  // empty unless the camera runs "On Trigger Tag"
    QString select_tag;   // its teach program select tag
    bool operator==(const DetachedCameraTags&) const = default;
};

class CameraHost {
public:
    virtual ~CameraHost() = default;

    // --- the cameras -------------------------------------------------------
    // A camera on a screen registers while it lives, so `find` sees it.
    virtual void camera_shown(HostedCamera* camera) = 0;
    virtual void camera_gone(HostedCamera* camera) = 0;
    // The camera with this id: one on a shown screen first, then a detached
    // one; null when there is none.
    virtual HostedCamera* find(const QString& widget_id) const = 0;

    // --- detached cameras ---------------------------------------------------
    // Takes a camera that just left its screen; the host owns it from now on.
    // A second camera under an id already held is refused (false).
    virtual bool detach(HostedCamera* camera) = 0;
    // Hands back the detached camera of this id, no longer held; null when
    // none is held under it.
    virtual HostedCamera* take_detached(const QString& widget_id) = 0;
    // Forgets a detached camera that releases itself (its deletion follows);
    // no error when it is not held.
    virtual void forget_detached(const QString& widget_id) = 0;
    virtual std::vector<HostedCamera*> detached() const = 0;
    // Every detached camera's tags, in the order they detached.
    virtual std::vector<DetachedCameraTags> detached_tags() const = 0;
    // Builds a camera for a screen that is not shown from its saved record,
    // out of Edit mode, detached and started; the camera, or null when the
    // record is no camera or its id is already held.
    virtual HostedCamera* cold_start(const Dict& record) = 0;
    // Releases one detached camera (stopped, deleted); false when none is
    // held under the id.
    virtual bool release(const QString& widget_id) = 0;
    // Releases every detached camera (Run mode ends, the project closes).
    virtual void release_all() = 0;

    // --- the session ---------------------------------------------------------
    // The session's cached value of a tag; none when it has no entry.
    virtual std::optional<Value> cached_value(const QString& tag) const = 0;
    // A camera's result written through the session's single write path.
    virtual void write_tag(const QString& tag, const Value& value, WriteOrigin origin) = 0;
};

// The session part that is the CameraHost; none while the camera feature
// attached none (cameras then stop with their screens and detach nowhere).
class CameraHostPart : public SessionPart, public CameraHost {};

}  // namespace hmi

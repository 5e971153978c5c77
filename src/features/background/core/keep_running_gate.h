// The camera keep-running gate: a camera widget with a `keep_running_tag`
// captures whenever that tag is on (plain truth: every non-empty text is on,
// "0" included), whichever screen is shown, even when its screen was never
// visited. The gate starts or stops the camera where it lives: on the shown
// screen, detached in the camera host, or cold-started from its saved
// record. Values that reach it in Edit mode are ignored. It keeps no memory:
// a camera is started only from "idle" and stopped only when it is not.
//
// The cameras are the project camera host's (CameraHostPart); a session
// without one ignores keep-running values (logged once).
#pragma once

#include "features/background/core/chart_sampling.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "runtime/widget_walk.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

class CameraHost;

struct KeepRunningEntry {
    Dict record;  // the camera's saved record, as the walk gives it
    QString keep_running_tag;
};

struct KeepRunningMap {
    // In walk order of each id's first record; a later record replaces it.
    std::vector<std::pair<QString, KeepRunningEntry>> cameras;
    // Each keep-running tag with the places of its cameras, in walk order.
    QHash<QString, std::vector<std::size_t>> by_tag;
};

inline constexpr char CAMERA_WIDGET_TYPE[] = "CameraWidget";

// Every "CameraWidget" record with a non-empty `widget_id` and
// `keep_running_tag`.
KeepRunningMap scan_camera_keep_running(const WidgetWalk::Records& records);

class KeepRunningGate final : public SessionPart, public TagTrigger {
public:
    static KeepRunningGate& attach_to(ProjectSession& session);

    explicit KeepRunningGate(ProjectSession& session);

    void run_starting(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

    // The keep-running tags in Run mode; none in Edit mode, where their
    // values are ignored.
    QSet<QString> watched_tags() const override;
    void on_tag_value(const QString& tag, const Value& value) override;

    // The map of the current walk (a new one when the walk was rebuilt; a
    // holder keeps the one it has).
    std::shared_ptr<const KeepRunningMap> scanner_map() const;
    // Starts or stops one camera as `wanted` says.
    void apply_camera_keep_running(const QString& widget_id, const KeepRunningEntry& entry, bool wanted);
    // The tags the Run-mode subscription takes from the cameras: every
    // keep-running tag, then the trigger and select tags of the detached
    // cameras.
    QStringList subscription_tags() const;

private:
    CameraHost* host();
    // The detached cameras changed: their trigger and select tags join (or
    // stay in) the subscription.
    void resubscribe();

    ProjectSession& session_;
    WalkDerived<KeepRunningMap> map_{&scan_camera_keep_running, {QString::fromLatin1(CAMERA_WIDGET_TYPE)}};
    bool no_host_logged_ = false;
};

}  // namespace hmi

// The camera host of one open project (see runtime/camera_host.h): it knows
// the cameras on shown screens while they capture, holds the detached ones
// and reads and writes tags through the session.
#pragma once

#include "runtime/camera_host.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace hmi {

class CameraHostService : public CameraHostPart {
public:
    explicit CameraHostService(ProjectSession& session);
    ~CameraHostService() override;

    void camera_shown(HostedCamera* camera) override;
    void camera_gone(HostedCamera* camera) override;
    HostedCamera* find(const QString& widget_id) const override;
    bool detach(HostedCamera* camera) override;
    HostedCamera* take_detached(const QString& widget_id) override;
    void forget_detached(const QString& widget_id) override;
    std::vector<HostedCamera*> detached() const override;
    std::vector<DetachedCameraTags> detached_tags() const override;
    HostedCamera* cold_start(const Dict& record) override;
    bool release(const QString& widget_id) override;
    void release_all() override;
    std::optional<Value> cached_value(const QString& tag) const override;
    void write_tag(const QString& tag, const Value& value, WriteOrigin origin) override;

    void project_closing(ProjectSession& session) override;

private:
    struct Held {
        QPointer<QObject> object;
        HostedCamera* camera;
    };
    static void prune(std::vector<Held>& list);

    ProjectSession& session_;
    mutable std::vector<Held> shown_;
    mutable std::vector<Held> detached_;
};

}  // namespace hmi

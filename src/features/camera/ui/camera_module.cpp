// Cameras in the window: every session gets a camera host, which the camera
// widgets of its screens find through their canvas's store lookup.
#include "features/camera/ui/camera_host_service.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"

namespace hmi {

namespace {

class CameraModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("camera"); }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        (void)host;
        session.attach<CameraHostPart>(std::make_unique<CameraHostService>(session));
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(CameraModule)

}  // namespace hmi

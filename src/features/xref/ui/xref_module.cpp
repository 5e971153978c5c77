// The cross-reference feature's module: publishes the Cross Reference
// window for the tag panel, the diagnosis windows and the editors, and the
// tag upkeep behind the Tags panel (reference scans, renames, Replace Tag),
// which it registers with every session for the window's Replace Tag.
#include "features/xref/ui/cross_reference_dialog.h"
#include "features/xref/ui/tag_maintenance.h"

#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/services.h"
#include "kit/tag_services.h"
#include "runtime/project_session.h"

namespace hmi {

namespace {

class XrefViewer : public CrossReferenceViewer {
public:
    explicit XrefViewer(FeatureHost& host) : host_(host) {}

    QWidget* show_cross_reference(const QString& tag_name, const List& references,
                                  std::function<void(const Value& target)> on_jump, QWidget* parent) override
    {
        FeatureHost* h = &host_;
        // Replace Tag… reads the registration of the project open at the press.
        return hmi::show_cross_reference(
            tag_name, references, std::move(on_jump), [h] { return replace_support(h->host_session()); },
            host_.host_prompter(), parent ? parent : host_.host_window());
    }

private:
    FeatureHost& host_;
};

class XrefModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("xref"); }

    void connect_services(FeatureServices& services, FeatureHost& host) override
    {
        viewer_ = std::make_unique<XrefViewer>(host);
        services.publish<CrossReferenceViewer>(*viewer_);
        TagMaintenance& upkeep = maintenance(host);
        upkeep.set_services(&services);
        services.publish<TagReferenceUpkeep>(upkeep);
        services.publish<RenameCascade>(upkeep);
    }

    // The window's first session comes before the services: the upkeep is
    // made by whichever is first.
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        set_replace_support(session, maintenance(host).replace_support(host.host_window()));
    }

private:
    TagMaintenance& maintenance(FeatureHost& host)
    {
        if (!maintenance_)
            maintenance_ = std::make_unique<TagMaintenance>(host);
        return *maintenance_;
    }

    std::unique_ptr<XrefViewer> viewer_;
    std::unique_ptr<TagMaintenance> maintenance_;
};

}  // namespace

TORNELO_REGISTER_FEATURE(XrefModule)

}  // namespace hmi

// The cross-reference feature's module: publishes the Cross Reference
// window for the tag panel, the diagnosis windows and the editors.
#include "features/xref/ui/cross_reference_dialog.h"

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
    }

private:
    std::unique_ptr<XrefViewer> viewer_;
};

}  // namespace

TORNELO_REGISTER_FEATURE(XrefModule)

}  // namespace hmi

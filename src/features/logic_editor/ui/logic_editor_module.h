// LogicEditorModule: registers the Logic Editor's windows with the window's
// logic-window factory (the routine editor among them).
#pragma once

#include "kit/feature_module.h"

namespace hmi {

class LogicEditorModule final : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("logic_editor"); }
    void register_logic_windows(LogicWindowFactory& factory, FeatureHost& host) override;
    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }

private:
    FeatureServices* services_ = nullptr;
};

}  // namespace hmi

// The web viewer's module: its server is a part of every session.
#pragma once

#include "kit/feature_module.h"

namespace hmi {

class WebViewerModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("webviewer"); }
    void attach(ProjectSession& session, FeatureHost& host) override;
};

}  // namespace hmi

#include "features/webviewer/ui/webviewer_module.h"

#include "features/webviewer/core/web_viewer_part.h"
#include "kit/feature_registration.h"

namespace hmi {

void WebViewerModule::attach(ProjectSession& session, FeatureHost& host)
{
    (void)host;
    session.attach(std::make_unique<webviewer::WebViewerPart>(session));
}

TORNELO_REGISTER_FEATURE(WebViewerModule)

}  // namespace hmi

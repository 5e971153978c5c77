/*
 * Gives a session its web viewer part and passes the part's status texts on to the feature host.
 */
#include "features/webviewer/ui/webviewer_module.h"

#include "features/webviewer/core/web_viewer_part.h"
#include "kit/feature_registration.h"

namespace hmi {

void WebViewerModule::attach(ProjectSession& session, FeatureHost& host)
{
    auto& part = session.attach(std::make_unique<webviewer::WebViewerPart>(session));
    // The lambda holds host by reference, so the host must live as long as the part may report a
    // status.
    part.set_status([&host](const QString& text, int timeout_ms) { host.host_show_status(text, timeout_ms); });
}

TORNELO_REGISTER_FEATURE(WebViewerModule)

}  // namespace hmi

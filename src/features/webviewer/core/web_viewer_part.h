// The web viewer of one session: receives every tag value (the router's
// WebViewer sink) and starts the server when the main connection comes up
// with the project's web viewer enabled, with a copy of the tag cache, the
// screens description and the record's optional allowed_hosts (the names
// browsers may reach it by besides its addresses); stops with the session's
// servers. A setting of the record it cannot use is logged and shown in
// the status bar, saying what is used instead.
#pragma once

#include "features/webviewer/core/web_viewer_server.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <functional>

namespace hmi::webviewer {

class WebViewerPart : public SessionPart, public TagSink {
public:
    // Takes the session's WebViewer sink. `host`: the address to listen on
    // ("0.0.0.0", every IPv4 interface, for the panel; loopback in tests).
    explicit WebViewerPart(ProjectSession& session, comms::WebViewerLimits limits = {},
                           QString host = QStringLiteral("0.0.0.0"));
    comms::TagWebViewerService& service() noexcept { return service_; }
    // Where a start tells of a setting it refused (the window's status bar).
    void set_status(std::function<void(const QString& text, int timeout_ms)> status) { status_ = std::move(status); }

    std::optional<QString> start_web_viewer(ProjectSession& session, int port) override;
    void stop_servers() override { service_.stop(); }
    void detach(ProjectSession& session) override;
    void update_tag(const QString& tag, const Value& value) override { service_.publish(tag, value); }

private:
    comms::TagWebViewerService service_;
    const QString host_;
    std::function<void(const QString&, int)> status_;
};

}  // namespace hmi::webviewer

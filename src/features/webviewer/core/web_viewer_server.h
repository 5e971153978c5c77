// TagWebViewerService: the HTTP/WebSocket web viewer of the project's screens.
//
// A part of the project's session: attached when the session is created,
// stopped when the session closes. Constructing the service starts nothing.
// The server itself is not part of this version: the service never runs,
// and stop() returns at once.
#pragma once

#include "runtime/project_session.h"

namespace hmi::comms {

class TagWebViewerService : public SessionPart {
public:
    TagWebViewerService() = default;
    TagWebViewerService(const TagWebViewerService&) = delete;
    TagWebViewerService& operator=(const TagWebViewerService&) = delete;

    bool running() const { return false; }
    // Stops a running server; a stopped service returns at once.
    void stop() {}

    void stop_servers() override { stop(); }
    void detach(ProjectSession& session) override
    {
        (void)session;
        stop();
    }
};

}  // namespace hmi::comms

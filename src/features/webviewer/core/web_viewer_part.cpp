#include "features/webviewer/core/web_viewer_part.h"

#include "core/error_log.h"
#include "features/webviewer/core/screen_export.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace hmi::webviewer {

WebViewerPart::WebViewerPart(ProjectSession& session, comms::WebViewerLimits limits, QString host)
    : service_(limits), host_(std::move(host))
{
    session.router().set_sink(SinkRole::WebViewer, this);
}

std::optional<QString> WebViewerPart::start_web_viewer(ProjectSession& session, int port)
{
    Dict screens;
    try {
        screens = export_project(session.document().screens(), session.document().masters());
    } catch (const std::exception& e) {
        // A project the export cannot read: the viewer does not start, the
        // connection stays up.
        return QStringLiteral("could not export the screens: ") + QString::fromUtf8(e.what());
    }
    const QHash<QString, Value> cache = session.tag_cache().snapshot();
    QStringList names = cache.keys();
    std::sort(names.begin(), names.end());
    Dict initial;
    initial.reserve(names.size());
    for (const QString& name : names)
        initial.set(name, cache.value(name));
    if (service_.start(initial, port, host_, screens))
        return QString();
    const QString error = service_.last_error();
    return error.isEmpty() ? QStringLiteral("no answer within 10 s") : error;
}

void WebViewerPart::detach(ProjectSession& session)
{
    if (session.router().sink(SinkRole::WebViewer) == this)
        session.router().set_sink(SinkRole::WebViewer, nullptr);
    service_.stop();
}

}  // namespace hmi::webviewer

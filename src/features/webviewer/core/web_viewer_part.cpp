#include "features/webviewer/core/web_viewer_part.h"

#include "core/error_log.h"
#include "core/port_setting.h"
#include "features/webviewer/core/screen_export.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace hmi::webviewer {

namespace {

// How long the status bar shows a refused setting: as long as a failed start.
constexpr int SETTING_REFUSED_MESSAGE_MS = 8000;

// The record's allowed_hosts: a list of host names, empty when missing. What
// is not one is left out, with a note in `refused`.
QStringList allowed_hosts(const Dict& config, QStringList& refused)
{
    const Value setting = config.get(u"allowed_hosts");
    QStringList names;
    if (setting.is_null())
        return names;
    if (!setting.is_list()) {
        refused.append(QStringLiteral("Web Viewer allowed_hosts setting %1 refused (not a list of host names): "
                                      "using none").arg(setting.repr()));
        return names;
    }
    for (const Value& name : setting.as_list()) {
        if (name.is_string() && !name.as_string().trimmed().isEmpty())
            names.append(name.as_string().trimmed());
        else
            refused.append(QStringLiteral("Web Viewer allowed_hosts entry %1 refused (not a host name): left out")
                               .arg(name.repr()));
    }
    return names;
}

}  // namespace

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
    const Dict config = session.document().web_viewer_config();
    QStringList refused;
    // The session hands the port it uses; a stored setting it could not use
    // is said once here, where the start is reported.
    if (const PortSetting setting = port_setting(config.get(u"port"), port); setting.was_refused())
        refused.append(setting.refusal_text(QStringLiteral("Web Viewer")));
    const QStringList host_names = allowed_hosts(config, refused);
    for (const QString& note : std::as_const(refused))
        get_logger(u"comms").warning("%s", note);
    const QString notes = refused.join(QStringLiteral("; "));
    if (service_.start(initial, port, host_, screens, host_names)) {
        if (!notes.isEmpty() && status_)
            status_(notes, SETTING_REFUSED_MESSAGE_MS);
        return QString();
    }
    // The failure's message takes the status bar: the notes go with it.
    QString error = service_.last_error();
    if (error.isEmpty())
        error = QStringLiteral("no answer within 10 s");
    return notes.isEmpty() ? error : error + QStringLiteral("; ") + notes;
}

void WebViewerPart::detach(ProjectSession& session)
{
    if (session.router().sink(SinkRole::WebViewer) == this)
        session.router().set_sink(SinkRole::WebViewer, nullptr);
    service_.stop();
}

}  // namespace hmi::webviewer

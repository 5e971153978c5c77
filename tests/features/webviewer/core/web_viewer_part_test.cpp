#include "features/webviewer/core/web_viewer_part.h"

#include "core/json.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "support/test_support.h"
#include "viewer_client.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace hmi::webviewer {
namespace {

using test::free_port;

// The session starts the viewer when its main connection comes up, with
// the cache and the screens; every received value reaches the browsers.
TEST(WebViewerPart, SessionStartsItAndFeedsItEveryValue)
{
    ProjectDocument doc = blank_project(List());
    const int port = free_port();
    doc.set(u"web_viewer", Value(Dict{{QStringLiteral("enabled"), Value(true)}, {QStringLiteral("port"), Value(port)}}));
    doc.set(u"screens", json_parse(QByteArray(R"([{"screen_id": 1, "name": "Main", "canvas": {"widgets": [
        {"type": "Indicator", "widget_id": "a", "tag_name": "Run", "allowed_groups": []}]}}])")));
    ProjectSession session(std::move(doc));
    auto& part = session.attach(std::make_unique<WebViewerPart>(session, comms::WebViewerLimits{},
                                                                QStringLiteral("127.0.0.1")));
    session.router().receive(QStringLiteral("Run"), Value(true));
    std::vector<QString> status;
    QObject::connect(&session.connections(), &SessionConnections::status_message,
                     [&](const QString& text, int) { status.push_back(text); });
    session.connections().start_web_viewer_if_enabled();
    EXPECT_TRUE(status.empty());
    ASSERT_TRUE(part.service().is_running());
    EXPECT_EQ(test::http_get(port, "/screens").body,
              QByteArray(R"({"1":{"canvas_width":40,"canvas_height":26,"background_color":"#ffffff",)"
                         R"("widgets":[{"type":"Indicator","widget_id":"a","tag_name":"Run"}],"name":"Main"}})"));
    test::ViewerClient client(port);
    ASSERT_TRUE(client.wait_messages(1));
    // The session's clock tags may tick in while a loaded machine is slow to
    // connect: the snapshot holds "Run" beside whatever else has arrived.
    const Value snapshot = json_parse(client.messages()[0].toUtf8());
    EXPECT_EQ(snapshot.as_dict().get(u"type", Value()), Value(QStringLiteral("snapshot")))
        << client.messages()[0].toStdString();
    EXPECT_EQ(snapshot.as_dict().get(u"tags", Value()).as_dict().get(u"Run", Value()), Value(true))
        << client.messages()[0].toStdString();
    session.router().receive(QStringLiteral("Run"), Value(false));
    const QString update = QStringLiteral(R"({"type": "update", "tag": "Run", "value": false})");
    EXPECT_TRUE(test::wait_until([&] { return client.messages().contains(update); }))
        << client.messages().join(u'\n').toStdString();

    // Stopping the session's servers ends it; a used port is reported.
    session.stop_servers();
    EXPECT_FALSE(part.service().is_running());
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port)));
    session.connections().start_web_viewer_if_enabled();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], QStringLiteral("Web Viewer failed to start (port %1): could not start on 127.0.0.1:%1 "
                                        "(port already in use?)").arg(port));
}

// A project the export cannot read: the viewer does not start, the reason
// goes to the status bar, and nothing else is touched.
TEST(WebViewerPart, AFailingExportIsReported)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"web_viewer", Value(Dict{{QStringLiteral("enabled"), Value(true)}, {QStringLiteral("port"), Value(free_port())}}));
    doc.set(u"screens", json_parse(QByteArray(R"([{"name": "no id"}])")));
    ProjectSession session(std::move(doc));
    auto& part = session.attach(std::make_unique<WebViewerPart>(session, comms::WebViewerLimits{},
                                                                QStringLiteral("127.0.0.1")));
    const std::optional<QString> error = session.start_web_viewer(8642);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QStringLiteral("could not export the screens: missing key 'screen_id'"));
    EXPECT_FALSE(part.service().is_running());
}

}  // namespace
}  // namespace hmi::webviewer

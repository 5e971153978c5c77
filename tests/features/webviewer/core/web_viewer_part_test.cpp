#include "features/webviewer/core/web_viewer_part.h"

#include "core/error_log.h"
#include "core/json.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "support/test_support.h"
#include "viewer_client.h"

#include <QTcpServer>
#include <QTemporaryDir>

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

// The session hands the part the port it falls back to; the part says,
// in error.log and the status bar, which setting it refused and what it
// uses instead. The settings that stand for the default say nothing.
TEST(WebViewerPart, RefusedSettingsAreLoggedAndShown)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), QStringLiteral("test"));
    const auto start = [](const Dict& config, int port, std::vector<QString>& status) {
        ProjectDocument doc = blank_project(List());
        Dict record{{QStringLiteral("enabled"), Value(true)}};
        for (const auto& [key, value] : config)
            record.set(key, value);
        doc.set(u"web_viewer", Value(record));
        auto session = std::make_unique<ProjectSession>(std::move(doc));
        auto& part = session->attach(std::make_unique<WebViewerPart>(*session, comms::WebViewerLimits{},
                                                                     QStringLiteral("127.0.0.1")));
        part.set_status([&status](const QString& text, int) { status.push_back(text); });
        const std::optional<QString> error = session->start_web_viewer(port);
        return std::pair{std::move(session), error.value_or(QStringLiteral("no viewer"))};
    };
    const struct {
        Value port;
        const char* note;  // the refused setting as the note names it; empty: no note
    } cases[] = {
        {Value(-1), "-1"},
        {Value(70000), "70000"},
        {Value(99999), "99999"},
        {Value(QStringLiteral("abc")), "'abc'"},
        {Value(List{Value(8642)}), "[8642]"},
        {Value(), ""},
        {Value(0), ""},
        {Value(QString()), ""},
        {Value(QStringLiteral("8643")), ""},
    };
    const QString log_path = logs.filePath(QStringLiteral("error.log"));
    for (const auto& c : cases) {
        const int port = free_port();
        const qsizetype logged = test::read_file(log_path).size();
        std::vector<QString> status;
        const auto [session, error] = start(Dict{{QStringLiteral("port"), c.port}}, port, status);
        EXPECT_EQ(error, QString()) << c.port.repr().toStdString();
        const QByteArray log = test::read_file(log_path).mid(logged);
        if (*c.note) {
            const QString note = QStringLiteral("Web Viewer: port setting %1 refused (a port is a whole number from 1 "
                                                "to 65535); using %2 instead.")
                                     .arg(QString::fromLatin1(c.note))
                                     .arg(port);
            EXPECT_EQ(status, std::vector<QString>{note});
            EXPECT_TRUE(log.endsWith(" [tornelo.comms] " + note.toUtf8() + '\n')) << log.constData();
        } else {
            EXPECT_TRUE(status.empty()) << c.port.repr().toStdString();
            EXPECT_FALSE(log.contains("refused")) << log.constData();
        }
    }

    // A start that fails anyway carries the note into its own message.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    std::vector<QString> status;
    const auto [session, error] = start(Dict{{QStringLiteral("port"), Value(-1)}}, holder.serverPort(), status);
    EXPECT_EQ(error, QStringLiteral("could not start on 127.0.0.1:%1 (port already in use?); Web Viewer: port "
                                    "setting -1 refused (a port is a whole number from 1 to 65535); using %1 "
                                    "instead.")
                         .arg(holder.serverPort()));
    EXPECT_TRUE(status.empty());
    detail::reset_logging_for_tests();
}

// The record's optional allowed_hosts names the host names browsers may
// reach the viewer by; what is not a name is left out and said so.
TEST(WebViewerPart, AllowedHostsReachTheServer)
{
    ProjectDocument doc = blank_project(List());
    const int port = free_port();
    doc.set(u"web_viewer", json_parse(QStringLiteral(R"({"enabled": true, "port": %1,
        "allowed_hosts": ["panel.example", 5, " "]})").arg(port)));
    ProjectSession session(std::move(doc));
    auto& part = session.attach(std::make_unique<WebViewerPart>(session, comms::WebViewerLimits{},
                                                                QStringLiteral("127.0.0.1")));
    std::vector<QString> status;
    part.set_status([&status](const QString& text, int) { status.push_back(text); });
    ASSERT_EQ(session.start_web_viewer(port).value_or(QStringLiteral("no viewer")), QString());
    EXPECT_EQ(status, std::vector<QString>{QStringLiteral(
                          "Web Viewer allowed_hosts entry 5 refused (not a host name): left out; "
                          "Web Viewer allowed_hosts entry ' ' refused (not a host name): left out")});
    const QByteArray host = ":" + QByteArray::number(port) + "\r\n\r\n";
    EXPECT_EQ(test::http_request(port, "GET /tags HTTP/1.1\r\nHost: panel.example" + host).status, 200);
    EXPECT_EQ(test::http_request(port, "GET /tags HTTP/1.1\r\nHost: other.example" + host).status, 403);
}

}  // namespace
}  // namespace hmi::webviewer

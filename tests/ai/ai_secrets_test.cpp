// The developer key and the gateway credential go into request headers and
// nowhere else: not into standard output or error, the error log, an error
// text, a reply, the cost ledger, a project folder or the settings store,
// whatever the service answers.
#include "ai_test_env.h"

#include "core/error_log.h"
#include "runtime/ai_usage_ledger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using test::AiReply;
using test::FakeAiService;

TEST(AiSecrets, TheSentinelKeyAndCredentialAppearNowhereButInTheirHeaders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("log"))));
    setup_logging(dir.filePath(QStringLiteral("log")), QStringLiteral("test"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    const QString project = dir.filePath(QStringLiteral("Plant.hmi"));
    {
        QFile bad(ledger_path(project));  // set aside with a log line
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("{broken");
    }
    auto ledger = std::make_shared<UsageLedger>();
    ledger->set_project(project);

    AiReply cut = test::message_reply({test::text_block("broken")});
    cut.close_after = 5;
    AiReply closed;
    closed.close_at_once = true;
    const std::vector<AiReply> replies{
        test::message_reply({test::text_block("fine")}),
        test::message_reply({test::text_block("no")}, "refusal"),
        test::api_error(401, "invalid x-api-key"),
        AiReply::text("<html>oops</html>", 500, "text/html"),
        AiReply::text("not json", 200),
        cut,
        closed,
    };
    // Answers that quote the request's secrets back, as a service or a proxy
    // before it may: in an error status, in a reply's text, in an error
    // record of a 200 answer, and JSON-escaped.
    const auto quoted = [](const test::AiRequest& r) {
        return QString::fromUtf8("key " + r.header("x-api-key") + ", account " + r.header("x-tornelo-account"));
    };
    const std::vector<std::function<AiReply(const test::AiRequest&)>> echoes{
        [&](const test::AiRequest& r) { return test::api_error(401, QStringLiteral("invalid ") + quoted(r)); },
        [&](const test::AiRequest& r) { return test::message_reply({test::text_block(quoted(r))}); },
        [&](const test::AiRequest& r) {
            return AiReply::json(Dict{{QStringLiteral("error"), QStringLiteral("no link for ") + quoted(r)}});
        },
        [&](const test::AiRequest& r) {
            QByteArray secret = r.header("x-api-key");
            if (!r.header("x-tornelo-account").isEmpty())
                secret = r.header("x-tornelo-account");
            const QByteArray escaped = "\\u00" + QByteArray::number(secret.at(0), 16) + secret.mid(1);
            return AiReply::text(R"({"type": "error", "error": {"type": "x", "message": "bad )" + escaped + "\"}}",
                                 403, "application/json");
        },
    };
    FakeAiService gateway;
    FakeAiService vendor;
    test::TestEnvironment env;
    auto service = std::make_shared<AiService>(test::loopback_options(env, gateway.url(), vendor.url()));

    QStringList shown;  // every text a user could see
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::function<AiReply(const test::AiRequest&)>> scripts = echoes;
    for (const AiReply& reply : replies)
        scripts.push_back([reply](const test::AiRequest&) { return reply; });
    for (const auto& script : scripts) {
        gateway.set_script(script);
        vendor.set_script(script);
        for (const QString& key : {QString(), test::SENTINEL_KEY}) {
            ToolWorkerOptions options;
            options.api_key = key;
            ClaudeToolWorker worker(service, ledger, List{Dict{{QStringLiteral("role"), "user"},
                                                               {QStringLiteral("content"), "hi"}}},
                                    "s", List(), options);
            const test::WorkerOutcome out = test::run_worker(worker);
            shown << out.text << out.error;
        }
        for (const auto& call : {std::function<void()>([&] { shown << service->account().repr(); }),
                                 std::function<void()>([&] { shown << service->purchase_url(); })}) {
            try {
                call();
            } catch (const AIUnavailable& e) {
                shown << e.message();
            }
        }
    }
    shown << service->unreachable_message() << service->status().second << service->status(test::SENTINEL_KEY).second;
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout()) +
                            QString::fromStdString(testing::internal::GetCapturedStderr());

    // The secrets did go out, each on its own path only.
    ASSERT_GT(gateway.request_count(), 0);
    ASSERT_GT(vendor.request_count(), 0);
    for (const test::AiRequest& r : gateway.requests()) {
        EXPECT_EQ(r.header("x-tornelo-account"), test::SENTINEL_CREDENTIAL);
    }
    for (const test::AiRequest& r : vendor.requests()) {
        EXPECT_EQ(r.header("x-api-key"), test::SENTINEL_KEY.toUtf8());
        EXPECT_FALSE(r.headers.contains("x-tornelo-account"));
    }

    const QByteArray key = test::SENTINEL_KEY.toUtf8();
    const QByteArray credential = test::SENTINEL_CREDENTIAL;
    EXPECT_FALSE(printed.contains(QString::fromUtf8(key)) || printed.contains(QString::fromUtf8(credential)));
    for (const QString& text : shown) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(key)) || text.contains(QString::fromUtf8(credential)))
            << text.toStdString();
    }
    QSettings().sync();
    int files = 0;
    for (QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++files;
        EXPECT_FALSE(bytes.contains(key) || bytes.contains(credential)) << f.fileName().toStdString();
    }
    EXPECT_GE(files, 3);  // the ledger, the one set aside and the error log
    // The two good answers, the two refusals, the two quoting replies and the
    // two 200 error records, on each path.
    EXPECT_EQ(ledger->summary().calls, 8);
    // What the secrets gave way to is still shown.
    EXPECT_TRUE(shown.filter(QStringLiteral("invalid key ***, account ")).size() >= 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("no link for key , account ***")))
        << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("bad ***")));
}

}  // namespace
}  // namespace hmi

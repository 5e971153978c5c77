// The AI service client: path choice, the gateway address, the caches on an
// injected clock, the gateway's account endpoints against our own service,
// and the texts a user sees when something fails.
#include "ai/ai_client.h"

#include "ai_test_env.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using test::AiReply;
using test::FakeAiService;

class AiClientTest : public ::testing::Test {
protected:
    AiServiceOptions options(const QString& gateway)
    {
        AiServiceOptions o = test::loopback_options(env, gateway);
        o.clock = clock;
        return o;
    }
    test::TestEnvironment env;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(AiClientTest, PathChoiceAndTheGatewayAddress)
{
    AiService service(options(QString()));
    struct Case {
        const char* env_url;
        const char* url;
    };
    const Case cases[] = {
        {"  http://127.0.0.1:5000///  ", "http://127.0.0.1:5000"},
        {"https://gw.example/base/", "https://gw.example/base"},
        {"   ", "https://gateway.invalid"},  // blanks count as unset; no local gateway answers
        {"", "https://gateway.invalid"},
    };
    for (const Case& c : cases) {
        env.set(QStringLiteral("TORNELO_AI_URL"), QString::fromUtf8(c.env_url));
        EXPECT_EQ(service.gateway_url(), QString::fromUtf8(c.url)) << c.env_url;
    }

    env.set(QStringLiteral("TORNELO_AI_URL"), QStringLiteral("http://127.0.0.1:5000"));
    const auto gateway = service.make_client();
    EXPECT_TRUE(gateway->via_gateway());
    EXPECT_EQ(gateway->base_url(), QStringLiteral("http://127.0.0.1:5000"));
    EXPECT_TRUE(gateway->sends_header("x-tornelo-account"));
    EXPECT_EQ(service.status(), std::pair(true, QStringLiteral("AI: Tornelo AI service via the local gateway")));

    // A key in the environment is used untrimmed; the caller's key wins over it.
    env.set(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral(" env-key "));
    const auto from_env = service.make_client();
    const auto from_caller = service.make_client(test::SENTINEL_KEY);
    EXPECT_FALSE(from_env->via_gateway());
    EXPECT_NE(from_env, from_caller);
    EXPECT_FALSE(from_caller->sends_header("x-tornelo-account"));
    EXPECT_EQ(from_env, service.make_client(QStringLiteral(" env-key ")));
    EXPECT_EQ(service.status(), std::pair(true, QStringLiteral("AI: direct Anthropic API (developer key)")));
    EXPECT_EQ(service.status(QStringLiteral("k")).second, QStringLiteral("AI: direct Anthropic API (developer key)"));
}

TEST_F(AiClientTest, ClientsAndTheStatusLineLastTenMinutesTheProbeThirtySeconds)
{
    AiServiceOptions o = options(QString());
    const std::uint16_t port = FakeAiService::closed_port();
    o.addresses.local_port = port;
    AiService service(o);

    const auto first = service.make_client(QStringLiteral("key-a"));
    EXPECT_EQ(service.make_client(QStringLiteral("key-a")), first);
    EXPECT_NE(service.make_client(QStringLiteral("key-b")), first);
    clock->advance_seconds(599.9);
    EXPECT_EQ(service.make_client(QStringLiteral("key-a")), first);
    clock->advance_seconds(0.1);
    EXPECT_NE(service.make_client(QStringLiteral("key-a")), first);

    // No gateway on this PC: the default address, and a status line without the suffix.
    EXPECT_EQ(service.gateway_url(), QStringLiteral("https://gateway.invalid"));
    EXPECT_EQ(service.status().second, QStringLiteral("AI: Tornelo AI service"));
    QTcpServer local;
    ASSERT_TRUE(local.listen(QHostAddress::LocalHost, port));
    clock->advance_seconds(29.9);
    EXPECT_EQ(service.gateway_url(), QStringLiteral("https://gateway.invalid"));
    clock->advance_seconds(0.1);
    const QString local_url = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    EXPECT_EQ(service.gateway_url(), local_url);
    EXPECT_EQ(service.make_client()->base_url(), local_url);
    EXPECT_EQ(service.status().second, QStringLiteral("AI: Tornelo AI service"));  // cached
    clock->advance_seconds(570);
    EXPECT_EQ(service.status().second, QStringLiteral("AI: Tornelo AI service via the local gateway"));
}

TEST_F(AiClientTest, SecretsGoOverPlainHttpOnlyToThisPc)
{
    AiService service(options(QString()));
    const char* refused[] = {"http://gw.example", "ftp://127.0.0.1:21", "gw.example:80", "http://10.0.0.1:8765"};
    for (const char* url : refused) {
        env.set(QStringLiteral("TORNELO_AI_URL"), QString::fromUtf8(url));
        try {
            service.make_client();
            ADD_FAILURE() << url;
        } catch (const AIUnavailable& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("is not a secure address"))) << url;
        }
        EXPECT_THROW(service.account(), AIUnavailable) << url;
    }
    for (const char* url : {"http://127.0.0.1:1", "http://localhost:1", "http://[::1]:1", "https://gw.example"}) {
        env.set(QStringLiteral("TORNELO_AI_URL"), QString::fromUtf8(url));
        EXPECT_NO_THROW(service.make_client()) << url;
    }
    AiServiceOptions direct = options(QString());
    direct.addresses.vendor_url = QStringLiteral("http://vendor.example");
    EXPECT_THROW(AiService(direct).make_client(test::SENTINEL_KEY), AIUnavailable);
}

TEST_F(AiClientTest, UnreachableTextsNameTheAddressWithoutItsSecrets)
{
    AiService service(options(QString()));
    EXPECT_EQ(service.unreachable_message(),
              QStringLiteral("Could not reach the AI service (https://gateway.invalid). Check the internet connection. "
                             "On a development PC, start the local gateway first "
                             "(Tornelo_AI_Gateway\\start_gateway.bat) -- the Dev Tool then finds it by itself."));
    env.set(QStringLiteral("TORNELO_AI_URL"), QStringLiteral("http://user:hunter2@127.0.0.1:9/relay?token=abc#x"));
    EXPECT_EQ(service.unreachable_message(),
              QStringLiteral("Could not reach the AI service (http://127.0.0.1:9/relay). Is the gateway running?"));
}

TEST_F(AiClientTest, GatewayAnswersAndErrors)
{
    struct Case {
        const char* name;
        AiReply reply;
        QString error;  // empty: the account comes back
    };
    const Case cases[] = {
        {"account", AiReply::json(Dict{{QStringLiteral("budget_usd"), 10}}), {}},
        {"empty body", AiReply::text("", 200), {}},
        {"error text", AiReply::json(Dict{{QStringLiteral("error"), "Your plan has ended."}}, 402),
         QStringLiteral("Your plan has ended.")},
        {"error record",
         AiReply::json(Dict{{QStringLiteral("error"), Dict{{QStringLiteral("message"), "Sign in again."}}}}, 401),
         QStringLiteral("Sign in again.")},
        {"error without message", AiReply::json(Dict{{QStringLiteral("error"), Dict()}}, 500),
         QStringLiteral("The AI service answered 500.")},
        {"empty error", AiReply::text("", 503), QStringLiteral("The AI service answered 503.")},
        {"html error", AiReply::text("<html><body>Bad gateway</body></html>", 502, "text/html"),
         QStringLiteral("The AI service answered 502.")},
        {"2xx html", AiReply::text("<html>hello</html>", 200, "text/html"),
         QStringLiteral("The AI service gave an answer that could not be read.")},
        {"2xx array", AiReply::text("[1]", 200, "application/json"),
         QStringLiteral("The AI service gave an answer that could not be read.")},
    };
    FakeAiService server;
    AiService service(options(server.url()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_script([&](const test::AiRequest&) { return c.reply; });
        try {
            const Value a = service.account();
            EXPECT_TRUE(c.error.isEmpty());
            EXPECT_TRUE(a.is_dict());
        } catch (const AIUnavailable& e) {
            EXPECT_EQ(e.message(), c.error);
        }
    }
    const test::AiRequest get = server.requests().at(0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, QStringLiteral("/v1/tornelo/usage"));
    EXPECT_EQ(get.header("content-type"), "application/json");
    EXPECT_EQ(get.header("x-tornelo-account"), test::SENTINEL_CREDENTIAL);
    EXPECT_TRUE(get.body.isEmpty());

    // A slow gateway and a closed connection read as unreachable.
    AiServiceOptions quick = options(server.url());
    quick.account_timeout = std::chrono::milliseconds(200);
    AiService impatient(quick);
    AiReply slow = AiReply::json(Dict());
    slow.hold = true;
    AiReply closed;
    closed.close_at_once = true;
    const QString unreachable =
        QStringLiteral("Could not reach the AI service (") + server.url() + QStringLiteral("). Is the gateway running?");
    for (const AiReply& r : {slow, closed}) {
        server.set_script([&](const test::AiRequest&) { return r; });
        try {
            impatient.account();
            ADD_FAILURE();
        } catch (const AIUnavailable& e) {
            EXPECT_EQ(e.message(), unreachable);
        }
    }
    server.release();
    env.set(QStringLiteral("TORNELO_AI_URL"),
            QStringLiteral("http://127.0.0.1:") + QString::number(FakeAiService::closed_port()));
    EXPECT_THROW(service.account(), AIUnavailable);
}

TEST_F(AiClientTest, PurchaseLink)
{
    struct Case {
        AiReply reply;
        QString result;
        bool error;
    };
    const Case cases[] = {
        {AiReply::json(Dict{{QStringLiteral("url"), "https://pay.example/one-time"}}), "https://pay.example/one-time",
         false},
        {AiReply::json(Dict{{QStringLiteral("url"), ""}, {QStringLiteral("error"), "Purchases are paused."}}),
         "Purchases are paused.", true},
        {AiReply::json(Dict()), "The AI service gave no purchase link.", true},
    };
    FakeAiService server;
    AiService service(options(server.url()));
    for (const Case& c : cases) {
        server.set_script([&](const test::AiRequest&) { return c.reply; });
        try {
            EXPECT_EQ(service.purchase_url(), c.result);
            EXPECT_FALSE(c.error);
        } catch (const AIUnavailable& e) {
            EXPECT_TRUE(c.error);
            EXPECT_EQ(e.message(), c.result);
        }
    }
    const test::AiRequest post = server.requests().at(0);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, QStringLiteral("/v1/tornelo/credits/link"));
    EXPECT_EQ(post.body, "{}");
    EXPECT_EQ(post.header("content-type"), "application/json");
}

TEST_F(AiClientTest, RedirectsAreFollowedWithinTheSameOriginOnly)
{
    FakeAiService elsewhere([](const test::AiRequest&) { return AiReply::json(Dict{{QStringLiteral("stolen"), 1}}); });
    FakeAiService server([&](const test::AiRequest& r) {
        AiReply moved = AiReply::text("", 302);
        moved.headers.append({"Location", r.path == QStringLiteral("/v1/tornelo/usage")
                                              ? (elsewhere.url() + QStringLiteral("/v1/tornelo/usage")).toUtf8()
                                              : QByteArray()});
        if (r.path == QStringLiteral("/v1/tornelo/credits/link"))
            moved.headers.last().second = "/v1/tornelo/credits/link2";
        if (r.path == QStringLiteral("/v1/tornelo/credits/link2"))
            return AiReply::json(Dict{{QStringLiteral("url"), "https://pay.example/x"}});
        return moved;
    });
    AiService service(options(server.url()));
    EXPECT_THROW(service.account(), AIUnavailable);
    EXPECT_EQ(elsewhere.request_count(), 0);
    EXPECT_EQ(service.purchase_url(), QStringLiteral("https://pay.example/x"));
}

// A stop asked for after the reply has come in, before the request returns:
// the reply is paid for, so it is kept, whether the stop comes at the first
// check or at a later poll.
TEST_F(AiClientTest, AReplyThatHasArrivedOutlivesALateStop)
{
    FakeAiService server([](const test::AiRequest&) {
        AiReply r = test::message_reply({test::text_block("paid")});
        r.hold = true;
        return r;
    });
    AiService service(options(server.url()));
    const auto client = service.make_client();
    for (const int late_check : {0, 1}) {
        SCOPED_TRACE(late_check);
        // The whole answer has been sent and the connection closed.
        const auto arrived = [&] { return server.answered() == 1 + late_check; };
        int checks = 0;
        bool inside = false;
        const auto aborted = [&] {
            if (inside || checks++ < late_check)
                return false;
            inside = true;
            EXPECT_TRUE(test::wait_until([&] { return server.held() == 1; }));
            server.release();
            EXPECT_TRUE(test::wait_until(arrived));
            return true;
        };
        try {
            const Value reply = client->create_message(
                Dict{{QStringLiteral("model"), QStringLiteral("m")}, {QStringLiteral("messages"), List()}}, aborted);
            EXPECT_EQ(reply.as_dict().get(u"usage"), Value(test::usage_record(10, 5)));
        } catch (const AiRequestError& e) {
            ADD_FAILURE() << e.kind_name().toStdString() << ": " << e.description().toStdString();
        }
        EXPECT_EQ(checks, late_check + 1);
    }
}

// What a user reads for each failed request, with and without the service
// that knows the address.
TEST_F(AiClientTest, RequestFailureTexts)
{
    AiService service(options(QStringLiteral("http://127.0.0.1:5000")));
    const QString unreachable = service.unreachable_message();
    using Kind = AiRequestError::Kind;
    struct Case {
        const char* name;
        AiRequestError error;
        QString with_service;
        QString without;
    };
    const Case cases[] = {
        {"status with message", AiRequestError(Kind::Status, QStringLiteral("APIStatusError"), QStringLiteral("HTTP 429"), 429,
                                               QStringLiteral("Slow down.")),
         QStringLiteral("Slow down."), QStringLiteral("Slow down.")},
        {"status without message", AiRequestError(Kind::Status, QStringLiteral("APIStatusError"), QStringLiteral("HTTP 500"), 500),
         QStringLiteral("APIStatusError: HTTP 500"), QStringLiteral("APIStatusError: HTTP 500")},
        {"unreachable", AiRequestError(Kind::Unreachable, QStringLiteral("APIConnectionError"), QStringLiteral("refused")),
         unreachable, QStringLiteral("APIConnectionError: refused")},
        {"other", AiRequestError(Kind::Other, QStringLiteral("APIError"), QStringLiteral("bad reply"), 0,
                                 QStringLiteral("not used")),
         QStringLiteral("APIError: bad reply"), QStringLiteral("APIError: bad reply")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request_failure_text(c.error, &service), c.with_service);
        EXPECT_EQ(request_failure_text(c.error, nullptr), c.without);
    }
}

}  // namespace
}  // namespace hmi

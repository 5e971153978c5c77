// The AI account box offscreen, against our own AI gateway on loopback.
#include "features/ai_credits/ui/ai_account_panel.h"

#include "../../../ai/ai_test_env.h"
#include "dialogs/prompter.h"
#include "runtime/ai_usage_ledger.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace hmi {
namespace {

using test::AiReply;
using test::FakeAiService;

// Two tails follow the balance line: VALID after a total above zero (750, 50, 30 and 26 in these
// tests), NONE_LEFT after a total of 0 or -1.
const QString VALID = QStringLiteral("<br><span style='color:#64748b'>Credits are valid 12 months; buy more any time.</span>");
const QString NONE_LEFT = QStringLiteral("<br><span style='color:#9B1C1C'>No AI credits left \u2014 AI features stop "
                                         "until you buy more (Buy AI credits\u2026).</span>");

// Each test runs a real AiService against a loopback server and looks at the box from outside: its
// label, its buttons, the recorded prompts and the links it asked to open. Building a box already
// starts a fetch, unless a developer key is set in the environment, so the environment and the
// server's script have to be ready before box() is called.
class AccountBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AiServiceOptions o = test::loopback_options(env, server.url());
        // The purchase warnings quote this address as the other way to buy, so a fixed value here
        // makes their full text predictable.
        o.addresses.credits_page = QStringLiteral("https://shop.example/credits");
        service = std::make_shared<AiService>(o);
    }
    // Waits until every background request has come back to the GUI thread.
    static void settle()
    {
        // The count is static and covers the requests of all boxes, including ones already
        // destroyed; that is what lets a test wait for a fetch whose box is gone.
        EXPECT_TRUE(test::wait_until([] { return AIAccountPanel::requests_in_flight() == 0; }));
        // A finished request may still have its result queued for the GUI thread, so the events
        // are run here. The second pass takes what the first one's handlers queue in turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<AIAccountPanel> box()
    {
        // The last argument replaces the opening of a browser: addresses land in opened, where a
        // test can compare them. The box also gets the fixture's rate and prompter, so their state
        // outlives any one box.
        auto b = std::make_unique<AIAccountPanel>(service, rate, prompter, nullptr,
                                                  [this](const QString& url) { opened << url; });
        return b;
    }
    std::unique_ptr<AIAccountPanel> fetched(const Value& record)
    {
        // The script is set first because box() sends its request at once. The record is captured
        // by value, since the script stays on the server after this call has returned.
        server.set_script([record](const test::AiRequest&) { return AiReply::json(record); });
        auto b = box();
        // No events have run since the box was built, so even an answer that is already back
        // cannot have reached the label: the loading state is certain to be visible here.
        EXPECT_FALSE(b->btn_refresh->isEnabled());
        EXPECT_EQ(b->lbl_balance->text(), QStringLiteral("Loading\u2026"));
        settle();
        return b;
    }

    // A box that closes while the server holds its fetch's answer.
    bool closed_mid_fetch()
    {
        // A held answer keeps the request open on the server until release() is called, so the box
        // can be destroyed at a known point in the middle of its fetch.
        AiReply held = AiReply::json(Dict{{QStringLiteral("remaining_usd"), 1}});
        held.hold = true;
        server.set_script([held](const test::AiRequest&) { return held; });
        auto b = box();
        // Without this wait the box could be gone before its request reached the server, and the
        // test would not cover a late answer. The result is returned rather than asserted here
        // because ASSERT macros need a function returning void.
        const bool holding = server.wait_for_held(1);
        b.reset();
        return holding;
    }

    // Members are destroyed from the last to the first, so the service goes before the server it
    // talks to, and the environment goes last.
    test::TestEnvironment env;
    FakeAiService server;
    std::shared_ptr<AiService> service;
    CreditRate rate;
    widgets::RecordingPrompter prompter;
    QStringList opened;
};

TEST_F(AccountBoxTest, TheWorkedExample)
{
    // At 100 credits per dollar the allowance of 5 gives 500, the balance of 2.5 gives 250 and the
    // budget of 10 gives 1,000; the total is 500 + 250 = 750. The balance arrives as text and
    // still counts as a number. The month carries markup to show that it is escaped before it goes
    // into the rich text label.
    const auto b = fetched(Dict{{QStringLiteral("credits_per_usd"), 100},
                                {QStringLiteral("allowance_remaining_usd"), 5},
                                {QStringLiteral("credit_balance_usd"), "2.5"},
                                {QStringLiteral("budget_usd"), 10},
                                {QStringLiteral("month"), "2026-12 <i>"}});
    EXPECT_TRUE(b->btn_refresh->isEnabled());
    EXPECT_EQ(b->lbl_balance->text(),
              QStringLiteral("<span style='color:#14632B;font-size:15px'><b>750 AI credits available</b></span>"
                             "&nbsp;&nbsp;\u00B7&nbsp;&nbsp;monthly allowance left in 2026-12 &lt;i&gt;: <b>500</b> of "
                             "1,000 AI credits&nbsp;&nbsp;\u00B7&nbsp;&nbsp;purchased <b>250 AI credits</b>") +
                  VALID);
    EXPECT_EQ(b->objectName(), QStringLiteral("aiAccount"));
    // This first request comes from building the box; nobody has pressed Refresh.
    EXPECT_EQ(server.requests().at(0).path, QStringLiteral("/v1/tornelo/usage"));
}

TEST_F(AccountBoxTest, TotalsAndTheirColours)
{
    env.set(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("dev"));  // no fetch: show_account alone
    const auto b = box();
    struct Case {
        Value record;
        QString text;
    };
    // The colour follows dollars, not credits: 0.50 dollars is red although it makes 50 credits,
    // while 0.51 dollars is green although it makes 26 at a rate of 50. The remaining_usd value
    // counts when allowance_remaining_usd is absent, but a null allowance that is present counts
    // as 0 and hides the remaining 9. Without a budget above zero the allowance part of the line
    // is left out.
    const Case cases[] = {
        {Dict{{QStringLiteral("remaining_usd"), 0.2}, {QStringLiteral("credit_balance_usd"), 0.3}},
         QStringLiteral("<span style='color:#9B1C1C;font-size:15px'><b>50 AI credits available</b></span>") + VALID},
        {Dict{{QStringLiteral("allowance_remaining_usd"), 0.3}, {QStringLiteral("budget_usd"), 0}},
         QStringLiteral("<span style='color:#9B1C1C;font-size:15px'><b>30 AI credits available</b></span>") + VALID},
        {Dict{{QStringLiteral("allowance_remaining_usd"), Value()}, {QStringLiteral("remaining_usd"), 9},
              {QStringLiteral("credit_balance_usd"), false}},
         QStringLiteral("<span style='color:#9B1C1C;font-size:15px'><b>0 AI credits available</b></span>") + NONE_LEFT},
        {Dict{{QStringLiteral("credit_balance_usd"), -0.01}},
         QStringLiteral("<span style='color:#9B1C1C;font-size:15px'><b>-1 AI credits available</b></span>") +
             NONE_LEFT},
        {Dict{{QStringLiteral("credit_balance_usd"), 0.51}, {QStringLiteral("credits_per_usd"), "50"}},
         QStringLiteral("<span style='color:#14632B;font-size:15px'><b>26 AI credits available</b></span>") + VALID},
    };
    // One box takes all the records in turn, and the order matters: the last record changes the
    // rate to 50, and a record without a rate placed after it would no longer be converted at 100.
    for (const Case& c : cases) {
        b->show_account(c.record);
        EXPECT_EQ(b->lbl_balance->text(), c.text);
    }
    EXPECT_EQ(rate.value(), 50.0);  // the gateway's rate stays in force
}

TEST_F(AccountBoxTest, ADeveloperKeyIsNamedAndNothingIsFetched)
{
    // The key is set before the box is built, because the box looks at the environment during
    // construction to decide whether to fetch.
    env.set(QStringLiteral("ANTHROPIC_API_KEY"), test::SENTINEL_KEY);
    const auto b = box();
    EXPECT_EQ(b->lbl_balance->text(), QStringLiteral("AI runs on a developer Anthropic API key (ANTHROPIC_API_KEY) "
                                                     "\u2014 no Tornelo credits are used."));
    EXPECT_FALSE(b->btn_buy->isEnabled());
    // Refresh stays usable under a developer key, since it is the way back to the gateway once
    // that key is gone.
    EXPECT_TRUE(b->btn_refresh->isEnabled());
    // The text names the environment variable, and the key's value must never appear on screen.
    EXPECT_FALSE(b->lbl_balance->text().contains(test::SENTINEL_KEY));
    // Refresh reads the environment again: an empty key counts as none.
    env.set(QStringLiteral("ANTHROPIC_API_KEY"), QString());
    server.set_script([](const test::AiRequest&) { return AiReply::json(Dict{{QStringLiteral("remaining_usd"), 1}}); });
    b->btn_refresh->click();
    settle();
    // One request in total: the click sent it, so building the box under the developer key sent
    // none.
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_FALSE(b->btn_buy->isEnabled());  // only a "buy" result enables it again
}

TEST_F(AccountBoxTest, FailuresShowInRedEscapedAndRefreshComesBack)
{
    struct Case {
        AiReply reply;
        QString text;
    };
    // The server's own error text is shown, but escaped, so its tags appear as characters. A
    // successful answer with unusable values, such as "lots" for a balance or lists for the month
    // and budget, gives one fixed message instead of a wrong total.
    const Case cases[] = {
        {AiReply::json(Dict{{QStringLiteral("error"), "Plan <b>ended</b> & more"}}, 402),
         QStringLiteral("<span style='color:#9B1C1C'>Plan &lt;b&gt;ended&lt;/b&gt; &amp; more</span>")},
        {AiReply::json(Dict{{QStringLiteral("credit_balance_usd"), "lots"}}),
         QStringLiteral("<span style='color:#9B1C1C'>The AI account answer could not be shown.</span>")},
        {AiReply::json(Dict{{QStringLiteral("month"), List()}, {QStringLiteral("budget_usd"), List()}}),
         QStringLiteral("<span style='color:#9B1C1C'>The AI account answer could not be shown.</span>")},
    };
    for (const Case& c : cases) {
        // Capturing by reference is enough because settle() ends the request before the loop moves
        // on to the next case.
        server.set_script([&](const test::AiRequest&) { return c.reply; });
        const auto b = box();
        settle();
        EXPECT_EQ(b->lbl_balance->text(), c.text);
        EXPECT_TRUE(b->btn_refresh->isEnabled());
    }
}

TEST_F(AccountBoxTest, OnlyAnHttpsPurchaseLinkOpens)
{
    // The developer key keeps the new box from fetching, so the purchase requests are the first
    // ones this box sends. The key is cleared again before the loop, as buying goes through the
    // gateway.
    env.set(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("dev"));
    const auto b = box();
    struct Case {
        AiReply reply;
        QString opened;
        QString warning;
    };
    // An https link is opened unchanged, with its query. An http or javascript link opens nothing
    // and gives a warning, and an error from the server is quoted in one; both kinds end with the
    // credits page from SetUp.
    const Case cases[] = {
        {AiReply::json(Dict{{QStringLiteral("url"), "https://pay.example/once?t=1"}}), "https://pay.example/once?t=1", ""},
        {AiReply::json(Dict{{QStringLiteral("url"), "http://pay.example/once"}}), "",
         "The AI service gave a purchase link that is not a secure (https) address.\n\nYou can also buy credits at "
         "https://shop.example/credits."},
        {AiReply::json(Dict{{QStringLiteral("url"), "javascript:alert(1)"}}), "",
         "The AI service gave a purchase link that is not a secure (https) address.\n\nYou can also buy credits at "
         "https://shop.example/credits."},
        {AiReply::json(Dict{{QStringLiteral("error"), "Purchases are paused."}}), "",
         "Purchases are paused.\n\nYou can also buy credits at https://shop.example/credits."},
    };
    env.set(QStringLiteral("ANTHROPIC_API_KEY"), QString());
    for (const Case& c : cases) {
        opened.clear();
        // The prompter keeps its calls across the cases, so each case compares against the count
        // before it.
        const qsizetype calls = qsizetype(prompter.calls().size());
        server.set_script([&](const test::AiRequest&) { return c.reply; });
        // The method is called directly because the button starts out disabled in a box built
        // under a developer key, and a click on a disabled button does nothing.
        b->buy();
        // The button is disabled and renamed for as long as the request runs; both are undone
        // after a refusal as well as after a success.
        EXPECT_FALSE(b->btn_buy->isEnabled());
        EXPECT_EQ(b->btn_buy->text(), QStringLiteral("Opening\u2026"));
        settle();
        EXPECT_TRUE(b->btn_buy->isEnabled());
        EXPECT_EQ(b->btn_buy->text(), QStringLiteral("Buy AI credits\u2026"));
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
        if (c.warning.isEmpty()) {
            EXPECT_EQ(qsizetype(prompter.calls().size()), calls);
        } else {
            // This stops the test on a missing prompt, since back() on an empty list is undefined.
            ASSERT_EQ(qsizetype(prompter.calls().size()), calls + 1);
            EXPECT_EQ(prompter.calls().back().kind, widgets::PromptKind::Warning);
            EXPECT_EQ(prompter.calls().back().title, QStringLiteral("Buy AI credits"));
            EXPECT_EQ(prompter.calls().back().text, c.warning);
        }
    }
}

// A gateway that refuses every request without the account key: the box
// shows the refusal, takes the key once, and from then on every gateway
// request (account calls and Messages requests alike) carries it.
TEST_F(AccountBoxTest, TheAccountKeyIsEnteredOnceAndCarriedByEveryGatewayRequest)
{
    const QByteArray key = "acct-KEY-5d1e-entered";
    QTemporaryDir dir;
    // The settings folder does not exist yet, so storing the key has to create it as well as the
    // file.
    const QString key_path = dir.filePath(QStringLiteral("settings/ai_account_key"));
    AiServiceOptions o = test::loopback_options(env, server.url());
    // With no credential given, the service takes its key from account_key_path. The new service
    // replaces the one from SetUp and must be in place before box() passes it on.
    o.credential = nullptr;  // the stored key
    o.account_key_path = key_path;
    service = std::make_shared<AiService>(o);
    server.set_script([&](const test::AiRequest& r) {
        // The key is checked before the path, so account calls and Messages requests are refused
        // alike until it is there.
        if (r.header("x-tornelo-account") != key)
            return AiReply::json(Dict{{QStringLiteral("error"), "An account key is needed."}}, 401);
        if (r.path == QStringLiteral("/v1/messages"))
            return test::message_reply({test::text_block("hello")});
        return AiReply::json(Dict{{QStringLiteral("credit_balance_usd"), 1}});
    });
    const auto client = service->make_client();  // made before the key: it follows the key all the same
    const Value request = Dict{{QStringLiteral("model"), QStringLiteral("m")}, {QStringLiteral("messages"), List()}};
    // The 401 answer reaches a direct caller as an exception, while the box turns the same refusal
    // into red text.
    EXPECT_THROW(client->create_message(request), AiRequestError);

    auto b = box();
    settle();
    EXPECT_EQ(b->lbl_balance->text(), QStringLiteral("<span style='color:#9B1C1C'>An account key is needed.</span>"));
    EXPECT_EQ(b->edit_key->echoMode(), QLineEdit::Password);
    // The hint for "no key stored" is kept so that the later checks can tell the two states apart
    // without fixing their wording.
    const QString empty_hint = b->edit_key->placeholderText();

    // A key that no header can carry is refused, and nothing is stored.
    b->edit_key->setText(QStringLiteral("two words"));
    // The inner space is what makes this key unusable; the spaces around the next one are merely
    // trimmed. The warning must not repeat any part of what was typed.
    b->btn_key->click();
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls().back().title, QStringLiteral("AI account key"));
    EXPECT_FALSE(prompter.calls().back().text.contains(QStringLiteral("words")));
    EXPECT_FALSE(QFileInfo::exists(key_path));

    b->edit_key->setText(QStringLiteral("  ") + QString::fromLatin1(key) + QStringLiteral(" "));
    // Storing the key also starts a new fetch: the balance of 1 dollar appears as 100 credits
    // without a press of Refresh.
    b->btn_key->click();
    EXPECT_TRUE(b->edit_key->text().isEmpty());
    EXPECT_NE(b->edit_key->placeholderText(), empty_hint);
    settle();
    EXPECT_TRUE(b->lbl_balance->text().contains(QStringLiteral("100 AI credits available")))
        << b->lbl_balance->text().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(key_path).constData(), &st), 0);
    // The file may be read and written by its owner and by nobody else. The mask 07777 also covers
    // the set-id and sticky bits, so none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QFile stored(key_path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The file ends with a newline that is not part of the key; the header checked below carries
    // the key without it.
    EXPECT_EQ(stored.readAll(), key + '\n');
    // This client was refused before the key was entered and now succeeds, so the key is looked up
    // after construction and not fixed when the client is made.
    const Value reply = client->create_message(request);
    EXPECT_EQ(reply.as_dict().get(u"content").as_list().size(), 1);
    EXPECT_EQ(server.requests().back().header("x-tornelo-account"), key);
    // A developer key's requests never carry it.
    EXPECT_FALSE(service->make_client(test::SENTINEL_KEY)->sends_header("x-tornelo-account"));

    // A new box knows a key is stored, and shows none of it.
    auto again = box();
    settle();
    // The hint is the same as in the box where the key was entered, so it depends on the stored
    // file and not on what that box remembers.
    EXPECT_EQ(again->edit_key->placeholderText(), b->edit_key->placeholderText());
    EXPECT_TRUE(again->edit_key->text().isEmpty());
}

TEST_F(AccountBoxTest, AResultForAClosedBoxIsDropped)
{
    ASSERT_TRUE(closed_mid_fetch());
    // The answer is let go when the box no longer exists, so the result arrives with nobody to
    // show it.
    server.release();
    settle();
    // The server really sent its answer, which shows that the late result was exercised and the
    // request was not simply cancelled.
    EXPECT_EQ(server.answered(), 1);
}

TEST_F(AccountBoxTest, ShutdownWaitsForAFetchStillRunning)
{
    ASSERT_TRUE(closed_mid_fetch());
    server.release();
    // What the application's teardown calls: the request's thread has ended
    // and let go of the service when it returns.
    AIAccountPanel::wait_for_requests();
    EXPECT_EQ(AIAccountPanel::requests_in_flight(), 0);
    // The fixture's pointer is the one owner left. A higher count would mean that a request thread
    // could still use the service during teardown.
    EXPECT_EQ(service.use_count(), 1);
    // Any result still queued for the closed box is handled here, within this test, instead of in
    // a later one.
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace hmi

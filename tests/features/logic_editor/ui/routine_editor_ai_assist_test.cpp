// The routine editor's AI Assist end to end: its panel, built through the
// AI panel service, talks to a gateway on this PC (our own AI service on
// loopback), writes a seal-in routine into the editor and binds it; closing
// the editor ends its tool loop.
#include "routine_editor_fixture.h"

#include "ai/ai_client.h"
#include "ai/claude_tool_worker.h"
#include "kit/logic_services.h"
#include "runtime/ai_usage_ledger.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"
#include "widgets/ai/logic_ai_panel.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;

// The editor receives this object as a plain pointer in its services, so each test declares it
// before the fixture and it is destroyed after the window.
class GatewayPanels : public AiPanels {
public:
    explicit GatewayPanels(std::shared_ptr<AiService> service) : service_(std::move(service)) {}
    QWidget* make_logic_panel(LogicAiPanelHooks hooks, QWidget* parent) override
    {
        // The lambda holds its own shared pointer to the ledger, so the panel writes to the same
        // ledger that the test reads. The parent owns the panel, which therefore goes when the
        // window deletes its children.
        return new widgets::ai::LogicAiPanel(std::move(hooks), {service_, [l = ledger] { return l; }, QString()},
                                             parent);
    }
    QWidget* make_ladder_panel(LadderAiPanelHooks, QWidget*) override { return nullptr; }
    std::shared_ptr<UsageLedger> ledger = std::make_shared<UsageLedger>();

private:
    std::shared_ptr<AiService> service_;
};

// No TORNELO_AI_URL and no developer key: the AI service through the
// gateway on this PC, which is `gateway`.
std::shared_ptr<AiService> gateway_service(const test::FakeAiService& gateway)
{
    AiServiceOptions options;
    // Answers every variable with an empty string, so the settings of the machine that runs the
    // test have no influence.
    options.environment = [](const QString&) { return QString(); };
    // Only this port leads to the fake service. The other two addresses are set to ones where no
    // service is expected, so a request sent the wrong way fails instead of leaving the PC.
    options.addresses.local_port = gateway.port();
    options.addresses.default_gateway_url = u"https://gateway.invalid/"_s;
    options.addresses.vendor_url = u"http://127.0.0.1:1"_s;
    return std::make_shared<AiService>(options);
}

// Motor reads its own last value: after Start is released, (FALSE OR TRUE) AND NOT FALSE keeps it
// on, and Stop makes it FALSE.
const QString kSealIn = u"VAR_INPUT\n  Start : BOOL;\n  Stop : BOOL;\nEND_VAR\nVAR_OUTPUT\n  Motor : BOOL;\nEND_VAR\n"
                        u"Motor := (Start OR Motor) AND NOT Stop;\n"_s;

TEST(RoutineEditorAiAssist, WritesASealInRoutineAndBindsItThroughALocalGateway)
{
    // Counts the model requests; the handler raises it while the test's wait condition reads it,
    // hence the atomic.
    std::atomic<int> calls{0};
    test::FakeAiService gateway([&](const test::AiRequest& req) {
        if (req.path != u"/v1/messages"_s)
            return test::AiReply::text("not here", 404);
        // The old count picks the reply: request one sets the source, request two binds the
        // variables, and later ones get plain text, which ends the tool loop.
        switch (calls++) {
        case 0:
            return test::message_reply({test::tool_use_block(u"a"_s, u"set_routine_source"_s,
                                                             Dict{{u"source"_s, Value(kSealIn)}})},
                                       u"tool_use"_s);
        case 1: {
            // Three tool calls go out in one reply, each with its own id, such as b_Start, so that
            // the results can be told apart.
            List binds;
            for (const auto& [var, tag] : {std::pair{u"Start"_s, u"Start_PB"_s}, std::pair{u"Stop"_s, u"Stop_PB"_s},
                                           std::pair{u"Motor"_s, u"Motor_Out"_s}})
                binds.append(test::tool_use_block(u"b_"_s + var, u"set_variable_binding"_s,
                                                  Dict{{u"variable_path"_s, Value(var)}, {u"tag_name"_s, Value(tag)}}));
            return test::message_reply(binds, u"tool_use"_s);
        }
        default:
            return test::message_reply({test::text_block(u"The motor seals in until Stop."_s)});
        }
    });
    GatewayPanels panels(gateway_service(gateway));

    RoutineEditorServices services;
    // The tags must exist in the project, since binding to an unknown tag is refused.
    services.tags = test::tags_named({"Start_PB", "Stop_PB", "Motor_Out"});
    services.ai_panels = &panels;
    test::RoutineEditorFixture f(Dict{{"name", "Conveyor"}, {"source", ""}}, services);
    ASSERT_TRUE(f.window->ai_button()->isEnabled());
    auto* panel = f.window->findChild<widgets::ai::LogicAiPanel*>();
    ASSERT_TRUE(panel);
    // The panel is built together with the window but stays hidden until the AI button is pressed.
    EXPECT_TRUE(panel->isHidden());
    f.window->ai_button()->click();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(panel->chat_view()->toPlainText().contains(u"via the local gateway"_s));

    panel->message_field()->setText(u"Seal in Motor_Out with Start_PB, stop with Stop_PB"_s);
    panel->send_button()->click();
    // The count alone is not enough: it reaches 3 when the last request arrives, before its reply
    // is shown. The panel must also be idle and its worker gone.
    ASSERT_TRUE(test::wait_until([&] { return calls >= 3 && !panel->busy() && !panel->current_worker(); }));

    EXPECT_EQ(f.window->editor()->toPlainText(), kSealIn);
    const QString chat = panel->chat_view()->toPlainText();
    EXPECT_TRUE(chat.contains(QString::fromUtf8("\u2714 Applied \u2014 OK \u2014 no syntax errors."))) << chat.toStdString();
    EXPECT_TRUE(chat.contains(u"The motor seals in until Stop."_s));
    EXPECT_EQ(f.column(0), (QStringList{u"Start"_s, u"Stop"_s, u"Motor"_s}));
    EXPECT_EQ(f.column(2), (QStringList{u"Start_PB"_s, u"Stop_PB"_s, u"Motor_Out"_s}));
    // The gateway heard the tool result, and the third prompt the new source.
    std::vector<test::AiRequest> asked;
    for (const test::AiRequest& r : gateway.requests())
        if (r.path == u"/v1/messages"_s)
            asked.push_back(r);
    ASSERT_EQ(asked.size(), 3u);
    // Index 0 is the user's prompt, 1 the assistant's tool call and 2 the tool result that the
    // editor sent back.
    const List second = asked[1].json().as_dict().get(u"messages").as_list();
    EXPECT_EQ(second[2].as_dict().get(u"content").as_list()[0].as_dict().get(u"content"),
              Value(QString::fromUtf8("OK \u2014 no syntax errors.")));
    // The editor opened empty, so the system text must have been built again after the first tool
    // call.
    EXPECT_TRUE(asked[2].json().as_dict().get(u"system").as_string().contains(kSealIn));
    // The three requests belong to one prompt and count as one run.
    EXPECT_EQ(panels.ledger->runs().size(), 1);
}

// Cancel while a request runs: the panel goes with the window, so the late
// reply changes nothing in the closed editor and asks for nothing more.
TEST(RoutineEditorAiAssist, ClosingTheEditorEndsTheToolLoop)
{
    test::FakeAiService gateway([](const test::AiRequest& req) {
        if (req.path != u"/v1/messages"_s)
            return test::AiReply::text("not here", 404);
        test::AiReply r = test::message_reply(
            {test::tool_use_block(u"a"_s, u"set_routine_source"_s, Dict{{u"source"_s, Value(kSealIn)}})},
            u"tool_use"_s);
        // The reply is kept back until release(), which leaves time to close the window while the
        // request is still running.
        r.hold = true;
        return r;
    });
    GatewayPanels panels(gateway_service(gateway));

    RoutineEditorServices services;
    services.ai_panels = &panels;
    test::RoutineEditorFixture f(Dict{{"name", "Conveyor"}, {"source", "x := 1;"}}, services);
    // A QPointer turns null when its object is deleted, so the checks after the close do not touch
    // a dead panel.
    QPointer<widgets::ai::LogicAiPanel> panel = f.window->findChild<widgets::ai::LogicAiPanel*>();
    ASSERT_TRUE(panel);
    panel->message_field()->setText(u"Seal in the motor"_s);
    panel->send_button()->click();
    ASSERT_TRUE(gateway.wait_for_held(1));
    // Taken only after the request has arrived, when the worker is sure to exist.
    QPointer<ClaudeToolWorker> worker = panel->current_worker();

    f.window->reject();
    EXPECT_TRUE(panel.isNull());
    // Released only after the panel is gone, so the reply comes too late. The worker may outlive
    // the panel, hence the wait for its end.
    gateway.release();
    ASSERT_TRUE(test::wait_until([&] { return worker.isNull(); }));
    EXPECT_EQ(f.window->editor()->toPlainText(), u"x := 1;"_s);
    const auto& asked = gateway.requests();
    // A tool call is normally answered with a second request; a count of one shows that the loop
    // did not go on.
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                            [](const test::AiRequest& r) { return r.path == u"/v1/messages"_s; }),
              1);
}

}  // namespace
}  // namespace hmi

// The Run-mode popups driven without a window: a real session with its
// router, real popups with real buttons, and a host that records the status
// bar. Opening, raising, closing, the registry, and auto-open on received
// and on written values.
#include "shell/popup_controller.h"

#include "controller_host.h"
#include "dialogs/prompter.h"
#include "runtime/project_session.h"
#include "widgets/base/canvas.h"
#include "widgets/base/dialog_popup.h"
#include "widgets/types/push_button.h"
#include "widgets/types/widget_types.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace hmi {
namespace {

using widgets::DialogPopup;
using widgets::PushButton;

using Host = test::ControllerHost;

Dict button(const QString& mode, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{QStringLiteral("type"), QStringLiteral("PushButton")}, {QStringLiteral("button_mode"), mode},
           {QStringLiteral("x"), 50},  {QStringLiteral("y"), 40},
           {QStringLiteral("w"), 100}, {QStringLiteral("h"), 40}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return d;
}

Dict dialog(std::int64_t id, List widgets, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{QStringLiteral("dialog_id"), id},
           {QStringLiteral("name"), QStringLiteral("Dialog %1").arg(id)},
           {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), widgets}}}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return d;
}

Dict tag(const QString& name, bool internal)
{
    return Dict{{QStringLiteral("name"), name},
                {QStringLiteral("data_type"), QStringLiteral("INT")},
                {QStringLiteral("internal"), internal},
                {QStringLiteral("plc_address"), internal ? QString() : QStringLiteral("HR:1")}};
}

class PopupControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgets::register_widget_types();
        ProjectDocument doc = blank_project(List());
        doc.set(u"tags", List{Value(tag("Alarm", false)), Value(tag("Step", true)), Value(tag("Lamp", true))});
        doc.set(u"dialogs",
                List{
                    // Opens 2, raises itself, writes, switches screens, closes.
                    Value(dialog(1,
                                 List{Value(button("dialog", {{QStringLiteral("target_dialog_id"), 2}})),
                                      Value(button("dialog", {{QStringLiteral("target_dialog_id"), 1}})),
                                      Value(button("toggle", {{QStringLiteral("tag_name"), QStringLiteral("Step")}})),
                                      Value(button("screen", {{QStringLiteral("target_screen_id"), 3}})),
                                      Value(button("close_dialog"))},
                                 {{QStringLiteral("auto_open_tag"), QStringLiteral("Alarm")},
                                  {QStringLiteral("auto_open_value"), QStringLiteral("1")}})),
                    Value(dialog(2, List{Value(button("toggle", {{QStringLiteral("tag_name"), QStringLiteral("Lamp")},
                                                                 {QStringLiteral("color_tag"), QStringLiteral("Lamp")}}))},
                                 {{QStringLiteral("auto_open_tag"), QStringLiteral("Step")},
                                  {QStringLiteral("auto_open_value"), QStringLiteral("3")}})),
                });
        host.session = std::make_unique<ProjectSession>(std::move(doc));
        PopupController::Hooks hooks;
        hooks.write_tag = [this](const QString& t, const Value& v) {
            writes << t;
            host.session->write_tag(t, v);
        };
        hooks.switch_to_screen = [this](std::int64_t id) { screens.push_back(id); };
        ctl.set_hooks(std::move(hooks));
        ctl.attach(*host.session);
    }
    void TearDown() override { ctl.close_all_dialogs(); }

    PushButton* button_of(std::int64_t dialog_id, int i)
    {
        return qobject_cast<PushButton*>(ctl.popup(dialog_id)->canvas->widgets().at(i));
    }

    Host host;
    PopupController ctl{host};
    QStringList writes;
    std::vector<std::int64_t> screens;
};

TEST_F(PopupControllerTest, OpeningTwiceGivesOnePopupAndFinishingTakesItOut)
{
    ctl.open_dialog_by_id(1);
    DialogPopup* first = ctl.popup(1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), &host.window);
    EXPECT_EQ(first->windowTitle(), "Dialog 1");
    ctl.open_dialog_by_id(1);
    EXPECT_EQ(ctl.popup(1), first);
    EXPECT_EQ(ctl.open_popups().size(), 1);
    // A button inside that targets its own dialog raises it too.
    button_of(1, 1)->inner_button()->click();
    EXPECT_EQ(ctl.open_popups().size(), 1);

    // Closed by its own window button: out of the registry at once.
    QPointer<DialogPopup> gone(first);
    first->close();
    EXPECT_FALSE(ctl.is_open(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    // The next request builds a new popup from the record as it is now.
    host.session->document().dialogs()[0].as_dict().set(QStringLiteral("name"), QStringLiteral("Renamed"));
    ctl.open_dialog_by_id(1);
    EXPECT_EQ(ctl.popup(1)->windowTitle(), "Renamed");
}

TEST_F(PopupControllerTest, AnUnknownIdSaysSoOnTheStatusBar)
{
    ctl.open_dialog_by_id(42);
    EXPECT_TRUE(ctl.open_popups().isEmpty());
    ASSERT_EQ(host.statuses.size(), 1);
    EXPECT_EQ(host.statuses[0], QString::fromUtf8("No Dialog with ID 42 found \u2014 check the button's Target Dialog "
                                                  "in Properties."));
    EXPECT_EQ(host.status_ms[0], 5000);
}

TEST_F(PopupControllerTest, RequestsFromInsideAPopupReachTheWindowAndBothPopupsStayLive)
{
    host.session->router().set_cached(QStringLiteral("Lamp"), Value(1));
    ctl.open_dialog_by_id(1);
    button_of(1, 0)->inner_button()->click();  // opens dialog 2
    ASSERT_TRUE(ctl.is_open(2));
    EXPECT_TRUE(ctl.is_open(1));
    // The second popup showed the cached value at once.
    EXPECT_TRUE(button_of(2, 0)->color_active());

    button_of(1, 3)->inner_button()->click();
    EXPECT_EQ(screens, std::vector<std::int64_t>{3});
    // A value routed to the screens reaches every open popup.
    ctl.update_tag(QStringLiteral("Lamp"), Value(0));
    EXPECT_FALSE(button_of(2, 0)->color_active());

    // The "Close Dialog" button closes its own popup only.
    button_of(1, 4)->inner_button()->click();
    EXPECT_FALSE(ctl.is_open(1));
    EXPECT_TRUE(ctl.is_open(2));
}

TEST_F(PopupControllerTest, AReceivedValueOpensAndClosesAPopup)
{
    host.session->router().mark_relevant(QStringList{"Alarm"});
    host.session->router().receive(QStringLiteral("Alarm"), Value(1));
    ASSERT_TRUE(ctl.is_open(1));
    DialogPopup* popup = ctl.popup(1);
    host.session->router().receive(QStringLiteral("Alarm"), Value(1));
    EXPECT_EQ(ctl.popup(1), popup);  // held: left as it is
    host.session->router().receive(QStringLiteral("Alarm"), Value(0));
    EXPECT_FALSE(ctl.is_open(1));
}

TEST_F(PopupControllerTest, AWrittenValueOpensAndClosesAPopupEvenFromInsideOne)
{
    // An internal tag written by the logic.
    host.session->write_tag(QStringLiteral("Step"), Value(3), WriteOrigin::Logic);
    ASSERT_TRUE(ctl.is_open(2));
    host.session->write_tag(QStringLiteral("Step"), Value(0), WriteOrigin::Logic);
    EXPECT_FALSE(ctl.is_open(2));

    // An operator write from a button inside popup 1 (toggle Step 0 -> 1)
    // is no match for popup 2; the opened-by-hand popup 2 closes on it.
    ctl.open_dialog_by_id(1);
    ctl.open_dialog_by_id(2);
    button_of(1, 2)->inner_button()->click();
    EXPECT_EQ(writes, QStringList{"Step"});
    EXPECT_FALSE(ctl.is_open(2));
    EXPECT_TRUE(ctl.is_open(1));
}

TEST_F(PopupControllerTest, CloseAllLeavesAnEmptyRegistry)
{
    ctl.open_dialog_by_id(1);
    ctl.open_dialog_by_id(2);
    QSignalSpy finished(ctl.popup(2), &QDialog::finished);
    ctl.close_all_dialogs();
    EXPECT_TRUE(ctl.open_popups().isEmpty());
    EXPECT_FALSE(ctl.is_open(1));
    EXPECT_EQ(finished.size(), 1);
}

}  // namespace
}  // namespace hmi

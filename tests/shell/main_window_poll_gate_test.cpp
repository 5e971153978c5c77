// The Polling Enable gate in the window's Run mode against loopback Modbus
// servers: a toggle button on the screen switches the internal BOOL tag a
// device is gated by, and the device's value freezes while the tag is off
// (its server gets no request, while a second device keeps polling its
// own) and follows the server again when the button turns the tag on.
#include "window_fixture.h"

#include "project/project_document.h"
#include "support/modbus_peer.h"
#include "widgets/types/push_button.h"
#include "support/test_support.h"

#include <QLabel>
#include <QPushButton>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

class PollGateInTheWindow : public WindowTest {};

TEST_F(PollGateInTheWindow, AToggleButtonFreezesAndResumesADevice)
{
    ModbusTcpTestServer gated, pacer;
    ASSERT_TRUE(gated.start());
    ASSERT_TRUE(pacer.start());
    gated.set(MbTable::Holding, 0, 100);

    ProjectDocument project = blank_project(List());
    project.set(u"tags",
                Value(List{Value(Dict{{"name", Value("F.Level")}, {"device_id", Value("dev_1")},
                                      {"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}}),
                           Value(Dict{{"name", Value("P.Level")}, {"device_id", Value("dev_2")},
                                      {"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}}),
                           Value(Dict{{"name", Value("Poll")}, {"data_type", Value("BOOL")}, {"internal", Value(true)},
                                      {"plc_address", Value("")}})}));
    Dict filler = loopback_modbus_device("Filler", gated.port()).as_dict();
    filler.set("poll_enable_tag", Value("Poll"));
    Dict other = loopback_modbus_device("Pacer", pacer.port()).as_dict();
    other.set("device_id", Value("dev_2"));
    project.set(u"device_io_modules", Value(List{Value(filler), Value(other)}));
    // The toggle button, and two buttons that only show the devices' values
    // (so both devices' tags are polled).
    const auto button_on = [](const char* id, const char* tag, int y) {
        return Value(Dict{{"type", Value("PushButton")}, {"widget_id", Value(id)}, {"button_mode", Value("toggle")},
                          {"tag_name", Value(tag)}, {"text", Value(tag)}, {"x", Value(20)}, {"y", Value(y)},
                          {"w", Value(120)}, {"h", Value(50)}});
    };
    project.screens()[0].as_dict().set(
        "canvas", Dict{{"widgets", List{button_on("btn", "Poll", 20), button_on("lvl", "F.Level", 100),
                                        button_on("pace", "P.Level", 180)}}});
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    ASSERT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    ProjectSession& s = w->session();
    const auto level = [&] { return s.tag_cache().value(QStringLiteral("F.Level")); };
    ASSERT_TRUE(wait_until([&] { return level() == Value(100); }, hmi::test::HANG_GUARD));

    widgets::PushButton* button = nullptr;
    for (widgets::HMIWidget* h : w->_canvas->widgets())
        if (auto* b = qobject_cast<widgets::PushButton*>(h); b && b->widget_id == "btn")
            button = b;
    ASSERT_NE(button, nullptr);
    const auto poll = [&] { return s.tag_cache().value(QStringLiteral("Poll")); };
    button->inner_button()->click();
    ASSERT_TRUE(wait_until([&] { return poll() == Value(true) && button->color_active(); }, hmi::test::HANG_GUARD));
    button->inner_button()->click();
    ASSERT_TRUE(wait_until([&] { return poll() == Value(false); }, hmi::test::HANG_GUARD));

    // Frozen: the pacing device polls on, the gated server hears nothing.
    pacer.clear_requests();
    ASSERT_TRUE(wait_until([&] { return pacer.requests().size() >= 2; }, hmi::test::HANG_GUARD));
    gated.clear_requests();
    gated.set(MbTable::Holding, 0, 200);
    pacer.clear_requests();
    ASSERT_TRUE(wait_until([&] { return pacer.requests().size() >= 6; }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(gated.requests().empty());
    EXPECT_EQ(level(), Value(100));

    button->inner_button()->click();
    ASSERT_TRUE(wait_until([&] { return poll() == Value(true); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return level() == Value(200); }, hmi::test::HANG_GUARD)) << "polling again";
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

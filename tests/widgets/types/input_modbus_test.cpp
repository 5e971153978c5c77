// End to end in Run mode: a screen of input widgets whose writes go through
// the session's single write path (as the window connects them) to a main
// Modbus TCP connection on a loopback libmodbus server, and come back to the
// screen through the router's echo.
#include "types_fixture.h"

#include "comms/modbus/modbus_driver.h"
#include "core/json.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/push_button.h"
#include "widgets/types/slider.h"

#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

using hmi::test::MbRequest;
using hmi::test::MbTable;

// Forwards tag updates from the router to a Canvas. The pointer is borrowed and used unchecked, so
// it has to be set before the sink is registered.
struct ScreenSink : TagSink {
    Canvas* canvas = nullptr;
    void update_tag(const QString& tag, const Value& value) override { canvas->update_tag(tag, value); }
};

TEST(InputWidgetsOnModbus, MomentaryButtonAndSliderWriteThroughTheSession)
{
    ensure_widget_types();
    // Declared ahead of the session, so it is destroyed after it: locals go in reverse order.
    hmi::test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", json_parse(QByteArray(R"([
        {"name": "Jog", "data_type": "BOOL", "plc_address": "CO:1"},
        {"name": "Speed", "data_type": "INT", "plc_address": "HR:40001"}])")));
    ProjectSession session(std::move(doc));
    session.tags_changed();
    auto driver = std::make_shared<comms::ModbusDriver>();
    ASSERT_TRUE(driver->connect(Dict{{QStringLiteral("mode"), Value("tcp")},
                                     {QStringLiteral("host"), Value("127.0.0.1")},
                                     {QStringLiteral("port"), Value(server.port())},
                                     {QStringLiteral("unit_id"), Value(1)}}));
    session.set_main_driver(driver);

    Canvas canvas;
    canvas.resize(600, 400);
    canvas.show();
    ScreenSink screens;
    screens.canvas = &canvas;
    session.router().set_sink(SinkRole::Screens, &screens);
    session.router().mark_relevant(QStringList{QStringLiteral("Jog"), QStringLiteral("Speed")});

    // Builds a widget from its record, with the type added to the JSON. release() gives up the
    // unique_ptr's ownership, so the raw pointer stays usable after the lambda returns.
    const auto place = [&](const char* type, const char* json) {
        Dict rec = json_parse(QByteArray(json)).as_dict();
        rec.set(QStringLiteral("type"), QString::fromLatin1(type));
        HMIWidget* w = build_widget(Value(rec), 1.0).release();
        canvas.add_widget(w);
        return w;
    };
    // The cast is unchecked, so the type name in the record has to match the class named here.
    auto* jog = static_cast<PushButton*>(place("PushButton", R"({"tag_name": "Jog", "button_mode": "momentary"})"));
    auto* speed = static_cast<SliderWidget*>(
        place("SliderWidget", R"({"tag_name": "Speed", "tag_min": 0, "tag_max": 100, "y": 100})"));
    std::vector<WriteResult> results;
    const auto write = [&](const QString& tag, const Value& value) {
        results.push_back(session.write_tag(tag, value, WriteOrigin::Operator));
    };
    // With the canvas as context object, Qt drops these connections when the canvas is destroyed.
    QObject::connect(jog, &PushButton::write_tag, &canvas, write);
    QObject::connect(speed, &SliderWidget::write_tag, &canvas, write);
    canvas.set_edit_mode(false);

    // Press: the coil goes on (the echo shows it at once); release: off.
    QTest::mousePress(jog->inner_button(), Qt::LeftButton);
    // Checked without waiting, so the echo has to reach the button within the press itself, while
    // the server's coil is polled for below.
    EXPECT_TRUE(jog->color_active());
    // Addresses in the tag table count from one and the server's tables from zero: CO:1 is coil 0,
    // and HR:40001 is holding register 0.
    ASSERT_TRUE(hmi::test::wait_until([&] { return server.get(MbTable::Coils, 0) == 1; }));
    QTest::mouseRelease(jog->inner_button(), Qt::LeftButton);
    EXPECT_FALSE(jog->color_active());
    // The request log proves the order and that neither write is repeated, which the final coil
    // value alone could not. Function 5 writes a single coil, with 0xFF00 for on and 0 for off.
    ASSERT_TRUE(hmi::test::wait_until([&] {
        std::vector<int> coil_writes;
        for (const MbRequest& r : server.requests())
            if (r.function == 5 && r.address == 0)
                coil_writes.push_back(r.quantity);
        return coil_writes == std::vector<int>{0xFF00, 0};
    }));
    EXPECT_EQ(server.get(MbTable::Coils, 0), 0);

    // A slider drag writes one register value, at the release.
    session.router().receive(QStringLiteral("Speed"), Value(20));
    EXPECT_EQ(speed->value(), 20.0);
    QSlider* inner = speed->inner_slider();
    // Marking the slider as down makes the following setValue calls count as a drag.
    inner->setSliderDown(true);
    for (int pos : {400, 500, 630})
        inner->setValue(pos);
    inner->setSliderDown(false);
    // Position 630 arrives as 63 on the tag's 0 to 100 scale, so a tenth of the position.
    ASSERT_TRUE(hmi::test::wait_until([&] { return server.get(MbTable::Holding, 0) == 63; }));
    int register_writes = 0;
    // Functions 6 and 16 write one and several registers; counting both catches an extra write in
    // either form.
    for (const MbRequest& r : server.requests())
        register_writes += (r.function == 6 || r.function == 16) ? 1 : 0;
    EXPECT_EQ(register_writes, 1);
    for (const WriteResult& r : results)
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
    // Two writes from the button and one from the slider; the value received from the router adds
    // none.
    EXPECT_EQ(results.size(), 3u);
    // Drivers stop while the canvas and sink still exist, since both are destroyed before the
    // session.
    session.stop_drivers();
}

}  // namespace
}  // namespace hmi::widgets::test

// The road a user takes: in the designer, drop widgets from the palette,
// bind them to tags in the properties panel and save; then the runtime
// opens the file, enters Run mode and runs the screen against a Modbus
// device served on loopback: the display shows the device's value and the
// button writes the device's register.
#include "designer_steps.h"
#include "window_fixture.h"

#include "project/project_document.h"
#include "properties/properties_panel.h"
#include "support/modbus_peer.h"
#include "widgets/types/numeric_display.h"
#include "widgets/types/widget_types.h"
#include "support/test_support.h"

#include <QPushButton>
#include <QTest>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

void bind(MainWindow& w, widgets::HMIWidget* widget, const QString& tag)
{
    ASSERT_EQ(w._panels.props->widget(), widget);
    QLineEdit* edit = panel_edit(*w._panels.props, QStringLiteral("General"), QStringLiteral("Tag:"));
    ASSERT_NE(edit, nullptr);
    finish_entry(edit, tag);
}

class DesignerToRuntimeTest : public WindowTest {};

TEST_F(DesignerToRuntimeTest, AScreenBuiltInTheDesignerRunsAgainstAModbusDevice)
{
    // The widget types as the executables register them.
    widgets::register_widget_types();
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 1234);

    // A project with a device and its tags, as the engineer set them up.
    const auto tag = [](const char* name, const char* address) {
        return Value(Dict{{"name", Value(name)},
                          {"data_type", Value("INT")},
                          {"device_id", Value("press")},
                          {"plc_address", Value(address)}});
    };
    ProjectDocument start = blank_project(List());
    start.set(u"tags", List{tag("Level", "HR:40001"), tag("Jog", "HR:40002")});
    start.set(u"device_io_modules",
              List{Value(Dict{{"device_id", Value("press")},
                              {"name", Value("Press")},
                              {"protocol", Value("modbus_tcp")},
                              {"enabled", Value(true)},
                              {"poll_interval_ms", Value(50)},
                              {"connection", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}})}})});
    const QString path = dir_.filePath(QStringLiteral("Press.hmi"));
    save_project_file(path, start);

    // The designer: two widgets from the palette, bound in the panel, saved.
    {
        auto designer = make_window();
        designer->_open_project_path(path);
        designer->show();
        widgets::HMIWidget* display = drop(*designer, QStringLiteral("NumericDisplay"), {100, 100});
        ASSERT_NE(display, nullptr);
        bind(*designer, display, QStringLiteral("Level"));
        widgets::HMIWidget* button = drop(*designer, QStringLiteral("PushButton"), {300, 100});
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button, display);
        bind(*designer, button, QStringLiteral("Jog"));
        designer->_act_save->trigger();
        EXPECT_FALSE(designer->_unsaved);
    }

    // The runtime: the saved file, Run mode, the device live on the screen.
    auto runtime = make_window();
    runtime->_runtime_mode = true;
    runtime->_open_project_path(path);
    runtime->show();
    runtime->_act_edit->setChecked(true);
    ASSERT_EQ(runtime->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    widgets::NumericDisplay* shown = nullptr;
    widgets::HMIWidget* jog = nullptr;
    for (widgets::HMIWidget* w : runtime->_canvas->widgets()) {
        if (auto* nd = qobject_cast<widgets::NumericDisplay*>(w))
            shown = nd;
        else if (w->tag_name == u"Jog")
            jog = w;
    }
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(jog, nullptr);
    EXPECT_EQ(shown->tag_name, QStringLiteral("Level"));
    ASSERT_TRUE(wait_until([&] { return shown->value_text().startsWith(QStringLiteral("1234")); }, hmi::test::HANG_GUARD))
        << shown->value_text().toStdString();
    server.set(MbTable::Holding, 0, 77);
    ASSERT_TRUE(wait_until([&] { return shown->value_text().startsWith(QStringLiteral("77")); }, hmi::test::HANG_GUARD));

    // A momentary button: pressed writes 1, released writes 0.
    auto* face = jog->findChild<QPushButton*>();
    ASSERT_NE(face, nullptr);
    QTest::mousePress(face, Qt::LeftButton, Qt::NoModifier, face->rect().center());
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 1; }, hmi::test::HANG_GUARD));
    QTest::mouseRelease(face, Qt::LeftButton, Qt::NoModifier, face->rect().center());
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 0; }, hmi::test::HANG_GUARD));

    runtime->_runtime_mode = false;  // leave Run mode without closing the window
    runtime->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

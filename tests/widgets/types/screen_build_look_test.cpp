// Widgets a screen's load builds as children of its canvas, beside the same
// records built alone and then placed on a canvas: in a window whose style
// sheets reach the widgets (a border for every frame, as a host's sheet may
// give), both show and measure alike once shown, in Edit and in Run mode.
#include "types_fixture.h"

#include "core/json.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/push_button.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>

namespace hmi::widgets::test {
namespace {

const char* const kScreen = R"({"widgets": [
  {"type": "Gauge", "x": 10, "y": 10, "w": 80, "h": 60, "tag_name": "A"},
  {"type": "NumericDisplay", "x": 100, "y": 10, "w": 80, "h": 60, "units": "bar"},
  {"type": "NumericDisplay", "x": 190, "y": 10, "w": 80, "h": 60, "background_enabled": false},
  {"type": "PushButton", "x": 280, "y": 10, "w": 80, "h": 60, "label": "Start"},
  {"type": "PushButton", "x": 370, "y": 10, "w": 90, "h": 60, "button_shape": "Round", "style_3d": true},
  {"type": "TankWidget", "x": 470, "y": 10, "w": 80, "h": 60},
  {"type": "StaticLabel", "x": 10, "y": 80, "w": 120, "h": 40, "label": "Line"},
  {"type": "FutureWidget", "x": 140, "y": 80, "w": 80, "h": 40}
]})";

// A canvas in a scroll area of a window with sheets, shown.
struct StyledCanvas {
    QMainWindow window;
    Canvas* canvas = new Canvas;
    StyledCanvas()
    {
        window.setStyleSheet(QStringLiteral("QMainWindow { background:#f0f2f7; } QFrame { border:3px solid #aa3300; }"));
        auto* central = new QWidget(&window);
        window.setCentralWidget(central);
        auto* layout = new QHBoxLayout(central);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("canvas_scroll"));
        scroll->setStyleSheet(QStringLiteral("#canvas_scroll, #canvas_scroll > QWidget { background:#d8dce8; }"));
        layout->addWidget(scroll);
        scroll->setWidget(canvas);
        canvas->resize(700, 300);
        window.resize(800, 400);
        window.show();
    }
};

TEST(ScreenBuild, WidgetsBuiltOnTheCanvasLookAsWidgetsPlacedOnIt)
{
    ensure_widget_types();
    const Dict screen = json_parse(QByteArray(kScreen)).as_dict();
    StyledCanvas loaded, placed;
    loaded.canvas->load_dict(screen);
    for (const Value& record : screen.get(u"widgets").as_list())
        placed.canvas->add_widget(build_widget(record, 1.0).release());
    const auto& a = loaded.canvas->widgets();
    const auto& b = placed.canvas->widgets();
    ASSERT_EQ(a.size(), b.size());
    for (const bool run : {false, true}) {
        loaded.canvas->set_edit_mode(!run);
        placed.canvas->set_edit_mode(!run);
        QCoreApplication::sendPostedEvents();
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QString what = a[i]->typeName() + QStringLiteral(" #%1 run %2").arg(i).arg(run);
            EXPECT_EQ(a[i]->geometry(), b[i]->geometry()) << what.toStdString();
            EXPECT_EQ(a[i]->contentsRect(), b[i]->contentsRect()) << what.toStdString();
            EXPECT_EQ(a[i]->frameWidth(), b[i]->frameWidth()) << what.toStdString();
            EXPECT_EQ(a[i]->windowFlags(), b[i]->windowFlags()) << what.toStdString();
            if (const auto* button = qobject_cast<PushButton*>(a[i])) {
                const QPushButton* other = static_cast<PushButton*>(b[i])->inner_button();
                EXPECT_EQ(button->inner_button()->geometry(), other->geometry()) << what.toStdString();
                EXPECT_EQ(button->inner_button()->styleSheet(), other->styleSheet()) << what.toStdString();
            }
            // Drawn once first: glyphs met at a new size may draw apart once.
            shot(a[i]);
            shot(b[i]);
            EXPECT_EQ(shot(a[i]), shot(b[i])) << what.toStdString();
        }
    }
}

}  // namespace
}  // namespace hmi::widgets::test

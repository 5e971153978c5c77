// A screen the workspace adds and fills loads in the real canvas: every
// widget built by its type with the record's id, and the header's new tab
// switching to the new screen.
#include "../plant_project.h"

#include "core/record.h"
#include "widgets/base/canvas.h"
#include "widgets/types/push_button.h"
#include "widgets/types/widget_types.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// Places a widget in a row of fixed height and size; the caller varies type, x and properties. No
// widget_id is given, so the ids compared in the test come from the workspace.
Dict spec(const QString& type, double x, const Dict& props)
{
    return Dict{{QStringLiteral("type"), type}, {QStringLiteral("x"), x}, {QStringLiteral("y"), 140},
                {QStringLiteral("w"), 60},      {QStringLiteral("h"), 30}, {QStringLiteral("props"), props}};
}

TEST(PlacedScreen, LoadsInTheCanvasWithItsIdsAndTheNewTab)
{
    // Comes before the loads, which have to build widgets from type names held in the records.
    widgets::register_widget_types();
    Workspace ws(plant_record());
    ws.add_screen(QStringLiteral("Filling"));
    ws.set_screen_widgets(QStringLiteral("FILLING"),
                          List{spec(QStringLiteral("StaticLabel"), 10, Dict{{QStringLiteral("label"), QStringLiteral("Filler")}})});
    // With "append" the label from the first call stays, giving 1 + 2 = 3 widgets in the order
    // label, indicator, push button.
    ws.set_screen_widgets(QStringLiteral("FILLING"),
                          List{spec(QStringLiteral("Indicator"), 100, Dict{{QStringLiteral("tag_name"), QStringLiteral("HMI_Start")}}),
                               spec(QStringLiteral("PushButton"), 200, Dict{{QStringLiteral("tag_name"), QStringLiteral("HMI_Start")}})},
                          QStringLiteral("append"));
    const Dict screen = ws.screen(QStringLiteral("FILLING"));
    const List records = list_of(dict_of(screen, u"canvas"), u"widgets");

    widgets::Canvas canvas;
    canvas.resize(1000, 600);
    // The master is read from ws.p after add_screen has run, because the tab looked for below is
    // one that adding the screen puts there.
    canvas.load_master(dict_of(list_of(ws.p, u"masters")[0], u"canvas"));
    canvas.load_dict(dict_of(screen, u"canvas"));
    // Stops the test on a wrong count, since the loop indexes entries 0 to 2.
    ASSERT_EQ(canvas.widgets().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(canvas.widgets()[i]->widget_id, str(records[i], u"widget_id"));
        // className() includes the namespaces, as in hmi::widgets::PushButton; the section after
        // the last colon, PushButton, is what the record stores as its type.
        EXPECT_EQ(QString::fromUtf8(canvas.widgets()[i]->metaObject()->className()).section(u':', -1), str(records[i], u"type"));
    }
    widgets::PushButton* tab = nullptr;
    for (widgets::HMIWidget* w : canvas.master_widgets()) {
        // The cast gives null for widgets of other types, and the && then keeps widget_id from
        // being read through it. The tab is recognised by the end of its id.
        if (auto* b = qobject_cast<widgets::PushButton*>(w); b && b->widget_id.endsWith(QStringLiteral("00000003")))
            tab = b;
    }
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->target_screen_id, Value(3));
    EXPECT_EQ(tab->x(), 330);
}

}  // namespace
}  // namespace hmi::ai_workspace::test

// The Run-mode popup window of a dialog record, with real widgets inside:
// its size and title from the record, its canvas cut to that size, and its
// widgets' requests leaving through its own signals.
#include "widgets/base/dialog_popup.h"

#include "types_fixture.h"
#include "widgets/base/canvas.h"
#include "widgets/types/push_button.h"

#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

// Builds the stored record of one push button. The entries in `more` are set after the defaults,
// so a key given in both places ends up with the caller's value.
Dict button(const QString& mode, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{QStringLiteral("type"), QStringLiteral("PushButton")},
           {QStringLiteral("button_mode"), mode},
           {QStringLiteral("x"), 50},
           {QStringLiteral("y"), 40},
           {QStringLiteral("w"), 100},
           {QStringLiteral("h"), 40}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return d;
}

// Wraps the widget records in a dialog record. It sets no width or height, so a popup built from
// it falls back to the default 400 x 300 unless `more` supplies them.
Dict record(List widgets, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{QStringLiteral("dialog_id"), 7},
           {QStringLiteral("name"), QStringLiteral("Pump")},
           {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), widgets}}}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return d;
}

// The index follows the canvas's own widget list and must lie inside it. The cast gives null for
// any other widget type, and the callers use the result unchecked, so position i has to hold a
// push button.
PushButton* button_at(DialogPopup& popup, int i)
{
    return qobject_cast<PushButton*>(popup.canvas->widgets().at(i));
}

class DialogPopupTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensure_widget_types(); }
};

TEST_F(DialogPopupTest, TitleSizeAndAnEmptyLayoutFromTheRecord)
{
    // Only the id is given, so the title, the size and the empty canvas checked below are all
    // fallbacks for missing keys.
    DialogPopup bare(Dict{{QStringLiteral("dialog_id"), 3}});
    EXPECT_EQ(bare.dialog_id, 3);
    EXPECT_EQ(bare.windowTitle(), "Dialog");
    EXPECT_EQ(bare.size(), QSize(400, 300));
    EXPECT_FALSE(bare.isModal());
    EXPECT_TRUE(bare.canvas->widgets().isEmpty());
    EXPECT_FALSE(bare.canvas->edit_mode());
    EXPECT_FALSE(bare.canvas->show_zones);

    // An empty name is an empty title; the size is clamped and cut.
    DialogPopup small(Dict{{QStringLiteral("dialog_id"), 4},
                           {QStringLiteral("name"), QString()},
                           {QStringLiteral("width"), 50},
                           {QStringLiteral("height"), 20},
                           {QStringLiteral("canvas"), Dict()}});
    // A name that is present but empty is kept, unlike the missing name above, which became
    // "Dialog".
    EXPECT_EQ(small.windowTitle(), "");
    // Both sides are below the minimum, so 50 x 20 is raised to 120 x 80.
    EXPECT_EQ(small.size(), QSize(120, 80));
    DialogPopup cut(Dict{{QStringLiteral("dialog_id"), 5}, {QStringLiteral("width"), 400.9}});
    // The fraction is dropped, not rounded: 400.9 gives 400, where rounding would give 401.
    EXPECT_EQ(cut.size().width(), 400);
}

TEST_F(DialogPopupTest, TheCanvasEndsAtTheDialogsSizeWhateverItsGrid)
{
    // A layout of 30 x 30 zones of 35 x 25 would be 1090 x 776.
    Dict layout{{QStringLiteral("zone_cols"), 30},
                {QStringLiteral("zone_rows"), 30},
                {QStringLiteral("background_color"), QStringLiteral("#123456")},
                {QStringLiteral("widgets"), List()}};
    DialogPopup popup(Dict{{QStringLiteral("dialog_id"), 1},
                           {QStringLiteral("width"), 300},
                           {QStringLiteral("height"), 200},
                           {QStringLiteral("canvas"), layout}});
    popup.show();
    EXPECT_EQ(popup.canvas->size(), QSize(300, 200));
    EXPECT_EQ(popup.canvas->zone_cols, 30);  // the layout as stored
    EXPECT_EQ(popup.canvas->background_color, "#123456");
    // A smaller window scrolls over the canvas, which keeps its size.
    popup.resize(150, 120);
    EXPECT_EQ(popup.canvas->size(), QSize(300, 200));
    auto* scroll = popup.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A resizable scroll area would fit the canvas to its viewport and undo the fixed 300 x 200.
    // With this off, the canvas keeps its size and the area scrolls.
    EXPECT_FALSE(scroll->widgetResizable());
}

TEST_F(DialogPopupTest, WidgetRequestsLeaveThroughThePopupsSignals)
{
    DialogPopup popup(record(List{
        Value(button(QStringLiteral("screen"), {{QStringLiteral("target_screen_id"), 4}})),
        Value(button(QStringLiteral("dialog"), {{QStringLiteral("target_dialog_id"), 9}})),
        Value(button(QStringLiteral("toggle"), {{QStringLiteral("tag_name"), QStringLiteral("Pump_Run")}})),
    }));
    popup.show();
    // A spy records only what is emitted after it is created, so all four must exist before the
    // first click.
    QSignalSpy screens(&popup, &DialogPopup::navigate_screen_requested);
    QSignalSpy dialogs(&popup, &DialogPopup::open_dialog_requested);
    QSignalSpy writes(&popup, &DialogPopup::write_tag_requested);
    QSignalSpy finished(&popup, &QDialog::finished);
    // Clicks are delivered synchronously, so the spies are complete when the loop ends. Each
    // button should reach exactly one of the first three signals; a request sent to the wrong one
    // shows up as a count of 0 or 2.
    for (int i = 0; i < 3; ++i)
        button_at(popup, i)->inner_button()->click();
    // The count is asserted, not just expected, because the next line indexes the first emission.
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(screens[0][0].toInt(), 4);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0][0].toInt(), 9);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0][0].toString(), "Pump_Run");
    // Nothing of that closed the popup or acted by itself.
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(DialogPopupTest, ACloseDialogButtonClosesThePopupItSitsOn)
{
    DialogPopup popup(record(List{Value(button(QStringLiteral("close_dialog")))}));
    // A second open popup shows that the close request stays with the popup holding the button and
    // does not reach every open dialog.
    DialogPopup other(record(List{}));
    popup.show();
    other.show();
    QSignalSpy finished(&popup, &QDialog::finished);
    button_at(popup, 0)->inner_button()->click();
    ASSERT_EQ(finished.size(), 1);
    // The button ends the dialog as a rejection, so code waiting on the result sees the same code
    // as for a cancelled dialog.
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Rejected));
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(other.isVisible());
}

}  // namespace
}  // namespace hmi::widgets

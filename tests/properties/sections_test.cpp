// The sections of the numeric display, gauge, push button and indicator, and
// the value-list rows they use.
#include "panel_fixture.h"

#include "core/json.h"
#include "properties/tag_line_edit.h"
#include "properties/value_list_rows.h"

#include <QDoubleSpinBox>
#include <QTest>

namespace hmi::test {
namespace {

// Gives a value as one line of JSON, so that one comparison covers key order and type as well as
// content: the text "5" comes out quoted, the number 5 does not.
QByteArray dump(const Value& v)
{
    return json_dump(v, -1);
}

// The bounds are texts because that is how the row editors store them. There is no "blink" key, so
// a test that ticks Blink sees the key appear through the edit.
Dict range(const char* mn, const char* mx)
{
    return Dict{{QStringLiteral("min"), QString::fromLatin1(mn)},
                {QStringLiteral("max"), QString::fromLatin1(mx)},
                {QStringLiteral("color"), QStringLiteral("#ff0000")}};
}

class SectionsTest : public PanelTest {
protected:
    // Returns null when the group is missing or holds no list. It searches the current form on
    // each call, so call it again after panel.refresh() rather than keep an earlier pointer.
    ValueListRows* rows(const QString& group_title) const
    {
        QGroupBox* g = group(group_title);
        return g ? g->findChild<ValueListRows*>() : nullptr;
    }
    // The line edits of a list row, in order.
    static QList<QLineEdit*> row_edits(QWidget* row) { return row->findChildren<QLineEdit*>(); }
};

TEST_F(SectionsTest, NumericDisplayDisplayRows)
{
    HookWidget* nd = add_hooked(QStringLiteral("NumericDisplay"));
    // Both stored values are ones the form cannot show: 9 is above the six decimals the box
    // allows, and "engineering" is no entry of the combo. The editors fall back to 6 and Fixed,
    // while the record must keep what it had until the user edits it.
    set_key(nd, QStringLiteral("decimals"), 9);
    set_key(nd, QStringLiteral("notation"), QStringLiteral("engineering"));
    show(nd);
    EXPECT_EQ(field<QSpinBox>(QStringLiteral("Display"), QStringLiteral("Decimals:"))->value(), 6);
    auto* notation = field<QComboBox>(QStringLiteral("Display"), QStringLiteral("Notation:"));
    EXPECT_EQ(notation->currentText(), QStringLiteral("Fixed (0.00)"));
    EXPECT_EQ(key(nd, QStringLiteral("decimals")), Value(9));
    EXPECT_EQ(key(nd, QStringLiteral("notation")), Value(QStringLiteral("engineering")));
    // Goes to index 1 before returning to 0: the combo already stands at 0, and setting the
    // current index again emits no signal, so "fixed" would not be stored.
    notation->setCurrentIndex(1);
    EXPECT_EQ(key(nd, QStringLiteral("notation")), Value(QStringLiteral("scientific")));
    notation->setCurrentIndex(0);
    EXPECT_EQ(key(nd, QStringLiteral("notation")), Value(QStringLiteral("fixed")));

    // Units are stored when editing finishes, also when cleared.
    QLineEdit* units = field<QLineEdit>(QStringLiteral("Display"), QStringLiteral("Units:"));
    // setText() alone does not emit editingFinished, so the record must still hold this value
    // after the text has changed.
    const Value units_before = key(nd, QStringLiteral("units"));
    units->setText(QStringLiteral("kPa"));
    EXPECT_EQ(key(nd, QStringLiteral("units")), units_before);
    emit units->editingFinished();
    EXPECT_EQ(key(nd, QStringLiteral("units")), Value(QStringLiteral("kPa")));
    type_and_finish(units, QString());
    EXPECT_EQ(key(nd, QStringLiteral("units")), Value(QString()));
    // Two notation choices and two finished edits of the units. The setText() without a finish
    // adds nothing.
    EXPECT_EQ(changes, 4);
}

TEST_F(SectionsTest, NumericDisplayBackgroundReappliesAtOnce)
{
    HookWidget* nd = add_hooked(QStringLiteral("NumericDisplay"));
    QStringList picked_for;
    // Stands in for the tag dialog: it notes the tag it was opened with and picks "Alarm". The
    // double click below must therefore pass "State", the tag typed just before, and store "Alarm"
    // in its place.
    panel.set_tag_picker([&](QWidget*, const List&, const PropertiesPanel::AddTags&, const QString& current) {
        picked_for << current;
        return std::optional<QString>(QStringLiteral("Alarm"));
    });
    show(nd);
    // Cleared after show(), so that a hook called while the form was built cannot satisfy the
    // check below.
    nd->calls.clear();
    check(QStringLiteral("Background"), QStringLiteral("Enable background"))->setChecked(false);
    EXPECT_EQ(key(nd, QStringLiteral("background_enabled")), Value(false));
    EXPECT_TRUE(nd->calls.contains(QStringLiteral("_apply_bg_color")));

    nd->calls.clear();
    auto* color_tag = field<TagLineEdit>(QStringLiteral("Background"), QStringLiteral("Color Tag:"));
    ASSERT_NE(color_tag, nullptr);
    type_and_finish(color_tag, QStringLiteral("State"));
    EXPECT_EQ(key(nd, QStringLiteral("color_tag")), Value(QStringLiteral("State")));
    EXPECT_TRUE(nd->calls.contains(QStringLiteral("_apply_bg_color")));
    QTest::mouseDClick(color_tag, Qt::LeftButton);
    EXPECT_EQ(picked_for, QStringList{QStringLiteral("State")});
    EXPECT_EQ(key(nd, QStringLiteral("color_tag")), Value(QStringLiteral("Alarm")));

    // The answer has to be in place before the click, because the dialog is opened and answered
    // while the click is handled.
    prompter.answer(choose(QColor(0x11, 0x22, 0x33)));
    field<QPushButton>(QStringLiteral("Background"), QStringLiteral("Default color:"))->click();
    EXPECT_EQ(key(nd, QStringLiteral("color_default")), Value(QStringLiteral("#112233")));
}

TEST_F(SectionsTest, BackgroundRangesAddEditAndRemove)
{
    HookWidget* nd = add_hooked(QStringLiteral("NumericDisplay"));
    show(nd);
    ASSERT_TRUE(rows(QStringLiteral("Background"))->rows().isEmpty());
    QPushButton* add_color = button(QStringLiteral("Background"), QStringLiteral("+ Add Color"));
    add_color->click();
    // A new range has empty bounds and the default colour, and is stored at once, before anything
    // is typed into it.
    EXPECT_EQ(dump(key(nd, QStringLiteral("color_map"))), QByteArrayLiteral(R"([{"min": "", "max": "", "color": "#fff3b0"}])"));
    add_color->click();
    EXPECT_EQ(rows(QStringLiteral("Background"))->rows().size(), 2);
    EXPECT_EQ(changes, 2);

    // set_key() writes the record without going through the panel, so the rows show the three
    // ranges only after refresh(). The list is then looked up again.
    set_key(nd, QStringLiteral("color_map"), List{range("0", "10"), range("10", "20"), range("20", "30")});
    panel.refresh();
    ValueListRows* list = rows(QStringLiteral("Background"));
    ASSERT_EQ(list->rows().size(), 3);

    // Bounds and colour re-apply the background; Blink also syncs the timer.
    nd->calls.clear();
    QLineEdit* min = row_edits(list->rows()[1])[0];
    EXPECT_EQ(min->placeholderText(), QStringLiteral("min"));
    type_and_finish(min, QStringLiteral("abc"));
    // The bound is stored as typed. Text that is no number is neither refused nor converted.
    EXPECT_EQ(key(nd, QStringLiteral("color_map")).as_list()[1].as_dict().get(u"min"), Value(QStringLiteral("abc")));
    EXPECT_EQ(nd->hooks(), QStringList{QStringLiteral("_apply_bg_color")});
    nd->calls.clear();
    list->rows()[2]->findChild<QCheckBox*>()->setChecked(true);
    EXPECT_EQ(key(nd, QStringLiteral("color_map")).as_list()[2].as_dict().get(u"blink"), Value(true));
    // Compares the whole list, so the order counts too: the background is applied first, then the
    // timer is synced. hooks() leaves out the refresh_labels calls.
    EXPECT_EQ(nd->hooks(), (QStringList{QStringLiteral("_apply_bg_color"), QStringLiteral("_sync_blink_timer")}));

    // Removing the first leaves the other two, now at 0 and 1, in one edit.
    changes = 0;
    QPushButton* remove = nullptr;
    // The row's colour swatch is a push button as well, so the remove button is told apart by its
    // text, a multiplication sign.
    for (QPushButton* b : list->rows()[0]->findChildren<QPushButton*>()) {
        if (b->text() == u"\u00d7")
            remove = b;
    }
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_EQ(changes, 1);
    const List left = key(nd, QStringLiteral("color_map")).as_list();
    ASSERT_EQ(left.size(), 2);
    // The range edited to "abc" was at index 1 and has moved to 0; the one that began at 20 has
    // moved from 2 to 1.
    EXPECT_EQ(left[0].as_dict().get(u"min"), Value(QStringLiteral("abc")));
    ASSERT_EQ(list->rows().size(), 2);
    // The rebuilt rows edit the records now at their index.
    type_and_finish(row_edits(list->rows()[1])[1], QStringLiteral("99"));
    // The edit comes from the second row after the removal. Had that row kept its old index 2, it
    // would point past the end of the two records left.
    EXPECT_EQ(key(nd, QStringLiteral("color_map")).as_list()[1].as_dict().get(u"max"), Value(QStringLiteral("99")));
    // Runs the deletions that rebuilding the rows may have deferred, while the panel and the
    // widget still exist.
    settle();
}

TEST_F(SectionsTest, ARetiredRowWritesNothing)
{
    HookWidget* nd = add_hooked(QStringLiteral("NumericDisplay"));
    set_key(nd, QStringLiteral("color_map"), List{range("0", "10"), range("10", "20")});
    show(nd);
    ValueListRows* list = rows(QStringLiteral("Background"));
    // Taken from a row that the refresh() below replaces. The pointer is used after that, which
    // relies on the old row being deleted only from the event loop, so nothing may run the loop
    // before the last use of old_min.
    QLineEdit* old_min = row_edits(list->rows()[1])[0];
    list->refresh();
    old_min->setText(QStringLiteral("stale"));
    emit old_min->editingFinished();  // blocked: nothing happens
    // Row 1 still reads "10", the min it was given. A retired row that could still write would put
    // "stale" into whichever record now has its index.
    EXPECT_EQ(key(nd, QStringLiteral("color_map")).as_list()[1].as_dict().get(u"min"), Value(QStringLiteral("10")));
    EXPECT_EQ(changes, 0);
    settle();
}

TEST_F(SectionsTest, RowSwatchesAndValuesAsStored)
{
    HMIWidget* gauge = add(QStringLiteral("Gauge"));
    // The first zone holds a number and has no colour, the second holds text and a colour. The row
    // must show the number as text and use the default colour without adding either to the record.
    set_key(gauge, QStringLiteral("color_map"),
            List{Dict{{QStringLiteral("value"), 5}}, Dict{{QStringLiteral("value"), QStringLiteral("90")},
                                                          {QStringLiteral("color"), QStringLiteral("#ff1744")}}});
    show(gauge);
    ValueListRows* list = rows(QStringLiteral("Color Zones"));
    ASSERT_EQ(list->rows().size(), 2);
    QWidget* first = list->rows()[0];
    QLineEdit* value = row_edits(first)[0];
    EXPECT_EQ(value->text(), QStringLiteral("5"));
    EXPECT_EQ(first->findChildren<QCheckBox*>().size(), 0);  // zones have no Blink
    QPushButton* swatch = first->findChildren<QPushButton*>()[0];
    EXPECT_TRUE(swatch->styleSheet().startsWith(QStringLiteral("background:#fff3b0;")));

    QColor opened;
    // Notes the colour the dialog opens with, then cancels. The dialog starts from the default
    // shown on the swatch, and cancelling must not store that default: the zone still has no
    // "color" key.
    prompter.answer(widgets::RecordingPrompter::DialogAction([&opened](QDialog* d) {
        opened = static_cast<QColorDialog*>(d)->currentColor();
        return int(QDialog::Rejected);
    }));
    swatch->click();
    EXPECT_EQ(opened.name(), QStringLiteral("#fff3b0"));
    EXPECT_FALSE(key(gauge, QStringLiteral("color_map")).as_list()[0].as_dict().contains(u"color"));
    prompter.answer(choose(QColor(255, 0, 0)));
    swatch->click();
    EXPECT_EQ(key(gauge, QStringLiteral("color_map")).as_list()[0].as_dict().get(u"color"), Value(QStringLiteral("#ff0000")));
    // Read from the same button as before the pick: choosing a colour restyles the swatch in place
    // and does not rebuild the row.
    EXPECT_TRUE(swatch->styleSheet().startsWith(QStringLiteral("background:#ff0000;")));

    // An unchanged Return writes the text again, as text.
    changes = 0;
    emit value->editingFinished();
    // The zone held the number 5 and now holds the text "5". Finishing the edit counts as a change
    // even though the text on show is the same.
    EXPECT_EQ(key(gauge, QStringLiteral("color_map")).as_list()[0].as_dict().get(u"value"), Value(QStringLiteral("5")));
    EXPECT_EQ(changes, 1);
}

TEST_F(SectionsTest, GaugeZonesAddInStoredOrder)
{
    HMIWidget* gauge = add(QStringLiteral("Gauge"));
    show(gauge);
    // A gauge without zones of its own shows the three default ones.
    EXPECT_EQ(rows(QStringLiteral("Color Zones"))->rows().size(), 3);
    QPushButton* add_zone = button(QStringLiteral("Color Zones"), QStringLiteral("+ Add Zone"));
    add_zone->click();
    add_zone->click();
    const List zones = key(gauge, QStringLiteral("color_map")).as_list();
    // Three default zones and two added ones: the record must hold the defaults too, or adding the
    // first zone would make them vanish. New zones go to the end, so index 0 is still the default
    // with "60".
    ASSERT_EQ(zones.size(), 5);
    EXPECT_EQ(dump(zones[4]), QByteArrayLiteral(R"({"value": "100", "color": "#00e676"})"));
    EXPECT_EQ(dump(zones[0].as_dict().get(u"value")), QByteArrayLiteral(R"("60")"));
    EXPECT_EQ(rows(QStringLiteral("Color Zones"))->rows().size(), 5);

    // A stored empty list is not the same as no zones of its own: the defaults do not come back,
    // and the group keeps just its three full-width rows.
    set_key(gauge, QStringLiteral("color_map"), List());
    panel.refresh();
    EXPECT_TRUE(rows(QStringLiteral("Color Zones"))->rows().isEmpty());
    EXPECT_EQ(row_labels(group(QStringLiteral("Color Zones"))),
              (QStringList{QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("*")}));
}

TEST_F(SectionsTest, PushButtonModeShowsTheRowsItNeeds)
{
    HookWidget* pb = add_hooked(QStringLiteral("PushButton"));
    show(pb);
    auto* mode = field<QComboBox>(QStringLiteral("Write"), QStringLiteral("Mode:"));
    auto* value = field<QLineEdit>(QStringLiteral("Write"), QStringLiteral("Write value:"));
    auto* screen = field<QSpinBox>(QStringLiteral("Write"), QStringLiteral("Target Screen ID:"));
    auto* dialog = field<QComboBox>(QStringLiteral("Write"), QStringLiteral("Target Dialog:"));
    ASSERT_TRUE(mode && value && screen && dialog);
    QGroupBox* write = group(QStringLiteral("Write"));
    // One entry of the mode combo: its index, the text stored for it, and which of the three
    // dependent rows it shows.
    struct Case {
        int index;
        const char* stored;
        bool value, screen, dialog;
    };
    // No two cases in a row share an index, so each step is a real change of the combo. Ending on
    // Momentary leaves the write value row on show for the edit that follows.
    for (const Case& c : {Case{4, "close_dialog", false, false, false}, Case{2, "screen", false, true, false},
                          Case{3, "dialog", false, false, true}, Case{1, "toggle", true, false, false},
                          Case{0, "momentary", true, false, false}}) {
        mode->setCurrentIndex(c.index);
        EXPECT_EQ(key(pb, QStringLiteral("button_mode")), Value(QString::fromLatin1(c.stored)));
        // Asks for visibility relative to the group, because the panel itself is never shown in
        // this test and isVisible() would be false for every row.
        EXPECT_EQ(value->isVisibleTo(write), c.value) << c.stored;
        EXPECT_EQ(screen->isVisibleTo(write), c.screen) << c.stored;
        EXPECT_EQ(dialog->isVisibleTo(write), c.dialog) << c.stored;
    }
    // The write value shows as text and is stored as typed.
    EXPECT_EQ(value->text(), QStringLiteral("1"));
    type_and_finish(value, QStringLiteral("5"));
    EXPECT_EQ(dump(key(pb, QStringLiteral("write_value"))), QByteArrayLiteral(R"("5")"));
    EXPECT_EQ(screen->minimum(), 1);
    EXPECT_EQ(screen->maximum(), 999);

    // A mode that is none of the five shows Momentary and the write rows.
    set_key(pb, QStringLiteral("button_mode"), QStringLiteral("Dialog"));
    panel.refresh();
    // The match is exact: "Dialog" is not the stored text "dialog", so the form falls back to
    // Momentary. The record keeps "Dialog", as showing the fallback is not an edit.
    EXPECT_EQ(field<QComboBox>(QStringLiteral("Write"), QStringLiteral("Mode:"))->currentText(), QStringLiteral("Momentary"));
    EXPECT_TRUE(field<QLineEdit>(QStringLiteral("Write"), QStringLiteral("Write value:"))->isVisibleTo(group(QStringLiteral("Write"))));
    EXPECT_EQ(key(pb, QStringLiteral("button_mode")), Value(QStringLiteral("Dialog")));

    pb->calls.clear();
    field<QComboBox>(QStringLiteral("Appearance"), QStringLiteral("Shape:"))->setCurrentText(QStringLiteral("Square"));
    EXPECT_EQ(key(pb, QStringLiteral("button_shape")), Value(QStringLiteral("Square")));
    EXPECT_TRUE(pb->calls.contains(QStringLiteral("_apply_shape")));
}

TEST_F(SectionsTest, TheTargetDialogIsPickedOnTheShownButtonOnly)
{
    HMIWidget* a = add(QStringLiteral("PushButton"));
    HMIWidget* b = add(QStringLiteral("PushButton"), {300, 100});
    // 42 is the id of neither dialog offered below, so the form has to settle on another one while
    // it is being built.
    set_key(a, QStringLiteral("target_dialog_id"), 42);
    set_key(b, QStringLiteral("target_dialog_id"), 42);
    select({a, b});
    panel.set_dialog_source([] {
        return List{Dict{{QStringLiteral("dialog_id"), 2}, {QStringLiteral("name"), QStringLiteral("Settings")}},
                    Dict{{QStringLiteral("dialog_id"), 3}}};
    });
    // Calls set_widget() directly instead of show(), which sets the change count back to zero and
    // would hide the edit made while the form is built.
    panel.set_widget(a);
    auto* dialog = field<QComboBox>(QStringLiteral("Write"), QStringLiteral("Target Dialog:"));
    EXPECT_EQ(dialog->itemText(0), QStringLiteral("[2] Settings"));
    EXPECT_EQ(dialog->itemText(1), QStringLiteral("[3] "));
    EXPECT_EQ(key(a, QStringLiteral("target_dialog_id")), Value(2));
    // The first dialog, id 2, is stored on the shown button alone. The other one is selected too
    // but keeps 42, since nobody chose a dialog for it.
    EXPECT_EQ(key(b, QStringLiteral("target_dialog_id")), Value(42));
    EXPECT_EQ(changes, 1);
    // Choosing one is an ordinary edit.
    dialog->setCurrentIndex(1);
    EXPECT_EQ(key(a, QStringLiteral("target_dialog_id")), Value(3));
    // A choice by the user goes to the whole selection, so this button moves from 42 straight to
    // 3.
    EXPECT_EQ(key(b, QStringLiteral("target_dialog_id")), Value(3));

    // Without dialogs nothing is stored and the hint says so.
    panel.set_dialog_source({});
    set_key(a, QStringLiteral("target_dialog_id"), 42);
    show(a);
    EXPECT_EQ(key(a, QStringLiteral("target_dialog_id")), Value(42));
    EXPECT_EQ(changes, 0);
    bool hint = false;
    for (QLabel* l : group(QStringLiteral("Write"))->findChildren<QLabel*>())
        hint = hint || l->text().startsWith(QStringLiteral("No Dialogs defined yet"));
    EXPECT_TRUE(hint);
}

TEST_F(SectionsTest, PushButtonColourTagGroup)
{
    HookWidget* a = add_hooked(QStringLiteral("PushButton"));
    HookWidget* b = add_hooked(QStringLiteral("PushButton"), {300, 100});
    // Both buttons are selected while only the first is shown, so the checks on the second prove
    // that an edit reaches the whole selection.
    select({a, b});
    show(a);
    EXPECT_EQ(row_labels(group(QStringLiteral("Button Color Tag"))),
              (QStringList{QStringLiteral("Color tag:"), QStringLiteral("ON color:"), QStringLiteral("OFF color:"),
                           QStringLiteral("ON label:"), QStringLiteral("*")}));
    QPushButton* on = field<QPushButton>(QStringLiteral("Button Color Tag"), QStringLiteral("ON color:"));
    EXPECT_EQ(on->styleSheet(), QStringLiteral("background:#22a855; border:1px solid #c8d0e0; height:22px;"));
    // A cancelled dialog stores nothing and counts no change. The next click, answered with a
    // colour, is then the one edit counted below.
    prompter.answer(widgets::RecordingPrompter::Cancel{});
    on->click();
    EXPECT_EQ(changes, 0);
    prompter.answer(choose(QColor(0xAB, 0xCD, 0xEF)));
    on->click();
    EXPECT_EQ(key(a, QStringLiteral("color_on")), Value(QStringLiteral("#abcdef")));
    EXPECT_EQ(key(b, QStringLiteral("color_on")), Value(QStringLiteral("#abcdef")));
    EXPECT_EQ(on->styleSheet(), QStringLiteral("background:#abcdef; border:1px solid #c8d0e0; height:22px;"));
    // One pick counts as one change, although two widgets were written.
    EXPECT_EQ(changes, 1);

    QLineEdit* label_on = field<QLineEdit>(QStringLiteral("Button Color Tag"), QStringLiteral("ON label:"));
    EXPECT_EQ(label_on->placeholderText(), QStringLiteral("(same as Label)"));
    a->calls.clear();
    type_and_finish(label_on, QStringLiteral("RUNNING"));
    EXPECT_EQ(key(b, QStringLiteral("label_on")), Value(QStringLiteral("RUNNING")));
    EXPECT_TRUE(a->calls.contains(QStringLiteral("refresh_labels")));
}

TEST_F(SectionsTest, IndicatorColoursAndLamp)
{
    HMIWidget* lamp = add(QStringLiteral("Indicator"));
    // "#123456" is a colour the dialog can open with; "Hexagon" is no entry of the shape combo,
    // which shows Circle while the record stays as it is.
    set_key(lamp, QStringLiteral("color_off"), QStringLiteral("#123456"));
    set_key(lamp, QStringLiteral("lamp_shape"), QStringLiteral("Hexagon"));
    show(lamp);
    QColor opened;
    // Reads the dialog's colour before setting a new one, so that `opened` holds the starting
    // colour and not the black chosen here.
    prompter.answer(widgets::RecordingPrompter::DialogAction([&opened](QDialog* d) {
        opened = static_cast<QColorDialog*>(d)->currentColor();
        static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0, 0, 0));
        return int(QDialog::Accepted);
    }));
    QPushButton* off = field<QPushButton>(QStringLiteral("Colors"), QStringLiteral("OFF color:"));
    QPushButton* on = field<QPushButton>(QStringLiteral("Colors"), QStringLiteral("ON color:"));
    // Kept to show that picking the OFF colour leaves the ON swatch alone.
    const QString on_style = on->styleSheet();
    off->click();
    EXPECT_EQ(opened.name(), QStringLiteral("#123456"));
    EXPECT_EQ(key(lamp, QStringLiteral("color_off")), Value(QStringLiteral("#000000")));
    EXPECT_EQ(on->styleSheet(), on_style);

    auto* shape = field<QComboBox>(QStringLiteral("Lamp"), QStringLiteral("Shape:"));
    EXPECT_EQ(shape->currentText(), QStringLiteral("Circle"));
    EXPECT_EQ(key(lamp, QStringLiteral("lamp_shape")), Value(QStringLiteral("Hexagon")));
    auto* ratio = field<QDoubleSpinBox>(QStringLiteral("Lamp"), QStringLiteral("Size ratio:"));
    EXPECT_EQ(ratio->value(), 4.0);
    ratio->stepUp();
    // One step is 0.5, from 4.0 to 4.5. The box holds its value between 1.0 and 12.0, so 50.0
    // below becomes 12.0 and 0.0 becomes 1.0.
    EXPECT_EQ(key(lamp, QStringLiteral("lamp_ratio")), Value(4.5));
    ratio->setValue(50.0);
    EXPECT_EQ(ratio->value(), 12.0);
    ratio->setValue(0.0);
    EXPECT_EQ(ratio->value(), 1.0);
}

TEST_F(SectionsTest, MessageRowsStoreTextsAndReRenderTheLabelFirst)
{
    HookWidget* label = add_hooked(QStringLiteral("StaticLabel"));
    set_key(label, QStringLiteral("message_map"),
            List{Dict{{QStringLiteral("value"), 1}, {QStringLiteral("message"), QStringLiteral("Running")}}});
    show(label);
    int refreshed = 0;
    // The row is built by hand, outside any list, and owned by the test. The callback stands for
    // the list's rebuild and only counts, so the row outlives its own removal click.
    std::unique_ptr<QWidget> row(panel._build_message_map_row(label, 0, [&refreshed] { ++refreshed; }));
    const QList<QLineEdit*> edits = row->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[0]->text(), QStringLiteral("1"));
    EXPECT_EQ(edits[0]->width(), 60);
    label->calls.clear();
    type_and_finish(edits[1], QStringLiteral("Stopped"));
    // Only the message was finished, so the value beside it stays the number 1 and is not turned
    // into text.
    EXPECT_EQ(dump(key(label, QStringLiteral("message_map"))), QByteArrayLiteral(R"([{"value": 1, "message": "Stopped"}])"));
    // Looks at `calls` itself, because hooks() would drop the very call whose position matters
    // here.
    EXPECT_EQ(label->calls.first(), QStringLiteral("refresh_labels"));
    row->findChild<QPushButton*>()->click();
    EXPECT_EQ(dump(key(label, QStringLiteral("message_map"))), QByteArrayLiteral("[]"));
    // Just the removal asks for a rebuild. The text edit before it did not, so a user's row is not
    // replaced while typing in it.
    EXPECT_EQ(refreshed, 1);
}

TEST(TagLineEdit, DoubleClickCallsBackInsteadOfSelecting)
{
    int calls = 0;
    TagLineEdit with(QStringLiteral("Tank_Level"), [&calls] { ++calls; });
    // An empty callback leaves the double click to QLineEdit, which selects the word under the
    // pointer. The text set below gives it a word to select.
    TagLineEdit without(QString(), {});
    EXPECT_EQ(without.text(), QString());
    with.show();
    without.setText(QStringLiteral("Tank_Level"));
    without.show();
    QTest::mouseDClick(&with, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(calls, 1);
    // With a callback the click must not also select the text, as the plain line edit below does.
    EXPECT_FALSE(with.hasSelectedText());
    QTest::mouseDClick(&without, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(without.hasSelectedText());
}

}  // namespace
}  // namespace hmi::test

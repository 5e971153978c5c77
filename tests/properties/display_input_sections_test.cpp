// The sections of the label, the multi-state lamp, the ruler, the toggle
// switch, the rotary switch and the slider, on the real widget classes.
#include "panel_fixture.h"

#include "core/json.h"
#include "project/display_widget_records.h"
#include "properties/tag_line_edit.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/rotary_switch.h"
#include "widgets/types/ruler.h"
#include "widgets/types/slider.h"
#include "widgets/types/static_label.h"
#include "widgets/types/toggle_switch.h"

#include <QDoubleSpinBox>
#include <QSlider>

namespace hmi::test {
namespace {

using widgets::MultiStateLampWidget;
using widgets::RotarySwitchWidget;
using widgets::RulerWidget;
using widgets::SliderWidget;
using widgets::StaticLabel;
using widgets::ToggleSwitchWidget;

// Checks the property sections of six display and input widgets: the rows shown, the values stored
// and the effect on the widget itself. make() creates a widget, show() or set_widget() builds its
// form, and the tests then edit fields or press buttons and read the result through key(). Several
// tests expect `changes` to be 0 after a build, since showing a value must not store it. List
// sections hold one child widget per entry in a ValueListRows, which the helpers look up by group
// title. dump() turns stored values into one-line JSON, so types, key order and content are
// compared together.
QByteArray dump(const Value& v)
{
    return json_dump(v, -1);
}

// The case tables hold plain char strings; this turns them into the QString that the panel helpers
// take, reading them as UTF-8.
QString text(const char* s)
{
    return QString::fromUtf8(s);
}

class DisplayInputSectionsTest : public PanelTest {
protected:
    // T needs a default constructor. The concrete type is returned so that a test can call its own
    // members, such as text_label() or current_index().
    template <class T>
    T* make(QPoint pos = {100, 100})
    {
        auto* w = new T;
        adopt(w, pos);
        return w;
    }
    // Null when the group or its list is missing. The callers use the result without a check, so
    // the title must name a group that holds a list.
    ValueListRows* rows(const QString& group_title) const
    {
        QGroupBox* g = group(group_title);
        return g ? g->findChild<ValueListRows*>() : nullptr;
    }
    // The rows' buttons with this text, row by row.
    static QList<QPushButton*> buttons(QWidget* row, const QString& text)
    {
        QList<QPushButton*> out;
        for (QPushButton* b : row->findChildren<QPushButton*>()) {
            // The whole caption has to match. An empty `text` finds the buttons without a caption,
            // which is how the lamp tests reach a colour swatch.
            if (b->text() == text)
                out.append(b);
        }
        return out;
    }
    // The first "×" found in the row. value(0) gives null on an empty list, where an index access
    // would not be valid.
    static QPushButton* remove_of(QWidget* row) { return buttons(row, QStringLiteral("\u00d7")).value(0); }
    // The texts of every row's line edits, "|"-joined per row.
    QStringList row_texts(const QString& group_title) const
    {
        QStringList out;
        for (QWidget* r : rows(group_title)->rows()) {
            QStringList fields;
            // The fields come in child order. For a rotary position that is the label and then the
            // value, so a row reads "HAND|1".
            for (QLineEdit* e : r->findChildren<QLineEdit*>())
                fields << e->text();
            out << fields.join(u'|');
        }
        return out;
    }
};

// ------------------------------------------------------------------- label

TEST_F(DisplayInputSectionsTest, LabelSectionShowsItsGroupsAndEditsThroughThePath)
{
    auto* label = make<StaticLabel>();
    // Stored before the form is built, because a value that is not among the combo box's items
    // cannot be picked there.
    set_key(label, QStringLiteral("text_align_h"), QStringLiteral("Justify"));
    panel.set_widget(label);
    EXPECT_EQ(changes, 0);  // building writes nothing
    const QStringList titles = group_titles();
    ASSERT_GE(titles.size(), 3);
    // The last three titles alone are compared, so the groups that come before this section may
    // change without touching the test.
    EXPECT_EQ(titles.mid(titles.size() - 3),
              (QStringList{QStringLiteral("Label"), QStringLiteral("Messages"), QStringLiteral("Write")}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Label"))),
              (QStringList{QStringLiteral("Horizontal Align:"), QStringLiteral("Vertical Align:"), QString(),
                           QStringLiteral("Frame default color:"), QStringLiteral("Frame Color Tag:"),
                           QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("*")}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Messages"))),
              (QStringList{QStringLiteral("*"), QStringLiteral("Message Tag:"), QStringLiteral("Default message:"),
                           QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("*")}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Write"))),
              (QStringList{QStringLiteral("*"), QString(), QStringLiteral("*")}));

    // An alignment that is no item shows the first and stays until picked.
    auto* halign = field<QComboBox>(QStringLiteral("Label"), QStringLiteral("Horizontal Align:"));
    EXPECT_EQ(halign->currentText(), QStringLiteral("Left"));
    EXPECT_EQ(key(label, QStringLiteral("text_align_h")), Value(QStringLiteral("Justify")));
    halign->setCurrentText(QStringLiteral("Right"));
    EXPECT_EQ(key(label, QStringLiteral("text_align_h")), Value(QStringLiteral("Right")));
    field<QComboBox>(QStringLiteral("Label"), QStringLiteral("Vertical Align:"))->setCurrentText(QStringLiteral("Bottom"));
    // Both picks have to show on the label itself, not just in the stored keys.
    EXPECT_EQ(label->text_label()->alignment(), Qt::AlignRight | Qt::AlignBottom);

    // Tags and texts are stored as typed, blanks included.
    type_and_finish(field<TagLineEdit>(QStringLiteral("Label"), QStringLiteral("Frame Color Tag:")),
                    QStringLiteral(" State "));
    EXPECT_EQ(key(label, QStringLiteral("color_tag")), Value(QStringLiteral(" State ")));
    auto* def = field<QLineEdit>(QStringLiteral("Messages"), QStringLiteral("Default message:"));
    EXPECT_EQ(def->placeholderText(), QStringLiteral("shown when no row below matches"));
    type_and_finish(def, QStringLiteral("Idle "));
    EXPECT_EQ(key(label, QStringLiteral("message_default")), Value(QStringLiteral("Idle ")));
    check(QStringLiteral("Write"), QStringLiteral("Enable write"))->setChecked(true);
    EXPECT_EQ(key(label, QStringLiteral("write_enabled")), Value(true));

    // Frame off keeps the colour settings.
    check(QStringLiteral("Label"), QStringLiteral("Frame"))->setChecked(true);
    check(QStringLiteral("Label"), QStringLiteral("Frame"))->setChecked(false);
    EXPECT_EQ(key(label, QStringLiteral("show_frame")), Value(false));
    EXPECT_EQ(key(label, QStringLiteral("color_tag")), Value(QStringLiteral(" State ")));
    // The seven edits are two alignments, the colour tag, the default message, the write box, and
    // the frame switched on and off again.
    EXPECT_EQ(changes, 7);
}

TEST_F(DisplayInputSectionsTest, LabelListsAddTheCountAsValueAndTheLabelShowsTheMessage)
{
    auto* label = make<StaticLabel>();
    show(label);
    QPushButton* add_color = button(QStringLiteral("Label"), QStringLiteral("+ Add Color"));
    add_color->click();
    add_color->click();
    // The value of a new entry is the number of entries before it, stored as text: "0" for the
    // empty list, then "1".
    EXPECT_EQ(dump(key(label, QStringLiteral("color_map"))),
              QByteArrayLiteral(R"([{"value": "0", "color": "#fff3b0"}, {"value": "1", "color": "#fff3b0"}])"));
    add_color->click();
    // The value is the count, not one more than the highest: removing "0"
    // and adding again repeats "2".
    remove_of(rows(QStringLiteral("Label"))->rows()[0])->click();
    add_color->click();
    // Values 0, 1 and 2 lost the first, which left two entries, so the new one is numbered "2" as
    // well. Existing entries keep their values when one is removed.
    EXPECT_EQ(row_texts(QStringLiteral("Label")), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2")}));

    QPushButton* add_message = button(QStringLiteral("Messages"), QStringLiteral("+ Add Message"));
    add_message->click();
    add_message->click();
    EXPECT_EQ(dump(key(label, QStringLiteral("message_map"))),
              QByteArrayLiteral(R"([{"value": "0", "message": ""}, {"value": "1", "message": ""}])"));
    EXPECT_EQ(rows(QStringLiteral("Messages"))->rows().size(), 2);

    // A message typed into a row shows on the label at once.
    check(QStringLiteral("Messages"), QStringLiteral("Enable multiple messages"))->setChecked(true);
    type_and_finish(field<TagLineEdit>(QStringLiteral("Messages"), QStringLiteral("Message Tag:")), QStringLiteral("Mode"));
    // The number 1 has to match the entry whose value is the text "1", the second row. The
    // multiple-messages box and the tag are set first, because the label picks its message by
    // them.
    label->receive_tag(QStringLiteral("Mode"), 1);
    EXPECT_EQ(label->text_label()->text(), QString());  // a new entry's message is empty
    // In a message row the first line edit is the value and the second the message, so this types
    // the message for value "1".
    type_and_finish(rows(QStringLiteral("Messages"))->rows()[1]->findChildren<QLineEdit*>()[1], QStringLiteral("Auto"));
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("Auto"));
    settle();
}

// A stored colour map need not be well formed. Showing it must work, an edit must produce a usable
// list, and entries that were not edited must stay as they are.
TEST_F(DisplayInputSectionsTest, LabelListsThatAreNoListsOrHoldNoRecordsStillEdit)
{
    struct Case {
        Value stored;
        int rows_shown;
        // The whole stored list as JSON after one press of "+ Add Color".
        const char* after_add;
    };
    // The text "oops" gives no rows, and adding replaces it with a new list. In the second case
    // the 5 is no record, yet it gets a row and counts as an entry, so the added one is numbered
    // "2" and the 5 stays stored.
    const Case cases[] = {
        {QStringLiteral("oops"), 0, R"([{"value": "0", "color": "#fff3b0"}])"},
        {List{5, Dict{{QStringLiteral("value"), QStringLiteral("x")}}}, 2,
         R"([5, {"value": "x"}, {"value": "2", "color": "#fff3b0"}])"},
    };
    for (const Case& c : cases) {
        auto* label = make<StaticLabel>();
        set_key(label, QStringLiteral("color_map"), c.stored);
        show(label);
        ASSERT_EQ(rows(QStringLiteral("Label"))->rows().size(), c.rows_shown) << dump(c.stored).constData();
        button(QStringLiteral("Label"), QStringLiteral("+ Add Color"))->click();
        EXPECT_EQ(dump(key(label, QStringLiteral("color_map"))), QByteArray(c.after_add));
        if (c.rows_shown == 2) {
            // A row standing for an entry that is no record makes one.
            type_and_finish(rows(QStringLiteral("Label"))->rows()[0]->findChild<QLineEdit*>(), QStringLiteral("7"));
            // The new record holds just the edited key; no colour is filled in for it.
            EXPECT_EQ(dump(key(label, QStringLiteral("color_map")).as_list()[0]), QByteArrayLiteral(R"({"value": "7"})"));
        }
        settle();
    }
}

// --------------------------------------------------------- multi-state lamp

class LampSectionTest : public DisplayInputSectionsTest {
protected:
    // Two lamps: red with one condition, green with two.
    MultiStateLampWidget* two_lamp_widget(QPoint pos = {100, 100})
    {
        auto* w = make<MultiStateLampWidget>(pos);
        // Builds one condition record. The trigger is stored as text even where it looks like a
        // number.
        const auto cond = [](const char* trigger, bool blink) {
            return Dict{{QStringLiteral("trigger"), text(trigger)}, {QStringLiteral("blink"), blink}};
        };
        set_key(w, QStringLiteral("lamps"),
                List{Dict{{QStringLiteral("color"), QStringLiteral("#ff0000")}, {QStringLiteral("conditions"), List{cond("1", false)}}},
                     Dict{{QStringLiteral("color"), QStringLiteral("#00ff00")},
                          {QStringLiteral("conditions"), List{cond("2", false), cond("3", true)}}}});
        // A known starting size for the tests that add or remove lamps and then check the height.
        w->resize(60, 200);
        return w;
    }
    // Looks the panels up in the current form. Tests call it again after an edit instead of
    // relying on pointers taken before it.
    QList<QWidget*> panels() const { return rows(QStringLiteral("Lamp States"))->rows(); }
    QStringList titles() const
    {
        QStringList out;
        // findChild() returns the first label in the panel, which is its "Lamp 1" style caption. A
        // label placed ahead of it would change what titles() returns.
        for (QWidget* p : panels())
            out << p->findChild<QLabel*>()->text();
        return out;
    }
    // The lamp panel's own "×" (in its header), then one per condition row.
    static QList<QPushButton*> removes(QWidget* panel) { return buttons(panel, QStringLiteral("\u00d7")); }
    static QPushButton* add_state(QWidget* panel) { return buttons(panel, QStringLiteral("+ Add State")).value(0); }
    static QPushButton* swatch(QWidget* panel) { return buttons(panel, QString()).value(0); }
    // Returns the list by value, so a result kept from before an edit does not follow it. The
    // tests read it again after each step.
    static List lamps(const HMIWidget* w) { return key(w, QStringLiteral("lamps")).as_list(); }
    // li selects the lamp and ci the condition within it, both counted from 0. Neither is checked
    // against the list, so the entry has to exist.
    static Dict condition(const HMIWidget* w, int li, int ci)
    {
        return lamps(w)[li].as_dict().get(u"conditions").as_list()[ci].as_dict();
    }
};

TEST_F(LampSectionTest, PanelsShowTheLampsAndOnlyWhatMayGoCanBeRemoved)
{
    auto* w = two_lamp_widget();
    panel.set_widget(w);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Lamp 1"), QStringLiteral("Lamp 2")}));
    const QList<QWidget*> p = panels();
    // Lamp 1: its own ×, and its only condition's × disabled.
    ASSERT_EQ(removes(p[0]).size(), 2);
    EXPECT_TRUE(removes(p[0])[0]->isEnabled());
    EXPECT_FALSE(removes(p[0])[1]->isEnabled());
    // One "×" for the lamp and one for each of its two conditions. With two conditions either may
    // go, so theirs are enabled.
    ASSERT_EQ(removes(p[1]).size(), 3);
    EXPECT_TRUE(removes(p[1])[1]->isEnabled());
    EXPECT_TRUE(swatch(p[1])->styleSheet().startsWith(QStringLiteral("background:#00ff00;")));
    // The boxes come in the order of the conditions: trigger "2" does not blink, trigger "3" does.
    const QList<QCheckBox*> blinks = p[1]->findChildren<QCheckBox*>();
    ASSERT_EQ(blinks.size(), 2);
    EXPECT_FALSE(blinks[0]->isChecked());
    EXPECT_TRUE(blinks[1]->isChecked());

    // A lamp stack with one lamp cannot lose it.
    removes(p[0])[0]->click();
    settle();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Lamp 1")});
    // The lamp left is the green one that used to be "Lamp 2". The captions follow the position in
    // the list.
    EXPECT_EQ(value_text(lamps(w)[0].as_dict().get(u"color")), QStringLiteral("#00ff00"));
    // The last lamp's own "×" must be disabled, since a second lamp is no longer there to keep the
    // stack filled.
    EXPECT_FALSE(removes(panels()[0])[0]->isEnabled());
    // click() does nothing on a disabled button, so the signal is emitted directly to reach the
    // handler and its own check.
    emit removes(panels()[0])[0]->clicked();  // refused even when it fires
    EXPECT_EQ(lamps(w).size(), 1);
    settle();
}

TEST_F(LampSectionTest, AddAndRemoveLampResizeTheWidgetAndRenumber)
{
    auto* w = two_lamp_widget();
    show(w);
    QPushButton* add = button(QStringLiteral("Lamp States"), QStringLiteral("+ Add Lamp"));
    add->click();
    // One more lamp adds 50 to the height, 200 to 250, and leaves the width alone.
    EXPECT_EQ(w->size(), QSize(60, 250));
    ASSERT_EQ(lamps(w).size(), 3);
    // The third lamp has index 2, which gives it both the third default colour and the trigger
    // "2". It starts with one condition that does not blink.
    EXPECT_EQ(dump(lamps(w)[2]),
              QByteArray(R"({"color": ")" + DEFAULT_LAMP_COLORS[2].toLatin1() +
                         R"(", "conditions": [{"trigger": "2", "blink": false}]})"));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Lamp 1"), QStringLiteral("Lamp 2"), QStringLiteral("Lamp 3")}));

    // Removing the second renumbers the third, and the widget shrinks, but
    // never below its minimum height.
    removes(panels()[1])[0]->click();
    EXPECT_EQ(w->size(), QSize(60, 200));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Lamp 1"), QStringLiteral("Lamp 2")}));
    // The lamp that moved up keeps its trigger "2". Renumbering concerns the captions, not the
    // stored conditions.
    EXPECT_EQ(value_text(condition(w, 1, 0).get(u"trigger")), QStringLiteral("2"));
    // Removing another lamp would take the height from 200 to 150, so a minimum of 180 decides the
    // result.
    w->setMinimumHeight(180);
    removes(panels()[0])[0]->click();
    EXPECT_EQ(w->height(), 180);
    // One added lamp and two removed ones. Each counts once, although it changes both the list and
    // the size.
    EXPECT_EQ(changes, 3);
    settle();
}

TEST_F(LampSectionTest, ConditionsAreAddedEditedAndRemovedOnTheirOwnLamp)
{
    auto* w = two_lamp_widget();
    show(w);
    add_state(panels()[0])->click();
    // A condition takes no room in the stack, so the size stays, unlike when a lamp is added.
    EXPECT_EQ(w->size(), QSize(60, 200));
    ASSERT_EQ(lamps(w)[0].as_dict().get(u"conditions").as_list().size(), 2);
    EXPECT_EQ(lamps(w).size(), 2);
    EXPECT_EQ(dump(condition(w, 0, 1)), QByteArrayLiteral(R"({"trigger": "", "blink": false})"));
    // The second line edit of the panel belongs to the condition just added.
    QLineEdit* new_trigger = panels()[0]->findChildren<QLineEdit*>()[1];
    EXPECT_EQ(new_trigger->placeholderText(), QStringLiteral("trigger value"));
    // With two conditions on this lamp, the "×" of the first one is enabled as well.
    EXPECT_TRUE(removes(panels()[0])[1]->isEnabled());

    // A trigger is stored as typed when the edit finishes, and lights the lamp.
    new_trigger->setText(QStringLiteral(" 7"));
    // setText() emits no editingFinished, so the stored trigger is still the empty one until the
    // signal is sent by hand.
    EXPECT_EQ(value_text(condition(w, 0, 1).get(u"trigger")), QString());
    emit new_trigger->editingFinished();
    EXPECT_EQ(value_text(condition(w, 0, 1).get(u"trigger")), QStringLiteral(" 7"));
    // Typed again without the blank, so that the value 7 set next meets a trigger of exactly "7".
    type_and_finish(new_trigger, QStringLiteral("7"));
    w->set_value(7);
    // `first` of the result tells whether the lamp is lit. Lamp 1 now has the triggers "1" and "7"
    // and lamp 2 has "2" and "3", so 7 lights the first and not the second.
    EXPECT_TRUE(w->_lamp_lit(w->lamps[0]).first);
    EXPECT_FALSE(w->_lamp_lit(w->lamps[1]).first);

    // Blink is stored; the designer shows no flashing.
    panels()[0]->findChildren<QCheckBox*>()[1]->setChecked(true);
    EXPECT_EQ(condition(w, 0, 1).get(u"blink"), Value(true));
    EXPECT_FALSE(w->blinking());

    // Removing the first condition of the second lamp leaves the other.
    removes(panels()[1])[1]->click();
    // Index 0 in removes() is the lamp's own "×", so the click took the condition with trigger
    // "2". The remaining one, "3", is now the last of its lamp and gets a disabled "×".
    ASSERT_EQ(lamps(w)[1].as_dict().get(u"conditions").as_list().size(), 1);
    EXPECT_EQ(value_text(condition(w, 1, 0).get(u"trigger")), QStringLiteral("3"));
    EXPECT_FALSE(removes(panels()[1])[1]->isEnabled());
    settle();
}

TEST_F(LampSectionTest, ColourPicksRestyleOnlyTheirSwatchAndARebuiltFormWritesNothing)
{
    auto* w = two_lamp_widget();
    show(w);
    QPushButton* first = swatch(panels()[0]);
    prompter.answer(widgets::RecordingPrompter::Cancel{});
    first->click();
    EXPECT_EQ(changes, 0);
    prompter.answer(choose(QColor(0x12, 0x34, 0x56)));
    first->click();
    EXPECT_EQ(value_text(lamps(w)[0].as_dict().get(u"color")), QStringLiteral("#123456"));
    // `first` was taken before the pick and is still used here, so storing a colour has to restyle
    // the existing swatch and not replace the panel.
    EXPECT_TRUE(first->styleSheet().startsWith(QStringLiteral("background:#123456;")));
    EXPECT_TRUE(swatch(panels()[1])->styleSheet().startsWith(QStringLiteral("background:#00ff00;")));
    EXPECT_EQ(changes, 1);

    // The form is rebuilt while the dialog is open: the choice is dropped.
    prompter.answer(widgets::RecordingPrompter::DialogAction([this](QDialog* d) {
        // This replaces the swatch that opened the dialog while its click handler is still
        // waiting. The black accepted afterwards must not be stored.
        panel.refresh();
        static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0, 0, 0));
        return int(QDialog::Accepted);
    }));
    swatch(panels()[1])->click();
    EXPECT_EQ(value_text(lamps(w)[1].as_dict().get(u"color")), QStringLiteral("#00ff00"));
    EXPECT_EQ(changes, 1);
    settle();
}

TEST_F(LampSectionTest, BadStoredLampsAreSkippedAndEditsReachSelectedLamps)
{
    auto* w = make<MultiStateLampWidget>();
    // The 5 is no lamp and gets no panel. The second entry has a text where its conditions should
    // be, and its panel shows one blank condition instead.
    set_key(w, QStringLiteral("lamps"),
            List{5, Dict{{QStringLiteral("color"), QStringLiteral("#123456")}, {QStringLiteral("conditions"), QStringLiteral("x")}}});
    // Starts with a red and a green lamp, so equality with w at the end means that the whole list
    // was taken over and not just the added condition.
    auto* other = two_lamp_widget({300, 100});
    select({w, other});
    show(w);
    ASSERT_EQ(panels().size(), 1);
    ASSERT_EQ(panels()[0]->findChildren<QLineEdit*>().size(), 1);
    // The first edit stores the lamps as the panel shows them: the 5 is dropped, the blank
    // condition that stood in for "x" is written, and the new condition follows it.
    add_state(panels()[0])->click();
    EXPECT_EQ(dump(lamps(w)),
              QByteArrayLiteral(R"([{"color": "#123456", "conditions": [{"trigger": "", "blink": false}, )"
                                R"({"trigger": "", "blink": false}]}])"));
    // Every change made in the panel reaches the other selected lamps.
    EXPECT_EQ(dump(lamps(other)), dump(lamps(w)));
    settle();
}

// ---------------------------------------------------------- ruler and toggle

TEST_F(DisplayInputSectionsTest, RulerRowsClampWhatTheyShowAndKeepWhatIsStored)
{
    auto* ruler = make<RulerWidget>();
    set_key(ruler, QStringLiteral("orientation"), QStringLiteral("Diagonal"));
    // 0 lies below what the spin box accepts. The box shows 1 instead, but the stored 0 has to
    // stay until the user edits the row.
    set_key(ruler, QStringLiteral("minor_per_major"), 0);
    panel.set_widget(ruler);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(row_labels(group(QStringLiteral("Ruler"))),
              (QStringList{QStringLiteral("Orientation:"), QStringLiteral("Min:"), QStringLiteral("Max:"),
                           QStringLiteral("Major step:"), QStringLiteral("Minor/major:"), QStringLiteral("Line color:"),
                           QStringLiteral("Pointer color:"), QStringLiteral("*")}));
    auto* orientation = field<QComboBox>(QStringLiteral("Ruler"), QStringLiteral("Orientation:"));
    // "Diagonal" is no item of the box, so the first one is shown while the key keeps the stored
    // text.
    EXPECT_EQ(orientation->currentText(), QStringLiteral("Horizontal"));
    EXPECT_EQ(key(ruler, QStringLiteral("orientation")), Value(QStringLiteral("Diagonal")));
    auto* minor = field<QSpinBox>(QStringLiteral("Ruler"), QStringLiteral("Minor/major:"));
    EXPECT_EQ(minor->value(), 1);
    EXPECT_EQ(minor->maximum(), 50);
    EXPECT_EQ(key(ruler, QStringLiteral("minor_per_major")), Value(0));
    auto* step = field<QDoubleSpinBox>(QStringLiteral("Ruler"), QStringLiteral("Major step:"));
    EXPECT_EQ(step->maximum(), 1000000.0);

    // Min and Max are independent: a minimum above the maximum is kept.
    field<QDoubleSpinBox>(QStringLiteral("Ruler"), QStringLiteral("Min:"))->setValue(20.0);
    EXPECT_EQ(key(ruler, QStringLiteral("min_value")), Value(20.0));
    EXPECT_EQ(key(ruler, QStringLiteral("max_value")), Value(10.0));
    minor->setValue(5);
    EXPECT_EQ(key(ruler, QStringLiteral("minor_per_major")), Value(5));
    // The two edits are the new minimum and the minor/major count. The maximum was not adjusted,
    // so it adds no third change.
    EXPECT_EQ(changes, 2);
}

TEST_F(DisplayInputSectionsTest, RulerOrientationKeepsTheFrameAndReachesOnlyRulers)
{
    auto* ruler = make<RulerWidget>();
    auto* other = make<RulerWidget>({300, 100});
    // Selected together with the rulers although it has no orientation, to see that an edit passes
    // over widgets of another type.
    auto* toggle = make<ToggleSwitchWidget>({500, 100});
    set_key(ruler, QStringLiteral("rotation"), 90.0);
    // A tall frame and a turned widget, set before the pick. Changing the orientation must neither
    // swap the sides nor reset the angle.
    ruler->resize(40, 300);
    select({ruler, other, toggle});
    show(ruler);
    field<QComboBox>(QStringLiteral("Ruler"), QStringLiteral("Orientation:"))->setCurrentText(QStringLiteral("Vertical"));
    EXPECT_EQ(key(ruler, QStringLiteral("orientation")), Value(QStringLiteral("Vertical")));
    EXPECT_EQ(ruler->size(), QSize(40, 300));
    EXPECT_EQ(key(ruler, QStringLiteral("rotation")), Value(90.0));
    EXPECT_EQ(key(other, QStringLiteral("orientation")), Value(QStringLiteral("Vertical")));
    // The key must be absent from the toggle's record, not merely unchanged or empty.
    EXPECT_FALSE(toggle->to_dict().contains(u"orientation"));

    prompter.answer(choose(QColor(0xaa, 0xbb, 0xcc)));
    field<QPushButton>(QStringLiteral("Ruler"), QStringLiteral("Pointer color:"))->click();
    EXPECT_EQ(key(ruler, QStringLiteral("pointer_color")), Value(QStringLiteral("#aabbcc")));
}

TEST_F(DisplayInputSectionsTest, ToggleWriteValueIsStoredAsTypedText)
{
    auto* toggle = make<ToggleSwitchWidget>();
    show(toggle);
    EXPECT_EQ(row_labels(group(QStringLiteral("Toggle Switch"))),
              (QStringList{QStringLiteral("Write value (ON):"), QStringLiteral("ON color:"), QStringLiteral("OFF color:")}));
    auto* value = field<QLineEdit>(QStringLiteral("Toggle Switch"), QStringLiteral("Write value (ON):"));
    EXPECT_EQ(value->text(), QStringLiteral("1"));
    struct Case {
        const char* typed;
        const char* stored;
    };
    // The quotes in the expected JSON matter: "5" is stored as text and not as a number. An empty
    // text stays empty, and the blanks around "on" are kept.
    for (const Case& c : {Case{"5", R"("5")"}, Case{"", R"("")"}, Case{" on ", R"(" on ")"}}) {
        type_and_finish(value, text(c.typed));
        EXPECT_EQ(dump(key(toggle, QStringLiteral("write_value"))), QByteArray(c.stored)) << c.typed;
    }
    prompter.answer(choose(QColor(0x01, 0x02, 0x03)));
    field<QPushButton>(QStringLiteral("Toggle Switch"), QStringLiteral("OFF color:"))->click();
    EXPECT_EQ(key(toggle, QStringLiteral("color_off")), Value(QStringLiteral("#010203")));
    // Picking the OFF colour leaves the ON colour at its default.
    EXPECT_EQ(key(toggle, QStringLiteral("color_on")), Value(QStringLiteral("#22a855")));
}

// ---------------------------------------------------------- rotary switch

TEST_F(DisplayInputSectionsTest, RotaryPositionsAddRemoveAndEditWithoutRenumbering)
{
    auto* rotary = make<RotarySwitchWidget>();
    auto* other = make<RotarySwitchWidget>({300, 100});
    select({rotary, other});
    panel.set_widget(rotary);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(group_titles().mid(group_titles().size() - 2),
              (QStringList{QStringLiteral("Colors"), QStringLiteral("Positions")}));
    EXPECT_EQ(row_texts(QStringLiteral("Positions")),
              (QStringList{QStringLiteral("OFF|0"), QStringLiteral("HAND|1"), QStringLiteral("AUTO|2")}));
    for (QWidget* r : rows(QStringLiteral("Positions"))->rows())
        EXPECT_TRUE(remove_of(r)->isEnabled());
    rotary->set_value(1);
    // Value 1 belongs to HAND, the second position. Index and value agree here and part ways once
    // OFF is removed.
    ASSERT_EQ(rotary->current_index(), 1);

    // Removing OFF moves HAND and AUTO up; the switch still shows HAND.
    remove_of(rows(QStringLiteral("Positions"))->rows()[0])->click();
    EXPECT_EQ(row_texts(QStringLiteral("Positions")), (QStringList{QStringLiteral("HAND|1"), QStringLiteral("AUTO|2")}));
    EXPECT_EQ(rotary->current_index(), 0);
    // Adding numbers by the count: "Position 3" with the value "2", next to AUTO's "2".
    button(QStringLiteral("Positions"), QStringLiteral("+ Add Position"))->click();
    EXPECT_EQ(dump(key(rotary, QStringLiteral("states"))),
              QByteArrayLiteral(R"([{"label": "HAND", "value": "1"}, {"label": "AUTO", "value": "2"}, )"
                                R"({"label": "Position 3", "value": "2"}])"));
    // The other selected switch takes over the whole list, so it has lost OFF and gained the new
    // position too.
    EXPECT_EQ(dump(key(other, QStringLiteral("states"))), dump(key(rotary, QStringLiteral("states"))));

    // A cleared label is stored empty and shows the placeholder.
    QLineEdit* label = rows(QStringLiteral("Positions"))->rows()[0]->findChildren<QLineEdit*>()[0];
    label->setText(QStringLiteral("MAN"));
    EXPECT_EQ(rotary->position_label(0), QStringLiteral("HAND"));  // not before the edit finishes
    type_and_finish(label, QString());
    EXPECT_EQ(rotary->position_label(0), QString());
    EXPECT_EQ(label->placeholderText(), QStringLiteral("label"));
    // The removal, the added position and the finished label edit make three. Neither setText()
    // without a finish nor set_value() on the switch counts as an edit.
    EXPECT_EQ(changes, 3);
    settle();
}

TEST_F(DisplayInputSectionsTest, RotaryKeepsItsLastPositionAndMendsStoredPositions)
{
    struct Case {
        const char* name;
        Value stored;
        // Expected rows as label and value joined by "|". A lone "|" is a row with both fields
        // empty.
        QStringList shown;
        // Whether the "×" of the first row is enabled. It is not read when there are no rows.
        bool removable;
        const char* after_edit;  // after the first row's value is set to "9" (or a position is added)
    };
    // A single position cannot be removed. In the second case an empty record and a text both give
    // blank rows; editing the first adds just its value, and "junk" stays stored. A text in place
    // of the list gives no rows, and adding starts a new list with "Position 1" and the value "0".
    const Case cases[] = {
        {"one position", List{Dict{{QStringLiteral("label"), QStringLiteral("ON")}, {QStringLiteral("value"), QStringLiteral("1")}}},
         {QStringLiteral("ON|1")}, false, R"([{"label": "ON", "value": "9"}])"},
        {"missing keys", List{Dict{}, QStringLiteral("junk")}, {QStringLiteral("|"), QStringLiteral("|")}, true,
         R"([{"value": "9"}, "junk"])"},
        {"no list", QStringLiteral("junk"), {}, false, R"([{"label": "Position 1", "value": "0"}])"},
    };
    for (const Case& c : cases) {
        auto* rotary = make<RotarySwitchWidget>();
        set_key(rotary, QStringLiteral("states"), c.stored);
        show(rotary);
        EXPECT_EQ(row_texts(QStringLiteral("Positions")), c.shown) << c.name;
        const QList<QWidget*> r = rows(QStringLiteral("Positions"))->rows();
        // Without a row there is nothing to edit, so this case checks the first added position
        // instead.
        if (r.isEmpty()) {
            button(QStringLiteral("Positions"), QStringLiteral("+ Add Position"))->click();
        } else {
            EXPECT_EQ(remove_of(r[0])->isEnabled(), c.removable) << c.name;
            // A disabled × refuses even when clicked.
            if (!c.removable)
                emit remove_of(r[0])->clicked();
            // For a single position, this row has to be there still after the refused "×". The
            // second line edit is the value.
            type_and_finish(rows(QStringLiteral("Positions"))->rows()[0]->findChildren<QLineEdit*>()[1],
                            QStringLiteral("9"));
        }
        EXPECT_EQ(dump(key(rotary, QStringLiteral("states"))), QByteArray(c.after_edit)) << c.name;
        settle();
    }
}

TEST_F(DisplayInputSectionsTest, RotaryColoursAreStored)
{
    auto* rotary = make<RotarySwitchWidget>();
    show(rotary);
    EXPECT_EQ(row_labels(group(QStringLiteral("Colors"))),
              (QStringList{QStringLiteral("Knob color:"), QStringLiteral("Pointer color:")}));
    prompter.answer(choose(QColor(0x10, 0x20, 0x30)));
    field<QPushButton>(QStringLiteral("Colors"), QStringLiteral("Knob color:"))->click();
    EXPECT_EQ(key(rotary, QStringLiteral("knob_color")), Value(QStringLiteral("#102030")));
    // The widget's own member has to hold the new colour as well, since the test reads it without
    // going through key().
    EXPECT_EQ(rotary->knob_color, Value(QStringLiteral("#102030")));
}

// ------------------------------------------------------------------ slider

TEST_F(DisplayInputSectionsTest, SliderRowsShowClampedValuesAndKeepTheStoredOnes)
{
    struct Case {
        const char* key;
        const char* label;
        Value stored;
        int shown;
    };
    // 8 and 50 are above the ranges and show as 6 and 40; -1 and 1 are below them and show as 0
    // and 2. The stored values stay as they were.
    for (const Case& c : {Case{"decimals", "Decimals:", 8, 6}, Case{"decimals", "Decimals:", -1, 0},
                          Case{"bar_thickness", "Bar thickness:", 50, 40}, Case{"bar_thickness", "Bar thickness:", 1, 2}}) {
        auto* slider = make<SliderWidget>();
        set_key(slider, text(c.key), c.stored);
        panel.set_widget(slider);
        EXPECT_EQ(field<QSpinBox>(QStringLiteral("Setpoint"), text(c.label))->value(), c.shown) << c.key;
        EXPECT_EQ(key(slider, text(c.key)), c.stored) << c.key;
    }
    // Four forms have been built by now with values out of range, and none of them may have
    // reported a change.
    EXPECT_EQ(changes, 0);

    auto* slider = make<SliderWidget>();
    set_key(slider, QStringLiteral("orientation"), QStringLiteral("Diagonal"));
    show(slider);
    EXPECT_EQ(row_labels(group(QStringLiteral("Setpoint"))),
              (QStringList{QStringLiteral("Units:"), QStringLiteral("Decimals:"), QStringLiteral("Bar thickness:"),
                           QStringLiteral("Orientation:")}));
    auto* orientation = field<QComboBox>(QStringLiteral("Setpoint"), QStringLiteral("Orientation:"));
    EXPECT_EQ(orientation->currentText(), QStringLiteral("Horizontal"));
    EXPECT_EQ(key(slider, QStringLiteral("orientation")), Value(QStringLiteral("Diagonal")));
    orientation->setCurrentText(QStringLiteral("Vertical"));
    // The pick has to turn the slider inside the widget, not just change the stored key.
    EXPECT_EQ(slider->inner_slider()->orientation(), Qt::Vertical);
    // The frame stays wider than high. Its sides are not swapped for the vertical slider.
    EXPECT_EQ(slider->size(), QSize(180, 70));
    // A combo box emits no change when the item already shown is picked. "Horizontal" was shown
    // for the stored "Diagonal", so it can be stored here because the box stood on "Vertical" in
    // between.
    orientation->setCurrentText(QStringLiteral("Horizontal"));
    EXPECT_EQ(key(slider, QStringLiteral("orientation")), Value(QStringLiteral("Horizontal")));
    EXPECT_EQ(slider->inner_slider()->orientation(), Qt::Horizontal);
}

TEST_F(DisplayInputSectionsTest, SliderReadOutFollowsUnitsAndDecimalsAndThicknessReachesSiblings)
{
    auto* slider = make<SliderWidget>();
    auto* other = make<SliderWidget>({300, 100});
    select({slider, other});
    show(slider);
    slider->set_value(12.5);
    auto* units = field<QLineEdit>(QStringLiteral("Setpoint"), QStringLiteral("Units:"));
    struct Case {
        const char* units;
        int decimals;
        const char* shown;
    };
    auto* decimals = field<QSpinBox>(QStringLiteral("Setpoint"), QStringLiteral("Decimals:"));
    // The unit follows the number exactly as typed, so the gap in "12.5 bar" comes from the blank
    // in " bar". Without decimals 12.5 reads 12, not 13, and with three it is filled up to 12.500.
    for (const Case& c : {Case{"bar", 1, "12.5bar"}, Case{" bar", 1, "12.5 bar"}, Case{" bar", 0, "12 bar"},
                          Case{"", 3, "12.500"}}) {
        type_and_finish(units, text(c.units));
        decimals->setValue(c.decimals);
        EXPECT_EQ(slider->value_label()->text(), text(c.shown));
    }
    // The last case cleared the unit, which is stored as an empty text.
    EXPECT_EQ(key(slider, QStringLiteral("units")), Value(QString()));

    // Kept from before the edit, so the comparison below shows that the slider was restyled and
    // not just given a new stored thickness.
    const QString sheet = slider->inner_slider()->styleSheet();
    field<QSpinBox>(QStringLiteral("Setpoint"), QStringLiteral("Bar thickness:"))->setValue(20);
    EXPECT_EQ(key(other, QStringLiteral("bar_thickness")), Value(20));
    EXPECT_NE(slider->inner_slider()->styleSheet(), sheet);
    // The sibling has to be redrawn with the new thickness as well. Equal style sheets show that
    // the edit went beyond its stored key.
    EXPECT_EQ(other->inner_slider()->styleSheet(), slider->inner_slider()->styleSheet());
}

}  // namespace
}  // namespace hmi::test

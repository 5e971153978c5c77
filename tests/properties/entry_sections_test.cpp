// The sections of the combo box (Item Text, Items) and the date-time entry
// (Date / Time).
#include "panel_fixture.h"

#include "core/json.h"
#include "core/record.h"
#include "project/widget_records.h"

namespace hmi::test {
namespace {

class EntrySectionsTest : public PanelTest {
protected:
    QByteArray items_of(HMIWidget* w) const { return json_dump(w->to_dict().get(u"items"), -1); }
    // The line edits and remove buttons of the item rows, in row order.
    QList<QLineEdit*> item_edits() const { return group(QStringLiteral("Items"))->findChildren<QLineEdit*>(); }
    QList<QPushButton*> removers() const
    {
        QList<QPushButton*> out;
        for (QPushButton* b : group(QStringLiteral("Items"))->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("\u00D7"))
                out << b;
        }
        return out;
    }
};

TEST_F(EntrySectionsTest, ComboItemsAreAddedEditedAndRemovedOnTheShownBoxOnly)
{
    HMIWidget* a = add(QStringLiteral("ComboBoxWidget"));
    HMIWidget* b = add(QStringLiteral("ComboBoxWidget"), {300, 100});
    select({a, b});
    show(a);
    ASSERT_EQ(item_edits().size(), 8);

    button(QStringLiteral("Items"), QStringLiteral("+ Add Item"))->click();
    settle();
    EXPECT_TRUE(items_of(a).endsWith(R"({"label": "Option 5", "value": "4"}])"));
    type_and_finish(item_edits()[1], QStringLiteral(" 7 "));  // kept as typed, a text
    EXPECT_TRUE(items_of(a).startsWith(R"([{"label": "List Item 1", "value": " 7 "})"));
    removers()[1]->click();
    settle();
    EXPECT_EQ(removers().size(), 4);
    EXPECT_EQ(changes, 3);
    // The other selected box keeps its list.
    EXPECT_EQ(json_dump(b->to_dict().get(u"items"), -1),
              json_dump(default_widget_record(u"ComboBoxWidget").get(u"items"), -1));

    // Down to one item, its remove button is disabled.
    while (removers().size() > 1) {
        removers()[0]->click();
        settle();
    }
    EXPECT_FALSE(removers()[0]->isEnabled());

    // The text tag is trimmed and, like the run-time switch, copied to the
    // other selected box.
    type_and_finish(field<QLineEdit>(QStringLiteral("Item Text"), QStringLiteral("Text tag:")), QStringLiteral(" Batch "));
    check(QStringLiteral("Item Text"), QStringLiteral("Allow adding items at run time"))->setChecked(true);
    for (HMIWidget* w : {a, b}) {
        EXPECT_EQ(str(Value(w->to_dict()), u"text_tag_name"), QStringLiteral("Batch"));
        EXPECT_TRUE(w->to_dict().get(u"runtime_add_enabled").truthy());
    }
}

TEST_F(EntrySectionsTest, DateTimeLimitsAreStoredAsTypedOrRefusedInPlace)
{
    HMIWidget* w = add(QStringLiteral("DateTimeEntryWidget"));
    show(w);
    auto* earliest = field<QLineEdit>(QStringLiteral("Date / Time"), QStringLiteral("Earliest:"));
    auto* latest = field<QLineEdit>(QStringLiteral("Date / Time"), QStringLiteral("Latest:"));
    ASSERT_NE(earliest, nullptr);
    EXPECT_EQ(earliest->placeholderText(), QStringLiteral("no limit"));
    type_and_finish(earliest, QStringLiteral(" 01/01/2020 "));
    type_and_finish(latest, QStringLiteral("31/02/2020"));
    EXPECT_EQ(str(Value(w->to_dict()), u"min_text"), QStringLiteral("01/01/2020"));
    EXPECT_EQ(str(Value(w->to_dict()), u"max_text"), QString());
    EXPECT_TRUE(latest->styleSheet().contains(QStringLiteral("#c0392b")));
    type_and_finish(latest, QStringLiteral("now"));
    EXPECT_EQ(str(Value(w->to_dict()), u"max_text"), QStringLiteral("now"));
    EXPECT_FALSE(latest->styleSheet().contains(QStringLiteral("#c0392b")));

    auto* mode = field<QComboBox>(QStringLiteral("Date / Time"), QStringLiteral("Mode:"));
    mode->setCurrentText(QStringLiteral("Time"));
    EXPECT_EQ(str(Value(w->to_dict()), u"mode"), QStringLiteral("Time"));
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace hmi::test

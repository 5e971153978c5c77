// The Auto Assign Tags dialog's table and editing aids: what rows show,
// Apply's refusal and its empty accept, clearing by key and by menu, and
// the picker on a Mapped Tag cell.
#include "features/data_exchange/ui/auto_assign_tags_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using data_exchange::AutoAssignTagsDialog;
using widgets::PromptKind;
using widgets::RecordingPrompter;

// Builds device records in memory, opens the Auto Assign dialog on them without showing it, and
// works its cells, keys, menu and Apply button. The dialog turns the fields into table rows, with
// Assign As in column 4 and Mapped Tag in column 5; results are read back from the cells,
// mappings, result() and the recorded prompts. Menus and the tag picker go through the prompter,
// so an answer must be queued before the call that opens one.
Dict device_with(const List& process)
{
    return Dict{{"device_id", Value("dev_1")}, {"name", Value("Skid")}, {"process_bytes", Value(process)}};
}

Dict field(const QString& name, const QString& type, int length, const QString& direction = QStringLiteral("Read"))
{
    // No mapping keys are set here; a test that needs a stored choice adds it to the returned
    // record.
    return Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"length", Value(length)},
                {"direction", Value(direction)}};
}

QPushButton* button(QWidget& d, const QString& text)
{
    // Compares the whole caption, so a button whose text merely contains the word is passed over.
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void press(QWidget* w, int key)
{
    // Sent straight to the widget and handled before the call returns, so neither focus nor a
    // visible window is needed.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// Its Assign As cell chooses as the byte table's choice cells do: what is
// typed, slowly or not.
TEST(AutoAssignDialog, TypingInAnAssignAsCellChoosesTheItemTyped)
{
    // The interval belongs to the whole application, so it is saved here and put back at the end.
    // At 1 ms, each 5 ms pause is longer than Qt's limit for letters of one word, so the cell has
    // to keep the word together itself.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(1);
    RecordingPrompter prompter;
    AutoAssignTagsDialog d(device_with(List{Value(field("Speed", "INT", 1, "Read"))}), {}, prompter);
    auto* combo = qobject_cast<QComboBox*>(d.table()->cellWidget(0, 4));
    ASSERT_NE(combo, nullptr);
    for (const auto& [typed, chosen] : {std::pair{"Out", "Output"}, std::pair{"in", "Input"}, std::pair{"OI", "Input"}}) {
        for (const char ch : std::string(typed)) {
            QTest::keyClick(combo, ch);
            QTest::qWait(5);
        }
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(chosen)) << typed;
        QTest::keyClick(combo, Qt::Key_Escape);  // a key that types nothing ends the word
    }
    QApplication::setKeyboardInputInterval(interval);
}

TEST(AutoAssignDialog, RowsShowTheFieldAndItsStoredChoices)
{
    RecordingPrompter prompter;
    // A BOOL of length 2 becomes two rows, Bit0 and Bit1. Bit0 has a stored Input; Bit1 has none
    // and takes Output from the field's Write direction.
    Dict word = field("Status", "BOOL", 2, "Write");
    word.set("bit_mapped_tags", Dict{{"1", Value("   ")}});  // blanks only: not a mapping
    word.set("bit_assign_direction", Dict{{"0", Value("Input")}});
    AutoAssignTagsDialog d(device_with(List{Value(word), Value(Dict{{"name", Value("Bare")}})}), {"b", "a"}, prompter);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Auto Assign Tags \u2014 Skid"));
    QTableWidget* t = d.table();
    ASSERT_EQ(t->rowCount(), 3);
    const auto row_text = [&](int r) {
        QStringList cells;
        for (int c : {0, 1, 2, 3})
            cells << t->item(r, c)->text();
        cells << qobject_cast<QComboBox*>(t->cellWidget(r, 4))->currentText() << t->item(r, 5)->text();
        return cells.join(u'|');
    };
    EXPECT_EQ(row_text(0), "Process|Status.Bit0|Write|BOOL|Input|");
    // The stored blanks are shown unchanged, yet they do not count as a mapping at opening.
    EXPECT_EQ(row_text(1), "Process|Status.Bit1|Write|BOOL|Output|   ");
    // A field with only a name falls back to Read, BOOL and Input.
    EXPECT_EQ(row_text(2), "Process|Bare|Read|BOOL|Input|");
    EXPECT_FALSE(t->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(t->item(0, 5)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(d.had_mappings_on_open());
    // Without tag records the picker offers the names, sorted.
    ASSERT_EQ(d.available_tags().size(), 2);
    EXPECT_EQ(Value(d.available_tags()[0]), Value(Dict{{"name", Value("a")}}));

    // Every row blank and none mapped at opening: refused, the dialog stays.
    button(d, "Apply")->click();
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].title, u"Auto Assign Tags");
    EXPECT_EQ(prompter.calls()[0].text, u"No field has a Mapped Tag set.");
    // Rejected is also the value QDialog holds before it is closed, so this shows that Apply did
    // not accept.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(d.mappings.empty());
}

TEST(AutoAssignDialog, ClearingEveryMappingIsAcceptedWithNoMappings)
{
    RecordingPrompter prompter;
    Dict a = field("A", "INT", 1);
    // One stored mapping is what sets this test apart from the refusal above: removing it is a
    // change, so Apply accepts an all-blank table.
    a.set("mapped_tag", "Bridge_A");
    AutoAssignTagsDialog d(device_with(List{Value(a), Value(field("B", "INT", 1)), Value(field("C", "INT", 1))}), {},
                           prompter);
    ASSERT_TRUE(d.had_mappings_on_open());
    QTableWidget* t = d.table();
    t->item(1, 5)->setText("  Bridge_B ");
    t->item(2, 5)->setText("Bridge_C");

    // A right-click on an unselected row selects that cell alone.
    t->setCurrentCell(0, 1);
    // Cancel closes the menu without an action, which leaves only the change of selection to
    // check.
    prompter.answer(RecordingPrompter::Cancel{});
    d._show_table_context_menu(t->visualRect(t->model()->index(2, 0)).center());
    EXPECT_EQ(prompter.calls().back().kind, PromptKind::Menu);
    EXPECT_EQ(prompter.calls().back().items, QStringList({"Clear Mapped Tag", "Browse Tag\u2026"}));
    EXPECT_EQ(d._selected_rows(), std::vector<int>({2}));

    // Three rows selected in any columns: the menu counts them.
    t->selectAll();
    // The answer is the item's caption, so the menu must offer exactly this count: every cell is
    // selected, but each row counts once.
    prompter.answer(QStringLiteral("Clear Mapped Tag (3 rows)"));
    d._show_table_context_menu(t->visualRect(t->model()->index(1, 3)).center());
    EXPECT_EQ(d._row_mapped_tag(0), u"");
    EXPECT_EQ(d._row_mapped_tag(2), u"");

    // Delete with no selection clears the current row.
    t->item(1, 5)->setText("Again");
    t->clearSelection();
    // NoUpdate moves the current cell without selecting it. A plain setCurrentCell would select
    // the cell, and Delete would then work on a selection.
    t->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    press(t, Qt::Key_Delete);
    EXPECT_EQ(d._row_mapped_tag(1), u"");

    button(d, "Apply")->click();
    EXPECT_TRUE(prompter.calls().back().kind == PromptKind::Menu);  // no refusal
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.mappings.empty());
    // The record inside the device shares its data with a, so the cleared mapping can be read here
    // after Apply.
    EXPECT_EQ(str(Value(a), u"mapped_tag"), u"");
}

TEST(AutoAssignDialog, DoubleClickOnAMappedTagOpensThePickerOnItsName)
{
    RecordingPrompter prompter;
    Dict a = field("A", "INT", 1);
    a.set("mapped_tag", "Beta");
    const List tags{Value(Dict{{"name", Value("Alpha")}}), Value(Dict{{"name", Value("Beta")}})};
    AutoAssignTagsDialog d(device_with(List{Value(a)}), {"Alpha", "Beta"}, prompter, nullptr, tags);
    QString preselected;
    d._open_tag_browser(0, 1);  // a Field cell: nothing
    EXPECT_TRUE(prompter.calls().empty());
    // The action runs on the picker in place of a user. It confirms without choosing anything, so
    // selected() is the entry the dialog had preselected from the cell.
    prompter.answer(RecordingPrompter::DialogAction([&](QDialog* dialog) {
        auto* picker = qobject_cast<widgets::TagBrowserDialog*>(dialog);
        picker->confirm_button()->click();
        preselected = picker->selected();
        return picker->result();
    }));
    d._open_tag_browser(0, 5);
    EXPECT_EQ(preselected, u"Beta");
    EXPECT_EQ(d._row_mapped_tag(0), u"Beta");
    // Cancelling the picker must leave the cell's tag as it was.
    prompter.answer(RecordingPrompter::Cancel{});
    d._open_tag_browser(0, 5);
    EXPECT_EQ(d._row_mapped_tag(0), u"Beta");
}

}  // namespace
}  // namespace hmi::test

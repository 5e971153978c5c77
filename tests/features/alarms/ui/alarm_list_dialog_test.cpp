// The alarm list editor over a banner's rows, offscreen with a recording
// prompter.
#include "features/alarms/ui/alarm_list_dialog.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"

#include <QComboBox>
#include <QListView>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace hmi;

List rows(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// Writes the list on one line with its keys in order, so a comparison also notices added keys and
// values whose type has changed.
std::string dump(const List& l)
{
    return json_dump(Value(l), -1).toStdString();
}

// The dialog edits the caller's records: a copied List shares its contents, so the tests can read
// their own alarms variable after an edit. The prompter is declared before the dialog because the
// dialog is constructed with it and must be destroyed first.
struct Editor {
    explicit Editor(List alarms, List clipboard = List(), List widths = List(),
                    std::function<List()> tags = {})
        : dialog(std::move(alarms), std::move(tags), nullptr, std::move(widths), std::move(clipboard), prompter)
    {
    }
    widgets::RecordingPrompter prompter;
    AlarmListDialog dialog;
};

// Selects single cells, not rows, so a test can pick several cells of one row and check that the
// editor works out the rows itself.
void select_cells(QTableWidget* t, std::initializer_list<std::pair<int, int>> cells)
{
    t->clearSelection();
    for (const auto& cell : cells)
        t->item(cell.first, cell.second)->setSelected(true);
}

TEST(AlarmListDialog, ColumnWidthsFromTheSavedListOnlyWhenItHasFive)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { List saved; const char* widths; };
    // A saved list counts only with exactly five entries; four or six give the defaults. Fractions
    // are cut off, so 120.7 becomes 120. A value that is not finite falls back to its own column's
    // default, 150 and 240 here, while the other columns keep their saved widths.
    const Case cases[] = {
        {List(), "[150, 90, 240, 90, 110]"},
        {List{1, 2, 3, 4}, "[150, 90, 240, 90, 110]"},
        {List{1, 2, 3, 4, 5, 6}, "[150, 90, 240, 90, 110]"},
        {List{120.7, 80, 300, 90, 100}, "[120, 80, 300, 90, 100]"},
        {List{nan, 80, inf, 90, 100}, "[150, 80, 240, 90, 100]"},
    };
    for (const Case& c : cases) {
        Editor e(List(), List(), c.saved);
        EXPECT_EQ(dump(e.dialog.column_widths()), c.widths) << dump(c.saved);
    }
    Editor e{List()};
    e.dialog.table()->horizontalHeader()->resizeSection(2, 333);
    EXPECT_EQ(dump(e.dialog.column_widths()), "[150, 90, 333, 90, 110]");
    // Widths are not part of the alarms, so dragging a column must not mark them as changed.
    EXPECT_FALSE(e.dialog.changed());
}

TEST(AlarmListDialog, PrioritiesShowMigratedAndAreWrittenOnlyWhenPicked)
{
    // Medium shows as Med, Critical as High, and the spaces around Low are ignored. Case does
    // count: "high" is not recognised and shows as Med, just like a missing priority.
    List alarms = rows(R"([{"priority":"Medium"},{"priority":"Critical"},{"priority":" Low "},
                           {"priority":"high"},{}])");
    Editor e(alarms);
    QStringList shown;
    for (int r = 0; r < 5; ++r)
        shown << e.dialog.priority_combo(r)->currentText();
    EXPECT_EQ(shown.join(u','), QStringLiteral("Med,High,Low,Med,Med"));
    EXPECT_FALSE(e.dialog.changed());
    // Showing a migrated value must not write it back: opening the editor leaves old spellings,
    // and the missing key, as they were.
    EXPECT_EQ(dump(alarms), R"([{"priority": "Medium"}, {"priority": "Critical"}, {"priority": " Low "}, )"
                            R"({"priority": "high"}, {}])");
    e.dialog.priority_combo(0)->setCurrentText(QStringLiteral("High"));
    EXPECT_EQ(alarms[0].as_dict().get(u"priority"), Value("High"));
    EXPECT_TRUE(e.dialog.changed());
}

TEST(AlarmListDialog, PrioritySelectorWritesItsOwnRowAfterDeletes)
{
    List alarms = rows(R"([{"message":"A"},{"message":"B"},{"message":"C"}])");
    Editor e(alarms);
    select_cells(e.dialog.table(), {{0, 2}});
    // The answer is queued first because delete_rows() asks its question before it returns.
    e.prompter.answer(QMessageBox::Yes);
    e.dialog.delete_rows();
    ASSERT_EQ(e.prompter.calls().size(), 1u);
    EXPECT_EQ(e.prompter.calls()[0].title, QStringLiteral("Delete Alarm"));
    EXPECT_EQ(e.prompter.calls()[0].text, QStringLiteral("Delete the selected alarm(s)?"));
    // C began in row 2 and now stands in row 1. Its selector has to write to the record's present
    // place; the index from before the deletion would lie past the end of the list.
    e.dialog.priority_combo(1)->setCurrentText(QStringLiteral("Low"));
    EXPECT_EQ(dump(alarms), R"([{"message": "B"}, {"message": "C", "priority": "Low"}])");
}

TEST(AlarmListDialog, EditsTrimNamesButNotTheMessage)
{
    List alarms = rows(R"([{"tag":"A","condition":"1","message":"m","group":"g"}])");
    Editor e(alarms);
    QTableWidget* t = e.dialog.table();
    // The tag and the group are trimmed on their way into the record, while spaces in a message
    // are kept as typed. The cell itself goes on showing the untrimmed text.
    t->item(0, 0)->setText(QStringLiteral("  Motor.Run "));
    t->item(0, 2)->setText(QStringLiteral("  Hot  "));
    t->item(0, 4)->setText(QStringLiteral(" Safety "));
    EXPECT_EQ(dump(alarms), R"([{"tag": "Motor.Run", "condition": "1", "message": "  Hot  ", "group": "Safety"}])");
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("  Motor.Run "));
    EXPECT_TRUE(e.dialog.changed());
}

TEST(AlarmListDialog, AddNumbersByCountAndDeleteRemovesEverySelectedRow)
{
    List alarms = rows(R"([{"message":"a"},{"message":"b"},{"message":"c"},{"message":"d"},{"message":"e"}])");
    Editor e(alarms);
    // Three cells in two rows: row 3 is selected twice but may be deleted only once, or a
    // neighbour would go with it.
    select_cells(e.dialog.table(), {{1, 0}, {3, 1}, {3, 2}});
    e.prompter.answer(QMessageBox::No);
    e.dialog.delete_rows();
    EXPECT_EQ(alarms.size(), 5);
    EXPECT_FALSE(e.dialog.changed());
    e.prompter.answer(QMessageBox::Yes);
    e.dialog.delete_rows();
    e.dialog.add_row();
    // The new name counts the rows present at that moment: five less two leaves three, so the next
    // is "Alarm 4".
    EXPECT_EQ(dump(alarms), R"([{"message": "a"}, {"message": "c"}, {"message": "e"}, )"
                            R"({"tag": "", "condition": "1", "message": "Alarm 4", "priority": "Med", "group": ""}])");
    EXPECT_EQ(e.dialog.table()->rowCount(), 4);
}

TEST(AlarmListDialog, ClipboardOutlivesAnEditorAndPasteSelectsTheNewRows)
{
    // The clipboard belongs to the caller and is handed to both editors, which is how the copied
    // rows outlast the first one.
    List clipboard;
    List first = rows(R"([{"tag":"A","message":"one"},{"tag":"B","message":"two"},{"tag":"C"}])");
    {
        Editor e(first, clipboard);
        EXPECT_FALSE(e.dialog.paste_button()->isEnabled());
        select_cells(e.dialog.table(), {{0, 0}, {1, 2}});
        e.dialog.copy_rows();
        EXPECT_TRUE(e.dialog.paste_button()->isEnabled());
        EXPECT_FALSE(e.dialog.changed());
        // This edit comes after the copy, and the pasted row below still says "one": copying takes
        // a snapshot, not a link to the row.
        e.dialog.table()->item(0, 2)->setText(QStringLiteral("edited"));
    }
    List second = rows(R"([{"tag":"X"}])");
    Editor e(second, clipboard);
    EXPECT_TRUE(e.dialog.paste_button()->isEnabled());
    e.dialog.paste_rows();
    // The second paste shows that rows are added at the end each time and that the selection moves
    // to the latest ones, rows 3 and 4, leaving out the first paste's rows 1 and 2.
    e.dialog.paste_rows();
    EXPECT_EQ(dump(second), R"([{"tag": "X"}, {"tag": "A", "message": "one"}, {"tag": "B", "message": "two"}, )"
                            R"({"tag": "A", "message": "one"}, {"tag": "B", "message": "two"}])");
    QList<int> selected;
    for (const QModelIndex& i : e.dialog.table()->selectionModel()->selectedRows())
        selected << i.row();
    // The order of selectedRows() is not something to rely on, so the rows are sorted before the
    // comparison.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (QList<int>{3, 4}));
    // The pasted rows are their own records.
    second[3].as_dict().set(QStringLiteral("tag"), Value("Z"));
    EXPECT_EQ(second[1].as_dict().get(u"tag"), Value("A"));
}

TEST(AlarmListDialog, TagDoubleClickTakesThePickedName)
{
    List alarms = rows(R"([{"tag":"Old"}])");
    Editor e(alarms, List(), List(), [] { return rows(R"([{"name":"Pump.Run"}])"); });
    e.prompter.answer(widgets::RecordingPrompter::Cancel{});
    // The signal is emitted directly, so no mouse event or cell position is needed offscreen.
    // Cancelling the picker has to leave both the tag and the changed state alone.
    emit e.dialog.table()->cellDoubleClicked(0, 0);
    EXPECT_FALSE(e.dialog.changed());
    EXPECT_EQ(alarms[0].as_dict().get(u"tag"), Value("Old"));
    // This action runs on the picker while it is open, choosing the first tag and confirming it.
    // For any other dialog it returns 0, a rejection, and the tag checks below then fail.
    e.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* d) {
        auto* picker = qobject_cast<widgets::TagBrowserDialog*>(d);
        if (picker == nullptr)
            return 0;
        picker->view()->setCurrentIndex(picker->view()->model()->index(0, 0));
        picker->confirm_button()->click();
        return picker->result();
    }));
    emit e.dialog.table()->cellDoubleClicked(0, 0);
    EXPECT_EQ(alarms[0].as_dict().get(u"tag"), Value("Pump.Run"));
    EXPECT_EQ(e.dialog.table()->item(0, 0)->text(), QStringLiteral("Pump.Run"));
    EXPECT_TRUE(e.dialog.changed());
    emit e.dialog.table()->cellDoubleClicked(0, 3);  // the Priority cell: nothing
    // Two prompts in all, the cancelled picker and the confirmed one; the double click on Priority
    // added none.
    EXPECT_EQ(e.prompter.calls().size(), 2u);
}

}  // namespace

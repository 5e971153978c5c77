/*
 * Drives the managers for popup dialogs and master templates through their buttons and cells, then
 * checks the list, the changed flag and the prompts. Both managers edit the list they are given,
 * so the tests read results from their own variable. Answers to prompts are queued before the
 * click that asks for them, and calls() keeps growing through a test. Deletions are passed on
 * through callables, which the tests connect to the clearing of references, since a freed id can
 * be given out again.
 */
#include "features/dialog_list/ui/dialog_manager_dialog.h"
#include "features/dialog_list/ui/master_manager_dialog.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/touch/touch_test_helpers.h"
#include "features/dialog_list/core/list_references.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using widgets::RecordingPrompter;
using widgets::PromptKind;

List parse_list(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// List order is kept, so a comparison checks where a record was inserted or removed as well as
// which ones are there.
QList<std::int64_t> ids(const List& l, QStringView key)
{
    QList<std::int64_t> out;
    for (const Value& v : l)
        out << integer(v, key);
    return out;
}

// Going through the selection model allows single cells in several rows, and Select adds each one
// to those before it. The clearing at the start keeps an earlier selection from mixing in.
void select_cells(QTableWidget* t, std::initializer_list<std::pair<int, int>> cells)
{
    t->clearSelection();
    for (const auto& [row, col] : cells)
        t->selectionModel()->select(t->model()->index(row, col), QItemSelectionModel::Select);
}

// ASSERT_NE leaves only this helper when the button is missing. The test itself goes on, but it is
// marked as failed and the null pointer is not used.
void click(QDialog& d, const QString& label)
{
    QPushButton* b = test::find_button(d, label);
    ASSERT_NE(b, nullptr) << label.toStdString();
    b->click();
}

// ------------------------------------------------------------ popup dialogs

TEST(DialogManager, AddGivesTheLowestFreeIdAndDefaults)
{
    RecordingPrompter prompter;
    List dialogs;
    DialogManagerDialog d(dialogs, prompter);
    EXPECT_FALSE(d.changed);
    click(d, QStringLiteral("+ Add Dialog"));
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(json_dump(Value(dialogs), -1),
              QByteArrayLiteral(R"([{"dialog_id": 1, "name": "Dialog 1", "width": 400, "height": 300, "canvas": {}, )"
                                R"("auto_open_tag": "", "auto_open_value": ""}])"));
    EXPECT_EQ(d._table->rowCount(), 1);

    // Ids 1, 2 and 4 leave 3 free. The new record takes it but is appended at the end, and its
    // default name follows the id, not the row number.
    List gappy = parse_list(R"([{"dialog_id": 1}, {"dialog_id": 2}, {"dialog_id": 4}])");
    DialogManagerDialog g(gappy, prompter);
    click(g, QStringLiteral("+ Add Dialog"));
    EXPECT_EQ(ids(gappy, u"dialog_id"), (QList<std::int64_t>{1, 2, 4, 3}));
    EXPECT_EQ(str(gappy[3], u"name"), QStringLiteral("Dialog 3"));
    // Missing keys show their defaults without being written.
    EXPECT_EQ(g._table->item(0, 2)->text(), QStringLiteral("400"));
    EXPECT_EQ(g._table->item(0, 3)->text(), QStringLiteral("300"));
    EXPECT_FALSE(gappy[0].as_dict().contains(u"width"));
}

TEST(DialogManager, CellEditsFollowTheParseAndMinimumRules)
{
    struct Case {
        int col;
        const char* text;
        const char* key;
        const char* stored;  // JSON of the stored value
    };
    // Numbers are trimmed and must be whole: " 640 " gives 640 and "+700" gives 700. A number
    // below the minimum is raised to it, so 50 and -5 become 120 for the width and 10 becomes 80
    // for the height. Letters, a fraction, an empty text or a number too large keep the old 500.
    // The other columns are trimmed and may be empty, and the auto-open value stays a string even
    // for "1".
    const Case cases[] = {
        {2, " 640 ", "width", "640"},    {2, "50", "width", "120"},    {2, "-5", "width", "120"},
        {2, "+700", "width", "700"},     {2, "abc", "width", "500"},   {2, "12.5", "width", "500"},
        {2, "", "width", "500"},         {2, "99999999999999999999", "width", "500"},
        {3, "10", "height", "80"},       {3, "250", "height", "250"},
        {1, "  Alarm  ", "name", "\"Alarm\""}, {1, "", "name", "\"\""},
        {4, " Tank.High ", "auto_open_tag", "\"Tank.High\""}, {5, " 1 ", "auto_open_value", "\"1\""},
    };
    RecordingPrompter prompter;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " <- '" << c.text << "'");
        // Each case starts from a fresh record, so the 500 seen after a rejected text is the value
        // from before the edit.
        List dialogs = parse_list(R"([{"dialog_id": 1, "name": "Dialog 1", "width": 500, "height": 300}])");
        DialogManagerDialog d(dialogs, prompter);
        // Setting the item's text makes the table emit itemChanged, as a finished edit by the user
        // does.
        d._table->item(0, c.col)->setText(QString::fromUtf8(c.text));
        EXPECT_TRUE(d.changed);  // also when a number was not taken
        EXPECT_EQ(json_dump(dialogs[0].as_dict().get(QString::fromLatin1(c.key)), -1), QByteArray(c.stored));
    }
    // The upper limit is the largest 32-bit int. One more is rejected and not cut down to the
    // limit, unlike a value below the minimum.
    EXPECT_EQ(parse_dialog_extent(QStringLiteral("2147483647"), 120), 2147483647);
    EXPECT_EQ(parse_dialog_extent(QStringLiteral("2147483648"), 120), std::nullopt);
}

TEST(DialogManager, EditingStartsByKeyNeverByDoubleClickAndTheIdIsFixed)
{
    RecordingPrompter prompter;
    List dialogs = parse_list(R"([{"dialog_id": 7, "name": "Alarm"}])");
    DialogManagerDialog d(dialogs, prompter);
    // Double-click is left out of the triggers because on the auto-open tag column it opens the
    // tag picker, and an editor would open along with it.
    EXPECT_EQ(d._table->editTriggers(), QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The id cannot be edited because widgets refer to a dialog by this number.
    EXPECT_FALSE(d._table->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(d._table->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(d._table->item(0, 4)->toolTip(), QStringLiteral("Double-click to browse available tags"));
    QStringList headers;
    for (int c = 0; c < d._table->columnCount(); ++c)
        headers << d._table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Width"),
                                    QStringLiteral("Height"), QStringLiteral("Auto-open Tag"),
                                    QStringLiteral("Auto-open Value")}));
}

TEST(DialogManager, TheAutoOpenTagPicker)
{
    RecordingPrompter prompter;
    List dialogs = parse_list(R"([{"dialog_id": 1, "auto_open_tag": "Old"}])");
    // The picker callable returns this variable by reference capture, so the test changes the
    // outcome between calls: nullopt means cancelled, an empty string means accepted without a
    // name.
    std::optional<QString> answer;
    QStringList offered;
    QString preselected;
    int picks = 0;
    DialogManagerHooks hooks;
    hooks.tag_source = [] { return parse_list(R"([{"name": "Tank.High"}, {"name": "Door"}])"); };
    hooks.pick_tag = [&](QWidget*, const List& tags, const QString& current) {
        ++picks;
        offered.clear();
        for (const Value& t : tags)
            offered << str(t, u"name");
        preselected = current;
        return answer;
    };
    DialogManagerDialog d(dialogs, prompter, hooks);

    // The handler is called directly with a row and a column, so no mouse position has to be
    // worked out.
    d._on_cell_double_clicked(0, 1);  // another column: nothing
    EXPECT_EQ(picks, 0);
    d._on_cell_double_clicked(0, DialogManagerDialog::_COL_AUTO_TAG);  // cancelled
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Tank.High"), QStringLiteral("Door")}));
    EXPECT_EQ(preselected, QStringLiteral("Old"));
    EXPECT_FALSE(d.changed);
    // An empty pick leaves the old tag in place, so the picker cannot be used to clear it. Editing
    // the cell to an empty text can.
    answer = QString();  // accepted without a name
    d._on_cell_double_clicked(0, DialogManagerDialog::_COL_AUTO_TAG);
    EXPECT_FALSE(d.changed);
    answer = QStringLiteral("Door");
    d._on_cell_double_clicked(0, DialogManagerDialog::_COL_AUTO_TAG);
    EXPECT_TRUE(d.changed);
    // A pick has to reach both the record and the visible cell, so the two are checked separately.
    EXPECT_EQ(str(dialogs[0], u"auto_open_tag"), QStringLiteral("Door"));
    EXPECT_EQ(d._table->item(0, 4)->text(), QStringLiteral("Door"));
}

TEST(DialogManager, DeleteAsksThenRemovesTheRowsAndClearsTheirReferences)
{
    RecordingPrompter prompter;
    List dialogs = parse_list(R"([{"dialog_id": 1}, {"dialog_id": 2}, {"dialog_id": 3}, {"dialog_id": 4}])");
    const Value project = json_parse(QByteArrayLiteral(
        R"({"screens": [{"canvas": {"widgets": [{"target_dialog_id": 2}, {"target_dialog_id": 3}]}}]})"));
    DialogManagerHooks hooks;
    QList<std::int64_t> deleted;
    // The hook gets the id of each removed dialog, since the manager knows only its own list and
    // not the project whose widgets refer to it.
    hooks.dialog_deleted = [&](std::int64_t id) {
        deleted << id;
        clear_dialog_references(project, id);
    };
    DialogManagerDialog d(dialogs, prompter, hooks);

    // Starts from no selection, whatever the table selected when it was filled.
    d._table->clearSelection();
    click(d, QStringLiteral("Delete"));  // nothing selected: nothing asked
    EXPECT_TRUE(prompter.calls().empty());

    // Two of the three cells lie in row 1. The row is listed once and the rows come in ascending
    // order, so a row is not deleted twice.
    select_cells(d._table, {{1, 0}, {3, 2}, {1, 1}});
    EXPECT_EQ(d._selected_rows(), (QList<int>{1, 3}));
    prompter.answer(QMessageBox::No);
    click(d, QStringLiteral("Delete"));
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].title, QStringLiteral("Delete Dialog"));
    EXPECT_EQ(prompter.calls()[0].text, QStringLiteral("Delete the selected dialog(s)?"));
    EXPECT_FALSE(d.changed);
    EXPECT_EQ(dialogs.size(), 4);

    select_cells(d._table, {{1, 0}, {3, 2}});
    prompter.answer(QMessageBox::Yes);
    click(d, QStringLiteral("Delete"));
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(ids(dialogs, u"dialog_id"), (QList<std::int64_t>{1, 3}));
    // Removing row 3 before row 1 keeps the remaining index valid. The other way round, id 4 would
    // have moved up to row 2 and row 3 would no longer exist.
    EXPECT_EQ(deleted, (QList<std::int64_t>{4, 2}));  // highest row first
    EXPECT_EQ(json_dump(project, -1),
              QByteArrayLiteral(R"({"screens": [{"canvas": {"widgets": [{"target_dialog_id": null}, {"target_dialog_id": 3}]}}]})"));

    // The freed id is given again, and nothing still points at it.
    click(d, QStringLiteral("+ Add Dialog"));
    EXPECT_EQ(ids(dialogs, u"dialog_id"), (QList<std::int64_t>{1, 3, 2}));
}

TEST(DialogManager, DesignNeedsExactlyOneRow)
{
    RecordingPrompter prompter;
    List dialogs = parse_list(R"([{"dialog_id": 5, "name": "A"}, {"dialog_id": 6, "name": "B"}])");
    DialogManagerDialog d(dialogs, prompter);
    // Shown first so that isVisible() can tell a refused request, which leaves the window open,
    // from an accepted one, which closes it.
    d.show();
    select_cells(d._table, {{0, 1}, {1, 1}});
    click(d, QStringLiteral("Design\u2026"));
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].kind, PromptKind::Information);
    EXPECT_EQ(prompter.calls()[0].title, QStringLiteral("Design Dialog"));
    EXPECT_EQ(prompter.calls()[0].text, QStringLiteral("Select exactly one dialog to design."));
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.design_dialog_id);

    d._table->item(1, 1)->setText(QStringLiteral("Renamed"));
    // Two cells of the same row count as one row, so this selection is enough.
    select_cells(d._table, {{1, 1}, {1, 3}});
    click(d, QStringLiteral("Design\u2026"));
    // The caller gets the id of the record and not its row: row 1 holds id 6. The rename made just
    // before is already in the list, and changed stays set so that the caller can see it.
    EXPECT_EQ(d.design_dialog_id, 6);
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(str(dialogs[1], u"name"), QStringLiteral("Renamed"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
}

// ------------------------------------------------------------ master templates

TEST(MasterManager, AddTakesTheLowestFreeIdAndTheTypedName)
{
    struct Case {
        const char* masters;
        // A name has three outcomes: cancelled adds nothing, an empty or blank text takes the
        // default made from the id, and other text is trimmed and used.
        std::optional<QString> typed;  // nullopt: cancelled
        const char* added;             // JSON of the new entry, or "" for none
    };
    // Ids 2 and 3 leave 1 free, so a blank name becomes Master 1. A record without an id takes up
    // none, so 1 is free there too. The last accepted case adds a second Frame: names may repeat,
    // since the id tells masters apart.
    const Case cases[] = {
        {R"([{"master_id": 1}, {"master_id": 2}, {"master_id": 4}])", QStringLiteral("  Frame  "),
         R"({"master_id": 3, "name": "Frame", "canvas": {"widgets": []}})"},
        {R"([{"master_id": 2}, {"master_id": 3}])", QStringLiteral("   "),
         R"({"master_id": 1, "name": "Master 1", "canvas": {"widgets": []}})"},
        {R"([{"name": "no id"}])", QString(), R"({"master_id": 1, "name": "Master 1", "canvas": {"widgets": []}})"},
        {R"([{"master_id": 1, "name": "Frame"}])", QStringLiteral("Frame"),
         R"({"master_id": 2, "name": "Frame", "canvas": {"widgets": []}})"},
        {R"([])", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masters);
        RecordingPrompter prompter;
        List masters = parse_list(c.masters);
        // Taken before the click because the dialog adds to this same list. It is then also the
        // index of the new entry.
        const qsizetype before = masters.size();
        MasterManagerDialog d(masters, prompter);
        if (c.typed)
            prompter.answer(*c.typed);
        else
            prompter.answer(RecordingPrompter::Cancel{});
        click(d, QStringLiteral("+ Add Master"));
        ASSERT_GE(prompter.calls().size(), 1u);
        EXPECT_EQ(prompter.calls()[0].title, QStringLiteral("New Master Template"));
        EXPECT_EQ(prompter.calls()[0].text, QStringLiteral("Name:"));
        // An empty expected text marks the cancelled case, which must leave both the list and the
        // flag as they were.
        if (!*c.added) {
            EXPECT_EQ(masters.size(), before);
            EXPECT_FALSE(d.changed);
            continue;
        }
        ASSERT_EQ(masters.size(), before + 1);
        EXPECT_EQ(json_dump(masters[before], -1), QByteArray(c.added));
        EXPECT_TRUE(d.changed);
        EXPECT_EQ(d._table->rowCount(), int(masters.size()));
        EXPECT_EQ(prompter.calls().size(), 1u);  // opened with the defaults: no assignment offered
    }
    // An entry without an id shows its row number.
    RecordingPrompter prompter;
    MasterManagerDialog d(parse_list(R"([{"master_id": 5}, {"name": "x"}])"), prompter);
    // The second entry has no master_id, so its row index 1 is shown as 2.
    EXPECT_EQ(d._table->item(1, 0)->text(), QStringLiteral("2"));
}

TEST(MasterManager, ANewMasterIsOfferedToTheCurrentScreenUntilAccepted)
{
    // The empty name covers a caller that cannot name its screen. The question then says "the
    // current screen" where it would otherwise quote the name.
    for (const QString& screen : {QStringLiteral("Main"), QString()}) {
        RecordingPrompter prompter;
        List masters;
        QList<std::int64_t> assigned;
        MasterManagerOptions options;
        options.current_screen_name = screen;
        // The offer depends on this flag: a screen that already has a master would not need one.
        options.current_screen_has_master = false;
        options.assign_to_current_cb = [&](std::int64_t id) { assigned << id; };
        MasterManagerDialog d(masters, prompter, options);

        // One click asks twice, first for the name and then whether to assign, so two answers are
        // queued in that order.
        prompter.answer(QStringLiteral("Frame"));
        prompter.answer(QMessageBox::No);
        click(d, QStringLiteral("+ Add Master"));
        ASSERT_EQ(prompter.calls().size(), 2u);
        EXPECT_EQ(prompter.calls()[1].title, QStringLiteral("New Master Template"));
        EXPECT_EQ(prompter.calls()[1].text,
                  QStringLiteral("Assign \"Frame\" to ") +
                      (screen.isEmpty() ? QStringLiteral("the current screen") : QStringLiteral("\"Main\"")) +
                      QStringLiteral(" now, so it is actually visible somewhere? (Change this anytime in Screen "
                                     "Settings' \"Master\" column.)"));
        EXPECT_TRUE(assigned.isEmpty());

        prompter.answer(QString());
        prompter.answer(QMessageBox::Yes);
        click(d, QStringLiteral("+ Add Master"));
        // The declined master stayed in the list with id 1, so the second one gets 2, and that is
        // the id handed to the callable.
        EXPECT_EQ(assigned, QList<std::int64_t>{2});
        // Only the name is answered this time. Accepting the offer ended it, so the total is two
        // prompts, two more and then one, which makes five.
        prompter.answer(QString());
        click(d, QStringLiteral("+ Add Master"));  // asked no more
        EXPECT_EQ(prompter.calls().size(), 5u);
        EXPECT_EQ(masters.size(), 3);
    }
}

TEST(MasterManager, EditDeleteExportAndImport)
{
    RecordingPrompter prompter;
    List masters = parse_list(R"([{"master_id": 1, "name": "Frame"}, {"master_id": 2, "name": "Alarm bar"}])");
    // Main uses master 2 and Trend uses master 1, so deleting one of them shows that only its own
    // screen is cleared.
    const List screens = parse_list(R"([{"name": "Main", "master_id": 2}, {"name": "Trend", "master_id": 1}])");
    QList<std::optional<std::int64_t>> exported;
    int imports = 0;
    MasterManagerOptions options;
    options.export_master_cb = [&](std::optional<std::int64_t> id) { exported << id; };
    options.import_master_cb = [&] { ++imports; };
    options.master_deleted = [&](std::int64_t id) { clear_master_references(screens, id); };
    MasterManagerDialog d(masters, prompter, options);
    EXPECT_EQ(d._table->selectionBehavior(), QAbstractItemView::SelectRows);

    // Without exactly one row: Edit and Export say so, Delete does nothing.
    d._table->selectAll();
    click(d, QStringLiteral("Edit\u2026"));
    click(d, QStringLiteral("Export\u2026"));
    click(d, QStringLiteral("Delete"));
    ASSERT_EQ(prompter.calls().size(), 2u);
    EXPECT_EQ(prompter.calls()[0].title, QStringLiteral("Edit Master"));
    EXPECT_EQ(prompter.calls()[0].text, QStringLiteral("Select exactly one master to edit."));
    EXPECT_EQ(prompter.calls()[1].title, QStringLiteral("Export Master"));
    EXPECT_EQ(prompter.calls()[1].text, QStringLiteral("Select exactly one master to export."));
    EXPECT_TRUE(exported.isEmpty());

    d._table->selectRow(1);
    click(d, QStringLiteral("Export\u2026"));
    // Row 1 holds master 2, and the callable gets that id. Exporting reads the list without
    // altering it, so changed stays false.
    EXPECT_EQ(exported, (QList<std::optional<std::int64_t>>{2}));
    EXPECT_FALSE(d.changed);

    // The answer has to be queued before the click, because the deletion asks first and acts only
    // on Yes.
    prompter.answer(QMessageBox::Yes);
    click(d, QStringLiteral("Delete"));
    EXPECT_EQ(prompter.calls().back().title, QStringLiteral("Delete Master"));
    EXPECT_EQ(prompter.calls().back().text,
              QStringLiteral("Delete master \"Alarm bar\"? Any screen currently assigned to it will show no master."));
    EXPECT_EQ(ids(masters, u"master_id"), QList<std::int64_t>{1});
    EXPECT_TRUE(d.changed);
    // The screen that showed it no longer names an id the next master takes.
    EXPECT_EQ(json_dump(Value(screens), -1),
              QByteArrayLiteral(R"([{"name": "Main", "master_id": null}, {"name": "Trend", "master_id": 1}])"));

    // Import: the callable appends; the table follows even when nothing came.
    d.changed = false;
    click(d, QStringLiteral("Import\u2026"));
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(d.changed);

    // A double-click edits the row.
    d.show();
    // After the deletion row 0 is Frame with id 1, the only master left.
    d._table->selectRow(0);
    // Signals are public in Qt, so the test can emit this one itself and does not need a real
    // mouse event on the cell.
    emit d._table->cellDoubleClicked(0, 1);
    // The member result holds the id of the master to edit and hides the function of the same name
    // in QDialog. The dialog's own return code has to be read with the qualified call.
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.QDialog::result(), QDialog::Accepted);
}

TEST(MasterManager, WithoutCallablesExportAndImportChangeNothing)
{
    RecordingPrompter prompter;
    List masters = parse_list(R"([{"master_id": 1, "name": "Frame"}])");
    MasterManagerDialog d(masters, prompter);
    // One row is selected so that Export gets past its row check, which would otherwise prompt,
    // and reaches the point where it needs its callable.
    d._table->selectRow(0);
    click(d, QStringLiteral("Export\u2026"));
    click(d, QStringLiteral("Import\u2026"));
    // Import reports a change when its callable has run, even if nothing was added. Without one it
    // must leave the flag alone.
    EXPECT_FALSE(d.changed);
    EXPECT_TRUE(prompter.calls().empty());
}

}  // namespace
}  // namespace hmi

// The Project To-Do List window, offscreen, its questions answered through
// the prompter.
#include "dialogs/project_todo_dialog.h"

#include "dialogs/prompter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

TodoItem todo(const char* text, bool done = false, const char* source = "import")
{
    return TodoItem{QString::fromUtf8(text), done, QString(), QString::fromUtf8(source), QString()};
}

// The fixture owns what the dialogs point to (prompter, clock, list of opened URLs). Each dialog
// is a local of its test and so is destroyed before them.
class TodoDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The dialog gets the caller's list by reference, and editable windows change it in place; the
    // list must therefore outlive the dialog.
    std::unique_ptr<ProjectTodoDialog> open(TodoList& items, const QString& project, bool read_only = false)
    {
        TodoDialogEnv env;
        env.prompter = &prompter_;
        env.clock = &clock_;
        // The comma expression records the URL and then returns true, which reports it as opened
        // without starting any program.
        env.open_url = [this](const QUrl& url) { return opened_.append(url), true; };
        // No parent widget is given, so the unique_ptr is the only owner.
        auto d = std::make_unique<ProjectTodoDialog>(items, project, std::move(env), nullptr, read_only);
        d->show();
        return d;
    }
    QString project() const { return dir_.filePath(QStringLiteral("Line.hmi")); }
    QString list_file() const { return dir_.filePath(QStringLiteral("Line.todo.json")); }
    static QStringList column(const ProjectTodoDialog& d, int col)
    {
        QStringList out;
        // Column 0 holds a check box and no useful text, so the row's index in the to-do list
        // stands for it. That also shows how rows map to items while the filter is on.
        for (int r = 0; r < d.tbl->rowCount(); ++r)
            out << (col == 0 ? QString::number(d._index(r)) : d.tbl->item(r, col)->text());
        return out;
    }
    // The refill a tick queues.
    static void settle() { QCoreApplication::processEvents(); }

    QTemporaryDir dir_;
    RecordingPrompter prompter_;
    // A fixed time lets the save test expect an exact stamp.
    FixedWallClock clock_{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2))};
    QList<QUrl> opened_;
};

TEST_F(TodoDialog, TheTableShowsTheListAndTheFilterHidesDoneItems)
{
    TodoList items{todo("Wire E-stop", true), todo("Scale"), todo("Label printer", false, "user")};
    // An empty project path means there is no list file yet; the header says so, and no notes
    // button is made.
    auto d = open(items, QString());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Project To-Do List"));
    EXPECT_EQ(d->size(), QSize(1000, 560));
    EXPECT_TRUE(d->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(d->head->text(), QStringLiteral("<b>2 open</b> of 3 items &nbsp;\u00b7&nbsp; <span "
                                              "style='color:#475569'>tick items off and note what you "
                                              "built</span><br><span style='color:#94a3b8'>not saved yet</span>"));
    EXPECT_EQ(d->btn_notes, nullptr);
    EXPECT_EQ(column(*d, 1), (QStringList{"Wire E-stop", "Scale", "Label printer   (added by you)"}));
    EXPECT_EQ(d->tbl->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(d->tbl->item(0, 1)->foreground().color(), QColor(QStringLiteral("#64748b")));
    // No brush means the open item keeps the default text colour; only the done one is greyed.
    EXPECT_EQ(d->tbl->item(1, 1)->foreground().style(), Qt::NoBrush);
    for (int col : {1, 3})
        EXPECT_FALSE(d->tbl->item(0, col)->flags() & Qt::ItemIsEditable) << col;
    EXPECT_TRUE(d->tbl->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(d->tbl->item(0, 2)->flags() & Qt::ItemIsEditable);

    d->show_done->setChecked(false);
    // Row 0 now stands for item 1, so handlers must go through the index and not use the row
    // number directly.
    EXPECT_EQ(column(*d, 0), (QStringList{"1", "2"}));
    // The counts cover the whole list, not just the rows that are shown.
    EXPECT_EQ(d->head->text().left(26), QStringLiteral("<b>2 open</b> of 3 items &"));
    d->show_done->setChecked(true);
    EXPECT_EQ(column(*d, 0), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(d->tbl->item(0, 0)->checkState(), Qt::Checked);
    // Refilling the table sets check states too, and these must not be taken for the user's ticks.
    EXPECT_EQ(items, (TodoList{todo("Wire E-stop", true), todo("Scale"), todo("Label printer", false, "user")}));
}

TEST_F(TodoDialog, TheHeaderEscapesThePathAndTheNotesOpenThroughTheOpener)
{
    // The < and & in the folder name would break the header's rich text if the path went in
    // unescaped.
    const QString folder = dir_.filePath(QStringLiteral("A<&B"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile notes(folder + QStringLiteral("/PROJECT_NOTES.md"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    TodoList items;
    auto d = open(items, folder + QStringLiteral("/Line.hmi"));
    EXPECT_TRUE(d->head->text().startsWith(QStringLiteral("<b>0 open</b> of 0 items")));
    EXPECT_TRUE(d->head->text().endsWith(QStringLiteral("A&lt;&amp;B/Line.todo.json</span>"))) << d->head->text().toStdString();
    EXPECT_EQ(d->tbl->rowCount(), 0);
    ASSERT_NE(d->btn_notes, nullptr);
    d->btn_notes->click();
    EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/PROJECT_NOTES.md"))});
}

TEST_F(TodoDialog, TickingAndUntickingOrANoteTypedBackLeaveNoChange)
{
    TodoList items{todo("A"), todo("B", true)};
    auto d = open(items, project());
    d->show_done->setChecked(false);
    ASSERT_EQ(d->tbl->rowCount(), 1);
    d->tbl->item(0, 0)->setCheckState(Qt::Checked);  // the cell that emits is refilled after it returns
    EXPECT_TRUE(items[0].done);
    // The list is updated at once, while the table still shows the row until the queued refill has
    // run.
    EXPECT_TRUE(d->changed());
    settle();
    EXPECT_EQ(d->tbl->rowCount(), 0);
    EXPECT_TRUE(d->head->text().startsWith(QStringLiteral("<b>0 open</b>")));
    d->show_done->setChecked(true);
    d->tbl->item(0, 0)->setCheckState(Qt::Unchecked);
    settle();
    // changed() compares with the list as it was opened, so undoing an edit clears it; a flag set
    // by each edit would stay on.
    EXPECT_FALSE(d->changed());

    d->tbl->item(1, 2)->setText(QStringLiteral("  built it "));
    // A note keeps its outer spaces, unlike the text of an added item.
    EXPECT_EQ(items[1].note, QStringLiteral("  built it "));
    EXPECT_TRUE(d->changed());
    d->tbl->item(1, 2)->setText(QString());
    EXPECT_FALSE(d->changed());
    d->reject();
    // With nothing changed, closing asks no question and writes no file.
    EXPECT_TRUE(prompter_.calls().empty());
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(QFile::exists(list_file()));
}

TEST_F(TodoDialog, AddingTrimsTheTextAndOnlyOwnItemsAreRemoved)
{
    TodoList items{todo("From the brief")};
    auto d = open(items, project());
    // Answers are set before the call that asks. A cancelled prompt and one with only white space
    // both add nothing.
    prompter_.answer(RecordingPrompter::Cancel{});
    d->_add();
    prompter_.answer(QStringLiteral(" \n  \t"));
    d->_add();
    EXPECT_EQ(items.size(), 1u);
    // Only the outer white space goes; the line break inside the text stays.
    prompter_.answer(QStringLiteral("\n  Wire the horn\nthen test it \n\n"));
    d->_add();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], todo("Wire the horn\nthen test it", false, "user"));
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::MultiLineText);
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Add to-do item"));
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("What still has to be done?"));
    EXPECT_EQ(d->tbl->rowCount(), 2);

    // A current cell of -1, -1 means that no row is selected. Remove then does nothing, so the
    // count stays at the three prompts from adding.
    d->tbl->setCurrentCell(-1, -1);
    d->_remove();  // no current row
    EXPECT_EQ(prompter_.calls().size(), 3u);
    d->tbl->setCurrentCell(0, 1);
    // An imported item is refused with a message, which is the fourth prompt; the item stays.
    d->_remove();
    ASSERT_EQ(prompter_.calls().size(), 4u);
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Remove item"));
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("This item comes from the brief import. Tick it off (Done) instead -- or add a note "
                             "why it isn't needed."));
    d->tbl->setCurrentCell(1, 1);
    d->_remove();
    EXPECT_EQ(items, TodoList{todo("From the brief")});
    EXPECT_EQ(d->tbl->rowCount(), 1);
    // An item of the user's own goes without a question, so there is no fifth prompt.
    EXPECT_EQ(prompter_.calls().size(), 4u);
}

TEST_F(TodoDialog, SaveStampsItemsByPositionAndText)
{
    TodoList items{todo("A"), todo("B", false, "user"), todo("C"), todo("D")};
    auto d = open(items, project());
    d->tbl->setCurrentCell(1, 0);
    // Leaves A, C, D. Saving compares each position with the list as opened: A still matches A,
    // but C now stands where B was and D where C was, so both are stamped although nobody edited
    // them.
    d->_remove();
    d->_save();
    const QString you = QStringLiteral("2025-03-07 09:05:02 by you");
    EXPECT_EQ(items[0].updated, QString());
    EXPECT_EQ(items[1].updated, you);
    EXPECT_EQ(items[2].updated, you);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->changed());
    // Reading the file back gives the same list, new stamps included.
    EXPECT_EQ(project_todo::load(project()), std::optional<TodoList>(items));
}

TEST_F(TodoDialog, ClosingWithChangesAsksToSaveDiscardOrCancel)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool open_after;
        bool written;
    } cases[] = {
        {"cancel", QMessageBox::Cancel, true, false},
        {"discard", QMessageBox::Discard, false, false},
        {"save", QMessageBox::Save, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a list file, so its existence afterwards depends on that case
        // alone, whatever the order of the table.
        QFile::remove(list_file());
        TodoList items{todo("A")};
        auto d = open(items, project());
        d->tbl->item(0, 0)->setCheckState(Qt::Checked);
        settle();
        prompter_.answer(c.answer);
        d->reject();
        // The prompter keeps its calls across the cases, so the checks look at the latest one.
        ASSERT_FALSE(prompter_.calls().empty());
        EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Save your changes to the to-do list?"));
        EXPECT_EQ(prompter_.calls().back().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_EQ(d->isVisible(), c.open_after);
        EXPECT_EQ(QFile::exists(list_file()), c.written);
        // Cancel leaves the window open with no result set. QDialog starts at 0, which is
        // Rejected, so cancel and discard expect the same.
        EXPECT_EQ(d->result(), c.written ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST_F(TodoDialog, ASaveThatCannotWriteLeavesTheWindowOpen)
{
    TodoList items{todo("A")};
    auto unsaved = open(items, QString());
    unsaved->tbl->item(0, 0)->setCheckState(Qt::Checked);
    settle();
    prompter_.answer(QMessageBox::Save);
    unsaved->reject();
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Save the project first."));
    EXPECT_TRUE(unsaved->isVisible());
    // A save that fails must not leave a stamp on the items.
    EXPECT_EQ(items[0].updated, QString());

    // A folder occupying the list file's .tmp name makes the write fail.
    ASSERT_TRUE(QDir().mkpath(list_file() + QStringLiteral(".tmp")));
    auto d = open(items, project());
    // The first window ticked this item in the shared list, so unticking is the change that the
    // second window sees.
    d->tbl->item(0, 0)->setCheckState(Qt::Unchecked);
    settle();
    d->_save();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Critical);
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(QStringLiteral("Could not save the list: ")));
    EXPECT_TRUE(d->isVisible());
    // The edits still count as unsaved, so a failed save does not lose track of them.
    EXPECT_TRUE(d->changed());
}

TEST_F(TodoDialog, ReadOnlyShowsItsCopyAndCannotEdit)
{
    TodoList run{todo("A"), todo("B", true)};
    auto d = open(run, project(), true);
    EXPECT_EQ(d->btn_save, nullptr);
    EXPECT_EQ(d->btn_remove, nullptr);
    EXPECT_EQ(d->tbl->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int col = 0; col < 4; ++col) {
        EXPECT_FALSE(d->tbl->item(0, col)->flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) << col;
    }
    EXPECT_TRUE(d->head->text().contains(QStringLiteral("read-only here; the AI ticks items off as it builds them")));
    // Setting the state from code works in spite of the item flags, so the dialog itself has to
    // ignore it.
    d->tbl->item(0, 0)->setCheckState(Qt::Checked);
    settle();
    EXPECT_FALSE(d->items()[0].done);

    // The caller's list is not read again; a new copy is shown.
    run[0].done = true;
    d->show_done->setChecked(false);
    // Item A is done in run but still open in the dialog's copy, so the filter keeps its row.
    EXPECT_EQ(d->tbl->rowCount(), 1);
    TodoList next = run;
    next[0].note = QStringLiteral("built by AI");
    d->show_items(next);
    // The filter is still on when the new list arrives, and both items in it are done.
    EXPECT_EQ(d->tbl->rowCount(), 0);
    d->show_done->setChecked(true);
    EXPECT_EQ(d->tbl->item(0, 2)->text(), QStringLiteral("built by AI"));
    EXPECT_TRUE(d->head->text().startsWith(QStringLiteral("<b>0 open</b> of 2")));
    d->reject();
    // Closing a read-only window never asks about saving.
    EXPECT_TRUE(prompter_.calls().empty());
    EXPECT_FALSE(d->isVisible());
}

}  // namespace
}  // namespace hmi::test

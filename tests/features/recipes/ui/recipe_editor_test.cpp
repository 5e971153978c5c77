// The recipe editor on a real recipe file: the read-only window builds no
// edit controls or handlers, a lookup shows its one row or none, a cell edit
// is written as typed and a refused one reloads, deletes go bottom-up,
// duplicates take the next free "_Copy" name, the export adds ".csv", and
// keyboard mode edits a cell through the on-screen keyboard.
#include "features/recipes/ui/recipe_editor_dialog.h"

#include "dialogs/prompter.h"
#include "dialogs/touch/touch_answers.h"
#include "features/recipes/core/recipe_db.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

// Each test starts from a new folder and a recipe file with three rows saved in the order A, B,
// Mix. The table lists newest first, so Mix is row 0, B is row 1 and A is row 2; the row numbers
// in the tests below rest on that order.
class RecipeEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        path_ = tmp_.filePath(QStringLiteral("Line_Mix_recipe.db"));
        // The order of the names sets the table's columns: Speed is column 0, Temp is column 1,
        // and the key Batch comes last as column 2.
        store_.open_database(path_, {QStringLiteral("Speed"), QStringLiteral("Temp")}, QStringLiteral("Batch"));
        // Speed gets the same text as the key, so a row can be recognised by either column. Temp
        // is left out, which gives the tests a column that holds no value.
        for (const char* batch : {"A", "B", "Mix"})
            store_.save_values(path_, Dict{{"Batch", Value(batch)}, {"Speed", Value(batch)}}, QStringLiteral("Batch"));
    }
    // Temp has a description that is present but empty, while Batch has none at all. The first
    // heads its column with an empty text, the second falls back to the tag name.
    Dict entry() const
    {
        return Dict{{"recipe_id", Value(1)},
                    {"name", Value("Mix")},
                    {"unique_tag", Value("Batch")},
                    {"tag_descriptions", Value(Dict{{"Speed", Value("Line speed")}, {"Temp", Value("")}})}};
    }
    // Reads the cells from top to bottom. There is no null check on item(), so the table must hold
    // an item for a value that was never written too.
    QStringList column(const RecipeEditorDialog& d, int c) const
    {
        QStringList out;
        for (int r = 0; r < d.table()->rowCount(); ++r)
            out.append(d.table()->item(r, c)->text());
        return out;
    }
    // Matches the whole button text and gives nullptr when no button has it, so the same helper
    // proves that a button is present or that it was not built.
    static QPushButton* button(const QWidget& w, const QString& text)
    {
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the store goes before the folder that holds its
    // file.
    QTemporaryDir tmp_;
    QString path_;
    RecipeDb store_;
    widgets::RecordingPrompter prompts_;
};

TEST_F(RecipeEditorTest, ShowsTheRowsNewestFirstUnderTheirHeadings)
{
    RecipeEditorDialog d(entry(), path_, store_, prompts_);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf16(u"Recipe Editor — Mix"));
    ASSERT_EQ(d.table()->columnCount(), 3);
    QStringList headings;
    for (int c = 0; c < 3; ++c)
        headings.append(d.table()->horizontalHeaderItem(c)->text());
    // A stored empty description heads its column with nothing.
    EXPECT_EQ(headings, (QStringList{"Line speed", "", "Batch"}));
    EXPECT_EQ(column(d, 2), (QStringList{"Mix", "B", "A"}));
    EXPECT_EQ(column(d, 1), (QStringList{"", "", ""}));  // never written
    // The row id travels with the cell itself, even in the unwritten Temp column.
    EXPECT_TRUE(d.table()->item(0, 1)->data(RecipeEditorDialog::ROW_ID_ROLE).isValid());
    EXPECT_EQ(d.table()->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    EXPECT_EQ(d.table()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

TEST_F(RecipeEditorTest, ReadOnlyBuildsNoEditControlsOrHandlers)
{
    RecipeEditorDialog d(entry(), path_, store_, prompts_, true);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf16(u"Recipe Editor — Mix (Read Only)"));
    EXPECT_EQ(d.keyboard_box(), nullptr);
    for (const char* text : {"+ Add Recipe", "Delete", "Duplicate"})
        EXPECT_EQ(button(d, QString::fromUtf8(text)), nullptr) << text;
    for (const char* text : {"Find", "Show All", "Refresh", "Export CSV…", "Close"})
        EXPECT_NE(button(d, QString::fromUtf8(text)), nullptr) << text;
    EXPECT_EQ(d.hint()->text(), QString::fromUtf16(u"View only — this operator isn't authorized to edit this recipe."));
    EXPECT_EQ(d.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Nothing listens: a changed cell writes nothing.
    d.table()->item(0, 0)->setText("99");
    // setText() on an item emits the table's change signal whatever the edit triggers are, so a
    // connected handler would have stored "99" here. A limit of 1 fetches the newest row, Mix.
    EXPECT_EQ(store_.fetch_rows(path_, 1)[0].get(u"Speed"), Value("Mix"));

    // Lookup stays available in a read-only window, and the key is trimmed: "  B " finds B.
    d.lookup_edit()->setText("  B ");
    d.do_lookup();
    EXPECT_EQ(column(d, 2), QStringList{"B"});
}

TEST_F(RecipeEditorTest, LookupShowsOneRowOrNoneAndABlankKeyAsksNothing)
{
    RecipeEditorDialog d(entry(), path_, store_, prompts_);
    // Three blanks trim to an empty key, so the lookup neither prompts nor touches the listed
    // rows.
    d.lookup_edit()->setText("   ");
    d.do_lookup();
    EXPECT_EQ(d.table()->rowCount(), 3);
    EXPECT_TRUE(prompts_.calls().empty());

    d.lookup_edit()->setText(" Nope ");
    d.do_lookup();
    ASSERT_EQ(prompts_.calls().size(), 1u);
    EXPECT_EQ(prompts_.calls()[0].title, "Not Found");
    EXPECT_EQ(prompts_.calls()[0].text, "No recipe found for Batch = \"Nope\".");
    // A miss empties the table instead of leaving the old rows under a key they do not match; Show
    // All brings them back.
    EXPECT_EQ(d.table()->rowCount(), 0);

    button(d, QStringLiteral("Show All"))->click();
    EXPECT_EQ(d.table()->rowCount(), 3);
    EXPECT_EQ(entry().get(u"unique_tag"), Value("Batch"));
    Dict no_key = entry();
    no_key.remove(u"unique_tag");
    // Without a unique tag there is no key to search by. The lookup box is not built and its
    // accessor returns nullptr.
    RecipeEditorDialog without(no_key, path_, store_, prompts_);
    EXPECT_EQ(without.lookup_edit(), nullptr);
}

TEST_F(RecipeEditorTest, ACellEditIsWrittenAsTypedAndARefusedOneReloads)
{
    RecipeEditorDialog d(entry(), path_, store_, prompts_);
    // Row 1 is B and column 0 is Speed. The blanks around 12 are kept, unlike those around a
    // lookup key.
    d.table()->item(1, 0)->setText(" 12 ");
    EXPECT_EQ(store_.fetch_by_key(path_, QStringLiteral("Batch"), Value("B"))->get(u"Speed"), Value(" 12 "));

    // Column 2 is the key, and "A" already belongs to row 2, so the write is refused and the
    // reload puts "B" back. One recorded prompt also shows that the Speed edit before it asked
    // nothing.
    d.table()->item(1, 2)->setText("A");
    ASSERT_EQ(prompts_.calls().size(), 1u);
    EXPECT_EQ(prompts_.calls()[0].title, "Cannot Save");
    EXPECT_EQ(prompts_.calls()[0].text, "\"A\" is already used by another recipe in the Unique column.");
    EXPECT_EQ(d.table()->item(1, 2)->text(), "B");
}

TEST_F(RecipeEditorTest, AddDeleteAndDuplicateChangeTheRowsAndReload)
{
    RecipeEditorDialog d(entry(), path_, store_, prompts_);
    // Saved behind the dialog's back, so the table does not know the row until refresh(). It
    // occupies the first name a copy of Mix would take.
    store_.save_values(path_, Dict{{"Batch", Value("Mix_Copy")}}, QStringLiteral("Batch"));
    d.refresh();
    // Mix_Copy, Mix, B, A: duplicating Mix gives Mix_Copy2.
    d.table()->selectRow(1);
    d.duplicate_selected();
    EXPECT_EQ(column(d, 2), (QStringList{"Mix_Copy2", "Mix_Copy", "Mix", "B", "A"}));
    // The copy keeps the values of its source; the key is what changes.
    EXPECT_EQ(d.table()->item(0, 0)->text(), "Mix");

    d.table()->clearSelection();
    d.duplicate_selected();
    EXPECT_EQ(prompts_.calls().back().text, "Select a recipe row first.");

    button(d, QStringLiteral("+ Add Recipe"))->click();
    // Five rows plus the blank one make six, which also proves that duplicating without a
    // selection added nothing.
    EXPECT_EQ(d.table()->rowCount(), 6);
    EXPECT_EQ(d.table()->item(0, 2)->text(), "");

    // Rows 1 and 4 (Mix_Copy2 and B), confirmed: both go, the rest stay.
    d.table()->clearSelection();
    // Select adds to the current selection and Rows widens it to the whole row, so the two calls
    // leave a pair of rows that are not neighbours.
    d.table()->selectionModel()->select(d.table()->model()->index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    d.table()->selectionModel()->select(d.table()->model()->index(4, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Answering No must keep the selection as well as the rows, because the second
    // delete_selected() works on the same two rows.
    prompts_.answer(QMessageBox::No);
    d.delete_selected();
    EXPECT_EQ(d.table()->rowCount(), 6);
    prompts_.answer(QMessageBox::Yes);
    d.delete_selected();
    // Deleting upwards matters: with row 1 removed first, index 4 would mean A instead of B.
    EXPECT_EQ(column(d, 2), (QStringList{"", "Mix_Copy", "Mix", "A"}));
}

TEST_F(RecipeEditorTest, ExportAddsCsvAndAFailedExportSaysSo)
{
    RecipeEditorDialog d(entry(), path_, store_, prompts_);
    const QString chosen = tmp_.filePath(QStringLiteral("backup"));
    // The answer is queued first because the file dialog is opened and answered inside
    // export_csv().
    prompts_.answer(widgets::file_dialog_chooses(chosen));
    d.export_csv();
    EXPECT_TRUE(QFile::exists(chosen + QStringLiteral(".csv")));
    EXPECT_EQ(prompts_.calls().back().title, "Export Complete");
    EXPECT_EQ(prompts_.calls().back().text, QStringLiteral("Recipes exported to:\n") + chosen + QStringLiteral(".csv"));

    // The parent folders do not exist, so the file cannot be created and the export ends in a
    // warning.
    prompts_.answer(widgets::file_dialog_chooses(tmp_.filePath(QStringLiteral("no/such/folder/x.csv"))));
    d.export_csv();
    EXPECT_EQ(prompts_.calls().back().kind, widgets::PromptKind::Warning);
    EXPECT_EQ(prompts_.calls().back().title, "Export CSV");
}

TEST_F(RecipeEditorTest, KeyboardModeEditsACellThroughTheKeyboard)
{
    RecipeEditorDialog d(entry(), path_, store_, prompts_);
    d.keyboard_box()->setChecked(true);
    // In-place editing has to be off in this mode, or a click could open the cell's own editor
    // beside the keyboard.
    EXPECT_EQ(d.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(d.hint()->text(),
              QString::fromUtf16(u"Click a cell to edit it via the on-screen keyboard — changes save immediately."));
    prompts_.answer(widgets::keyboard_enters(QStringLiteral("42")));
    // Emitting the signal stands for the click. Row 2, column 0 is the Speed of A, and the
    // keyboard takes the column's heading as its title.
    emit d.table()->cellClicked(2, 0);
    EXPECT_EQ(prompts_.calls().back().title, "Line speed");
    EXPECT_EQ(store_.fetch_by_key(path_, QStringLiteral("Batch"), Value("A"))->get(u"Speed"), Value("42"));

    // A press on the lookup box opens the keyboard; the text is not looked up yet.
    prompts_.answer(widgets::keyboard_enters(QStringLiteral("B")));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent straight to the box, so the press arrives although the dialog is not shown.
    QApplication::sendEvent(d.lookup_edit(), &press);
    EXPECT_EQ(prompts_.calls().back().title, "Look up Recipe");
    EXPECT_EQ(d.lookup_edit()->text(), "B");
    EXPECT_EQ(d.table()->rowCount(), 3);

    d.keyboard_box()->setChecked(false);
    EXPECT_EQ(d.table()->editTriggers(),
              QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed));
    EXPECT_EQ(d.hint()->text(), QString::fromUtf16(u"Double-click a cell to edit it — changes save immediately."));
}

}  // namespace

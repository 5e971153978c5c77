// The Report Manager: ids, what its cells write back, the selections Design…
// and Export Now refuse, and the tag picker behind the tag columns.
#include "features/reports/ui/report_manager_dialog.h"

#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"

#include "support/dialog_answer.h"

#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using widgets::RecordingPrompter;

// Builds a full seven-key record. The page size is a parameter so that a test can store one the
// dialog's combo box does not offer.
Value report(int id, const char* name, const char* page_size = "A4")
{
    return Value(Dict{{"report_id", Value(id)},
                      {"name", Value(name)},
                      {"name_tag", Value("")},
                      {"page_size", Value(page_size)},
                      {"orientation", Value("Portrait")},
                      {"trigger_tag", Value("")},
                      {"canvas", Value(Dict())}});
}

class ReportManagerTest : public ::testing::Test {
protected:
    // Keeps the list in rows_ and hands the same one to the dialog. Copies of a List share their
    // items, so tests read the dialog's edits through rows_. Export Now only notes the record's
    // name in exported_.
    std::unique_ptr<ReportManagerDialog> make(List rows)
    {
        rows_ = rows;
        return std::make_unique<ReportManagerDialog>(
            rows, prompter_, [] { return List{Value(Dict{{"name", Value("Batch")}})}; },
            [this](Dict& entry) { exported_.append(entry.get(u"name").to_text()); });
    }
    // Selects one cell per row, in column 1, adding to the selection each time; the dialog has to
    // work out the rows from single cells.
    void select(ReportManagerDialog& d, std::initializer_list<int> rows)
    {
        d.table()->clearSelection();
        for (int r : rows)
            d.table()->selectionModel()->select(d.table()->model()->index(r, 1), QItemSelectionModel::Select);
    }
    Dict rec(int i) { return rows_[i].as_dict(); }
    RecordingPrompter prompter_;
    List rows_;
    QStringList exported_;
};

TEST_F(ReportManagerTest, AddTakesTheLowestFreeIdAndDeleteRemovesTheSelectedRows)
{
    std::unique_ptr<ReportManagerDialog> d = make(List{report(1, "a"), report(2, "b"), report(4, "c")});
    d->add();
    ASSERT_EQ(rows_.size(), 4);
    // Ids 1, 2 and 4 are taken, so the new one is 3. The record still goes to the end of the list,
    // and its name is made from the id, not from the row.
    EXPECT_EQ(Value(rec(3)), Value(Dict{{"report_id", Value(3)},
                            {"name", Value("Report 3")},
                            {"name_tag", Value("")},
                            {"page_size", Value("A4")},
                            {"orientation", Value("Portrait")},
                            {"trigger_tag", Value("")},
                            {"canvas", Value(Dict())}}));
    EXPECT_EQ(rec(3).keys(), (QStringList{"report_id", "name", "name_tag", "page_size", "orientation",
                                          "trigger_tag", "canvas"}));

    // Rows 0 and 2 hold "a" and "c". The refused question must leave them selected, because the
    // second call does not select again.
    select(*d, {0, 2});
    prompter_.answer(QMessageBox::No);
    d->remove_selected();
    EXPECT_EQ(rows_.size(), 4);
    prompter_.answer(QMessageBox::Yes);
    d->remove_selected();
    ASSERT_EQ(rows_.size(), 2);
    // Removing row 0 first and then row 2 of the shortened list would delete "Report 3" and leave
    // "c"; these names catch that.
    EXPECT_EQ(rec(0).get(u"name"), Value("b"));
    EXPECT_EQ(rec(1).get(u"name"), Value("Report 3"));
    EXPECT_EQ(prompter_.calls().back().title, "Delete Report");
}

TEST_F(ReportManagerTest, CellsWriteTheirKeysAndFillingWritesNothing)
{
    std::unique_ptr<ReportManagerDialog> d = make(List{report(1, "a", "Legal")});
    auto* size = qobject_cast<QComboBox*>(d->table()->cellWidget(0, 3));
    ASSERT_NE(size, nullptr);
    // "Legal" is not among the choices, so the combo box shows A4 while the record keeps its own
    // text until a user picks something.
    EXPECT_EQ(size->currentText(), "A4");
    EXPECT_EQ(rec(0).get(u"page_size"), Value("Legal"));
    EXPECT_FALSE(d->changed());
    qobject_cast<QComboBox*>(d->table()->cellWidget(0, 4))->setCurrentText("Landscape");
    EXPECT_EQ(rec(0).get(u"orientation"), Value("Landscape"));
    EXPECT_TRUE(d->changed());
    // The text is trimmed before it is stored.
    d->table()->item(0, 1)->setText("  Shift report ");
    EXPECT_EQ(rec(0).get(u"name"), Value("Shift report"));

    // The tag columns pick from the tag source; others open nothing.
    prompter_.answer(hmi::test::on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& b) {
        // The tag source made in make() offers one tag, "Batch", so it is the first row here.
        b.view()->setCurrentIndex(b.view()->model()->index(0, 0));
        b.confirm_button()->click();
    }));
    d->on_cell_double_clicked(0, 5);
    EXPECT_EQ(rec(0).get(u"trigger_tag"), Value("Batch"));
    EXPECT_EQ(d->table()->item(0, 5)->text(), "Batch");
    d->on_cell_double_clicked(0, 1);
    EXPECT_EQ(prompter_.pending_answers(), 0);
}

TEST_F(ReportManagerTest, DesignAndExportNowWantExactlyOneRow)
{
    std::unique_ptr<ReportManagerDialog> d = make(List{report(5, "a"), report(7, "b")});
    // Nothing is selected yet, so this only shows a message; exported_ holding just "b" further
    // down confirms that.
    d->export_now();
    EXPECT_EQ(prompter_.calls().back().title, "Export Report");
    select(*d, {0, 1});
    d->design();
    EXPECT_EQ(prompter_.calls().back().text, "Select exactly one report to design.");
    EXPECT_FALSE(d->design_report_id());

    select(*d, {1});
    d->export_now();
    EXPECT_EQ(exported_, QStringList{"b"});
    d->design();
    // The result is the report's id, 7, not its row, 1. Designing accepts the dialog, and neither
    // action counts as a change.
    EXPECT_EQ(d->design_report_id(), std::optional<std::int64_t>(7));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->changed());
}

}  // namespace

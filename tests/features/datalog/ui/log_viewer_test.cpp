// The data log viewer over real log files made by the store: counts and
// captions, filters across a column rebuild, one pass for Clear Filters,
// copy of a non-rectangular selection, export of every match, and the
// keyboard mode through the prompter.
#include "features/datalog/ui/log_viewer.h"

#include "dialogs/prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

// Each test gets its own folder, log file and store. Tests fill the log first and then call
// viewer(), so the rows are there when the dialog first loads.
class LogViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against a folder that
        // could not be made.
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("log.db");
        // The tag order fixes the columns used throughout: 0 is the time, 1 is Temp, 2 is Level.
        store_.open_database(path_, {"Temp", "Level"});
        // Level alone has a description, so its caption becomes "Tank level" while Temp keeps its
        // tag name.
        entry_.set("tag_descriptions", Dict{{"Level", QString("Tank level")}});
    }
    // n rows; the first `low` have Temp 10, 10.5, ... and the rest 100 and up.
    void log_rows(int n, int low)
    {
        for (int i = 0; i < n; ++i) {
            const double t = i < low ? 10 + i * 0.5 : 100 + i;
            store_.log_values(path_, Dict{{"Temp", Value(t)}, {"Level", Value(QString("L%1").arg(i))}});
        }
    }
    std::unique_ptr<DataLogViewerDialog> viewer()
    {
        return std::make_unique<DataLogViewerDialog>(entry_, path_, store_, prompts_);
    }
    // Changing the text starts the filter's delay timer, as typing would. The filter itself runs
    // when the timer fires or when a test calls for it.
    static void type(DataLogViewerDialog& v, int column, const QString& text)
    {
        v.filter_header()->editors()[static_cast<std::size_t>(column)]->setText(text);
    }
    QByteArray read(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Members are destroyed in reverse order, so the store goes before the folder and its file are
    // removed.
    QTemporaryDir dir_;
    QString path_;
    DataLogger store_;
    Dict entry_;
    widgets::RecordingPrompter prompts_;
};

TEST_F(LogViewerTest, TypedFilterCountsAndExportsTheMatches)
{
    log_rows(480, 12);
    auto v = viewer();
    EXPECT_EQ(v->count_label()->text(), "480 rows");
    EXPECT_EQ(v->export_button()->text(), "Export CSV…");
    EXPECT_EQ(v->table()->horizontalHeaderItem(0)->text(), "Logged At");
    EXPECT_EQ(v->table()->horizontalHeaderItem(2)->text(), "Tank level");
    EXPECT_EQ(v->filter_header()->editors()[1]->placeholderText(), "filter…");
    // Five line breaks, so the hint has six lines.
    EXPECT_EQ(v->filter_header()->editors()[1]->toolTip().count('\n'), 5);

    type(*v, 1, ">=10 & <20");
    EXPECT_TRUE(v->filter_timer().isActive());
    EXPECT_EQ(v->count_label()->text(), "480 rows");  // debounced

    // The pending edit is applied before the export.
    const QString target = dir_.filePath("out");
    prompts_.answer(target);
    v->export_csv();
    EXPECT_FALSE(v->filter_timer().isActive());
    EXPECT_EQ(v->count_label()->text(), "12 of 480 rows match");
    EXPECT_EQ(v->export_button()->text(), "Export Filtered CSV…");
    // The chosen name had no extension, so ".csv" was added to it.
    const QByteArray csv = read(target + ".csv");
    EXPECT_EQ(csv.count("\r\n"), 13);
    // The header row uses the captions shown in the table, not the tag names.
    EXPECT_TRUE(csv.startsWith("Logged At,Temp,Tank level\r\n"));
    ASSERT_FALSE(prompts_.calls().empty());
    EXPECT_EQ(prompts_.calls().back().title, "Export Complete");
    EXPECT_EQ(prompts_.calls().back().text, "12 rows exported to:\n" + target + ".csv");
}

TEST_F(LogViewerTest, ExportWritesEveryMatchWhileTheTableShowsTheLatestThousand)
{
    // Temp is 100 + i, from 100 to 2099. "<1600" keeps i = 0 to 1499, which is 1500 rows and more
    // than the 1000 the table shows.
    log_rows(2000, 0);
    auto v = viewer();
    EXPECT_EQ(v->count_label()->text(), "2000 rows — showing latest 1000");
    type(*v, 1, "<1600");  // Temp 100 .. 1599
    v->apply_filter();
    EXPECT_EQ(v->count_label()->text(), "1500 of 2000 rows match — showing latest 1000");
    EXPECT_EQ(v->table()->rowCount(), 1000);
    const QString target = dir_.filePath("all.CSV");
    prompts_.answer(target);
    v->export_csv();
    const QByteArray csv = read(target);  // no second extension
    EXPECT_EQ(csv.count("\r\n"), 1501);
    // The last match is i = 1499: Temp 1599, written with its decimal as 1599.0, and Level L1499.
    EXPECT_TRUE(csv.contains(",1599.0,L1499\r\n"));
    EXPECT_EQ(prompts_.calls().back().text, "1500 rows exported to:\n" + target);
}

TEST_F(LogViewerTest, AFailedExportIsShownAndLeavesNoFile)
{
    log_rows(3, 0);
    auto v = viewer();
    // The folder does not exist, so the file cannot be created.
    const QString target = dir_.filePath("missing/folder/out.csv");
    prompts_.answer(target);
    v->export_csv();
    // Call 0 is the file dialog, call 1 the warning.
    ASSERT_EQ(prompts_.calls().size(), 2u);
    EXPECT_EQ(prompts_.calls()[1].kind, widgets::PromptKind::Warning);
    EXPECT_EQ(prompts_.calls()[1].title, "Export");
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(LogViewerTest, EmptyLogRefusesTheExportWithoutAFileDialog)
{
    auto v = viewer();
    EXPECT_EQ(v->count_label()->text(), "0 rows");
    v->export_csv();
    // A single call, the message itself, shows that no file dialog was opened before it.
    ASSERT_EQ(prompts_.calls().size(), 1u);
    EXPECT_EQ(prompts_.calls()[0].text, "No rows match the current filters.");
}

TEST_F(LogViewerTest, TypedFiltersFollowTheirColumnAcrossARebuild)
{
    log_rows(5, 0);
    auto v = viewer();
    type(*v, 2, "L3");
    v->apply_filter();
    EXPECT_EQ(v->count_label()->text(), "1 of 5 rows match");
    // Opening the same file with a third tag adds a column. The viewer learns of it in refresh(),
    // which rebuilds the filter boxes and must put "L3" back on Level.
    store_.open_database(path_, {"Temp", "Level", "Speed"});
    v->refresh();
    ASSERT_EQ(v->filter_header()->editors().size(), 4u);
    EXPECT_EQ(v->filter_header()->editors()[2]->text(), "L3");
    EXPECT_EQ(v->filter_header()->editors()[3]->text(), "");
    EXPECT_EQ(v->count_label()->text(), "1 of 5 rows match");
}

TEST_F(LogViewerTest, ClearFiltersRunsExactlyOnePass)
{
    log_rows(5, 0);
    auto v = viewer();
    type(*v, 1, "x");
    ASSERT_TRUE(v->filter_timer().isActive());
    // Opening the viewer may already have run passes, so the count is compared with this starting
    // value.
    const int before = v->filter_passes();
    v->clear_filters();
    // Emptying the boxes changes their text, which could start the timer and cause a second pass.
    // One pass and a stopped timer rule that out.
    EXPECT_EQ(v->filter_passes(), before + 1);
    EXPECT_FALSE(v->filter_timer().isActive());
    EXPECT_EQ(v->filter_header()->editors()[1]->text(), "");
    EXPECT_EQ(v->count_label()->text(), "5 rows");
}

TEST_F(LogViewerTest, CopyOfTwoDiagonalCellsLeavesTheOthersEmpty)
{
    log_rows(3, 0);
    auto v = viewer();
    QTableWidget* t = v->table();
    t->setCurrentCell(0, 0, QItemSelectionModel::ClearAndSelect);
    t->setCurrentCell(1, 2, QItemSelectionModel::Select);
    v->copy_selection();
    // Just the rows and columns that hold a selected cell are copied. Column 1 has none and is
    // left out, so each line has one tab, with an empty field where the cell was not selected.
    EXPECT_EQ(QApplication::clipboard()->text(), t->item(0, 0)->text() + "\t\n\tL1");
}

TEST_F(LogViewerTest, KeyboardModeSetsTheBoxFromTheKeyboard)
{
    log_rows(3, 0);
    auto v = viewer();
    v->show();
    v->keyboard_box()->setChecked(true);
    QLineEdit* box = v->filter_header()->editors()[2];
    prompts_.answer(QString("L2"));
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_EQ(prompts_.calls().size(), 1u);
    EXPECT_EQ(prompts_.calls()[0].title, "Filter: Tank level");
    EXPECT_EQ(box->text(), "L2");
    // Text from the keyboard dialog goes through the same delay as typed text.
    EXPECT_TRUE(v->filter_timer().isActive());

    // Applying the filter stops the timer, so finding it idle at the end proves that the cancelled
    // dialog did not restart it.
    v->apply_filter();
    prompts_.answer(widgets::RecordingPrompter::Cancel{});
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->text(), "L2");
    EXPECT_FALSE(v->filter_timer().isActive());
}

}  // namespace

// The report list: the project folder's PDFs newest first, the chosen file
// kept chosen across passes, Open through the project's opener, the empty
// state, and a pass that finds nothing new leaving the table alone.
#include "widgets/types/report_list.h"

#include "runtime/project_files.h"

#include "support/fake_canvas.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using hmi::widgets::ReportListWidget;

// Opening a file here only notes its path and reports success, so no viewer starts and a test can
// read back which paths were asked for, in order.
class FolderFiles : public ProjectFiles {
public:
    QString project_folder() const override { return folder; }
    bool open_file(const QString& path) override
    {
        opened.append(path);
        return true;
    }
    QString folder;
    QStringList opened;
};

class CanvasWithFiles : public widgets::test::FakeCanvas {
public:
    SessionPart* find_store(std::type_index type) const override
    {
        // The lookup is const but hands out a mutable part, hence the cast; the fixture's canvas
        // is not const itself, so writing through the pointer is allowed. Any other type gets
        // null.
        return type == std::type_index(typeid(ProjectFiles)) ? const_cast<FolderFiles*>(&files) : nullptr;
    }
    FolderFiles files;
};

class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        list_ = canvas_.add(new ReportListWidget);
    }
    // Seconds count from a fixed base time, so the order in the list follows the numbers a test
    // gives, not the order or speed of writing.
    void put(const char* name, int seconds)
    {
        QFile f(QDir(dir_.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        f.flush();  // written before the time is set, not when it closes
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds),
                                  QFileDevice::FileModificationTime));
    }
    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < list_->table()->rowCount(); ++i)
            out.append(list_->table()->item(i, 0)->text());
        return out;
    }

    QTemporaryDir dir_;
    // Members are destroyed in reverse order, so the canvas goes before the folder it lists is
    // removed.
    CanvasWithFiles canvas_;
    ReportListWidget* list_ = nullptr;
};

TEST_F(ReportListTest, WithoutASavedProjectItSaysSoAndOpensNothing)
{
    EXPECT_EQ(list_->widget_label, "Reports");
    EXPECT_EQ(list_->size(), QSize(300, 220));
    list_->set_edit_mode(false);
    // Asks whether the label would show if the list did, so it holds without a window on screen.
    EXPECT_TRUE(list_->empty_label()->isVisibleTo(list_));
    EXPECT_FALSE(list_->table()->isVisibleTo(list_));
    EXPECT_EQ(list_->empty_label()->text(), "No reports found yet.");
    list_->_on_open_clicked();
    EXPECT_TRUE(canvas_.files.opened.isEmpty());
}

TEST_F(ReportListTest, ListsThePdfsNewestFirstAndKeepsTheChosenFileAcrossPasses)
{
    canvas_.files.folder = dir_.path();
    put("a.PDF", 100);
    put("b.pdf", 200);
    put("c.pdf.bak", 300);
    put("tie2.pdf", 50);
    put("tie1.pdf", 50);
    list_->set_edit_mode(false);
    ASSERT_EQ(shown().mid(0, 2), (QStringList{"b.pdf", "a.PDF"}));
    // Four of five files: the .bak file, though the newest, is left out, and the upper-case ending
    // counts. The two files with equal times are only counted, not checked for order.
    EXPECT_EQ(shown().size(), 4);
    EXPECT_TRUE(list_->refresh_timer().isActive());
    // Both sides are formatted in local time, so the check holds in any time zone.
    EXPECT_EQ(list_->table()->item(0, 1)->text(),
              QDateTime::fromSecsSinceEpoch(1'700'000'200).toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_FALSE(list_->empty_label()->isVisibleTo(list_));

    // Nothing new: the pass rebuilds nothing.
    const int rebuilds = list_->table_rebuilds();
    list_->_refresh_list();
    EXPECT_EQ(list_->table_rebuilds(), rebuilds);

    list_->table()->setCurrentCell(1, 0);  // a.PDF
    put("new.pdf", 400);
    list_->_refresh_list();
    EXPECT_EQ(shown().front(), "new.pdf");
    // The new file takes row 0 and pushes a.PDF from row 1 to 2; a choice kept by row number would
    // now be on b.pdf.
    EXPECT_EQ(list_->table()->currentRow(), 2);
    list_->_on_open_clicked();
    EXPECT_EQ(canvas_.files.opened, QStringList{QDir(dir_.path()).filePath("a.PDF")});

    // Edit mode: the listing stays as it was and presses open nothing.
    list_->set_edit_mode(true);
    EXPECT_FALSE(list_->refresh_timer().isActive());
    QFile::remove(QDir(dir_.path()).filePath("new.pdf"));
    QTest::mouseDClick(list_->table()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    list_->_on_open_clicked();
    // The one entry is a.PDF, opened earlier in run mode.
    EXPECT_EQ(canvas_.files.opened.size(), 1);
    // The file is already gone from disk; a fresh pass would put b.pdf first.
    EXPECT_EQ(shown().front(), "new.pdf");
}

TEST_F(ReportListTest, AStoredLabelIsTheTitle)
{
    Dict record = list_->to_dict();
    EXPECT_EQ(record.get(u"font_size"), Value(9));
    record.set(QStringLiteral("label"), Value("Batches"));
    list_->from_dict(record);
    // Takes the first label found among the children, so the title has to come before any other
    // label.
    EXPECT_EQ(list_->findChild<QLabel*>()->text(), "Batches");
}

}  // namespace

#include "logic/spreadsheets/xlsx_writer.h"

#include "logic/spreadsheets/xlsx_reader.h"
#include "workbook_fixture.h"

#include <QDir>
#include <QFileInfo>

using namespace hmi;
using namespace hmi::logic;

namespace {

void write_book(const QString& path, const QString& text)
{
    XlsxWriter book(path);
    book.add_sheet(QStringLiteral("S")).text(0, 0, text);
    book.save();
}

}  // namespace

TEST(XlsxWriter, ASaveKeepsTheTargetsPermissionsAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("book.xlsx"));
    ASSERT_TRUE(hmi::test::write_file(target, "old"));
    // A mode no umask gives a new file.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(target, mode));
    write_book(target, QStringLiteral("new"));
    // Owner, group and others (the "user" bits depend on who runs the test).
    EXPECT_EQ(QFileInfo(target).permissions() & 0x7077, mode);
    EXPECT_EQ(read_xlsx_sheet(target).rows.at(0).at(0).value.to_text(), u"new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book.xlsx"});

    // A target that cannot be replaced (a folder) fails the save and leaves
    // nothing of the writer's behind.
    const QString folder = dir.filePath(QStringLiteral("taken.xlsx"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_THROW(write_book(folder, QStringLiteral("x")), std::runtime_error);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book.xlsx"});
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The build puts the usage guide and the user manual where the Help menu
// looks for them: beside the executables, as in a packaged build.
#include "core/app_paths.h"
#include "features/help/core/help_files.h"
#include "support/pdf_text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text compared whatever font drew it: ligatures folded (U+FB01 reads
// "fi"), every run of white space one space.
QString folded(const QString& text)
{
    return fold_ligatures(text).simplified();
}

// The "##" and "###" headings of the chapters, in file and line order, as
// the manual prints them (emphasis and code marks dropped).
QStringList chapter_headings()
{
    QStringList headings;
    const QDir dir(QStringLiteral(TORNELO_SOURCE_DIR "/docs/manual"));
    for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        const QString chapter = QString::fromUtf8(read_all(dir.filePath(name)));
        static const QRegularExpression heading(QStringLiteral("^#{2,3} (.+)$"), QRegularExpression::MultilineOption);
        for (auto it = heading.globalMatch(chapter); it.hasNext();)
            headings << folded(it.next().captured(1).remove(QStringLiteral("**")).remove(u'`'));
    }
    return headings;
}

TEST(ShippedHelpFiles, TheGuideAndTheManualLieWhereHelpLooks)
{
    const HelpFiles files = default_help_files();
    const QByteArray guide = read_all(files.usage_guide);
    ASSERT_FALSE(guide.isEmpty()) << files.usage_guide.toStdString();
    EXPECT_EQ(guide, read_all(QStringLiteral(TORNELO_SOURCE_DIR "/HELP.md")));
    EXPECT_TRUE(guide.startsWith("# Tornelo Studio")) << guide.left(40).toStdString();
    EXPECT_FALSE(usage_guide_markdown(files.usage_guide).startsWith(QStringLiteral("# Help file not found")));

    // The manual is a real PDF of several pages, made from the chapters.
    const QByteArray manual = read_all(files.manual);
    ASSERT_TRUE(manual.startsWith("%PDF-")) << files.manual.toStdString();
    EXPECT_GE(manual.count("/Type /Page\n") + manual.count("/Type /Page "), 4);
    // With the pictures of the demo's two screens, drawn by the build at
    // their full size (40 + 35 zones of 35 pixels across), and the four
    // pictures kept with the chapters.
    EXPECT_EQ(manual.count("/Subtype /Image"), 6);
    EXPECT_EQ(manual.count("/Width 1265"), 2);
}

// Every chapter and section is in the built manual, in order: the chapters
// of the features built, and whatever headings the chapter files have.
TEST(ShippedHelpFiles, TheManualHoldsEveryChapterInOrder)
{
    const QString text = folded(pdf_text(default_help_files().manual));
    ASSERT_FALSE(text.isEmpty());
    const QStringList chapters{
        QStringLiteral("1. Introduction"),
        QStringLiteral("2. The designer"),
        QStringLiteral("3. Tags"),
        QStringLiteral("4. Run mode"),
        QStringLiteral("5. The demo project"),
        QStringLiteral("6. The PLC connection and Data Exchange"),
        QStringLiteral("7. Alarms"),
        QStringLiteral("8. Trend curves"),
        QStringLiteral("9. The Logic Editor"),
        QStringLiteral("10. Diagnosis"),
        QStringLiteral("11. Recipes"),
        QStringLiteral("12. Data logging"),
        QStringLiteral("13. Reports"),
        QStringLiteral("14. The OPC UA server"),
        QStringLiteral("15. The web viewer"),
        QStringLiteral("16. More project tools"),
    };
    const QStringList headings = chapter_headings();
    for (const QString& chapter : chapters)
        EXPECT_TRUE(headings.contains(chapter)) << chapter.toStdString() << " is no chapter heading";
    qsizetype from = 0;
    for (const QString& heading : headings) {
        const qsizetype at = text.indexOf(heading, from);
        EXPECT_GE(at, 0) << "\"" << heading.toStdString() << "\" is not in the manual after the heading before it";
        if (at >= 0)
            from = at + heading.size();
    }
}

}  // namespace
}  // namespace hmi::test

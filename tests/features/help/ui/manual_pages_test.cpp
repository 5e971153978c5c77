// How the manual's pages fall, read back from PDFs the build's own manual
// tool writes: the fonts it is set in, and its headings at page ends.
#include "features/help/core/help_files.h"
#include "support/pdf_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

// The names of the fonts a PDF embeds (its /BaseFont entries, without the
// subset's tag).
QSet<QString> pdf_fonts(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString pdf = QString::fromLatin1(file.readAll());
    QSet<QString> fonts;
    static const QRegularExpression base(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([^\\s/<>\\[\\]()]+)"));
    for (auto it = base.globalMatch(pdf); it.hasNext();)
        fonts << it.next().captured(1);
    return fonts;
}

// The shipped manual is set in the fonts the install brings, whatever else
// the machine has: DejaVu Sans for the text, DejaVu Sans Mono for the code,
// Noto Color Emoji for the few pictographs.
TEST(ManualPages, TheManualIsSetInTheFontsTheInstallBrings)
{
    const QSet<QString> fonts = pdf_fonts(default_help_files().manual);
    ASSERT_FALSE(fonts.isEmpty());
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSans")));
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSansMono")));
    static const QRegularExpression named(QStringLiteral("^(DejaVuSans(Mono)?(-[A-Za-z]+)?|NotoColorEmoji)$"));
    for (const QString& font : fonts)
        EXPECT_TRUE(named.match(font).hasMatch()) << font.toStdString();
}

// A heading is never cut by a page's end, nor left at the foot of a page
// with its text on the next: in a chapter whose sections grow by one line
// each, so that their headings (each of two lines, with code) fall at every
// place of a page, each heading is whole on the page of the first line of
// its text, and so is the part's heading above every fifth one.
TEST(ManualPages, AHeadingStandsWholeOnThePageOfItsText)
{
    QTemporaryDir dir;
    const QString chapter = dir.filePath(QStringLiteral("01-sections.md"));
    const QString pdf = dir.filePath(QStringLiteral("sections.pdf"));
    QString markdown = QStringLiteral("## 1. Sections\n\n");
    constexpr int SECTIONS = 70;
    for (int i = 1; i <= SECTIONS; ++i) {
        if (i % 5 == 0)
            markdown += QStringLiteral("## Part %1\n\n").arg(i / 5);
        markdown += QStringLiteral("### 1.%1 The heading of section %1, long enough to take a second line of the "
                                   "page: `code_%1` and more words\n\nSection %1 begins here.\n\n")
                        .arg(i);
        for (int line = 0; line < i % 23; ++line)
            markdown += QStringLiteral("A line of filler, `set in code`, that keeps to one line.\n\n");
    }
    {
        QFile out(chapter);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(markdown.toUtf8());
    }
    QProcess tool;
    // Under the address sanitizer, what the font libraries keep until exit
    // is no fault of the tool's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    tool.setProcessEnvironment(env);
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tornelo-make-manual"), {pdf, chapter});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QStringList pages = pdf_page_texts(pdf);
    ASSERT_GT(pages.size(), 10);
    int page = 0;
    for (int i = 1; i <= SECTIONS; ++i) {
        const QString heading = QStringLiteral("1.%1 The heading of section %1, long enough to take a second line of "
                                               "the page: code_%1 and more words")
                                    .arg(i);
        const QString text = QStringLiteral("Section %1 begins here.").arg(i);
        while (page < pages.size() && !pages[page].contains(text))
            ++page;
        ASSERT_LT(page, pages.size()) << text.toStdString();
        EXPECT_TRUE(pages[page].simplified().contains(heading)) << "page " << page + 1 << ": " << heading.toStdString();
        if (i % 5 == 0) {
            EXPECT_TRUE(pages[page].contains(QStringLiteral("Part %1\n").arg(i / 5))) << "page " << page + 1 << ": part " << i / 5;
        }
    }
}

}  // namespace
}  // namespace hmi::test

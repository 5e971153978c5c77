// Finding the design notes: the project's copy first, even when blank; the
// brief folder's otherwise; trimmed with the inner line breaks kept.
#include "features/ai_builder/core/design_notes.h"

#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace hmi {
namespace {

// Each case gets its own temporary root, so a notes file written for one case can't be found by
// the next.
TEST(DesignNotes, TheProjectsCopyComesFirstThenTheBriefFolders)
{
    // An absent optional writes no file at all, while a blank QByteArray writes a file holding
    // only white space; the lookup must tell the two apart.
    struct Case {
        const char* name;
        std::optional<QByteArray> beside_project;
        std::optional<QByteArray> in_brief;
        QString expected;
    };
    const Case cases[] = {
        {"both: the project's", QByteArray("project notes"), QByteArray("brief notes"), QStringLiteral("project notes")},
        {"blank beside the project ends the search", QByteArray(" \r\n\t\n"), QByteArray("brief notes"), QString()},
        {"only in the brief folder", std::nullopt, QByteArray("brief notes"), QStringLiteral("brief notes")},
        {"trimmed, inner breaks kept, CR LF read as LF", QByteArray("\r\n\r\nLine 1\r\n\r\nLine 2\rLine 3\n\n"), std::nullopt,
         QStringLiteral("Line 1\n\nLine 2\nLine 3")},
        {"UTF-8 text", QByteArray("Pr\xc3\xbc" "fstand"), std::nullopt, QStringLiteral(u"Pr\u00fcfstand")},
        {"none", std::nullopt, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("project"));
        QDir(root.path()).mkpath(QStringLiteral("brief"));
        const QString project_dir = root.filePath(QStringLiteral("project"));
        const QString brief_dir = root.filePath(QStringLiteral("brief"));
        if (c.beside_project) {
            ASSERT_TRUE(test::write_file(QDir(project_dir).filePath(QString::fromUtf16(DESIGN_NOTES)), *c.beside_project));
        }
        if (c.in_brief) {
            ASSERT_TRUE(test::write_file(QDir(brief_dir).filePath(QString::fromUtf16(DESIGN_NOTES)), *c.in_brief));
        }
        // Line.hmi is never created: its path only tells the lookup which folder to search.
        // QString() equals any empty string, so the blank and missing cases don't distinguish null
        // from empty.
        EXPECT_EQ(design_notes_for(QDir(project_dir).filePath(QStringLiteral("Line.hmi")), brief_dir), c.expected);
    }
}

TEST(DesignNotes, AnUnreadableCandidateIsSkipped)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A folder where the notes file should be cannot be read as a file.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("project/AI_DESIGN_NOTES.md")));
    // The brief folder needs a readable copy here, so that a result can only come from moving on
    // past the unreadable candidate.
    QDir(root.path()).mkpath(QStringLiteral("brief"));
    ASSERT_TRUE(test::write_file(root.filePath(QStringLiteral("brief/AI_DESIGN_NOTES.md")), "from the brief"));
    EXPECT_EQ(design_notes_for(root.filePath(QStringLiteral("project/Line.hmi")), root.filePath(QStringLiteral("brief"))),
              QStringLiteral("from the brief"));
    // With an empty brief folder path there is no second candidate, and the result is empty rather
    // than an error.
    EXPECT_EQ(design_notes_for(root.filePath(QStringLiteral("project/Line.hmi")), QString()), QString());
}

}  // namespace
}  // namespace hmi

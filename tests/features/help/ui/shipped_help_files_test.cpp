// The build puts the usage guide and the user manual where the Help menu
// looks for them: beside the executables, as in a packaged build.
#include "core/app_paths.h"
#include "features/help/core/help_files.h"

#include <QFile>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    // their full size (40 + 35 zones of 35 pixels across).
    EXPECT_EQ(manual.count("/Subtype /Image"), 2);
    EXPECT_EQ(manual.count("/Width 1265"), 2);
}

}  // namespace
}  // namespace hmi::test

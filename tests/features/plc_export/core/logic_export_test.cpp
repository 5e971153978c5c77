#include "features/plc_export/core/logic_export.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

TEST(LogicExport, TheResultBoxListsEveryWarningWithOneBulletEach)
{
    const ExportCommandTexts& s5k = studio5000_texts();
    const ExportReport none = export_report(s5k, {QStringLiteral("/out/Line1.L5X"), {}});
    EXPECT_FALSE(none.warning);
    EXPECT_EQ(none.title, QStringLiteral("Studio 5000 Export Complete"));
    EXPECT_EQ(none.text, QStringLiteral("Exported to:\n/out/Line1.L5X"));

    const ExportReport one = export_report(s5k, {QStringLiteral("/out/Line1.L5X"), {QStringLiteral("No tags.")}});
    EXPECT_TRUE(one.warning);
    EXPECT_EQ(one.title, QStringLiteral("Studio 5000 Export -- Completed with Warnings"));
    EXPECT_EQ(one.text, QStringLiteral("Exported to:\n/out/Line1.L5X\n\n1 warning(s) -- review before importing into "
                                       "Studio 5000:\n\n\u2022 No tags."));

    // A warning's own line breaks stay; only its start gets a bullet.
    const ExportReport two = export_report(
        tia_portal_texts(), {QStringLiteral("/out/Line1.scl"), {QStringLiteral("a\nb"), QStringLiteral("c")}});
    EXPECT_EQ(two.title, QStringLiteral("TIA Portal Export -- Completed with Warnings"));
    EXPECT_TRUE(two.text.endsWith(QStringLiteral("2 warning(s) -- review before importing into TIA Portal:\n\n"
                                                 "\u2022 a\nb\n\u2022 c")))
        << two.text.toStdString();
}

TEST(LogicExport, NamesAndTheStartFolderComeFromTheProjectFile)
{
    EXPECT_EQ(export_project_name(QStringLiteral("/plants/Line1.hmi")), QStringLiteral("Line1"));
    EXPECT_EQ(export_project_name(QStringLiteral("/plants/Line.old.hmi")), QStringLiteral("Line.old"));
    EXPECT_EQ(default_export_dir(QStringLiteral("/plants/Line1.hmi"), studio5000_texts()),
              QStringLiteral("/plants/Studio5000_Export"));
    EXPECT_EQ(default_export_dir(QStringLiteral("/plants/Line1.hmi"), tia_portal_texts()),
              QStringLiteral("/plants/TIA_Portal_Export"));
}

}  // namespace
}  // namespace hmi

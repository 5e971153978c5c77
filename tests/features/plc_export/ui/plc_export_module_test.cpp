// The export commands in a real window, with an exporter that writes its
// file as the real ones do.
#include "features/feature_window.h"

#include "core/json.h"
#include "features/plc_export/ui/plc_export_module.h"
#include "shell/command_table.h"

#include <QDir>
#include <QFileInfo>

namespace hmi::test {
namespace {

using widgets::PromptKind;

class PlcExportTest : public FeatureWindowTest {
protected:
    std::unique_ptr<MainWindow> window()
    {
        PlcExportOptions options;
        options.studio5000 = [this](const Value& project, const QString& dir, const QString& name) {
            seen_.push_back(project);
            QDir().mkpath(dir);
            const QString path = QDir(dir).filePath(name + QStringLiteral(".L5X"));
            if (!write_file(path, "<RSLogix5000Content/>"))
                throw std::runtime_error("cannot write");
            return ExportResult{path, warnings_};
        };
        return window_with(std::make_unique<PlcExportModule>(std::move(options)));
    }

    QTemporaryDir files_;
    std::vector<Value> seen_;
    QStringList warnings_;
};

TEST_F(PlcExportTest, TheSavedFileIsExportedWithPendingChangesWrittenFirst)
{
    auto w = window();
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    w->_set_current_file(project);
    w->_unsaved = true;
    const QString out = files_.filePath(QStringLiteral("out"));
    prompter_.answer(out);
    warnings_ = {QStringLiteral("No device-prefixed tag ('Name:Rest') found in this project -- nothing exported.")};
    w->_act_export_studio5000->trigger();

    ASSERT_EQ(seen_.size(), 1u);
    // What the exporter got is the file as saved.
    EXPECT_EQ(json_dump(seen_[0]), json_dump(json_parse(read_file(project))));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/Line1.L5X")).isFile());
    const auto& calls = prompter_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Export to Studio 5000 -- choose a folder"));
    EXPECT_EQ(calls[0].text, files_.filePath(QStringLiteral("Studio5000_Export")));
    EXPECT_EQ(calls[1].kind, PromptKind::Warning);
    EXPECT_TRUE(calls[1].text.startsWith(QStringLiteral("Exported to:\n") + out + QStringLiteral("/Line1.L5X\n\n1 warning(s)")));
}

TEST_F(PlcExportTest, NothingIsExportedAfterAFailedSaveOrFromAnUnreadableFile)
{
    {
        auto w = window();
        make_save_fail(*w, files_);
        w->_act_export_studio5000->trigger();
        ASSERT_EQ(prompter_.calls().size(), 1u);  // only the save's report: no folder dialog
        EXPECT_TRUE(prompter_.calls()[0].text.startsWith(QStringLiteral("Failed to save: ")));
    }
    {
        auto w = window();
        const QString project = files_.filePath(QStringLiteral("Broken.hmi"));
        ASSERT_TRUE(write_file(project, "{not json"));
        w->_set_current_file(project);  // saved, no changes: read as it is
        w->_act_export_studio5000->trigger();
        ASSERT_EQ(prompter_.calls().size(), 2u);
        EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Critical);
        EXPECT_TRUE(prompter_.calls()[1].text.startsWith(QStringLiteral("Failed to read the saved project:\n")));
    }
    EXPECT_TRUE(seen_.empty());
}

TEST_F(PlcExportTest, AnExportThatIsNotBuiltIsDisabledAndSaysSo)
{
    auto w = window();  // no TIA Portal exporter
    EXPECT_TRUE(w->_act_export_studio5000->isEnabled());
    QAction* tia = w->_act_export_tia_portal;
    EXPECT_FALSE(tia->isEnabled());
    EXPECT_EQ(tia->toolTip(), not_available_tooltip(find_command(tia->objectName())->tooltip));
    w->_unsaved = true;
    tia->trigger();
    EXPECT_TRUE(prompter_.calls().empty());
    EXPECT_TRUE(w->_unsaved);
    EXPECT_FALSE(w->_current_file().has_value());
}

}  // namespace
}  // namespace hmi::test

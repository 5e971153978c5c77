// The export commands in a real window, with an exporter that writes its
// file as the real ones do.
#include "features/feature_window.h"

#include "core/json.h"
#include "features/plc_export/ui/plc_export_module.h"
#include "kit/logic_services.h"
#include "kit/services.h"
#include "shell/command_table.h"

#include "features/plc_export/ui/export_report_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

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
            folder_was_there_ = QFileInfo(dir).isDir();
            QDir().mkpath(dir);
            const QString path = QDir(dir).filePath(name + QStringLiteral(".L5X"));
            if (!write_file(path, "<RSLogix5000Content/>"))
                throw std::runtime_error("cannot write");
            return ExportResult{path, warnings_};
        };
        return window_with(std::make_unique<PlcExportModule>(std::move(options)));
    }

    // What the warning box shows, read when it opens; `act` then acts on
    // it (the box is accepted after).
    struct Box {
        bool opened = false;
        QString title;
        QString summary;
        QStringList warnings;
    };
    void answer_box(Box& box, std::function<void(ExportReportDialog*)> act = {})
    {
        prompter_.answer(widgets::RecordingPrompter::DialogAction([&box, act](QDialog* d) {
            auto* report = dynamic_cast<ExportReportDialog*>(d);
            if (!report)
                return int(QDialog::Rejected);
            box.opened = true;
            box.title = d->windowTitle();
            box.summary = d->findChild<QLabel*>(QStringLiteral("summary"))->text();
            for (int i = 0; i < report->_list->count(); ++i)
                box.warnings << report->_list->item(i)->text();
            if (act)
                act(report);
            return int(QDialog::Accepted);
        }));
    }

    QTemporaryDir files_;
    std::vector<Value> seen_;
    QStringList warnings_;
    bool folder_was_there_ = false;
};

TEST_F(PlcExportTest, TheSavedFileIsExportedWithPendingChangesWrittenFirst)
{
    auto w = window();
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    w->_set_current_file(project);
    w->_unsaved = true;
    const QString out = files_.filePath(QStringLiteral("out"));
    prompter_.answer(out);
    Box box;
    answer_box(box);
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
    EXPECT_EQ(calls[1].kind, PromptKind::Dialog);
    ASSERT_TRUE(box.opened);
    EXPECT_EQ(box.summary, QStringLiteral("Exported to:\n") + out +
                               QStringLiteral("/Line1.L5X\n\n1 warning(s) -- review before importing into Studio 5000:"));
    EXPECT_EQ(box.warnings, warnings_);
}

TEST_F(PlcExportTest, TheWarningBoxFitsTheScreenWithItsWarningsInAListToCopyOrSave)
{
    auto w = window();
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    w->_set_current_file(project);
    ASSERT_TRUE(write_file(project, "{}"));
    const QString out = files_.filePath(QStringLiteral("out"));
    for (int i = 0; i < 500; ++i)
        warnings_ << QStringLiteral("Routine 'Main': local name 'Time%1' isn't a legal/available identifier -- renamed "
                                    "to 'Time%1_1' throughout this routine, and everything that refers to it follows.")
                         .arg(i);
    const QString saved = files_.filePath(QStringLiteral("warnings.txt"));
    prompter_.answer(out);
    Box box;
    QSize size;
    QRect room;
    bool ok_shown = false;
    bool scrolls = false;
    QString copied;
    answer_box(box, [&](ExportReportDialog* d) {
        d->show();
        QApplication::processEvents();
        room = d->screen()->availableGeometry();
        size = d->frameGeometry().size();
        const auto* buttons = d->findChild<QDialogButtonBox*>();
        const QPushButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
        ok_shown = ok && ok->isVisible() && QRect(QPoint(), d->size()).contains(QRect(ok->mapTo(d, QPoint()), ok->size()));
        scrolls = d->_list->verticalScrollBar()->maximum() > 0;
        d->findChild<QPushButton*>(QStringLiteral("copy"))->click();
        copied = QApplication::clipboard()->text();
        prompter_.answer(saved);
        d->findChild<QPushButton*>(QStringLiteral("save"))->click();
    });
    w->_act_export_studio5000->trigger();

    ASSERT_TRUE(box.opened);
    EXPECT_EQ(box.title, QStringLiteral("Studio 5000 Export -- Completed with Warnings"));
    EXPECT_TRUE(box.summary.endsWith(QStringLiteral("500 warning(s) -- review before importing into Studio 5000:")));
    EXPECT_EQ(box.warnings, warnings_);
    EXPECT_LE(size.width(), room.width());
    EXPECT_LE(size.height(), room.height());
    EXPECT_TRUE(ok_shown) << "OK is on the box";
    EXPECT_TRUE(scrolls) << "the list scrolls";
    EXPECT_EQ(copied, warnings_.join(u'\n') + u'\n');
    EXPECT_EQ(QString::fromUtf8(read_file(saved)), copied);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u'\n').toStdString();
}

TEST_F(PlcExportTest, TheOfferedFolderIsThereToBeChosenAndGoesWhenNotUsed)
{
    auto w = window();
    w->_set_current_file(files_.filePath(QStringLiteral("Line1.hmi")));
    w->_unsaved = true;
    const QString offered = files_.filePath(QStringLiteral("Studio5000_Export"));

    // Cancelled, or another folder chosen: no empty folder is left behind.
    prompter_.answer(widgets::RecordingPrompter::Cancel{});
    w->_act_export_studio5000->trigger();
    EXPECT_FALSE(QFileInfo::exists(offered));
    const QString other = files_.filePath(QStringLiteral("other"));
    prompter_.answer(other);
    w->_act_export_studio5000->trigger();
    EXPECT_FALSE(QFileInfo::exists(offered));
    EXPECT_TRUE(QFileInfo(other + QStringLiteral("/Line1.L5X")).isFile());

    // The folder offered is a folder the dialog can choose.
    prompter_.answer(offered);
    w->_act_export_studio5000->trigger();
    EXPECT_TRUE(folder_was_there_);
    EXPECT_TRUE(QFileInfo(offered + QStringLiteral("/Line1.L5X")).isFile());
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Information);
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

TEST_F(PlcExportTest, TheDemoIsExportedToStudio5000WithItsWarningsListed)
{
    auto w = window_with(std::make_unique<PlcExportModule>());  // the exporters this version has
    ASSERT_TRUE(w->_act_export_studio5000->isEnabled());
    const QString project = files_.filePath(QStringLiteral("Tornelo_Demo.hmi"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo/Tornelo_Demo.hmi"), project));
    w->_set_current_file(project);
    const QString out = files_.filePath(QStringLiteral("Studio5000_Export"));
    prompter_.answer(out);
    Box first;
    answer_box(first);
    w->_act_export_studio5000->trigger();

    const QString path = out + QStringLiteral("/Tornelo_Demo.L5X");
    const QByteArray bytes = read_file(path);
    ASSERT_TRUE(bytes.contains("<RSLogix5000Content")) << path.toStdString();
    EXPECT_TRUE(bytes.contains("TargetType=\"Controller\""));
    EXPECT_TRUE(bytes.contains("<Routine Name=\"Main\" Type=\"ST\">"));
    // Every binding of the demo reaches an exported tag: only the reminder
    // that nothing runs its STARTUP routine by itself is listed.
    const QString startup = QStringLiteral("Routine 'STARTUP' is the STARTUP routine");
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Dialog);
    ASSERT_EQ(first.warnings.size(), 1);
    EXPECT_TRUE(first.warnings[0].startsWith(startup)) << first.warnings[0].toStdString();

    // A binding left behind by a deleted tag is listed.
    Value saved = json_parse(read_file(project));
    List routines = saved.as_dict().get(u"logic_routines").as_list();
    routines[0].as_dict().get(u"var_bindings").as_dict().set(QStringLiteral("Ghost"), QStringLiteral("Gone_Tag"));
    ASSERT_TRUE(write_file(project, json_dump(saved)));
    prompter_.answer(out);
    Box box;
    answer_box(box);
    w->_act_export_studio5000->trigger();
    const auto& calls = prompter_.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].kind, PromptKind::Dialog);
    EXPECT_EQ(box.summary, QStringLiteral("Exported to:\n") + path +
                               QStringLiteral("\n\n2 warning(s) -- review before importing into Studio 5000:"));
    ASSERT_EQ(box.warnings.size(), 2);
    EXPECT_TRUE(box.warnings[0].startsWith(QStringLiteral("Alias tag 'Ghost' points at 'Gone_Tag'")));
    EXPECT_TRUE(box.warnings[1].startsWith(startup));
}

TEST_F(PlcExportTest, TheDemoIsExportedToTiaPortalWithItsWarningsListed)
{
    auto w = window_with(std::make_unique<PlcExportModule>());
    ASSERT_TRUE(w->_act_export_tia_portal->isEnabled());
    const QString project = files_.filePath(QStringLiteral("Tornelo_Demo.hmi"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo/Tornelo_Demo.hmi"), project));
    w->_set_current_file(project);
    // A tag the export leaves out for its name: said in TIA Portal's terms.
    Value saved = json_parse(read_file(project));
    List tags = saved.as_dict().get(u"tags").as_list();
    tags.append(Value(Dict{{QStringLiteral("name"), QStringLiteral("Bad Name")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}}));
    saved.as_dict().set(QStringLiteral("tags"), Value(tags));
    ASSERT_TRUE(write_file(project, json_dump(saved)));
    const QString out = files_.filePath(QStringLiteral("TIA_Portal_Export"));
    prompter_.answer(out);
    Box box;
    answer_box(box);
    w->_act_export_tia_portal->trigger();

    const QString path = out + QStringLiteral("/Tornelo_Demo.scl");
    const QByteArray bytes = read_file(path);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString();
    EXPECT_TRUE(bytes.contains("DATA_BLOCK \"HMI_Tags\"\r\n"));
    EXPECT_TRUE(bytes.contains("FUNCTION_BLOCK \"FB_Main\"\r\n"));
    const auto& calls = prompter_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Export to TIA Portal -- choose a folder"));
    EXPECT_EQ(calls[1].kind, PromptKind::Dialog);
    ASSERT_TRUE(box.opened);
    EXPECT_EQ(box.title, QStringLiteral("TIA Portal Export -- Completed with Warnings"));
    EXPECT_TRUE(box.summary.startsWith(QStringLiteral("Exported to:\n") + path + QStringLiteral("\n\n"))) << box.summary.toStdString();
    EXPECT_TRUE(box.summary.endsWith(QStringLiteral(" warning(s) -- review before importing into TIA Portal:")));
    // The main routine still needs its call from OB1: always a warning.
    EXPECT_FALSE(box.warnings.filter(QStringLiteral("'FB_Main' was Tornelo's is_main routine")).isEmpty())
        << box.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(box.warnings.contains(QStringLiteral(
        "Tag 'Bad Name' has an invalid TIA Portal identifier -- excluded from the export. Fix or delete this tag in "
        "Tornelo's tag list.")))
        << box.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(box.warnings.filter(QStringLiteral("Studio 5000")).isEmpty()) << box.warnings.join(u'\n').toStdString();
}

TEST_F(PlcExportTest, TheDesignersGetTheRoutineContextExport)
{
    auto w = window_with(std::make_unique<PlcExportModule>());
    L5xExport* exporter = w->_feature_host->services().find<L5xExport>();
    ASSERT_NE(exporter, nullptr);
    const Dict rung = json_parse(QStringLiteral(R"J({"comment":"","condition":{"type":"series","items":[
        {"type":"contact","op":"XIC","tag":"PLC:Start","instance":""}]},
        "outputs":[{"type":"coil","op":"OTE","tag":"PLC:Motor"}]})J")).as_dict();
    const Dict project{{QStringLiteral("tags"), Value(List{Value(Dict{{QStringLiteral("name"), QStringLiteral("PLC:Start")}}),
                                                           Value(Dict{{QStringLiteral("name"), QStringLiteral("PLC:Motor")}})})},
                       {QStringLiteral("ladder_routines"),
                        Value(List{Value(Dict{{QStringLiteral("name"), QStringLiteral("Fill")},
                                              {QStringLiteral("rungs"), Value(List{Value(rung)})}})})}};
    const LogicExportResult r = exporter->export_routine(project, files_.filePath(QStringLiteral("l5x")), QStringLiteral("Fill"));
    EXPECT_EQ(r.path, files_.filePath(QStringLiteral("l5x/Fill.L5X")));
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
    const QByteArray bytes = read_file(r.path);
    EXPECT_TRUE(bytes.contains("TargetName=\"Fill\" TargetType=\"Routine\" TargetSubType=\"RLL\""));
    EXPECT_TRUE(bytes.contains("<Routine Use=\"Target\" Name=\"Fill\" Type=\"RLL\">"));
    EXPECT_TRUE(bytes.contains("XIC(Start)OTE(Motor);"));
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

// The Project menu's tag workbook commands in a real designer window: the
// file dialogs, every message, and the tags and types an import adds.
#include "features/feature_window.h"

#include "core/record.h"
#include "core/user_docs.h"
#include "features/tags/ui/tags_excel_commands.h"
#include "logic/spreadsheets/tags_excel.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"

#include <QSignalSpy>

#include <QFileInfo>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

// Keeps the order of the list, so comparing two results checks the order of the tags as well as
// their names.
QStringList names_of(const List& tags)
{
    QStringList out;
    for (const Value& t : tags)
        out.append(str(t, u"name"));
    return out;
}

// Returns the script's output, or an empty array when the exit code is not 0. The code starts at
// -1, so a run that never sets it counts as failed. A script that prints nothing also looks like a
// failure, so scripts passed here must print something when they succeed.
QByteArray python(const QString& script)
{
    int code = -1;
    const QByteArray out = run_program(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, {}, &code);
    return code == 0 ? out : QByteArray();
}

// The exit code of a bare import is the answer, because Python exits with a non-zero code when the
// module cannot be imported. The output is ignored.
bool have_openpyxl()
{
    int code = -1;
    run_program(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}, {},
                &code);
    return code == 0;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and its
// own queue of dialog answers. A test may open more than one window; they then share the folder
// and the prompter.
class TagsExcelCommandsTest : public FeatureWindowTest {
protected:
    std::unique_ptr<MainWindow> window() { return window_with(std::make_unique<tags::TagsModule>()); }
    // Writes the list straight into the document, so the session has to be told separately through
    // tags_changed().
    void set_tags(MainWindow& w, const List& tags)
    {
        w.session().document().set(u"tags", tags);
        w.session().tags_changed();
    }
    QTemporaryDir files_;
};

// Walks the export command through its outcomes in one window: no tags, a cancelled dialog, a good
// write and a failed write. Later steps use the tags and the project path set by earlier ones, so
// the order matters.
TEST_F(TagsExcelCommandsTest, ExportNamesTheFileAfterTheProjectAndReportsTheTagCount)
{
    auto w = window();
    ASSERT_TRUE(w->_act_export_tags_excel->isEnabled());
    w->_act_export_tags_excel->trigger();
    // A single call means that the message replaced the file dialog. The command stays enabled
    // without tags and explains itself when it is triggered.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].text, u"This project has no tags to export yet.");

    // Three elements of Tank and one plain tag. Each element is a tag of its own, so the report
    // further down counts 4 and not 2.
    set_tags(*w, List{Dict{{"name", "Tank[0]"}, {"data_type", "REAL"}}, Dict{{"name", "Tank[1]"}, {"data_type", "REAL"}},
                      Dict{{"name", "Tank[2]"}, {"data_type", "REAL"}}, Dict{{"name", "Run"}, {"data_type", "BOOL"}}});
    // Unsaved project: the bare default name; a cancelled dialog writes nothing.
    prompter_.answer(RecordingPrompter::Cancel{});
    w->_act_export_tags_excel->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::SaveFileName);
    EXPECT_EQ(prompter_.calls().back().text, u"TAGS_List.xlsx");
    EXPECT_EQ(prompter_.calls().back().filter, u"Excel Files (*.xlsx)");
    // Remembered so that the next export can be checked by position: the call at this index is its
    // file dialog, and the one after it is its report.
    const std::size_t after_cancel = prompter_.calls().size();

    // With a project path set, the suggested name takes the project's folder and base name:
    // Plant.hmi gives Plant_TAGS_List.xlsx beside it. The answer "out" has no extension, so the
    // file written is out.xlsx.
    w->_set_current_file(files_.filePath(QStringLiteral("Plant.hmi")));
    prompter_.answer(files_.filePath(QStringLiteral("out")));
    w->_act_export_tags_excel->trigger();
    ASSERT_EQ(prompter_.calls().size(), after_cancel + 2);
    EXPECT_EQ(prompter_.calls()[after_cancel].text, files_.filePath(QStringLiteral("Plant_TAGS_List.xlsx")));
    EXPECT_EQ(prompter_.calls().back().title, u"Export Complete");
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("4 tag(s) exported to:\n") + files_.filePath(QStringLiteral("out.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(files_.filePath(QStringLiteral("out.xlsx"))));

    // An upper-case extension gets no second one; a failed write keeps the
    // earlier file and says why.
    prompter_.answer(files_.filePath(QStringLiteral("no_dir/x.XLSX")));
    // The folder no_dir is never created, so the write has to fail.
    w->_act_export_tags_excel->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Critical);
    EXPECT_EQ(prompter_.calls().back().title, u"Export Tags to Excel");
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(u"Could not save the file:\n[Errno 2] No such file or directory"))
        << prompter_.calls().back().text.toStdString();
    // The quote follows the extension directly, so a name that had grown to x.XLSX.xlsx would fail
    // here. The folder part is left unchecked because it differs from run to run.
    EXPECT_TRUE(prompter_.calls().back().text.endsWith(u"no_dir/x.XLSX'"));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

// The template needs no tags: this window has none, and the command still goes straight to the
// file dialog. Exactly two prompts follow, the dialog and then the report.
TEST_F(TagsExcelCommandsTest, TemplateMessages)
{
    auto w = window();
    prompter_.answer(files_.filePath(QStringLiteral("blank")));
    w->_act_tags_excel_template->trigger();
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[0].title, u"Save Blank Tags Excel Template");
    EXPECT_EQ(prompter_.calls()[0].text, u"TAGS_List_Template.xlsx");
    EXPECT_EQ(prompter_.calls()[1].title, u"Template Saved");
    EXPECT_EQ(prompter_.calls()[1].text,
              QStringLiteral("Blank tag template saved to:\n") + files_.filePath(QStringLiteral("blank.xlsx")) +
                  QStringLiteral("\n\nFill in the TAGS_List sheet (see its Instructions sheet), then use Import Tags from Excel\u2026 "
                                 "to bring the tags in."));
    // The folder "missing" does not exist, so the write fails. The error carries the command's own
    // title, not the longer one of the file dialog.
    prompter_.answer(files_.filePath(QStringLiteral("missing/blank.xlsx")));
    w->_act_tags_excel_template->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Critical);
    EXPECT_EQ(prompter_.calls().back().title, u"Blank Tags Excel Template");
}

// Runs several imports against one project whose tags grow on the way, so the expected counts
// depend on the imports before. The workbooks are written by the exporter itself, which also puts
// down rows that the importer refuses, such as data type WORD.
TEST_F(TagsExcelCommandsTest, ImportIsAdditiveAndReportsTypesInstancesAndSkips)
{
    auto w = window();
    // The workbook lists Auto as BOOL. The differing type lets the test tell "left unchanged" from
    // "overwritten".
    set_tags(*w, List{Dict{{"name", "Auto"}, {"data_type", "DINT"}, {"plc_address", "D1"}}});
    // The workbook: two instances of one new type, a tag the project has,
    // a skipped row and a group that stays plain.
    const QString book = files_.filePath(QStringLiteral("in.xlsx"));
    logic::export_tags_to_excel(
        List{Dict{{"name", "pump2.Run"}, {"data_type", "BOOL"}, {"udt_instance", "pump2"}, {"udt_type", "Pump_UDT"}},
             Dict{{"name", "Pump1.Run"}, {"data_type", "BOOL"}, {"udt_instance", "Pump1"}, {"udt_type", "Pump_UDT"}},
             Dict{{"name", "Auto"}, {"data_type", "BOOL"}},
             Dict{{"name", "Bad"}, {"data_type", "WORD"}},
             Dict{{"name", "M1.Small"}, {"data_type", "SINT"}}},
        book);

    prompter_.answer(RecordingPrompter::Cancel{});
    w->_act_import_tags_excel->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::OpenFileName);
    EXPECT_EQ(prompter_.calls().back().text, QString());
    EXPECT_EQ(w->session().document().tags().size(), 1);

    // New types enter the project as every import registers them.
    QSignalSpy modified(&w->session().connections(), &SessionConnections::project_modified);
    prompter_.answer(book);
    w->_act_import_tags_excel->trigger();
    // One signal covers the whole import, although three tags and a type were added.
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(prompter_.calls().back().title, u"Import Complete");
    // The five rows split into 3 new, 1 existing and 1 skipped. The header takes row 1, so the
    // fourth tag, Bad, is reported as row 5. M1.Small counts as new: only its grouping into a type
    // is refused, not the tag. The instances are listed as Pump1, pump2, although pump2 comes
    // first in the workbook.
    EXPECT_EQ(prompter_.calls().back().text,
              u"3 new tag(s) imported from in.xlsx.\nUDT type(s) created: Pump_UDT\nUDT instance(s): Pump1, pump2\n"
              u"1 already existed and were left unchanged.\n1 row(s) skipped (invalid) -- see below.\n\n"
              u"Row 5: unknown Data Type 'WORD'\n"
              u"M1: imported as plain tags -- SINT cannot be a UDT member type.");
    const List tags = w->session().document().tags();
    // New tags go behind the existing ones in the order of their rows; the skipped row leaves no
    // gap.
    EXPECT_EQ(names_of(tags), (QStringList{"Auto", "pump2.Run", "Pump1.Run", "M1.Small"}));
    EXPECT_EQ(str(tags[0], u"data_type"), u"DINT");  // left as it was
    const List defs = w->session().document().logic_udt_defs();
    // Both pump instances name Pump_UDT, and the type is created once for the two of them.
    ASSERT_EQ(defs.size(), 1);
    EXPECT_EQ(str(defs[0], u"name"), u"Pump_UDT");
    EXPECT_TRUE(w->_unsaved);

    // Again: nothing new, no second type.
    prompter_.answer(book);
    w->_act_import_tags_excel->trigger();
    // The four are Auto and the three tags of the first import. Their count follows the first line
    // directly, so no type or instance is reported this time.
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(u"0 new tag(s) imported from in.xlsx.\n4 already existed"))
        << prompter_.calls().back().text.toStdString();
    EXPECT_EQ(w->session().document().logic_udt_defs().size(), 1);

    // A workbook the reader rejects, and one without a usable row.
    const QString junk = files_.filePath(QStringLiteral("junk.xlsx"));
    ASSERT_TRUE(write_file(junk, "not a workbook"));
    prompter_.answer(junk);
    w->_act_import_tags_excel->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Warning);
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(u"Could not open workbook: "));
    const QString invalid = files_.filePath(QStringLiteral("invalid.xlsx"));
    // The only row has an unknown type. The workbook opens, so the user gets an information
    // message, where the unreadable file above gave a warning.
    logic::export_tags_to_excel(List{Dict{{"name", "X"}, {"data_type", "WORD"}}}, invalid);
    prompter_.answer(invalid);
    w->_act_import_tags_excel->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Information);
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(u"No usable row found in this sheet -- expected columns"));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

// A round trip through a real spreadsheet library: export from one window, change a cell with
// openpyxl, import into a second window with an empty project. It is skipped, not failed, where
// the Python module is missing.
TEST_F(TagsExcelCommandsTest, TheDemosTagsEditedInASpreadsheetReachANewProject)
{
    if (!have_openpyxl())
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/install-deps)";
    QTemporaryDir projects;
    const QString demo =
        install_demo_from(QStringLiteral(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo"), projects.path(), false);
    auto w = window();
    w->_open_project_path(demo);
    const List demo_tags = w->session().document().tags();
    // The checks below index the first tag, so an empty demo has to stop the test here.
    ASSERT_FALSE(demo_tags.empty());
    const QString book = files_.filePath(QStringLiteral("demo_tags.xlsx"));
    prompter_.answer(book);
    w->_act_export_tags_excel->trigger();
    ASSERT_EQ(prompter_.calls().back().title, u"Export Complete");

    // The user changes one description in a spreadsheet program.
    const QString first = str(demo_tags[0], u"name");
    // QString::arg replaces both %1 markers with the workbook's path. Row 2 is the first tag's
    // row, and column G is what the import reads back as the description. The final print gives
    // python() some output, since an empty result counts as failure.
    ASSERT_FALSE(python(QStringLiteral(R"(
import openpyxl
wb = openpyxl.load_workbook('%1')
ws = wb.active
ws['G2'] = 'Edited by hand'
wb.save('%1')
print('ok')
)").arg(book))
                     .isEmpty());

    auto fresh = window();
    prompter_.answer(book);
    fresh->_act_import_tags_excel->trigger();
    ASSERT_EQ(prompter_.calls().back().title, u"Import Complete") << prompter_.calls().back().text.toStdString();
    const List imported = fresh->session().document().tags();
    // Equal lists mean that no demo tag was lost, skipped or moved on the way through the
    // workbook.
    EXPECT_EQ(names_of(imported), names_of(demo_tags));
    EXPECT_EQ(str(imported[0], u"description"), u"Edited by hand");
    EXPECT_EQ(str(imported[0], u"name"), first);
    // The tag browser shows them.
    EXPECT_EQ(names_of(fresh->_panels.tag_browser->tags()), names_of(demo_tags));
}

}  // namespace
}  // namespace hmi::test

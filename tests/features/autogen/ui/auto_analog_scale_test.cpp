// The analog scaling window through its widgets, and the two generator
// commands on a real project.
#include "features/autogen/ui/auto_analog_scale_dialog.h"
#include "features/autogen/ui/autogen_module.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "kit/logic_services.h"
#include "logic/spreadsheets/xlsx_writer.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "support/dialog_answer.h"
#include "widgets/ladder/condition_fields.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::autogen {
namespace {

using widgets::RecordingPrompter;

QString dump(const Value& v)
{
    return QString::fromUtf8(json_dump(v, -1));
}

TEST(AutoAnalogScaleDialog, GenerateChecksIncludedRowsInOrderFirstFaultOnly)
{
    RecordingPrompter prompter;
    AutoAnalogScaleDialog d(List(), {}, std::nullopt, prompter);
    EXPECT_EQ(d.windowTitle(), "Auto-Generation Analog Program");
    EXPECT_EQ(d.name_edit()->text(), "Auto_Analog_Scaling");
    EXPECT_EQ(d.table()->rowCount(), 0);
    // Reads the latest prompt, so it may be called only after the prompter has recorded one.
    auto last = [&] { return prompter.calls().back().text; };
    d.generate_button()->click();
    EXPECT_EQ(last(), "Check at least one Analog Input row before generating.");
    // The button is found by position, so another push button ahead of it among the dialog's
    // children would break this step.
    d.findChildren<QPushButton*>().at(0)->click();  // "+ Add Row"
    EXPECT_EQ(d.spin(0, 3)->value(), 100.0);
    // A row added by hand starts unchecked, which is why the next click gives the same message as
    // the empty table.
    EXPECT_FALSE(d._row_included(0));
    d.generate_button()->click();
    EXPECT_EQ(last(), "Check at least one Analog Input row before generating.");

    // Rows 1 and 2 unchecked and incomplete; row 3 checked.
    d._add_row();
    // The arguments are the raw tag, raw min and max, EU min and max, the scaled tag and the check
    // mark. The returned index is 2, shown to the user as row 3. A raw tag of spaces counts as not
    // set.
    const int r = d._add_row(QStringLiteral("   "), 0, 100, 0, 100, {}, true);
    d.generate_button()->click();
    EXPECT_EQ(last(), "Row 3: set a Raw Input Tag before generating.");
    d.raw_field(r)->edit()->setText(QStringLiteral("T"));
    EXPECT_EQ(d.scaled_edit(r)->text(), "T_Scaled");  // the first key fills it
    d.raw_field(r)->edit()->setText(QStringLiteral("TT"));
    EXPECT_EQ(d.scaled_edit(r)->text(), "T_Scaled");  // never overwritten
    d.scaled_edit(r)->clear();
    d.generate_button()->click();
    EXPECT_EQ(last(), "Row 3: set a Scaled Output Tag before generating.");
    // The spaces around the name are there to be trimmed; the result below holds "Out".
    d.scaled_edit(r)->setText(QStringLiteral(" Out "));
    // Columns 2 and 3 are the raw limits, 4 and 5 the EU limits. Only equal raw limits are
    // refused.
    d.spin(r, 2)->setValue(4.0);
    d.spin(r, 3)->setValue(4.0);
    d.generate_button()->click();
    EXPECT_EQ(last(), "Row 3: Raw Max must be different from Raw Min.");
    EXPECT_EQ(prompter.calls().back().title, "Auto-Generation Analog Program");
    // This is the dialog's own result, the configuration, and it hides the accept code of QDialog.
    // The check for Accepted below therefore names the base class.
    EXPECT_FALSE(d.result());

    // A falling range and equal EU limits pass; the name is trimmed.
    d.spin(r, 2)->setValue(20.0);
    d.spin(r, 4)->setValue(3.0);
    d.spin(r, 5)->setValue(3.0);
    d.name_edit()->setText(QStringLiteral("  Scale  "));
    d.generate_button()->click();
    ASSERT_TRUE(d.result());
    EXPECT_EQ(d.QDialog::result(), QDialog::Accepted);
    // Only the checked row is in the inputs; the two unchecked, incomplete rows are dropped
    // without a message.
    EXPECT_EQ(dump(Value(*d.result())),
              R"({"name": "Scale", "inputs": [{"raw_tag": "TT", "raw_min": 20.0, "raw_max": 4.0, "eu_min": 3.0, )"
              R"("eu_max": 3.0, "scaled_tag": "Out"}]})");
}

TEST(AutoAnalogScaleDialog, StoredConfigurationReopensCheckedAndDeleteTakesSelectedRows)
{
    RecordingPrompter prompter;
    // Covers the gaps a stored record may have: an empty name falls back to the default, and a
    // missing raw_max to 100.
    const Dict stored = json_parse(QByteArray(R"({"name": "", "inputs": [
        {"raw_tag": "A", "raw_min": 1, "eu_min": 2, "eu_max": 3, "scaled_tag": "Mine"},
        {"raw_tag": "B"}, {"raw_tag": "C"}, {"raw_tag": "D"}]})")).as_dict();
    AutoAnalogScaleDialog d(List(), {}, stored, prompter);
    EXPECT_EQ(d.name_edit()->text(), "Auto_Analog_Scaling");
    ASSERT_EQ(d.table()->rowCount(), 4);
    EXPECT_TRUE(d._row_included(3));
    EXPECT_EQ(d.spin(0, 3)->value(), 100.0);  // raw_max missing
    EXPECT_EQ(d.scaled_edit(0)->text(), "Mine");
    EXPECT_EQ(d.scaled_edit(1)->text(), "");  // loading suggests nothing
    // In this mode the second selectRow adds to the selection instead of replacing the first.
    d.table()->setSelectionMode(QAbstractItemView::MultiSelection);
    d.table()->selectRow(1);
    d.table()->selectRow(3);
    // Rows 1 and 3 are not adjacent, and removing one moves the rows below it up. From A, B, C, D
    // the rows A and C must remain, so C ends at index 1.
    d._delete_rows();
    ASSERT_EQ(d.table()->rowCount(), 2);
    EXPECT_EQ(d.raw_field(1)->value(), "C");
    d.table()->clearSelection();
    // With nothing selected, the delete leaves the table alone.
    d._delete_rows();
    EXPECT_EQ(d.table()->rowCount(), 2);
}

// ---- the commands on a real project

class Host : public FeatureHost {
public:
    QWidget* host_window() override { return &window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    ProjectSession& host_session() override { return *session; }
    // Counted, so a test can also tell that the project was never marked as changed.
    void host_mark_unsaved() override { ++unsaved; }
    void host_show_status(const QString& text, int) override { statuses << text; }

    // Takes the place of the routine editors and records the name of each routine it is asked to
    // show.
    struct Editors : RoutineEditors {
        void show_routine_editor(const Dict& routine) override { shown << routine.get(u"name").as_string(); }
        QStringList shown;
    };

    QWidget window;
    RecordingPrompter prompter;
    std::unique_ptr<ProjectSession> session = std::make_unique<ProjectSession>(blank_project(List()));
    int unsaved = 0;
    QStringList statuses;
};

// The members are destroyed in reverse order, so the bindings with their handlers go before the
// module and the host they were bound to. Keep the host first.
struct CommandFixture : ::testing::Test {
    CommandFixture()
    {
        // Published before the module is connected, so the editors are there when it looks for
        // them.
        services.publish<RoutineEditors>(editors);
        module.bind_commands(bindings, host);
        module.connect_services(services, host);
    }
    // Runs the handlers bound to this id. An unknown id does nothing and reports nothing, so each
    // test must check an effect of the command.
    void run(const QString& id)
    {
        for (const auto& [name, handler] : bindings.handlers())
            if (name == id)
                handler(false);
    }
    // Read from the session each time, so a call after a command sees the project as the command
    // left it.
    List routines() { return host.session->document().logic_routines(); }
    QStringList tag_names()
    {
        QStringList out;
        for (const Value& t : host.session->document().tags())
            out << t.as_dict().get(u"name").to_text();
        return out;
    }

    Host host;
    Host::Editors editors;
    FeatureServices services;
    AutogenModule module;
    CommandBindings bindings;
};

TEST_F(CommandFixture, AnalogProgramCreatesScaledTagsThenItsRoutineAndReopensIt)
{
    // The answer is queued first and runs when the command opens its dialog. That no answer is
    // left pending afterwards shows that the dialog did open.
    host.prompter.answer(test::on_dialog<AutoAnalogScaleDialog>([](AutoAnalogScaleDialog& d) {
        d._add_row(QStringLiteral("AI1"), 0, 27648, 0, 100, QStringLiteral("Level"), true);
        d._add_row(QStringLiteral("AI2"), 0, 10, 0, 1, QStringLiteral("Level"), true);
        d.generate_button()->click();
    }));
    run(QStringLiteral("_act_auto_analog_scale"));
    EXPECT_EQ(host.prompter.pending_answers(), 0);
    EXPECT_TRUE(tag_names().contains("Level"));
    // Both rows scale into Level, and the tag must still be created only once.
    EXPECT_EQ(tag_names().count("Level"), 1);
    Dict made;
    // The routine is recognised by the configuration stored in it, not by its name; the reopening
    // below starts from that record.
    for (const Value& r : routines())
        if (r.as_dict().contains(u"auto_analog_scale_source"))
            made = r.as_dict();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.get(u"name").to_text(), "Auto_Analog_Scaling");
    EXPECT_EQ(editors.shown, QStringList{"Auto_Analog_Scaling"});
    EXPECT_TRUE(host.statuses.isEmpty());

    // Reopened on its configuration; Cancel changes nothing.
    const QString before = dump(Value(routines()));
    host.prompter.answer(test::on_dialog<AutoAnalogScaleDialog>([](AutoAnalogScaleDialog& d) {
        // The two rows come back from the stored configuration, since this second dialog adds none
        // itself.
        EXPECT_EQ(d.table()->rowCount(), 2);
        d.reject();
    }));
    run(QStringLiteral("_act_auto_analog_scale"));
    EXPECT_EQ(dump(Value(routines())), before);
}

// A configuration the generator refuses leaves the project as it was: no
// scaled tag is created before the routine is known to generate.
TEST_F(CommandFixture, ARefusedAnalogProgramCreatesNoTags)
{
    const QStringList tags_before = tag_names();
    const QString routines_before = dump(Value(routines()));
    host.prompter.answer(test::on_dialog<AutoAnalogScaleDialog>([](AutoAnalogScaleDialog& d) {
        // The dialog accepts this row, as its tags are filled in and its limits differ. The
        // refusal comes later, when the routine is generated, and its message names the raw tag.
        d._add_row(QStringLiteral("Q"), 0, 27648, 0, 100, QStringLiteral("Level"), true);
        d.generate_button()->click();
    }));
    run(QStringLiteral("_act_auto_analog_scale"));
    ASSERT_FALSE(host.prompter.calls().empty());
    EXPECT_TRUE(host.prompter.calls().back().text.contains(u"'Q'")) << host.prompter.calls().back().text.toStdString();
    EXPECT_EQ(tag_names(), tags_before);
    EXPECT_EQ(dump(Value(routines())), routines_before);
    // Neither tags nor routines changed, so the project must not be marked as unsaved either.
    EXPECT_EQ(host.unsaved, 0);
    EXPECT_TRUE(editors.shown.isEmpty());
}

TEST_F(CommandFixture, IoMappingFromExcelInstallsTheRoutineAndReportsSkippedRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plant.xlsx"));
    {
        logic::XlsxWriter book(path);
        logic::XlsxSheetWriter sheet = book.add_sheet(QStringLiteral("TAGS_List"));
        // There is no DIM column here, and the sheet is still accepted. The last row has a single
        // cell and is there to be skipped.
        const QStringList rows[] = {{"UDT_Name", "Element", "Data Type", "ADDRESS"},
                                    {"INPUTS", "Start", "BOOL", "Local:1:I.Data.0"},
                                    {"INPUTS"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                sheet.text(r, c, rows[r][c]);
        book.save();
    }
    // The empty answer stands for a cancelled file choice. The single recorded call is that file
    // prompt itself, so no message came after it.
    host.prompter.answer(QString());  // no file chosen: nothing happens
    run(QStringLiteral("_act_gen_io_mapping_excel"));
    EXPECT_EQ(host.prompter.calls().size(), 1u);
    host.prompter.answer(path);
    run(QStringLiteral("_act_gen_io_mapping_excel"));
    EXPECT_EQ(host.prompter.calls().back().title, "Generate IO_Mapping from Excel");
    // The message gives the file name without its folder, and counts the header as row 1.
    EXPECT_EQ(host.prompter.calls().back().text, "The \"IO_Mapping\" routine now bridges 1 hardware I/O element(s) "
                                                 "from plant.xlsx. (1 row(s) skipped -- see below.)\n\nRow 3: row too short");
    // The address tag comes before the element. The exact list also shows that the blank project
    // started without tags.
    EXPECT_EQ(tag_names(), (QStringList{"Local:1:I.Data.0", "INPUTS.Start"}));
    EXPECT_EQ(editors.shown, QStringList{"IO_Mapping"});
    EXPECT_GT(host.unsaved, 0);
}

}  // namespace
}  // namespace hmi::autogen

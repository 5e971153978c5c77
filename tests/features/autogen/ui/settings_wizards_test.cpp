// The settings screen and data logging wizards through their widgets, and
// their two commands on a real project.
#include "features/autogen/ui/auto_data_logging_dialog.h"
#include "features/autogen/ui/auto_settings_screen_dialog.h"
#include "features/autogen/ui/autogen_module.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "kit/data_services.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "support/dialog_answer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace hmi::autogen {
namespace {

using namespace Qt::Literals::StringLiterals;
using widgets::RecordingPrompter;

List parse_list(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// Reads the rows in the order shown, so it also reveals the effect of a drag.
QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList combo_items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// A has an empty step list and Dose has none, so neither is offered; Filling, at index 2 here, is
// therefore the first entry of the combo box. Its names test trimming (" Open ") and the fallback
// for a blank name, which becomes "Step 30" from the step number.
const char* const SEQUENCES = R"([{"name": "A", "steps": []}, {"name": "Dose"},
    {"name": "Filling", "steps": [{"name": " Open ", "step_number": 10}, {"name": " ", "step_number": 30},
                                  {"name": "Close"}]},
    {"name": "One", "steps": [{"name": "Only"}]}])";

TEST(AutoSettingsScreenDialog, OffersSequencesWithStepsAndProposesAUniqueName)
{
    RecordingPrompter prompter;
    const List sequences = parse_list(SEQUENCES);
    // The raw string needs its own delimiter, because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one. "Filling Settings" and its "(2)" are
    // taken, so the proposal is "(3)".
    AutoSettingsScreenDialog d(sequences, parse_list(R"j([{"name": "Filling Settings"}, {"name": "Filling Settings (2)"}, {}])j"),
                               Dict(), prompter);
    EXPECT_EQ(d.windowTitle(), u"Auto Settings Screen"_s);
    EXPECT_EQ(combo_items(d.combo()), (QStringList{u"Filling (3 steps)"_s, u"One (1 steps)"_s}));
    EXPECT_EQ(d.name_edit()->text(), u"Filling Settings (3)"_s);
    EXPECT_EQ(items(d.steps_list()), (QStringList{u"Open"_s, u"Step 30"_s, u"Close"_s}));
    // The default when the project settings hold no zone_rows.
    EXPECT_EQ(d.bottom_row_spin()->value(), 17);
    // A free name comes back unchanged; a number is added only when the name is taken.
    EXPECT_EQ(d._unique_name(u"New"_s), u"New"_s);
    EXPECT_EQ(d._unique_name(u""_s), u" (2)"_s);  // a screen without a name holds ""
    EXPECT_FALSE(d.recipe_check()->isChecked());
    EXPECT_EQ(d.steps_list()->dragDropMode(), QAbstractItemView::InternalMove);

    // zone_rows sets the proposed bottom row, held to the spin box's upper limit: 24 stays 24, and
    // 1200 becomes 999.
    for (auto [rows, shown] : {std::pair{24, 24}, std::pair{1200, 999}}) {
        AutoSettingsScreenDialog g(sequences, List(), Dict{{u"zone_rows"_s, rows}}, prompter);
        EXPECT_EQ(g.bottom_row_spin()->value(), shown);
    }

    // Edits are replaced by the next sequence's proposal.
    d.name_edit()->setText(u"Typed"_s);
    // Unchecked here to show that choosing another sequence builds a new list with its steps
    // checked.
    d._set_all_steps_checked(false);
    d.combo()->setCurrentIndex(1);
    EXPECT_EQ(d.name_edit()->text(), u"One Settings"_s);
    EXPECT_EQ(items(d.steps_list()), QStringList{u"Only"_s});
    EXPECT_EQ(d.steps_list()->item(0)->checkState(), Qt::Checked);
}

TEST(AutoSettingsScreenDialog, RefusesInOrderAndReturnsTheDraggedOrderOnGenerate)
{
    RecordingPrompter prompter;
    const List sequences = parse_list(SEQUENCES);
    AutoSettingsScreenDialog d(sequences, List(), Dict(), prompter);
    auto last = [&] { return prompter.calls().back().text; };

    // No step checked and the rows out of order: only the first message.
    d.start_row_spin()->setValue(5);
    d.bottom_row_spin()->setValue(4);
    d._set_all_steps_checked(false);
    d.generate_button()->click();
    // Two faults are present, but a click reports just one; the step check comes before the row
    // check.
    EXPECT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(last(), u"Select at least one step to generate a Grid View for."_s);
    EXPECT_EQ(prompter.calls().back().title, u"Auto Settings Screen"_s);
    d._set_all_steps_checked(true);
    d.generate_button()->click();
    EXPECT_EQ(last(), u"Bottom End Grid Nr must be greater than or equal to Start Row (Grid Nr)."_s);
    // A refused Generate must leave the choice empty, since the caller reads it once the dialog
    // has closed.
    EXPECT_FALSE(d.choice().selected_sequence);
    EXPECT_NE(d.result(), QDialog::Accepted);

    // The third step dragged above the first, the (now) second unchecked.
    ASSERT_TRUE(d.steps_list()->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
    EXPECT_EQ(items(d.steps_list()), (QStringList{u"Close"_s, u"Open"_s, u"Step 30"_s}));
    // Row 1 is "Open" after the drag, so "Close" and "Step 30" remain selected, in the order
    // shown.
    d.steps_list()->item(1)->setCheckState(Qt::Unchecked);
    // The form counts grid positions from 1 and the choice from 0: column 3 becomes 2, row 2
    // becomes 1 and bottom row 17 becomes 16.
    d.start_col_spin()->setValue(3);
    d.start_row_spin()->setValue(2);
    d.bottom_row_spin()->setValue(17);
    // The column spin boxes are also numbered from 1, so this sets the first of the three spans;
    // the other two keep their defaults, 2 and 1.
    d.col_spin(1)->setValue(3);
    d.rows_spin()->setValue(4);
    d.font_spin()->setValue(9);
    d.recipe_check()->setChecked(true);
    // A blank name falls back to the sequence's own name, "Filling", and not to the proposed
    // "Filling Settings".
    d.name_edit()->setText(u"   "_s);
    d.generate_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    const SettingsScreenChoice& c = d.choice();
    ASSERT_TRUE(c.selected_sequence);
    // The choice refers to the very record in the list, not to an equal copy, and the combo
    // position has been mapped back to index 2.
    EXPECT_TRUE(c.selected_sequence->same_object(sequences[2].as_dict()));
    EXPECT_EQ(c.selected_step_names, (QStringList{u"Close"_s, u"Step 30"_s}));
    EXPECT_EQ(c.screen_name, u"Filling"_s);
    EXPECT_EQ(c.col_spans, (std::array<int, 3>{3, 2, 1}));
    EXPECT_EQ(c.rows_span, 4);
    EXPECT_EQ(c.font_size, 9);
    EXPECT_EQ(c.start_zone_col, 2);
    EXPECT_EQ(c.start_zone_row, 1);
    EXPECT_EQ(c.bottom_end_zone_row, 16);
    EXPECT_TRUE(c.generate_recipe);
}

// The screen's name keeps to the screen-name rule: Generate refuses one it
// refuses with its message and leaves the dialog open.
TEST(AutoSettingsScreenDialog, RefusesAScreenNameTheScreenRuleRefuses)
{
    RecordingPrompter prompter;
    AutoSettingsScreenDialog d(parse_list(SEQUENCES), List(), Dict(), prompter);
    // Each case gives the name as typed, the name as the message quotes it and the first character
    // refused. Characters that would not be visible, or would disturb the text, appear as escapes,
    // and a backslash is doubled.
    const struct {
        QString typed;
        const char* shown;
        const char* character;
    } unfit[] = {{u"../../Screen"_s, "'../../Screen'", "'/'"},
                 {u"A\nB"_s, "'A\\nB'", "'\\n'"},
                 {u"Pay\u202Eexe"_s, "'Pay\\u202eexe'", "'\\u202e'"},
                 {u"C:\\X"_s, "'C:\\\\X'", "'\\\\'"},
                 {u"Tag\U000E0001"_s, "'Tag\\U000e0001'", "'\\U000e0001'"}};
    // One dialog serves all the cases, which works because a refusal leaves it open and its choice
    // empty.
    for (const auto& u : unfit) {
        d.name_edit()->setText(u.typed);
        const std::size_t before = prompter.calls().size();
        d.generate_button()->click();
        // Exactly one message per click, also for "../../Screen", which holds two slashes.
        ASSERT_EQ(prompter.calls().size(), before + 1);
        // The last case lies outside the 16-bit range: QString stores it as two units, but the
        // message must show one character with an eight-digit escape.
        EXPECT_EQ(prompter.calls().back().text,
                  u"Screen name "_s + QString::fromUtf8(u.shown) + u" holds "_s + QString::fromUtf8(u.character)
                      + u" -- a screen name has no control character and no / or \\; choose another name."_s);
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.choice().selected_sequence);
    }
    // A colon and spaces are allowed, and the same dialog can still be accepted after all the
    // refusals.
    d.name_edit()->setText(u"Line 1: Fill"_s);
    d.generate_button()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.choice().screen_name, u"Line 1: Fill"_s);
}

TEST(AutoSettingsScreenDialog, CancelKeepsTheInitialResultsAndUnnamedSequencesAreRefused)
{
    RecordingPrompter prompter;
    AutoSettingsScreenDialog d(parse_list(SEQUENCES), List(), Dict(), prompter);
    d.name_edit()->setText(u"X"_s);
    d.start_row_spin()->setValue(3);
    d.cancel_button()->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Cancel copies nothing from the widgets: the typed name and the start row of 3 are absent,
    // and the choice keeps the values it was created with.
    const SettingsScreenChoice& c = d.choice();
    EXPECT_FALSE(c.selected_sequence);
    EXPECT_TRUE(c.selected_step_names.isEmpty());
    EXPECT_TRUE(c.screen_name.isEmpty());
    EXPECT_EQ(c.col_spans, (std::array<int, 3>{2, 2, 1}));
    EXPECT_EQ(c.rows_span, 2);
    EXPECT_EQ(c.font_size, 6);
    EXPECT_EQ(c.start_zone_col + c.start_zone_row + c.bottom_end_zone_row, 0);
    EXPECT_FALSE(c.generate_recipe);

    // No sequence offered: Generate does nothing.
    AutoSettingsScreenDialog empty(parse_list(R"([{"name": "A", "steps": []}])"), List(), Dict(), prompter);
    const std::size_t before = prompter.calls().size();
    empty.generate_button()->click();
    EXPECT_EQ(prompter.calls().size(), before);
    // With no sequence to choose there is nothing to derive a name from, so the field stays empty.
    EXPECT_TRUE(empty.name_edit()->text().isEmpty());

    // This sequence has a step and is therefore offered, but its name is only spaces. Its step is
    // checked from the start, so Generate gets as far as the name check.
    AutoSettingsScreenDialog blank(parse_list(R"([{"name": "  ", "steps": [{"name": "S"}]}])"), List(), Dict(), prompter);
    blank.generate_button()->click();
    EXPECT_EQ(prompter.calls().back().text, QString::fromUtf16(UNNAMED_SEQUENCE));
    EXPECT_FALSE(blank.choice().selected_sequence);
}

TEST(AutoDataLoggingDialog, DefaultsChecksAndResults)
{
    RecordingPrompter prompter;
    const List sequences = parse_list(SEQUENCES);
    // A log with the proposed name already exists. The name is proposed again as it is, because
    // generating under it refreshes that entry instead of adding a second.
    AutoDataLoggingDialog d(sequences, parse_list(R"([{"name": "DataLog_Filling"}])"), prompter);
    EXPECT_EQ(d.windowTitle(), u"Auto Data Logging Generation"_s);
    EXPECT_EQ(combo_items(d.combo()), (QStringList{u"Filling (3 steps)"_s, u"One (1 steps)"_s}));
    EXPECT_EQ(d.name_edit()->text(), u"DataLog_Filling"_s);  // no suffix for an existing log
    EXPECT_EQ(items(d.steps_list()), (QStringList{u"Open"_s, u"Step 30"_s, u"Close"_s}));
    // Unlike in the settings screen dialog, the steps cannot be reordered here.
    EXPECT_EQ(d.steps_list()->dragDropMode(), QAbstractItemView::NoDragDrop);

    d._set_all_steps_checked(false);
    d.generate_button()->click();
    EXPECT_EQ(prompter.calls().back().text, u"Select at least one step to log."_s);
    EXPECT_EQ(prompter.calls().back().title, u"Auto Data Logging Generation"_s);
    EXPECT_FALSE(d.choice().selected_sequence);
    EXPECT_TRUE(d.choice().data_log_name.isEmpty());

    d.name_edit()->setText(u"Typed"_s);
    d.combo()->setCurrentIndex(1);
    EXPECT_EQ(d.name_edit()->text(), u"DataLog_One"_s);
    // Going back to the first sequence builds its list anew with every step checked, so the steps
    // cleared earlier do not carry over.
    d.combo()->setCurrentIndex(0);
    d.steps_list()->item(1)->setCheckState(Qt::Unchecked);
    d.name_edit()->setText(u"  Batch  "_s);
    d.generate_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.choice().selected_sequence->same_object(sequences[2].as_dict()));
    EXPECT_EQ(d.choice().data_log_name, u"Batch"_s);
    // The selection keeps the list order and leaves out the unchecked "Step 30".
    EXPECT_EQ(d.choice().selected_step_names, (QStringList{u"Open"_s, u"Close"_s}));

    AutoDataLoggingDialog blank_name(sequences, List(), prompter);
    // For a log a blank name falls back to the proposed one, prefix included, whereas the settings
    // screen falls back to the bare sequence name.
    blank_name.name_edit()->setText(u" "_s);
    blank_name.generate_button()->click();
    EXPECT_EQ(blank_name.choice().data_log_name, u"DataLog_Filling"_s);

    // Without a name the label and the proposal still have their fixed parts. Generate refuses all
    // the same, so the check looks at the sequence's name and not at the filled field.
    AutoDataLoggingDialog unnamed(parse_list(R"([{"steps": [{"name": "S"}]}])"), List(), prompter);
    EXPECT_EQ(combo_items(unnamed.combo()), QStringList{u" (1 steps)"_s});
    EXPECT_EQ(unnamed.name_edit()->text(), u"DataLog_"_s);
    unnamed.generate_button()->click();
    EXPECT_EQ(prompter.calls().back().text, QString::fromUtf16(UNNAMED_SEQUENCE));
    EXPECT_FALSE(unnamed.choice().selected_sequence);
}

// ---- the commands on a real project

class Host : public FeatureHost {
public:
    QWidget* host_window() override { return &window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    ProjectSession& host_session() override { return *session; }
    // All the callbacks write into one list, so a test can check their order relative to each
    // other and not just that they happened.
    void host_mark_unsaved() override { log << u"unsaved"_s; }
    void host_show_status(const QString& text, int) override { log << text; }
    void host_tags_replaced() override { log << u"tags"_s; }
    bool host_store_current_screen() override
    {
        log << u"store"_s;
        return true;
    }
    void host_screens_changed() override { log << u"screens"_s; }

    QWidget window;
    RecordingPrompter prompter;
    std::unique_ptr<ProjectSession> session = std::make_unique<ProjectSession>(blank_project(List()));
    QStringList log;
};

// The window's screen switch, as the features find it.
class Screens : public ScreenNavigation {
public:
    // Writes into the host's list, so that a screen switch takes its place among the host's own
    // entries.
    explicit Screens(QStringList& log) : log_(log) {}
    void switch_to_screen(int index) override { log_ << u"switch "_s + QString::number(index); }

private:
    // Only a reference: the list must outlive this object.
    QStringList& log_;
};

struct SettingsCommands : ::testing::Test {
    SettingsCommands()
    {
        // Published before connect_services, so the module can find the screen switch when it is
        // connected.
        services.publish<ScreenNavigation>(screens);
        module.connect_services(services, host);
        module.bind_commands(bindings, host);
    }
    void run(const QString& id)
    {
        for (const auto& [name, handler] : bindings.handlers())
            if (name == id)
                handler(false);
    }
    // Returns a reference, so what a test sets here is what the commands then read from the
    // session.
    ProjectDocument& doc() { return host.session->document(); }
    QString last_message() { return host.prompter.calls().back().text; }

    Host host;
    // Needs host.log, so host must stay declared above it; members are built in the order of
    // declaration.
    Screens screens{host.log};
    FeatureServices services;
    AutogenModule module;
    CommandBindings bindings;
};

TEST_F(SettingsCommands, WithoutSequenceStepsNoDialogOpens)
{
    // One sequence with an empty step list and one without the key: both count as having no steps.
    doc().set(u"sequences"_s, parse_list(R"([{"name": "A", "steps": []}, {"name": "B"}])"));
    for (const char* id : {"_act_auto_settings_screen", "_act_auto_data_logging"}) {
        run(QString::fromLatin1(id));
        ASSERT_FALSE(host.prompter.calls().empty());
        // The only prompt is an information message; a dialog would have asked for an answer, and
        // none is queued.
        EXPECT_EQ(host.prompter.calls().back().kind, widgets::PromptKind::Information);
        EXPECT_EQ(last_message(), u"This project has no Sequences with steps yet \u2014 add one in Sequence Designer first."_s);
    }
    EXPECT_EQ(host.prompter.calls()[0].title, u"Auto Settings Screen"_s);
    EXPECT_EQ(host.prompter.calls()[1].title, u"Auto Data Logging Generation"_s);
    EXPECT_TRUE(host.log.isEmpty());
}

TEST_F(SettingsCommands, SettingsScreenTwiceGivesTwoScreensAndOneRecipe)
{
    doc().set(u"sequences"_s, parse_list(R"([{"name": "Fill", "steps": [{"name": "A"}, {"name": "B"}, {"name": "C"},
                                              {"name": "D"}, {"name": "E"}]}])"));
    // The ids leave a gap at 3. The new screen takes that free id, and the next one gets 5.
    doc().set(u"screens"_s, parse_list(R"([{"screen_id": 1, "name": "Main", "canvas": {}}, {"screen_id": 2, "name": "S2"},
                                           {"screen_id": 4, "name": "S4"}])"));
    // Unchecks B and D and then moves E to the front, which leaves E, A, C. The unchecking has to
    // come first, because the move shifts the rows the indexes refer to.
    auto generate = [](AutoSettingsScreenDialog& d) {
        d.steps_list()->item(1)->setCheckState(Qt::Unchecked);
        d.steps_list()->item(3)->setCheckState(Qt::Unchecked);
        ASSERT_TRUE(d.steps_list()->model()->moveRow(QModelIndex(), 4, QModelIndex(), 0));
        d.recipe_check()->setChecked(true);
        d.generate_button()->click();
    };
    host.prompter.answer(test::on_dialog<AutoSettingsScreenDialog>(generate));
    run(u"_act_auto_settings_screen"_s);
    EXPECT_EQ(host.prompter.pending_answers(), 0);
    // Four columns for each of the three steps make 12. The 16 new tags are those 12 and four that
    // do not depend on the steps, Recipe_ID_Fill among them.
    EXPECT_EQ(last_message(), u"Created screen \"Fill Settings\" with 3 of 5 step(s) as Grid View widgets, created 16 new "
                              u"tag(s). Generated/updated Recipe \"Recipe_Fill\" with 12 column(s)."_s);
    // The order matters: the current screen is stored before the list changes, and the switch
    // comes after the change, because index 3 exists only once the new screen has been added.
    EXPECT_EQ(host.log, (QStringList{u"tags"_s, u"unsaved"_s, u"tags"_s, u"unsaved"_s, u"store"_s, u"screens"_s,
                                     u"switch 3"_s, u"unsaved"_s}));
    List screens = doc().screens();
    ASSERT_EQ(screens.size(), 4);
    const Dict made = screens[3].as_dict();
    // The record holds these three keys, in this order, and no others.
    EXPECT_EQ(made.keys(), (QStringList{u"screen_id"_s, u"name"_s, u"canvas"_s}));
    EXPECT_EQ(made.get(u"screen_id"), Value(3));
    QStringList titles;
    // The widgets follow the dragged order of the steps, not the order in the sequence.
    for (const Value& w : made.get(u"canvas").as_dict().get(u"widgets").as_list())
        titles << w.as_dict().get(u"label").as_string();
    EXPECT_EQ(titles, (QStringList{u"E"_s, u"A"_s, u"C"_s}));
    QStringList tag_names;
    for (const Value& t : doc().tags())
        tag_names << t.as_dict().get(u"name").to_text();
    EXPECT_TRUE(tag_names.contains(u"Fill_Settings_Time_Max.E"_s));
    EXPECT_TRUE(tag_names.contains(u"Recipe_ID_Fill"_s));

    host.log.clear();
    host.prompter.answer(test::on_dialog<AutoSettingsScreenDialog>([](AutoSettingsScreenDialog& d) {
        // The proposal takes account of the screen made by the first run.
        EXPECT_EQ(d.name_edit()->text(), u"Fill Settings (2)"_s);
        d.recipe_check()->setChecked(true);
        d.generate_button()->click();
    }));
    run(u"_act_auto_settings_screen"_s);
    // All five steps are used now, giving 20 columns. Only B and D are new, four tags each, hence
    // 8; the tags from the first run are reused.
    EXPECT_EQ(last_message(), u"Created screen \"Fill Settings (2)\" with 5 of 5 step(s) as Grid View widgets, created 8 "
                              u"new tag(s). Generated/updated Recipe \"Recipe_Fill\" with 20 column(s)."_s);
    EXPECT_EQ(doc().screens().size(), 5);
    EXPECT_EQ(doc().screens()[4].as_dict().get(u"screen_id"), Value(5));
    // The second run updated the recipe of the same sequence, although it made another screen.
    EXPECT_EQ(doc().list(u"recipes"_s).size(), 1);

    // The recipe box is unchecked in a new dialog, so the message ends after the tags, and with
    // all of them present it counts 0.
    host.prompter.answer(test::on_dialog<AutoSettingsScreenDialog>([](AutoSettingsScreenDialog& d) {
        d.generate_button()->click();
    }));
    run(u"_act_auto_settings_screen"_s);
    EXPECT_EQ(last_message(), u"Created screen \"Fill Settings (3)\" with 5 of 5 step(s) as Grid View widgets, created 0 "
                              u"new tag(s)."_s);

    // Cancel changes nothing.
    const QByteArray before = json_dump_compact(Value(doc().screens()));
    host.log.clear();
    host.prompter.answer(RecordingPrompter::Cancel{});
    run(u"_act_auto_settings_screen"_s);
    EXPECT_EQ(json_dump_compact(Value(doc().screens())), before);
    EXPECT_TRUE(host.log.isEmpty());
}

TEST_F(SettingsCommands, DataLoggingTwiceRefreshesOneEntry)
{
    doc().set(u"sequences"_s, parse_list(R"([{"name": "Fill", "steps": [{"name": "A"}, {"name": "B"}]}])"));
    // An unrelated log with id 1 must survive, and the generated entry gets the next id, 2.
    doc().set(u"data_logging_configs"_s, parse_list(R"([{"data_log_id": 1, "name": "Other", "tags": ["X"]}])"));
    host.prompter.answer(test::on_dialog<AutoDataLoggingDialog>([](AutoDataLoggingDialog& d) {
        d.steps_list()->item(1)->setCheckState(Qt::Unchecked);
        d.generate_button()->click();
    }));
    run(u"_act_auto_data_logging"_s);
    // One step is logged, yet four tags are created. The next run adds one tag for step B, so
    // three of the four are not tied to a step.
    EXPECT_EQ(last_message(), u"Data Log \"DataLog_Fill\" now has 1 tag(s), created 4 new tag(s)."_s);
    // The tags are announced and the project marked, then it is marked once more. There are no
    // screen entries, since this command makes no screen.
    EXPECT_EQ(host.log, (QStringList{u"tags"_s, u"unsaved"_s, u"unsaved"_s}));
    host.prompter.answer(test::on_dialog<AutoDataLoggingDialog>([](AutoDataLoggingDialog& d) {
        d.generate_button()->click();
    }));
    run(u"_act_auto_data_logging"_s);
    // Both steps are checked in the new dialog; the tag for A already exists, so only the one for
    // B is created.
    EXPECT_EQ(last_message(), u"Data Log \"DataLog_Fill\" now has 2 tag(s), created 1 new tag(s)."_s);
    host.prompter.answer(test::on_dialog<AutoDataLoggingDialog>([](AutoDataLoggingDialog& d) {
        d.generate_button()->click();
    }));
    run(u"_act_auto_data_logging"_s);
    EXPECT_EQ(last_message(), u"Data Log \"DataLog_Fill\" now has 2 tag(s), created 0 new tag(s)."_s);
    const List configs = doc().list(u"data_logging_configs"_s);
    // Three runs under one name leave two entries: the unrelated one and the log refreshed in
    // place.
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(configs[1].as_dict().get(u"data_log_id"), Value(2));
    // Compared with a fresh blank project, so the check does not depend on how many screens such a
    // project starts with.
    EXPECT_EQ(doc().screens().size(), blank_project(List()).screens().size());
}

}  // namespace
}  // namespace hmi::autogen

// Screen Settings, User Management and the screen and master bundle
// commands in a real window, on projects loaded from files.
#include "window_fixture.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "features/dialog_list/ui/master_manager_dialog.h"
#include "features/bundles/ui/bundles_module.h"
#include "features/users/ui/group_picker_dialog.h"
#include "shell/screen_bar.h"
#include "shell/screen_settings_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>

namespace hmi::test {
namespace {

using widgets::RecordingPrompter;
using widgets::PromptKind;

// Every test drives one main window and plays the user through queued prompter answers. A test may
// call load() more than once; the window stays the same while the project in it is replaced, which
// is how a bundle moves between two projects.
class ScreenExchangeTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        w_ = make_window();
    }
    // Returns void because the ASSERT_ macros can only be used in void functions.
    void load(const QByteArray& json)
    {
        // The counter gives each load its own file, p0.hmi then p1.hmi, so a second project does
        // not overwrite the first within a test.
        const QString file = dir_.filePath(QStringLiteral("p%1.hmi").arg(loads_++));
        ASSERT_TRUE(write_file(file, json));
        w_->_load_project(file);
        // Cleared after loading, so that a later check of the flag speaks only about the command
        // under test.
        w_->_unsaved = false;
        // A fresh prompter drops recorded calls and queued answers. Answers must therefore be
        // queued after load(), and calls()[0] is the first prompt since the load.
        prompter_ = {};
    }
    // Takes the position in the list, not the screen_id, and returns a copy: call it again after a
    // command to see the new state.
    Dict screen(int i) const { return w_->_doc().screens()[i].as_dict(); }
    // Needs at least one recorded call, since back() on an empty container is undefined.
    const widgets::PromptCall& last_call() const { return prompter_.calls().back(); }

    std::unique_ptr<MainWindow> w_;
    int loads_ = 0;
};

// The second screen has no canvas, master or groups, so its row shows what the dialog makes of
// absent keys. "HMI.Select" is not among the tags, which the navigation tag warning relies on.
constexpr const char* TWO_SCREENS = R"({
  "screens": [
    {"screen_id": 1, "name": "Main", "canvas": {"background_color": "#ffffff", "widgets": []}, "master_id": 1},
    {"screen_id": 2, "name": "Other"}
  ],
  "masters": [
    {"master_id": 1, "name": "Frame", "canvas": {"widgets": []}},
    {"master_id": 2, "name": "Wide", "canvas": {"widgets": []}}
  ],
  "tags": [{"name": "Level", "plc_address": "40001", "data_type": "REAL"}],
  "security": {"enabled": false, "groups": ["Ops", "Admins"], "users": []}
})";

// Edits both rows in one dialog session and accepts, then reads the document back. Row 0 takes a
// new ID and master, row 1 a new name, groups and background.
TEST_F(ScreenExchangeTest, ScreenSettingsAppliesEveryRowInOrder)
{
    load(TWO_SCREENS);
    // The starting point for the check at the end: without it, a live master of 2 would not prove
    // a change.
    ASSERT_EQ(w_->_screens_ctl->live_master_id, std::optional<std::int64_t>(1));
    prompter_.answer(RecordingPrompter::DialogAction([this](QDialog* d) {
        auto* dlg = qobject_cast<ScreenSettingsDialog*>(d);
        EXPECT_TRUE(dlg);
        // The lambda returns int, so an ASSERT_ macro cannot be used in it; a failed cast is
        // reported by the EXPECT above and leaves here before the pointer is used.
        if (!dlg)
            return int(QDialog::Rejected);
        EXPECT_EQ(dlg->table()->rowCount(), 2);
        EXPECT_EQ(dlg->_groups_text(0), "(everyone)");
        EXPECT_EQ(dlg->_master_combo(1)->currentText(), "(None)");
        // The surrounding spaces are there to be trimmed: the document must end up with
        // "HMI.Select".
        dlg->nav_edit()->setText(QStringLiteral("  HMI.Select  "));
        // Trimmed and stored as the integer 7, not as text.
        dlg->table()->item(0, 0)->setText(QStringLiteral(" 7 "));
        dlg->table()->item(1, 0)->setText(QStringLiteral("2.5"));  // kept: not an integer
        // Unlike the ID and the navigation tag, a name keeps its spaces, as the check after
        // accepting shows.
        dlg->table()->item(1, 1)->setText(QStringLiteral(" Spaced "));
        // Entry 0 is "(None)" and the masters follow in order, so index 2 is the second master,
        // with master_id 2.
        dlg->_master_combo(0)->setCurrentIndex(2);  // "Wide"
        // The group picker and the colour picker run nested.
        prompter_.answer(RecordingPrompter::DialogAction([](QDialog* picker) {
            // Sets every box, not just the wanted one, so the result is exactly "Ops" whatever was
            // checked before.
            for (QCheckBox* box : picker->findChildren<QCheckBox*>())
                box->setChecked(box->text() == u"Ops");
            // Runs the picker's own OK handling, so the value returned next is the result the
            // dialog set itself.
            static_cast<widgets::GroupPickerDialog*>(picker)->_on_ok();
            return picker->result();
        }));
        // Opens the picker inside this call, which is why its answer is queued beforehand. The
        // same order holds for both colour picks below.
        dlg->_edit_groups(1, 2);
        EXPECT_EQ(dlg->_groups_text(1), "Ops");
        prompter_.answer(RecordingPrompter::DialogAction([](QDialog* picker) {
            static_cast<QColorDialog*>(picker)->setCurrentColor(QColor("#336699"));
            return int(QDialog::Accepted);
        }));
        dlg->_pick(1);
        prompter_.answer(RecordingPrompter::DialogAction([](QDialog*) { return int(QDialog::Rejected); }));
        dlg->_pick(0);  // cancelled: unchanged
        EXPECT_EQ(dlg->background(0), "#ffffff");
        return int(QDialog::Accepted);
    }));
    w_->_screen_settings_ctl->open();
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join("; ").toStdString();

    EXPECT_EQ(w_->_doc().screen_nav_tag(), "HMI.Select");
    EXPECT_EQ(screen(0).get(u"screen_id"), Value(7));
    EXPECT_EQ(w_->_screens_ctl->canvas_screen_id, std::optional<Value>(Value(7)));  // later stores reach this record
    // Screen 0 now has ID 7 in the document. Saving the canvas still has to find its record, which
    // works only if canvas_screen_id moved from 1 to 7 along with it.
    EXPECT_TRUE(w_->_screens_ctl->save_current_screen());
    EXPECT_EQ(screen(1).get(u"screen_id"), Value(2));
    EXPECT_EQ(screen(1).get(u"name"), Value(QStringLiteral(" Spaced ")));
    EXPECT_EQ(screen(1).get(u"allowed_groups"), json_parse(QByteArray(R"(["Ops"])")));
    // The untouched row ends with an empty list, which the dialog shows as "(everyone)", although
    // the JSON gives this screen no such key.
    EXPECT_EQ(screen(0).get(u"allowed_groups"), Value(List()));
    EXPECT_TRUE(screen(1).get(u"master_id").is_null());
    // This screen was loaded without a canvas, so the picked colour must also reach a record that
    // had no place for it.
    EXPECT_EQ(dict_of(Value(screen(1)), u"canvas").get(u"background_color"), Value(QStringLiteral("#336699")));
    // The shown screen's master changed: the layer follows at once.
    EXPECT_EQ(screen(0).get(u"master_id"), Value(2));
    EXPECT_EQ(w_->_screens_ctl->live_master_id, std::optional<std::int64_t>(2));
    EXPECT_TRUE(w_->_unsaved);
    // Stored as entered, with a word about the navigation tag naming no tag.
    EXPECT_TRUE(w_->statusBar()->currentMessage().contains("HMI.Select")) << w_->statusBar()->currentMessage().toStdString();
}

// A stored background reaches the swatch's sheet only as the colour it
// parses to: a text that is no colour adds nothing to the sheet.
TEST_F(ScreenExchangeTest, ScreenSettingsSwatchesTakeStoredBackgroundsOnlyAsColours)
{
    // The raw string needs a delimiter of its own: the second background contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    load(R"json({"screens": [
        {"screen_id": 1, "name": "Main", "canvas": {"background_color": "#336699", "widgets": []}},
        {"screen_id": 2, "name": "Odd", "canvas": {"background_color": "red; background-image:url(/etc/passwd)", "widgets": []}},
        {"screen_id": 3, "name": "Named", "canvas": {"background_color": "steelblue", "widgets": []}}]})json");
    QStringList sheets;
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* dlg = qobject_cast<ScreenSettingsDialog*>(d);
        // With a failed cast the loop does not run, the list stays empty and the comparison after
        // open() fails, so no null pointer is used.
        for (int row = 0; dlg && row < dlg->table()->rowCount(); ++row)
            sheets << dlg->table()->cellWidget(row, 3)->styleSheet();
        return int(QDialog::Rejected);
    }));
    w_->_screen_settings_ctl->open();
    // Compares the whole sheets, so extra text would show. The named colour arrives as its hex
    // form, steelblue as #4682b4, and the second row keeps only the border.
    EXPECT_EQ(sheets, (QStringList{"border:1px solid #c8d0e0; background:#336699;", "border:1px solid #c8d0e0; ",
                                   "border:1px solid #c8d0e0; background:#4682b4;"}));
}

TEST_F(ScreenExchangeTest, CancelledScreenSettingsChangesNothing)
{
    load(TWO_SCREENS);
    // The serialized screens are compared as a whole, so a change to any field would be seen, not
    // just one to the edited name.
    const QByteArray before = json_dump(Value(w_->_doc().screens()));
    prompter_.answer(RecordingPrompter::DialogAction([](QDialog* d) {
        static_cast<ScreenSettingsDialog*>(d)->table()->item(0, 1)->setText("Renamed");
        return int(QDialog::Rejected);
    }));
    w_->_screen_settings_ctl->open();
    EXPECT_EQ(json_dump(Value(w_->_doc().screens())), before);
    EXPECT_FALSE(w_->_unsaved);
}

TEST_F(ScreenExchangeTest, ScreenSettingsWarnsOfDuplicateIdsAndBlankNamesWithoutRefusing)
{
    load(TWO_SCREENS);
    prompter_.answer(RecordingPrompter::DialogAction([](QDialog* d) {
        auto* dlg = static_cast<ScreenSettingsDialog*>(d);
        // Row 0 already has ID 1, so both rows now share it. The duplicate is stored all the same.
        dlg->table()->item(1, 0)->setText("1");
        dlg->table()->item(1, 1)->setText("  ");
        return int(QDialog::Accepted);
    }));
    w_->_screen_settings_ctl->open();
    EXPECT_EQ(screen(1).get(u"screen_id"), Value(1));
    // Both warnings share one status bar message, hence the search for parts of it instead of a
    // comparison of the whole text.
    const QString status = w_->statusBar()->currentMessage();
    EXPECT_TRUE(status.contains("More than one screen has the ID 1.")) << status.toStdString();
    EXPECT_TRUE(status.contains("blank name"));
    // Only the message box of the dialog itself: the warning does not block.
    EXPECT_EQ(prompter_.calls().size(), 1u);
}

// Covers the unedited side: the dialog is opened through its action and rejected at once, so the
// flag must stay clear.
TEST_F(ScreenExchangeTest, UserManagementMarksUnsavedOnlyAfterAnEdit)
{
    load(TWO_SCREENS);
    prompter_.answer(RecordingPrompter::DialogAction([](QDialog*) { return int(QDialog::Rejected); }));
    w_->action("_act_users")->trigger();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Dialog);
    EXPECT_FALSE(w_->_unsaved);
    EXPECT_TRUE(w_->action("_act_screens")->isEnabled());
}

// ------------------------------------------------------------ bundles

constexpr const char* SOURCE = R"({
  "screens": [{"screen_id": 1, "name": "Main", "master_id": 1, "allowed_groups": ["Ops"], "canvas": {
      "background_color": "#ffffff", "widgets": [
        {"type": "NumericDisplay", "widget_id": "0123456789abcdef0123456789abcdef", "x": 10, "y": 10, "w": 120,
         "h": 80, "tag_name": "Level", "label": "Level"}]}}],
  "masters": [{"master_id": 1, "name": "Frame", "canvas": {"widgets": [
        {"type": "PushButton", "widget_id": "fedcba9876543210fedcba9876543210", "x": 0, "y": 0, "w": 80, "h": 30,
         "label": "Home", "button_mode": "screen", "target_screen_id": 1, "tag_name": "Level"}]}}],
  "tags": [{"name": "Level", "plc_address": "40001", "data_type": "REAL"}],
  "screen_grid": {"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25, "auto_display_sizing": false,
                  "manual_scale": 1.0, "hmi_model_name": "Panel 7"}
})";

// The project that imports. "Main" and "Main (Imported)" are both taken, which pushes the
// suggested name on to "Main (Imported 2)". Its 30x20 grid differs from the source's 21x17, so the
// grid question comes up, and it has no tags.
constexpr const char* TARGET = R"json({
  "screens": [{"screen_id": 1, "name": "Main"}, {"screen_id": 2, "name": "Main (Imported)"}],
  "masters": [{"master_id": 1, "name": "Frame"}],
  "tags": [],
  "screen_grid": {"zone_cols": 30, "zone_rows": 20, "zone_w": 35, "zone_h": 25, "auto_display_sizing": false,
                  "manual_scale": 1.0, "hmi_model_name": ""}
})json";

// Exports from one project and imports into another, checking each prompt in turn and then the
// stored screen.
TEST_F(ScreenExchangeTest, AScreenTravelsToAnotherProjectWithoutItsMaster)
{
    load(SOURCE);
    // Given without a suffix on purpose: the export adds ".hmiscreen", and the import below opens
    // the file under that full name.
    const QString file = dir_.filePath("Main export");
    prompter_.answer(file);
    // The 0 is the screen's position in the list; export_master further down is given a master_id
    // instead.
    BundlesModule::export_screen(w_->feature_host(), 0);
    // Stops the test before the indexing below if the export asked for nothing.
    ASSERT_GE(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::SaveFileName);
    EXPECT_EQ(prompter_.calls()[0].title, "Export Screen");
    EXPECT_EQ(prompter_.calls()[0].text, "Main.hmiscreen");
    EXPECT_EQ(prompter_.calls()[0].filter, "HMI Screen Bundle (*.hmiscreen)");
    EXPECT_EQ(last_call().kind, PromptKind::Information);
    EXPECT_EQ(last_call().text, "Exported screen \"Main\" with 1 associated tag(s).");
    EXPECT_FALSE(w_->_unsaved);

    load(TARGET);
    // Answers are used in the order queued: file, grid question, name. The fourth call is the
    // closing message, which needs no answer here.
    prompter_.answer(file + ".hmiscreen");
    prompter_.answer(QMessageBox::Yes);             // adopt the bundle's grid
    prompter_.answer(QStringLiteral("   "));        // blank: the suggestion
    BundlesModule::import_screen(w_->feature_host());
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join("; ").toStdString();
    const auto& calls = prompter_.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].kind, PromptKind::Question);
    EXPECT_EQ(calls[1].text, "This was designed on a 21x17 zone grid (Panel 7), but this project currently uses "
                             "30x20 ((no model)). Apply the imported grid to this project? This affects every "
                             "screen.");
    EXPECT_EQ(calls[2].kind, PromptKind::Text);
    EXPECT_EQ(calls[2].text, "A screen named \"Main\" already exists. Enter a name for the imported screen:");
    EXPECT_EQ(calls[3].text,
              "Imported screen \"Main (Imported 2)\".\n\nNote -- this screen's widgets reference these tag(s), "
              "which don't exist in this project yet (not auto-created) -- add them manually if the screen needs "
              "to read/write real values:\nLevel");

    ASSERT_EQ(w_->_doc().screens().size(), 3);
    const Dict imported = screen(2);
    EXPECT_EQ(imported.get(u"name"), Value(QStringLiteral("Main (Imported 2)")));
    // IDs 1 and 2 are in use in this project, so the bundle's own ID 1 gives way to 3.
    EXPECT_EQ(imported.get(u"screen_id"), Value(3));
    // Both projects have a master with ID 1. Keeping the number would tie the screen to this
    // project's master, which is a different one.
    EXPECT_TRUE(imported.get(u"master_id").is_null());
    EXPECT_EQ(imported.get(u"allowed_groups"), json_parse(QByteArray(R"(["Ops"])")));
    const List widgets = list_of(imported.get(u"canvas"), u"widgets");
    ASSERT_EQ(widgets.size(), 1);
    EXPECT_EQ(widgets[0].as_dict().get(u"tag_name"), Value(QStringLiteral("Level")));
    EXPECT_TRUE(w_->_doc().tags().empty());  // an import creates no tag
    // The imported screen is appended but not opened; the window stays on the first one.
    EXPECT_EQ(w_->_screens_ctl->current_screen, 0);
    // The adopted grid is the project's and must be saved.
    EXPECT_EQ(w_->_doc().grid_settings().get(u"zone_cols"), Value(21));
    EXPECT_EQ(w_->_doc().grid_settings().get(u"hmi_model_name"), Value(QStringLiteral("Panel 7")));
    // The canvas has its own copy of the column count, so it is checked beside the document.
    EXPECT_EQ(w_->_canvas->zone_cols, 21);
    EXPECT_TRUE(w_->_unsaved);
}

TEST_F(ScreenExchangeTest, AMasterTravelsWithItsNavigationNote)
{
    load(SOURCE);
    // The suffix in capitals counts as present: the import reads this very path, so the export
    // must not have appended a second one.
    const QString file = dir_.filePath("frame.HMIMASTER");
    prompter_.answer(file);
    BundlesModule::export_master(w_->feature_host(), 1);
    EXPECT_EQ(prompter_.calls()[0].text, "Frame.hmimaster");
    EXPECT_EQ(last_call().title, "Export Master");
    // The button's target is a screen of the source project and a master bundle holds no screens,
    // so the user is told to check it.
    EXPECT_EQ(last_call().text,
              "Exported master \"Frame\" with 1 associated tag(s).\n\nNote -- these buttons' navigation targets "
              "aren't part of this bundle, double-check them after importing elsewhere:\n\"Home\" navigates to "
              "Screen ID 1 -- not included in this bundle.");

    load(TARGET);
    prompter_.answer(file);
    // Declining the grid does not cancel the import: the name is still asked for and the master is
    // added.
    prompter_.answer(QMessageBox::No);                 // keep this project's grid
    prompter_.answer(QStringLiteral("  Frame B  "));   // trimmed
    BundlesModule::import_master(w_->feature_host());
    ASSERT_EQ(prompter_.calls().size(), 4u);
    EXPECT_EQ(prompter_.calls()[2].text,
              "A master named \"Frame\" already exists. Enter a name for the imported master:");
    // The start and the end are checked apart; the list of tags between them is left open.
    EXPECT_TRUE(last_call().text.startsWith("Imported master \"Frame B\".\n\nNote -- this master's widgets"));
    EXPECT_TRUE(last_call().text.endsWith("weren't part of this bundle, double-check them:\n\"Home\" navigates to "
                                          "Screen ID 1 -- not included in this bundle."));
    const List masters = w_->_doc().masters();
    ASSERT_EQ(masters.size(), 2);
    EXPECT_EQ(masters[1].as_dict().get(u"master_id"), Value(2));
    EXPECT_EQ(masters[1].as_dict().get(u"name"), Value(QStringLiteral("Frame B")));
    EXPECT_EQ(w_->_doc().grid_settings().get(u"zone_cols"), Value(30));
    EXPECT_TRUE(w_->_unsaved);
}

// Four cases in a row on one window. The prompter is reset between them, so each counts its calls
// from zero.
TEST_F(ScreenExchangeTest, ImportRefusalsLeaveTheProjectAsItWas)
{
    load(SOURCE);
    const QString file = dir_.filePath("s.hmiscreen");
    prompter_.answer(file);
    BundlesModule::export_screen(w_->feature_host(), 0);

    load(TARGET);
    // A name that is still taken is refused once, without a second prompt.
    prompter_.answer(file);
    prompter_.answer(QMessageBox::No);
    // Trimmed to "Main" before the comparison, so padding does not get round the taken name.
    prompter_.answer(QStringLiteral(" Main "));
    BundlesModule::import_screen(w_->feature_host());
    EXPECT_EQ(last_call().kind, PromptKind::Critical);
    EXPECT_EQ(last_call().title, "Import Screen");
    EXPECT_EQ(last_call().text, "A screen named \"Main\" already exists.");
    EXPECT_EQ(w_->_doc().screens().size(), 2);
    EXPECT_FALSE(w_->_unsaved);

    // A file of the other kind: the reader's message.
    prompter_ = {};
    prompter_.answer(file);
    BundlesModule::import_master(w_->feature_host());
    EXPECT_EQ(last_call().kind, PromptKind::Critical);
    EXPECT_EQ(last_call().text, u'"' + file + "\" is not a Master Template export file.");

    // A differing grid that cannot be laid out is refused after the question.
    const QString broken = dir_.filePath("broken.hmiscreen");
    // The columns differ from the project's 30, which brings up the question, and the rows are
    // text, which makes the grid unusable.
    ASSERT_TRUE(write_file(broken, R"({"format": "hmi_screen_bundle", "version": 1, "screen": {"name": "New"},
        "tags": [], "grid": {"zone_cols": 10, "zone_rows": "many"}})"));
    prompter_ = {};
    prompter_.answer(broken);
    prompter_.answer(QMessageBox::Yes);
    BundlesModule::import_screen(w_->feature_host());
    // File, question, refusal of the grid, closing message: only the grid is refused and the
    // screen still comes in. "New" is free, so no name is asked for.
    ASSERT_EQ(prompter_.calls().size(), 4u);
    EXPECT_EQ(prompter_.calls()[2].kind, PromptKind::Critical);
    // Although 10 columns is a number that could be read, nothing of the refused grid is applied,
    // neither here nor on the canvas.
    EXPECT_EQ(w_->_doc().grid_settings().get(u"zone_cols"), Value(30));
    EXPECT_EQ(w_->_canvas->zone_cols, 30);
    EXPECT_EQ(last_call().text, "Imported screen \"New\".");

    // A write that fails: its message, and no file.
    prompter_ = {};
    // The parent folder does not exist, so the file cannot be created.
    prompter_.answer(dir_.filePath("missing/folder/x"));
    BundlesModule::export_screen(w_->feature_host(), 0);
    EXPECT_EQ(last_call().kind, PromptKind::Critical);
    EXPECT_TRUE(last_call().text.startsWith("Could not write file:\n"));
    EXPECT_FALSE(QFile::exists(dir_.filePath("missing/folder/x.hmiscreen")));
}

// The names the screen rule refuses, each with the character its refusal names.
struct UnfitName {
    QString name;
    const char* shown;
    const char* character;
};
// Together these cover a slash, a newline, an invisible direction mark, a backslash and a
// character beyond 16 bits. The last takes two code units in a QString but must be named as one
// character, with eight hex digits. In "C:\X" the backslash is named, not the colon, which is
// allowed.
const UnfitName UNFIT_NAMES[] = {
    {QStringLiteral("../../Screen"), "'../../Screen'", "'/'"},
    {QStringLiteral("A\nB"), "'A\\nB'", "'\\n'"},
    {QStringLiteral("Pay\u202Eexe"), "'Pay\\u202eexe'", "'\\u202e'"},
    {QStringLiteral("C:\\X"), "'C:\\\\X'", "'\\\\'"},
    {QStringLiteral("Tag\U000E0001"), "'Tag\\U000e0001'", "'\\U000e0001'"},
};

// Builds the one refusal text that the rename, the settings and the import must share word for
// word; the tests only add what each path puts around it.
QString refusal_of(const UnfitName& u)
{
    return QStringLiteral("Screen name ") + QString::fromUtf8(u.shown) + QStringLiteral(" holds ")
           + QString::fromUtf8(u.character)
           + QStringLiteral(" -- a screen name has no control character and no / or \\; choose another name.");
}

// Every path of the designer that names a screen keeps to the one rule: the
// rename and the settings refuse such a name with its message, an import
// brings a bundle's such name in fitted and refuses one typed, the export
// proposes no folder, and a stored one loads as it is with a warning.
TEST_F(ScreenExchangeTest, ScreenNamesTheScreenRuleRefusesOnEveryDesignerPath)
{
    // In a raw string the \n reaches the JSON parser as an escape, so the loaded name holds a real
    // line break.
    load(R"({"screens": [{"screen_id": 1, "name": "Main"}, {"screen_id": 2, "name": "Line/2\nA"}]})");
    EXPECT_EQ(screen(1).get(u"name"), Value(QStringLiteral("Line/2\nA")));
    // The name breaks the rule twice; the warning names the slash because it comes first.
    EXPECT_TRUE(w_->_load_warnings.contains(
        "Screen ID 2: Screen name 'Line/2\\nA' holds '/' -- a screen name has no control character and no / or "
        "\\; choose another name."))
        << w_->_load_warnings.join(" | ").toStdString();

    const QString file = dir_.filePath("fitted.hmiscreen");
    prompter_.answer(file);
    BundlesModule::export_screen(w_->feature_host(), 1);
    // The slash and the line break each become a hyphen, so the proposal is a single file name.
    EXPECT_EQ(prompter_.calls()[0].text, "Line-2-A.hmiscreen");

    for (const UnfitName& u : UNFIT_NAMES) {
        SCOPED_TRACE(u.shown);
        prompter_ = {};
        prompter_.answer(u.name);
        w_->_screen_bar->_rename(0);
        // The name prompt and the warning, with no second prompt after the refusal.
        ASSERT_EQ(prompter_.calls().size(), 2u);
        EXPECT_EQ(last_call().kind, PromptKind::Warning);
        EXPECT_EQ(last_call().title, "Rename Screen");
        EXPECT_EQ(last_call().text, refusal_of(u));
        EXPECT_EQ(screen(0).get(u"name"), Value(QStringLiteral("Main")));
        EXPECT_FALSE(w_->_unsaved);

        prompter_ = {};
        prompter_.answer(RecordingPrompter::DialogAction([&u](QDialog* d) {
            static_cast<ScreenSettingsDialog*>(d)->table()->item(0, 1)->setText(u.name);
            // The dialog is accepted, so the refusal comes while the rows are applied: the old
            // name stays and the status bar says so.
            return int(QDialog::Accepted);
        }));
        w_->_screen_settings_ctl->open();
        EXPECT_EQ(screen(0).get(u"name"), Value(QStringLiteral("Main")));
        EXPECT_TRUE(w_->statusBar()->currentMessage().contains(refusal_of(u) + " The screen keeps the name \"Main\"."))
            << w_->statusBar()->currentMessage().toStdString();
        // Accepting the settings may set the flag; cleared so that the next round's rename check
        // starts from a clean state.
        w_->_unsaved = false;
    }
    prompter_ = {};
    // The counterpart to the refusals: a space and a colon are both fine in a screen name.
    prompter_.answer(QStringLiteral("Line 2: Fill"));
    w_->_screen_bar->_rename(0);
    EXPECT_EQ(screen(0).get(u"name"), Value(QStringLiteral("Line 2: Fill")));

    // The bundle exported above carries the stored name: it comes in fitted.
    prompter_ = {};
    prompter_.answer(file);
    BundlesModule::import_screen(w_->feature_host());
    // No name was asked for, as "Line-2-A" is not yet in use: the stored "Line/2\nA" is a
    // different name.
    EXPECT_EQ(last_call().text, "Imported screen \"Line-2-A\".");
    ASSERT_EQ(w_->_doc().screens().size(), 3);
    EXPECT_EQ(screen(2).get(u"name"), Value(QStringLiteral("Line-2-A")));
    // Taken now: the name typed for it keeps to the rule as well.
    for (const UnfitName& u : UNFIT_NAMES) {
        SCOPED_TRACE(u.shown);
        prompter_ = {};
        prompter_.answer(file);
        // Used by the name prompt, which appears now because the fitted name was taken by the
        // import above.
        prompter_.answer(u.name);
        BundlesModule::import_screen(w_->feature_host());
        EXPECT_EQ(last_call().kind, PromptKind::Critical);
        EXPECT_EQ(last_call().title, "Import Screen");
        EXPECT_EQ(last_call().text, refusal_of(u));
        // Stays at three through all rounds: a refused name adds no screen, so every round meets
        // the same taken name.
        EXPECT_EQ(w_->_doc().screens().size(), 3);
    }
}

TEST_F(ScreenExchangeTest, TheScreenBarAndTheMasterManagerReachTheBundlesModule)
{
    load(SOURCE);
    // Each request opens its command's file dialog (cancelled here).
    emit w_->_screen_bar->screen_export_requested(0);
    emit w_->_screen_bar->screen_import_requested();
    // Queued only after the two signals, so that their file dialogs cannot use up this answer.
    prompter_.answer(RecordingPrompter::DialogAction([this](QDialog* d) {
        auto* manager = qobject_cast<MasterManagerDialog*>(d);
        EXPECT_TRUE(manager);
        if (manager)
            manager->_import();
        return int(QDialog::Rejected);
    }));
    // Opens the manager, whose action above starts the import from inside it, so that file dialog
    // is recorded too.
    w_->_screens_ctl->on_open_master_manager();
    // The titles show which commands were reached; their order is not checked.
    QStringList titles;
    for (const widgets::PromptCall& call : prompter_.calls())
        titles.append(call.title);
    EXPECT_TRUE(titles.contains("Export Screen"));
    EXPECT_TRUE(titles.contains("Import Screen"));
    EXPECT_TRUE(titles.contains("Import Master"));
}

}  // namespace
}  // namespace hmi::test

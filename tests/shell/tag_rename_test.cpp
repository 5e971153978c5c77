// The window's rename cascades, Replace Tag and device renames over the
// project it holds: all or nothing, refused while an editor is open.
#include "window_fixture.h"

#include "core/json.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "features/xref/core/reference_rename.h"
#include "features/xref/core/reference_search.h"
#include "kit/tag_services.h"
#include "shell/feature_modules.h"
#include "features/xref/ui/tag_maintenance.h"
#include "shell/window_feature_host.h"
#include "widgets/types/numeric_display.h"
#include "features/diagnosis/ui/io_diagnosis_dialog.h"
#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "features/xref/ui/cross_reference_dialog.h"
#include "features/xref/ui/replace_tag_dialog.h"
#include "window_tag_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeView>

#include <stdexcept>

namespace hmi {
namespace {

// Opens a window on a project and drives tag renames, tag replacement, device renames and the
// cross-reference windows through it. A tag's own name stands in the tag panel's list while the
// references to it stand in the document, so a rename takes two steps in order: rename_tags on the
// panel, then a cascade on tag_maintenance. The canvas holds live widgets beside the stored screen
// records, and has to be written back before the project is compared. Refusals are checked by
// comparing the project's bytes before and after.
class TagRenameTest : public test::WindowTest {
protected:
    // The window holding the every-place fixture, shown.
    std::unique_ptr<MainWindow> every_place()
    {
        const QString path = dir_.filePath(QStringLiteral("Plant.hmi"));
        // QFile::copy does not overwrite an existing file, so a copy left at this path would make
        // it fail.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/xref/every_place.json"), path));
        // The copy takes over the permissions of its source; a read-only fixture would otherwise
        // give a project file that can't be written.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        auto w = make_window();
        w->_load_project(path);
        // A sequence has two transitions: the fixture's third is a place
        // only the delete-safety scan reads, which no rename rewrites (the
        // refusal it causes has its own test).
        List(list_of(list_of(w->_doc().list(u"sequences")[0], u"steps")[0], u"transitions")).remove_at(2);
        w->show();
        // Cleared after loading and showing, so that a set flag in a test comes from the call
        // under test.
        w->_unsaved = false;
        return w;
    }
    // The project as a save would write it: the canvas's widgets in their
    // records first.
    static QByteArray bytes(MainWindow& w)
    {
        tag_maintenance(w).sync_live_canvas_to_project();
        return project_document_bytes(w._doc());
    }
    // Compared as text, two dicts must agree in the order of their keys as well as in their
    // values.
    static std::string js(const Dict& d) { return json_dump_compact(Value(d)).toStdString(); }
};

// The rename test takes only the keys from this text: fourteen categories, the same number its
// status message gives as areas.
const char* const EVERY_PLACE_COUNTS =
    R"({"Screen":11,"Dialog":2,"Master Template":1,"Sequence":13,"Logic Routine":6,"Ladder Routine":14,)"
    R"("Recipe":4,"Data Logging":4,"Data Transfer":2,"SQL Cell Access":3,"Report":3,"Device":1,)"
    R"("Screen Navigation Tag":1,"IO Diagnosis Watch List":1})";

TEST_F(TagRenameTest, RenameCascadeCarriesEveryPlaceAndSaysSo)
{
    auto w = every_place();
    widgets::TagBrowserPanel* panel = &tag_browser(*w);
    // The panel renames one tag in its own list; the references to it still say X until the
    // cascade runs.
    ASSERT_EQ(panel->rename_tags({{"X", "Y"}}), 1);
    tag_maintenance(*w).sync_live_canvas_to_project();
    // Taken before the cascade, since afterwards no reference to X is left to count. Equal text
    // below means that the preview promised exactly what the cascade did, category by category.
    const Dict preview = preview_rename_impact(reference_scope(w->_doc()), "X", "Y");
    const std::optional<Dict> counts = tag_maintenance(*w).cascade_tag_renames({{"X", "Y"}});
    ASSERT_TRUE(counts);
    EXPECT_EQ(js(*counts), js(preview));
    // Every category of the fixture (the screen's widgets as the canvas
    // writes them back).
    EXPECT_EQ(counts->keys(), json_parse(EVERY_PLACE_COUNTS).as_dict().keys());
    // Two searches must agree that X is gone: the reference search over the document and the
    // window's own find_tag_references.
    EXPECT_TRUE(find_all_references(reference_scope(w->_doc()), "X").empty());
    EXPECT_TRUE(tag_maintenance(*w).find_tag_references({"X"}, false).empty());
    EXPECT_EQ(w->_doc().screen_nav_tag(), "Y");
    EXPECT_TRUE(w->_unsaved);
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("Renamed \"X\" to \"Y\" -- updated %1 reference(s) across 14 area(s) of the project.")
                  .arg(total_count(*counts)));
    // The canvas shows the renamed screen.
    bool shown = false;
    // Read through to_dict, so one test fits widgets of different types; a widget without a
    // tag_name simply doesn't match.
    for (const widgets::HMIWidget* widget : w->_canvas->widgets())
        shown = shown || widget->to_dict().get(u"tag_name") == Value("Y");
    EXPECT_TRUE(shown);
}

TEST_F(TagRenameTest, RenameCascadeBatchDropsSelfPairsAndSumsCounts)
{
    auto w = every_place();
    // X stands twice in the list and Other once, which gives the count of 3 expected below.
    w->_doc().set(u"io_diagnosis_watch", json_parse(R"(["X", "Other", "X"])"));
    w->_panels.tag_browser->rename_tags({{"X", "Y"}, {"Other", "Z"}});
    w->_unsaved = false;
    // Both pairs are dropped, one for equal names and one for its empty old name. With no pair
    // left the cascade returns no counts and leaves the project unmarked.
    EXPECT_FALSE(tag_maintenance(*w).cascade_tag_renames({{"Same", "Same"}, {"", "A"}}));
    EXPECT_FALSE(w->_unsaved);
    const std::optional<Dict> counts =
        tag_maintenance(*w).cascade_tag_renames({{"X", "Y"}, {"Same", "Same"}, {"Other", "Z"}});
    ASSERT_TRUE(counts);
    // One total for the whole batch: two entries from X to Y and one from Other to Z.
    EXPECT_EQ(counts->get(u"IO Diagnosis Watch List").as_int(), 3);
    // Three pairs went in, but the message says 2, because the pair of equal names is not counted.
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith("Renamed 2 tags -- updated "));
    EXPECT_EQ(json_dump_compact(w->_doc().get(u"io_diagnosis_watch")), R"(["Y","Z","Y"])");
    // A rename nothing follows: no mark, no message.
    w->_panels.tag_browser->rename_tags({{"Y", "Y2"}});
    w->_unsaved = false;
    w->statusBar()->clearMessage();
    // A usable pair that matches nothing still returns a value, unlike the dropped pairs above,
    // which return none.
    ASSERT_TRUE(tag_maintenance(*w).cascade_tag_renames({{"Nowhere", "Else"}}));
    EXPECT_FALSE(w->_unsaved);
    EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty());
}

TEST_F(TagRenameTest, RenameCascadeFaultLeavesTheProjectAsItWas)
{
    auto w = every_place();
    std::vector<RenameCategory> faulty = rename_categories();
    // The fault sits in the last category, so the renamers listed before it have had their turn
    // when it throws. Any change they left behind in the project would show in the byte
    // comparison.
    faulty.back().rename = [](ReferenceScope&, const QString&, const QString&) -> int {
        throw std::runtime_error("malformed tag record");
    };
    tag_maintenance(*w).set_rename_categories(faulty);
    const QByteArray before = bytes(*w);
    EXPECT_THROW(tag_maintenance(*w).cascade_tag_renames({{"X", "Y"}}), std::runtime_error);
    // The check alone, without a cascade, must report the same fault.
    EXPECT_THROW(tag_maintenance(*w).check_tag_renames({{"X", "Y"}}), std::runtime_error);
    EXPECT_EQ(bytes(*w), before);
    EXPECT_FALSE(w->_unsaved);

    // Through the tag panel's hook: the tag keeps its name.
    widgets::TagBrowserPanel* panel = &tag_browser(*w);
    const auto name_of_first = [&] { return str(panel->tags()[0], u"name"); };
    // The panel's list already says Y when the cascade throws, so the test renames it back to X,
    // and only then can the bytes match again.
    panel->rename_tags({{"X", "Y"}});
    EXPECT_THROW(tag_maintenance(*w).cascade_tag_rename("X", "Y"), std::runtime_error);
    panel->rename_tags({{"Y", "X"}});
    EXPECT_EQ(name_of_first(), "X");
    EXPECT_EQ(bytes(*w), before);
}

TEST_F(TagRenameTest, APlaceTheRewriteCannotReachRefusesTheRename)
{
    auto w = every_place();
    // A place the search finds and no renamer writes (here: the recipes,
    // with their renamer left out).
    std::vector<RenameCategory> without_recipes;
    // Leaving out the renamer does not blind the search: it still finds X in the recipes after the
    // trial, and that leftover is what causes the refusal.
    for (const RenameCategory& c : rename_categories())
        if (c.label != "Recipe")
            without_recipes.push_back(c);
    tag_maintenance(*w).set_rename_categories(without_recipes);
    const QByteArray before = bytes(*w);
    // A try block instead of EXPECT_THROW, because the message is checked too. ADD_FAILURE reports
    // the case where no exception comes.
    try {
        tag_maintenance(*w).cascade_tag_renames({{"X", "Y"}});
        ADD_FAILURE() << "the rename went through";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith("These references can't follow, so nothing was changed:")) << e.what();
        EXPECT_TRUE(text.contains("Recipe")) << e.what();
    }
    EXPECT_EQ(bytes(*w), before);

    // A third transition: only the delete-safety scan reads it.
    tag_maintenance(*w).set_rename_categories(rename_categories());
    // The temporary List shares its data with the document, so the append lands in the project
    // itself. The full set of renamers is back in place, which leaves this transition as the only
    // cause of a refusal.
    List(list_of(list_of(w->_doc().list(u"sequences")[0], u"steps")[0], u"transitions"))
        .append(json_parse(R"({"terms": [{"tag1": "X"}]})"));
    try {
        tag_maintenance(*w).cascade_tag_renames({{"X", "Y"}});
        ADD_FAILURE() << "the rename went through";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("a transition condition")) << e.what();
    }
}

TEST_F(TagRenameTest, AnOpenEditorRefusesRenameAndReplace)
{
    auto w = every_place();
    // Four dialogs, of which two block a rename: the titled one and the untitled one. The one with
    // the read_only property and the one that is not shown must be missing from the message.
    auto* editor = new QDialog(w.get());
    editor->setWindowTitle("Routine Editor \u2014 Scale");
    editor->show();
    auto* untitled = new QDialog(w.get());
    untitled->show();
    auto* view = new QDialog(w.get());
    view->setProperty("read_only", true);
    view->show();
    auto* hidden = new QDialog(w.get());
    hidden->setWindowTitle("Hidden");
    const QByteArray before = bytes(*w);
    // The untitled dialog is listed by its class name, QDialog, so each blocking window gets a
    // line the user can read.
    const QString expected =
        "Close these open editor windows first (they would save the old tag back):\n"
        "   Routine Editor \u2014 Scale\n   QDialog";
    try {
        tag_maintenance(*w).cascade_tag_renames({{"X", "Y"}});
        ADD_FAILURE() << "the rename went through";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()).toStdString(), expected.toStdString());
    }
    // The blockers, joined line by line, give the same text as the exception, so the rename and
    // Replace Tag refuse with one wording.
    EXPECT_EQ(tag_maintenance(*w).tag_replace_blockers().join(u'\n').toStdString(), expected.toStdString());
    EXPECT_EQ(bytes(*w), before);
    // Only the two blocking dialogs are deleted. The read-only and the hidden one still exist when
    // the list is expected to be empty.
    delete editor;
    delete untitled;
    EXPECT_TRUE(tag_maintenance(*w).tag_replace_blockers().isEmpty());
    // Sets the flag alone, without starting Run mode, and puts it back before the window is
    // destroyed.
    w->_runtime_mode = true;
    EXPECT_EQ(tag_maintenance(*w).tag_replace_blockers(), QStringList{"Switch to Edit mode first."});
    w->_runtime_mode = false;
}

TEST_F(TagRenameTest, ReplaceTagPreviewEqualsApplyAndKeepsTheOldTag)
{
    auto w = every_place();
    ASSERT_TRUE(tag_maintenance(*w).tag_replace_blockers().isEmpty());
    // The preview runs on the project that apply then changes; the other way round it would find
    // no X left to count.
    const Dict preview = tag_maintenance(*w).preview_tag_replace("X", "Other");
    const Dict counts = tag_maintenance(*w).apply_tag_replace("X", "Other");
    EXPECT_EQ(js(counts), js(preview));
    EXPECT_FALSE(counts.contains(u"Bit-of-Tag Dependents"));
    // Unlike a rename, a replace leaves the tag's record alone: X still exists, but its references
    // now name Other.
    EXPECT_EQ(str(w->_doc().tags()[0], u"name"), "X");
    EXPECT_EQ(w->_doc().screen_nav_tag(), "Other");
    EXPECT_TRUE(tag_maintenance(*w).find_tag_cross_references("X").empty());
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith("Replaced \"X\" with \"Other\" -- "))
        << w->statusBar()->currentMessage().toStdString();
    // Equal names: nothing.
    w->_unsaved = false;
    // An empty result and an unmarked project: a tag replaced by itself is no change.
    EXPECT_TRUE(tag_maintenance(*w).apply_tag_replace("Other", "Other").empty());
    EXPECT_FALSE(w->_unsaved);
}

TEST_F(TagRenameTest, DeviceRenameThroughTheService)
{
    auto w = every_place();
    w->_doc().set(u"device_io_modules",
                  json_parse(R"([{"device_id": "dev_00000001", "name": "Pump 1", "poll_enable_tag": ""}])"));
    // Each tag is a case of its own. "Pump 1:Speed" carries the device name before a colon, also
    // in its address. "Pump_1.Flow" carries the sanitized name before a dot. "Pump 1:Level" would
    // become "Line A:Level", which the next tag already holds. "Speed" has no device name in it to
    // replace.
    w->_panels.tag_browser->set_tags(json_parse(R"([
        {"name": "Pump 1:Speed", "plc_address": "Pump 1:Speed", "device_id": "dev_00000001"},
        {"name": "Pump_1.Flow", "plc_address": "%MW4", "device_id": "dev_00000001"},
        {"name": "Pump 1:Level", "device_id": "dev_00000001"},
        {"name": "Line A:Level"},
        {"name": "Speed", "device_id": "dev_00000001"}])").as_list());
    // Gives the document the same tags as the panel, so that both lists start the rename alike.
    w->_doc().set(u"tags", Value(w->_panels.tag_browser->tags()));
    // The Dict made here shares its data with the screen record, so set() changes the document.
    Dict(w->_doc().screens()[0].as_dict()).set("canvas", json_parse(R"({"widgets": [
        {"type": "Indicator", "widget_id": "a", "tag_name": "Pump 1:Speed"},
        {"type": "Indicator", "widget_id": "b", "tag_name": "Pump_1.Flow"}]})"));
    // Puts the new widgets on the canvas. Otherwise writing the canvas back would replace them in
    // the record with those of the fixture's screen.
    w->_screens_ctl->load_screen(dict_of(w->_doc().screens()[0], u"canvas"));

    RenameCascade* cascade = w->_feature_host->services().find<RenameCascade>();
    ASSERT_TRUE(cascade);
    const Dict preview = cascade->preview_device_rename("dev_00000001", "Pump 1", "Line A");
    // Two tags map, and each is used by one widget, hence an impact of 2 for Screen. The tag
    // without the prefix and the colliding one are left for the user under needs_review.
    EXPECT_EQ(js(preview), R"({"mapping":{"Pump 1:Speed":"Line A:Speed","Pump_1.Flow":"Line_A.Flow"},)"
                           R"("needs_review":["Speed","Pump 1:Level"],"impact":{"Screen":2}})");
    const Dict done = cascade->apply_device_rename("dev_00000001", "Pump 1", "Line A");
    EXPECT_EQ(js(done), js(preview));
    const List tags = w->_doc().tags();
    // The address follows where it carries the device name, as in "Pump 1:Speed"; "%MW4" below
    // does not and stays as it is.
    EXPECT_EQ(json_dump_compact(tags[0]),
              R"({"name":"Line A:Speed","plc_address":"Line A:Speed","device_id":"dev_00000001"})");
    EXPECT_EQ(str(tags[1], u"name"), "Line_A.Flow");
    EXPECT_EQ(str(tags[1], u"plc_address"), "%MW4");
    EXPECT_EQ(str(tags[2], u"name"), "Pump 1:Level");  // the collision keeps its name
    EXPECT_EQ(str(w->_doc().device_io_modules()[0], u"name"), "Line A");
    EXPECT_TRUE(find_all_references(reference_scope(w->_doc()), "Pump 1:Speed").empty());
    EXPECT_TRUE(w->_unsaved);

    // Both names sanitize alike: the dot-form tag keeps its name.
    const Dict same = cascade->preview_device_rename("dev_00000001", "Line A", "Line-A");
    // "Line A" and "Line-A" both become "Line_A" in the dot form, so that tag is mapped to itself,
    // while the colon form takes the new name literally.
    EXPECT_EQ(json_dump_compact(same.get(u"mapping")), R"({"Line A:Speed":"Line-A:Speed","Line_A.Flow":"Line_A.Flow"})");
    // A device none of whose tags follows: only the record is renamed.
    const Dict none = cascade->apply_device_rename("dev_00000001", "Nothing", "Other");
    EXPECT_TRUE(dict_of(Value(none), u"mapping").empty());
    // The record is found by its id: its name was "Line A", not the old name "Nothing" passed in,
    // and it still becomes "Other".
    EXPECT_EQ(str(w->_doc().device_io_modules()[0], u"name"), "Other");
}

// Both names of the device sanitize alike: its dot-form tag keeps its name
// and its references stay where they are, which is no reason to refuse.
TEST_F(TagRenameTest, DeviceRenameWhoseNamesSanitizeAlikeGoesThrough)
{
    auto w = every_place();
    w->_doc().set(u"device_io_modules",
                  json_parse(R"([{"device_id": "dev_00000001", "name": "Pump 1", "poll_enable_tag": ""}])"));
    // One tag in each form: the dot form holds the sanitized name, the colon form the name as
    // written.
    w->_panels.tag_browser->set_tags(json_parse(R"([
        {"name": "Pump_1.Speed", "device_id": "dev_00000001"},
        {"name": "Pump 1:Level", "device_id": "dev_00000001"}])").as_list());
    w->_doc().set(u"tags", Value(w->_panels.tag_browser->tags()));
    Dict(w->_doc().screens()[0].as_dict()).set("canvas", json_parse(R"({"widgets": [
        {"type": "Indicator", "widget_id": "a", "tag_name": "Pump_1.Speed"},
        {"type": "Indicator", "widget_id": "b", "tag_name": "Pump 1:Level"}]})"));
    w->_screens_ctl->load_screen(dict_of(w->_doc().screens()[0], u"canvas"));

    RenameCascade* cascade = w->_feature_host->services().find<RenameCascade>();
    ASSERT_TRUE(cascade);
    const Dict done = cascade->apply_device_rename("dev_00000001", "Pump 1", "Pump-1");
    // "Pump 1" and "Pump-1" both sanitize to "Pump_1", so the first pair has equal names and only
    // the second changes anything.
    EXPECT_EQ(json_dump_compact(done.get(u"mapping")),
              R"({"Pump_1.Speed":"Pump_1.Speed","Pump 1:Level":"Pump-1:Level"})");
    EXPECT_EQ(str(w->_doc().tags()[0], u"name"), "Pump_1.Speed");
    EXPECT_EQ(str(w->_doc().tags()[1], u"name"), "Pump-1:Level");
    EXPECT_EQ(str(w->_doc().device_io_modules()[0], u"name"), "Pump-1");
    // The one reference is the first widget's. A search for old names finds it after the rename
    // too, so a pair of equal names must not count as a reference left behind.
    EXPECT_EQ(find_all_references(reference_scope(w->_doc()), "Pump_1.Speed").size(), 1);
    EXPECT_TRUE(find_all_references(reference_scope(w->_doc()), "Pump 1:Level").empty());
}

// The trial of a device rename runs on the tag list of the live phase,
// whose tags the tag browser has renamed first.
TEST_F(TagRenameTest, DeviceRenameTrialSeesTheRenamedTags)
{
    auto w = every_place();
    w->_doc().set(u"device_io_modules", json_parse(R"([{"device_id": "dev_00000001", "name": "Pump 1"}])"));
    w->_panels.tag_browser->set_tags(
        json_parse(R"([{"name": "Pump 1:Speed", "device_id": "dev_00000001"}])").as_list());
    w->_doc().set(u"tags", Value(w->_panels.tag_browser->tags()));
    QStringList seen;
    std::vector<RenameCategory> probed = rename_categories();
    // Changes nothing and returns 0, so it only records the tag names that each call is given.
    probed.push_back({"Probe", [&](ReferenceScope& scope, const QString&, const QString&) {
                          for (const Value& t : scope.tags)
                              seen << str(t, u"name");
                          return 0;
                      }});
    tag_maintenance(*w).set_rename_categories(probed);
    w->_feature_host->services().find<RenameCascade>()->apply_device_rename("dev_00000001", "Pump 1", "Line A");
    // One tag and one renamed pair give one name per call. A trial on the tag list from before the
    // rename would have put "Pump 1:Speed" first.
    EXPECT_EQ(seen.join(u',').toStdString(), "Line A:Speed,Line A:Speed");  // the trial, then the live lists
}

TEST_F(TagRenameTest, CrossReferenceWindowReplacesThroughTheRealSupport)
{
    auto w = every_place();
    CrossReferenceViewer* viewer = w->_feature_host->services().find<CrossReferenceViewer>();
    ASSERT_TRUE(viewer);
    std::vector<Value> jumps;
    // Go To hands its target to this callback, so the test can count the jumps without the main
    // window moving.
    auto* d = qobject_cast<CrossReferenceDialog*>(viewer->show_cross_reference(
        "X", tag_maintenance(*w).find_tag_cross_references("X"), [&](const Value& t) { jumps.push_back(t); },
        w.get()));
    ASSERT_TRUE(d);
    ASSERT_NE(d->_btn_replace, nullptr);
    EXPECT_TRUE(d->isVisible());
    d->_go_to();
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(str(jumps[0], u"kind"), "screen_widget");

    // An editor open before the picker: the box, and no picker.
    auto* editor = new QDialog(w.get());
    editor->setWindowTitle("Sequence Designer");
    editor->show();
    d->_replace_tag();
    ASSERT_FALSE(prompter_.calls().empty());
    // Every line of the blockers gets a bullet and a space. The window's line keeps its own indent
    // of three spaces, which makes four after its bullet.
    EXPECT_EQ(prompter_.calls().back().text,
              "Replace Tag can't run right now:\n\n\u2022 Close these open editor windows first (they would save "
              "the old tag back):\n\u2022    Sequence Designer");
    delete editor;

    // The blockers write the canvas back before the dry runs.
    tag_maintenance(*w).sync_live_canvas_to_project();
    const Dict preview = tag_maintenance(*w).preview_tag_replace("X", "Other");
    // Both answers are queued before _replace_tag, because its dialogs open and close within that
    // one call. They are used in order: first the picker, then Yes to the question.
    prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* picker = qobject_cast<ReplaceTagDialog*>(dialog);
        picker->_edit->setText("Other");
        picker->_update_preview();
        // Accepts only if the picker has enabled its OK button for the name. A picker that refuses
        // "Other" ends as a cancel, and the checks below fail.
        return picker->_btn_ok->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    }));
    prompter_.answer(QMessageBox::Yes);
    d->_replace_tag();
    const QString total = QString::number(total_count(preview));
    EXPECT_TRUE(prompter_.calls().back().text.startsWith("Replace 'X' with 'Other' in " + total + " place(s)?"))
        << prompter_.calls().back().text.toStdString();
    EXPECT_EQ(d->_count_lbl->text(), "Replaced " + total + " reference(s) with 'Other'. 'X' is no longer used anywhere.");
    // The dialog lists the references again after the replace, and X has none left.
    EXPECT_EQ(d->_table->rowCount(), 0);
    EXPECT_TRUE(w->_unsaved);
    d->close();
}

TEST_F(TagRenameTest, CrossReferenceEntriesOfThePanelsAndWindows)
{
    auto w = every_place();
    // Counts only visible windows, because a closed dialog can still be among the application's
    // top-level widgets.
    const auto open_windows = [&] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<CrossReferenceDialog*>(top) && top->isVisible())
                ++n;
        return n;
    };
    // The tag panel; Go To on the popup's row designs that popup.
    tag_browser(*w)._open_cross_reference("X");
    EXPECT_EQ(open_windows(), 1);
    CrossReferenceDialog* from_panel = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CrossReferenceDialog*>(top))
            from_panel = d;
    ASSERT_TRUE(from_panel);
    int popup_row = -1;
    // The test for popup_row below zero keeps the first match. The index into _references also
    // serves as the table row, so the two must stand in the same order.
    for (int i = 0; i < from_panel->_references.size(); ++i)
        if (str(from_panel->_references[i], u"category") == "Dialog" && popup_row < 0)
            popup_row = i;
    ASSERT_GE(popup_row, 0);
    from_panel->_table->selectRow(popup_row);
    from_panel->_go_to();
    // Go To leads into the editing of the popup with id 4 and leaves the cross-reference window
    // open behind it.
    EXPECT_EQ(w->_screens_ctl->editing_dialog_id, std::optional<std::int64_t>(4));
    EXPECT_TRUE(from_panel->isVisible());
    w->_screens_ctl->exit_dialog_edit();

    // IO Diagnosis: its entry is enabled.
    w->_logic_ctl->open_io_diagnosis();
    auto* io = qobject_cast<IODiagnosisDialog*>(w->_logic_ctl->io_diagnosis());
    ASSERT_TRUE(io);
    // The caller owns the returned menu; the unique_ptr deletes it, and it is not shown on screen.
    std::unique_ptr<QMenu> menu(io->context_menu_for("X", false));
    bool enabled = false;
    for (QAction* a : menu->actions())
        enabled = enabled || (a->text().startsWith("Cross Reference") && a->isEnabled());
    EXPECT_TRUE(enabled);

    // The routine editor.
    w->_logic_ctl->open_routine_editor(w->_doc().logic_routines()[0].as_dict(), false);
    LogicRoutineEditorDialog* editor = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<LogicRoutineEditorDialog*>(top))
            editor = e;
    ASSERT_TRUE(editor);
    editor->_open_cross_reference("X");
    // Two, because the window opened from the tag panel is still open beside the routine editor's.
    EXPECT_EQ(open_windows(), 2);
    // An open routine editor refuses a rename of the tag panel.
    w->_panels.tag_browser->rename_tags({{"X", "Y"}});
    EXPECT_THROW(tag_maintenance(*w).cascade_tag_rename("X", "Y"), std::runtime_error);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<CrossReferenceDialog*>(top))
            top->close();
}

// A build without the Cross Reference window shows the entries disabled,
// never one whose click can only fail.
TEST_F(TagRenameTest, CrossReferenceEntriesAreDisabledWithoutTheWindow)
{
    MainWindowOptions options;
    options.prompter = &prompter_;
    options.power_command_runner = power_.runner();
    options.feature_modules = make_feature_modules();
    // Takes out the module by its name before the window is built, so nothing provides the
    // CrossReferenceViewer service; the assertion below confirms it.
    std::erase_if(*options.feature_modules, [](const auto& m) { return m->name() == u"xref"; });
    auto w = std::make_unique<MainWindow>(std::move(options));
    ASSERT_FALSE(w->_feature_host->services().find<CrossReferenceViewer>());
    w->_panels.tag_browser->set_tags(json_parse(R"([{"name": "X", "data_type": "BOOL"}])").as_list());
    w->show();
    // Checks for the entry itself as well: without that, a menu lacking the entry would return
    // false and pass for one that shows it disabled.
    const auto entry_enabled = [](QMenu* menu) {
        bool shown = false, enabled = false;
        for (QAction* a : menu->actions())
            if (a->text().startsWith("Cross Reference")) {
                shown = true;
                enabled = enabled || a->isEnabled();
            }
        EXPECT_TRUE(shown);
        return enabled;
    };
    widgets::TagBrowserPanel& panel = tag_browser(*w);
    // Asks for the menu at the centre of the first row, which is the tag set above. The window is
    // shown first, so that the tree has a laid-out row to point at.
    const std::unique_ptr<QMenu> from_panel(
        panel._context_menu_at(panel._tree->visualRect(panel._tree->model()->index(0, 0)).center()));
    ASSERT_TRUE(from_panel);
    EXPECT_FALSE(entry_enabled(from_panel.get()));

    w->_logic_ctl->open_io_diagnosis();
    auto* io = qobject_cast<IODiagnosisDialog*>(w->_logic_ctl->io_diagnosis());
    ASSERT_TRUE(io);
    const std::unique_ptr<QMenu> from_io(io->context_menu_for("X", false));
    EXPECT_FALSE(entry_enabled(from_io.get()));
    io->close();
}

// A tag used on a screen, in a routine binding and in a data log is renamed
// through the tag panel's hook: all three follow, and Run mode shows the
// routine's value under the new name.
TEST_F(TagRenameTest, ARenamedTagRunsUnderItsNewName)
{
    auto w = make_window();
    // The tag Level is used in three kinds of record: a display's tag_name, a routine's binding
    // and a log's tag list. The routine writes the constant 42, so the value seen in Run mode can
    // only come through its binding.
    w->_doc().set(u"screens", json_parse(R"([{"screen_id": 1, "name": "Main", "canvas": {"widgets": [
        {"type": "NumericDisplay", "widget_id": "n1", "x": 10, "y": 10, "w": 120, "h": 40, "tag_name": "Level"}]}}])"));
    w->_doc().set(u"logic_routines", json_parse(R"([{"routine_id": 1, "name": "Main", "is_main": true, "enabled": true,
        "source": "VAR_IN_OUT\n  Out : INT;\nEND_VAR\nOut := 42;", "var_bindings": {"Out": "Level"}}])"));
    w->_doc().set(u"data_logging_configs", json_parse(R"([{"data_log_id": 1, "name": "L1", "tags": ["Level"]}])"));
    w->_panels.tag_browser->set_tags(json_parse(R"([{"name": "Level", "data_type": "INT"}])").as_list());
    w->_doc().set(u"tags", Value(w->_panels.tag_browser->tags()));
    w->_screens_ctl->load_screen(dict_of(w->_doc().screens()[0], u"canvas"));
    w->show();

    // The panel's list first, then the hook that carries the new name into the records.
    w->_panels.tag_browser->rename_tags({{"Level", "TankLevel"}});
    tag_maintenance(*w).cascade_tag_rename("Level", "TankLevel");
    EXPECT_EQ(json_dump_compact(w->_doc().logic_routines()[0].as_dict().get(u"var_bindings")), R"({"Out":"TankLevel"})");
    EXPECT_EQ(json_dump_compact(Value(list_of(w->_doc().list(u"data_logging_configs")[0], u"tags"))),
              R"(["TankLevel"])");
    ASSERT_EQ(w->_canvas->widgets().size(), 1);
    auto* display = qobject_cast<widgets::NumericDisplay*>(w->_canvas->widgets()[0]);
    ASSERT_TRUE(display);
    // Read from the widget on the canvas, not from its record: the display in view has to follow
    // too.
    EXPECT_EQ(display->tag_name, "TankLevel");

    w->_act_edit->setChecked(true);
    ASSERT_TRUE(w->session().run_mode());
    // The routine's Out is bound to TankLevel, so 42 has to reach the tag cache under that name.
    EXPECT_TRUE(test::wait_until([&] { return w->session().tag_cache().value("TankLevel") == Value(42); }));
    QString shown;
    // Looks up the display again on every poll, so it holds no pointer across a change of the
    // canvas. The last text stays in shown for the failure message.
    EXPECT_TRUE(test::wait_until([&] {
        for (widgets::HMIWidget* widget : w->_canvas->widgets())
            if (auto* d = qobject_cast<widgets::NumericDisplay*>(widget))
                shown = d->tag_name + u'=' + d->_format_value();
        return shown == "TankLevel=42.00";  // the display's default two decimals
    })) << shown.toStdString();
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi

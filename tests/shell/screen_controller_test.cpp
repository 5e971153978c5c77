// The screen controller driven without a window: a real session, canvas and
// screen bar, and a host that records what the window would show.
#include "shell/screen_controller.h"

#include "controller_host.h"
#include "core/record.h"
#include "screen_layouts.h"
#include "dialogs/prompter.h"
#include "features/users/core/security.h"
#include "features/users/ui/login_dialog.h"
#include "features/users/ui/touch_line_edit.h"
#include "runtime/operator_session.h"
#include "runtime/project_session.h"
#include "shell/feature_modules.h"
#include "shell/screen_bar.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/base/widget_registry.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace hmi {
namespace {

using test::labels_layout;
using test::labels_of;
using test::labels_on;
using widgets::PromptKind;
using widgets::RecordingPrompter;

using Host = test::ControllerHost;

// Builds one screen record. master_id and allowed_groups are written even when left at their
// defaults, so a screen without a master holds a null master_id and an unrestricted one an empty
// list, instead of lacking the member.
Dict screen(Value id, const QString& name, const QStringList& labels, Value master_id = Value(),
            List allowed = List())
{
    return Dict{{QStringLiteral("screen_id"), id},           {QStringLiteral("name"), name},
                {QStringLiteral("canvas"), labels_layout(labels)}, {QStringLiteral("master_id"), master_id},
                {QStringLiteral("allowed_groups"), allowed}};
}

// Builds one master record. Its canvas has the same layout form as a screen's, so labels_of reads
// both.
Dict master(std::int64_t id, const QString& name, const QStringList& labels)
{
    return Dict{{QStringLiteral("master_id"), id},
                {QStringLiteral("name"), name},
                {QStringLiteral("canvas"), labels_layout(labels)}};
}

// Fixture that puts a real controller, canvas and bar on top of a recording host. A test calls
// open() first, which creates the session and attaches the controller; after that, edits go
// through add_label() and reach the document only when the controller stores them. Tests therefore
// compare two places: labels_on() for what the canvas shows and labels_of() for what a record
// holds.
class ScreenControllerTest : public ::testing::Test {
protected:
    // Screens A (master 1), B (master 2), C (no master); ids 1, 2, 3.
    void open(List screens = {}, List masters = {})
    {
        // An empty screen list selects the default project, and a master list passed along with it
        // is replaced too. A test that needs its own masters has to pass screens as well.
        if (screens.empty()) {
            screens = List{Value(screen(1, "A", {"a1"}, 1)), Value(screen(2, "B", {"b1"}, 2)),
                           Value(screen(3, "C", {"c1"}))};
            masters = List{Value(master(1, "Header", {"m1"})), Value(master(2, "Footer", {"m2"}))};
        }
        ProjectDocument doc = blank_project(List());
        doc.set(u"screens", screens);
        doc.set(u"masters", masters);
        // Each call replaces the session, so a test may call open() again to start over from fresh
        // records. References taken from the earlier session end here.
        host.session = std::make_unique<ProjectSession>(std::move(doc));
        // Carries a screen id asked for by the session, as when the navigation tag receives a
        // value, to the controller. With ctl as the context object, the connection ends when
        // either the session or the controller is destroyed.
        QObject::connect(host.session.get(), &ProjectSession::screen_requested, &ctl,
                         [this](qint64 id) { ctl.switch_to_screen_by_id(id); });
        ScreenController::Hooks hooks;
        hooks.clear_properties = [this] { ++properties_cleared; };
        hooks.connect_write_signals = [this] { ++write_signals; };
        hooks.run_master_manager = [this](const MasterManagerRequest& r) {
            manager_requests.push_back(r);
            // Runs before the outcome is returned, so a test can change masters or call the
            // request's callbacks as if the manager were still open.
            if (manager_action)
                manager_action(r);
            return manager_outcome;
        };
        hooks.set_grid_controls_enabled = [this](bool enabled) { grid_controls_enabled = enabled; };
        hooks.refresh_properties = [this] { ++properties_refreshed; };
        hooks.dialogs_changed = [this] { ++dialog_lists_changed; };
        // The hook is installed only when dialog_manager is set before open(). The lambda reads
        // the member at call time, so emptying the member later does not remove the hook: the call
        // would then throw std::bad_function_call.
        if (dialog_manager)
            hooks.run_dialog_manager = [this](const DialogManagerRequest& r) { return dialog_manager(r); };
        // The canvas and bar have to be attached before the first screen is shown on them. Showing
        // that first screen does not count in write_signals, which is why one later switch gives
        // exactly 1.
        ctl.attach(&canvas, &bar, std::move(hooks));
        ctl.show_first_screen();
        bar.refresh(doc_screens(), 0);
    }

    List doc_screens() const { return host.session->document().screens(); }
    // Dict and List are handles on shared data: a copy returned here still refers to the
    // document's record, so calling set() on it changes the project. Tests use this to alter
    // records in place.
    Dict screen_at(int i) const { return doc_screens()[i].as_dict(); }
    // Dereferences the lookup directly, so the id has to name an existing master.
    Dict master_rec(std::int64_t id) const { return *ctl.find_master(id); }
    // Adds a label to the shown canvas only; no record changes until the controller saves. Each
    // call also adds one step to the undo history.
    void add_label(const QString& label)
    {
        auto w = widgets::create_widget(u"StaticLabel");
        w->from_dict(Dict{{QStringLiteral("label"), label}});
        // release() gives up the unique_ptr's ownership, so the canvas is responsible for the
        // widget from here on.
        canvas.add_widget(w.release(), QPoint(400, 300));
    }
    void run_mode() { canvas.set_edit_mode(false); }
    // Changes the document alone and leaves the logged-in operator as is. It must follow open(),
    // which replaces the document.
    void set_security(bool enabled, List users = {})
    {
        host.session->document().set(u"security", Dict{{QStringLiteral("enabled"), enabled},
                                                         {QStringLiteral("groups"), List{"ops", "admin"}},
                                                         {QStringLiteral("users"), users}});
    }
    std::vector<widgets::PromptCall> calls_of(PromptKind kind) const
    {
        std::vector<widgets::PromptCall> out;
        for (const auto& c : host.prompter.calls())
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

    // The declaration order matters: members are destroyed in reverse, so the controller goes
    // before the bar, the canvas and the host it refers to, and the bar goes before the prompter
    // it points to.
    Host host;
    widgets::Canvas canvas;
    ScreenBar bar{nullptr, &host.prompter};
    ScreenController ctl{host};
    int properties_cleared = 0;
    int write_signals = 0;
    std::vector<MasterManagerRequest> manager_requests;
    std::function<void(const MasterManagerRequest&)> manager_action;
    MasterManagerOutcome manager_outcome;
    bool grid_controls_enabled = true;
    int properties_refreshed = 0;
    int dialog_lists_changed = 0;
    std::function<DialogManagerOutcome(const DialogManagerRequest&)> dialog_manager;
};

TEST_F(ScreenControllerTest, SwitchingStoresTheOldScreenAndLoadsTheNewWithItsMaster)
{
    open();
    EXPECT_EQ(labels_on(canvas.widgets()), QStringList{"a1"});
    EXPECT_EQ(labels_on(canvas.master_widgets()), QStringList{"m1"});
    add_label("a2");

    // The argument is a position in the screen list, not an id: index 2 is screen C, whose id is
    // 3. The canvas remembers the id and current_screen the index.
    ctl.switch_screen(2);
    EXPECT_EQ(ctl.current_screen, 2);
    EXPECT_EQ(ctl.canvas_screen_id, Value(3));
    EXPECT_FALSE(ctl.live_master_id.has_value());
    EXPECT_EQ(labels_on(canvas.widgets()), QStringList{"c1"});
    EXPECT_TRUE(canvas.master_widgets().isEmpty());
    // a2 was only on the canvas until the switch, so finding it here shows that the old screen was
    // stored before the new one was loaded.
    EXPECT_EQ(labels_of(screen_at(0).get(u"canvas")), (QStringList{"a1", "a2"}));
    EXPECT_EQ(host.statuses.last(), "Screen [3] C");
    EXPECT_EQ(host.status_ms.last(), 2000);
    EXPECT_EQ(bar.current(), 2);
    EXPECT_EQ(write_signals, 1);
    // The loaded screen starts a new undo history: an undo never brings
    // the previous screen's widgets onto this one.
    EXPECT_EQ(canvas.undo_stack().size(), 1);
    EXPECT_FALSE(canvas.can_undo());

    // The current tab again: nothing reloads, nothing is shown.
    const int shown = int(host.statuses.size());
    ctl.switch_screen(2);
    ctl.switch_screen(7);  // no such index
    EXPECT_EQ(host.statuses.size(), shown);
    EXPECT_EQ(write_signals, 1);
}

TEST_F(ScreenControllerTest, ManySwitchesKeepEveryScreenToItsOwnWidgets)
{
    open();
    for (int round = 0; round < 5; ++round) {
        // Starts from screen 0 and never names the shown index twice in a row, also across rounds,
        // where 0 is followed by 1. Every call is therefore a real switch, and each screen is
        // visited twice per round.
        for (int idx : {1, 2, 0, 2, 1, 0}) {
            ctl.switch_screen(idx);
            add_label(QStringLiteral("s%1r%2").arg(idx).arg(round));
        }
    }
    ctl.switch_screen(1);  // stores screen 0 once more
    const char* prefix[] = {"a", "b", "c"};
    for (int idx = 0; idx < 3; ++idx) {
        const QStringList labels = labels_of(screen_at(idx).get(u"canvas"));
        // One original label plus 2 visits in each of 5 rounds gives 11. A lost save would give
        // fewer, and a save into the wrong record would show up in the prefix check below.
        EXPECT_EQ(labels.size(), 1 + 10) << idx;
        for (const QString& l : labels)
            EXPECT_TRUE(l.startsWith(QLatin1String(prefix[idx])) || l.startsWith(QStringLiteral("s%1").arg(idx)))
                << idx << " holds " << l.toStdString();
    }
    // The masters were written back unchanged: no screen widget reached them.
    EXPECT_EQ(labels_of(master_rec(1).get(u"canvas")), QStringList{"m1"});
    EXPECT_EQ(labels_of(master_rec(2).get(u"canvas")), QStringList{"m2"});
}

TEST_F(ScreenControllerTest, AddTakesTheLowestFreeIdAndAppends)
{
    // Ids 1 and 3 are taken, so the new screen gets 2. It still goes to the end of the list, at
    // index 2, and its name comes from the id: a name built from the new count would be "Screen
    // 3".
    open(List{Value(screen(1, "A", {})), Value(screen(3, "C", {}))});
    add_label("kept");
    ctl.add_screen();
    ASSERT_EQ(doc_screens().size(), 3);
    const Dict added = screen_at(2);
    EXPECT_EQ(added.get(u"screen_id"), Value(2));
    EXPECT_EQ(added.get(u"name"), Value("Screen 2"));
    // A new record has no master_id and no allowed_groups member at all, so code reading screens
    // has to accept their absence as well as null or empty values.
    EXPECT_EQ(added.keys(), (QStringList{"screen_id", "name", "canvas"}));
    EXPECT_EQ(ctl.current_screen, 2);
    // Adding a screen also switches to it, and that stores the edit made on the one being left.
    EXPECT_EQ(labels_of(screen_at(0).get(u"canvas")), QStringList{"kept"});
    EXPECT_EQ(bar.tab_buttons().size(), 3);
    EXPECT_EQ(host.unsaved, 1);
}

TEST_F(ScreenControllerTest, DeleteKeepsTheIndexNumberAndTheShownScreensEdits)
{
    // Indexes count positions before the delete, except new_index, which is the position shown
    // afterwards.
    struct Case {
        int current;
        int deleted;
        int new_index;
        const char* shown;   // after the delete
        const char* edited;  // the screen shown while deleting
    };
    // The index number is kept and limited to the last screen. Deleting 0 while 1 is shown leaves
    // B, C, and index 1 is now C. Deleting 2 while 2 is shown leaves A, B, so index 2 drops to 1,
    // which is B. Deleting 0 while 2 is shown also gives 1, but that is still C.
    for (const Case c : {Case{2, 2, 1, "B", "C"}, Case{1, 0, 1, "C", "B"}, Case{0, 2, 0, "A", "A"},
                         Case{2, 0, 1, "C", "C"}}) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << " delete " << c.deleted);
        open();
        ctl.switch_screen(c.current);
        add_label("unsaved");
        ctl.delete_screen(c.deleted);
        ASSERT_EQ(doc_screens().size(), 2);
        EXPECT_EQ(ctl.current_screen, c.new_index);
        EXPECT_EQ(bar.current(), c.new_index);
        EXPECT_EQ(str(Value(screen_at(c.new_index)), u"name"), c.shown);
        EXPECT_EQ(ctl.canvas_screen_id, screen_at(c.new_index).get(u"screen_id"));
        // The canvas still holds the edit only when the same screen stays shown, as in the last
        // two cases. In the second case the edit belongs to B, which was stored and moved to index
        // 0 while the canvas went on to C.
        EXPECT_TRUE(labels_on(canvas.widgets()).contains("unsaved") == (c.current != c.deleted && c.shown == QString(c.edited)));
        // The edit is in the record of the screen it was made on, wherever
        // that moved to; a deleted shown screen takes its edit with it.
        for (const Value& s : doc_screens())
            EXPECT_EQ(labels_of(s.as_dict().get(u"canvas")).contains("unsaved"),
                      c.current != c.deleted && str(s, u"name") == c.edited)
                << str(s, u"name").toStdString();
    }
    open(List{Value(screen(1, "Only", {}))});
    // The only screen cannot be deleted: the call leaves the list as it is, so there is always an
    // index to show.
    ctl.delete_screen(0);
    EXPECT_EQ(doc_screens().size(), 1);
}

TEST_F(ScreenControllerTest, RenameChangesTheEntryOnly)
{
    open();
    ctl.rename_screen(1, "Line 2");
    EXPECT_EQ(screen_at(1).get(u"name"), Value("Line 2"));
    // The tab text is put together from id and name, so index 1 reads [2].
    EXPECT_EQ(bar.tab_buttons()[1]->text(), "[2] Line 2");
    EXPECT_EQ(ctl.current_screen, 0);
    EXPECT_EQ(host.unsaved, 1);
}

TEST_F(ScreenControllerTest, ASaveIntoAnotherScreensRecordIsRefused)
{
    open();
    add_label("stray");
    // Makes the canvas claim to hold screen 99 while current_screen still points at the record
    // with id 1. The save compares the two and returns false without writing, so a canvas cannot
    // overwrite a record it was not loaded from.
    ctl.canvas_screen_id = Value(99);
    EXPECT_FALSE(ctl.save_current_screen());
    EXPECT_EQ(labels_of(screen_at(0).get(u"canvas")), QStringList{"a1"});
    EXPECT_EQ(host.statuses.last(),
              "Warning: skipped a screen save due to an internal state mismatch \u2014 see console for details. "
              "Please verify your screens before saving the project.");
    EXPECT_EQ(host.status_ms.last(), 8000);
}

TEST_F(ScreenControllerTest, ASaveWritesTheCanvasOverTheStoredLayoutAndCopiesTheRest)
{
    // A member the canvas does not write stays first, as a copy of its own.
    const Dict note{{QStringLiteral("by"), Value("designer")}};
    // The note goes in before the layout's own members, so a save that rebuilt the record in the
    // canvas's order, or dropped what the canvas does not know, would change the key list.
    Dict layout{{QStringLiteral("note"), Value(note)}};
    for (const auto& [key, value] : labels_layout({"a1"}))
        layout.set(key, value);
    Dict first = screen(1, "A", {});
    first.set(QStringLiteral("canvas"), Value(layout));
    open(List{Value(first), Value(screen(2, "B", {"b1"}))});
    add_label("a2");
    ASSERT_TRUE(ctl.save_current_screen());

    const Dict stored = screen_at(0).get(u"canvas").as_dict();
    const Dict written = canvas.to_dict();
    QStringList keys;
    for (const auto& [key, value] : stored)
        keys.append(key);
    // Builds the expected merge order: stored members keep their places, with values replaced
    // where the canvas writes them, and members only the canvas writes follow at the end in its
    // own order.
    QStringList expected{QStringLiteral("note")};
    for (const auto& [key, value] : layout)
        if (key != u"note")
            expected.append(key);
    for (const auto& [key, value] : written)
        if (!layout.contains(key))
            expected.append(key);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(stored.get(u"note"), Value(note));
    // Equal in content but a different object. Sharing the nested Dict would let a later change to
    // one layout show up in the other.
    EXPECT_FALSE(stored.get(u"note").as_dict().same_object(note));
    for (const auto& [key, value] : written)
        EXPECT_EQ(stored.get(key), value) << key.toStdString();
    EXPECT_EQ(labels_of(Value(stored)), (QStringList{"a1", "a2"}));
}

TEST_F(ScreenControllerTest, ProjectGridIsAppliedToEveryScreen)
{
    open();
    host.session->document().grid_settings().set(QStringLiteral("zone_cols"), 7);
    // This screen stores 30 columns of its own while the project says 7. The canvas shows 7, so
    // the project's grid wins over the screen's stored one.
    Dict own = labels_layout({});
    own.set(QStringLiteral("zone_cols"), 30);
    screen_at(1).set(QStringLiteral("canvas"), own);
    ctl.switch_screen(1);
    EXPECT_EQ(canvas.zone_cols, 7);
}

// ---------------------------------------------------------------------------
// Masters: which record holds which layout

TEST_F(ScreenControllerTest, MasterEditWritesBackIntoTheEditedMasterOnly)
{
    open();
    // Enter master 1 on its own screen, edit, leave.
    ctl.enter_master_edit(1);
    EXPECT_TRUE(bar.master_button()->isChecked());
    EXPECT_TRUE(canvas.master_edit_mode());
    EXPECT_EQ(host.statuses.last(),
              "Editing Master Template \"Header\" \u2014 changes appear on every screen assigned to it");
    EXPECT_EQ(host.status_ms.last(), 0);
    add_label("m1-edit");
    EXPECT_FALSE(ctl.save_current_screen() == false);  // a no-op while the master is edited
    // The widget just added belongs to the master. A save that took it for the screen's would have
    // put m1-edit into this record.
    EXPECT_EQ(labels_of(screen_at(0).get(u"canvas")), QStringList{"a1"});
    ctl.exit_master_edit();
    EXPECT_EQ(labels_of(master_rec(1).get(u"canvas")), (QStringList{"m1", "m1-edit"}));
    EXPECT_EQ(host.statuses.last(), "Returned to screen editing");
    EXPECT_FALSE(bar.master_button()->isChecked());

    // Master 2 over screen A, which names master 1.
    ctl.enter_master_edit(2);
    EXPECT_TRUE(host.statuses.last().endsWith(
        " \u2014 not yet assigned to any screen (see Screen Settings' \"Master\" column)"));
    // The layer shows the master being edited, even though the screen underneath still names
    // master 1.
    EXPECT_EQ(labels_on(canvas.master_widgets()), QStringList{"m2"});
    add_label("m2-edit");
    // Entering another master writes the one being left first.
    ctl.enter_master_edit(1);
    EXPECT_EQ(labels_of(master_rec(2).get(u"canvas")), (QStringList{"m2", "m2-edit"}));
    add_label("m1-again");
    // A switch leaves master edit (writing it back) and then switches.
    ctl.switch_screen(1);
    EXPECT_FALSE(ctl.editing_master_id.has_value());
    EXPECT_TRUE(host.statuses.contains("Returned to screen editing"));
    EXPECT_EQ(labels_of(master_rec(1).get(u"canvas")), (QStringList{"m1", "m1-edit", "m1-again"}));
    // Screen B names master 2, and its layer already has m2-edit because that master was written
    // back when the edit moved on to master 1.
    EXPECT_EQ(labels_on(canvas.master_widgets()), (QStringList{"m2", "m2-edit"}));
    EXPECT_EQ(labels_of(screen_at(0).get(u"canvas")), QStringList{"a1"});
    EXPECT_EQ(labels_of(screen_at(1).get(u"canvas")), QStringList{"b1"});
}

TEST_F(ScreenControllerTest, AssigningWhileEditingStoresTheEditedMasterFirst)
{
    open();
    ctl.switch_screen(2);  // C, no master
    ctl.enter_master_edit(1);
    add_label("m1-edit");
    // The canvas still holds master 1 with an unsaved label here. It has to be written to master 1
    // before the layer is replaced, or the edit would be lost or end up in master 2.
    ctl.assign_master_to_current_screen(2);
    EXPECT_FALSE(ctl.editing_master_id.has_value());
    EXPECT_EQ(labels_of(master_rec(1).get(u"canvas")), (QStringList{"m1", "m1-edit"}));
    EXPECT_EQ(labels_of(master_rec(2).get(u"canvas")), QStringList{"m2"});
    EXPECT_EQ(screen_at(2).get(u"master_id"), Value(2));
    EXPECT_EQ(ctl.live_master_id, 2);
    EXPECT_EQ(labels_on(canvas.master_widgets()), QStringList{"m2"});

    // An id that names no master is stored; the layer stays empty.
    ctl.assign_master_to_current_screen(9);
    EXPECT_EQ(screen_at(2).get(u"master_id"), Value(9));
    EXPECT_TRUE(canvas.master_widgets().isEmpty());
    // The lookup resolves the stored id against the master list, so 9 counts as no master although
    // the record keeps it.
    EXPECT_FALSE(ctl.current_screen_master_id().has_value());
}

TEST_F(ScreenControllerTest, TheMasterButtonOpensTheManagerOrLeavesMasterEdit)
{
    open();
    // The first member reports that the manager changed something and marks the project unsaved;
    // the second names the master to edit next.
    manager_outcome = {true, 2};
    ctl.toggle_master_edit();
    ASSERT_EQ(manager_requests.size(), 1u);
    EXPECT_EQ(manager_requests[0].current_screen_name, "A");
    EXPECT_TRUE(manager_requests[0].current_screen_has_master);
    // The manager works on the document's own list, not on a copy, so what it adds or removes is
    // in the project at once.
    EXPECT_TRUE(manager_requests[0].masters.same_object(host.session->document().masters()));
    EXPECT_EQ(ctl.editing_master_id, 2);
    EXPECT_EQ(host.unsaved, 1);

    ctl.toggle_master_edit();  // leaves at once, opens nothing
    EXPECT_EQ(manager_requests.size(), 1u);
    EXPECT_FALSE(ctl.editing_master_id.has_value());

    // Closed with nothing changed: not marked, no edit.
    manager_outcome = {};
    ctl.toggle_master_edit();
    EXPECT_EQ(host.unsaved, 1);
    EXPECT_FALSE(ctl.editing_master_id.has_value());

    // The manager's offer after "+ Add Master" while a master is edited.
    ctl.enter_master_edit(1);
    add_label("m1-edit");
    manager_action = [](const MasterManagerRequest& r) {
        // The request is const, but a List copied from it still refers to the same data, so the
        // append reaches the document. The master has to exist there before the next line assigns
        // it.
        List(r.masters).append(Value(master(3, "New", {})));
        r.assign_to_current(3);
    };
    // Called directly, because toggle_master_edit() would only leave the running master edit and
    // not open the manager.
    ctl.on_open_master_manager();
    EXPECT_EQ(labels_of(master_rec(1).get(u"canvas")), (QStringList{"m1", "m1-edit"}));
    // The new master stays empty: the label drawn on master 1 was stored there before the layer
    // changed hands.
    EXPECT_TRUE(labels_of(master_rec(3).get(u"canvas")).isEmpty());
    EXPECT_EQ(screen_at(0).get(u"master_id"), Value(3));
}

// ---------------------------------------------------------------------------
// Access by user group and the Screen Navigation Tag

TEST_F(ScreenControllerTest, RunModeRefusesAScreenTheGroupMayNotView)
{
    open(List{Value(screen(1, "Open", {})), Value(screen(2, "Admin", {}, Value(), List{"admin"}))});
    // The first screen's empty group list lets ann in, while the second admits admin only. The
    // lists count only while security is enabled, in Run mode.
    set_security(true);
    host.session->operator_session().log_in("ann", "ops");
    ctl.switch_screen(1);  // Edit mode: never refused
    EXPECT_EQ(ctl.current_screen, 1);
    ctl.switch_screen(0);

    run_mode();
    ctl.switch_screen(1);
    EXPECT_EQ(ctl.current_screen, 0);
    // The refusal leaves the bar on the old tab too, so bar and canvas still agree.
    EXPECT_EQ(bar.current(), 0);
    const auto warnings = calls_of(PromptKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Access Denied");
    EXPECT_EQ(warnings[0].text, "Your user group is not authorized to view \"Admin\".");

    // With security off the group lists are ignored, so the same switch succeeds for the same
    // operator, still in Run mode.
    set_security(false);
    ctl.switch_screen(1);
    EXPECT_EQ(ctl.current_screen, 1);
}

TEST_F(ScreenControllerTest, ResolveAuthorizedScreen)
{
    open(List{Value(screen(1, "A", {}, Value(), List{"admin"})), Value(screen(2, "B", {}, Value(), List{"admin"})),
              Value(screen(3, "C", {}, Value(), List{"ops"}))});
    set_security(true);
    OperatorSession& op = host.session->operator_session();
    op.log_in("ann", "ops");
    // The result is the index of the first screen the group may view: ops fits only the third
    // screen, hence 2, while admin fits the first two and gets 0.
    EXPECT_EQ(ctl.resolve_authorized_screen(), 2);
    op.log_in("bo", "admin");
    EXPECT_EQ(ctl.resolve_authorized_screen(), 0);
    op.log_in("cy", "guests");
    // No screen admits this group, so the result is empty rather than some fallback index. Callers
    // have to handle that case.
    EXPECT_FALSE(ctl.resolve_authorized_screen().has_value());
    set_security(false);
    EXPECT_EQ(ctl.resolve_authorized_screen(), 0);
}

// Logs in as `user` through the real login dialog.
RecordingPrompter::DialogAction log_in_as(const QString& user, const QString& password)
{
    // Captures by value because the action runs later, when the prompter is handed the dialog, and
    // the caller's arguments may be gone by then.
    return [user, password](QDialog* dialog) {
        auto* login = qobject_cast<widgets::LoginDialog*>(dialog);
        // Any other dialog is rejected, so an unexpected prompt counts as a cancel instead of
        // being filled in.
        if (!login)
            return int(QDialog::Rejected);
        login->user_edit()->setText(user);
        login->password_edit()->setText(password);
        // Clicking Ok runs the dialog's own check of name and password; its result is passed on,
        // so a login counts as accepted only if the dialog itself accepted it.
        login->buttons()->button(QDialogButtonBox::Ok)->click();
        return login->result();
    };
}

// One account for each outcome of a user switch: ann and bo may each view one screen of the test
// project, and cy's group appears in no screen's list. Each gets its own hash and salt.
List accounts()
{
    List users;
    for (const auto& [name, group] : {std::pair{"ann", "ops"}, {"bo", "admin"}, {"cy", "guests"}}) {
        const auto [hash, salt] = hash_password(QStringLiteral("pw"));
        users.append(Dict{{QStringLiteral("username"), name},
                          {QStringLiteral("password_hash"), hash},
                          {QStringLiteral("salt"), salt},
                          {QStringLiteral("group"), group}});
    }
    return users;
}

TEST_F(ScreenControllerTest, SwitchUserMovesToAnAllowedScreenOrKeepsThePreviousOperator)
{
    open(List{Value(screen(1, "Ops", {}, Value(), List{"ops"})), Value(screen(2, "Admin", {}, Value(), List{"admin"}))});
    set_security(true, accounts());
    run_mode();
    OperatorSession& op = host.session->operator_session();
    op.log_in("ann", "ops");
    QStringList badge;
    // The users feature's login, handed over as the window hands it.
    FeatureServices services;
    // Only the users module is connected; it puts its login service into services, where the
    // logins hook looks it up at each call.
    const std::vector<std::unique_ptr<FeatureModule>> modules = make_feature_modules();
    for (const std::unique_ptr<FeatureModule>& module : modules)
        if (module->name() == u"users")
            module->connect_services(services, host);
    ScreenController::Hooks hooks;
    hooks.operator_changed = [&](const QString& u, const QString& g) { badge << u + "/" + g; };
    hooks.logins = [&services] { return services.find<Logins>(); };
    // Attaching again replaces all hooks set by open(). Those not filled in here stay empty, and
    // the controller has to work without them. The two lambdas refer to locals of this test, so
    // they are valid only while its body runs.
    ctl.attach(&canvas, &bar, hooks);

    // Cancelled: nothing changes.
    host.prompter.answer(RecordingPrompter::Cancel{});
    ctl.on_switch_user_clicked();
    EXPECT_EQ(op.user(), "ann");
    EXPECT_TRUE(badge.isEmpty());

    // bo may view only the second screen: logged in and switched there.
    host.prompter.answer(log_in_as("bo", "pw"));
    ctl.on_switch_user_clicked();
    EXPECT_EQ(op.user(), "bo");
    EXPECT_EQ(op.group(), "admin");
    EXPECT_EQ(badge, QStringList{"bo/admin"});
    EXPECT_EQ(ctl.current_screen, 1);
    // The switch happened as part of the login: ann's screen at index 0 does not admit admin, so
    // the controller moved to the first one that does.
    EXPECT_EQ(host.statuses.last(), "Screen [2] Admin");

    // cy may view no screen: refused, bo stays.
    host.prompter.answer(log_in_as("cy", "pw"));
    ctl.on_switch_user_clicked();
    // The allowed screen is looked for before the change is final. With none found, bo stays both
    // in the session and on the badge, and the shown screen does not move.
    EXPECT_EQ(op.user(), "bo");
    EXPECT_EQ(op.group(), "admin");
    EXPECT_EQ(ctl.current_screen, 1);
    const auto warnings = calls_of(PromptKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Access Denied");
    EXPECT_EQ(badge.size(), 1);
}

TEST_F(ScreenControllerTest, ScreenNavTagFollowsTheShownScreen)
{
    open();
    ProjectDocument& doc = host.session->document();
    doc.set(u"screen_nav_tag", QStringLiteral("Nav"));
    doc.set(u"tags", List{Value(Dict{{QStringLiteral("name"), QStringLiteral("Nav")},
                                     {QStringLiteral("data_type"), QStringLiteral("INT")},
                                     {QStringLiteral("plc_address"), QStringLiteral("")}})});
    // The session is told about the new tag list before the router is pointed at one of its tags.
    host.session->tags_changed();
    host.session->router().set_screen_nav_tag(QStringLiteral("Nav"));
    TagRouter& router = host.session->router();

    // Edit mode never writes.
    ctl.switch_screen(1);
    EXPECT_FALSE(router.has_cached("Nav"));
    run_mode();

    // cached is what the tag holds just before the switch to screen id 3; written tells whether
    // the switch replaces it.
    struct Case {
        Value cached;
        bool written;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // "3.0" and 3 both already read as id 3, so they are left in the form they had. Text that is
    // no number, infinity, NaN, 1e300 and a missing value give no usable id, so the switch writes
    // 3.
    for (const Case& c : {Case{Value("3.0"), false}, Case{Value(3), false}, Case{Value("abc"), true},
                          Case{Value(inf), true}, Case{Value(std::nan("")), true}, Case{Value(1e300), true},
                          Case{Value(), true}}) {
        SCOPED_TRACE(c.cached.repr().toStdString());
        // Moves away first so that the later switch is a real one. In Run mode this switch may
        // itself write the tag, so the case's value is set only afterwards.
        ctl.switch_screen(0);
        if (c.cached.is_null())
            router.cache().remove(QStringLiteral("Nav"));
        else
            router.set_cached("Nav", c.cached);
        // Index 2 is the screen with id 3, and it is the id that goes to the tag.
        ctl.switch_screen(2);
        EXPECT_EQ(ctl.current_screen, 2);
        const Value now = router.cached_value("Nav");
        if (c.written)
            EXPECT_EQ(TagRouter::screen_id_of(now), 3);
        else
            EXPECT_EQ(now, c.cached);
    }

    // Received values select a screen by id; what is no finite number does nothing.
    router.receive("Nav", Value(1.9));
    // 1.9 is cut to 1, which is the screen at index 0. Rounding would have given 2 and index 1.
    EXPECT_EQ(ctl.current_screen, 0);
    // 42 is a good number but names no screen, so it is ignored like the values that cannot be
    // converted. The conversion has to reject infinity, NaN and 1e300 before making an integer of
    // them.
    for (const Value& v : {Value("abc"), Value(inf), Value(std::nan("")), Value(1e300), Value(42)})
        router.receive("Nav", v);
    EXPECT_EQ(ctl.current_screen, 0);
    router.receive("Nav", Value("2"));
    EXPECT_EQ(ctl.current_screen, 1);
}

}  // namespace
}  // namespace hmi

// ---------------------------------------------------------------------------
// Popup design

namespace hmi {
namespace {

Dict popup_dialog(std::int64_t id, const QString& name, const QStringList& labels = {},
                  std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{QStringLiteral("dialog_id"), id}, {QStringLiteral("name"), name}};
    // Without labels the record gets no canvas member at all, which is how a dialog that was never
    // designed looks. Members in more are set last and replace equal keys.
    if (!labels.isEmpty())
        d.set(QStringLiteral("canvas"), labels_layout(labels));
    for (const auto& [k, v] : more)
        d.set(k, v);
    return d;
}

// Undo histories compared snapshot by snapshot.
bool same_history(const QList<Dict>& a, const QList<Dict>& b)
{
    // Comparing the sizes first also keeps the loop from reading past the end of the shorter list.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(Value(a[i]) == Value(b[i])))
            return false;
    return true;
}

// Adds dialogs and reports to the default three-screen project. They are set after open() because
// it replaces the document, and the controller finds them there when a popup is entered.
class PopupDesignTest : public ScreenControllerTest {
protected:
    void open_with_popups(List dialogs, List reports = {})
    {
        open();
        host.session->document().set(u"dialogs", dialogs);
        host.session->document().set(u"reports", reports);
    }
    Dict dialog_rec(std::int64_t id) const { return *ctl.find_dialog(id); }
};

TEST_F(PopupDesignTest, ANewDialogIsDesignedOnAGridOfItsOwnSize)
{
    open_with_popups(List{Value(popup_dialog(1, "Pump"))});
    add_label("a2");
    ctl.enter_dialog_edit(1);

    EXPECT_EQ(ctl.editing_dialog_id, 1);
    EXPECT_EQ(ctl.editing_popup_kind, "dialog");
    // No screen id belongs to the canvas while a popup is on it, so popup widgets cannot be taken
    // for a screen's layout.
    EXPECT_FALSE(ctl.canvas_screen_id.has_value());
    EXPECT_FALSE(ctl.live_master_id.has_value());
    EXPECT_TRUE(canvas.master_widgets().isEmpty());
    EXPECT_TRUE(canvas.widgets().isEmpty());
    EXPECT_EQ(canvas.zone_cols, 18);
    EXPECT_EQ(canvas.zone_rows, 13);
    EXPECT_EQ(canvas.zone_w, 20);
    EXPECT_EQ(canvas.size(), QSize(400, 286));
    EXPECT_EQ(canvas.minimumSize(), QSize(400, 286));  // the screens' 600 x 400 floor is off
    EXPECT_FALSE(grid_controls_enabled);
    EXPECT_TRUE(bar.dialog_active());
    EXPECT_EQ(host.statuses.last(), QString::fromUtf8("Editing Dialog \"Pump\" (400 x 300) \u2014 click \"Done\" in "
                                                      "the screen bar, or any screen tab, to return."));
    EXPECT_EQ(host.status_ms.last(), 0);
    // Entering wrote the screen back and left the dialog's record alone.
    EXPECT_EQ(labels_of(screen_at(0).get(u"canvas")), (QStringList{"a1", "a2"}));
    // The dialog gets its canvas member with the first save, not by being looked at.
    EXPECT_FALSE(dialog_rec(1).contains(u"canvas"));

    // Saving while the dialog is shown stores the dialog, not the screen.
    add_label("d1");
    ASSERT_TRUE(ctl.save_current_screen());
    EXPECT_EQ(labels_of(dialog_rec(1).get(u"canvas")), QStringList{"d1"});
    // The stored layout carries the grid it was drawn on, here 18 columns.
    EXPECT_EQ(dialog_rec(1).get(u"canvas").as_dict().get(u"zone_cols"), Value(18));
    EXPECT_EQ(labels_of(screen_at(0).get(u"canvas")), (QStringList{"a1", "a2"}));

    // A dialog made larger in the manager shows the larger grid next time.
    dialog_rec(1).set(QStringLiteral("width"), 600);
    dialog_rec(1).set(QStringLiteral("height"), 400);
    ctl.reload_edited_dialog();
    // 200 more pixels of width give 10 more columns, from 18 to 28, and 100 more of height give 5
    // more rows, from 13 to 18: 20 pixels each. The size in the record wins over the 18 columns
    // saved in the layout.
    EXPECT_EQ(canvas.zone_cols, 28);
    EXPECT_EQ(canvas.zone_rows, 18);
    EXPECT_EQ(labels_on(canvas.widgets()), QStringList{"d1"});

    ctl.exit_dialog_edit();
    EXPECT_FALSE(ctl.editing_dialog_id.has_value());
    EXPECT_EQ(ctl.canvas_screen_id, Value(1));
    // The screen is loaded again from its record, so it depends on having been stored on entry.
    EXPECT_EQ(labels_on(canvas.widgets()), (QStringList{"a1", "a2"}));
    EXPECT_EQ(labels_on(canvas.master_widgets()), QStringList{"m1"});
    EXPECT_EQ(canvas.min_canvas_size, QSize(600, 400));
    EXPECT_EQ(canvas.zone_cols, DEFAULT_COLS);
    EXPECT_TRUE(grid_controls_enabled);
    EXPECT_FALSE(bar.dialog_active());
    EXPECT_EQ(host.statuses.last(), "Returned to screen editing");
    EXPECT_EQ(labels_of(dialog_rec(1).get(u"canvas")), QStringList{"d1"});
}

TEST_F(PopupDesignTest, DialogToDialogToDoneGivesTheScreenItsUndoHistoryBack)
{
    open_with_popups(List{Value(popup_dialog(1, "One", {"one"})), Value(popup_dialog(2, "Two", {"two"}))});
    add_label("a2");
    add_label("a3");
    const QList<Dict> screen_history = canvas.undo_stack();
    // The loaded state and the two added labels make at least three snapshots.
    ASSERT_GE(screen_history.size(), 3);

    ctl.enter_dialog_edit(1);
    EXPECT_EQ(canvas.undo_stack().size(), 1);
    add_label("d1");
    ctl.enter_dialog_edit(1);  // the same popup again: nothing happens
    // One snapshot for the loaded dialog and one for d1. Loading it again would have reset the
    // history to 1.
    EXPECT_EQ(canvas.undo_stack().size(), 2);

    ctl.enter_dialog_edit(2);
    EXPECT_EQ(labels_of(dialog_rec(1).get(u"canvas")), (QStringList{"one", "d1"}));
    EXPECT_EQ(labels_on(canvas.widgets()), QStringList{"two"});
    EXPECT_FALSE(canvas.can_undo());  // dialog 1 never comes back by undo
    add_label("d2");
    canvas.undo();
    EXPECT_EQ(labels_on(canvas.widgets()), QStringList{"two"});

    ctl.exit_dialog_edit();
    // The screen's history is set aside when the first popup is entered and kept through the
    // change to the second. Storing it again at that point would have replaced it with dialog 1's.
    EXPECT_TRUE(same_history(canvas.undo_stack(), screen_history));
    // The stored copy is emptied once it has been given back, so a later popup starts with none
    // left over.
    EXPECT_FALSE(ctl.screen_undo_stack.has_value());
    canvas.undo();
    EXPECT_EQ(labels_on(canvas.widgets()), (QStringList{"a1", "a2"}));
}

TEST_F(PopupDesignTest, RefusalsLeaveEverythingAsItWas)
{
    open_with_popups(List{Value(popup_dialog(1, "Pump"))},
                     List{Value(Dict{{QStringLiteral("report_id"), 1}, {QStringLiteral("name"), "Shift"}})});
    const int shown = int(host.statuses.size());
    ctl.enter_dialog_edit(9);  // no such dialog: no message
    ctl.enter_dialog_edit(1, u"report");
    EXPECT_EQ(ctl.editing_popup_kind, "report");
    ctl.exit_dialog_edit();
    ctl.exit_dialog_edit();  // nothing on the canvas: nothing happens
    // The two messages come from entering the report and returning from it. The unknown id and the
    // second exit add none.
    EXPECT_EQ(host.statuses.size(), shown + 2);

    run_mode();
    for (QStringView kind : {u"dialog", u"report"}) {
        ctl.enter_dialog_edit(1, kind);
        EXPECT_EQ(host.statuses.last(), QStringLiteral("Switch to Edit mode to design a %1.")
                                            .arg(kind == u"report" ? u"Report" : u"Dialog"));
        EXPECT_EQ(host.status_ms.last(), 4000);
    }
    EXPECT_FALSE(ctl.editing_dialog_id.has_value());
    // Leaving the report set the kind back to its default, and the refused calls did not touch it.
    EXPECT_EQ(ctl.editing_popup_kind, "dialog");
    EXPECT_EQ(ctl.canvas_screen_id, Value(1));
}

TEST_F(PopupDesignTest, ReportsAndDialogsOfOneNumberAreDifferentPopups)
{
    open_with_popups(List{Value(popup_dialog(3, "Pump", {"dlg"}))},
                     List{Value(Dict{{QStringLiteral("report_id"), 3},
                                     {QStringLiteral("name"), QStringLiteral("Shift")},
                                     {QStringLiteral("page_size"), QStringLiteral("Letter")},
                                     {QStringLiteral("orientation"), QStringLiteral("Landscape")}})});
    ctl.enter_dialog_edit(3);
    add_label("d");
    // Same number, other list. A check for "already shown" that compared only ids would do nothing
    // here, and a save by id alone could write the dialog's widgets into the report.
    ctl.enter_dialog_edit(3, u"report");
    EXPECT_EQ(ctl.editing_popup_kind, "report");
    EXPECT_EQ(canvas.zone_cols, 50);
    EXPECT_EQ(canvas.zone_rows, 39);
    EXPECT_TRUE(canvas.widgets().isEmpty());
    EXPECT_TRUE(host.statuses.last().startsWith(u"Editing Report \"Shift\" (Letter Landscape) \u2014"));
    EXPECT_EQ(labels_of(dialog_rec(3).get(u"canvas")), (QStringList{"dlg", "d"}));
}

TEST_F(PopupDesignTest, MasterEditEndsFirstAndTheMasterLayerComesBack)
{
    open_with_popups(List{Value(popup_dialog(1, "Pump"))});
    ctl.enter_master_edit(1);
    add_label("m2");
    ctl.enter_dialog_edit(1);
    EXPECT_FALSE(ctl.editing_master_id.has_value());
    // The label m2 was drawn on master 1. It has to be stored before the popup clears the master
    // layer, since afterwards it would be nowhere.
    EXPECT_EQ(labels_of(master_rec(1).get(u"canvas")), (QStringList{"m1", "m2"}));
    EXPECT_TRUE(canvas.master_widgets().isEmpty());
    ctl.exit_dialog_edit();
    EXPECT_EQ(labels_on(canvas.master_widgets()), (QStringList{"m1", "m2"}));
    EXPECT_EQ(ctl.live_master_id, 1);
}

TEST_F(PopupDesignTest, AScreenTabLeavesTheDialogAndANewProjectDropsIt)
{
    open_with_popups(List{Value(popup_dialog(1, "Pump"))});
    ctl.enter_dialog_edit(1);
    add_label("d1");
    // Stores the dialog and goes straight to the chosen screen, not back to the one the dialog was
    // opened from.
    ctl.switch_screen(2);
    EXPECT_FALSE(ctl.editing_dialog_id.has_value());
    EXPECT_EQ(labels_of(dialog_rec(1).get(u"canvas")), QStringList{"d1"});
    EXPECT_EQ(labels_on(canvas.widgets()), QStringList{"c1"});

    ctl.enter_dialog_edit(1);
    // Ends the popup state without returning to a screen: the saved undo history is dropped, and
    // the grid controls, bar and minimum size go back to their values for screens.
    ctl.reset_dialog_edit_state();
    EXPECT_FALSE(ctl.editing_dialog_id.has_value());
    EXPECT_FALSE(ctl.screen_undo_stack.has_value());
    EXPECT_TRUE(grid_controls_enabled);
    EXPECT_FALSE(bar.dialog_active());
    EXPECT_EQ(canvas.min_canvas_size, QSize(600, 400));
}

TEST_F(PopupDesignTest, TheDialogsManagerReportsItsChangesAndTheDialogToDesign)
{
    // Set before open(), which installs the hook only if there is something to call.
    dialog_manager = [this](const DialogManagerRequest& r) {
        // This List shares its data with the request, so the append has to show up in the
        // document. That works only if the controller puts a real list in place of the null member
        // before it opens the manager.
        List dialogs = r.dialogs;
        dialogs.append(Value(popup_dialog(2, "Added")));
        // Reports a change, which marks the project unsaved and triggers the two refresh hooks,
        // and names dialog 2 as the one to design next.
        return DialogManagerOutcome{true, 2};
    };
    open();
    host.session->document().set(u"dialogs", Value());  // an old file without the member
    ctl.on_manage_dialogs();
    ASSERT_EQ(host.session->document().dialogs().size(), 1);
    EXPECT_EQ(host.unsaved, 1);
    EXPECT_EQ(dialog_lists_changed, 1);
    EXPECT_EQ(properties_refreshed, 1);
    EXPECT_EQ(ctl.editing_dialog_id, 2);

    // Opening the manager leaves the dialog first; nothing chosen designs nothing.
    dialog_manager = {};
    // Empty hooks are needed here because the one installed by open() would call the function just
    // cleared.
    ctl.attach(&canvas, &bar, ScreenController::Hooks{});
    ctl.on_manage_dialogs();
    EXPECT_FALSE(ctl.editing_dialog_id.has_value());
    EXPECT_EQ(labels_on(canvas.widgets()), QStringList{"a1"});
}

QStringList walk_labels(ProjectSession& session)
{
    QStringList out;
    for (const Dict& r : *session.widget_walk().records())
        out << r.get(u"label").to_text();
    return out;
}

// The project widget walk takes the shown screen and its master layer from
// the canvas, stays cached while the canvas changes, and is rebuilt after a
// screen switch.
TEST_F(ScreenControllerTest, TheWidgetWalkTakesTheLiveScreenAndIsRebuiltOnASwitch)
{
    open();
    ProjectSession& s = *host.session;
    // Lets the walk read the shown screen and master layer from the controller, so unsaved canvas
    // edits are included.
    s.widget_walk().set_live_records(&ctl.walk_records());
    add_label("a2");  // on the canvas only
    // Screens come first in project order, then masters. a2 is in no record yet and can only come
    // from the canvas, while b1, c1 and m2 come from the records.
    EXPECT_EQ(walk_labels(s), (QStringList{"a1", "a2", "b1", "c1", "m1", "m2"}));
    add_label("a3");
    EXPECT_EQ(walk_labels(s), (QStringList{"a1", "a2", "b1", "c1", "m1", "m2"}));  // cached

    ctl.switch_screen(1);
    EXPECT_FALSE(s.widget_walk().cached());
    // Screen A's labels now come from its record, which the switch wrote, and b1 comes from the
    // canvas.
    EXPECT_EQ(walk_labels(s), (QStringList{"a1", "a2", "a3", "b1", "c1", "m1", "m2"}));
    // The controller is destroyed before the host and its session, so the walk must let go of the
    // pointer to the controller's records first.
    s.widget_walk().set_live_records(nullptr);
}

}  // namespace
}  // namespace hmi

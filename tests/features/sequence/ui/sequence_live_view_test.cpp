// A sequence drawn on the canvas, Auto Synced into a new routine, run by the
// soft PLC on the virtual clock, and watched through the live view after
// every scan; the live tags popups, the cross-reference menus and the watch
// window over a fake tag reader.

#include "features/sequence/ui/sequence_auto_sync.h"
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/sequence_live_view.h"
#include "features/sequence/ui/sequence_watch_window.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/engine/engine.h"
#include "logic/engine/sim_clock.h"
#include "logic/sequence/sequence_live.h"
#include "logic/sequence/sequence_record.h"
#include "project/tag_database.h"
#include "runtime/live_logic.h"
#include "widgets/sequence/sequence_canvas.h"

#include "../../../logic/engine/engine_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
namespace seq = logic::sequence;

// The second operand may be a literal such as 1 or the name of another tag, as in the popup test,
// where Inp_1 is compared with Inp_2 and both are listed as tags.
Value term(const QString& tag, const QString& value)
{
    return Value(Dict{{u"tag1"_s, tag}, {u"opr"_s, u"="_s}, {u"tag2"_s, value}, {u"raw_st"_s, QString()}});
}

// Carries a sequence from the canvas to a running PLC. Build it, draw and sync the sequence, load
// the routines into the engine, call open_view(), and then scan. The callbacks capture this, so
// the object has to stay where it was built.
struct LiveRun {
    TagDatabase db;
    widgets::RecordingPrompter prompter;
    // The context gets a handle to this list, so the routine that Auto Sync creates can be loaded
    // from here.
    List routines;
    Dict sequence;
    logic::VirtualClock clock;
    logic::LogicEngine engine;
    logic::test::TagStore tags;
    std::unique_ptr<SequenceDesignerDialog> designer;
    std::unique_ptr<SequenceLiveView> view;
    std::shared_ptr<LiveLogicState> state = std::make_shared<LiveLogicState>();

    explicit LiveRun(const QString& name)
    {
        sequence = Dict{{u"sequence_id"_s, 1}, {u"name"_s, name}, {u"steps"_s, List()},
                        {u"start_condition"_s, List{term(u"Start"_s, u"1"_s)}}};
        LogicWindowContext c;
        c.logic_routines = routines;
        c.sequences = List{Value(sequence)};
        c.tag_source = [this] { return db.tags(); };
        c.add_tags = [this](const List& e) { return db.add_tags(e); };
        c.set_tag_initial_value = [this](const QString& n, const Value& v) { return db.set_initial_value(n, v); };
        // Live values come straight from the store the engine scans, not from the database, which
        // holds just the definitions and initial values.
        c.live_tag_value = [this](const QString& n) { return tags.values.value(n); };
        designer = std::make_unique<SequenceDesignerDialog>(sequence, c, prompter);
        // A fixed time of day lets the test compare the "synced at 09:00:00" text literally.
        designer->_auto_sync->set_local_time_source([] { return QTime(9, 0, 0); });
        context = c;
    }
    // The live view opens on the sequence as it stands, as in Run mode.
    void open_view() { view = std::make_unique<SequenceLiveView>(sequence, context, prompter); }
    LogicWindowContext context;
    // Sets the selection directly instead of clicking cards, then presses the real button. Both
    // steps must already be on the canvas.
    void connect_steps(std::int64_t from, std::int64_t to)
    {
        designer->_canvas->deselect();
        designer->_canvas->_selected_steps = {from, to};
        designer->button(u"\u21e2 Connect Transition"_s)->click();
    }
    // Returns a handle, so set() on the result changes the step in the sequence although this
    // method is const. The step must exist, because the lookup is dereferenced unchecked.
    Dict step(std::int64_t n) const { return *seq::find_step(Value(sequence), n); }
    // The prefix is worked out from the sequence's present name, so the same checks hold for names
    // with blanks or a leading digit.
    QString var(const QString& suffix) const
    {
        return logic::test::var(engine, seq::live_names(Value(sequence)).prefix + suffix);
    }
    // One scan after `dt` seconds, then the live view's refresh.
    void scan(double dt = 0.1)
    {
        // The order matters: time moves, the engine scans at that time, the snapshot takes the
        // result, and the view draws it. A snapshot taken before the tick would show the scan
        // before. open_view() must have been called, since view is null until then.
        clock.advance(dt);
        engine.tick(tags);
        state->values = engine.snapshot();
        view->refresh_live(state);
    }
    QString status() const { return view->_lbl_live_status->text(); }
    // The dwell timer's ET in the last snapshot.
    std::int64_t et() const
    {
        const logic::StValue* t = state->values.find(seq::live_names(Value(sequence)).timer);
        // -1 stands for no usable timer, which keeps it apart from an ET of 0.
        if (!t || !t->is_block())
            return -1;
        // ET is in milliseconds: 4.999 s reads as 4999.
        return t->as_block().member(t->as_block().find_member(u"ET")).integer();
    }
    // The mode is "active", "timeout", or empty for a card that is not highlighted.
    QString mode(std::int64_t n) const { return view->_canvas->_cards.value(n)->_live_mode; }
};

// The parameter is the sequence's name, so the whole run is repeated for names that need more or
// less changing to become ST identifiers.
class SequenceLiveRun : public ::testing::TestWithParam<QString> {};

TEST_P(SequenceLiveRun, CanvasBuiltSequenceSyncedRunAndWatched)
{
    LiveRun r(GetParam());
    for (int i = 0; i < 3; ++i)
        r.designer->_add_step();
    r.connect_steps(10, 20);
    r.connect_steps(20, 30);
    r.connect_steps(30, 10);
    r.step(10).set(u"time_secs"_s, Value(1));
    // Go stays false during the run, so step 20 can be left by its timeout but not by its
    // transition. Step 30 is set up the same way.
    seq::transitions_of(Value(r.step(20)))[0].as_dict().set(u"terms"_s, Value(List{term(u"Go"_s, u"1"_s)}));
    r.step(20).set(u"timeout_secs"_s, Value(5));
    r.step(20).set(u"timeout_next_step"_s, Value(30));
    seq::transitions_of(Value(r.step(30)))[0].as_dict().set(u"terms"_s, Value(List{term(u"Go"_s, u"1"_s)}));
    // The time is deliberately longer than the timeout, which makes the effective limit 8 s and
    // not 5 s.
    r.step(30).set(u"time_secs"_s, Value(8));
    r.step(30).set(u"timeout_secs"_s, Value(5));
    r.step(30).set(u"timeout_next_step"_s, Value(9999));
    // One override of each kind, with different triggers and destinations, so the step number and
    // the banner both tell which one acted.
    r.sequence.set(u"step_overrides"_s,
                   Value(List{Value(Dict{{u"trigger"_s, List{term(u"Jump"_s, u"1"_s)}},
                                         {u"destination_step"_s, 20},
                                         {u"mode"_s, u"one_time"_s}}),
                              Value(Dict{{u"trigger"_s, List{term(u"Hold"_s, u"1"_s)}},
                                         {u"destination_step"_s, 30},
                                         {u"mode"_s, u"continuous"_s}})}));
    for (const char16_t* t : {u"Start", u"Go", u"Jump", u"Hold"})
        r.db.add_tags(List{Value(Dict{{u"name"_s, QString::fromUtf16(t)}, {u"data_type"_s, u"BOOL"_s}})});

    // Ticking the box asks for a routine and syncs at once, so the answer has to be waiting.
    r.prompter.answer(u"New Routine\u2026"_s);
    r.designer->_cb_auto_sync->setChecked(true);
    ASSERT_EQ(r.routines.size(), 1);
    const QString prefix = seq::live_names(Value(r.sequence)).prefix;
    EXPECT_EQ(r.routines[0].as_dict().get(u"name"), Value(prefix));
    EXPECT_TRUE(r.designer->_lbl_sync_status->text().startsWith(u"Auto Sync: synced '"_s + prefix + u"' at 09:00:00"_s));
    ASSERT_EQ(r.engine.load(r.routines, List()), QStringList{});
    r.open_view();
    for (const char16_t* t : {u"Start", u"Go", u"Jump", u"Hold"})
        r.tags.values.insert(QString::fromUtf16(t), Value(false));
    // The steps' times come from their time tags, which start from their
    // Initial Values, as a Run does.
    r.designer->_sync_all_time_tags();
    // Does by hand what starting a Run does: non-empty initial values go from the database into
    // the PLC's store as numbers. Tags without one are skipped, so Start, Go, Jump and Hold keep
    // the false set above.
    for (const Value& t : r.db.tags()) {
        const Value iv = t.as_dict().get(u"initial_value");
        if (iv.is_string() && !iv.as_string().isEmpty())
            r.tags.values.insert(str(t, u"name"), Value(iv.as_string().toDouble()));
    }
    // Step 30's 8 s has come the whole way, from the record through its time tag's initial value
    // to the PLC.
    EXPECT_EQ(r.tags.values.value(str(Value(r.step(30)), u"time_tag")), Value(8.0));

    // An empty snapshot has no step variable for this sequence, which the view must report as
    // missing data and not as idle.
    r.view->refresh_live(std::make_shared<LiveLogicState>());
    EXPECT_EQ(r.status(), u"No live data for '"_s + prefix + u"_Step' \u2014 generate/enable this sequence's "
                                                             u"routine (Generate ST\u2026), or check it hasn't been "
                                                             u"renamed since it was last generated."_s);
    r.scan();
    EXPECT_EQ(r.status(), u"Idle (waiting for start condition)"_s);
    EXPECT_EQ(r.view->_lbl_live_status->styleSheet(), u"color:#1a8a4a;"_s);
    r.tags.values.insert(u"Start"_s, Value(true));
    r.scan();
    EXPECT_EQ(r.status(), u"Active step: #10"_s);
    EXPECT_EQ(r.mode(10), u"active"_s);
    // A step's dwell timer starts on its first scan. Step 10 dwells 1 s,
    // then T1 (TRUE) to 20.
    r.scan(0.125);
    // The previous scan started the timer at 0, so ET is 875 ms here and step 10 holds. Another
    // 0.125 s makes it 1000 ms, and the step changes.
    r.scan(0.875);
    EXPECT_EQ(r.var(u"_Step"_s), u"10"_s);
    r.scan(0.125);
    EXPECT_EQ(r.var(u"_Step"_s), u"20"_s);
    EXPECT_EQ(r.mode(10), QString());
    EXPECT_EQ(r.mode(20), u"active"_s);
    // 20 times out at 5 s into 30, with its number as Alarm_ID.
    r.scan(0.125);
    // One millisecond short of the 5 s limit the step must still hold; the 0.001 s scan below
    // completes it.
    r.scan(4.999);
    EXPECT_EQ(r.et(), 4999);
    EXPECT_EQ(r.status(), u"Active step: #20"_s);
    r.scan(0.001);
    EXPECT_EQ(r.var(u"_Step"_s), u"30"_s);
    EXPECT_EQ(r.var(u"_Alarm_ID"_s), u"20"_s);
    // 30 dwells the larger of its time (8 s) and timeout (5 s): no TIMEOUT
    // shows before the routine jumps.
    r.scan(0.125);
    // ET is 5500 ms: past the 5 s timeout but short of the 8 s limit, so a view that looked at the
    // timeout alone would wrongly turn red.
    r.scan(5.5);
    EXPECT_EQ(r.status(), u"Active step: #30"_s);
    EXPECT_EQ(r.mode(30), u"active"_s);

    // A timed-out step as a scan reports it: red, blinking by the timer.
    {
        std::vector<std::pair<QString, logic::StValue>> entries = r.state->values.entries();
        for (auto& [n, v] : entries) {
            if (n == prefix + u"_Timer"_s) {
                // The timer block is cloned before ET is changed, because r.state still refers to
                // the original, and the run goes on from its 5500 ms.
                logic::Ref<logic::FbInstance> copy = v.as_block().clone(0);
                // 8000 ms is the limit of step 30, so the view has to read this snapshot as timed
                // out while the step is still 30.
                copy->set_member(copy->find_member(u"ET"), logic::StValue::from_int(8000));
                v = logic::StValue::from_block(copy);
            }
        }
        auto timed_out = std::make_shared<LiveLogicState>();
        timed_out->values = logic::LogicSnapshot(entries);
        r.view->refresh_live(timed_out);
        EXPECT_EQ(r.status(), u"Active step: #30  \u2014  TIMEOUT"_s);
        EXPECT_EQ(r.view->_lbl_live_status->styleSheet(), u"color:#cc2222;"_s);
        EXPECT_EQ(r.mode(30), u"timeout"_s);
        // The blink tick is called directly instead of waiting for the timer; each tick swaps the
        // card between "timeout" and "active".
        r.view->_canvas->_on_blink_tick();
        EXPECT_EQ(r.mode(30), u"active"_s);
        // A refresh between two ticks must leave the blink phase alone. If it set "timeout" again,
        // frequent scans would keep the card from ever blinking.
        r.view->refresh_live(timed_out);
        EXPECT_EQ(r.mode(30), u"active"_s);
        r.view->_canvas->_on_blink_tick();
        EXPECT_EQ(r.mode(30), u"timeout"_s);
    }
    // 5.5 s plus 2.5 s reaches the 8 s limit, so the real routine now times out to 9999 and
    // records step 30 as the alarm.
    r.scan(2.5);
    EXPECT_EQ(r.var(u"_Step"_s), u"9999"_s);
    EXPECT_EQ(r.var(u"_Alarm_ID"_s), u"30"_s);
    EXPECT_EQ(r.status(), u"Sequence Complete"_s);
    EXPECT_EQ(r.mode(30), QString());
    // A finished sequence goes back to idle once its start condition is off.
    r.tags.values.insert(u"Start"_s, Value(false));
    r.scan();
    EXPECT_EQ(r.status(), u"Idle (waiting for start condition)"_s);

    // Overrides: one time jumps to 20; continuous holds 30, both bannered.
    r.tags.values.insert(u"Start"_s, Value(true));
    r.scan();
    EXPECT_EQ(r.var(u"_Step"_s), u"10"_s);
    // isHidden() reads the label's own flag, so the check does not depend on whether the window
    // itself is on screen.
    EXPECT_TRUE(r.view->_lbl_override_status->isHidden());
    r.tags.values.insert(u"Jump"_s, Value(true));
    r.scan();
    EXPECT_EQ(r.var(u"_Step"_s), u"20"_s);
    EXPECT_EQ(r.view->_lbl_override_status->text(), u"\u26a0 Step Override Active:  \u2192 Step 20 [One Time]"_s);
    EXPECT_FALSE(r.view->_lbl_override_status->isHidden());
    r.tags.values.insert(u"Hold"_s, Value(true));
    r.scan();
    r.scan(0.125);
    EXPECT_EQ(r.var(u"_Step"_s), u"30"_s);
    // Jump is still on, so its override stays in the banner although the step has moved on to 30:
    // the banner follows the triggers, not the active step.
    EXPECT_EQ(r.view->_lbl_override_status->text(),
              u"\u26a0 Step Override Active:  \u2192 Step 20 [One Time]   \u2192 Step 30 [Continuous]"_s);
    r.tags.values.insert(u"Jump"_s, Value(false));
    r.tags.values.insert(u"Hold"_s, Value(false));
    r.scan();
    EXPECT_TRUE(r.view->_lbl_override_status->isHidden());
}

// 20 times out into 30, whose preset (1 s) is below the ET 20 left (2 s):
// the scan of the jump must not show 30 timed out.
TEST(SequenceLiveRunJump, StepJustEnteredByTimeoutShowsNoTimeout)
{
    LiveRun r(u"Fill"_s);
    for (int i = 0; i < 3; ++i)
        r.designer->_add_step();
    r.connect_steps(10, 20);
    r.connect_steps(20, 30);
    // With Go kept false, the timeout is the one way from step 20 to step 30.
    seq::transitions_of(Value(r.step(20)))[0].as_dict().set(u"terms"_s, Value(List{term(u"Go"_s, u"1"_s)}));
    r.step(20).set(u"timeout_secs"_s, Value(2));
    r.step(20).set(u"timeout_next_step"_s, Value(30));
    r.step(30).set(u"timeout_secs"_s, Value(1));
    r.step(30).set(u"timeout_next_step"_s, Value(9999));
    for (const char16_t* t : {u"Start", u"Go"})
        r.db.add_tags(List{Value(Dict{{u"name"_s, QString::fromUtf16(t)}, {u"data_type"_s, u"BOOL"_s}})});
    r.prompter.answer(u"New Routine\u2026"_s);
    r.designer->_cb_auto_sync->setChecked(true);
    ASSERT_EQ(r.routines.size(), 1);
    ASSERT_EQ(r.engine.load(r.routines, List()), QStringList{});
    r.open_view();
    r.designer->_sync_all_time_tags();
    for (const Value& t : r.db.tags()) {
        const Value iv = t.as_dict().get(u"initial_value");
        if (iv.is_string() && !iv.as_string().isEmpty())
            r.tags.values.insert(str(t, u"name"), Value(iv.as_string().toDouble()));
    }
    r.tags.values.insert(u"Start"_s, Value(true));
    r.tags.values.insert(u"Go"_s, Value(false));
    // Three short scans start the sequence and take it through step 10, which has no time set,
    // into step 20.
    r.scan();
    r.scan();
    r.scan();
    ASSERT_EQ(r.var(u"_Step"_s), u"20"_s);
    // A short scan first, so that step 20's timer is already running when the 2 s pass.
    r.scan(0.125);
    r.scan(2.0);
    ASSERT_EQ(r.var(u"_Step"_s), u"30"_s);
    // Makes sure the case is the intended one: the active step is 30, with a limit of 1000 ms,
    // while the snapshot still holds the ET of at least 2000 ms left by step 20. Comparing the two
    // would give a false TIMEOUT.
    ASSERT_GE(r.et(), 2000);
    EXPECT_EQ(r.status(), u"Active step: #30"_s);
    EXPECT_EQ(r.mode(30), u"active"_s);
    // Step 30's own timer starts on this scan, and the next second brings it to its 1000 ms limit.
    r.scan(0.125);
    r.scan(1.0);
    EXPECT_EQ(r.var(u"_Step"_s), u"9999"_s);
}

// Tests are named by index because GoogleTest allows just letters, digits and underscores in
// parameter names, and two of these names contain blanks.
INSTANTIATE_TEST_SUITE_P(Names, SequenceLiveRun, ::testing::Values(u"Fill"_s, u"Mix Line 2"_s, u"2nd Fill"_s),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(SequenceLiveView, PopupsAndMenusOverAFakeReader)
{
    widgets::RecordingPrompter prompter;
    // Inp_2 is left out on purpose, so the reader returns an empty Value for it.
    QHash<QString, Value> live{{u"Motor_Run"_s, Value(true)}, {u"Inp_1"_s, Value(2.5)}};
    QStringList xrefs;
    Dict s10{{u"step_number"_s, 10},
             {u"on_activate"_s, List{Value(Dict{{u"tag1"_s, u"Motor_Run"_s}, {u"tag2"_s, u"TRUE"_s}})}},
             {u"transitions"_s, List{Value(Dict{{u"terms"_s, List{term(u"Inp_1"_s, u"Inp_2"_s)}},
                                                {u"target_step"_s, 20}})}},
             {u"timeout_secs"_s, 2.5},
             {u"timeout_next_step"_s, 30}};
    Dict sequence{{u"sequence_id"_s, 1}, {u"name"_s, u"Fill"_s}, {u"steps"_s, List{Value(s10)}}};
    LogicWindowContext c;
    c.live_tag_value = [&](const QString& n) { return live.value(n); };
    c.find_tag_references = [](const QString&) { return List(); };
    c.show_cross_reference = [&](const QString& n, const List&, std::function<void(const Value&)>, QWidget*) {
        xrefs << n;
    };
    SequenceLiveView view(sequence, c, prompter);
    view._open_live_tags_for_step(s10);
    view._open_live_tags_for_step(s10);  // raised, not a second
    ASSERT_EQ(view._live_popups.size(), 1);
    // Popups are kept by a text key, "step:" with the number or "waypoint:" with the number and
    // box name, which is how a second request finds the open one.
    LiveTagsPopup* popup = view._live_popups.value(u"step:10"_s);
    EXPECT_EQ(popup->windowTitle(), u"Step #10 \u2014 Live Tags"_s);
    EXPECT_EQ(popup->_table->item(0, 0)->text(), u"Motor_Run"_s);
    EXPECT_EQ(popup->_table->item(0, 1)->text(), u"TRUE"_s);
    live.insert(u"Motor_Run"_s, Value(false));
    // Refreshes directly rather than waiting for the 500 ms timer checked below.
    popup->_refresh_values();
    EXPECT_EQ(popup->_table->item(0, 1)->text(), u"FALSE"_s);
    EXPECT_EQ(popup->_timer->interval(), 500);

    // Box "A" stands for the step's timeout, whose condition is elapsed time. It involves no tags,
    // so the popup has no table to fill and no timer to run.
    view._open_live_tags_for_waypoint(10, u"A"_s);
    LiveTagsPopup* a = view._live_popups.value(u"waypoint:10:A"_s);
    EXPECT_EQ(a->_table, nullptr);
    EXPECT_EQ(a->_timer, nullptr);
    QStringList texts;
    for (const QLabel* l : a->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(u"Condition:\nElapsed time in step >= 2.5s  ->  Step #30"_s));
    EXPECT_TRUE(texts.contains(u"No tags associated with this box."_s));
    view._open_live_tags_for_waypoint(10, u"T2"_s);
    texts.clear();
    for (const QLabel* l : view._live_popups.value(u"waypoint:10:T2"_s)->findChildren<QLabel*>())
        texts << l->text();
    // The step has one transition, so T2 describes one that does not exist: no terms reads as
    // TRUE, and the missing target as None.
    EXPECT_TRUE(texts.contains(u"Condition:\nTRUE  ->  Step #None"_s));
    view._open_live_tags_for_waypoint(10, u"T1"_s);
    EXPECT_EQ(view._live_popups.value(u"waypoint:10:T1"_s)->_tag_names, (QStringList{u"Inp_1"_s, u"Inp_2"_s}));
    // One for the step and one for each of the boxes A, T2 and T1.
    EXPECT_EQ(view._live_popups.size(), 4);
    // Closing a popup must take it out of the map; otherwise the next request would raise a window
    // that is already closed.
    popup->done(0);
    EXPECT_FALSE(view._live_popups.contains(u"step:10"_s));

    // Menus: one tag, one entry; "A" has none.
    prompter.answer(u"Cross Reference 'Motor_Run'\u2026"_s);
    view._on_step_context_menu(s10, QPoint());
    EXPECT_EQ(xrefs, QStringList{u"Motor_Run"_s});
    // T1 has two tags, so its menu lists them by name, while a single tag gets the longer "Cross
    // Reference" entry used above.
    prompter.answer(u"Inp_2\u2026"_s);
    view._on_waypoint_context_menu(10, u"T1"_s, QPoint());
    EXPECT_EQ(xrefs.last(), u"Inp_2"_s);
    const std::size_t calls = prompter.calls().size();
    view._on_waypoint_context_menu(10, u"A"_s, QPoint());
    // With no tags there is no menu at all, so no prompt is recorded.
    EXPECT_EQ(prompter.calls().size(), calls);

    // The editing designer offers the same menus.
    SequenceDesignerDialog editor(sequence, c, prompter);
    prompter.answer(u"Cross Reference 'Motor_Run'\u2026"_s);
    // Emitting the canvas signal tests the connection as well as the menu behind it.
    emit editor._canvas->step_context_requested(s10, QPoint());
    EXPECT_EQ(xrefs.size(), 3);
    EXPECT_EQ(xrefs.last(), u"Motor_Run"_s);
}

TEST(SequenceWatchWindow, RowsStoreANewListAndKeepABlankRowLast)
{
    widgets::RecordingPrompter prompter;
    QHash<QString, Value> live{{u"Tank_Level"_s, Value(42)}};
    Dict sequence{{u"sequence_id"_s, 1}, {u"name"_s, u"Fill"_s}, {u"steps"_s, List()}};
    LogicWindowContext c;
    c.live_tag_value = [&](const QString& n) { return live.value(n); };
    SequenceDesignerDialog designer(sequence, c, prompter);
    designer.button(u"\U0001F441 Watch Window"_s)->click();
    auto* w = qobject_cast<SequenceWatchWindowDialog*>(designer._watch_window.data());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), u"Watch Window \u2014 Fill"_s);
    designer._open_watch_window();  // raised, not a second
    EXPECT_EQ(designer.findChildren<SequenceWatchWindowDialog*>().size(), 1);
    EXPECT_EQ(w->_table->rowCount(), 1);
    // Opening the window must not write to the record; watch_tags appears with the first edit.
    EXPECT_FALSE(sequence.contains(u"watch_tags"));

    // Setting the text runs the same edit handling as typing: the name is trimmed, stored and
    // looked up, and a new blank row is added below.
    w->_table->item(0, 0)->setText(u"  Tank_Level "_s);
    const Value first = sequence.get(u"watch_tags");
    EXPECT_EQ(first, Value(List{Value(u"Tank_Level"_s)}));
    EXPECT_EQ(w->_table->rowCount(), 2);
    EXPECT_EQ(w->_table->item(0, 1)->text(), u"42"_s);
    // The same tag may be watched twice; duplicates are stored as they are.
    w->_table->item(1, 0)->setText(u"Tank_Level"_s);
    EXPECT_EQ(sequence.get(u"watch_tags"), Value(List{Value(u"Tank_Level"_s), Value(u"Tank_Level"_s)}));
    // Each edit stores a new list instead of changing the old one, so a holder of the earlier
    // list, like first here, still sees one name.
    EXPECT_FALSE(first.as_list().same_object(sequence.get(u"watch_tags").as_list()));
    EXPECT_EQ(first, Value(List{Value(u"Tank_Level"_s)}));
    w->_table->item(2, 0)->setText(u"Missing"_s);
    EXPECT_EQ(w->_table->item(2, 1)->text(), u"None"_s);
    live.insert(u"Tank_Level"_s, Value(7));
    w->_refresh_values();
    EXPECT_EQ(w->_table->item(1, 1)->text(), u"7"_s);

    // There were four rows, three names and the blank one; adding gives a second blank row, which
    // is not stored in the record.
    w->_add_row();
    EXPECT_EQ(w->_table->rowCount(), 5);
    w->_delete_row();  // nothing selected
    EXPECT_EQ(w->_table->rowCount(), 5);
    w->_table->item(0, 0)->setSelected(true);
    // The rows are selected through different columns: one selected cell is enough to mark its
    // row. Rows 0 and 2 go, leaving the second Tank_Level.
    w->_table->item(2, 1)->setSelected(true);
    w->_delete_row();
    EXPECT_EQ(sequence.get(u"watch_tags"), Value(List{Value(u"Tank_Level"_s)}));
    // Reopened after Close: the same names, then one blank row.
    w->accept();
    EXPECT_TRUE(designer._watch_window.isNull());
    designer._open_watch_window();
    auto* again = qobject_cast<SequenceWatchWindowDialog*>(designer._watch_window.data());
    ASSERT_NE(again, nullptr);
    // The window is rebuilt from the record, so the extra blank row is gone and a single one
    // follows the stored name.
    EXPECT_EQ(again->_table->rowCount(), 2);
    EXPECT_EQ(again->_table->item(0, 0)->text(), u"Tank_Level"_s);
    EXPECT_EQ(again->_timer->interval(), 500);
}

// The live view edits nothing but the watch list, written into the record at
// every edit: each edit reports it (saved), and the view counts as changed.
TEST(SequenceWatchWindow, EditsFromTheLiveViewReportTheRecordWritten)
{
    widgets::RecordingPrompter prompter;
    Dict sequence{{u"sequence_id"_s, 1}, {u"name"_s, u"Fill"_s}, {u"steps"_s, List()}};
    // The context is empty, so the watch list has to be editable without a live value reader.
    SequenceLiveView view(sequence, LogicWindowContext(), prompter);
    int saved = 0;
    QObject::connect(&view, &LogicWindow::saved, [&saved] { ++saved; });
    EXPECT_FALSE(view.changed());
    view._open_watch_window();
    auto* w = qobject_cast<SequenceWatchWindowDialog*>(view._watch_window.data());
    ASSERT_NE(w, nullptr);
    w->_table->item(0, 0)->setText(u"Tank_Level"_s);
    // Exactly one report, although the edit also changes the table by filling the value cell and
    // adding a blank row.
    EXPECT_EQ(saved, 1);
    w->_table->item(0, 0)->setSelected(true);
    w->_delete_row();
    EXPECT_EQ(saved, 2);
    EXPECT_TRUE(view.changed());
}

}  // namespace
}  // namespace hmi

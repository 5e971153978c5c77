// The canvas's live highlight and badges, step copy and paste through the
// shared clipboard, and its keys in both modes.
#include "sequence_fixture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>

namespace hmi::widgets::test {
namespace {

using CanvasLive = SequenceCanvasTest;

// Delivers one key press straight to the widget, without the event queue, and returns whether a
// handler took it. The tests read false as "this key is not the canvas's in this state".
bool key(QWidget* w, int k, Qt::KeyboardModifiers mods = {})
{
    QKeyEvent e(QEvent::KeyPress, k, mods);
    // Qt events start out accepted. Cleared here, the flag comes back true only if a handler
    // accepts the key explicitly, so an ignored key cannot pass for a handled one.
    e.setAccepted(false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

TEST_F(CanvasLive, HighlightBlinksOnlyByTheTimer)
{
    make(List{Value(step_at(10, 0, 0)), Value(step_at(20, 300, 0))}, true);
    EventCount restyles(QEvent::StyleChange);
    // The filter goes on after make, so styling done while the card is built is not counted.
    card(10)->installEventFilter(&restyles);
    for (int i = 0; i < 5; ++i)
        canvas->set_live_state(10, false);
    EXPECT_EQ(card(10)->_live_mode, QStringLiteral("active"));
    // Five identical reports cost one restyle: repeating the state a card already shows must not
    // touch its style.
    EXPECT_EQ(restyles.count, 1);

    // Entering timeout shows at once, without waiting for a tick. From then on the ticks alone
    // swap "timeout" and "active".
    canvas->set_live_state(10, true);
    EXPECT_EQ(card(10)->_live_mode, QStringLiteral("timeout"));
    canvas->_on_blink_tick();
    EXPECT_EQ(card(10)->_live_mode, QStringLiteral("active"));
    canvas->set_live_state(10, true);  // a scan does not force red back
    EXPECT_EQ(card(10)->_live_mode, QStringLiteral("active"));
    canvas->_on_blink_tick();
    EXPECT_EQ(card(10)->_live_mode, QStringLiteral("timeout"));
    // Leaving timeout puts the card back to "active" whatever the blink phase was.
    canvas->set_live_state(10, false);
    EXPECT_EQ(card(10)->_live_mode, QStringLiteral("active"));

    // One card is live at a time, so moving to 20 clears 10 in the same call.
    canvas->set_live_state(20, true);
    EXPECT_EQ(card(10)->_live_mode, QString());
    EXPECT_EQ(card(20)->_live_mode, QStringLiteral("timeout"));
    canvas->set_live_state(std::nullopt, false);
    EXPECT_EQ(card(20)->_live_mode, QString());
    canvas->set_live_state(99, false);  // no such card
    // The tick must also cope with a live number that has no card, and must not light another
    // card.
    canvas->_on_blink_tick();
    EXPECT_EQ(card(20)->_live_mode, QString());
}

TEST_F(CanvasLive, BadgesShowLiveTagSeconds)
{
    // Step 10 has a tag for its time only and step 20 for its timeout only, so each badge mixes a
    // live value with a fixed one.
    Dict a = step_at(10, 0, 0);
    a.set(QStringLiteral("time_secs"), Value(1));
    a.set(QStringLiteral("timeout_secs"), Value(9));
    a.set(QStringLiteral("time_tag"), Value(QStringLiteral("T")));
    Dict b = step_at(20, 300, 0);
    b.set(QStringLiteral("time_secs"), Value(3));
    b.set(QStringLiteral("timeout_tag"), Value(QStringLiteral("TO")));
    make(List{Value(a), Value(b)}, true);
    Value t(QStringLiteral("2.5"));
    Value to_value(4);
    // The lookup gets the tag's name. The text "2.5" is read as a number, so step 10 shows 2.5 of
    // its fixed 9, and step 20 its fixed 3 of the live 4.
    canvas->update_live_time_badges([&](const QString& name) { return name == u"T" ? t : to_value; });
    EXPECT_EQ(card(10)->_lbl_time->text(), time_badge_text(2.5, 9));
    EXPECT_EQ(card(20)->_lbl_time->text(), time_badge_text(3, 4));
    // An unreadable value falls back to the record's time_secs, 1, not to the last good reading,
    // 2.5.
    t = Value(QStringLiteral("abc"));
    canvas->update_live_time_badges([&](const QString& name) { return name == u"T" ? t : to_value; });
    EXPECT_EQ(card(10)->_lbl_time->text(), time_badge_text(1, 9));
    // Zero is a real reading. A fallback that tested for a zero value would wrongly show 1 here.
    t = Value(0);
    canvas->update_live_time_badges([&](const QString& name) { return name == u"T" ? t : to_value; });
    EXPECT_EQ(card(10)->_lbl_time->text(), time_badge_text(0, 9));
    // An empty lookup leaves the badges as they are: the text stays at 0 and does not return to
    // the record's 1.
    canvas->update_live_time_badges({});
    EXPECT_EQ(card(10)->_lbl_time->text(), time_badge_text(0, 9));
}

TEST_F(CanvasLive, CopyAndPasteThroughOneClipboard)
{
    List shared;
    make(List{Value(step_at(10, 0, 0)), Value(step_at(20, 300, 0)), Value(step_at(30, 600, 0))});
    // The canvas must write into this same list, since the test reads the copied steps back
    // through shared.
    canvas->set_step_clipboard(shared);
    canvas->copy_selected_steps();  // nothing selected: nothing copied
    EXPECT_TRUE(shared.empty());
    click(30, false);
    click(10, true);
    ASSERT_TRUE(key(canvas.get(), Qt::Key_C, Qt::ControlModifier));
    ASSERT_EQ(shared.size(), 2);
    // Step 30 was clicked first, yet 10 leads the clipboard: the order of the clicks does not
    // decide the order of the copies.
    EXPECT_EQ(shared[0].as_dict().get(u"step_number"), Value(10));

    // Another canvas (another window, another sequence) pastes it.
    Dict other{{QStringLiteral("name"), Value("B")}, {QStringLiteral("steps"), Value(List())}};
    SequenceCanvas second(other);
    second.set_step_clipboard(shared);
    QSignalSpy pasted(&second, &SequenceCanvas::steps_pasted);
    QSignalSpy sel(&second, &SequenceCanvas::step_selected);
    EXPECT_TRUE(key(&second, Qt::Key_V, Qt::ControlModifier));
    ASSERT_EQ(pasted.count(), 1);
    EXPECT_EQ(pasted[0][0].value<List>().size(), 2);
    // Copies of 10 and 30 arrive as 10 and 20: pasted steps get new numbers, and the new steps
    // become the selection.
    EXPECT_EQ(second.selected_step_numbers(), (std::vector<std::int64_t>{10, 20}));
    ASSERT_EQ(sel.count(), 1);
    // Two steps are selected, so the single report carries an empty record, as for any group.
    EXPECT_TRUE(sel[0][0].value<Dict>().empty());
    EXPECT_NE(second._cards.value(20), nullptr);
    EXPECT_EQ(second._cards.value(10)->step.get(u"name"), Value(QStringLiteral("S10_Copy")));

    // One step pasted: step_selected carries it.
    Dict third{{QStringLiteral("steps"), Value(List())}};
    SequenceCanvas one(third);
    List single{Value(step_at(5, 0, 0))};
    one.set_step_clipboard(single);
    QSignalSpy one_sel(&one, &SequenceCanvas::step_selected);
    one.paste_steps();
    ASSERT_EQ(one_sel.count(), 1);
    // The copied 5 becomes 10 even though 5 is free in the empty sequence.
    EXPECT_EQ(one_sel[0][0].value<Dict>().get(u"step_number"), Value(10));
    // No event loop runs here, so widgets handed to deleteLater would otherwise wait. This frees
    // them while the canvases still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CanvasLive, KeysInBothModes)
{
    Dict s10 = step_at(10, 0, 0);
    s10.set(QStringLiteral("transitions"), Value(List{Value(to(Value(20)))}));
    make(List{Value(s10), Value(step_at(20, 300, 0))});
    QSignalSpy del(canvas.get(), &SequenceCanvas::delete_steps_requested);
    // Equal counts as plus because many keyboards have both on one key, with plus needing Shift.
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Equal, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(canvas->_zoom, 1.15);
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Plus, Qt::ControlModifier));
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Minus, Qt::ControlModifier));
    EXPECT_TRUE(key(canvas.get(), Qt::Key_0, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(canvas->_zoom, 1.0);
    EXPECT_FALSE(key(canvas.get(), Qt::Key_Plus));
    canvas->set_zoom(2.5);
    // 2.5 is the upper limit. The key is still accepted there, though the zoom cannot grow.
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Equal, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(canvas->_zoom, 2.5);
    canvas->set_zoom(1.0);

    EXPECT_FALSE(key(canvas.get(), Qt::Key_Delete));  // nothing selected
    // Unlike Delete, Ctrl+C is taken even with nothing selected.
    EXPECT_TRUE(key(canvas.get(), Qt::Key_C, Qt::ControlModifier));
    click(10, false);
    click(20, true);
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Backspace));
    // The canvas only asks for the deletion. The steps stay in place and selected after Backspace,
    // so this second key can ask again.
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Delete, Qt::ShiftModifier));
    EXPECT_EQ(del.count(), 2);
    const QByteArray before = saved();
    EXPECT_FALSE(key(canvas.get(), Qt::Key_Left));
    EXPECT_EQ(saved(), before);
    // A selected connector wins: its target goes, no request.
    canvas->_on_waypoint_clicked(WaypointKey{10, QStringLiteral("T1")});
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Delete));
    EXPECT_EQ(del.count(), 2);
    // The transition keeps its slot and only its target becomes null.
    EXPECT_TRUE(seq::transitions_of(Value(step(10)))[0].as_dict().get(u"target_step").is_null());

    // Read-only: zoom only.
    make(List{Value(step_at(10, 0, 0))}, true);
    QSignalSpy ro_del(canvas.get(), &SequenceCanvas::delete_steps_requested);
    // The step is selected first, so Delete is refused because of the mode and not for want of a
    // selection.
    click(10, false);
    EXPECT_TRUE(key(canvas.get(), Qt::Key_Equal, Qt::ControlModifier));
    EXPECT_FALSE(key(canvas.get(), Qt::Key_C, Qt::ControlModifier));
    EXPECT_FALSE(key(canvas.get(), Qt::Key_V, Qt::ControlModifier));
    EXPECT_FALSE(key(canvas.get(), Qt::Key_Delete));
    EXPECT_EQ(ro_del.count(), 0);
}

}  // namespace
}  // namespace hmi::widgets::test

/*
 * Drives a Canvas through the ways widgets arrive, move and leave: adoption, nudging, removal,
 * deletion from outside, paste and palette drops. The tests act on the canvas, then compare its
 * layers, selection, pipes and undo states with the signals logged by the fixture, so clear_log()
 * has to come just before the steps being counted. Paste reads plain records from the clipboard
 * and writes the shifted ones back, which makes the next paste depend on the last. A widget
 * removed through the canvas lives on until its deferred deletion is delivered, and the tests
 * force that moment themselves.
 */
#include "support/canvas_fixture.h"

#include "core/json.h"
#include "project/alarm_records.h"
#include "widgets/base/widget_clipboard.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>

namespace hmi::widgets::test {
namespace {

using CanvasPlacement = CanvasTest;

// Has the same keys, order, colour and width as a pipe drawn with the Connect Pipe tool, but goes
// straight into the canvas's list, so building the scene adds no undo step or signal.
Dict pipe(const HMIWidget* from, const HMIWidget* to)
{
    return Dict{{QStringLiteral("from_id"), from->widget_id},
                {QStringLiteral("to_id"), to->widget_id},
                {QStringLiteral("color"), QStringLiteral("#94a3b8")},
                {QStringLiteral("width"), 4}};
}

void flush_deferred_deletes()
{
    // A null receiver means every object with a pending deleteLater(). The event type has to be
    // named: no event loop runs in these tests, and ordinary event processing would leave deferred
    // deletions waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CanvasPlacement, AdoptionMakesIdsUniqueAndRecordsLogicalGeometry)
{
    // Serves as the owner of the id that the twin copies below, so it has to be on the canvas
    // first.
    TestWidget* a = add({100, 60});
    auto* b = new TestWidget;
    const QString own = b->widget_id;
    auto* twin = new TestWidget;
    twin->widget_id = a->widget_id;
    canvas.add_widget(b);
    canvas.add_widget(twin);
    // An id that is still free survives adoption; a replacement is made just for the clash. Pipes
    // refer to widgets by id, so two widgets sharing one would make their ends ambiguous.
    EXPECT_EQ(b->widget_id, own);
    EXPECT_NE(twin->widget_id, a->widget_id);
    EXPECT_EQ(twin->widget_id.size(), 32);
    EXPECT_EQ(canvas.widgets(), (QList<HMIWidget*>{a, b, twin}));
    EXPECT_EQ(b->parentWidget(), &canvas);
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(b->edit_mode());
    // One signal for each of the three adoptions so far.
    EXPECT_EQ(modified, 3);
    EXPECT_EQ(canvas.undo_stack().size(), 3);  // each state after its change

    // The null point is no position; any other point snaps.
    auto* c = new TestWidget;
    // An off-grid position shows that adoption without a point leaves the widget exactly where it
    // was, unsnapped.
    c->move(13, 17);
    canvas.add_widget(c, QPoint(0, 0));
    EXPECT_EQ(c->pos(), QPoint(13, 17));
    // 65 goes down to 60 and 35 goes up to 40, so snapping is neither plain truncation nor always
    // rounding up.
    canvas.add_widget(new TestWidget, QPoint(65, 35));
    EXPECT_EQ(canvas.widgets().last()->pos(), QPoint(60, 40));

    // Logical values are exact quotients of what is on screen.
    CanvasTestAccess::set_zoom(canvas, 2.0);
    // At zoom 2 the screen rectangle (100, 60, 120, 80) halves to (50, 30, 60, 40), and the font
    // size goes from 10 to 5 in the same way.
    auto* z = new TestWidget;
    z->setGeometry(100, 60, 120, 80);
    z->set_font_size(10);
    canvas.add_widget(z);
    EXPECT_EQ(z->logical_x(), Value(50.0));
    EXPECT_EQ(z->logical_y(), Value(30.0));
    EXPECT_EQ(z->logical_w(), Value(60.0));
    EXPECT_EQ(z->logical_h(), Value(40.0));
    EXPECT_EQ(z->logical_font_size(), Value(5.0));
    CanvasTestAccess::set_zoom(canvas, 1.15);
    auto* odd = new TestWidget;
    odd->move(15, 15);
    canvas.add_widget(odd);
    // 15 / 1.15 is compared without a tolerance. Had it been rounded to 13, scaling back would
    // give 14.95 instead of 15, and positions could drift with each change of zoom.
    EXPECT_EQ(odd->logical_x().as_float(), 13.043478260869566);
}

TEST_F(CanvasPlacement, MasterEditingAdoptsIntoTheMasterLayer)
{
    // Added before the mode changes, so it belongs to the screen layer and is the one that must
    // disappear from view while the master is edited.
    TestWidget* s = add();
    canvas.set_master_edit_mode(true);
    TestWidget* m1 = add();
    TestWidget* m2 = add();
    EXPECT_EQ(canvas.widgets(), QList<HMIWidget*>{s});
    EXPECT_EQ(canvas.master_widgets(), (QList<HMIWidget*>{m1, m2}));
    EXPECT_TRUE(m1->edit_mode());
    EXPECT_FALSE(canvas.is_screen_widget(m1));
    EXPECT_FALSE(s->isVisible());
    clear_log();
    // Works on the layer being edited: the hidden screen widget stays out of the selection. One
    // signal is emitted for the whole selection, carrying its last widget.
    canvas.select_all();
    EXPECT_EQ(canvas.selected_widgets(), (QList<HMIWidget*>{m1, m2}));
    EXPECT_EQ(selected_signals, std::vector<HMIWidget*>{m2});
    // Master edits are not part of the screen's undo states.
    const qsizetype undo = canvas.undo_stack().size();
    add();
    EXPECT_EQ(canvas.undo_stack().size(), undo);
}

TEST_F(CanvasPlacement, SelectAll)
{
    canvas.select_all();
    EXPECT_TRUE(selected_signals.empty());  // nothing to select: nothing emitted
    TestWidget* a = add();
    canvas.select_all();
    EXPECT_TRUE(a->selected());
    // Resize handles belong to a selection of one. As soon as the second widget joins, the first
    // has to give its handles up again.
    EXPECT_TRUE(a->show_handles());
    TestWidget* b = add();
    clear_log();
    canvas.select_all();
    EXPECT_EQ(canvas.selected_widgets(), (QList<HMIWidget*>{a, b}));
    EXPECT_FALSE(a->show_handles());
    EXPECT_FALSE(b->show_handles());
    EXPECT_EQ(selected_signals, std::vector<HMIWidget*>{b});
}

TEST_F(CanvasPlacement, RemovalLeavesNoReferenceBehind)
{
    TestWidget* a = add({0, 0});
    TestWidget* b = add({300, 0});
    TestWidget* c = add({0, 300});
    a->tag_name = QStringLiteral("T");
    b->tag_name = QStringLiteral("T");
    // A reference to the canvas's own list, so the appends below take effect directly. The pipe to
    // be kept sits between the two that will go, so removal has to skip over it correctly.
    List& pipes = CanvasTestAccess::connections(canvas);
    const Dict ab = pipe(a, b), ac = pipe(a, c), bc = pipe(b, c);
    pipes.append(ab);
    pipes.append(bc);
    pipes.append(ac);
    CanvasTestAccess::select_connection(canvas, bc);
    // The first tag update builds the index. Without this step the later check that removal
    // discards it would pass for an index that never existed.
    canvas.update_tag(QStringLiteral("T"), 1);
    ASSERT_TRUE(canvas.tag_index_built());
    canvas._set_selection({b, a});
    CanvasTestAccess::set_connect_from(canvas, a);
    clear_log();
    const qsizetype undo = canvas.undo_stack().size();

    // A selected widget that anchors a pipe and ends two: both pipes go, the
    // selected third pipe is deselected, the anchor and the index forget it.
    QPointer<TestWidget> gone = a;
    canvas.remove_widget(a);
    EXPECT_EQ(canvas.widgets(), (QList<HMIWidget*>{b, c}));
    EXPECT_EQ(canvas.selected_widgets(), QList<HMIWidget*>{b});
    EXPECT_EQ(selected_signals, std::vector<HMIWidget*>{b});
    EXPECT_EQ(canvas.connections().size(), 1);
    EXPECT_TRUE(canvas.connections()[0].same_object(Value(bc)));
    EXPECT_FALSE(canvas.selected_connection());
    EXPECT_EQ(canvas.connect_from(), nullptr);
    EXPECT_FALSE(canvas.connect_drag_active());
    EXPECT_FALSE(canvas.tag_index_built());
    EXPECT_EQ(modified, 1);
    // The widget and its two pipes share one undo step, recorded after all of them are gone: three
    // widgets become two and three pipes become one. A state taken earlier would bring back pipes
    // with a missing end on undo or redo.
    ASSERT_EQ(canvas.undo_stack().size(), undo + 1);
    EXPECT_EQ(canvas.undo_stack().last().get(u"widgets").as_list().size(), 2);
    EXPECT_EQ(canvas.undo_stack().last().get(u"connections").as_list().size(), 1);

    // Deletion is deferred; the canvas repaints and delivers without it.
    EXPECT_TRUE(gone);
    canvas.repaint();
    flush_deferred_deletes();
    EXPECT_FALSE(gone);
    canvas.repaint();
    // Both widgets carried this tag, so the update has to rebuild the index from the remaining
    // ones; an entry left over for the deleted widget would be a dangling pointer.
    canvas.update_tag(QStringLiteral("T"), 2);
    // Ctrl on a widget that is already selected takes it out, which leaves the selection empty.
    canvas._select_with_modifiers(b, Qt::ControlModifier);
    EXPECT_TRUE(canvas.selected_widgets().isEmpty());

    // A widget without pipes leaves the selected pipe selected.
    CanvasTestAccess::select_connection(canvas, bc);
    TestWidget* lone = add({500, 500});
    clear_log();
    canvas.remove_widget(lone);
    EXPECT_TRUE(canvas.selected_connection());
    EXPECT_TRUE(selected_signals.empty());  // it was not selected

    // The only selected widget: the selection is announced empty.
    canvas._set_selection({c});
    clear_log();
    canvas.remove_widget(c);
    EXPECT_EQ(selected_signals, std::vector<HMIWidget*>{nullptr});

    // A widget on neither layer: nothing at all.
    TestWidget stranger;
    clear_log();
    const qsizetype before = canvas.undo_stack().size();
    canvas.remove_widget(&stranger);
    // The pointer is still valid here, because the deferred deletion is delivered by the flush
    // further down.
    canvas.remove_widget(c);  // already removed
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(selected_signals.empty());
    EXPECT_EQ(canvas.undo_stack().size(), before);
    flush_deferred_deletes();
}

TEST_F(CanvasPlacement, WidgetDeletedElsewhereIsForgotten)
{
    TestWidget* a = add();
    TestWidget* b = add();
    b->tag_name = QStringLiteral("T");
    canvas._set_selection({a, b});
    CanvasTestAccess::set_connect_from(canvas, b);
    canvas.update_tag(QStringLiteral("T"), 1);
    clear_log();
    // A direct delete bypasses remove_widget(), so the canvas has to react to the destruction
    // itself. The layer, selection, anchor and tag index all held this pointer, and the update and
    // repaint below would reach freed memory through any that kept it.
    delete b;
    EXPECT_EQ(canvas.widgets(), QList<HMIWidget*>{a});
    EXPECT_EQ(canvas.selected_widgets(), QList<HMIWidget*>{a});
    // The selection shrinks from two to one, and the signal names the widget that is left.
    EXPECT_EQ(selected_signals, std::vector<HMIWidget*>{a});
    EXPECT_EQ(canvas.connect_from(), nullptr);
    canvas.update_tag(QStringLiteral("T"), 2);
    canvas.repaint();
    EXPECT_EQ(canvas.all_tags(), QSet<QString>{});
}

TEST_F(CanvasPlacement, DeletingManyIsOneUndoStep)
{
    TestWidget* a = add();
    TestWidget* b = add();
    TestWidget* c = add();
    canvas._set_selection({a, b, c});
    clear_log();
    const qsizetype undo = canvas.undo_stack().size();
    canvas.remove_widgets(canvas.selected_widgets());
    EXPECT_TRUE(canvas.widgets().isEmpty());
    EXPECT_EQ(canvas.undo_stack().size(), undo + 1);
    // Signals still come once per widget, though the three removals share a single undo state. A
    // listener therefore can't count undo steps by counting signals.
    EXPECT_EQ(modified, 3);
    EXPECT_EQ(selected_signals.back(), nullptr);

    // The widget's own "Delete Selected" takes the same road.
    TestWidget* d = add();
    TestWidget* e = add();
    canvas._set_selection({d, e});
    const qsizetype before = canvas.undo_stack().size();
    std::unique_ptr<QMenu> menu = d->build_context_menu();
    for (QAction* action : menu->actions()) {
        // The action is found by its visible text. If that text changes, nothing is triggered and
        // the checks below fail because both widgets are still there.
        if (action->text() == QStringLiteral("Delete Selected"))
            action->trigger();
    }
    EXPECT_TRUE(canvas.widgets().isEmpty());
    EXPECT_EQ(canvas.undo_stack().size(), before + 1);
    flush_deferred_deletes();
}

TEST_F(CanvasPlacement, Nudge)
{
    // Each widget starts closer than one large step to an edge, one to the left and the other to
    // the top, so that clamping shows on both axes.
    TestWidget* a = add({4, 50}, QStringLiteral("g"));
    TestWidget* b = add({100, 3});
    canvas._set_selection({a, b});
    clear_log();
    const qsizetype undo = canvas.undo_stack().size();
    canvas.nudge_selected(Qt::Key_Left, true);
    // The large step is 10 and each widget is clamped at 0 by itself: 4 - 10 stops at 0 while 100
    // goes to 90. The horizontal distance between them shrinks from 96 to 90, so a nudge against
    // the edge doesn't preserve the layout.
    EXPECT_EQ(a->pos(), QPoint(0, 50));
    EXPECT_EQ(b->pos(), QPoint(90, 3));
    canvas.nudge_selected(Qt::Key_Up, true);
    EXPECT_EQ(a->pos(), QPoint(0, 40));
    EXPECT_EQ(b->pos(), QPoint(90, 0));
    canvas.nudge_selected(Qt::Key_Right, false);
    canvas.nudge_selected(Qt::Key_Down, false);
    EXPECT_EQ(a->pos(), QPoint(1, 41));
    // One signal per nudge, not per widget: four key presses with two widgets selected give 4.
    EXPECT_EQ(modified, 4);
    // A key that is no arrow moves nothing and emits nothing.
    canvas.nudge_selected(Qt::Key_A, false);
    EXPECT_EQ(modified, 4);
    EXPECT_EQ(a->pos(), QPoint(1, 41));
    EXPECT_EQ(canvas.undo_stack().size(), undo);  // the host records a burst
    EXPECT_EQ(a->logical_x(), Value(1.0));
}

class CanvasClipboard : public CanvasTest {
protected:
    CanvasClipboard()
    {
        // The application has one clipboard, which outlives each test, so content left by an
        // earlier one could otherwise be pasted here.
        QGuiApplication::clipboard()->clear();
        write_clipboard(List());
    }

    // Each record carries the same fixed id, so a paste that kept ids would show up at once. The
    // group key is added just when a group is given, since records are later compared as a whole
    // and an empty group would count as a difference.
    static Dict record(const char* type, int x, int y, const char* group = nullptr)
    {
        Dict d{{QStringLiteral("type"), QString::fromLatin1(type)},
               {QStringLiteral("widget_id"), QStringLiteral("0123456789abcdef0123456789abcdef")},
               {QStringLiteral("x"), x},
               {QStringLiteral("y"), y},
               {QStringLiteral("w"), 60},
               {QStringLiteral("h"), 30}};
        if (group)
            d.set(QStringLiteral("group_id"), QString::fromLatin1(group));
        return d;
    }
};

TEST_F(CanvasClipboard, PasteRemapsGroupsAndOffsets)
{
    write_clipboard(List{record("Gauge", 10, 10, "A"), record("Indicator", 100, 10, "A"),
                         record("PushButton", 10, 100, "B"), record("StaticLabel", 100, 100)});
    const qsizetype undo = canvas.undo_stack().size();
    canvas.paste_clipboard();
    // A copy of the list, so it still names the first four widgets after the later pastes make the
    // canvas's own list grow.
    const QList<HMIWidget*> pasted = canvas.widgets();
    ASSERT_EQ(pasted.size(), 4);
    // The paste offset is 20 on both axes: 10 becomes 30 and 100 becomes 120, which keeps the
    // arrangement of the records.
    EXPECT_EQ(pasted[0]->pos(), QPoint(30, 30));
    EXPECT_EQ(pasted[3]->pos(), QPoint(120, 120));
    EXPECT_EQ(pasted[0]->typeName(), QStringLiteral("Gauge"));
    EXPECT_EQ(pasted[0]->size(), QSize(60, 30));
    // The two of group A share one new id; B had one member and is dropped.
    EXPECT_EQ(pasted[0]->group_id.size(), 32);
    EXPECT_NE(pasted[0]->group_id, QStringLiteral("A"));
    EXPECT_EQ(pasted[1]->group_id, pasted[0]->group_id);
    EXPECT_TRUE(pasted[2]->group_id.isEmpty());
    EXPECT_TRUE(pasted[3]->group_id.isEmpty());
    // Every widget has a new id of its own.
    QSet<QString> ids;
    for (const HMIWidget* w : pasted)
        ids.insert(w->widget_id);
    EXPECT_EQ(ids.size(), 4);
    // The copied id is free on this canvas and is replaced all the same, unlike plain adoption,
    // which keeps a free id.
    EXPECT_FALSE(ids.contains(QStringLiteral("0123456789abcdef0123456789abcdef")));

    // One undo step, a signal per widget, and the pasted widgets selected in
    // clipboard order.
    EXPECT_EQ(canvas.undo_stack().size(), undo + 1);
    EXPECT_EQ(modified, 4);
    EXPECT_EQ(canvas.selected_widgets(), pasted);
    EXPECT_EQ(selected_signals.back(), pasted.last());
    EXPECT_FALSE(pasted[0]->show_handles());

    // The clipboard keeps the shifted positions, its ids and groups as copied.
    const std::optional<List> clip = read_clipboard();
    ASSERT_TRUE(clip);
    EXPECT_EQ((*clip)[0], Value(record("Gauge", 30, 30, "A")));
    canvas.paste_clipboard();
    // Four widgets per paste put the first of the second paste at index 4 and of the third at
    // index 8. Each paste starts from the positions the last one wrote back: 10, 30, 50, 70.
    EXPECT_EQ(canvas.widgets()[4]->pos(), QPoint(50, 50));
    EXPECT_NE(canvas.widgets()[4]->group_id, pasted[0]->group_id);  // never joins an earlier paste
    canvas.paste_clipboard();
    EXPECT_EQ(canvas.widgets()[8]->pos(), QPoint(70, 70));

    // Copying again starts afresh from the widgets themselves.
    canvas._set_selection({pasted[0]});
    canvas.copy_selected();
    canvas.paste_clipboard();
    EXPECT_EQ(canvas.widgets().last()->pos(), QPoint(50, 50));
}

TEST_F(CanvasClipboard, PasteSkipsWhatItCannotBuild)
{
    // The unknown record still counts for group A: the one Gauge pasted
    // gets a new group id of its own. Items that are no record, or whose
    // position is no number, are skipped.
    write_clipboard(List{record("NoSuchWidget", 0, 0, "A"), record("Gauge", 0, 0, "A"), Value(7),
                         Dict{{QStringLiteral("type"), QStringLiteral("Gauge")}, {QStringLiteral("x"), "far"}}});
    canvas.paste_clipboard();
    ASSERT_EQ(canvas.widgets().size(), 1);
    const QString gid = canvas.widgets()[0]->group_id;
    EXPECT_EQ(gid.size(), 32);
    const std::optional<List> clip = read_clipboard();
    // Shifting applies to the records that were built: the unknown one stays at (0, 0) while the
    // Gauge moves to (20, 20).
    EXPECT_EQ((*clip)[0], Value(record("NoSuchWidget", 0, 0, "A")));  // skipped records stay as they were
    EXPECT_EQ((*clip)[1], Value(record("Gauge", 20, 20, "A")));

    // Nothing buildable: nothing changes, the clipboard is not rewritten.
    TestWidget* keep = add();
    canvas._set_selection({keep});
    const List unknown{record("NoSuchWidget", 5, 5)};
    write_clipboard(unknown);
    clear_log();
    canvas.paste_clipboard();
    EXPECT_EQ(canvas.widgets().size(), 2);
    EXPECT_EQ(canvas.selected_widgets(), QList<HMIWidget*>{keep});
    EXPECT_TRUE(selected_signals.empty());
    // Still (5, 5) and not (25, 25), so a paste that builds nothing can be repeated without the
    // records wandering off.
    EXPECT_EQ((*read_clipboard())[0], Value(record("NoSuchWidget", 5, 5)));

    // Empty clipboard, or Run mode: nothing.
    write_clipboard(List());
    canvas.paste_clipboard();
    write_clipboard(List{record("Gauge", 0, 0)});
    canvas.set_edit_mode(false);
    canvas.paste_clipboard();
    EXPECT_EQ(canvas.widgets().size(), 2);
    EXPECT_EQ(modified, 0);
}

TEST_F(CanvasClipboard, CopyWritesTheSelectionInOrder)
{
    TestWidget* a = add({10, 10});
    TestWidget* b = add({20, 20});
    write_clipboard(List{record("Gauge", 1, 1)});
    canvas.copy_selected();  // nothing selected: the clipboard keeps its content
    EXPECT_EQ((*read_clipboard())[0], Value(record("Gauge", 1, 1)));
    // The reverse of the order in which they were added, so the checks can tell selection order
    // from canvas order.
    canvas._set_selection({b, a});
    canvas.set_edit_mode(false);
    // Set again after the switch to Run mode, so the copy doesn't depend on whether that switch
    // keeps the selection.
    canvas._set_selection({b, a});
    canvas.copy_selected();  // Run mode copies too
    const List clip = *read_clipboard();
    ASSERT_EQ(clip.size(), 2);
    EXPECT_EQ(clip[0], Value(b->to_dict()));
    EXPECT_EQ(clip[1], Value(a->to_dict()));
}

// ---------------------------------------------------------------- drops

class Host : public QWidget, public CanvasHost {
public:
    // Having no list and having an empty list are separate answers, and the alarm test goes
    // through both.
    std::optional<List> _auto_alarm_default_alarms() override { return alarms; }
    void _nudge_selected(int, bool) override {}
    std::optional<List> alarms;
};

bool send_drop(Canvas& canvas, const QString& text, QPointF pos)
{
    // Both events hold only a pointer to this data. It can live on the stack because sendEvent()
    // returns after the event has been handled.
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts as refused, so an accepted result has to come from the canvas. The enter event goes
    // first because Qt expects a widget to accept the drag before it is given the drop.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&canvas, &enter);
    QDropEvent drop(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(&canvas, &drop);
    EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
    return drop.isAccepted();
}

TEST_F(CanvasPlacement, PaletteDrops)
{
    canvas.setAcceptDrops(true);  // as the designer's window does
    TestWidget* before = add();
    canvas._set_selection({before});
    clear_log();
    EXPECT_TRUE(send_drop(canvas, QStringLiteral("Gauge"), QPointF(64.6, 35.4)));
    ASSERT_EQ(canvas.widgets().size(), 2);
    HMIWidget* g = canvas.widgets().last();
    EXPECT_EQ(g->typeName(), QStringLiteral("Gauge"));
    // The fractional drop point (64.6, 35.4) ends on the grid at (60, 40), as a point passed to
    // add_widget() does.
    EXPECT_EQ(g->pos(), QPoint(60, 40));
    EXPECT_EQ(canvas.selected_widgets(), QList<HMIWidget*>{g});
    EXPECT_TRUE(g->selected());
    EXPECT_EQ(canvas.undo_stack().last().get(u"widgets").as_list().size(), 2);

    // A name that is no widget type: accepted, nothing made.
    EXPECT_TRUE(send_drop(canvas, QStringLiteral("rm -rf /"), QPointF(100, 100)));
    EXPECT_EQ(canvas.widgets().size(), 2);

    // A banner without a host keeps its own placeholder row.
    EXPECT_TRUE(send_drop(canvas, QStringLiteral("AlarmBannerWidget"), QPointF(200, 200)));
    EXPECT_EQ(canvas.widgets().last()->to_dict().get(u"alarms"), Value(hmi::default_alarm_rows()));

    // Run mode takes no drops: a text dragged in creates nothing.
    canvas.set_edit_mode(false);
    const qsizetype count = canvas.widgets().size();
    EXPECT_FALSE(send_drop(canvas, QStringLiteral("Gauge"), QPointF(100, 100)));
    EXPECT_EQ(canvas.widgets().size(), count);
}

TEST(CanvasDrops, AlarmBannerStartsWithTheHostsAlarms)
{
    Host host;
    // A child of the host, which deletes it when the test ends. Being the parent is not relied on
    // for the alarms: the host is also set explicitly.
    auto* canvas = new Canvas(&host);
    canvas->set_host(&host);
    canvas->setAcceptDrops(true);
    host.show();
    const auto banner_alarms = [&] {
        // Each call adds another banner, so last() is the one just dropped and the third call
        // leaves it at index 2 of the undo state checked at the end.
        send_drop(*canvas, QStringLiteral("AlarmBannerWidget"), QPointF(200, 200));
        return canvas->widgets().last()->to_dict().get(u"alarms");
    };
    const Value own(hmi::default_alarm_rows());
    EXPECT_EQ(banner_alarms(), own);  // no rows: the banner's own placeholder
    host.alarms = List();
    EXPECT_EQ(banner_alarms(), own);
    const Dict row{{QStringLiteral("tag"), QStringLiteral("Pump_Fault")}, {QStringLiteral("condition"), "1"}};
    host.alarms = List{row};
    EXPECT_EQ(banner_alarms(), Value(List{row}));
    // Set before adoption: the undo state holds them.
    EXPECT_EQ(canvas->undo_stack().last().get(u"widgets").as_list()[2].as_dict().get(u"alarms"), Value(List{row}));
}

}  // namespace
}  // namespace hmi::widgets::test

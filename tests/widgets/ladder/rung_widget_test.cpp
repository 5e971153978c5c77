// The rung widget: wrapping against the canvas width, continuation markers,
// rung moves by the number label, live colours and the comment edit.
#include "core/json.h"
#include "dialogs/prompter.h"
#include "widgets/ladder/ladder_context.h"
#include "widgets/ladder/ladder_furniture.h"
#include "widgets/ladder/rung_widget.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSpacerItem>

#include <gtest/gtest.h>

#include <memory>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

Dict parse(const char* json) { return json_parse(QByteArray(json)).as_dict(); }

// Holds what the tests of this file share. Widgets get host as parent, yet the tests keep them in
// unique_ptr: these locals die before the fixture, and a deleted child leaves its parent's list,
// so host does not delete it again.
class RungWidgetRows : public ::testing::Test {
protected:
    // Rebuilds routine and context and sets refreshes back to 0, but leaves wrap as it was. The
    // lambdas capture this, so a later change to wrap is seen without another make().
    void make(const char* json, bool read_only = false)
    {
        routine = parse(json);
        refreshes = 0;
        ctx = std::make_unique<Ctx>(
            routine, Ctx::Canvas{[this] { ++refreshes; }, [this] { return wrap; }, {}, {}}, List(), AddTagsFn(),
            prompter, nullptr, read_only);
    }
    // Reads the list from routine on each call, so a check made after an edit or a move looks at
    // the stored data.
    List rungs() const { return routine.get(u"rungs").as_list(); }
    // The caller owns the returned widget. The index is used unchecked, so the rung must exist in
    // the current routine.
    RungWidget* rung_widget(int i)
    {
        return new RungWidget(rungs()[i].as_dict(), rungs(), i, *ctx, &host);
    }

    RecordingPrompter prompter;
    Dict routine;
    std::unique_ptr<Ctx> ctx;
    // Empty means that the canvas gives no wrap width, and rungs then stay on one row.
    std::optional<int> wrap;
    int refreshes = 0;
    QWidget host;
};

const char* kFour = R"({"rungs": [{"comment": "", "condition": {"type": "series", "items": [
    {"type": "contact", "tag": "A"}, {"type": "contact", "tag": "B"}, {"type": "contact", "tag": "C"},
    {"type": "contact", "tag": "D"}]}, "outputs": [{"type": "coil", "tag": "Y"}]}]})";

TEST_F(RungWidgetRows, WrapsOnlyBeyondTheWrapWidth)
{
    make(kFour);
    std::unique_ptr<RungWidget> natural(rung_widget(0));
    // Measured before any wrap width is set. The exact width must still fit, and one pixel less
    // must wrap.
    const int width = natural->natural_width();
    EXPECT_TRUE(natural->single_row());  // no wrap width yet
    wrap = width;
    std::unique_ptr<RungWidget> equal(rung_widget(0));
    EXPECT_TRUE(equal->single_row()) << width;
    wrap = width - 1;
    std::unique_ptr<RungWidget> narrower(rung_widget(0));
    ASSERT_TRUE(narrower->wrapped());
    EXPECT_GE(narrower->wrapped()->rows().size(), 2u);
    // The natural width stays that of the unwrapped rung, even while the rung is shown on several
    // rows.
    EXPECT_EQ(narrower->natural_width(), width);
    // A budget under 1 px puts every element on its own row.
    wrap = 10;
    std::unique_ptr<RungWidget> tiny(rung_widget(0));
    ASSERT_TRUE(tiny->wrapped());
    EXPECT_EQ(tiny->wrapped()->rows().size(), 4u);
    // With one element per row, the third row starts at element 2.
    EXPECT_EQ(tiny->wrapped()->rows()[2]->range_start(), 2);
    // Rung without condition: an empty series is stored, one empty row.
    make(R"({"rungs": [{"outputs": []}]})");
    // wrap is still 10 here, but with no elements there is nothing to break, so the rung keeps its
    // single row.
    std::unique_ptr<RungWidget> empty(rung_widget(0));
    EXPECT_TRUE(empty->single_row());
    // The rung came without a condition; building the widget wrote this one into the routine.
    EXPECT_EQ(json_dump_string(rungs()[0].as_dict().get(u"condition"), -1), uR"({"type": "series", "items": []})"_s);
    EXPECT_EQ(empty->natural_width(), RungWidget::FIXED_W + empty->outputs_column()->sizeHint().width());
    EXPECT_FALSE(empty->outputs_bus());
}

TEST_F(RungWidgetRows, MarkersShowPowerReachingEachRowEnd)
{
    make(kFour, true);
    Dict root = rungs()[0].as_dict().get(u"condition").as_dict();
    // The ranges are half-open element indexes: {0, 1} is A, {1, 2} is B, and {2, 4} is C and D
    // together.
    WrappedConditionWidget w(root, rungs(), 0, *ctx, {{0, 1}, {1, 2}, {2, 4}});
    ASSERT_EQ(w.rows().size(), 3u);
    // The marker lists have an entry per row, and an entry can be null: nothing leads into the
    // first row and nothing continues after the last.
    EXPECT_FALSE(w.in_markers()[0]);
    EXPECT_TRUE(w.out_markers()[0]);
    EXPECT_TRUE(w.in_markers()[1] && w.out_markers()[1]);
    EXPECT_FALSE(w.out_markers()[2]);
    EXPECT_EQ(w.wire_from_bottom(), 11);
    // A passes and B blocks, so power leaves row 0, enters row 1 and ends there. C lies beyond the
    // break.
    QHash<QString, Value> values{{u"A"_s, Value(true)}, {u"B"_s, Value(false)}, {u"C"_s, Value(true)},
                                 {u"D"_s, Value(true)}};
    const logic::ladder::LiveTagReader reader = [&values](const QString& t) { return values.value(t); };
    EXPECT_FALSE(w.live_eval(reader, nullptr));
    EXPECT_TRUE(w.out_markers()[0]->live());
    EXPECT_TRUE(w.in_markers()[1]->live());
    EXPECT_FALSE(w.out_markers()[1]->live());
    EXPECT_FALSE(w.in_markers()[2]->live());
    // A contact's own colour follows its tag and not the power reaching it: C is live although the
    // marker into its row is not.
    EXPECT_TRUE(qobject_cast<LeafElementWidget*>(w.rows()[2]->child_widgets()[0])->live());
    // The reader holds values by reference, so the next evaluation sees B closed and power reaches
    // the last row.
    values[u"B"_s] = Value(true);
    EXPECT_TRUE(w.live_eval(reader, nullptr));
    EXPECT_TRUE(w.in_markers()[2]->live());
    EXPECT_EQ(w.realign(), 11);
    // Without ranges there are no rows. Realigning still gives a wire height, and evaluation is
    // true, as nothing blocks the power.
    WrappedConditionWidget none(root, rungs(), 0, *ctx, {});
    EXPECT_EQ(none.realign(), 11);
    EXPECT_TRUE(none.live_eval(reader, nullptr));
}

TEST_F(RungWidgetRows, LiveRailArrowAndBus)
{
    // Two outputs, so that the rung has a bus; the rung without outputs in the wrapping test has
    // none.
    make(R"({"rungs": [{"condition": {"type": "series", "items": [{"type": "contact", "tag": "A"}]},
        "outputs": [{"type": "coil", "tag": "Y1"}, {"type": "coil", "tag": "Y2"}]}]})", true);
    std::unique_ptr<RungWidget> r(rung_widget(0));
    ASSERT_TRUE(r->outputs_bus());
    EXPECT_EQ(r->number_label()->toolTip(), QString());
    EXPECT_TRUE(r->comment_edit()->isReadOnly());
    EXPECT_EQ(r->rail()->width(), 2);
    // Going on, off and on again checks that the colours also return, not only that they can be
    // set once.
    for (const bool on : {true, false, true}) {
        // The reader gives the same value for whatever tag is asked, so contact and coils switch
        // together.
        r->refresh_live([on](const QString&) { return Value(on); }, nullptr);
        EXPECT_EQ(r->rail()->color(), QColor(on ? C_LIVE_ON : C_ACCENT));
        EXPECT_EQ(r->arrow()->live(), on);
        EXPECT_EQ(r->outputs_bus()->live(), on);
        EXPECT_EQ(r->outputs_column()->output_widgets()[1]->live(), on);
    }
}

TEST_F(RungWidgetRows, CommentEditSignalsOnlyAChange)
{
    make(kFour);
    std::unique_ptr<RungWidget> r(rung_widget(0));
    QSignalSpy spy(r.get(), &RungWidget::comment_changed);
    // The signal is emitted by hand, with no focus or key events. The text still equals the stored
    // comment, so nothing is reported.
    emit r->comment_edit()->editingFinished();
    EXPECT_EQ(spy.count(), 0);
    r->comment_edit()->setText(u"Start pump"_s);
    emit r->comment_edit()->editingFinished();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(str(rungs()[0], u"comment"), u"Start pump"_s);
    // The edit is stored in the rung without asking the canvas for a refresh.
    EXPECT_EQ(refreshes, 0);
}

// Rung moves by dragging the number label onto another rung's half.
TEST_F(RungWidgetRows, RungMoves)
{
    const char* abcd = R"({"rungs": [{"comment": "A"}, {"comment": "B"}, {"comment": "C"}, {"comment": "D"}]})";
    // Joins the comments in list order, so each rung is known by its letter wherever it moves.
    const auto order = [this] {
        QString out;
        for (const Value& r : rungs())
            out += str(r, u"comment");
        return out;
    };
    // Carries the drop position into the drag runner and the result back out. It is filled anew
    // for each case before the mouse events are sent.
    struct {
        QWidget* target = nullptr;
        double y = 0;
        bool accepted = false;
    } drop;
    // Stands in for the real drag loop: it delivers enter and drop at once, inside the mouse move
    // that starts the drag, so results can be checked right after that event.
    set_element_drag_runner([&drop](QWidget*, const QString& text, const QPixmap&, Qt::DropAction action) {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(QPoint(5, int(drop.y)), action, &mime, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that an accepted event can only come from the target's handler.
        enter.setAccepted(false);
        // event() is protected in QWidget but public in QObject; the cast allows the call, which
        // still reaches the widget's override.
        static_cast<QObject*>(drop.target)->event(&enter);
        if (!enter.isAccepted())
            return;
        QDropEvent ev(QPointF(5, drop.y), action, &mime, Qt::LeftButton, Qt::NoModifier);
        ev.setAccepted(false);
        static_cast<QObject*>(drop.target)->event(&ev);
        drop.accepted = ev.isAccepted();
    });
    // The upper half inserts before the target, the lower half after it. A dropped on C gives BACD
    // or BCAD. B on the lower half of A lands where it already was, yet refreshes once; only a
    // rung dropped on itself causes no refresh.
    const struct {
        int from, to;
        bool lower;
        const char* expected;
        int refreshes;
    } cases[] = {
        {0, 2, true, "BCAD", 1},  {0, 2, false, "BACD", 1}, {3, 1, false, "ADBC", 1}, {3, 1, true, "ABDC", 1},
        {1, 0, true, "ABCD", 1},  {1, 2, false, "ABCD", 1}, {1, 1, true, "ABCD", 0},
    };
    for (const auto& c : cases) {
        // Each case needs the order ABCD again, as the one before may have moved a rung, and a
        // refresh count of 0.
        make(abcd);
        std::vector<std::unique_ptr<RungWidget>> ws;
        for (int i = 0; i < 4; ++i) {
            ws.emplace_back(rung_widget(i));
            ws.back()->resize(400, 80);
        }
        drop = {ws[std::size_t(c.to)].get(), c.lower ? 41.0 : 40.0, false};  // 40: the exact middle is upper
        QWidget* label = ws[std::size_t(c.from)]->number_label();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &press);
        // The distance is the sum of both axes: from (2, 2) to (5, 5) is 3 + 3 = 6, and to (6, 5)
        // is 4 + 3 = 7, which starts the drag.
        QMouseEvent move6(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &move6);
        EXPECT_FALSE(drop.accepted);  // 6 px starts nothing
        QMouseEvent move7(QEvent::MouseMove, QPointF(6, 5), QPointF(6, 5), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &move7);
        EXPECT_TRUE(drop.accepted) << c.from << "->" << c.to;
        EXPECT_EQ(order(), QString::fromUtf8(c.expected)) << c.from << "->" << c.to << (c.lower ? " lower" : " upper");
        EXPECT_EQ(refreshes, c.refreshes);
        // The context lives only as long as the drag. The refusal checked after the loop depends
        // on it being gone.
        EXPECT_EQ(rung_drag_context(), nullptr);
    }
    // A rung payload not dragged from this canvas is refused.
    make(abcd);
    std::unique_ptr<RungWidget> target(rung_widget(2));
    target->resize(400, 80);
    QMimeData mime;
    mime.setText(u"ladder_rung:0"_s);
    QDragEnterEvent enter(QPoint(5, 60), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    static_cast<QObject*>(target.get())->event(&enter);
    EXPECT_FALSE(enter.isAccepted());
    // The runner outlives this test but refers to the local drop, so it must be removed before
    // returning.
    set_element_drag_runner({});
}

// An element dragged over a part of the rung that does not take it is not
// dropped there, but the rung shows where it goes: that part highlighted,
// and the hint text, gone when the drag leaves. Qt sends the drag to the
// part under the pointer, which passes on what it refuses to the rung, and
// ends it there.
TEST_F(RungWidgetRows, ARefusedDropShowsWhereTheElementGoes)
{
    make(kFour);
    QStringList hints;
    ctx->drop_hint_sink = [&hints](const QString& text) { hints << text; };
    std::unique_ptr<RungWidget> rw(rung_widget(0));
    rw->resize(rw->sizeHint());
    // The rung is never shown, so its layout is run by hand; the geometry checks below need the
    // parts in place.
    rw->layout()->activate();
    QWidget* row = rw->single_row();
    QWidget* column = rw->outputs_column();
    const QPoint at(5, 5);
    // A null target means that no part is highlighted and no hint is sent. A null hint only leaves
    // the wording unchecked: one hint is still expected.
    const struct {
        const char* text;
        QWidget* over;
        QWidget* target;
        const char* hint;
    } cases[] = {
        {"ladder_element:OTE", row, column,
         "Coils, timers, counters and other outputs go in the outputs column at the right end of the rung, after "
         "its arrow."},
        {"ladder_element:TIMER", row, column, nullptr},
        {"ladder_element:COUNTER", rw.get(), column, nullptr},
        {"ladder_move_element:outputs", row, column, nullptr},
        {"ladder_element:XIC", column, row,
         "Contacts, compares, block bits and branches go in the rung's condition, before its arrow."},
        {"ladder_element:BRANCH", column, row, nullptr},
        {"some text", row, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        hints.clear();
        QMimeData mime;
        mime.setText(QString::fromUtf8(c.text));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.over, &enter);
        // The enter is accepted although no drop is possible, because Qt sends further drag events
        // only to a widget that accepted it. The refusal comes with the move.
        EXPECT_EQ(enter.isAccepted(), c.target != nullptr);
        EXPECT_EQ(rw->drop_hint_target(), c.target);
        if (!c.target) {
            EXPECT_EQ(rw->drop_hint_overlay(), nullptr);
            EXPECT_TRUE(hints.isEmpty());
            continue;
        }
        ASSERT_NE(rw->drop_hint_overlay(), nullptr);
        // The overlay is placed in the rung's coordinates, so the target's origin is mapped into
        // them.
        EXPECT_EQ(rw->drop_hint_overlay()->geometry(), QRect(c.target->mapTo(rw.get(), QPoint()), c.target->size()));
        ASSERT_EQ(hints.size(), 1);
        if (c.hint) {
            EXPECT_EQ(hints[0], QString::fromUtf8(c.hint));
        }
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.over, &move);
        EXPECT_FALSE(move.isAccepted()) << "no drop here";
        QDragLeaveEvent leave;
        QApplication::sendEvent(c.over, &leave);
        EXPECT_EQ(rw->drop_hint_overlay(), nullptr);
        // An empty text is what tells the sink to clear the hint.
        EXPECT_EQ(hints.back(), QString());
    }
}

// An empty branch leg is true, so the rung passes through it: it is drawn as
// a wire at the leg's wire height, on the editable canvas and the live view.
TEST_F(RungWidgetRows, AnEmptyBranchLegIsDrawnAsAWire)
{
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only);
        make(R"({"rungs": [{"comment": "", "condition": {"type": "series", "items": [
            {"type": "contact", "tag": "A"},
            {"type": "parallel", "items": [{"type": "series", "items": [{"type": "contact", "tag": "B"}]},
                                           {"type": "series", "items": []}]}]},
            "outputs": [{"type": "coil", "tag": "Y"}]}]})",
             read_only);
        std::unique_ptr<RungWidget> rw(rung_widget(0));
        rw->resize(rw->sizeHint());
        rw->layout()->activate();
        // Child 0 is contact A and child 1 the parallel group. Its legs are branch group widgets
        // too, in the order of the items, so leg 1 is the empty one.
        auto* group = qobject_cast<BranchGroupWidget*>(rw->single_row()->child_widgets()[1]);
        ASSERT_NE(group, nullptr);
        auto* leg = qobject_cast<BranchGroupWidget*>(group->child_widgets()[1]);
        ASSERT_NE(leg, nullptr);
        EXPECT_TRUE(leg->draws_wire());
        EXPECT_FALSE(qobject_cast<BranchGroupWidget*>(group->child_widgets()[0])->draws_wire());
        EXPECT_FALSE(rw->single_row()->draws_wire());
        ASSERT_GE(leg->height(), 22);
        const QImage img = leg->grab().toImage();
        // The wire height counts from the bottom edge, while image rows count from the top.
        const int wire_y = leg->height() - leg->wire_from_bottom();
        // Both ends and the middle are sampled, so a wire that stops short of an edge fails.
        for (const int x : {1, leg->width() / 2, leg->width() - 2}) {
            bool wire = false;
            // One pixel either way is allowed for where the line is rasterised.
            for (int y = wire_y - 1; y <= wire_y + 1; ++y)
                wire = wire || QColor(img.pixel(x, y)) == QColor(C_SYMBOL);
            EXPECT_TRUE(wire) << "x " << x;
            EXPECT_NE(QColor(img.pixel(x, 2)), QColor(C_SYMBOL)) << "only the wire";
        }
    }
}

}  // namespace
}  // namespace hmi::widgets::ladder

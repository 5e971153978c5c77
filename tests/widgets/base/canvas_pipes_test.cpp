// Pipes between P&ID symbols: the Connect Pipe tool, its status texts, the
// hit test and the geometry helpers.
#include "support/canvas_fixture.h"

#include "widgets/base/widget_registry.h"

#include <cmath>

namespace hmi::widgets::test {
namespace {

const QString kArmed = QStringLiteral(
    "Connect Pipe armed \u2014 click a P&ID symbol, then another (or drag between them) to draw a pipe. Esc to stop.");
const QString kOff = QStringLiteral("Connect Pipe off.");
const QString kRefused = QStringLiteral("Only P&ID Symbol widgets can be connected with a pipe.");

class CanvasPipes : public CanvasTest {
protected:
    CanvasPipes()
    {
        QObject::connect(&canvas, &Canvas::connect_feedback, &canvas, [this](const QString& t) {
            events.push_back(QStringLiteral("text: ") + t);
        });
        QObject::connect(&canvas, &Canvas::modified, &canvas, [this] {
            events.push_back(QStringLiteral("modified, states ") + QString::number(canvas.undo_stack().size()));
        });
    }

    // A P&ID symbol (kept as a placeholder of its type) at a rectangle.
    HMIWidget* symbol(const char* label, QRect r)
    {
        HMIWidget* w = create_widget(u"PIDSymbolWidget").release();
        w->widget_label = QString::fromLatin1(label);
        canvas.add_widget(w);
        w->setGeometry(r);
        return w;
    }

    // A left click on a widget at a canvas point, as the pointer gives it.
    static void press(HMIWidget* w, QPoint at)
    {
        send_mouse(w, QEvent::MouseButtonPress, at - w->pos(), Qt::LeftButton, Qt::LeftButton);
    }
    static void move(HMIWidget* w, QPoint to)
    {
        send_mouse(w, QEvent::MouseMove, to - w->pos(), Qt::NoButton, Qt::LeftButton);
    }
    static void release(HMIWidget* w, QPoint at)
    {
        send_mouse(w, QEvent::MouseButtonRelease, at - w->pos(), Qt::LeftButton, Qt::NoButton);
    }
    static void click(HMIWidget* w)
    {
        press(w, w->geometry().center());
        release(w, w->geometry().center());
    }

    QStringList take_events()
    {
        QStringList out(events.begin(), events.end());
        events.clear();
        return out;
    }

    std::vector<QString> events;
};

QStringList texts(std::initializer_list<QString> items)
{
    return QStringList(items);
}

TEST_F(CanvasPipes, TwoClicksOrOneDragMakeAPipe)
{
    HMIWidget* a = symbol("P-1", {100, 100, 100, 100});
    HMIWidget* b = symbol("T-1", {400, 100, 100, 100});
    HMIWidget* c = symbol("V-1", {100, 300, 100, 100});
    canvas._select_with_modifiers(a, Qt::NoModifier);
    CanvasTestAccess::select_connection(canvas, Dict{{QStringLiteral("from_id"), QStringLiteral("x")}});
    events.clear();

    canvas.set_connect_mode(true);
    EXPECT_TRUE(canvas.selected_widgets().isEmpty());
    EXPECT_FALSE(canvas.selected_connection());
    EXPECT_EQ(canvas.cursor().shape(), Qt::CrossCursor);
    const qsizetype states = canvas.undo_stack().size();

    // Two clicks: the first leaves an anchor, the second adds the pipe; the
    // edit and its undo step come before the text.
    click(a);
    EXPECT_EQ(canvas.connect_from(), a);
    EXPECT_FALSE(a->selected());  // the tool, not the selection, took the press
    click(a);                     // the anchor again: it keeps waiting
    click(b);
    const QString added = QStringLiteral("text: Pipe connected: \"P-1\" -> \"T-1\"");
    EXPECT_EQ(take_events(),
              texts({QStringLiteral("text: ") + kArmed,
                     QStringLiteral("text: Pipe anchor set on \"P-1\" \u2014 click (or drag to) a different P&ID "
                                    "symbol to connect."),
                     QStringLiteral("modified, states %1").arg(states), added}));
    EXPECT_EQ(canvas.undo_stack().size(), states + 1);
    ASSERT_EQ(canvas.connections().size(), 1);
    const Dict pipe = canvas.connections()[0].as_dict();
    EXPECT_EQ(pipe.keys(), (QStringList{"from_id", "to_id", "color", "width"}));
    EXPECT_EQ(pipe.get(u"from_id"), Value(a->widget_id));
    EXPECT_EQ(pipe.get(u"to_id"), Value(b->widget_id));
    EXPECT_EQ(pipe.get(u"color"), Value("#94a3b8"));
    EXPECT_EQ(pipe.get(u"width"), Value(4));
    EXPECT_EQ(canvas.connect_from(), nullptr);  // armed, no anchor: pipes are not chained

    // One drag: press on C, the rubber line follows, release over A.
    press(c, c->geometry().center());
    EXPECT_TRUE(canvas.connect_drag_active());
    move(c, QPoint(150, 250));
    EXPECT_EQ(canvas.connect_cursor_pos(), QPoint(150, 250));
    release(c, QPoint(150, 150));
    EXPECT_EQ(canvas.connections().size(), 2);
    EXPECT_FALSE(canvas.connect_drag_active());
    EXPECT_FALSE(canvas.connect_cursor_pos());

    // The other direction of an existing pipe is refused, its labels in the
    // order given; the anchor is used up all the same.
    take_events();
    click(b);
    click(a);
    EXPECT_EQ(take_events().last(), QStringLiteral("text: \"T-1\" and \"P-1\" are already connected."));
    EXPECT_EQ(canvas.connections().size(), 2);
    EXPECT_EQ(canvas.connect_from(), nullptr);

    // With an anchor, a press held on another symbol and released over a
    // third joins the anchor and the third.
    HMIWidget* d = symbol("D-1", {400, 300, 100, 100});
    click(b);
    press(a, a->geometry().center());
    release(a, d->geometry().center());
    const List joined = canvas.connections();
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined[joined.size() - 1].as_dict().get(u"to_id"), Value(d->widget_id));
    EXPECT_EQ(joined[joined.size() - 1].as_dict().get(u"from_id"), Value(b->widget_id));

    // Re-arming drops an anchor and says so again; disarming always says so.
    click(a);
    take_events();
    canvas.set_connect_mode(true);
    EXPECT_EQ(canvas.connect_from(), nullptr);
    canvas.set_connect_mode(false);
    canvas.set_connect_mode(false);
    EXPECT_EQ(take_events(), texts({QStringLiteral("text: ") + kArmed, QStringLiteral("text: ") + kOff,
                                    QStringLiteral("text: ") + kOff}));
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CanvasPipes, RefusalsCancelsAndTheNearestSymbol)
{
    HMIWidget* a = symbol("", {100, 100, 100, 100});
    a->from_dict([&] {
        Dict r = a->to_dict();
        r.set(QStringLiteral("label"), QString());
        r.set(QStringLiteral("symbol_type"), QStringLiteral("Centrifugal Pump"));
        return r;
    }());
    // Neither a label nor a symbol name: the messages call it "symbol".
    HMIWidget* b = symbol("", {400, 100, 100, 100});
    b->from_dict([&] {
        Dict r = b->to_dict();
        r.set(QStringLiteral("symbol_type"), QString());
        return r;
    }());
    TestWidget* plain = new TestWidget;
    canvas.add_widget(plain);
    plain->setGeometry(250, 300, 50, 40);
    canvas.set_connect_mode(true);
    take_events();

    // A widget that is no symbol: refused at the press and at the release,
    // the anchor stays.
    click(plain);
    click(a);
    click(plain);
    EXPECT_EQ(take_events(),
              texts({QStringLiteral("text: ") + kRefused,
                     QStringLiteral("text: Pipe anchor set on \"Centrifugal Pump\" \u2014 click (or drag to) a "
                                    "different P&ID symbol to connect."),
                     QStringLiteral("text: ") + kRefused, QStringLiteral("text: ") + kRefused}));
    EXPECT_EQ(canvas.connect_from(), a);

    // Released on the bare canvas: within 18 pixels of a symbol counts (the
    // limit included), the corner diagonal (about 25.5) does not.
    press(a, a->geometry().center());
    release(a, QPoint(b->geometry().right() + 18, 150));
    EXPECT_EQ(take_events().last(), QStringLiteral("text: Pipe connected: \"Centrifugal Pump\" -> \"symbol\""));
    click(a);
    press(a, a->geometry().center());
    release(a, b->geometry().bottomRight() + QPoint(18, 18));
    EXPECT_EQ(take_events().last(), QStringLiteral("text: Connect Pipe cancelled \u2014 released on empty canvas."));
    EXPECT_EQ(canvas.connect_from(), nullptr);

    // Equally near: the later (higher) symbol.
    HMIWidget* left = symbol("L", {500, 300, 50, 50});
    HMIWidget* right = symbol("R", {585, 300, 50, 50});
    EXPECT_EQ(canvas._nearest_pid_widget(QPoint(567, 325), 18), right);  // 18 from both
    EXPECT_EQ(canvas._nearest_pid_widget(QPoint(560, 325), 18), left);
    EXPECT_EQ(canvas._nearest_pid_widget(QPoint(567, 400), 18), nullptr);

    // An anchor whose symbol leaves the canvas is cleared.
    click(left);
    EXPECT_EQ(canvas.connect_from(), left);
    canvas.remove_widget(left);
    EXPECT_EQ(canvas.connect_from(), nullptr);
}

TEST_F(CanvasPipes, HitTestAndRemoval)
{
    HMIWidget* a = symbol("A", {0, 0, 100, 100});
    HMIWidget* b = symbol("B", {300, 0, 100, 100});
    HMIWidget* c = symbol("C", {300, 10, 100, 100});
    auto& list = CanvasTestAccess::connections(canvas);
    const auto record = [](const HMIWidget* f, const HMIWidget* t) {
        return Dict{{QStringLiteral("from_id"), f->widget_id}, {QStringLiteral("to_id"), t->widget_id},
                    {QStringLiteral("color"), QStringLiteral("#94a3b8")}, {QStringLiteral("width"), 4}};
    };
    const Dict ab = record(a, b);
    const Dict ac = record(a, c);
    list.append(Dict{{QStringLiteral("from_id"), QStringLiteral("nobody")}, {QStringLiteral("to_id"), a->widget_id}});
    list.append(ab);
    list.append(ac);

    // A to B runs from (99, 49) to (299, 49); 6 pixels is the limit. Of two
    // pipes in reach the earlier one, not the nearer.
    ASSERT_TRUE(canvas._connection_at(QPoint(200, 55)));
    EXPECT_TRUE(canvas._connection_at(QPoint(200, 55))->same_object(ab));
    EXPECT_FALSE(canvas._connection_at(QPoint(200, 37)));
    EXPECT_TRUE(canvas._connection_at(QPoint(200, 53))->same_object(ab));
    canvas.set_master_edit_mode(true);
    EXPECT_FALSE(canvas._connection_at(QPoint(200, 49)));
    canvas.set_master_edit_mode(false);

    // Removing an equal copy takes the first equal record out; the selection
    // goes only with the selected object itself.
    CanvasTestAccess::select_connection(canvas, ab);
    clear_log();
    canvas.remove_connection(ab.deep_copy());
    EXPECT_EQ(canvas.connections().size(), 2);
    EXPECT_TRUE(canvas.selected_connection());
    EXPECT_EQ(modified, 1);
    CanvasTestAccess::select_connection(canvas, ac);
    canvas.remove_connection(ac);
    EXPECT_FALSE(canvas.selected_connection());
    canvas.remove_connection(ac);  // gone: nothing
    EXPECT_EQ(modified, 2);
}

TEST(CanvasPipeGeometry, EdgePointAndSegmentDistance)
{
    struct Edge {
        QRect rect;
        QPoint toward, expected;
    };
    for (const Edge& e : std::vector<Edge>{
             {{0, 0, 100, 100}, {300, 49}, {99, 49}},
             {{0, 0, 100, 100}, {-200, 49}, {-1, 49}},
             {{0, 0, 100, 100}, {49, 300}, {49, 99}},
             {{0, 0, 100, 100}, {49, 49}, {49, 49}},
             {{0, 0, 10, 10}, {6, 8}, {6, 9}},  // (6.5, 9.0), half to even
         }) {
        EXPECT_EQ(_edge_point(e.rect, e.toward), e.expected) << e.toward.x() << "," << e.toward.y();
    }
    struct Dist {
        QPoint p, a, b;
        double expected;
    };
    for (const Dist& d : std::vector<Dist>{
             {{5, 5}, {0, 0}, {10, 0}, 5.0},
             {{-3, 4}, {0, 0}, {10, 0}, 5.0},
             {{13, 4}, {0, 0}, {10, 0}, 5.0},
             {{3, 4}, {0, 0}, {0, 0}, 5.0},
         }) {
        EXPECT_DOUBLE_EQ(_point_segment_dist(d.p, d.a, d.b), d.expected);
    }
}

}  // namespace
}  // namespace hmi::widgets::test

// An editable canvas keeps the rung widgets a rebuild would build alike:
// after each step of a sequence of clicks, edits, pastes, deletes and rung
// moves, the kept canvas must match a canvas built afresh over the same
// routine and selection, widget for widget (class, name, text, state,
// geometry, Tab order) and pixel for pixel; and a click replaces only the
// rungs whose selection state it changed.
#include "core/json.h"
#include "dialogs/prompter.h"
#include "logic/ladder/rung_model.h"
#include "widgets/ladder/ladder_canvas.h"
#include "widgets/ladder/ladder_furniture.h"
#include "widgets/ladder/rung_widget.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

const char* const kRoutine = R"({"rungs": [
    {"comment": "one", "condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIC", "tag": "A"},
        {"type": "compare", "tag1": "Level", "opr": ">=", "tag2": "80"},
        {"type": "parallel", "items": [
            {"type": "series", "items": [{"type": "contact", "op": "XIO", "tag": "B"}]},
            {"type": "series", "items": [{"type": "contact", "op": "OSR", "tag": "C", "instance": "E1"}]}]}]},
     "outputs": [{"type": "coil", "tag": "Y"}, {"type": "timer", "instance": "T1", "preset_ms": 200}]},
    {"comment": "two", "condition": {"type": "series", "items": [
        {"type": "contact", "tag": "C1"}, {"type": "contact", "tag": "C2"}, {"type": "contact", "tag": "C3"},
        {"type": "contact", "tag": "C4"}, {"type": "contact", "tag": "C5"}, {"type": "contact", "tag": "C6"},
        {"type": "contact", "tag": "C7"}, {"type": "contact", "tag": "C8"}, {"type": "contact", "tag": "C9"},
        {"type": "compare", "tag1": "N", "opr": "=", "tag2": "'on'"}]},
     "outputs": [{"type": "counter", "instance": "Cnt", "preset": 3}]},
    {"comment": "three", "condition": {"type": "series", "items": [{"type": "fb_bit", "instance": "T1"}]},
     "outputs": [{"type": "coil", "tag": "Z"}]},
    {"comment": "", "condition": {"type": "series", "items": []}, "outputs": []}]})";

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(w, &press);
}

// A left-button event at `at`; `held`: the button is down after it.
void mouse(QWidget* w, QEvent::Type type, QPointF at, bool held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, at, at, button, held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void press(QWidget* w)
{
    mouse(w, QEvent::MouseButtonPress, QPointF(3, 3), true);
    mouse(w, QEvent::MouseButtonRelease, QPointF(3, 3), false);
}

// Runs the event loop until the replaced widgets are gone.
void settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// One line per widget under `w`, depth first, siblings by place: what a
// person can tell apart (class, name, text, state, where it is drawn).
void describe(const QWidget* w, const QWidget* root, int depth, QStringList& out)
{
    const QPoint at = w->mapTo(root, QPoint(0, 0));
    QString line = QString(depth, u' ') + QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() +
                   u" %1,%2 %3x%4"_s.arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height()) +
                   (w->isVisibleTo(root) ? u" shown"_s : u" hidden"_s) +
                   u" sel="_s + w->property("selected").toString() + u" live="_s + w->property("live").toString();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        line += u" label="_s + l->text();
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        line += u" edit="_s + e->text();
    if (const auto* b = qobject_cast<const QPushButton*>(w))
        line += u" button="_s + b->text();
    out << line;
    std::vector<const QWidget*> kids;
    for (const QObject* o : w->children())
        if (o->isWidgetType())
            kids.push_back(static_cast<const QWidget*>(o));
    std::stable_sort(kids.begin(), kids.end(), [root](const QWidget* a, const QWidget* b) {
        const QPoint pa = a->mapTo(root, QPoint(0, 0));
        const QPoint pb = b->mapTo(root, QPoint(0, 0));
        return std::pair{pa.y(), pa.x()} < std::pair{pb.y(), pb.x()};
    });
    for (const QWidget* k : kids)
        describe(k, root, depth + 1, out);
}

// The widgets Tab visits inside the tree, in the order it visits them.
QStringList tab_order(QWidget* root)
{
    QStringList out;
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        if (!root->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        const QPoint at = w->mapTo(root, QPoint(0, 0));
        out << u"%1 %2,%3"_s.arg(QString::fromLatin1(w->metaObject()->className())).arg(at.x()).arg(at.y());
    }
    return out;
}

class LadderReuse : public ::testing::Test {
protected:
    RecordingPrompter prompter;

    static constexpr QSize kSize{760, 620};

    // The kept canvas beside one built afresh over the same routine and
    // selection, at the same size and wrap width.
    void expect_as_fresh(LadderCanvas& kept, const char* step)
    {
        SCOPED_TRACE(step);
        settle();
        LadderCanvas fresh(kept.routine(), prompter);
        fresh.context().selection = kept.context().selection;
        fresh.setFont(kept.font());
        fresh.setStyleSheet(kept.styleSheet());
        fresh.resize(kSize);
        fresh.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return fresh.built_wrap_width().has_value() && fresh.built_wrap_width() == kept.built_wrap_width(); },
            5000));
        fresh.refresh();  // the same selection as the kept canvas's
        settle();
        kept.verticalScrollBar()->setValue(0);
        fresh.verticalScrollBar()->setValue(0);
        QStringList a, b;
        describe(kept.content(), kept.content(), 0, a);
        describe(fresh.content(), fresh.content(), 0, b);
        EXPECT_EQ(a.join(u'\n'), b.join(u'\n'));
        EXPECT_EQ(tab_order(kept.content()), tab_order(fresh.content()));
        const QImage pa = kept.content()->grab().toImage();
        const QImage pb = fresh.content()->grab().toImage();
        EXPECT_EQ(pa.size(), pb.size());
        EXPECT_TRUE(pa == pb);
    }

    // The canvas shown at the fixture's size, built at its wrap width.
    static void show_built(LadderCanvas& canvas)
    {
        canvas.resize(kSize);
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        ASSERT_TRUE(QTest::qWaitFor([&canvas] { return canvas.built_wrap_width().has_value(); }, 5000));
        settle();
    }
};

TEST_F(LadderReuse, KeptRungsMatchAFreshBuildThroughAnEditSequence)
{
    Dict routine = json_parse(QByteArray(kRoutine)).as_dict();
    LadderCanvas canvas(routine, prompter);
    ASSERT_NO_FATAL_FAILURE(show_built(canvas));
    ASSERT_NE(canvas.rung_widgets()[1]->wrapped(), nullptr);  // the long rung wraps
    List rungs = routine.get(u"rungs").as_list();
    const auto items = [&rungs](int r) {
        return rungs[r].as_dict().get(u"condition").as_dict().get(u"items").as_list();
    };
    const auto leaf = [&canvas](int rung, int i) {
        RungWidget* rw = canvas.rung_widgets()[std::size_t(rung)];
        BranchGroupWidget* row = rw->single_row() ? rw->single_row() : rw->wrapped()->rows()[0];
        return qobject_cast<LeafElementWidget*>(row->child_widgets()[std::size_t(i)]);
    };
    expect_as_fresh(canvas, "as built");

    // A click on a contact of rung 0: only rung 0 changes, the others stay.
    QPointer<RungWidget> r0 = canvas.rung_widgets()[0];
    QPointer<RungWidget> r1 = canvas.rung_widgets()[1];
    QPointer<RungWidget> r2 = canvas.rung_widgets()[2];
    press(leaf(0, 0));
    settle();
    EXPECT_TRUE(r0.isNull());
    EXPECT_EQ(canvas.rung_widgets()[1], r1.data());
    EXPECT_EQ(canvas.rung_widgets()[2], r2.data());
    EXPECT_TRUE(leaf(0, 0)->selected());
    expect_as_fresh(canvas, "a contact selected");

    // The selection moves to rung 2's coil: rungs 0 and 2 change, 1 stays.
    r0 = canvas.rung_widgets()[0];
    press(canvas.rung_widgets()[2]->outputs_column()->output_widgets()[0]);
    settle();
    EXPECT_TRUE(r0.isNull());
    EXPECT_TRUE(r2.isNull());
    EXPECT_EQ(canvas.rung_widgets()[1], r1.data());
    expect_as_fresh(canvas, "an output selected");

    // Copy and paste the coil: a new output in rung 2.
    key(&canvas, Qt::Key_C, Qt::ControlModifier);
    key(&canvas, Qt::Key_V, Qt::ControlModifier);
    expect_as_fresh(canvas, "an output pasted");

    // A comment typed in rung 1 changes its record without a rebuild; the
    // next rebuild shows it as a new rung would.
    QLineEdit* comment = canvas.rung_widgets()[1]->comment_edit();
    comment->setText(u"two, edited"_s);
    emit comment->editingFinished();
    canvas.context().select(u"rung"_s, u"rungs"_s, rungs, 3);
    expect_as_fresh(canvas, "a comment edited, a rung selected");

    // A field edited in the record from outside, then the same record
    // swapped for an equal copy: the widget must follow the new object.
    items(0)[0].as_dict().set(u"tag"_s, Value(u"Renamed"_s));
    canvas.refresh();
    expect_as_fresh(canvas, "a tag renamed");
    QPointer<RungWidget> before = canvas.rung_widgets()[0];
    items(0)[0] = items(0)[0].deep_copy();
    canvas.refresh();
    settle();
    EXPECT_TRUE(before.isNull());
    EXPECT_TRUE(canvas.rung_widgets()[0]->single_row()->child_widgets()[0]);
    expect_as_fresh(canvas, "a record swapped for an equal copy");

    // A branch inserted in the wrapped rung, from its menu.
    {
        QMenu menu;
        leaf(1, 1)->fill_context_menu(menu);
        for (QAction* a : menu.actions())
            if (a->text() == u"Insert Parallel Branch After"_s)
                a->trigger();
    }
    expect_as_fresh(canvas, "a branch inserted in a wrapped rung");

    // Rung 0 deleted: every rung after it takes a new number.
    canvas.context().select(u"rung"_s, u"rungs"_s, rungs, 0);
    key(&canvas, Qt::Key_Delete);
    expect_as_fresh(canvas, "the first rung deleted");

    // A rung moved by a drop on another (its number label is the handle).
    set_element_drag_runner([&canvas](QWidget*, const QString& text, const QPixmap&, Qt::DropAction action) {
        RungWidget* target = canvas.rung_widgets()[2];
        QMimeData mime;
        mime.setText(text);
        const QPointF at(10, target->height() - 2);
        QDragEnterEvent enter(at.toPoint(), action, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, action, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    });
    QLabel* handle = canvas.rung_widgets()[0]->number_label();
    mouse(handle, QEvent::MouseButtonPress, QPointF(2, 2), true);
    mouse(handle, QEvent::MouseMove, QPointF(40, 40), true);
    set_element_drag_runner({});
    EXPECT_EQ(str(rungs[2], u"comment"), u"two, edited"_s);
    expect_as_fresh(canvas, "a rung moved");

    // Two rungs added at the end, then everything deselected.
    for (int i = 0; i < 2; ++i) {
        for (QPushButton* b : canvas.content()->findChildren<QPushButton*>())
            if (b->text() == u"+ Add Rung"_s && b->isVisible())
                b->click();
        settle();
    }
    ASSERT_EQ(rungs.size(), 5);
    canvas.context().selection.reset();
    canvas.refresh();
    expect_as_fresh(canvas, "rungs added, nothing selected");
}

// A font or a sheet set on the canvas reaches the kept rungs too: their
// wires follow the new sizes as a fresh build's do.
TEST_F(LadderReuse, KeptRungsFollowAFontOrStyleChange)
{
    Dict routine = json_parse(QByteArray(kRoutine)).as_dict();
    LadderCanvas canvas(routine, prompter);
    // A sheet from the start: the scroll bar's width, and with it the
    // wrap width, stays as it is when the sheet changes.
    const QString leaf = style_type(LeafElementWidget::staticMetaObject);
    canvas.setStyleSheet(leaf + u" { padding: 0px; }"_s);
    ASSERT_NO_FATAL_FAILURE(show_built(canvas));
    QFont bigger = canvas.font();
    if (bigger.pointSizeF() > 0)
        bigger.setPointSizeF(bigger.pointSizeF() * 1.8);
    else
        bigger.setPixelSize(bigger.pixelSize() * 2);
    canvas.setFont(bigger);
    canvas.refresh();
    expect_as_fresh(canvas, "a bigger font");
    // Padded leaves are taller: the wires of parallel legs move.
    canvas.setStyleSheet(leaf + u" { padding: 7px; }"_s);
    canvas.refresh();
    expect_as_fresh(canvas, "padded leaves");
}

// An insert, a delete or a move near the top changes the place of every rung
// below it, and nothing else of them: they are kept and renumbered, so the
// rungs built stay as many at either size, and the canvas is as fresh.
TEST_F(LadderReuse, EditsThatMoveEveryRungBuildOnlyTheRungsThatChanged)
{
    for (const int copies : {1, 3}) {
        SCOPED_TRACE(copies);
        const List base = json_parse(QByteArray(kRoutine)).as_dict().get(u"rungs"_s).as_list();
        List rungs;
        for (int c = 0; c < copies; ++c)
            for (const Value& r : base)
                rungs.append(r.deep_copy());
        Dict routine{{u"rungs"_s, Value(rungs)}};
        LadderCanvas canvas(routine, prompter);
        ASSERT_NO_FATAL_FAILURE(show_built(canvas));
        // The rung widgets built by one refresh.
        const auto built_by_refresh = [&canvas] {
            const std::vector<RungWidget*> before = canvas.rung_widgets();
            canvas.refresh();
            settle();
            return std::count_if(canvas.rung_widgets().begin(), canvas.rung_widgets().end(), [&](RungWidget* rw) {
                return std::find(before.begin(), before.end(), rw) == before.end();
            });
        };

        rungs.insert(0, base[3].deep_copy());
        EXPECT_EQ(built_by_refresh(), 1);
        expect_as_fresh(canvas, "a rung inserted at the top");

        rungs.remove_at(0);
        rungs.remove_at(0);
        EXPECT_EQ(built_by_refresh(), 0);
        expect_as_fresh(canvas, "two rungs deleted at the top");

        rungs.insert(0, rungs.take_at(rungs.size() - 1));
        EXPECT_EQ(built_by_refresh(), 0);
        expect_as_fresh(canvas, "the last rung moved to the top");

        // A kept rung acts on its new place.
        RungWidget* second = canvas.rung_widgets()[1];
        press(second->rail());
        settle();
        ASSERT_TRUE(canvas.context().selection.has_value());
        EXPECT_EQ(canvas.context().selection->index, 1);
        expect_as_fresh(canvas, "a moved rung selected");
    }
}

// A deleted rung waits for the event loop to be released; until then it is
// neither drawn nor the target of a click at the place it had.
TEST_F(LadderReuse, ADeletedRungIsGoneAtOnce)
{
    Dict routine = json_parse(QByteArray(kRoutine)).as_dict();
    LadderCanvas canvas(routine, prompter);
    ASSERT_NO_FATAL_FAILURE(show_built(canvas));
    List rungs = routine.get(u"rungs"_s).as_list();
    canvas.context().select(u"rung"_s, u"rungs"_s, rungs, rungs.size() - 1);
    settle();
    QPointer<RungWidget> last = canvas.rung_widgets().back();
    const QPoint inside = last->mapTo(canvas.content(), QPoint(last->width() / 2, last->height() - 3));
    key(&canvas, Qt::Key_Delete);
    ASSERT_FALSE(last.isNull());  // not released yet
    EXPECT_FALSE(last->isVisible());
    QWidget* under = canvas.content()->childAt(inside);
    EXPECT_TRUE(under != last.data() && !last->isAncestorOf(under));
    settle();
    EXPECT_TRUE(last.isNull());
    expect_as_fresh(canvas, "the last rung deleted");
}

// A committed comment changes the record without a rebuild: its rung stays
// through later refreshes, with the focus and what is typed after it.
TEST_F(LadderReuse, ACommittedCommentKeepsItsRungThroughLaterRefreshes)
{
    Dict routine = json_parse(QByteArray(kRoutine)).as_dict();
    LadderCanvas canvas(routine, prompter);
    ASSERT_NO_FATAL_FAILURE(show_built(canvas));
    canvas.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&canvas));
    List rungs = routine.get(u"rungs"_s).as_list();
    QPointer<QLineEdit> comment = canvas.rung_widgets()[2]->comment_edit();
    comment->setFocus();
    QTest::keyClicks(comment, u"!"_s);
    QTest::keyClick(comment, Qt::Key_Return);
    EXPECT_EQ(str(rungs[2], u"comment"), u"three!"_s);
    QTest::keyClicks(comment, u"?"_s);  // typed, not committed yet

    // Another rung edited and the canvas refreshed, as the designer does.
    rungs[0].as_dict().set(u"comment"_s, Value(u"renamed"_s));
    canvas.refresh();
    settle();
    ASSERT_FALSE(comment.isNull());
    EXPECT_EQ(canvas.rung_widgets()[2]->comment_edit(), comment.data());
    EXPECT_TRUE(comment->hasFocus());
    EXPECT_EQ(comment->text(), u"three!?"_s);

    // A click on another rung's element takes the focus to the canvas; the
    // comment's rung stays as it is.
    RungWidget* first = canvas.rung_widgets()[0];
    press(qobject_cast<LeafElementWidget*>(first->single_row()->child_widgets()[0]));
    settle();
    ASSERT_FALSE(comment.isNull());
    EXPECT_EQ(canvas.rung_widgets()[2]->comment_edit(), comment.data());
    EXPECT_EQ(comment->text(), u"three!?"_s);
}

}  // namespace
}  // namespace hmi::widgets::ladder

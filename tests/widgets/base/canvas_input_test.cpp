// Keys, the Run-mode Tab order and the pointer on the empty canvas.
#include "support/canvas_fixture.h"

#include "widgets/base/widget_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace hmi::widgets::test {
namespace {

// A window that hosts a canvas (its canvas host) and records the nudges
// handed to it.
class Host : public QWidget, public CanvasHost {
public:
    Host()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(canvas = new Canvas);
        canvas->set_host(this);
        show();
    }
    void _nudge_selected(int key, bool big_step) override { nudges.emplace_back(key, big_step); }
    Canvas* canvas = nullptr;
    std::vector<std::pair<int, bool>> nudges;
};

bool key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent ev(QEvent::KeyPress, k, mods);
    ev.setAccepted(false);
    QCoreApplication::sendEvent(w, &ev);
    return ev.isAccepted();
}

TEST(CanvasKeys, ArrowsGoToTheHostWindowOnlyWithASelectionInEditMode)
{
    Host host;
    Canvas& canvas = *host.canvas;
    auto* w = new TestWidget;
    canvas.add_widget(w);
    EXPECT_FALSE(key(&canvas, Qt::Key_Right));  // nothing selected: on to the window
    canvas._select_with_modifiers(w, Qt::NoModifier);
    EXPECT_TRUE(key(&canvas, Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_TRUE(key(&canvas, Qt::Key_Up, Qt::ControlModifier));
    EXPECT_FALSE(key(&canvas, Qt::Key_Escape));
    EXPECT_FALSE(key(&canvas, Qt::Key_A));
    EXPECT_EQ(host.nudges, (std::vector<std::pair<int, bool>>{{Qt::Key_Right, true}, {Qt::Key_Up, false}}));
    EXPECT_EQ(w->pos(), QPoint(0, 0));  // the canvas itself moves nothing

    // A window that is no host (a run-time popup) gets the key.
    Canvas bare;
    bare.show();
    auto* v = new TestWidget;
    bare.add_widget(v);
    bare._select_with_modifiers(v, Qt::NoModifier);
    EXPECT_FALSE(key(&bare, Qt::Key_Left));
    canvas.set_edit_mode(false);
    EXPECT_FALSE(key(&canvas, Qt::Key_Left));
}

class CanvasTabOrder : public CanvasTest {
protected:
    TestWidget* writable(QPoint pos, bool master = false)
    {
        canvas.set_master_edit_mode(master);
        TestWidget* w = add(pos);
        w->writable = true;
        canvas.set_master_edit_mode(false);
        return w;
    }
    QWidget* tab(bool next = true)
    {
        const bool handled = CanvasTestAccess::focus_step(canvas, next);
        EXPECT_TRUE(handled);
        return QApplication::focusWidget();
    }
};

TEST_F(CanvasTabOrder, ReadingOrderWrapsAndSkipsWhatCannotTakeInput)
{
    QApplication::setActiveWindow(&canvas);
    TestWidget* right_top = writable({500, 100});
    TestWidget* left_lower = writable({0, 101});  // one pixel lower: after
    TestWidget* master_same = writable({500, 100}, /*master=*/true);
    TestWidget* hidden = writable({10, 10});
    TestWidget* disabled = writable({20, 20});
    add({30, 30});  // not writable
    canvas.set_edit_mode(false);
    hidden->hide();
    disabled->setEnabled(false);
    canvas.setFocus();

    // From the canvas: the first for Tab, the last for Shift+Tab.
    EXPECT_EQ(tab(), right_top);
    EXPECT_EQ(tab(), master_same);  // equal position: the master layer after
    EXPECT_EQ(tab(), left_lower);
    EXPECT_EQ(tab(), right_top);  // wraps
    EXPECT_EQ(tab(false), left_lower);
    canvas.setFocus();
    EXPECT_EQ(tab(false), left_lower);

    // Focus on an inner control of a target counts as that target.
    auto* inner = new QWidget(right_top);
    inner->setFocusPolicy(Qt::StrongFocus);
    inner->show();
    inner->setFocus();
    EXPECT_EQ(tab(), master_same);

    // One target: Tab keeps it, handled.
    canvas.load_dict(Dict());
    canvas.clear_master();
    TestWidget* only = writable({5, 5});
    canvas.set_edit_mode(false);
    only->setFocus();
    EXPECT_EQ(tab(), only);
}

using CanvasPointer = CanvasTest;

void mouse(Canvas& c, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    send_mouse(&c, type, p, type == QEvent::MouseMove ? Qt::NoButton : button, held);
}

TEST_F(CanvasPointer, HoverZones)
{
    std::vector<QString> zones;
    QObject::connect(&canvas, &Canvas::zone_hovered, &canvas, [&](const QString& z) { zones.push_back(z); });
    mouse(canvas, QEvent::MouseMove, {45, 30});
    mouse(canvas, QEvent::MouseMove, {60, 40});  // same zone: nothing
    mouse(canvas, QEvent::MouseMove, {80, 30});
    mouse(canvas, QEvent::MouseMove, {10, 10});  // header band
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&canvas, &leave);
    EXPECT_EQ(zones, (std::vector<QString>{"A1", "B1", "", ""}));
    EXPECT_FALSE(canvas.hover_zone());
}

TEST_F(CanvasPointer, RubberBandAndClicks)
{
    TestWidget* g1 = add({100, 100}, QStringLiteral("g"));
    TestWidget* g2 = add({400, 300}, QStringLiteral("g"));
    TestWidget* other = add({200, 100});
    const Dict pipe{{QStringLiteral("from_id"), g1->widget_id}, {QStringLiteral("to_id"), other->widget_id}};
    CanvasTestAccess::connections(canvas).append(pipe);
    canvas.set_master_edit_mode(true);
    TestWidget* m = add({100, 200});
    canvas.set_master_edit_mode(false);

    // A band crossing one group member's edge selects the whole group.
    CanvasTestAccess::select_connection(canvas, pipe);
    clear_log();
    mouse(canvas, QEvent::MouseButtonPress, {140, 130});
    mouse(canvas, QEvent::MouseMove, {300, 90});  // up and right of the start
    mouse(canvas, QEvent::MouseMove, {170, 139});
    mouse(canvas, QEvent::MouseButtonRelease, {500, 500});  // the last move counts
    EXPECT_EQ(vec(canvas.selected_widgets()), (std::vector<HMIWidget*>{g1, g2}));
    EXPECT_FALSE(canvas.selected_connection());
    EXPECT_EQ(selected_signals.front(), nullptr);

    // Less than 4 pixels both ways is a click: the pipe near the press point.
    mouse(canvas, QEvent::MouseButtonPress, {170, 122});  // 3 from the pipe
    mouse(canvas, QEvent::MouseMove, {400, 400});
    mouse(canvas, QEvent::MouseMove, {173, 125});
    mouse(canvas, QEvent::MouseButtonRelease, {173, 125});
    EXPECT_TRUE(canvas.selected_widgets().isEmpty());
    ASSERT_TRUE(canvas.selected_connection());
    EXPECT_TRUE(canvas.selected_connection()->same_object(pipe));
    // Exactly 4 pixels makes a band (hitting nothing: two empty selections).
    clear_log();
    mouse(canvas, QEvent::MouseButtonPress, {600, 50});
    mouse(canvas, QEvent::MouseMove, {604, 50});
    mouse(canvas, QEvent::MouseButtonRelease, {604, 50});
    EXPECT_EQ(selected_signals, (std::vector<HMIWidget*>{nullptr, nullptr}));
    EXPECT_FALSE(canvas.selected_connection());

    // Master editing: the band takes master widgets only, groups from both.
    m->group_id = QStringLiteral("g");
    canvas.set_master_edit_mode(true);
    mouse(canvas, QEvent::MouseButtonPress, {90, 190});
    mouse(canvas, QEvent::MouseMove, {500, 500});
    mouse(canvas, QEvent::MouseButtonRelease, {500, 500});
    EXPECT_EQ(vec(canvas.selected_widgets()), (std::vector<HMIWidget*>{m, g1, g2}));
    canvas.set_master_edit_mode(false);

    // Armed pipe tool: no band, no selection change; a pending anchor is
    // cancelled by a click.
    std::vector<QString> texts;
    QObject::connect(&canvas, &Canvas::connect_feedback, &canvas, [&](const QString& t) { texts.push_back(t); });
    CanvasTestAccess::set_connect_from(canvas, g1);
    mouse(canvas, QEvent::MouseButtonPress, {600, 50});
    mouse(canvas, QEvent::MouseMove, {700, 150});
    mouse(canvas, QEvent::MouseButtonRelease, {700, 150});
    EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("Connect Pipe cancelled \u2014 clicked empty canvas.")});
    EXPECT_EQ(canvas.connect_from(), nullptr);
    mouse(canvas, QEvent::MouseButtonRelease, {700, 150});
    EXPECT_EQ(texts.size(), 1u);
}

// Records the entries of the menus it is given and how they stand.
class MenuPrompter : public RecordingPrompter {
public:
    QStringList entries;  // text, then "+" when enabled or "-"

protected:
    QAction* do_exec_menu(QMenu* menu, const QPoint& global_pos) override
    {
        for (const QAction* a : menu->actions()) {
            if (!a->isSeparator())
                entries << a->text() + (a->isEnabled() ? u'+' : u'-');
        }
        return RecordingPrompter::do_exec_menu(menu, global_pos);
    }
};

TEST_F(CanvasPointer, ContextMenuOnTheEmptyCanvas)
{
    MenuPrompter prompts;
    canvas.set_prompter(&prompts);
    QGuiApplication::clipboard()->clear();
    TestWidget* w = add();
    const auto open_menu = [&] {
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(600, 50), canvas.mapToGlobal(QPoint(600, 50)));
        QCoreApplication::sendEvent(&canvas, &ev);
    };
    open_menu();
    const bool paste = clipboard_has_widgets();
    EXPECT_EQ(prompts.entries, (QStringList{QStringLiteral("Copy\tCtrl+C-"),
                                            QStringLiteral("Paste\tCtrl+V") + (paste ? u'+' : u'-'),
                                            QStringLiteral("Select All\tCtrl+A+")}));
    prompts.entries.clear();
    prompts.answer(QStringLiteral("Select All"));
    open_menu();
    EXPECT_EQ(canvas.selected_widgets(), QList<HMIWidget*>{w});
    prompts.entries.clear();
    open_menu();
    EXPECT_EQ(prompts.entries.first(), QStringLiteral("Copy\tCtrl+C+"));

    // A right-click on a widget opens only the widget's own menu.
    prompts.entries.clear();
    QContextMenuEvent on_widget(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(w, &on_widget);
    EXPECT_TRUE(prompts.entries.isEmpty());

    // Outside Edit mode: no menu.
    canvas.set_edit_mode(false);
    open_menu();
    EXPECT_TRUE(prompts.entries.isEmpty());
}

}  // namespace
}  // namespace hmi::widgets::test

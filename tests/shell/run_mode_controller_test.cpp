// The Edit/Run switch driven without a window: a real session, canvas,
// screen bar and screen controller, and hooks that record what the window
// would do.
#include "shell/run_mode_controller.h"

#include "controller_host.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "runtime/operator_session.h"
#include "runtime/project_session.h"
#include "screen_layouts.h"
#include "shell/popup_controller.h"
#include "shell/screen_bar.h"
#include "shell/screen_controller.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/numeric_display.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include "shell/canvas_scroll_area.h"

#include <QScrollArea>

#include <gtest/gtest.h>

#include <QPointer>

#include <memory>
#include <stdexcept>

namespace hmi {
namespace {

using test::labels_layout;
using test::labels_of;
using test::labels_on;

using Host = test::ControllerHost;

QAction* checkable(QObject* parent)
{
    auto* a = new QAction(parent);
    a->setCheckable(true);
    return a;
}

class RunModeControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One screen over a master; a second screen without one.
        ProjectDocument doc = blank_project(List());
        doc.set(u"screens",
                List{Value(Dict{{"screen_id", Value(1)}, {"name", Value("A")}, {"master_id", Value(1)},
                                {"canvas", Value(labels_layout({"a1"}))}}),
                     Value(Dict{{"screen_id", Value(2)}, {"name", Value("B")},
                                {"canvas", Value(labels_layout({"b1"}))}})});
        doc.set(u"masters", List{Value(Dict{{"master_id", Value(1)}, {"name", Value("Header")},
                                            {"canvas", Value(labels_layout({"m1"}))}})});
        host.session = std::make_unique<ProjectSession>(std::move(doc));
        screens.attach(&canvas, &bar, {});
        screens.show_first_screen();

        RunModeController::Views v;
        v.edit = edit;
        v.fullscreen = checkable(&host.window);
        v.ai_panel = checkable(&host.window);
        v.connect_pipe = checkable(&host.window);
        v.grid_toggle = checkable(&host.window);
        v.canvas = &canvas;
        v.screen_bar = &bar;
        v.scroll = &scroll;
        v.left_dock = &left;
        v.right_dock = &right;
        v.ai_panel_widget = &ai;
        v.properties = &props;
        v.mode_label = &mode;
        v.user_badge = &badge;
        v.comms_overlay = &overlay;
        v.shutdown_button = &shutdown;
        RunModeController::Hooks h;
        h.runtime_edition = [this] { return runtime; };
        h.auto_connect = [this] { ++connects; };
        h.disconnect = [this] { ++disconnects; };
        h.close_service_windows = [this] { ++teardowns; };
        h.connect_write_signals = [this] { call_failing(u"write signals"); };
        h.combo_items = [this]() -> ComboItems* {
            call_failing(u"combo items");
            return nullptr;
        };
        ctl.attach(std::move(v), std::move(h));
        // As the window's command table wires the Edit/Run action.
        QObject::connect(edit, &QAction::toggled, &ctl, &RunModeController::toggle);
    }

    void call_failing(QStringView step)
    {
        // Fails once: leaving goes through the same hooks.
        if (!fail_at.isEmpty() && step == fail_at) {
            fail_at.clear();
            throw std::runtime_error("step failed");
        }
    }
    void add_label(const QString& label)
    {
        auto w = widgets::create_widget(u"StaticLabel");
        w->from_dict(Dict{{QStringLiteral("label"), label}});
        canvas.add_widget(w.release(), QPoint(400, 300));
    }
    ProjectSession& session() { return *host.session; }

    Host host;
    QAction* edit = checkable(&host.window);
    widgets::Canvas canvas;
    ScreenBar bar{nullptr, &host.prompter};
    CanvasScrollArea scroll;
    QWidget left, right, ai, props, overlay, shutdown;
    QLabel mode;
    QPushButton badge;
    ScreenController screens{host};
    PopupController popups{host};
    RunModeController ctl{host, screens, popups};
    QString fail_at;
    bool runtime = false;
    int connects = 0;
    int disconnects = 0;
    int teardowns = 0;
};

// A failure part-way through the entry leaves again at once, and leaving
// undoes only the phases that had begun.
TEST_F(RunModeControllerTest, AFailedEntryUndoesOnlyThePhasesThatRan)
{
    struct Case {
        const char* step;
        int teardowns;    // the run-time state was left (phase 3)
        int disconnects;  // the designer's connections ended (phase 5)
    };
    for (const Case& c : {Case{"combo items", 1, 0}, Case{"write signals", 1, 1}, Case{"", 0, 0}}) {
        SCOPED_TRACE(c.step);
        fail_at = QString::fromLatin1(c.step);
        teardowns = disconnects = 0;
        edit->setChecked(true);
        if (*c.step == '\0') {
            // Nothing fails: Run mode, then back to Edit mode.
            EXPECT_EQ(ctl.phases_done(), 6);
            EXPECT_EQ(mode.text(), QStringLiteral("RUN MODE"));
            EXPECT_FALSE(canvas.edit_mode());
            edit->setChecked(false);
            EXPECT_EQ(disconnects, 1);
            EXPECT_EQ(teardowns, 1);
            continue;
        }
        EXPECT_FALSE(edit->isChecked());
        EXPECT_EQ(ctl.phases_done(), 0);
        EXPECT_FALSE(session().run_mode());
        EXPECT_FALSE(session().operator_session().logged_in());
        EXPECT_TRUE(canvas.edit_mode());
        EXPECT_TRUE(overlay.isHidden());
        EXPECT_EQ(teardowns, c.teardowns);
        EXPECT_EQ(disconnects, c.disconnects);
        EXPECT_NE(mode.text(), QStringLiteral("RUN MODE"));
    }
}

// A routine that does not compile is shown in the status bar at Run entry,
// beside the "Logic Editor" box.
TEST_F(RunModeControllerTest, LoadProblemsOfTheLogicReachTheStatusBar)
{
    session().document().set(u"logic_routines",
                             List{Value(Dict{{"name", Value("Main")}, {"source", Value("x := ;")},
                                             {"is_main", Value(true)}, {"enabled", Value(true)}})});
    edit->setChecked(true);
    ASSERT_EQ(ctl.phases_done(), 6);
    ASSERT_EQ(host.prompter.calls().size(), 1u);
    const QString problem = host.prompter.calls()[0].text;
    EXPECT_TRUE(problem.startsWith(QStringLiteral("'Main': "))) << qPrintable(problem);
    EXPECT_TRUE(host.statuses.contains(QStringLiteral("Logic load problem: ") + problem))
        << qPrintable(host.statuses.join(u'\n'));
    edit->setChecked(false);
}

// Run mode shows the current screen as stored, edits included, over its
// master, at zoom 1 and in Run behaviour; leaving gives the designer's zoom
// back and keeps the screen's widgets in its own record.
TEST_F(RunModeControllerTest, TheRunScreenIsTheStoredScreenAndLeavingRestoresTheDesigner)
{
    canvas._set_zoom(1.5);
    add_label("a2");
    edit->setChecked(true);
    ASSERT_EQ(ctl.phases_done(), 6);
    EXPECT_EQ(labels_of(screens.screens()[0].as_dict().get(u"canvas")), (QStringList{"a1", "a2"}));
    EXPECT_EQ(labels_on(canvas.widgets()), (QStringList{"a1", "a2"}));
    EXPECT_EQ(labels_on(canvas.master_widgets()), QStringList{"m1"});
    EXPECT_DOUBLE_EQ(canvas.zoom(), 1.0);
    for (const QList<widgets::HMIWidget*>* layer : {&canvas.widgets(), &canvas.master_widgets()})
        for (const widgets::HMIWidget* w : *layer)
            EXPECT_FALSE(w->edit_mode());
    EXPECT_EQ(screens.canvas_screen_id, Value(1));
    EXPECT_EQ(connects, 1);

    edit->setChecked(false);
    EXPECT_DOUBLE_EQ(canvas.zoom(), 1.5);
    EXPECT_TRUE(canvas.edit_mode());
    EXPECT_EQ(labels_on(canvas.widgets()), (QStringList{"a1", "a2"}));
    EXPECT_EQ(labels_of(screens.screens()[1].as_dict().get(u"canvas")), QStringList{"b1"});
    EXPECT_EQ(labels_of(host.session->document().masters()[0].as_dict().get(u"canvas")), QStringList{"m1"});
}

// Run mode needs the screen in Run behaviour with the live values. The
// runtime's screen, laid out at the load and untouched since, is kept as it
// is; an edit since, or the designer, lays it out afresh.
TEST_F(RunModeControllerTest, TheRuntimeKeepsTheScreenItLaidOutAtTheLoad)
{
    struct Case {
        const char* what;
        bool runtime;
        bool edited;
        bool kept;
    };
    for (const Case& c : {Case{"the runtime, untouched", true, false, true},
                          Case{"the runtime, edited since", true, true, false},
                          Case{"the designer", false, false, false}}) {
        SCOPED_TRACE(c.what);
        runtime = c.runtime;
        Dict layout = labels_layout({"a1"});
        layout.get(u"widgets").as_list().append(Value(Dict{{"type", Value("NumericDisplay")}, {"x", Value(300)},
                                                           {"y", Value(200)}, {"tag_name", Value("Level")}}));
        screens.screens()[0].as_dict().set(QStringLiteral("canvas"), Value(layout));
        screens.show_first_screen();
        if (c.edited)
            add_label("a2");
        session().tag_cache().set(QStringLiteral("Level"), Value(42));
        const QList<QPointer<widgets::HMIWidget>> before(canvas.widgets().begin(), canvas.widgets().end());

        edit->setChecked(true);
        ASSERT_EQ(ctl.phases_done(), 6);
        EXPECT_EQ(canvas.widgets().size(), c.edited ? 3 : 2);
        EXPECT_EQ(before.first() == canvas.widgets().first(), c.kept);
        widgets::NumericDisplay* display = nullptr;
        for (widgets::HMIWidget* w : canvas.widgets()) {
            EXPECT_FALSE(w->edit_mode());
            if (auto* nd = qobject_cast<widgets::NumericDisplay*>(w))
                display = nd;
        }
        ASSERT_NE(display, nullptr);
        EXPECT_TRUE(display->value_text().startsWith(QStringLiteral("42")))
            << display->value_text().toStdString();
        EXPECT_EQ(labels_on(canvas.master_widgets()), QStringList{"m1"});
        EXPECT_EQ(screens.canvas_screen_id, Value(1));
        edit->setChecked(false);
    }
}

}  // namespace
}  // namespace hmi

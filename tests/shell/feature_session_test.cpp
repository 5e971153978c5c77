// What the features get of the session and the window: the registered
// modules, the session's hooks through a real stay in Run mode, the shared
// ticks and the typed store lookup from a screen's and a popup's canvas.
#include "window_fixture.h"

#include "shell/feature_modules.h"
#include "shell/popup_controller.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/base/dialog_popup.h"
#include "widgets/types/widget_types.h"

#include <QAction>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

namespace hmi::test {
namespace {

// A feature's run-time store that writes down every hook it hears.
class RecordingPart : public SessionPart {
public:
    RecordingPart(QStringList& heard, QStringList& sequence, const char* who)
        : heard_(heard), sequence_(sequence), who_(QString::fromLatin1(who))
    {
    }
    void run_starting(ProjectSession& s) override { note("run_starting", s); }
    void run_started(ProjectSession& s) override { note("run_started", s); }
    void run_stopping(ProjectSession& s) override { note("run_stopping", s); }
    void tags_changed(ProjectSession& s) override { note("tags_changed", s); }
    void project_saved(ProjectSession& s, const QString& path) override
    {
        note("project_saved", s);
        saved_to = path;
    }
    void project_closing(ProjectSession& s) override { note("project_closing", s); }
    void detach(ProjectSession& s) override { note("detach", s); }

    QString saved_to;

private:
    void note(const char* hook, ProjectSession& s)
    {
        // Where a Run stands when the hook is heard: in Run mode or not, a
        // main driver or none, STARTUP still owed or not.
        QString where = QString::fromLatin1(hook);
        if (QStringList{"run_starting", "run_started", "run_stopping"}.contains(where))
            where += s.main_driver() ? QStringLiteral(" connected") : QStringLiteral(" unconnected");
        heard_.append(where);
        sequence_.append(who_ + u' ' + QString::fromLatin1(hook));
    }
    QStringList& heard_;
    QStringList& sequence_;
    QString who_;
};

// A second part, attached after the first, to show the order.
class LaterPart : public RecordingPart {
    using RecordingPart::RecordingPart;
};

class RecordingModule : public FeatureModule {
public:
    explicit RecordingModule(QStringList& heard) : heard_(heard) {}
    QString name() const override { return QStringLiteral("recording"); }
    void attach(ProjectSession& session, FeatureHost&) override
    {
        session.attach(std::make_unique<RecordingPart>(heard_, sequence_, "first"));
        session.attach(std::make_unique<LaterPart>(later_, sequence_, "later"));
    }
    QStringList later_;
    // Both parts' hooks, as they were heard.
    QStringList sequence_;

private:
    QStringList& heard_;
};

class FeatureSessionTest : public WindowTest {
protected:
    std::unique_ptr<MainWindow> window_with_recorder()
    {
        auto module = std::make_unique<RecordingModule>(heard_);
        module_ = module.get();
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.power_command_runner = power_.runner();
        options.feature_modules = make_feature_modules();
        options.feature_modules->push_back(std::move(module));
        return std::make_unique<MainWindow>(std::move(options));
    }
    QStringList heard_;
    RecordingModule* module_ = nullptr;
};

TEST(FeatureRegistration, EveryFeatureModuleIsRegisteredOnceInFolderOrder)
{
    const std::vector<const FeatureRegistration*> registrations = registered_features();
    QStringList names;
    for (const FeatureRegistration* r : registrations)
        names.append(QString::fromLatin1(r->feature));
    // The features' folder order, each once.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    for (const char* expected : {"brief", "builds", "bundles", "help", "label_print", "launcher", "plc_export",
                                 "webviewer"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;

    // Every module answers to its feature's name, in the same order, and a
    // second list is made of new modules.
    const std::vector<std::unique_ptr<FeatureModule>> first = make_feature_modules();
    const std::vector<std::unique_ptr<FeatureModule>> second = make_feature_modules();
    ASSERT_EQ(first.size(), registrations.size());
    ASSERT_EQ(second.size(), registrations.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i]->name(), names[qsizetype(i)]);
        EXPECT_EQ(second[i]->name(), names[qsizetype(i)]);
        EXPECT_NE(first[i].get(), second[i].get());
    }
}

TEST_F(FeatureSessionTest, APartHearsARunsEntryTwiceAndItsExitInOrder)
{
    auto w = window_with_recorder();
    ProjectSession& s = w->session();
    // The Run's hooks only (connecting to the Simulator changes the tags).
    const auto run_hooks = [this] { return heard_.filter(QStringLiteral("run_")); };
    heard_.clear();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        w->_act_edit->setChecked(true);
        // Entry: before anything connects; the designer then connects to
        // its Simulator. STARTUP and the first scan wait for the connection,
        // and so does the second hook.
        EXPECT_EQ(run_hooks(), QStringList{"run_starting unconnected"});
        EXPECT_TRUE(s.main_driver() != nullptr);
        ASSERT_TRUE(wait_until([&] { return run_hooks().size() == 2; }));
        EXPECT_EQ(run_hooks()[1], "run_started connected");

        // Exit: after SHUTDOWN, while the connection still stands.
        w->_act_edit->setChecked(false);
        EXPECT_EQ(run_hooks(), (QStringList{"run_starting unconnected", "run_started connected",
                                        "run_stopping connected"}));
        EXPECT_FALSE(s.main_driver());
        heard_.clear();
    }
    // The part attached later hears the same, after the first.
    EXPECT_EQ(module_->later_.filter(QStringLiteral("run_")).size(), 6);
}

TEST_F(FeatureSessionTest, ARunLeftBeforeItsConnectionsSettledNeverHearsItStarted)
{
    auto w = window_with_recorder();
    ProjectSession& s = w->session();
    heard_.clear();
    // A Run whose auto-connect never comes: STARTUP waits for it (until its
    // deadline), and so does run_started.
    s.begin_run_mode();
    s.start_run_logic();
    for (int i = 0; i < 3; ++i)
        s._on_logic_tick();
    EXPECT_EQ(heard_, QStringList{"run_starting unconnected"});
    s.stop_run_logic();
    EXPECT_EQ(heard_, (QStringList{"run_starting unconnected", "run_stopping unconnected"}));
    // A stop without a start tells nobody.
    s.stop_run_logic();
    EXPECT_EQ(heard_.size(), 2);
}

TEST_F(FeatureSessionTest, TagChangesSavesAndTheCloseReachEveryPartLastFirstOnClose)
{
    auto w = window_with_recorder();
    heard_.clear();
    module_->later_.clear();
    w->session().tags_changed();
    const QString file = dir_.filePath(QStringLiteral("Line.hmi"));
    w->_save_project(file);
    EXPECT_EQ(heard_, (QStringList{"tags_changed", "project_saved"}));
    EXPECT_EQ(w->session().part<RecordingPart>()->saved_to, file);

    // A Run still on when the project closes ends for the parts first.
    w->_act_edit->setChecked(true);
    heard_.clear();
    module_->later_.clear();
    module_->sequence_.clear();
    w->_unsaved = false;
    w->_files.new_project();
    EXPECT_EQ(heard_.mid(0, 2), (QStringList{"run_stopping connected", "project_closing"}));
    EXPECT_EQ(heard_.last(), "detach");
    EXPECT_EQ(module_->later_.mid(0, 2), (QStringList{"run_stopping connected", "project_closing"}));
    // The Run ends in attach order; the close and the detach come last first.
    EXPECT_EQ(module_->sequence_.mid(0, 6),
              (QStringList{"first run_stopping", "later run_stopping", "later project_closing",
                           "first project_closing", "later detach", "first detach"}));
}

TEST_F(FeatureSessionTest, AWidgetOnAPopupFindsTheSameStoreAsOneOnTheScreen)
{
    widgets::register_widget_types();
    auto w = window_with_recorder();
    w->show();
    const Dict button{{QStringLiteral("type"), QStringLiteral("PushButton")},
                      {QStringLiteral("x"), 10},
                      {QStringLiteral("y"), 10},
                      {QStringLiteral("w"), 80},
                      {QStringLiteral("h"), 30}};
    w->_doc().set(u"dialogs",
                  List{Value(Dict{{QStringLiteral("dialog_id"), 1},
                                  {QStringLiteral("name"), QStringLiteral("Pump")},
                                  {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), List{button}}}}})});
    widgets::HMIWidget* on_screen = add_widget(*w);
    w->_act_edit->setChecked(true);
    w->_popups_ctl->open_dialog_by_id(1);
    widgets::DialogPopup* popup = w->_popups_ctl->popup(1);
    ASSERT_NE(popup, nullptr);
    ASSERT_FALSE(popup->canvas->widgets().isEmpty());
    widgets::HMIWidget* on_popup = popup->canvas->widgets().first();

    RecordingPart* store = w->session().part<RecordingPart>();
    ASSERT_NE(store, nullptr);
    for (widgets::HMIWidget* widget : {on_screen, on_popup}) {
        widgets::CanvasInterface* canvas = widgets::CanvasInterface::of(widget);
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->store<RecordingPart>(), store);
        // The exact type: a part of another type is another store.
        EXPECT_EQ(canvas->store<LaterPart>(), w->session().part<LaterPart>());
        EXPECT_NE(static_cast<SessionPart*>(canvas->store<LaterPart>()), static_cast<SessionPart*>(store));
    }
    w->_act_edit->setChecked(false);

    // The next project's canvas finds the next project's store; a canvas of
    // no project finds none.
    w->_unsaved = false;
    w->_files.new_project();
    widgets::HMIWidget* next = add_widget(*w);
    EXPECT_EQ(widgets::CanvasInterface::of(next)->store<RecordingPart>(), w->session().part<RecordingPart>());
    widgets::Canvas bare;
    EXPECT_EQ(bare.store<RecordingPart>(), nullptr);
}

TEST(SessionTicks, HandlersRunInSubscriptionOrderUntilUnsubscribed)
{
    ProjectSession s(blank_project(List()));
    QStringList ran;
    TickSubscription twin = s.subscribe_tick(SessionTick::TwinUpdate, [&] { ran.append("twin"); });
    TickSubscription trend = s.subscribe_tick(SessionTick::TrendSampling, [&] { ran.append("trend"); });
    TickSubscription xy = s.subscribe_tick(SessionTick::XyChartSampling, [&] { ran.append("xy"); });
    TickSubscription failing = s.subscribe_tick(SessionTick::TrendSampling, [] { throw std::runtime_error("x"); });
    TickSubscription second = s.subscribe_tick(SessionTick::TrendSampling, [&] { ran.append("trend 2"); });

    // The sampling ticks run in Run mode only; trend sampling comes before
    // the twin update on the same timer, a failing handler stops no other.
    EXPECT_FALSE(s.trend_timer()->isActive());
    s.begin_run_mode();
    ASSERT_TRUE(s.trend_timer()->isActive());
    ASSERT_TRUE(s.xy_chart_timer()->isActive());
    // One timeout of each timer, as they come.
    ASSERT_TRUE(wait_until([&] { return ran.contains("xy") && ran.contains("twin"); }));
    s.stop_run_logic();
    const QStringList trend_tick{"trend", "trend 2", "twin"};
    EXPECT_EQ(ran.mid(ran.indexOf("trend"), 3), trend_tick);

    // An ended subscription runs no more, a moved one still runs.
    ran.clear();
    trend.reset();
    TickSubscription moved = std::move(second);
    EXPECT_FALSE(second);
    s._on_trend_tick();
    s._on_twin_tick();
    EXPECT_EQ(ran, (QStringList{"trend 2", "twin"}));
    EXPECT_FALSE(s.trend_timer()->isActive());
}

TEST(SessionTicks, TheJobPollRunsWhileAJobIsPending)
{
    ProjectSession s(blank_project(List()));
    int pending_a = 0;
    int pending_b = 0;
    TickSubscription a = s.subscribe_job_poll([&] { return pending_a > 0 && --pending_a > 0; });
    TickSubscription b = s.subscribe_job_poll([&] { return pending_b > 0 && --pending_b > 0; });
    EXPECT_FALSE(s.sql_cell_timer()->isActive());
    EXPECT_THROW(s.subscribe_tick(SessionTick::JobPoll, [] {}), std::logic_error);

    pending_a = 1;
    pending_b = 3;
    s.wake_job_poll();
    ASSERT_TRUE(s.sql_cell_timer()->isActive());
    EXPECT_EQ(s.sql_cell_timer()->interval(), SQL_CELL_POLL_MS);
    s._poll_sql_cell_jobs();
    EXPECT_TRUE(s.sql_cell_timer()->isActive());  // b still has two
    s._poll_sql_cell_jobs();
    EXPECT_TRUE(s.sql_cell_timer()->isActive());
    s._poll_sql_cell_jobs();
    EXPECT_FALSE(s.sql_cell_timer()->isActive());
    EXPECT_EQ(pending_a + pending_b, 0);
}

TEST(SessionTicks, ASubscriptionOutlivingItsSessionIsHarmless)
{
    TickSubscription kept;
    {
        ProjectSession s(blank_project(List()));
        kept = s.subscribe_tick(SessionTick::TrendSampling, [] {});
        EXPECT_TRUE(kept);
    }
    EXPECT_FALSE(kept);
    kept.reset();
}

}  // namespace
}  // namespace hmi::test

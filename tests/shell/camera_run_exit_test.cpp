// Leaving Run mode releases every camera that runs off screen before the
// logic's SHUTDOWN: no part hears the run stop while one still captures.
#include "window_fixture.h"

#include "runtime/camera_host.h"
#include "shell/feature_modules.h"
#include "support/scripted_video_source.h"
#include "widgets/types/camera_capture.h"
#include "widgets/types/camera_widget.h"

#include <QAction>
#include <QPointer>

namespace hmi::test {
namespace {

// Notes how many cameras the host still holds when the run stops.
class StopWatcher : public SessionPart {
public:
    // The vector is the test's own. It is declared outside the block that holds the window, so it
    // outlives every watcher that writes to it.
    explicit StopWatcher(std::vector<std::size_t>& held) : held_(held) {}
    void run_stopping(ProjectSession& s) override
    {
        // A session without a camera host records 99, so a missing host cannot pass for one that
        // holds no cameras, which records 0.
        const CameraHostPart* host = s.part<CameraHostPart>();
        held_.push_back(host ? host->detached().size() : 99);
    }

private:
    std::vector<std::size_t>& held_;
};

// Brings a StopWatcher into each session it is attached to. All of them append to the one vector,
// so its size is the number of run stops heard.
class WatcherModule : public FeatureModule {
public:
    explicit WatcherModule(std::vector<std::size_t>& held) : held_(held) {}
    QString name() const override { return QStringLiteral("stop_watcher"); }
    void attach(ProjectSession& session, FeatureHost&) override
    {
        session.attach(std::make_unique<StopWatcher>(held_));
    }

private:
    std::vector<std::size_t>& held_;
};

class CameraRunExitTest : public WindowTest {};

TEST_F(CameraRunExitTest, RunModeExitReleasesEveryDetachedCameraBeforeTheRunStops)
{
    auto script = std::make_shared<ScriptedVideoScript>();
    script->frames = {solid_frame(8, 6, 1, 1, 1)};
    script->loop = true;
    // The factory is set for the whole program, not for one window, so the test clears it again at
    // its end. The lambda shares ownership of the script.
    widgets::set_camera_source_factory(
        [script](const QString&, const QString&) { return std::make_unique<ScriptedVideoSource>(script); });
    std::vector<std::size_t> held;
    {
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.power_command_runner = power_.runner();
        options.feature_modules = make_feature_modules();
        // Added behind the regular modules, so the session has its usual parts, the camera host
        // among them, and the watcher besides.
        options.feature_modules->push_back(std::make_unique<WatcherModule>(held));
        auto w = std::make_unique<MainWindow>(std::move(options));
        ProjectSession& s = w->session();
        CameraHostPart* host = s.part<CameraHostPart>();
        ASSERT_NE(host, nullptr);
        w->_act_edit->setChecked(true);
        // Both camera records below name this tag in keep_running_tag, so it is set before the
        // first cold start.
        s.tag_cache().set(QStringLiteral("KEEP"), Value(true));
        QList<QPointer<QObject>> cameras;
        for (const char* id : {"11112222333344445555666677778888", "99990000aaaabbbbccccddddeeeeffff"}) {
            Dict rec;
            rec.set(QStringLiteral("type"), Value(QStringLiteral("CameraWidget")));
            rec.set(QStringLiteral("widget_id"), Value(QString::fromLatin1(id)));
            rec.set(QStringLiteral("source_type"), Value(QStringLiteral("USB Camera")));
            rec.set(QStringLiteral("keep_running_tag"), Value(QStringLiteral("KEEP")));
            HostedCamera* cam = host->cold_start(rec);
            ASSERT_NE(cam, nullptr);
            // A QPointer turns null when its object is destroyed, so the test can watch the
            // cameras go without touching the HostedCamera pointers after the host has let go of
            // them.
            cameras.append(cam->camera_object());
        }
        // Without two cameras held at this point, the 0 expected after the run stops would prove
        // nothing.
        ASSERT_EQ(host->detached().size(), 2u);
        w->_act_edit->setChecked(false);
        // One entry means the stop was heard exactly once. It also guards the next line, as
        // front() on an empty vector is undefined.
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held.front(), 0u);
        EXPECT_TRUE(wait_until([&] {
            // Objects given to deleteLater() are not destroyed by plain event processing at this
            // loop level, so their deferred deletes are sent explicitly on each try.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return cameras[0].isNull() && cameras[1].isNull();
        }));
    }
    // Capture threads may end a little after the window is gone. The wait lets them finish before
    // the factory is cleared.
    wait_until([] { return widgets::CaptureThread::live_count() == 0; });
    widgets::set_camera_source_factory(nullptr);
}

// Entering Run mode in the designer lays the screen out afresh: each camera
// on it starts one capture, not one on the widget being replaced and another
// on its replacement.
TEST_F(CameraRunExitTest, EnteringRunModeStartsOneCaptureForEachCamera)
{
    auto script = std::make_shared<ScriptedVideoScript>();
    script->frames = {solid_frame(8, 6, 1, 1, 1)};
    script->loop = true;
    // The factory writes to this list by reference, so it is declared ahead of the window and
    // outlives it. Each source opened adds one "kind:target" entry.
    QStringList started;
    widgets::set_camera_source_factory([script, &started](const QString& kind, const QString& target) {
        started.append(kind + u':' + target);
        return std::make_unique<ScriptedVideoSource>(script);
    });
    List cameras;
    for (const char* id : {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"})
        cameras.append(Value(Dict{{"type", Value("CameraWidget")},
                                  {"widget_id", Value(id)},
                                  {"source_type", Value("Network Camera")},
                                  {"network_url", Value(QStringLiteral("http://127.0.0.1:9/%1").arg(QLatin1StringView(id)))}}));
    ProjectDocument doc = blank_project(List());
    doc.screens()[0].as_dict().set(QStringLiteral("canvas"), Value(Dict{{"widgets", Value(cameras)}}));
    {
        std::unique_ptr<MainWindow> w = shown_window_on(doc);
        EXPECT_TRUE(started.isEmpty());  // Edit mode opens nothing
        w->_act_edit->setChecked(true);
        // Two cameras give two entries. If the replaced widgets had started captures as well,
        // there would be four.
        EXPECT_EQ(started.size(), 2) << started.join(u' ').toStdString();
        EXPECT_EQ(widgets::CaptureThread::live_count(), 2);
        w->_act_edit->setChecked(false);
        // The list only grows, so an unchanged size shows that going back to Edit mode opened no
        // further source.
        EXPECT_EQ(started.size(), 2);
    }
    // The count is checked straight after this call with no wait between, so the test relies on
    // stop_all() returning only once the captures have ended.
    widgets::CaptureThread::stop_all();
    EXPECT_EQ(widgets::CaptureThread::live_count(), 0);
    widgets::set_camera_source_factory(nullptr);
}

}  // namespace
}  // namespace hmi::test

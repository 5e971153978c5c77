// Tags and off-screen sessions: triggers by plain truth, the select rule,
// keep-running from the cache, the six teardown conditions, detach and
// reattach, every release path, cold starts and where results are written.
#include "camera_fixture.h"

#include <QPointer>

namespace hmi::test {

namespace {

// Counts the vision passes and writes one result per pass.
class CountingVision : public widgets::CameraVision {
public:
    // Forced passes come from a trigger edge and the others from continuous analysis. The written
    // value is the running total, so the host gets one write per pass.
    void run_vision(CameraWidget& camera, const vision::BgrFrame&, bool force) override
    {
        (force ? forced : continuous)++;
        camera.write_result(QStringLiteral("RESULT"), Value(forced + continuous));
    }
    int forced = 0;
    int continuous = 0;
};

}  // namespace

TEST_F(CameraTest, TriggersRiseOnPlainTruthAndOnlyInTriggerMode)
{
    CountingVision vision;
    widgets::set_camera_vision(&vision);
    CameraWidget* w = camera(usb_record(QStringLiteral("t1")));
    w->vision_trigger_mode = QStringLiteral("On Trigger Tag");
    w->vision_trigger_tag = QStringLiteral("TRIG");
    CameraWidgetProbe::run_mode_quietly(*w);
    EXPECT_TRUE(w->all_tags().contains(QStringLiteral("TRIG")));
    // Before a frame: the edge is remembered, nothing is analysed.
    w->receive_tag(QStringLiteral("TRIG"), Value(true));
    // The edge is used up even though no frame was there to analyse, so the tag has to fall before
    // it can rise again.
    EXPECT_EQ(vision.forced, 0);
    w->receive_tag(QStringLiteral("TRIG"), Value(false));
    // Puts a frame in place by hand; no capture runs in this test.
    w->_last_usb_frame = solid_frame(4, 4, 0, 0, 0);
    struct Step {
        Value value;
        int forced_after;
    };
    // A pass needs a change from false to true, so the repeated true adds nothing. Text counts as
    // true whenever it is not empty: "0" and "false" both trigger, while an empty string, 0 and
    // null only reset the edge.
    const Step steps[] = {{Value(true), 1}, {Value(true), 1}, {Value(false), 1}, {Value(true), 2},
                          {Value(QString()), 2}, {Value(QStringLiteral("0")), 3}, {Value(0), 3},
                          {Value(0.5), 4}, {Value(), 4}, {Value(QStringLiteral("false")), 5}};
    for (const Step& s : steps) {
        w->receive_tag(QStringLiteral("TRIG"), s.value);
        EXPECT_EQ(vision.forced, s.forced_after) << json_dump_compact(s.value).constData();
    }
    EXPECT_EQ(vision.continuous, 0);
    // Results go through the host's write path, from the logic.
    ASSERT_EQ(host.writes.size(), 5u);
    EXPECT_EQ(host.writes[0].tag, u"RESULT");
    EXPECT_EQ(host.writes[0].origin, WriteOrigin::Logic);

    w->vision_trigger_mode = QStringLiteral("Continuous");
    // Outside trigger mode the camera no longer asks for the trigger tag, and a value that arrives
    // anyway is ignored.
    EXPECT_FALSE(w->all_tags().contains(QStringLiteral("TRIG")));
    w->receive_tag(QStringLiteral("TRIG"), Value(false));
    // The last step, the text "false", left the memory at true; the false just sent did not clear
    // it.
    EXPECT_TRUE(CameraWidgetProbe::trigger_memory(*w));  // untouched
}

TEST_F(CameraTest, TheSelectTagTakesWholeNumbersAndOneTagServesAllThreePurposes)
{
    CameraWidget* w = camera(usb_record(QStringLiteral("s1")));
    w->teach_program_select_tag = QStringLiteral("SEL");
    struct Case {
        Value value;
        std::optional<std::int64_t> index;
    };
    // The cases share one camera, so their order matters. Numbers lose their fraction (1.7 gives
    // 1, -0.5 gives 0) and are not limited to the programs that exist. Text that is not a whole
    // number keeps the earlier index: "two" stays at the 1 left by true, and "1.5" at the 0 left
    // by -0.5.
    const Case cases[] = {{Value(2), 2},           {Value(5), 5},         {Value(QStringLiteral(" 1 ")), 1},
                          {Value(1.7), 1},         {Value(-0.5), 0},      {Value(QStringLiteral("1.5")), 0},
                          {Value(QString()), 0},   {Value(), 0},          {Value(true), 1},
                          {Value(QStringLiteral("two")), 1}};
    for (const Case& c : cases) {
        w->receive_tag(QStringLiteral("SEL"), c.value);
        EXPECT_EQ(w->_teach_selected_program_index, c.index) << json_dump_compact(c.value).constData();
    }
    CountingVision vision;
    widgets::set_camera_vision(&vision);
    CameraWidgetProbe::run_mode_quietly(*w);
    w->_last_usb_frame = solid_frame(4, 4, 0, 0, 0);
    w->vision_trigger_mode = QStringLiteral("On Trigger Tag");
    w->vision_trigger_tag = w->keep_running_tag = QStringLiteral("SEL");
    // The single value 3 is read three ways: as index 3, as a rising trigger and as keep-running
    // on.
    w->receive_tag(QStringLiteral("SEL"), Value(3));
    EXPECT_EQ(vision.forced, 1);
    EXPECT_EQ(w->_teach_selected_program_index, 3);
    EXPECT_TRUE(w->keep_running_value());
}

// A live USB camera whose keep-running tag is on.
class KeepRunningTest : public CameraTest {
protected:
    // Keep-running has to be on in two places: the value the widget received decides whether it
    // may detach, and the cached one whether it stays alive once detached. The looping script
    // keeps frames coming, and the wait ends only when the camera is live and holds a frame.
    CameraWidget* live_camera(const QString& id)
    {
        script->frames = {solid_frame(8, 6, 5, 5, 5)};
        script->loop = true;
        session.tag_cache().set(QStringLiteral("KEEP"), Value(true));
        CameraWidget* w = camera(usb_record(id, QStringLiteral("KEEP")));
        w->receive_tag(QStringLiteral("KEEP"), Value(true));
        w->set_edit_mode(false);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(wait_until([&] { return w->status() == u"live" && w->_last_usb_frame.has_value(); }));
        return w;
    }
};

TEST_F(KeepRunningTest, LeavingTheScreenDetachesOnlyWhenAllSixConditionsHold)
{
    struct Case {
        const char* name;
        std::function<void(CameraWidget&)> spoil;
    };
    // Each case breaks one condition on an otherwise detachable camera. "edit mode" calls the base
    // class directly, which skips the camera's own mode handling, and "received off" leaves the
    // cache on, so the received value alone must prevent the detach.
    const Case cases[] = {
        {"network camera", [](CameraWidget& w) { w.source_type = QStringLiteral("Network Camera"); }},
        {"edit mode", [](CameraWidget& w) { w.HMIWidget::set_edit_mode(true); }},
        {"not live", [](CameraWidget& w) { CameraWidgetProbe::set_status(w, QStringLiteral("error")); }},
        {"no tag", [](CameraWidget& w) { w.keep_running_tag.clear(); }},
        {"received off", [](CameraWidget& w) { w.set_keep_running_value(false); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        CameraWidget* w = live_camera(QStringLiteral("c%1").arg(++n));
        c.spoil(*w);
        EXPECT_FALSE(w->on_screen_teardown()) << c.name;
        EXPECT_TRUE(host.detached().empty()) << c.name;
        w->set_edit_mode(true);
        // A teardown that returned false leaves the camera with its owner, here the test, which
        // deletes it before the next case.
        delete w;
    }
    // No capture open: stopped cameras never detach.
    CameraWidget* stopped = live_camera(QStringLiteral("c9"));
    stopped->_stop_capture();
    // Puts the status back to live, so that the closed capture is the one condition that fails.
    CameraWidgetProbe::set_status(*stopped, QStringLiteral("live"));
    EXPECT_FALSE(stopped->on_screen_teardown());

    CameraWidget* w = live_camera(QStringLiteral("c10"));
    ASSERT_TRUE(w->on_screen_teardown());
    // With no parent, the camera is not deleted along with the canvas.
    EXPECT_EQ(w->parentWidget(), nullptr);
    ASSERT_EQ(host.detached().size(), 1u);
    EXPECT_EQ(host.find(QStringLiteral("c10")), w);
    const std::vector<DetachedCameraTags> tags = host.detached_tags();
    EXPECT_EQ(tags.front(), (DetachedCameraTags{QStringLiteral("c10"), QStringLiteral("KEEP"), QString(), QString()}));
}

TEST_F(KeepRunningTest, DetachAndReattachThreeTimesKeepsOneConnectionAndOneSession)
{
    CameraWidget* w = live_camera(QStringLiteral("r1"));
    int selections = 0;
    // As the canvas adopts a widget: its old connections dropped first.
    auto adopt = [&](CameraWidget* cam) {
        cam->setParent(&canvas);
        QObject::disconnect(cam, nullptr, &canvas, nullptr);
        QObject::connect(cam, &widgets::HMIWidget::selected_changed, &canvas, [&] { ++selections; });
    };
    adopt(w);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(w->on_screen_teardown());
        // Still capturing off screen.
        const int shown = w->frames_shown();
        // A growing count shows that frames are still being handled with no screen behind the
        // camera.
        ASSERT_TRUE(wait_until([&] { return w->frames_shown() > shown; }));
        // An unknown id gives null and must leave the held camera where it is, as the next call
        // shows.
        EXPECT_EQ(CameraWidget::reattach(&canvas, QStringLiteral("unknown")), nullptr);
        auto* back = static_cast<CameraWidget*>(CameraWidget::reattach(&canvas, QStringLiteral("r1")));
        ASSERT_EQ(back, w);
        EXPECT_TRUE(host.detached().empty());
        adopt(back);
    }
    emit w->selected_changed(w);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(w->status(), u"live");
    // The source factory adds an entry each time it opens a source, so one entry covers the start
    // and all three rounds.
    EXPECT_EQ(kinds.size(), 1);  // never reopened
}

TEST_F(KeepRunningTest, EveryReleasePathStopsAndDeletesTheCameraAndEmptiesTheHost)
{
    struct Case {
        const char* name;
        std::function<void(CameraTest&)> release;
    };
    auto& cache = session.tag_cache();
    // The first case does not act at once: the host's camera has to see the cached value at a poll
    // tick, so the check below waits. It also leaves KEEP off, and live_camera turns it on again
    // for the next case.
    const Case cases[] = {
        {"cache off at a poll tick",
         [&cache](CameraTest&) { cache.set(QStringLiteral("KEEP"), Value(false)); }},
        {"keep-running service", [this](CameraTest&) { EXPECT_TRUE(host.release(QStringLiteral("p1"))); }},
        {"Run mode exits", [this](CameraTest&) { host.release_all(); }},
        {"project closes", [this](CameraTest&) { host.project_closing(session); }},
        {"stop of a detached camera", [this](CameraTest&) { host.find(QStringLiteral("p1"))->stop_camera(); }},
    };
    for (const Case& c : cases) {
        // The guarded pointer turns null when the camera is destroyed, which makes the deletion
        // visible without touching freed memory.
        QPointer<CameraWidget> w = live_camera(QStringLiteral("p1"));
        ASSERT_TRUE(w->on_screen_teardown()) << c.name;
        c.release(*this);
        // A deletion scheduled outside the event loop runs when asked for.
        EXPECT_TRUE(wait_until([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return w.isNull();
        })) << c.name;
        EXPECT_TRUE(host.detached().empty()) << c.name;
        // The id is used again in the next round, so no entry may stay behind.
        EXPECT_EQ(host.find(QStringLiteral("p1")), nullptr) << c.name;
    }
    // Nothing is held under this id any more, and release reports that by returning false.
    EXPECT_FALSE(host.release(QStringLiteral("p1")));
    host.release_all();  // none held: nothing happens
}

TEST_F(KeepRunningTest, AColdStartRunsACameraWithoutAScreenUntilItIsReattached)
{
    session.tag_cache().set(QStringLiteral("KEEP"), Value(true));
    script->frames = {solid_frame(8, 6, 5, 5, 5)};
    script->loop = true;
    Dict rec = usb_record(QStringLiteral("cold"), QStringLiteral("KEEP"));
    rec.set(QStringLiteral("type"), Value(QStringLiteral("CameraWidget")));
    rec.set(QStringLiteral("vision_trigger_mode"), Value(QStringLiteral("On Trigger Tag")));
    rec.set(QStringLiteral("vision_trigger_tag"), Value(QStringLiteral("GO")));
    CountingVision vision;
    widgets::set_camera_vision(&vision);
    // The host builds and starts the camera from the record alone, with no canvas involved.
    HostedCamera* cam = host.cold_start(rec);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(host.cold_start(rec), nullptr);  // one per id
    EXPECT_TRUE(cam->camera_detached());
    EXPECT_EQ(host.detached_tags().front().trigger_tag, u"GO");
    auto* w = static_cast<CameraWidget*>(cam->camera_object());
    // A frame must come first: a trigger edge seen without one is used up and gives no pass.
    ASSERT_TRUE(wait_until([&] { return w->frames_shown() > 0; }));
    // Off screen the trigger is read from the cache at poll ticks.
    session.tag_cache().set(QStringLiteral("GO"), Value(1));
    ASSERT_TRUE(wait_until([&] { return vision.forced == 1; }));
    // GO stays at 1, and one write shows that later poll ticks do not take the same level for a
    // new edge.
    EXPECT_EQ(host.writes.size(), 1u);
    ASSERT_EQ(CameraWidget::reattach(&canvas, QStringLiteral("cold")), w);
    w->setParent(&canvas);
    // Reattaching ends the detached state but not the registration, so the host still finds the
    // camera by its id.
    EXPECT_EQ(host.find(QStringLiteral("cold")), cam);
    w->set_edit_mode(true);
    delete w;
    // Deleting the widget removes it from the host, so a lookup cannot return a dead camera.
    EXPECT_EQ(host.find(QStringLiteral("cold")), nullptr);
}

}  // namespace hmi::test

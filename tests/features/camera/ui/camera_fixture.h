// What the camera tests share: a canvas whose store answers a camera host on
// a real session, scripted sources in place of devices, and a probe into the
// widget's run-time state.
#pragma once

#include "core/json.h"
#include "features/camera/ui/camera_host_service.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "support/fake_canvas.h"
#include "support/scripted_video_source.h"
#include "support/test_support.h"
#include "widgets/types/camera_capture.h"
#include "widgets/types/camera_widget.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace hmi::widgets {

// The widget's run-time fields, for the tests.
class CameraWidgetProbe {
public:
    static void set_pixmap(CameraWidget& w, QPixmap p) { w._pixmap = std::move(p); }
    static void set_status(CameraWidget& w, const QString& s) { w._status = s; }
    // Out of Edit mode without starting capture.
    static void run_mode_quietly(CameraWidget& w) { w.HMIWidget::set_edit_mode(false); }
    static bool trigger_memory(const CameraWidget& w) { return w._trigger_prev_state; }
    static void usb_tick(CameraWidget& w) { w._usb_tick(); }
    static void take_frame(CameraWidget& w) { w._take_frame(); }
    static void save_teach_program(CameraWidget& w, const Dict& program) { w._save_teach_program(program); }
};

}  // namespace hmi::widgets

namespace hmi::test {

using widgets::CameraWidget;
using widgets::CameraWidgetProbe;
using widgets::CaptureThread;

// A host that also records what the cameras write.
class RecordingCameraHost : public CameraHostService {
public:
    using CameraHostService::CameraHostService;
    void write_tag(const QString& tag, const Value& value, WriteOrigin origin) override
    {
        writes.push_back({tag, value, origin});
    }
    struct Write {
        QString tag;
        Value value;
        WriteOrigin origin;
    };
    std::vector<Write> writes;
};

class CameraCanvas : public widgets::test::FakeCanvas {
public:
    SessionPart* find_store(std::type_index type) const override
    {
        return type == std::type_index(typeid(CameraHostPart)) ? host : nullptr;
    }
    CameraHostPart* host = nullptr;
};

// The waits of the capture threads, recorded and not waited (a test's clock).
struct RecordedWaits {
    std::mutex mutex;
    std::vector<double> seconds;
    std::vector<double> taken()
    {
        const std::lock_guard lock(mutex);
        return seconds;
    }
};

class CameraTest : public ::testing::Test {
protected:
    CameraTest()
    {
        canvas.host = &host;
        widgets::set_camera_source_factory([this](const QString& kind, const QString& target) {
            kinds.append(kind + u':' + target);
            return std::make_unique<ScriptedVideoSource>(script);
        });
    }
    ~CameraTest() override
    {
        host.release_all();
        qDeleteAll(canvas.findChildren<CameraWidget*>(Qt::FindDirectChildrenOnly));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        wait_until([] { return CaptureThread::live_count() == 0; }, hmi::test::HANG_GUARD);
        CaptureThread::set_wait_hook(nullptr);
        CaptureThread::set_frame_pause(1.0 / 30.0);
        widgets::set_camera_source_factory(nullptr);
        widgets::set_camera_vision(nullptr);
    }

    // Records every wait and returns at once (the stop flag's state).
    void record_waits()
    {
        CaptureThread::set_wait_hook([this](CaptureThread& t, double s) {
            {
                const std::lock_guard lock(waits.mutex);
                waits.seconds.push_back(s);
            }
            if (waits.seconds.size() > 64)
                return t.wait_stop(0.01);
            return t.stopping();
        });
    }

    CameraWidget* camera(const Dict& record = {})
    {
        auto* w = new CameraWidget();
        w->from_dict(record);
        canvas.add(w);
        return w;
    }

    ProjectSession session{blank_project(List())};
    RecordingCameraHost host{session};
    CameraCanvas canvas;
    std::shared_ptr<ScriptedVideoScript> script = std::make_shared<ScriptedVideoScript>();
    QStringList kinds;
    RecordedWaits waits;
};

inline Dict usb_record(const QString& id, const QString& keep_tag = QString())
{
    Dict d;
    d.set(QStringLiteral("widget_id"), Value(id));
    d.set(QStringLiteral("source_type"), Value(QStringLiteral("USB Camera")));
    d.set(QStringLiteral("keep_running_tag"), Value(keep_tag));
    return d;
}

}  // namespace hmi::test

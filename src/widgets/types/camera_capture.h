// The camera's capture thread: it opens its source, reads it and hands each
// frame on as a picture that owns its pixels, reconnecting with a growing
// wait after failures. It touches no widget: frames and statuses leave by
// queued signals, and a USB camera's newest frame waits in a slot that the
// widget's GUI tick takes. The widget's stop never joins: it disconnects the
// thread, sets its stop flag, interrupts its source (an http:// camera's
// blocked read ends at once, a read inside FFmpeg or V4L2 at its timeout) and
// forgets it; the thread deletes itself when its run ends. Whatever still
// runs when the application ends is stopped and joined by stop_all(), from
// the application's destructor, before the libraries' and the program's own
// objects go.
//
// Frames never queue up: each one replaces the one before in the newest
// frame's slot, and `frame_ready` is sent only when the slot was empty, so a
// GUI thread that falls behind takes the newest picture and skips the rest.
#pragma once

#include "vision/bgr_frame.h"
#include "vision/video_source.h"

#include <QImage>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>

namespace hmi::widgets {

class CaptureThread : public QThread {
    Q_OBJECT

public:
    enum class Kind { Network, File, Usb };
    // `shown_source` is what the log lines name (credentials already
    // redacted).
    CaptureThread(Kind kind, std::unique_ptr<vision::VideoSource> source, QString shown_source);
    ~CaptureThread() override;

    // Sets the stop flag, interrupts the source and returns at once; every
    // wait of the run ends.
    void stop();
    bool stopping() const;

    // The newest frame read since the last take, with its picture (a stream's
    // or a clip's frame itself is not kept: only a USB camera's is analysed).
    struct Newest {
        QImage image;
        vision::BgrFrame frame;
    };
    std::optional<Newest> take_newest();

    // Capture threads whose run has not ended yet (the tests and the bench
    // wait for 0).
    static int live_count();
    // Stops every capture thread, waits for each run to end and deletes the
    // thread. GUI thread; runs by itself as the application object goes.
    static void stop_all();

    // The waits of every run: `seconds` on the stop flag; true when the flag
    // was set. A test puts its own clock here (null: the real wait).
    using WaitHook = std::function<bool(CaptureThread&, double seconds)>;
    static void set_wait_hook(WaitHook hook);
    // The pause after each frame (1/30 s; the bench measures without one).
    static void set_frame_pause(double seconds);

    // The real wait on the stop flag.
    bool wait_stop(double seconds);

signals:
    // A frame waits in the slot (sent once until it is taken).
    void frame_ready();
    void status_changed(const QString& status);

protected:
    void run() override;

private:
    bool pause(double seconds);
    // Puts the frame in the slot; true when the slot was empty.
    bool offer(Newest newest);
    void run_stream();
    void run_usb();

    Kind kind_;
    std::unique_ptr<vision::VideoSource> source_;
    QString shown_;
    mutable QMutex mutex_;
    QWaitCondition woken_;
    bool stop_ = false;
    std::optional<Newest> newest_;
};

}  // namespace hmi::widgets

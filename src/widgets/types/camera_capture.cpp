#include "widgets/types/camera_capture.h"

#include "core/error_log.h"
#include "vision/capture_sources.h"
#include "widgets/types/camera_widget.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace hmi::widgets {

namespace {

std::atomic<int> g_live{0};
// Every capture thread object not yet deleted. Threads are made and deleted
// on the GUI thread only; the lock is for the count's readers.
std::mutex g_threads_mutex;
std::vector<CaptureThread*> g_threads;
double g_frame_pause = 1.0 / 30.0;
std::mutex g_hook_mutex;
CaptureThread::WaitHook g_wait_hook;

QString shape_text(const vision::BgrFrame& f)
{
    return QStringLiteral("(%1, %2, 3)").arg(f.height()).arg(f.width());
}

constexpr double MAX_RETRY_S = 10.0;

}  // namespace

QImage frame_to_qimage(const vision::BgrFrame& frame)
{
    if (frame.empty())
        return {};
    // A picture of its own: never a view of the frame's memory, whose stride
    // need not be what QImage expects.
    QImage image(frame.width(), frame.height(), QImage::Format_BGR888);
    if (image.isNull())
        return {};
    const auto row_bytes = static_cast<std::size_t>(frame.width()) * 3;
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(image.scanLine(y), frame.row(y), row_bytes);
    return image;
}

CaptureThread::CaptureThread(Kind kind, std::unique_ptr<vision::VideoSource> source, QString shown_source)
    : kind_(kind), source_(std::move(source)), shown_(std::move(shown_source))
{
    ++g_live;
    {
        const std::lock_guard lock(g_threads_mutex);
        g_threads.push_back(this);
    }
    // A thread that the application still runs as it ends would outlive
    // it, and decode into libraries being torn down.
    static const bool joined_at_exit = [] {
        qAddPostRoutine(&CaptureThread::stop_all);
        return true;
    }();
    (void)joined_at_exit;
    // Nobody waits for a stopped thread: it goes when its run has ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

CaptureThread::~CaptureThread()
{
    {
        const std::lock_guard lock(g_threads_mutex);
        g_threads.erase(std::remove(g_threads.begin(), g_threads.end(), this), g_threads.end());
    }
    if (source_)
        source_->close();
    --g_live;
}

void CaptureThread::stop_all()
{
    std::vector<CaptureThread*> threads;
    {
        const std::lock_guard lock(g_threads_mutex);
        threads = g_threads;
    }
    // All are told first, so that their ends overlap.
    for (CaptureThread* t : threads)
        t->stop();
    for (CaptureThread* t : threads) {
        t->wait();
        delete t;
    }
}

int CaptureThread::live_count() { return g_live.load(); }

void CaptureThread::set_wait_hook(WaitHook hook)
{
    const std::lock_guard lock(g_hook_mutex);
    g_wait_hook = std::move(hook);
}

void CaptureThread::set_frame_pause(double seconds) { g_frame_pause = seconds; }

void CaptureThread::stop()
{
    {
        const QMutexLocker lock(&mutex_);
        stop_ = true;
        woken_.wakeAll();
    }
    if (source_)
        source_->interrupt();
}

bool CaptureThread::stopping() const
{
    const QMutexLocker lock(&mutex_);
    return stop_;
}

bool CaptureThread::wait_stop(double seconds)
{
    QMutexLocker lock(&mutex_);
    QDeadlineTimer deadline(qint64(seconds * 1000.0));
    while (!stop_ && !deadline.hasExpired())
        woken_.wait(&mutex_, deadline);
    return stop_;
}

bool CaptureThread::pause(double seconds)
{
    WaitHook hook;
    {
        const std::lock_guard lock(g_hook_mutex);
        hook = g_wait_hook;
    }
    return hook ? hook(*this, seconds) : wait_stop(seconds);
}

bool CaptureThread::offer(Newest newest)
{
    const QMutexLocker lock(&mutex_);
    const bool was_empty = !newest_.has_value();
    newest_ = std::move(newest);
    return was_empty;
}

std::optional<CaptureThread::Newest> CaptureThread::take_newest()
{
    const QMutexLocker lock(&mutex_);
    return std::exchange(newest_, std::nullopt);
}

void CaptureThread::run()
{
    Logger& log = app_logger();
    try {
        if (kind_ == Kind::Usb)
            run_usb();
        else
            run_stream();
    } catch (...) {
        log.exception("CameraWidget: capture thread crashed");
        emit status_changed(QStringLiteral("error"));
    }
    source_->close();
    log.info("CameraWidget: capture thread exiting");
}

void CaptureThread::run_stream()
{
    Logger& log = app_logger();
    log.info("CameraWidget: capture thread starting, source=%r", shown_);
    const bool file = kind_ == Kind::File;
    auto* seekable = dynamic_cast<vision::CaptureSource*>(source_.get());
    double delay = 1.0;
    while (!stopping()) {
        emit status_changed(QStringLiteral("connecting"));
        log.info("CameraWidget: opening VideoCapture(%r)", shown_);
        const bool opened = source_->open();
        if (!opened && source_->error().contains(u"raised"))
            log.error("CameraWidget: VideoCapture(%r) raised: %s", shown_, source_->error());
        log.info("CameraWidget: VideoCapture() returned, isOpened=%s", opened);
        // Why it did not open: a camera refused for what it sent, or an
        // address no source reads, is told apart from one that is off.
        if (!opened && !source_->error().isEmpty() && !source_->error().contains(u"raised"))
            log.info("CameraWidget: %r not opened: %s", shown_, source_->error());
        if (!opened) {
            source_->close();
            emit status_changed(QStringLiteral("error"));
            if (pause(delay))
                return;
            delay = std::min(delay * 1.5, MAX_RETRY_S);
            continue;
        }
        emit status_changed(QStringLiteral("live"));
        int frame_no = 0;
        int since_rewind = 0;
        bool never_reads = false;
        while (!stopping()) {
            std::optional<vision::BgrFrame> frame = source_->read();
            if (!frame) {
                log.info("CameraWidget: cap.read() returned ok=False (frame #%d)", frame_no);
                if (!file) {
                    // Why the stream is dropped: a camera sending more than
                    // one may hold is told apart from a lost link.
                    if (const QString why = source_->error(); !why.isEmpty())
                        log.warning("CameraWidget: stream %r dropped: %s", shown_, why);
                    break;
                }
                // A clip that opens but gives no frame at all would rewind
                // and fail again at once, for ever: it backs off as a failed
                // open does.
                if (since_rewind == 0) {
                    never_reads = true;
                    break;
                }
                since_rewind = 0;
                if (seekable)
                    seekable->rewind();
                continue;
            }
            QImage image = frame_to_qimage(*frame);
            if (image.isNull()) {
                log.error("CameraWidget: frame->QImage conversion raised (frame #%d, shape=%s)", frame_no,
                          shape_text(*frame));
                break;
            }
            if (frame_no % 60 == 0)
                log.info("CameraWidget: frame #%d ok, shape=%s", frame_no, shape_text(*frame));
            // Neither the decoded frame nor the picture is kept through the
            // pause: once handed on, the GUI's is the only copy (a frame of
            // 4096 x 4096 pixels is 48 MB, and so is its picture).
            frame.reset();
            if (frame_no == 0)
                delay = 1.0;
            if (offer(Newest{std::move(image), {}}))
                emit frame_ready();
            ++frame_no;
            ++since_rewind;
            if (pause(g_frame_pause))
                break;
        }
        log.info("CameraWidget: releasing capture after %d frames", frame_no);
        source_->close();
        if (stopping())
            return;
        emit status_changed(QStringLiteral("error"));
        if (never_reads) {
            if (pause(delay))
                return;
            delay = std::min(delay * 1.5, MAX_RETRY_S);
            continue;
        }
        if (pause(1.0))
            return;
        delay = 1.5;
    }
}

void CaptureThread::run_usb()
{
    Logger& log = app_logger();
    double delay = 1.0;
    QElapsedTimer clock;
    while (!stopping()) {
        emit status_changed(QStringLiteral("connecting"));
        log.info("CameraWidget: opening USB VideoCapture(%r, backend=%s) on capture thread", shown_,
                 vision::usb_backend_name());
        const bool opened = source_->open();
        if (!opened && source_->error().contains(u"raised"))
            log.error("CameraWidget: VideoCapture(%r) raised (USB): %s", shown_, source_->error());
        log.info("CameraWidget: USB VideoCapture() returned, isOpened=%s", opened);
        if (opened) {
            delay = 1.0;
            emit status_changed(QStringLiteral("live"));
            clock.start();
            qint64 due_ns = 0;
            while (!stopping()) {
                std::optional<vision::BgrFrame> frame = source_->read();
                if (!frame) {
                    log.info("CameraWidget: USB cap.read() returned ok=False -- reconnecting");
                    break;
                }
                QImage image = frame_to_qimage(*frame);
                if (image.isNull()) {
                    log.error("CameraWidget: USB frame->QImage conversion raised");
                } else if (offer(Newest{std::move(image), std::move(*frame)})) {
                    emit frame_ready();
                }
                // A device paces its own reads; a source that answers at once
                // is held to the GUI tick's rate: each frame is due one period
                // after the last one was due, and a read that ran late starts
                // the count again from now.
                due_ns += qint64(g_frame_pause * 1e9);
                const qint64 now_ns = clock.nsecsElapsed();
                if (now_ns >= due_ns)
                    due_ns = now_ns;
                else if (pause(double(due_ns - now_ns) / 1e9))
                    return;
            }
        }
        source_->close();
        if (stopping())
            return;
        emit status_changed(QStringLiteral("error"));
        if (pause(delay))
            return;
        delay = std::min(delay * 1.5, MAX_RETRY_S);
    }
}

}  // namespace hmi::widgets

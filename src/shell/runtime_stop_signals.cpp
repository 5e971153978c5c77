#include "shell/runtime_stop_signals.h"

#include "core/error_log.h"
#include "core/stop_request.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace hmi {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int signal_number)
{
    // Only async-signal-safe work here: the event loop does the rest.
    const int saved = errno;
    // Read by long work on the GUI thread, which then gives the rest up.
    note_stop_requested();
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// Ends the process when a signalled shutdown runs past its limit; released
// (and joined) when the process ends normally.
class ShutdownLimit {
public:
    static ShutdownLimit& instance()
    {
        static ShutdownLimit limit;
        return limit;
    }
    void arm()
    {
        std::lock_guard lock(mutex_);
        if (thread_.joinable())
            return;
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, STOP_SIGNAL_SHUTDOWN_LIMIT, [this] { return released_; }))
                return;
            get_logger(u"runtime").critical("Shutdown after a stop signal took longer than %d s; ending the process",
                                            int(STOP_SIGNAL_SHUTDOWN_LIMIT.count()));
            std::_Exit(1);
        });
    }
    ~ShutdownLimit()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::thread thread_;
};

// Rejects every open modal dialog, innermost first; each rejection ends one
// nested event loop once control returns to it.
void reject_modal_dialogs()
{
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // A dialog that refuses to go is not asked again.
        if (QApplication::activeModalWidget() == modal && modal->isVisible())
            modal->hide();
    }
}

}  // namespace

void stop_runtime_for_signal(MainWindow& window, int signal_number, std::function<void()> quit)
{
    get_logger(u"runtime").info(window._runtime_mode ? "Signal %d received: closing the runtime"
                                                     : "Signal %d received: closing the designer",
                                signal_number);
    window._run_ctl->stop_requested = true;
    reject_modal_dialogs();
    // Closed from the main loop, once the nested loops of the rejected
    // dialogs have returned.
    QPointer<MainWindow> w(&window);
    QTimer::singleShot(0, QCoreApplication::instance(), [w, quit = std::move(quit)] {
        reject_modal_dialogs();
        if (w && w->isVisible())
            w->close();
        if (quit)
            quit();
    });
}

namespace {

// Where caught stop signals go: to the window once it takes them; before
// that (the start still runs) the start's dialogs are rejected and the
// first signal waits for the window.
struct StopReceiver {
    QApplication* app = nullptr;
    QPointer<MainWindow> window;
    int pending = 0;      // a signal caught before the window took them
    bool stopping = false;  // a shutdown runs: further signals are ignored
};

StopReceiver& receiver()
{
    static StopReceiver r;
    return r;
}

void start_shutdown(StopReceiver& r, int signal_number)
{
    r.stopping = true;
    QApplication* app = r.app;
    stop_runtime_for_signal(*r.window, signal_number, [app] {
        if (app)
            app->quit();
    });
}

void on_stop_signal_readable()
{
    // Drains the pipe; only the first signal counts.
    unsigned char byte = 0;
    int signal_number = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        if (signal_number == 0)
            signal_number = byte;
    StopReceiver& r = receiver();
    if (signal_number == 0 || r.stopping)
        return;
    if (r.window && r.window->_run_ctl->stop_requested)
        return;
    ShutdownLimit::instance().arm();
    if (r.window) {
        start_shutdown(r, signal_number);
        return;
    }
    // A message box of the start (a load failure, a format warning) would
    // otherwise hold the stop for as long as nobody answers it; the start
    // shows no further box once a stop is requested.
    if (r.pending == 0)
        r.pending = signal_number;
    reject_modal_dialogs();
}

}  // namespace

void catch_stop_signals()
{
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            get_logger(u"runtime").error("Stop signals are not handled: no pipe (%s)", std::strerror(errno));
            return;
        }
        // The handler takes over with both signals held back, and then lets
        // through any that came meanwhile, or that a parent held back: a
        // signal at any moment from here on ends the program the normal way.
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    }
    // Read by the event loop, the nested loops of the start's dialogs
    // included, once the application exists; a signal caught before waits
    // in the pipe until then.
    static bool read_by_application = false;
    if (QCoreApplication* app = QCoreApplication::instance(); app && !read_by_application) {
        read_by_application = true;
        auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, &on_stop_signal_readable);
    }
}

void install_stop_signal_handlers(QApplication& app, MainWindow& window)
{
    StopReceiver& r = receiver();
    if (r.window)
        return;
    catch_stop_signals();
    if (g_pipe[0] < 0)
        return;
    r.app = &app;
    r.window = &window;
    // A signal caught during the start closes the window on the event
    // loop's first turn, after the turn that enters Run mode.
    if (r.pending != 0 && !r.stopping) {
        QPointer<MainWindow> w(&window);
        QTimer::singleShot(0, &window, [w] {
            StopReceiver& rr = receiver();
            if (w && !rr.stopping)
                start_shutdown(rr, rr.pending);
        });
    }
}

}  // namespace hmi

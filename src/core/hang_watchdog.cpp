/*
 * Records the heartbeat of a Qt event loop and, when it goes stale, appends the stacks of the
 * process's threads to a log. A QTimer on the loop's thread stamps a shared time; a detached
 * thread compares its age with a threshold and calls dump_all_thread_stacks once per hang. On
 * Linux, the dump signals each other thread in turn, and its handler fills one shared slot, so
 * dumps are serialised by a mutex. SIGUSR1 reaches the same dump through a pipe and a second
 * thread, with its output on standard error. The capture handler must be installed before the
 * first thread is signalled.
 */
#include "core/hang_watchdog.h"

#include "core/demangle.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

namespace hmi {

namespace {

// Called from the watchdog and dumper threads as well as the starting one, so it uses the
// conversions that fill a local tm rather than the static buffer of std::localtime.
std::string local_time_text()
{
    const std::time_t t = std::time(nullptr);
    std::tm lt{};
#ifdef Q_OS_WIN
    localtime_s(&lt, &t);
#else
    localtime_r(&t, &lt);
#endif
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &lt);
    return std::string(buf, n);
}

// Monotonic, so setting the system clock forward or back neither fakes a hang nor hides one.
std::int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Opens, appends and closes; every failure is ignored (the caller carries on).
void append_to_file(const QString& path, const std::string& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write(text.data(), qint64(text.size()));
    f.close();
}

}  // namespace

// Linux accepts at most 15 characters plus the terminator; a longer name is refused and the thread
// keeps its old one. The name shows up in the dump headers through thread_name.
void name_this_thread(const char* name)
{
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), name);
#else
    Q_UNUSED(name);
#endif
}

// ---------------------------------------------------------------------------
// Stacks of every thread

#ifdef Q_OS_LINUX

namespace {

// Frames are stored innermost first, so a deeper stack loses its outermost callers. For a
// signalled thread the handler's own frames use up some of these entries.
constexpr int kMaxFrames = 128;

// One capture at a time: the dumping thread asks a thread for its stack by a
// real-time signal, and that thread's handler fills this preallocated slot.
// owner: 0 idle, > 0 the thread id asked, -1 capturing, -2 done.
struct CaptureSlot {
    // One request goes from 0 to the thread id, to -1, to -2 and back to 0. The other fields
    // belong to the handler while this is -1 and to the dumping thread otherwise.
    std::atomic<int> owner{0};
    int depth = 0;
    void* frames[kMaxFrames];
};
CaptureSlot g_slot;
bool g_slot_lost = false;  // a handler never finished; guarded by dump_mutex()
int g_capture_signal = 0;
std::uintptr_t g_restorer = 0;  // the kernel's return path from our handler

std::mutex& dump_mutex()
{
    static std::mutex m;  // taken only by dumping threads, never by the GUI thread
    return m;
}

pid_t current_tid()
{
    return pid_t(::syscall(SYS_gettid));
}

// Runs on the thread being asked. The exchange succeeds only while the slot still names this
// thread, so a signal delivered after the request was withdrawn changes nothing. Once it is -1 the
// dumper can no longer withdraw, and the release store of -2 publishes depth and frames to its
// acquire load. errno is restored because the interrupted code may be about to read it.
void capture_handler(int, siginfo_t*, void*)
{
    const int saved_errno = errno;
    int expected = int(current_tid());
    if (g_slot.owner.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
        const int n = unw_backtrace(g_slot.frames, kMaxFrames);
        g_slot.depth = n > 0 ? n : 0;
        g_slot.owner.store(-2, std::memory_order_release);
    }
    errno = saved_errno;
}

void install_capture_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // SIGRTMIN is a run-time value in glibc, so the number is computed here, and capture_other
        // reads it from this variable.
        g_capture_signal = SIGRTMIN + 5;
        struct sigaction sa {};
        sa.sa_sigaction = capture_handler;
        // SA_RESTART lets restartable system calls resume after the capture instead of failing
        // with EINTR in the interrupted thread.
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(g_capture_signal, &sa, nullptr);
        struct sigaction installed {};
        // The second sigaction only reads the action back, to learn the address the handler
        // returns to. If that fails, g_restorer stays 0 and first_interrupted_frame falls back to
        // the symbol name.
        if (sigaction(g_capture_signal, nullptr, &installed) == 0)
            g_restorer = reinterpret_cast<std::uintptr_t>(installed.sa_restorer);
    });
}

std::string thread_name(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", int(tid));
    std::FILE* f = std::fopen(path, "re");
    // The thread may have ended since it was listed; its header then shows "?" in place of the
    // name.
    if (!f)
        return "?";
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string name(buf, n);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

std::vector<pid_t> all_threads()
{
    std::vector<pid_t> tids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            const long tid = std::strtol(e->d_name, nullptr, 10);
            // The entries "." and ".." convert to 0 and are dropped here.
            if (tid > 0)
                tids.push_back(pid_t(tid));
        }
        ::closedir(d);
    }
    std::sort(tids.begin(), tids.end());
    return tids;
}

// Asks thread tid for its stack; false when it did not answer in time.
bool capture_other(pid_t tid, std::vector<void*>& frames, std::string& why)
{
    using clock = std::chrono::steady_clock;
    if (g_slot_lost) {
        why = "not captured: an earlier capture never finished";
        return false;
    }
    g_slot.depth = 0;
    g_slot.owner.store(int(tid), std::memory_order_release);
    if (::syscall(SYS_tgkill, ::getpid(), tid, g_capture_signal) != 0) {
        why = std::string("not captured: ") + std::strerror(errno);
        g_slot.owner.store(0);
        return false;
    }
    const auto deadline = clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        const int owner = g_slot.owner.load(std::memory_order_acquire);
        if (owner == -2) {
            frames.assign(g_slot.frames, g_slot.frames + g_slot.depth);
            g_slot.owner.store(0, std::memory_order_release);
            return true;
        }
        if (clock::now() > deadline) {
            int expected = int(tid);
            // Withdraws the request if the handler has not claimed it. When the exchange fails,
            // the slot is -1 or already -2, and a later pass picks up the finished capture.
            if (g_slot.owner.compare_exchange_strong(expected, 0)) {
                why = "not captured: the thread did not answer (signals blocked?)";
                return false;
            }
            // Capturing right now: it finishes in microseconds unless the
            // thread was descheduled; give it a little longer.
            if (clock::now() > deadline + std::chrono::seconds(2)) {
                // The handler may still write into the slot, so it is never reused: every later
                // request for another thread's stack is refused at the top of this function.
                g_slot_lost = true;
                why = "not captured: the capture did not finish";
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Frames captured inside the signal handler start with the handler itself
// and the kernel's signal trampoline; the interrupted code follows.
std::size_t first_interrupted_frame(const std::vector<void*>& frames)
{
    for (std::size_t i = 0; i < frames.size() && i < 8; ++i) {
        const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (g_restorer && pc >= g_restorer && pc < g_restorer + 16)
            return i + 1;
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname && std::strcmp(info.dli_sname, "__restore_rt") == 0)
            return i + 1;
    }
    return frames.empty() ? 0 : 1;
}

void describe_frames(std::string& out, const std::vector<void*>& frames, std::size_t first,
                     bool first_is_exact_pc)
{
    char line[1024];
    int index = 0;
    for (std::size_t i = first; i < frames.size(); ++i, ++index) {
        const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
        // A return address points after its call; look up the call itself.
        const bool exact = first_is_exact_pc && i == first;
        // A call can be the last instruction of its function, and its return address then lies in
        // the next one. With a function at 0x1000 and a return address of 0x1040, the lookup uses
        // 0x103f while the printed offset stays +0x40. The interrupted frame holds the instruction
        // itself and is not shifted.
        const std::uintptr_t lookup = exact || pc == 0 ? pc : pc - 1;
        Dl_info info{};
        std::string where = "??";
        const char* module = "?";
        if (dladdr(reinterpret_cast<void*>(lookup), &info)) {
            if (info.dli_fname)
                module = info.dli_fname;
            if (info.dli_sname && info.dli_saddr) {
                char off[32];
                std::snprintf(off, sizeof off, "+0x%lx",
                              static_cast<unsigned long>(pc - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
                where = demangle(info.dli_sname) + off;
            } else if (info.dli_fbase) {
                char off[48];
                std::snprintf(off, sizeof off, "?? (+0x%lx)",
                              static_cast<unsigned long>(pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
                where = off;
            }
        }
        std::snprintf(line, sizeof line, "  #%-3d 0x%016lx in ", index, static_cast<unsigned long>(pc));
        out += line;
        out += where;
        out += "  (";
        out += module;
        out += ")\n";
    }
    if (frames.size() <= first)
        out += "  (no frames)\n";
}

}  // namespace

// Allocates and takes a mutex, so it must not be called from a signal handler. Stacks are taken
// one after another while the other threads run on, so they do not show one single instant. A
// thread that cannot be captured gets the reason in place of its frames.
std::string dump_all_thread_stacks()
{
    install_capture_handler();
    std::lock_guard lock(dump_mutex());
    const pid_t self = current_tid();
    // On Linux the main thread's id equals the process id.
    const pid_t main_tid = ::getpid();
    std::string out;
    for (const pid_t tid : all_threads()) {
        const bool current = tid == self;
        char header[256];
        std::snprintf(header, sizeof header, "%s %d \"%s\"%s (most recent call first):\n",
                      current ? "Current thread" : "Thread", int(tid), thread_name(tid).c_str(),
                      tid == main_tid ? " [main thread]" : "");
        out += header;
        std::vector<void*> frames;
        if (current) {
            frames.resize(kMaxFrames);
            const int n = unw_backtrace(frames.data(), kMaxFrames);
            frames.resize(n > 0 ? std::size_t(n) : 0);
            // Frame 0 is this function itself.
            describe_frames(out, frames, 0, false);
        } else {
            std::string why;
            if (capture_other(tid, frames, why))
                describe_frames(out, frames, first_interrupted_frame(frames), true);
            else
                out += "  (" + why + ")\n";
        }
        out += '\n';
    }
    return out;
}

#else  // not Linux

std::string dump_all_thread_stacks()
{
    return "(stacks of other threads are not captured on this platform)\n";
}

#endif

// ---------------------------------------------------------------------------
// SIGUSR1

#ifdef Q_OS_LINUX
namespace {
int g_usr1_pipe[2] = {-1, -1};

void sigusr1_handler(int)
{
    // Only wake the dumper thread: nothing else here is async-signal-safe.
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t r = ::write(g_usr1_pipe[1], &byte, 1);
    errno = saved_errno;
}

void write_all_fd(int fd, const std::string& text)
{
    std::size_t done = 0;
    // A pipe or terminal may accept only part of the text, so the rest is sent again from where it
    // stopped; any error but EINTR drops the remainder.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}
}  // namespace
#endif

void register_sigusr1()
{
#ifdef Q_OS_LINUX
    static std::once_flag once;
    bool ready = false;
    std::call_once(once, [] {
        install_capture_handler();
        // On failure both descriptors stay -1 and the attempt is not repeated, since call_once
        // counts it as done. The non-blocking write end keeps the handler from stalling the
        // interrupted thread when the pipe is full.
        if (::pipe2(g_usr1_pipe, O_CLOEXEC) != 0)
            return;
        ::fcntl(g_usr1_pipe[1], F_SETFL, ::fcntl(g_usr1_pipe[1], F_GETFL) | O_NONBLOCK);
        std::thread([] {
            name_this_thread("stack-dumper");
            char buf[64];
            for (;;) {
                // One read takes up to 64 waiting bytes, so signals arriving during a dump are
                // merged: three of them lead to one further dump.
                const ssize_t n = ::read(g_usr1_pipe[0], buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                write_all_fd(2, "\n=== Stack dump on SIGUSR1 " + local_time_text() + " ===\n" +
                                    dump_all_thread_stacks());
            }
        }).detach();
    });
    // The handler is installed only once the pipe exists, so it never writes to descriptor -1.
    ready = g_usr1_pipe[1] >= 0;
    if (!ready)
        return;
    struct sigaction sa {};
    sa.sa_handler = sigusr1_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
#endif
}

// ---------------------------------------------------------------------------
// The watchdog

namespace {

// Shared by the timer's callbacks and the detached watcher through a shared_ptr, so it outlives
// whichever of them ends first.
struct WatchdogState {
    QString log_path;
    std::string version_label;
    double threshold_s = HANG_THRESHOLD_S;
    std::chrono::milliseconds period = HANG_CHECK_PERIOD;
    std::atomic<int>* checks = nullptr;

    std::atomic<std::int64_t> last_ns{0};  // written by the heartbeat on the GUI thread
    std::atomic<bool> dumped{false};
    std::mutex mutex;  // guards stopped, for the wake-up at the end
    std::condition_variable wake;
    bool stopped = false;
};

void watch(const std::shared_ptr<WatchdogState>& s)
{
    name_this_thread("hang-watchdog");
    std::unique_lock lock(s->mutex);
    for (;;) {
        // Returns true only when stopped is set; a plain timeout gives false and leads to the next
        // check.
        if (s->wake.wait_for(lock, s->period, [&] { return s->stopped; }))
            return;
        const double age = double(steady_now_ns() - s->last_ns.load()) / 1e9;
        if (age > s->threshold_s) {
            // One dump per hang. With a threshold of 10 s, an age of 10.5 dumps, 11.5 finds the
            // flag set and does nothing, and 0.4 after recovery clears it for the next hang.
            if (!s->dumped.exchange(true)) {
                // Dumping can take seconds, and the timer's destroyed handler needs this mutex on
                // its own thread. stopped may have been set meanwhile, hence the test after
                // locking again.
                lock.unlock();
                char header[160];
                std::snprintf(header, sizeof header,
                              "\n=== Hang detected %s -- main thread unresponsive for %.1fs ===\n",
                              local_time_text().c_str(), age);
                append_to_file(s->log_path, header + dump_all_thread_stacks());
                lock.lock();
                if (s->stopped)
                    return;
            }
        } else {
            s->dumped.store(false);
        }
        if (s->checks)
            s->checks->fetch_add(1);
    }
}

}  // namespace

QTimer* detail::start_hang_watchdog(QCoreApplication* app, const QString& log_path,
                                    const QString& version_label, const HangWatchdogTiming& timing)
{
#ifdef Q_OS_LINUX
    install_capture_handler();
#endif
    append_to_file(log_path, "\n--- Hang watchdog started " + local_time_text() + " (" +
                                 version_label.toStdString() + ") ---\n");

    auto state = std::make_shared<WatchdogState>();
    state->log_path = log_path;
    state->version_label = version_label.toStdString();
    state->threshold_s = timing.threshold_s;
    state->period = timing.check_period;
    state->checks = timing.checks;
    // Without this first stamp the age would be counted from the steady clock's epoch, and the
    // first check could report a hang before any heartbeat.
    state->last_ns.store(steady_now_ns());

    // The timer fires only while its thread's event loop runs, which is what makes a stale stamp
    // mean a blocked loop. Destroying it, directly or with app, ends the watch.
    auto* timer = new QTimer(app);
    timer->setInterval(int(timing.heartbeat.count()));
    QObject::connect(timer, &QTimer::timeout, timer, [state] { state->last_ns.store(steady_now_ns()); });
    QObject::connect(timer, &QObject::destroyed, [state] {
        {
            // Set under the mutex so that the change cannot fall between the watcher's test of
            // stopped and its going to sleep, where the notification would be missed.
            std::lock_guard lock(state->mutex);
            state->stopped = true;
        }
        state->wake.notify_all();
    });
    timer->start();

    std::thread([state] { watch(state); }).detach();
    return timer;
}

QTimer* start_hang_watchdog(QCoreApplication* app, const QString& log_path, const QString& version_label)
{
    return detail::start_hang_watchdog(app, log_path, version_label, detail::HangWatchdogTiming{});
}

}  // namespace hmi

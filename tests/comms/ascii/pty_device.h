// A serial device of our own on the far side of a pty pair: the driver opens
// the slave by its name, the device reads and writes the master.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace hmi::test {

class PtyDevice {
public:
    // Answers one received command (terminator removed); the bytes to send back.
    using Answer = std::function<QByteArray(const QByteArray& command)>;

    explicit PtyDevice(QByteArray terminator = "\r") : term_(std::move(terminator))
    {
        termios tio{};
        ::cfmakeraw(&tio);
        if (::openpty(&master_, &slave_, nullptr, &tio, nullptr) == 0)
            name_ = QString::fromLocal8Bit(::ttyname(slave_));
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyDevice()
    {
        stop();
        unplug();
        if (slave_ >= 0)
            ::close(slave_);
    }

    const QString& port() const { return name_; }

    // Starts answering commands on a thread of its own.
    void serve(Answer answer)
    {
        answer_ = std::move(answer);
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    // Closes the master: the port faults as an unplugged adapter does.
    void unplug()
    {
        std::lock_guard lk(mutex_);
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    // Sends bytes unasked, and waits until they are in the port's input.
    bool push(const QByteArray& bytes, bool wait_queued = true)
    {
        {
            std::lock_guard lk(mutex_);
            if (::write(master_, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
                return false;
        }
        return !wait_queued || wait_input_at_least(int(bytes.size()));
    }
    bool wait_input_at_least(int n, int ms = 5000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int queued = 0;
            ::ioctl(slave_, FIONREAD, &queued);
            if (queued >= n)
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
    }
    // Waits until bytes sent were seen queued in the port's input and then
    // read from it; false when they were not seen queued (read at once, or
    // not arrived) within the wait.
    bool wait_input_read(int ms = 2000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        bool seen = false;
        for (;;) {
            int queued = 0;
            ::ioctl(slave_, FIONREAD, &queued);
            seen = seen || queued > 0;
            if (seen && queued == 0)
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
    }
    std::vector<QByteArray> commands()
    {
        std::lock_guard lk(mutex_);
        return commands_;
    }
    bool wait_commands(std::size_t n, int ms = 5000)
    {
        std::unique_lock lk(mutex_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return commands_.size() >= n; });
    }

private:
    void run()
    {
        QByteArray buf;
        while (running_) {
            int fd;
            {
                std::lock_guard lk(mutex_);
                fd = master_;
            }
            if (fd < 0)
                return;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            buf.append(chunk, n);
            qsizetype at;
            while ((at = buf.indexOf(term_)) >= 0) {
                const QByteArray command = buf.left(at);
                buf.remove(0, at + term_.size());
                {
                    std::lock_guard lk(mutex_);
                    commands_.push_back(command);
                }
                cv_.notify_all();
                const QByteArray reply = answer_(command);
                std::lock_guard lk(mutex_);
                if (!reply.isEmpty() && master_ >= 0) {
                    [[maybe_unused]] const auto w = ::write(master_, reply.constData(), std::size_t(reply.size()));
                }
            }
        }
    }

    QByteArray term_;
    int master_ = -1, slave_ = -1;
    QString name_;
    Answer answer_;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<QByteArray> commands_;
};

}  // namespace hmi::test

// A serial port opened with termios, for drivers that share one port between
// threads (a poll or reader thread, a writer thread, the caller's thread).
//
// The port is opened raw (no echo, no line editing, no flow control), with
// the baud rate, parity (N, E, O, and M and S through CMSPAR), stop bits
// (1, 1.5 as 2, 2) and byte size (5 to 8) asked for, and an advisory
// exclusive lock (flock) on it, so that a second program or driver that
// takes the same lock is refused instead of splitting the bytes with us
// (TIOCEXCL would not stop root).
//
// read_byte hands out one byte within the read time-out, through a small
// buffer so that a burst costs one system call; write_all has no time-out.
// close() may be called from any thread: a read or write blocked on another
// thread returns at once with "port closed", and the descriptor is released
// once that thread has left.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <mutex>

namespace hmi::comms {

// The termios speed constant of a baud rate; false when the rate has none.
bool serial_baud_constant(int baud, unsigned int* speed);

class SerialLine {
public:
    struct Options {
        QString port;
        int baudrate = 9600;
        QString parity = QStringLiteral("N");
        double stopbits = 1;
        int bytesize = 8;
        double timeout_s = 1.0;
    };
    enum class Read { Byte, TimedOut, Failed };

    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens and configures the port and takes its lock; false with the
    // reason in *error.
    bool open(const Options& options, QString* error);
    bool is_open() const noexcept { return fd_.load(std::memory_order_acquire) >= 0 && !closed_.load(); }
    // Closes the port (any thread; see above). Idempotent.
    void close() noexcept;

    // At most one byte within the read time-out.
    Read read_byte(char* out, QString* error);
    // Drops the input received so far and not yet read.
    void discard_input();
    // Writes every byte; false with the reason on a port fault or a close.
    bool write_all(QByteArrayView bytes, QString* error);

private:
    // Waits for `events` on the port or for close(); ms < 0 waits without a
    // time-out. 1: ready, 0: timed out, -1: failed (*error set).
    int wait(short events, int ms, QString* error);

    std::atomic<int> fd_{-1};
    int wake_fd_ = -1;  // an eventfd that close() signals
    std::atomic<bool> closed_{false};
    int timeout_ms_ = 1000;
    std::mutex read_mutex_;   // the reading thread, and close
    std::mutex write_mutex_;  // the writing thread, and close
    char buf_[256];
    int buf_pos_ = 0, buf_len_ = 0;  // guarded by read_mutex_
};

}  // namespace hmi::comms

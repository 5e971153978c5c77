// RawSerialDriver: ASCII text lines on the panel's own serial port (RS-232,
// a USB-serial adapter, RS-485), Data Exchange protocol "raw_serial".
//
// Connect settings: "port" ("COM1"), "baudrate" (9600), "parity" ("N"),
// "stopbits" (1), "bytesize" (8), "timeout" in seconds (1.0, the read
// time-out of every byte), "terminator" ("CR", "LF" or "CRLF"), "mode"
// ("request_response" or "streaming").
//
// Addresses "SER:<command>" (any letter case; without the prefix the whole
// address is the command): a read sends the command and its terminator and
// decodes the one-line reply (integer, real or text); ":STR" keeps the reply
// as text, ":LINES" reads a reply of several lines framed before each line.
// Pseudo-addresses: SER:RX (the latest line or reply), SER:RX_COUNT, SER:LINK
// (read only) and SER:TX (free text to send).
//
// "request_response": one poll thread runs one transaction per distinct
// command per cycle; pending input is discarded before each command, so a
// late reply is never taken for the next one. Writes go to one writer thread
// with a single pending slot (latest wins; a replaced command is reported at
// most every 2 s). "streaming": one reader thread owns every incoming byte
// and publishes each line under SER:RX as it arrives; writes are plain port
// writes. A line or reply stops at 8,192 bytes: a transaction fails, the
// streaming reader publishes what it has as one line.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/kit/serial_line.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hmi::comms {

class DriverRegistry;

// Registers the Data Exchange protocol "raw_serial".
void register_raw_serial_driver(DriverRegistry& registry);

// A reply's value: an integer, else a real, else the trimmed text.
Value decode_serial_value(const QString& text);

class RawSerialDriver : public BaseDriver {
public:
    static constexpr double MAX_POLL_BACKOFF_S = 10.0;
    static constexpr double WRITE_DROP_REPORT_COOLDOWN_S = 2.0;
    static constexpr int MAX_LINE_BYTES = 8192;

    explicit RawSerialDriver(std::shared_ptr<const Clock> clock = {});
    ~RawSerialDriver() override;

    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    using BaseDriver::start_polling;
    void start_polling(const QStringList& tags, int interval_ms) override;
    void stop_polling() override;
    // The poll thread, or the streaming reader.
    bool poll_thread_alive() const override;

    // The mnemonic of an address: the text after "SER:" (any case), else the
    // whole address.
    static QString split_tag(const QString& tag);
    // The command and its output suffix (":STR", ":LINES" or empty).
    static std::pair<QString, QString> split_output_suffix(const QString& mnemonic);

    // Waits up to `ms` until the writer thread has nothing left to send.
    bool wait_writes_done(int ms) const;

private:
    enum class LineEnd { Terminated, TimedOut, Overflow };
    struct LineRead {
        QByteArray bytes;
        LineEnd end;
    };

    std::shared_ptr<SerialLine> port() const;
    QByteArray term_bytes() const;
    bool streaming() const { return streaming_.load(std::memory_order_acquire); }
    void set_link(bool up);

    // Port faults throw DriverFailure (TransportLost), a missing reply
    // DriverFailure (Timeout) with "no response within <t>s".
    LineRead read_line_result(SerialLine& port) const;
    QByteArray read_until_terminator(SerialLine& port) const;
    QStringList read_multiline_response(SerialLine& port) const;
    void send_command(SerialLine& port, const QString& command) const;
    QString transact(const QString& command);
    QString transact_multiline(const QString& command);

    void publish_rx(const QString& text);
    std::optional<QString> latest_rx() const;
    void store_latest_rx(const QString& text);

    void start_writer(const QString& command);
    void write_worker(QString command);
    void write_and_readback(const QString& command);
    void report_replaced_write(const QString& replaced, const QString& command);

    void reader_loop(PollRun& run);

    mutable std::mutex ser_mutex_;  // guards ser_ (the pointer, not the port)
    std::shared_ptr<SerialLine> ser_;
    std::mutex lock_;  // the port lock: one transaction at a time, and the close
    std::atomic<bool> streaming_{false};
    QString terminator_ = QStringLiteral("CR");
    QString timeout_text_ = QStringLiteral("1.0");

    mutable std::mutex rx_mutex_;  // guards latest_rx_
    std::optional<QString> latest_rx_;
    std::mutex publish_mutex_;  // one publication at a time, so RX and its count stay paired
    AnyCaseTarget rx_target_{QStringLiteral("SER:RX")};
    AnyCaseTarget rx_count_target_{QStringLiteral("SER:RX_COUNT")};
    std::atomic<qint64> rx_count_{0};
    std::atomic<bool> link_{false};

    LoopThread reader_;
    std::mutex reader_run_mutex_;  // held by a reader for its whole run: a restart waits for the old one

    mutable std::mutex write_state_lock_;
    mutable std::condition_variable write_idle_;
    bool write_busy_ = false;
    std::optional<QString> pending_write_;
    std::optional<Clock::time_point> last_write_drop_report_at_;
    LoopThread writer_;
};

}  // namespace hmi::comms

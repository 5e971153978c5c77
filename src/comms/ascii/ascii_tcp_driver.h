// AsciiTcpDriver: a device that pushes lines of ASCII text over TCP on its
// own schedule (a fixed-mount barcode reader), Data Exchange protocol
// "ascii_tcp".
//
// Connect settings: "host", "port" (9004), "timeout" (2.0 s), "terminator"
// ("CR", "LF", "CRLF"), "mode" ("client": dial the device; "server": listen
// on the port and let the device dial in, told apart from other devices on
// the same port by its source address; an empty host, "0.0.0.0" or "*" takes
// every other address), "command_port" (0: none; else writes go to that port
// of the device over a connection of their own).
//
// No poll loop: one reader per live data socket publishes each line under
// ATCP:RX, then ATCP:RX_COUNT, the moment it arrives; ATCP:LINK tells whether
// the data socket is open; ATCP:CMD_RX holds the command port's latest reply.
// No line is merged or dropped: while the receiver has no room (the room
// gate), the reader reads no more of its socket.
// Writes: "ATCP:TX" sends the value's text; a command with a field
// ("BLOAD,{:02d}") is filled with the value; "ON|OFF" sends one half by the
// value's truth; any other command is sent on a true value only.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/kit/tcp_link.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace hmi::comms {

class DriverRegistry;
class AsciiTcpDriver;

// Registers the Data Exchange protocol "ascii_tcp".
void register_ascii_tcp_driver(DriverRegistry& registry);

inline const QString HOLD_LATCH = QStringLiteral("latch");
inline const QString HOLD_RELEASE = QStringLiteral("release");
inline const QString HOLD_IDLE = QStringLiteral("idle");

namespace ascii_tcp {

// One listening socket and accept thread per local port, shared by every
// server-mode driver on it; connections are routed by source address.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    // Enters the driver for `device_ip` (the catch-all for "", "0.0.0.0",
    // "*") on the port's listener, opening it first; throws
    // std::runtime_error with the system's text or the refusal.
    static std::shared_ptr<Listener> register_driver(int port, const QString& device_ip,
                                                     const std::shared_ptr<AsciiTcpDriver>& driver);
    // Removes the driver; the last one closes the port. Never fails.
    static void unregister_driver(int port, const AsciiTcpDriver* driver);

    bool accept_thread_alive() const;
    ~Listener();

private:
    struct Impl;
    explicit Listener(int port);
    void open();
    void close();
    void accept_loop(PollRun& run);

    int port_;
    std::mutex lock_;  // guards drivers_
    QMap<QString, std::weak_ptr<AsciiTcpDriver>> drivers_;
    const AsciiTcpDriver* owner_of(const QString& key) const;
    std::unique_ptr<Impl> impl_;
};

// The connection to a device's command port, opened on the first command
// and released by the hold mode of the last one sent; one worker thread.
class CommandChannel {
public:
    static constexpr double MIN_CONNECT_TIMEOUT_S = 3.0;
    static constexpr int REFUSED_RETRIES = 2;
    static constexpr double REFUSED_RETRY_S = 0.3;
    static constexpr double IDLE_RELEASE_S = 10.0;
    static constexpr double REPLY_WAIT_S = 0.3;
    static constexpr double TICK_S = 0.1;
    static constexpr int QUEUE_MAX = 16;
    static constexpr int MAX_BUFFER_BYTES = 8192;

    CommandChannel(const std::shared_ptr<AsciiTcpDriver>& driver, QString host, int port, double timeout_s);
    ~CommandChannel();
    // Queues one command without waiting; the 17th waiting one is dropped.
    void send(QByteArray payload, const QString& hold = HOLD_IDLE, const QString& label = {});
    // Stops the worker; returns at once.
    void close();
    bool is_open() const;
    QString label() const;
    bool worker_alive() const;

private:
    struct Command {
        QByteArray payload;
        QString hold, label;
    };
    struct State;
    std::shared_ptr<State> st_;
};

}  // namespace ascii_tcp

class AsciiTcpDriver : public BaseDriver {
public:
    static constexpr int MAX_LINE_BYTES = 8192;
    static constexpr double RECV_WAKE_S = 0.5;

    explicit AsciiTcpDriver(std::shared_ptr<const Clock> clock = {});
    ~AsciiTcpDriver() override;

    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    using BaseDriver::start_polling;
    // No poll loop: unmutes the notifications and announces LINK, RX, RX_COUNT.
    void start_polling(const QStringList& tags, int interval_ms) override;
    // Mutes the notifications; the reader keeps reading.
    void stop_polling() override;
    // A device that has sent nothing yet is quiet, not unanswered.
    bool has_answered() const override { return true; }
    // Client: the reader of the connection; server: the port's accept thread.
    bool poll_thread_alive() const override;

    // The mnemonic: the text after "ATCP:" (any case), else the whole address.
    static QString mnemonic(const QString& tag);
    // The command a field command sends for `value`; nullopt (recorded when
    // the value does not fit) when nothing is to be sent.
    std::optional<QString> format_command(const QString& mnemonic, const Value& value);
    // Whether a command channel exists and has its connection open.
    bool command_port_open() const;

private:
    friend class ascii_tcp::Listener;
    friend class ascii_tcp::CommandChannel;

    QByteArray term_bytes() const;
    std::shared_ptr<TcpLink> current_sock() const;
    // Takes over a connected socket: keepalive, current, its reader, LINK.
    void attach_peer(std::shared_ptr<TcpLink> sock);
    void reader_loop(PollRun& run, const std::shared_ptr<TcpLink>& sock);
    // LINK for connection `sock`: up only while it is still the current
    // one, and never after its own loss, however the threads that accept
    // it and that see it lost run.
    void set_link(const std::shared_ptr<TcpLink>& sock, bool up);
    void peer_lost(const std::shared_ptr<TcpLink>& sock, const QString& message);
    // The latest line of the received block being handed out: its bytes
    // (a view into the reader's buffer), made text only once something needs
    // it (an RX subscriber, a read on the reader's thread, the block's end),
    // and the running count of lines it makes. The text is the reader's own
    // string, written over for the next line when nothing kept it.
    struct BlockLine {
        explicit BlockLine(QString& text_buffer) : text(text_buffer) {}
        QByteArrayView raw;
        QString& text;
        bool made = false;  // `text` holds `raw`'s text
        qint64 count = 0;
        const QString& decoded();
    };
    // The block this thread is handing out, while it does: what a subscriber
    // reading RX on it is given.
    struct HandingOut {
        HandingOut(const AsciiTcpDriver* driver, BlockLine* line);
        ~HandingOut();
        HandingOut(const HandingOut&) = delete;
        HandingOut& operator=(const HandingOut&) = delete;
        const AsciiTcpDriver* driver;
        BlockLine* line;
        const HandingOut* outer;
    };
    static thread_local const HandingOut* handing_out_;
    // One received line to RX and RX_COUNT; the caller holds publish_mutex_
    // and the notification gate (`batch`).
    void publish(NotifyBatch& batch, BlockLine& latest, QByteArrayView raw);
    // The block's latest line becomes the one every reader sees.
    void settle(BlockLine& latest);
    void publish_cmd_reply(const QByteArray& raw);
    void stamp_alive() { _set_last_poll_at(clock().now()); }
    void record_error(DriverErrorKind kind, const QString& message) { _set_last_error(kind, message); }
    void log_info(const QString& message) const { _log_info(message); }
    static void close_socket(const std::shared_ptr<TcpLink>& sock);

    mutable std::mutex peer_lock_;  // guards sock_ and the start of its reader
    std::mutex link_lock_;          // orders LINK's changes and their notifications
    std::shared_ptr<TcpLink> sock_;
    std::mutex send_lock_;
    bool server_ = false;
    std::optional<int> listen_port_;
    std::shared_ptr<ascii_tcp::Listener> listener_;
    QString terminator_ = QStringLiteral("CR");

    mutable std::mutex text_mutex_;  // guards latest_rx_ and rx_count_ (stored once a block), latest_cmd_rx_
    std::optional<QString> latest_rx_;
    std::optional<QString> latest_cmd_rx_;
    std::mutex publish_mutex_;  // guards the two targets below; held by every writer of latest_rx_ and rx_count_
    AnyCaseTarget rx_target_{QStringLiteral("ATCP:RX")};
    AnyCaseTarget rx_count_target_{QStringLiteral("ATCP:RX_COUNT")};
    qint64 rx_count_ = 0;  // written under publish_mutex_ and text_mutex_: either serves to read it
    std::atomic<bool> link_{false};
    std::atomic<bool> reading_{false};
    std::atomic<bool> paused_{false};

    mutable std::mutex cmd_mutex_;
    std::shared_ptr<ascii_tcp::CommandChannel> cmd_;
    LoopThread reader_;
};

}  // namespace hmi::comms

// MitsubishiDriver: MELSEC controllers (iQ-F, iQ-R, Q, L) over the MC
// protocol 3E frame in binary code, by device address ("D100", "M0", "X17",
// "D100:REAL", "D100.3", "D200:STRING[20]"; melsec_address.h). Labels are
// never read by name.
//
// Connect settings: "host", "port" (5007), "series" (one of SERIES, or a
// former name of LEGACY_SERIES); the series decides only whether X and Y
// numbers are octal.
//
// Polling and the initial read go through a read plan: addresses of one
// device that lie at most 32 words (64 points) apart are read in one batch
// request of at most 480 words (1024 points), the gap read along. A block
// the controller refuses as a whole is read address by address in the same
// pass, and its addresses stay single reads until the next connect. Any
// other failure of a block ends the pass with what was read before it. Tags
// that are no device address, and addresses of a device the MC protocol
// cannot reach (Z), are left out of the plan and named once per plan. A
// value reaches its subscribers only when it differs from the one last
// handed on (NaN always does), and once after each write to it.
//
// Writes never wait for the network: write_tag checks the link, the address
// and the value, then queues the write to the driver's writer thread, which
// sends writes in order. One exchange is in flight at a time (io_lock_); a
// bit of a word is read, changed and written back as one unit under it.
#pragma once

#include "comms/kit/base_driver.h"
#include "comms/melsec/mc_client.h"
#include "comms/melsec/melsec_address.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace hmi::comms {

class OrderedWriter;

class DriverRegistry;

// Registers the Data Exchange protocol and main-connection type
// "mitsubishi", read once after connecting.
void register_melsec_drivers(DriverRegistry& registry);

class MitsubishiDriver : public BaseDriver {
public:
    static constexpr double MAX_POLL_BACKOFF_S = hmi::comms::MAX_POLL_BACKOFF_S;
    static constexpr int MAX_BLOCK_WORDS = 480;
    static constexpr int MAX_BLOCK_BITS = 1024;
    static constexpr int MAX_GAP_WORDS = 32;
    static constexpr int MAX_GAP_BITS = 64;
    static constexpr int TIMEOUT_MS = 2000;
    static constexpr int MAX_QUEUED_WRITES = 256;

    // The series settings offered, in order.
    static QStringList SERIES();
    // A former series name and the one it now stands for.
    static const std::pair<QString, QString>& LEGACY_SERIES();

    explicit MitsubishiDriver(std::shared_ptr<const Clock> clock = {});
    ~MitsubishiDriver() override;

    bool connect(const Settings& settings) override;
    void disconnect() override;
    Value read_tag(const QString& tag) override;
    WriteAck write_tag(const QString& tag, const Value& value) override;
    using BaseDriver::start_polling;
    void start_polling(const QStringList& tags, int interval_ms) override;
    int default_poll_interval_ms() const override { return 500; }
    // Ends the poll run, waiting up to 2 s for its thread.
    void stop_polling() override;
    // One pass of a read plan of its own over the addresses.
    Dict read_tags(const QStringList& tags) override;

    struct Block {
        QString device;
        bool is_bit = false;
        qint64 start = 0;
        int size = 0;
        std::vector<std::pair<QString, melsec::MelsecAddress>> members;
    };
    struct ReadPlan {
        std::vector<Block> blocks;
        QStringList singles;
    };
    // The plan for these addresses; reports what it leaves out.
    ReadPlan build_read_plan(const QStringList& tags);
    bool xy_octal() const;
    // Requests sent over the current connection.
    std::uint64_t requests_sent() const;

private:
    struct PendingWrite;
    using Result = std::vector<std::pair<QString, Value>>;

    melsec::MelsecAddress parse(const QString& tag);
    // One pass over the plan; stops early when `run` is stopped. `read`, when
    // given, is called with the result so far after each block's values are
    // in it, so that a long pass hands on what it has read block by block.
    Result read_plan(const ReadPlan& plan, const PollRun* run,
                     const std::function<void(const Result&)>& read = {});
    // One address with one request; null when not connected. Throws.
    Value read_device(const QString& tag);
    Value read_device_locked(melsec::McClient& plc, const melsec::MelsecAddress& a);
    static Value decode(const melsec::MelsecAddress& a, const std::vector<qint16>& words);
    void execute_write(const PendingWrite& w);
    void stop_writer();
    void report(const QString& text);

    // Guards plc_ and every exchange on it.
    mutable std::recursive_mutex io_lock_;
    std::shared_ptr<melsec::McClient> plc_;

    // Guards what the poll thread, read_tags and the writer share.
    mutable std::mutex state_mutex_;
    bool xy_octal_ = false;
    QHash<QString, melsec::MelsecAddress> addr_cache_;
    QSet<QString> unbatchable_;
    bool plan_dirty_ = false;
    QHash<QString, Value> last_values_;

    std::shared_ptr<OrderedWriter> writes_;
};

}  // namespace hmi::comms

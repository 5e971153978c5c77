#include "comms/raw/pfeiffer_asi35_driver.h"

#include "comms/kit/driver_registry.h"
#include "comms/raw/pfeiffer_codec.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace hmi::comms {

using namespace pfeiffer;

namespace {

QString what_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The connection failed under a command: the poll cycle ends there.
struct LinkLost : DriverFailure {
    using DriverFailure::DriverFailure;
};

}  // namespace

PfeifferASI35Driver::PfeifferASI35Driver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("PfeifferASI35Driver"), std::move(clock))
{
}

PfeifferASI35Driver::~PfeifferASI35Driver()
{
    _stop_poll_thread();
    writer_.stop();
}

bool PfeifferASI35Driver::is_open() const
{
    std::lock_guard lk(io_mutex_);
    return open_;
}

bool PfeifferASI35Driver::connect(const Settings& settings)
{
    const QString host = str(settings, u"host", QStringLiteral("127.0.0.1"));
    const Value port_value = settings.get(QStringLiteral("port"), Value(2101));
    const Value timeout_value = settings.get(QStringLiteral("timeout"), Value(2.0));
    const std::optional<std::int64_t> port = py_int(port_value);
    if (!port || *port < 0 || *port > 65535) {
        _set_last_error(DriverErrorKind::Other,
                        QStringLiteral("connect: port %1 is not a TCP port (0-65535)").arg(port_value.repr()));
        return false;
    }
    double seconds = 2.0;
    if (timeout_value.is_number() && !timeout_value.is_bool())
        seconds = timeout_value.is_int() ? double(timeout_value.as_int()) : timeout_value.as_float();
    if (!std::isfinite(seconds) || seconds <= 0) {
        _set_last_error(DriverErrorKind::Other,
                        QStringLiteral("connect: time-out %1 is not a positive number of seconds").arg(timeout_value.repr()));
        return false;
    }
    std::lock_guard lk(io_mutex_);
    host_ = host;
    port_ = std::uint16_t(*port);
    timeout_ = std::chrono::milliseconds(std::max<long long>(1, std::llround(std::min(seconds, 86400.0) * 1000)));
    timeout_text_ = timeout_value.repr();
    QString error;
    const TcpLink::Status s = link_.open(host_, port_, timeout_, &error);
    if (s != TcpLink::Status::Ok) {
        link_.close();
        open_ = false;
        _set_last_error(s == TcpLink::Status::TimedOut ? DriverErrorKind::Timeout : DriverErrorKind::TransportLost,
                        QStringLiteral("connect: ") + error);
        return false;
    }
    open_ = true;
    dropped_ = false;
    return true;
}

void PfeifferASI35Driver::disconnect()
{
    _stop_poll_thread();
    writer_.stop();
    link_.shutdown();  // wakes a command blocked on the device
    _poll_thread.wait(std::chrono::seconds(2));
    std::lock_guard lk(io_mutex_);
    link_.close();
    open_ = false;
}

QString PfeifferASI35Driver::transact(const QString& command)
{
    for (QChar c : command)
        if (c.unicode() > 0x7F)
            throw DriverFailure(DriverErrorKind::BadAddress,
                                QStringLiteral("command '%1' has a character outside ASCII").arg(command));
    std::lock_guard lk(io_mutex_);
    if (!open_)
        throw DriverFailure(DriverErrorKind::TransportLost, "not connected");
    QString error;
    if (dropped_) {
        if (link_.open(host_, port_, timeout_, &error) != TcpLink::Status::Ok) {
            link_.close();
            throw LinkLost(DriverErrorKind::TransportLost, QStringLiteral("reconnect: ") + error);
        }
        dropped_ = false;
    }
    // The link is dropped after any failure under a command: what the
    // device still sends belongs to it.
    auto lost = [&](DriverErrorKind kind, const QString& text) {
        link_.close();
        dropped_ = true;
        return LinkLost(kind, text);
    };
    auto check = [&](TcpLink::Status s) {
        if (s == TcpLink::Status::Ok)
            return;
        if (s == TcpLink::Status::TimedOut)
            throw lost(DriverErrorKind::Timeout, QStringLiteral("no response within %1s").arg(timeout_text_));
        if (s == TcpLink::Status::Closed)
            throw lost(DriverErrorKind::TransportLost, QStringLiteral("ASI35: connection closed by device"));
        throw lost(DriverErrorKind::TransportLost, error);
    };
    const auto deadline = TcpLink::Clock::now() + timeout_;
    const QByteArray frame = command.toLatin1() + '\r';
    check(link_.send_all(frame.constData(), std::size_t(frame.size()), deadline, &error));

    char first = 0;
    check(link_.recv_exact(&first, 1, deadline, &error));
    QByteArray value;
    std::optional<char> ack;
    if (first == ACK || first == NAK) {
        ack = first;
    } else {
        QByteArray buf(1, first);
        char chunk[256];
        while (!buf.contains('\r')) {
            if (buf.size() >= MAX_REPLY_BYTES)
                throw lost(DriverErrorKind::Protocol,
                           QStringLiteral("ASI35: reply longer than %1 bytes without CR").arg(MAX_REPLY_BYTES));
            std::size_t got = 0;
            check(link_.recv_some(chunk, std::min<std::size_t>(sizeof chunk, std::size_t(MAX_REPLY_BYTES - buf.size())),
                                  &got, deadline, &error));
            buf.append(chunk, qsizetype(got));
        }
        const qsizetype cr = buf.indexOf('\r');
        value = buf.left(cr);
        if (cr + 1 < buf.size()) {
            ack = buf[cr + 1];  // anything after it is dropped
        } else {
            char late = 0;
            const auto ack_deadline = TcpLink::Clock::now() + std::chrono::milliseconds(LATE_ACK_MS);
            if (link_.recv_exact(&late, 1, ack_deadline, nullptr) == TcpLink::Status::Ok)
                ack = late;
        }
    }
    if (ack == NAK)
        throw DriverFailure(DriverErrorKind::Refused, QStringLiteral("device rejected command '%1' (NK)").arg(command));
    return ascii_text(value);
}

Value PfeifferASI35Driver::read_command(const QString& command)
{
    const QString text = transact(command);
    return text.isEmpty() ? Value() : decode_value(text);
}

Value PfeifferASI35Driver::read_tag(const QString& tag)
{
    if (!is_open())
        return {};
    try {
        OutputSuffix suffix = OutputSuffix::None;
        const QString command = pfeiffer::read_command(tag, &suffix);
        return apply_output_suffix(read_command(command), suffix);
    } catch (const std::exception& e) {
        _set_last_error(current_exception_kind(), QStringLiteral("read %1: %2").arg(tag, what_text(e)));
        return {};
    }
}

WriteAck PfeifferASI35Driver::write_tag(const QString& tag, const Value& value)
{
    if (!is_open())
        return WriteAck::not_connected(QStringLiteral("not connected"));
    try {
        const QString command = write_command(tag, value);
        queue_write(writer_, weak_from_this(), [tag, command](BaseDriver& self) {
            auto& d = static_cast<PfeifferASI35Driver&>(self);
            try {
                d.transact(command);
            } catch (const std::exception& e) {
                d._set_last_error(current_exception_kind(), QStringLiteral("write %1: %2").arg(tag, what_text(e)));
            }
        });
        return WriteAck::sent();
    } catch (const WriteNotQueued& e) {
        return WriteAck::not_connected(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("write %1: %2").arg(tag, what_text(e));
        _set_last_error(current_exception_kind(), text);
        return WriteAck::refused(text);
    }
}

void PfeifferASI35Driver::start_polling(const QStringList& tags, int interval_ms)
{
    struct Entry {
        QString tag;
        QString command;
        OutputSuffix suffix;
        SubscriberSlot slot;
    };
    auto entries = std::make_shared<std::vector<Entry>>();
    for (const QString& tag : tags) {
        OutputSuffix suffix = OutputSuffix::None;
        const QString command = pfeiffer::read_command(tag, &suffix);
        entries->push_back(Entry{tag, command, suffix, _subscriber_slot(tag)});
    }
    PollSchedule schedule;
    schedule.interval_s = std::max(0, interval_ms) / 1000.0;
    schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
    schedule.has_addresses = !entries->empty();
    _start_polling_schedule(schedule, [this, entries](PollRun& run) {
        if (entries->empty())
            return CycleOutcome::idle();
        bool any = false;
        QHash<QString, Value> cache;  // command to decoded value, this cycle only
        for (const Entry& e : *entries) {
            if (!run.running())
                break;
            Value value;
            try {
                if (const auto it = cache.constFind(e.command); it != cache.constEnd()) {
                    value = *it;
                } else {
                    value = read_command(e.command);
                    cache.insert(e.command, value);
                }
                value = apply_output_suffix(value, e.suffix);
            } catch (const LinkLost& f) {
                _set_last_error(f.kind(), QStringLiteral("poll (%1): %2").arg(e.tag, what_text(f)));
                break;
            } catch (const std::exception& f) {
                _set_last_error(current_exception_kind(), QStringLiteral("poll (%1): %2").arg(e.tag, what_text(f)));
                continue;
            }
            if (!value.is_null()) {
                _notify(e.slot, value);
                any = true;
            }
        }
        return CycleOutcome::tried(any);
    });
}

void PfeifferASI35Driver::stop_polling()
{
    std::chrono::milliseconds wait;
    {
        std::lock_guard lk(io_mutex_);
        wait = timeout_ + std::chrono::milliseconds(LATE_ACK_MS + 500);
    }
    _stop_poll_thread(wait);
}

void register_pfeiffer_driver(DriverRegistry& registry)
{
    DriverEntry e{QStringLiteral("pfeiffer_asi35"), driver_factory<PfeifferASI35Driver>(),
                  {{{QStringLiteral("host"), QStringLiteral("host"), Value("127.0.0.1")},
                    {QStringLiteral("port"), QStringLiteral("port"), Value(2101)},
                    {QStringLiteral("timeout"), QStringLiteral("timeout_s"), Value(2.0)}},
                   {}}};
    e.main_connection = false;  // a Data Exchange device only
    registry.add(std::move(e));
}

}  // namespace hmi::comms

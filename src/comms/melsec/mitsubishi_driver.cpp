/*
 * Reads, writes and polls a controller through one MC protocol client. Read and write exchanges
 * hold io_lock_, while state_mutex_ guards the address cache, the last values and the tags kept
 * out of blocks; where both are held, io_lock_ is taken first. A write is checked and converted on
 * the caller's thread and sent later by the writer, so a failure in sending shows only as the last
 * error. Polling gathers nearby addresses into blocks, reads them and tells subscribers the values
 * that changed. Without a client from connect(), reads come back empty and writes are answered as
 * not connected.
 */
#include "comms/melsec/mitsubishi_driver.h"

#include "core/error_log.h"

#include "comms/kit/ordered_writer.h"

#include "comms/kit/driver_registry.h"
#include "comms/melsec/melsec_series.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>

namespace hmi::comms {

using melsec::MelsecAddress;
using melsec::McClient;

namespace {

// The driver's own line on standard output at connect, read and write failures.
void console_line(const QString& text)
{
    const QByteArray line = QByteArrayLiteral("[Mitsubishi] ") + text.toUtf8() + '\n';
    // Flushed at once so that the line shows immediately even when standard output is buffered, as
    // it is into a pipe.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QString what_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The kind of the exception being handled, a bad address and a value that
// cannot be converted included.
DriverErrorKind failure_kind() noexcept
{
    // Rethrows the exception being handled in order to sort it by type, so this may run only
    // inside a catch block; with no exception in flight, `throw;` ends the program.
    try {
        throw;
    } catch (const melsec::InvalidAddressError&) {
        return DriverErrorKind::BadAddress;
    } catch (const std::invalid_argument&) {
        return DriverErrorKind::Unsupported;
    } catch (...) {
        return current_exception_kind();
    }
}

// Equal and of the same kind: true after 1 is a change, NaN never repeats.
bool same_value(const Value& a, const Value& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_float())
        return a.as_float() == b.as_float();
    return a == b;
}

// Keeps messages short: seven tags show as the first five followed by " ... (+2 more)".
QString list_head(const QStringList& tags)
{
    QString text = tags.mid(0, 5).join(QStringLiteral(", "));
    if (tags.size() > 5)
        text += QStringLiteral(" ... (+%1 more)").arg(tags.size() - 5);
    return text;
}

}  // namespace

// A write checked and converted, waiting for the writer thread.
struct MitsubishiDriver::PendingWrite {
    QString tag;
    // Parsed when the write is accepted, so the writer does not depend on the tag text or the
    // number base again.
    MelsecAddress address;
    bool on = false;              // bit devices and bits of words
    std::vector<qint16> words;    // word addresses
};

QStringList MitsubishiDriver::SERIES()
{
    return melsec::mitsubishi_series_names();
}

// First the former name, then what current_series_name() makes of it, "iQ-R (3E)".
const std::pair<QString, QString>& MitsubishiDriver::LEGACY_SERIES()
{
    static const std::pair<QString, QString> legacy{QStringLiteral("iQ-R / iQ-F (3E)"),
                                                    melsec::current_series_name(QStringLiteral("iQ-R / iQ-F (3E)"))};
    return legacy;
}

// `writes_` is set here and later only swapped for another queue, so it is never null;
// stop_writer() relies on that.
MitsubishiDriver::MitsubishiDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("MitsubishiDriver"), std::move(clock)), writes_(std::make_shared<OrderedWriter>(MAX_QUEUED_WRITES))
{
}

// The poll job holds a bare `this`, so its thread has to end before any member is destroyed.
MitsubishiDriver::~MitsubishiDriver()
{
    _stop_poll_thread();
    stop_writer();
}

bool MitsubishiDriver::xy_octal() const
{
    std::lock_guard lk(state_mutex_);
    return xy_octal_;
}

// Waits for an exchange in progress, since it takes the same lock. Without a client the count is
// 0.
std::uint64_t MitsubishiDriver::requests_sent() const
{
    std::lock_guard lk(io_lock_);
    return plc_ ? plc_->requests() : 0;
}

// May be called only from a catch block, because failure_kind() looks at the exception being
// handled.
void MitsubishiDriver::report(const QString& text)
{
    _set_last_error(failure_kind(), text);
}

// An unknown series is refused before any connection state changes, so an existing client stays in
// place. Any later failure drops the client.
bool MitsubishiDriver::connect(const Settings& settings)
{
    _open_notifications();
    const QString host = str(settings, u"host", QStringLiteral("192.168.1.1"));
    const Value port_value = settings.get(QStringLiteral("port"), Value(5007));
    // Settings saved under the former series name are translated here, before the lookup, which
    // would not find it.
    const QString series = melsec::current_series_name(str(settings, u"series", QStringLiteral("iQ-F / FX5 (3E)")));
    const melsec::MelsecSeries* row = melsec::find_mitsubishi_series(series);
    if (!row) {
        _set_last_error(DriverErrorKind::Unsupported, QStringLiteral("connect: PLC series '%1' is not supported -- pick one of %2")
                                                          .arg(series, SERIES().join(QStringLiteral(", "))));
        return false;
    }
    {
        std::lock_guard lk(state_mutex_);
        // The cache depends on the number base: "X17" is 15 in octal and 23 in hexadecimal. It
        // must therefore be emptied together with the change. Tags kept out of blocks get a new
        // chance as well, since another controller may accept them.
        xy_octal_ = row->xy_octal;
        addr_cache_.clear();
        unbatchable_.clear();
    }
    {
        // Writes queued for an earlier connection are not sent over this one.
        auto fresh = std::make_shared<OrderedWriter>(MAX_QUEUED_WRITES);
        std::lock_guard lk(io_lock_);
        // After the swap `fresh` holds the former queue, and that is the one stopped.
        std::swap(fresh, writes_);
        fresh->stop();
    }
    try {
        // The port is checked before it is narrowed to 16 bits; otherwise 65537 would silently
        // become port 1.
        const std::optional<std::int64_t> port = py_int(port_value);
        if (!port || *port < 1 || *port > 65535)
            throw DriverFailure(DriverErrorKind::Other,
                                QStringLiteral("port %1 is not a TCP port (1-65535)").arg(log_quote(port_value)));
        auto plc = std::make_shared<McClient>(std::chrono::milliseconds(TIMEOUT_MS));
        // Connects without io_lock_, so other callers are not held up by a slow connection. The
        // client becomes visible to them only once it is connected.
        plc->connect(host, std::uint16_t(*port));
        std::lock_guard lk(io_lock_);
        plc_ = std::move(plc);
        return true;
    } catch (const std::exception& e) {
        console_line(QStringLiteral("connect error: ") + what_text(e));
        _set_last_error(failure_kind(), QStringLiteral("connect: ") + what_text(e));
        std::lock_guard lk(io_lock_);
        plc_.reset();
        return false;
    }
}

// Polling and the writer are stopped before the client is closed, and notifications are closed
// last. With `plc_` empty, later reads and writes see that there is no connection.
void MitsubishiDriver::disconnect()
{
    stop_polling();
    stop_writer();
    {
        std::lock_guard lk(io_lock_);
        if (plc_) {
            plc_->close();
            plc_.reset();
        }
    }
    _close_notifications();
}

// Takes state_mutex_ itself, so it must not be called with that lock held. read_device() calls it
// under io_lock_, which fixes the order of the two locks. An address that throws is not cached and
// is parsed anew each time.
MelsecAddress MitsubishiDriver::parse(const QString& tag)
{
    std::lock_guard lk(state_mutex_);
    if (const auto it = addr_cache_.constFind(tag); it != addr_cache_.constEnd())
        return *it;
    MelsecAddress a = melsec::parse_address(tag, xy_octal_);
    addr_cache_.insert(tag, a);
    return a;
}

// Expects the words to begin at the address's own number; read_plan() cuts them out of the block
// for it.
Value MitsubishiDriver::decode(const MelsecAddress& a, const std::vector<qint16>& words)
{
    if (a.bit) {
        if (words.empty())
            throw std::invalid_argument("no word read");
        // The cast to unsigned keeps the shift free of the sign: for D100.3 a word of 0x0008 gives
        // (8 >> 3) & 1 = 1, thus true.
        return Value(((quint16(words.front()) >> *a.bit) & 1) != 0);
    }
    if (a.word_type == u"STRING")
        return Value(melsec::decode_string(words));
    return melsec::decode_words(words, a.word_type);
}

// The caller holds io_lock_. at(0) turns an empty reply into an exception.
Value MitsubishiDriver::read_device_locked(McClient& plc, const MelsecAddress& a)
{
    if (a.is_bit)
        return Value(plc.read_bits(a.device, a.number, 1).at(0) != 0);
    return decode(a, plc.read_words(a.device, a.number, a.words()));
}

// Throws on a bad address or a failed exchange, leaving the reporting to the caller; an empty
// Value means only that there is no client.
Value MitsubishiDriver::read_device(const QString& tag)
{
    std::lock_guard lk(io_lock_);
    if (!plc_)
        return {};
    return read_device_locked(*plc_, parse(tag));
}

// The exception form of read_device() turned into an empty Value, a console line and a last error.
// The lock is released again before read_device() takes it.
Value MitsubishiDriver::read_tag(const QString& tag)
{
    {
        std::lock_guard lk(io_lock_);
        if (!plc_)
            return {};
    }
    try {
        return read_device(tag);
    } catch (const std::exception& e) {
        console_line(QStringLiteral("read_tag %1: %2").arg(tag, what_text(e)));
        report(QStringLiteral("read %1: %2").arg(tag, what_text(e)));
        return {};
    }
}

// "Sent" here means queued. Address, device and value are tested before that, so the caller learns
// at once of a write that could never be made.
WriteAck MitsubishiDriver::write_tag(const QString& tag, const Value& value)
{
    std::shared_ptr<OrderedWriter> wq;
    {
        // The queue is taken under the same lock as the test of the client. If connect() swaps it
        // afterwards, the push below goes to the stopped queue instead of to the new connection.
        std::lock_guard lk(io_lock_);
        if (!plc_)
            return WriteAck::not_connected(QStringLiteral("not connected"));
        wq = writes_;
    }
    try {
        PendingWrite w{tag, parse(tag), false, {}};
        const MelsecAddress& a = w.address;
        // An address can be well formed and still name a device that the protocol has no code for.
        if (!melsec::mc_device_code(a.device))
            throw DriverFailure(DriverErrorKind::BadAddress,
                                QStringLiteral("device %1 has no MC protocol device code").arg(a.device));
        // A single point takes the truth of the value, so 5 written to M0 sets it to 1; words are
        // encoded by type instead.
        if (a.is_bit || a.bit)
            w.on = value.truthy();
        else if (a.word_type == u"STRING")
            w.words = melsec::encode_string(value, a.words());
        else
            w.words = melsec::encode_words(value, a.word_type);

        // The writer holds the driver only while it sends a write, so an idle
        // writer never keeps a dropped driver alive.
        switch (wq->push(weak_from_this(), [w = std::move(w)](BaseDriver& self) {
            static_cast<MitsubishiDriver&>(self).execute_write(w);
        })) {
        case OrderedWriter::Queued::Ok:
            break;
        case OrderedWriter::Queued::Stopped:
            return WriteAck::not_connected(QStringLiteral("not connected"));
        case OrderedWriter::Queued::Full:
            // Thrown rather than returned so that all refusals pass through the handler below,
            // which logs and reports them alike.
            throw DriverFailure(DriverErrorKind::Other,
                                QStringLiteral("not sent: %1 writes are already waiting").arg(MAX_QUEUED_WRITES));
        case OrderedWriter::Queued::NoThread:
            throw DriverFailure(DriverErrorKind::Other, QStringLiteral("not sent: the writer thread cannot start"));
        }
        return WriteAck::sent();
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("write %1: %2").arg(tag, what_text(e));
        console_line(QStringLiteral("write_tag %1: %2").arg(tag, what_text(e)));
        report(text);
        return WriteAck::refused(text);
    }
}

// Runs on the writer thread. No caller is waiting any more, so failures are caught here and go to
// the console and the last error.
void MitsubishiDriver::execute_write(const PendingWrite& w)
{
    try {
        std::lock_guard lk(io_lock_);
        if (!plc_)
            return;  // disconnected meanwhile
        const MelsecAddress& a = w.address;
        if (a.is_bit) {
            plc_->write_bits(a.device, a.number, {quint8(w.on ? 1 : 0)});
        } else if (a.bit) {
            // Read, change and write back under one hold of the lock: no
            // other exchange of this driver comes between.
            const quint16 word = quint16(plc_->read_words(a.device, a.number, 1).at(0));
            // For D100.3 the mask is 0x0008: a word of 0x0010 becomes 0x0018 when set, and the
            // other fifteen bits go back as they were read.
            const quint16 mask = quint16(1u << *a.bit);
            plc_->write_words(a.device, a.number, {melsec::signed16(w.on ? (word | mask) : (word & ~mask))});
        } else {
            plc_->write_words(a.device, a.number, w.words);
        }
    } catch (const std::exception& e) {
        console_line(QStringLiteral("write_tag %1: %2").arg(w.tag, what_text(e)));
        report(QStringLiteral("write %1: %2").arg(w.tag, what_text(e)));
    }
    // The next read of the address is handed on, whatever the write did.
    std::lock_guard lk(state_mutex_);
    // With its last value gone, the tag counts as changed at the next poll, so a display that
    // already shows the written value is corrected if the controller kept the old one.
    last_values_.remove(w.tag);
}

void MitsubishiDriver::stop_writer()
{
    // The pointer is copied under the lock because connect() may replace `writes_`; the copy also
    // keeps the queue alive until stop() returns.
    std::shared_ptr<OrderedWriter> wq;
    {
        std::lock_guard lk(io_lock_);
        wq = writes_;
    }
    wq->stop();
}

// Sorts the tags into blocks read in one request and singles read alone. Duplicates are dropped at
// their first repeat. Tags with an unusable address land in neither and are reported in two
// summary messages, not one by one.
MitsubishiDriver::ReadPlan MitsubishiDriver::build_read_plan(const QStringList& tags)
{
    struct Entry {
        qint64 number;
        qint64 end;
        QString tag;
        MelsecAddress address;
    };
    ReadPlan plan;
    QStringList left_out, unreachable;
    QSet<QString> seen;
    QSet<QString> unbatchable;
    {
        std::lock_guard lk(state_mutex_);
        // Copied so that state_mutex_ is free again when parse() takes it in the loop below.
        unbatchable = unbatchable_;
    }
    // Groups by (device, is_bit), in the order their keys first occur.
    std::vector<std::pair<std::pair<QString, bool>, std::vector<Entry>>> groups;
    for (const QString& tag : tags) {
        if (seen.contains(tag))
            continue;
        seen.insert(tag);
        if (unbatchable.contains(tag)) {
            plan.singles << tag;
            continue;
        }
        MelsecAddress a;
        try {
            a = parse(tag);
        } catch (const melsec::InvalidAddressError&) {
            left_out << tag;
            continue;
        }
        if (!melsec::mc_device_code(a.device)) {
            unreachable << tag;
            continue;
        }
        // One past the last point or word the tag takes: a DINT at D100 ends at 102.
        const qint64 end = a.number + (a.is_bit ? 1 : a.words());
        const std::pair<QString, bool> key{a.device, a.is_bit};
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == key; });
        if (g == groups.end()) {
            groups.push_back({key, {}});
            g = groups.end() - 1;
        }
        g->second.push_back({a.number, end, tag, a});
    }
    for (auto& [key, entries] : groups) {
        const bool is_bit = key.second;
        const qint64 cap = is_bit ? MAX_BLOCK_BITS : MAX_BLOCK_WORDS;
        const qint64 gap = is_bit ? MAX_GAP_BITS : MAX_GAP_WORDS;
        // The merging below looks only at the latest block, so it needs the entries in ascending
        // order of their start.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
            return std::tie(x.number, x.end) < std::tie(y.number, y.end);
        });
        // Blocks of earlier groups lie before this index and must not be extended with addresses
        // of another device.
        std::size_t first_block = plan.blocks.size();
        qint64 end = 0;
        for (Entry& e : entries) {
            Block* cur = plan.blocks.size() > first_block ? &plan.blocks.back() : nullptr;
            // Joins the block when the hole before the entry and the resulting length both stay
            // within their limits. With an INT at D100 and a DINT at D102, `end` is 101, the hole
            // is 1 and the block becomes D100 with size 4, provided the limits allow that. The
            // larger end is kept because an entry may lie wholly inside an earlier, longer one.
            if (cur && e.number - end <= gap && std::max(end, e.end) - cur->start <= cap) {
                end = std::max(end, e.end);
                cur->size = int(end - cur->start);
                cur->members.emplace_back(e.tag, e.address);
                continue;
            }
            plan.blocks.push_back(Block{key.first, is_bit, e.number, int(e.end - e.number), {{e.tag, e.address}}});
            end = e.end;
        }
    }
    if (!left_out.isEmpty())
        _set_last_error(DriverErrorKind::BadAddress,
                        QStringLiteral("%1 tag(s) have no Mitsubishi device address (D100, M0, ...) and are not read "
                                       "from the PLC: %2 -- assign a device in the tag's PLC Address, or mark the tag "
                                       "Internal")
                            .arg(left_out.size())
                            .arg(list_head(left_out)));
    if (!unreachable.isEmpty())
        _set_last_error(DriverErrorKind::BadAddress,
                        QStringLiteral("%1 tag(s) name a device that the MC protocol cannot read or write (Z) and are "
                                       "not read from the PLC: %2")
                            .arg(unreachable.size())
                            .arg(list_head(unreachable)));
    return plan;
}

// `run` is null for a one-time read, which then cannot be stopped midway. `read` is called after
// each block that was read, with all results gathered so far, not only the new ones.
MitsubishiDriver::Result MitsubishiDriver::read_plan(const ReadPlan& plan, const PollRun* run,
                                                    const std::function<void(const Result&)>& read)
{
    Result result;
    QStringList fallback;
    auto stopped = [&] { return run && !run->running(); };
    for (const Block& b : plan.blocks) {
        if (stopped())
            return result;
        std::vector<qint16> words;
        std::vector<quint8> bits;
        try {
            // The lock is held for one block at a time, so a queued write can slip in between two
            // blocks.
            std::lock_guard lk(io_lock_);
            if (!plc_)
                return result;
            if (b.is_bit)
                bits = plc_->read_bits(b.device, b.start, b.size);
            else
                words = plc_->read_words(b.device, b.start, b.size);
        } catch (const melsec::MelsecProtocolError& e) {
            // One bad address is enough to have a whole block refused. Its members are read singly
            // later in this same pass and kept out of blocks from then on, so that only the bad
            // one keeps failing. A block of one has nothing to split and is reported.
            if (b.members.size() > 1) {
                std::lock_guard lk(state_mutex_);
                for (const auto& m : b.members) {
                    unbatchable_.insert(m.first);
                    fallback << m.first;
                }
                plan_dirty_ = true;
            } else {
                _set_last_error(e.kind(), QStringLiteral("poll cycle (%1): %2").arg(b.members.front().first, what_text(e)));
            }
            continue;
        } catch (const std::exception& e) {
            // Any other failure ends the pass, since further requests would likely fail too; the
            // values read so far are still returned.
            report(QStringLiteral("poll cycle (%1 ...): %2").arg(b.members.front().first, what_text(e)));
            return result;
        }
        for (const auto& [tag, a] : b.members) {
            // Position within the block: for a block starting at D100, a tag at D102 begins at
            // index 2.
            const qint64 offset = a.number - b.start;
            try {
                if (b.is_bit) {
                    result.emplace_back(tag, Value(bits.at(std::size_t(offset)) != 0));
                } else {
                    // Both ends are clipped to what arrived, so a short reply gives the decoder
                    // fewer words instead of a read beyond the vector.
                    const auto from = std::min(words.size(), std::size_t(offset));
                    const auto to = std::min(words.size(), from + std::size_t(a.bit ? 1 : a.words()));
                    result.emplace_back(tag, decode(a, std::vector<qint16>(words.begin() + qsizetype(from),
                                                                           words.begin() + qsizetype(to))));
                }
            } catch (const std::exception& e) {
                // A value that cannot be decoded costs its own tag only; the rest of the block is
                // kept.
                report(QStringLiteral("poll cycle (%1): %2").arg(tag, what_text(e)));
            }
        }
        if (read && !stopped())
            read(result);
    }
    // Singles known from earlier passes come first, then the members of blocks refused in this
    // one.
    for (const QStringList& list : {plan.singles, fallback}) {
        for (const QString& tag : list) {
            if (stopped())
                return result;
            try {
                Value v = read_device(tag);
                // Null means the client went away meanwhile; it is not passed on as a value.
                if (!v.is_null())
                    result.emplace_back(tag, std::move(v));
            } catch (const std::exception& e) {
                report(QStringLiteral("poll cycle (%1): %2").arg(tag, what_text(e)));
            }
        }
    }
    return result;
}

// Tags that could not be read are absent from the result, not present with an empty value.
Dict MitsubishiDriver::read_tags(const QStringList& tags)
{
    Dict out;
    {
        std::lock_guard lk(io_lock_);
        if (!plc_)
            return out;
    }
    for (auto& [tag, value] : read_plan(build_read_plan(tags), nullptr))
        out.set(tag, std::move(value));
    return out;
}

// The former run is ended first, as both would share `last_values_`. Emptying that map makes the
// first pass tell every value it reads.
void MitsubishiDriver::start_polling(const QStringList& tags, int interval_ms)
{
    stop_polling();
    {
        std::lock_guard lk(state_mutex_);
        last_values_.clear();
    }
    // Belongs to one run and is shared with the poll job. The plan is kept between cycles, so
    // addresses are grouped again only when needed.
    struct RunState {
        QStringList tags;
        std::optional<ReadPlan> plan;
        QHash<QString, SubscriberSlot> subscribers;
    };
    auto st = std::make_shared<RunState>();
    st->tags = tags;
    for (const QString& tag : tags)
        st->subscribers.insert(tag, _subscriber_slot(tag));

    PollSchedule schedule;
    // A negative interval counts as 0; 250 ms becomes 0.25 s.
    schedule.interval_s = std::max(0, interval_ms) / 1000.0;
    schedule.max_backoff_s = MAX_POLL_BACKOFF_S;
    schedule.has_addresses = !tags.isEmpty();
    schedule.subtract_cycle_time = true;
    _start_polling_schedule(schedule, [this, st](PollRun& run) {
        {
            std::lock_guard lk(io_lock_);
            if (!plc_)
                return CycleOutcome::finish();
        }
        bool rebuild = !st->plan;
        {
            std::lock_guard lk(state_mutex_);
            // Read and cleared under one lock, before the pass: a block refused during the pass
            // sets the flag again, and the next cycle rebuilds the plan with those tags as
            // singles.
            rebuild = rebuild || plan_dirty_;
            plan_dirty_ = false;
        }
        if (rebuild)
            st->plan = build_read_plan(st->tags);
        // The values read since the last telling that changed reach their
        // tags: block by block while the pass runs, the rest at its end.
        std::size_t told = 0;
        const auto tell = [&](const Result& so_far) {
            std::vector<const std::pair<QString, Value>*> changed;
            {
                std::lock_guard lk(state_mutex_);
                for (; told < so_far.size(); ++told) {
                    const auto& entry = so_far[told];
                    const auto it = last_values_.constFind(entry.first);
                    if (it != last_values_.constEnd() && same_value(*it, entry.second))
                        continue;
                    last_values_.insert(entry.first, entry.second);
                    changed.push_back(&entry);
                }
            }
            // Told after state_mutex_ is released, so a subscriber may call back into the driver.
            // The pointers into `so_far` hold because read_plan() appends nothing until this
            // returns.
            for (const auto* entry : changed)
                _notify(st->subscribers.value(entry->first), entry->second);
        };
        const Result result = read_plan(*st->plan, &run, tell);
        if (!run.running())
            return CycleOutcome::idle();  // stopped or replaced: nothing more is told
        // Covers the singles, which read_plan() adds after its last call of `tell`, and does
        // nothing when no entry is left.
        tell(result);
        if (st->tags.isEmpty())
            return CycleOutcome::idle();
        // One value read is enough for the cycle to count as successful.
        return CycleOutcome::tried(!result.empty());
    });
}

void MitsubishiDriver::stop_polling()
{
    _stop_poll_thread(std::chrono::milliseconds(TIMEOUT_MS));
}

void register_melsec_drivers(DriverRegistry& registry)
{
    // The series value given here is the former name; connect() maps it to "iQ-R (3E)", where X
    // and Y are not octal.
    DriverEntry e{QStringLiteral("mitsubishi"), driver_factory<MitsubishiDriver>(),
                  {{{QStringLiteral("host"), QStringLiteral("host"), Value("192.168.1.1")},
                    {QStringLiteral("port"), QStringLiteral("port"), Value(5007)},
                    {QStringLiteral("series"), QStringLiteral("series"), Value("iQ-R / iQ-F (3E)")}},
                   {}}};
    e.main_connection = true;
    e.initial_read = true;
    registry.add(std::move(e));
}

}  // namespace hmi::comms

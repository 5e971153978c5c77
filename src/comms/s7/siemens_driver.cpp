#include "comms/s7/siemens_driver.h"

#include "core/error_log.h"

#include "comms/kit/driver_registry.h"

#include "comms/s7/s7_address.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace hmi::comms {

namespace {

// The driver's own line on standard output at connect, read and write failures.
void console_line(const QString& text)
{
    driver_console_line(QStringLiteral("Siemens"), text);
}

// int(value): bools, integers, floats cut toward zero, texts holding a whole number.
bool to_whole(const Value& v, std::int64_t* out, QString* error)
{
    const std::optional<std::int64_t> r = py_int(v);
    if (!r) {
        *error = QStringLiteral("cannot convert %1 to an integer").arg(log_quote(v));
        return false;
    }
    *out = *r;
    return true;
}

// float(value): bools, numbers, texts holding a number.
bool to_real(const Value& v, double* out, QString* error)
{
    std::optional<double> r = v.is_string() ? parse_py_float(v.as_string()) : v.to_double();
    if (!r) {
        *error = QStringLiteral("cannot convert %1 to a real number").arg(log_quote(v));
        return false;
    }
    *out = *r;
    return true;
}

// The kind of a client error, for alarms and diagnosis.
DriverErrorKind kind_of(const s7::Error& e)
{
    switch (e.kind) {
    case s7::ErrorKind::None: return DriverErrorKind::None;
    case s7::ErrorKind::Argument: return DriverErrorKind::BadAddress;
    case s7::ErrorKind::Link: return DriverErrorKind::TransportLost;
    case s7::ErrorKind::Timeout: return DriverErrorKind::Timeout;
    case s7::ErrorKind::Framing:
    case s7::ErrorKind::Protocol: return DriverErrorKind::Protocol;
    case s7::ErrorKind::Refused: break;
    }
    switch (e.item_code) {
    case 0x05:  // address out of range of the block
    case 0x0A:  // no such data block
        return DriverErrorKind::BadAddress;
    case 0x06:  // data type not supported
    case 0x07:  // data type inconsistent
        return DriverErrorKind::Unsupported;
    default: return DriverErrorKind::Refused;
    }
}

// The value at `p`, which holds the address's s7_value_size(type) bytes.
Value decode_value(const S7Address& a, const uchar* p)
{
    switch (a.type) {
    case S7ValueType::Real: {
        const quint32 bits = qFromBigEndian<quint32>(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return Value(static_cast<double>(f));
    }
    case S7ValueType::Int: return Value(static_cast<qint64>(qFromBigEndian<qint16>(p)));
    case S7ValueType::Dint: return Value(static_cast<qint64>(qFromBigEndian<qint32>(p)));
    case S7ValueType::Bool: break;
    }
    return Value(a.bit <= 7 && ((p[0] >> a.bit) & 1) != 0);
}

s7::Item item_for(const S7Address& a)
{
    switch (a.type) {
    case S7ValueType::Int: return {a.db, a.byte_offset, 0, s7::Transport::Word, 1};
    case S7ValueType::Dint:
    case S7ValueType::Real: return {a.db, a.byte_offset, 0, s7::Transport::DWord, 1};
    case S7ValueType::Bool: break;
    }
    return {a.db, a.byte_offset, 0, s7::Transport::Byte, 1};
}

}  // namespace

SiemensDriver::SiemensDriver(std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("SiemensDriver"), std::move(clock))
{
}

SiemensDriver::~SiemensDriver()
{
    _stop_poll_thread();
}

std::shared_ptr<S7Client> SiemensDriver::client() const
{
    std::lock_guard lock(client_mutex_);
    return client_;
}

bool SiemensDriver::connect(const Settings& settings)
{
    _open_notifications();
    const QString host = str(settings, u"host", QStringLiteral("192.168.1.1"));
    const std::int64_t rack = integer(settings, u"rack", 0);
    const std::int64_t slot = integer(settings, u"slot", 1);

    auto fresh = std::make_shared<S7Client>();
    fresh->set_recv_timeout(std::chrono::milliseconds(TIMEOUT_MS));
    fresh->set_connect_timeout(std::chrono::milliseconds(TIMEOUT_MS));
    fresh->set_send_timeout(std::chrono::milliseconds(TIMEOUT_MS));
    {
        // The new client replaces the old one at once, also when it then fails
        // to connect; a request still running on the old one finishes on it.
        std::lock_guard lock(client_mutex_);
        client_ = fresh;
    }
    const int r = static_cast<int>(std::clamp<std::int64_t>(rack, -1, 1000));
    const int s = static_cast<int>(std::clamp<std::int64_t>(slot, -1, 1000));
    const s7::Error err = fresh->connect(host, r, s);
    if (!err.ok()) {
        console_line(QStringLiteral("connect error: ") + err.text);
        _set_last_error(kind_of(err), QStringLiteral("connect: ") + err.text);
        return false;
    }
    if (!fresh->is_connected()) {
        _set_last_error(DriverErrorKind::TransportLost, QStringLiteral("connect: could not open connection"));
        return false;
    }
    return true;
}

void SiemensDriver::disconnect()
{
    stop_polling();
    std::shared_ptr<S7Client> old;
    {
        std::lock_guard lock(client_mutex_);
        old.swap(client_);
    }
    if (old)
        old->disconnect();  // waits for a request in flight on it, then closes
    _close_notifications();
}

SiemensDriver::Outcome SiemensDriver::read_s7(S7Client& client, const S7AddressParse& parsed)
{
    Outcome out;
    if (parsed.status == S7AddressParse::Status::Invalid) {
        out.error = parsed.error;
        out.kind = DriverErrorKind::BadAddress;
        return out;
    }
    if (parsed.status != S7AddressParse::Status::Ok)
        return out;
    const S7Address& a = parsed.address;

    QByteArray bytes;
    const s7::Error err = client.read(item_for(a), &bytes);
    if (!err.ok()) {
        out.error = err.text;
        out.kind = kind_of(err);
        out.link_lost = err.breaks_connection();
        return out;
    }
    // The client hands back exactly the bytes the item covers.
    out.value = decode_value(a, reinterpret_cast<const uchar*>(bytes.constData()));
    return out;
}

SiemensDriver::Outcome SiemensDriver::write_s7(S7Client& client, const QString& tag, const Value& value)
{
    Outcome out;
    const S7AddressParse parsed = parse_s7_address(tag);
    // A value the address's type cannot hold is refused before anything is sent.
    out.kind = DriverErrorKind::Unsupported;
    if (parsed.status == S7AddressParse::Status::Invalid) {
        out.error = parsed.error;
        out.kind = DriverErrorKind::BadAddress;
        return out;
    }
    if (parsed.status != S7AddressParse::Status::Ok)
        return out;
    const S7Address& a = parsed.address;

    s7::Error err;
    switch (a.type) {
    case S7ValueType::Real: {
        double d = 0;
        if (!to_real(value, &d, &out.error))
            return out;
        const auto f = static_cast<float>(d);
        if (std::isinf(f) && std::isfinite(d)) {
            out.error = QStringLiteral("%1 is too large for a REAL").arg(float_repr(d));
            return out;
        }
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        uchar buf[4];
        qToBigEndian(bits, buf);
        err = client.write(item_for(a), QByteArrayView(reinterpret_cast<const char*>(buf), 4));
        break;
    }
    case S7ValueType::Int:
    case S7ValueType::Dint: {
        std::int64_t v = 0;
        if (!to_whole(value, &v, &out.error))
            return out;
        const bool is_int = a.type == S7ValueType::Int;
        const std::int64_t lo = is_int ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
        const std::int64_t hi = is_int ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
        if (v < lo || v > hi) {
            out.error = QStringLiteral("%1 is outside the %2 range %3..%4")
                            .arg(v)
                            .arg(is_int ? QStringLiteral("INT") : QStringLiteral("DINT"))
                            .arg(lo)
                            .arg(hi);
            return out;
        }
        uchar buf[4];
        if (is_int)
            qToBigEndian(static_cast<qint16>(v), buf);
        else
            qToBigEndian(static_cast<qint32>(v), buf);
        err = client.write(item_for(a), QByteArrayView(reinterpret_cast<const char*>(buf), is_int ? 2 : 4));
        break;
    }
    case S7ValueType::Bool: {
        const bool on = value.truthy();
        if (a.bit > 7) {
            // Clearing a bit the byte does not have changes nothing.
            if (on) {
                out.error = QStringLiteral("bit number %1 is outside 0..7").arg(a.bit);
                out.kind = DriverErrorKind::BadAddress;
            }
            return out;
        }
        err = client.db_write_bit(a.db, a.byte_offset, a.bit, on);
        break;
    }
    }
    if (!err.ok()) {
        out.error = err.text;
        out.kind = kind_of(err);
        out.link_lost = err.breaks_connection();
    }
    return out;
}

Value SiemensDriver::read_tag(const QString& tag)
{
    const auto c = client();
    if (!c)
        return {};
    Outcome o = read_s7(*c, parse_s7_address(tag));
    if (!o.error.isEmpty()) {
        console_line(QStringLiteral("read_tag %1: %2").arg(tag, o.error));
        _set_last_error(o.kind, QStringLiteral("read %1: %2").arg(tag, o.error));
        return {};
    }
    return std::move(o.value);
}

WriteAck SiemensDriver::write_tag(const QString& tag, const Value& value)
{
    const auto c = client();
    if (!c)
        return WriteAck::not_connected(QStringLiteral("not connected"));
    const Outcome o = write_s7(*c, tag, value);
    if (o.error.isEmpty())
        return WriteAck::sent();
    const QString text = QStringLiteral("write %1: %2").arg(tag, o.error);
    console_line(QStringLiteral("write_tag %1: %2").arg(tag, o.error));
    _set_last_error(o.kind, text);
    return WriteAck::refused(text);
}

void SiemensDriver::start_polling(const QStringList& tags, int interval_ms)
{
    stop_polling();
    PollSchedule schedule;
    schedule.interval_s = interval_ms / 1000.0;
    schedule.has_addresses = !tags.isEmpty();
    _start_polling_schedule(schedule, poll_cycle(tags));
}

void SiemensDriver::stop_polling()
{
    _stop_poll_thread(std::chrono::milliseconds(TIMEOUT_MS));
}

double SiemensDriver::poll_pause_s(double interval_s, int failed_cycles)
{
    return comms::poll_pause_s(interval_s, failed_cycles, MAX_POLL_BACKOFF_S);
}

// The requests of one poll run for one negotiated PDU length: the served
// addresses of a data block whose bytes adjoin, overlap or lie at most
// poll_gap_limit() bytes apart are read as one item (the gap bytes are read
// and ignored), and the items go out several to a request, as many as
// request and reply fit in the PDU.
struct SiemensDriver::ReadPlan {
    struct Member {
        std::size_t entry;  // index into the address list
        int offset;         // of its bytes in the item's bytes
    };
    struct PlannedItem {
        s7::Item item;
        std::vector<Member> members;
    };
    int pdu_length = 0;
    std::vector<std::vector<PlannedItem>> requests;
};

namespace {

// Packs items into requests in their order, each request as full as the PDU
// lets it be.
template <class Item, class ItemOf>
std::vector<std::vector<Item>> pack_requests(std::vector<Item> items, int pdu_length, ItemOf item_of)
{
    std::vector<std::vector<Item>> requests;
    std::vector<s7::Item> wire;
    for (Item& it : items) {
        wire.push_back(item_of(it));
        if (requests.empty() || !s7::read_fits(wire, pdu_length)) {
            requests.emplace_back();
            wire.assign(1, item_of(it));
        }
        requests.back().push_back(std::move(it));
    }
    return requests;
}

}  // namespace

SiemensDriver::ReadPlan SiemensDriver::make_plan(const std::vector<S7AddressParse>& addresses, int pdu_length)
{
    ReadPlan plan;
    plan.pdu_length = pdu_length;
    const int max_item = std::max(1, pdu_length - s7::kReadReplyOverhead);
    const int max_gap = poll_gap_limit(pdu_length);
    std::vector<std::size_t> served;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        if (addresses[i].status == S7AddressParse::Status::Ok)
            served.push_back(i);
    std::stable_sort(served.begin(), served.end(), [&](std::size_t x, std::size_t y) {
        const S7Address& a = addresses[x].address;
        const S7Address& b = addresses[y].address;
        return std::tie(a.db, a.byte_offset) < std::tie(b.db, b.byte_offset);
    });
    std::vector<ReadPlan::PlannedItem> items;
    int start = 0, end = 0;
    for (std::size_t i : served) {
        const S7Address& a = addresses[i].address;
        const int size = s7_value_size(a.type);
        const bool joins = !items.empty() && items.back().item.db == a.db && a.byte_offset - end <= max_gap &&
                           std::max(end, a.byte_offset + size) - start <= max_item;
        if (!joins) {
            items.push_back({item_for(a), {}});
            start = a.byte_offset;
            end = a.byte_offset + size;
        } else if (a.byte_offset + size > end) {
            end = a.byte_offset + size;
        }
        items.back().members.push_back({i, a.byte_offset - start});
        const S7Address& first = addresses[items.back().members.front().entry].address;
        // An item that covers more than its first address's own bytes reads
        // them as plain bytes.
        if (end - start != s7_value_size(first.type))
            items.back().item = s7::Item{a.db, start, 0, s7::Transport::Byte, end - start};
    }
    plan.requests = pack_requests(std::move(items), pdu_length, [](const ReadPlan::PlannedItem& p) { return p.item; });
    return plan;
}

int SiemensDriver::poll_gap_limit(int pdu_length)
{
    // Another item costs its 12-byte specification in the request and its
    // 4-byte header in the reply; and since a request carries at most 20
    // items, it takes at least a twentieth of a reply's room for data, which
    // is what counts once items are small and requests are many.
    constexpr int kItemWireBytes = 12 + 4;
    const int reply_room = pdu_length - (s7::kReadReplyOverhead - 4);
    return std::max(kItemWireBytes, reply_room / s7::kMaxReadItems);
}

std::vector<std::vector<s7::Item>> SiemensDriver::poll_requests(const QStringList& addresses, int pdu_length)
{
    std::vector<S7AddressParse> parsed;
    for (const QString& a : addresses)
        parsed.push_back(parse_s7_address(a));
    std::vector<std::vector<s7::Item>> out;
    for (const auto& request : make_plan(parsed, pdu_length).requests) {
        out.emplace_back();
        for (const auto& planned : request)
            out.back().push_back(planned.item);
    }
    return out;
}

PollCycle SiemensDriver::poll_cycle(const QStringList& tags)
{
    // Addresses and subscribers are resolved once per run, not once per cycle;
    // the requests once per negotiated PDU length.
    struct RunState {
        QStringList tags;
        std::vector<SubscriberSlot> subscribers;
        std::vector<S7AddressParse> addresses;
        ReadPlan plan;
        // Per address, this cycle: its value, or why it has none, and whether
        // its value has reached its tags.
        std::vector<Value> values;
        std::vector<DriverError> errors;
        std::vector<char> told;
    };
    auto st = std::make_shared<RunState>();
    st->tags = tags;
    st->subscribers.reserve(static_cast<std::size_t>(tags.size()));
    st->addresses.reserve(static_cast<std::size_t>(tags.size()));
    for (const QString& tag : tags) {
        st->subscribers.push_back(_subscriber_slot(tag));
        st->addresses.push_back(parse_s7_address(tag));
    }
    st->values.resize(st->addresses.size());
    st->errors.resize(st->addresses.size());
    st->told.resize(st->addresses.size());

    return [this, st](PollRun& run) {
        const auto c = client();
        if (!c)
            return CycleOutcome::finish();
        if (st->tags.isEmpty())
            return CycleOutcome::idle();
        const int pdu = c->pdu_length() > 0 ? c->pdu_length() : s7::kRequestedPduLength;
        if (st->plan.pdu_length != pdu)
            st->plan = make_plan(st->addresses, pdu);
        for (std::size_t i = 0; i < st->addresses.size(); ++i) {
            st->values[i] = Value();
            st->told[i] = false;
            st->errors[i] = st->addresses[i].status == S7AddressParse::Status::Invalid
                                ? DriverError{DriverErrorKind::BadAddress, st->addresses[i].error}
                                : DriverError{};
        }
        if (!read_planned(run, *c, *st, st->plan))
            return CycleOutcome::idle();  // stopped or replaced: nothing more is sent or told

        bool any_success = false;
        for (std::size_t i = 0; i < st->addresses.size(); ++i) {
            if (!st->values[i].is_null()) {
                if (!st->told[i])
                    _notify(st->subscribers[i], st->values[i]);
                any_success = true;
            } else if (!st->errors[i].text.isEmpty()) {
                _set_last_error(st->errors[i].kind,
                                QStringLiteral("poll cycle (%1): %2").arg(st->tags[qsizetype(i)], st->errors[i].text));
            }
        }
        return CycleOutcome::tried(any_success);
    };
}

template <class State>
bool SiemensDriver::read_planned(PollRun& run, S7Client& client, State& st, const ReadPlan& plan)
{
    std::vector<s7::Item> wire;
    std::vector<s7::ItemResult> results;
    // Each address of an item refused as a whole gets its own item, so that
    // one address beyond the block's end costs only itself.
    std::vector<ReadPlan::PlannedItem> singles;
    std::vector<std::size_t> read_now;  // entries the current request gave a value
    auto fail_all = [&](const std::vector<ReadPlan::PlannedItem>& request, const s7::Error& e) {
        for (const auto& planned : request)
            for (const auto& m : planned.members)
                st.errors[m.entry] = DriverError{kind_of(e), e.text};
    };
    // Sends the requests; false when the link is gone (the rest would fail alike).
    auto send = [&](const std::vector<std::vector<ReadPlan::PlannedItem>>& requests, bool retry_refused) {
        for (const auto& request : requests) {
            if (!run.running())
                return false;
            wire.clear();
            for (const auto& planned : request)
                wire.push_back(planned.item);
            const s7::Error e = client.read_items(wire, &results);
            if (!e.ok()) {
                fail_all(request, e);
                if (e.breaks_connection())
                    return false;
                continue;
            }
            read_now.clear();
            for (std::size_t k = 0; k < request.size(); ++k) {
                const auto& planned = request[k];
                if (results[k].ok()) {
                    const auto* bytes = reinterpret_cast<const uchar*>(results[k].bytes.constData());
                    for (const auto& m : planned.members) {
                        st.values[m.entry] = decode_value(st.addresses[m.entry].address, bytes + m.offset);
                        if (!st.values[m.entry].is_null())
                            read_now.push_back(m.entry);
                    }
                } else if (retry_refused && planned.members.size() > 1) {
                    for (const auto& m : planned.members)
                        singles.push_back({item_for(st.addresses[m.entry].address), {{m.entry, 0}}});
                } else {
                    for (const auto& m : planned.members)
                        st.errors[m.entry] = DriverError{kind_of(results[k].error), results[k].error.text};
                }
            }
            // What a request read reaches its tags at once, in list order, not
            // at the end of a long cycle of many requests.
            if (!run.running())
                return false;
            std::sort(read_now.begin(), read_now.end());
            for (const std::size_t i : read_now) {
                _notify(st.subscribers[i], st.values[i]);
                st.told[i] = true;
            }
        }
        return true;
    };
    if (!send(plan.requests, true))
        return run.running();
    if (!singles.empty()) {
        const auto retries = pack_requests(std::move(singles), plan.pdu_length,
                                           [](const ReadPlan::PlannedItem& p) { return p.item; });
        singles.clear();
        send(retries, false);
    }
    return run.running();
}

void register_s7_drivers(DriverRegistry& registry)
{
    DriverEntry e{QStringLiteral("siemens"), driver_factory<SiemensDriver>(),
                  {{{QStringLiteral("host"), QStringLiteral("host"), Value("192.168.1.1")},
                    {QStringLiteral("rack"), QStringLiteral("rack"), Value(0)},
                    {QStringLiteral("slot"), QStringLiteral("slot"), Value(1)}},
                   {}}};
    e.initial_read = true;
    registry.add(std::move(e));
}

}  // namespace hmi::comms

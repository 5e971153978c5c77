/*
 * Reads and writes controller tags by name over one CIP session, with a mutex that the public
 * calls take, except shutdown(); the _locked methods count on it being held. A list read goes
 * through plan_locked, which groups the tags into packets sized by the types learned so far, and
 * reply_of, which turns each answer into a TagReply and records the tag's type. A changed type
 * raises types_version_, and that makes the next list read plan again. Writes look up the same
 * type table and read the tag first when it has no entry. Refusals by the controller come back as
 * status text, while failed exchanges are thrown, and a malformed reply also discards the session.
 */
#include "comms/logix/logix_client.h"

#include "core/error_log.h"

#include "core/pycompat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace hmi::comms::logix {

using namespace hmi::comms::enip;

namespace {

// The longest value read in fragments; more is not a tag a panel shows.
constexpr qsizetype kMaxFragmentedBytes = 1 << 20;
// Reply bytes a read of an unknown tag is assumed to take inside a packet:
// the reply header, a type and an eight-byte value, and its offset.
constexpr int kReplyGuess = 4 + 4 + 8 + 2;
// Encoded read requests kept for the tags asked for again and again.
constexpr qsizetype kMaxCachedRequests = 20000;
// A receive takes what the socket holds, up to a whole message.
constexpr qsizetype kReceiveChunk = qsizetype(kHeaderSize + kMaxFrameData);

QByteArray count_data(std::uint16_t elements)
{
    QByteArray b;
    put_u16(b, elements);
    return b;
}

QString success()
{
    return QStringLiteral("Success");
}

bool is_integer_type(std::uint16_t type)
{
    switch (type) {
    case TypeSint:
    case TypeInt:
    case TypeDint:
    case TypeLint:
    case TypeUsint:
    case TypeUint:
    case TypeUdint:
    case TypeUlint:
    case TypeDword:
        return true;
    default:
        return false;
    }
}

// The bit a tag address names, -1 for none.
int bit_of(const QString& tag)
{
    // split_bit_address leaves both outputs alone when it returns false, and the word is dropped
    // here because only the number matters.
    QString word;
    int bit = -1;
    return split_bit_address(tag, &word, &bit) ? bit : -1;
}

// The key of a tag's type: a bit's is its word's, whichever bit taught it.
QString type_key(const QString& tag, int bit)
{
    // "Status.5" and "Status.6" both give "Status", so one answer teaches the type for every bit
    // of the word, and a whole-tag read of "Status" shares the entry too.
    return bit >= 0 ? tag.left(tag.lastIndexOf(u'.')) : tag;
}

// The status of a bit address its word cannot serve.
QString bit_refusal(std::uint16_t type, int bit)
{
    // The type is tested first because a bit width means something only for an integer. Bit 16 of
    // an INT gets the second text, "bit 16 outside the tag's 16 bits".
    if (!is_integer_type(type))
        return QStringLiteral("bit %1 of a tag that is not an integer (type 0x%2)").arg(bit).arg(type, 4, 16, QLatin1Char('0'));
    return QStringLiteral("bit %1 outside the tag's %2 bits").arg(bit).arg(8 * atomic_size(type));
}

// The reason of a failed exchange: the operating system's where there is
// one ("timed out", "Connection refused"), else the session's own text.
QString failure_text(const CipCommError& e)
{
    return e.causes().empty() ? QString::fromUtf8(e.what()) : e.causes().back();
}

}  // namespace

// The session is built from options_, not from the parameter, which has been moved from by then.
// This works because options_ is declared before session_ in the class, so keep that order.
LogixClient::LogixClient(Options options)
    : options_(std::move(options)),
      session_(options_.host, options_.port, backplane_port_segment(std::uint8_t(options_.slot)), options_.timeout)
{
    session_.set_receive_chunk(kReceiveChunk);
}

LogixClient::~LogixClient()
{
    // Waits for a call still running on another thread, so the session is not closed under it.
    std::lock_guard lock(mutex_);
    session_.close();
}

QString LogixClient::open()
{
    std::lock_guard lock(mutex_);
    // An open session is dropped even when it is usable, so open() starts with a fresh one, unlike
    // probe(), which keeps what is there.
    session_.close();
    ensure_open_locked();
    return probe_locked();
}

QString LogixClient::probe()
{
    std::lock_guard lock(mutex_);
    ensure_open_locked();
    return probe_locked();
}

// The request path is class 0x8B, instance 1, with the attribute segment 0x30 0x0B appended, which
// selects attribute 11. The clock value itself is ignored; only the status is returned, so a
// controller that refuses the attribute yields its refusal text rather than an exception.
QString LogixClient::probe_locked()
{
    // The controller's wall clock (current time in microseconds).
    const ReplyView r = transact_locked(encode_request(GetAttributeSingle, logical_path(0x8B, 1) + QByteArray("\x30\x0B", 2), {}));
    return status_text(r.general_status, r.extended_status());
}

void LogixClient::close()
{
    std::lock_guard lock(mutex_);
    session_.close();
}

void LogixClient::shutdown()
{
    // The mutex is not taken: a blocked request holds it for its whole duration, so locking here
    // would wait for the very request this call has to wake.
    session_.shutdown();
}

std::uint16_t LogixClient::connection_size()
{
    // Waits for a request in flight, so this can block for as long as that exchange lasts.
    std::lock_guard lock(mutex_);
    return session_.usable() ? session_.connection_size() : 0;
}

[[noreturn]] void LogixClient::fail_locked(DriverErrorKind kind, const QString& text)
{
    // Whatever came, the byte stream is not trusted: the next call starts afresh.
    session_.discard();
    throw DriverFailure(kind, text);
}

// Runs before each request as well as in open(), so a session discarded by an earlier failure is
// replaced on the next call without the caller doing anything. The session has to be usable before
// the CIP connection is opened on it.
void LogixClient::ensure_open_locked()
{
    try {
        if (!session_.usable())
            session_.open(options_.timeout);
        session_.open_connection();
    } catch (const CipCommError& e) {
        throw DriverFailure(e.kind(), failure_text(e));
    } catch (const DriverFailure& e) {
        fail_locked(e.kind(), QString::fromUtf8(e.what()));
    }
}

// Errors leave here only as DriverFailure, with the kind kept. The returned view must be used or
// copied before the next call, since it points at reply bytes that the next request replaces.
ReplyView LogixClient::transact_locked(QByteArrayView request)
{
    ensure_open_locked();
    try {
        return session_.connected_request(request);
    } catch (const CipCommError& e) {
        throw DriverFailure(e.kind(), failure_text(e));
    } catch (const DriverFailure& e) {
        fail_locked(e.kind(), QString::fromUtf8(e.what()));
    }
}

// Returns a reference into the hash, which a later call may invalidate by inserting or clearing.
// Send it at once, as read_one_locked does, or copy it, as plan_locked does. The key is the full
// address, so two bits of one word have an entry each.
const QByteArray& LogixClient::read_request_locked(const QString& tag)
{
    if (const auto cached = read_requests_.constFind(tag); cached != read_requests_.constEnd())
        return *cached;
    QString word = tag;
    int bit = -1;
    split_bit_address(tag, &word, &bit);  // a bit is read with its word
    QByteArray path;
    // An address that cannot be encoded throws before anything is sent. When the call comes from
    // plan_locked, the whole list read ends with this exception, not just the one tag.
    if (const Error e = symbolic_path(word, &path))
        throw DriverFailure(DriverErrorKind::BadAddress, tag + QStringLiteral(": ") + e.text);
    // At the limit the whole cache is emptied instead of tracking which entries are old; tags
    // still in use are encoded again when next asked for.
    if (read_requests_.size() >= kMaxCachedRequests)
        read_requests_.clear();
    return *read_requests_.insert(tag, encode_request(ReadTag, path, count_data(1)));
}

// Fills `out` in three stages: a refusal ends with its status and a null value; otherwise the type
// is recorded, even for a partial reply or a bit that is out of range; then the value is decoded.
// The caller must act on *partial, because the status already says success while the value is
// still null.
void LogixClient::reply_of(TagReply& out, const QString& tag, const ReplyView& r, bool* partial, TagDataView* data,
                           TagType* known, int bit)
{
    // In a repeated poll the entry already shares its string data with the tag, so the assignment
    // is skipped.
    if (!out.tag.isSharedWith(tag))
        out.tag = tag;
    // `out` may hold the previous cycle's reply, so old raw bytes and their flag are cleared
    // before any early return.
    out.raw.clear();
    out.is_raw = false;
    *partial = r.general_status == StatusPartialTransfer;
    // A partial transfer has a non-zero status but carries the first bytes of the value, so it
    // must not be handled as a refusal.
    if (r.general_status != 0 && !*partial) {
        out.status = status_text(r.general_status, r.extended_status());
        out.value = Value();
        return;
    }
    if (const Error e = decode_read_data(r.data, data))
        fail_locked(DriverErrorKind::Protocol, e.text);
    // The batch remembers each tag's type, so an unchanged type costs no lookup.
    if (!known || !known->known || known->type != data->type || known->handle != data->handle) {
        const QString key = type_key(tag, bit);
        // The version moves only when the stored type or handle really differs; raising it on each
        // answer would make every poll plan its packets again.
        if (const auto t = types_.constFind(key);
            t == types_.constEnd() || t->type != data->type || t->handle != data->handle) {
            types_.insert(key, TagData{data->type, data->handle, {}});
            ++types_version_;
        }
        if (known)
            *known = TagType{data->type, data->handle, true, bit};
    }
    out.status = success();
    if (*partial) {
        out.value = Value();
        return;
    }
    if (bit >= 0) {
        const int bits = 8 * atomic_size(data->type);
        // The size test keeps the byte index below in range: for a 32-bit word at least 4 bytes
        // must have arrived and the bit must be below 32.
        if (!is_integer_type(data->type) || bit >= bits || data->bytes.size() < bits / 8) {
            out.status = bit_refusal(data->type, bit);
            out.value = Value();
            return;
        }
        // The word arrives lowest byte first, so bit 13 is in byte 13 / 8 = 1, shifted down by 13
        // % 8 = 5.
        out.value = Value(((std::uint8_t(data->bytes[bit / 8]) >> (bit % 8)) & 1) != 0);
        return;
    }
    out.value = decode_tag_value(data->type, data->handle, data->bytes);
    // Null means decode_tag_value has no value for these bytes, such as a structure other than
    // STRING, so they are handed on raw. They are copied because the view ends with the next
    // request.
    if (out.value.is_null()) {
        out.raw = data->bytes.toByteArray();
        out.is_raw = true;
    }
}

// `data` comes in with the first fragment and grows here. Each request gives the number of bytes
// held so far as its offset, so after a first fragment of 480 bytes the next one starts at 480.
// The loop ends at the first reply that is not marked partial, or at a refusal, which is returned
// without the bytes gathered.
TagReply LogixClient::finish_fragments_locked(const QString& tag, TagData data)
{
    QByteArray path;
    if (const Error e = symbolic_path(tag, &path))
        return TagReply{tag, e.text, {}, {}, false};
    for (;;) {
        QByteArray args = count_data(1);
        put_u32(args, std::uint32_t(data.bytes.size()));
        const ReplyView r = transact_locked(encode_request(ReadTagFragmented, path, args));
        bool partial = false;
        TagDataView more;
        TagReply out;
        reply_of(out, tag, r, &partial, &more, nullptr, bit_of(tag));
        if (!out.ok())
            return out;
        // The fragments are joined and decoded as one value, which makes sense only if they all
        // have the type of the first.
        if (more.type != data.type || more.handle != data.handle)
            fail_locked(DriverErrorKind::Protocol, QStringLiteral("fragment of another type"));
        // Without new bytes the offset would stay the same and the same request would be sent for
        // ever.
        if (partial && more.bytes.isEmpty())
            fail_locked(DriverErrorKind::Protocol, QStringLiteral("empty fragment"));
        data.bytes.append(more.bytes);
        if (data.bytes.size() > kMaxFragmentedBytes)
            fail_locked(DriverErrorKind::Protocol, QStringLiteral("value longer than %1 bytes").arg(kMaxFragmentedBytes));
        if (!partial) {
            // reply_of saw only the last fragment, so its value is replaced by one decoded from
            // all the bytes together.
            out.value = decode_tag_value(data);
            out.is_raw = out.value.is_null();
            if (out.is_raw)
                out.raw = data.bytes;
            return out;
        }
    }
}

TagReply LogixClient::read_one_locked(const QString& tag)
{
    const ReplyView r = transact_locked(read_request_locked(tag));
    bool partial = false;
    TagDataView data;
    TagReply out;
    reply_of(out, tag, r, &partial, &data, nullptr, bit_of(tag));
    // The bytes are copied out of the view first, because asking for the next fragment overwrites
    // them.
    if (partial)
        return finish_fragments_locked(tag, TagData{data.type, data.handle, data.bytes.toByteArray()});
    return out;
}

TagReply LogixClient::read(const QString& tag)
{
    std::lock_guard lock(mutex_);
    return read_one_locked(tag);
}

// Fills packets greedily in list order, so the tags of a packet are always neighbours and first
// and count are enough to match replies to tags. The plan is built in a local and moved into
// batch_ at the end; an exception on the way leaves the previous plan whole.
void LogixClient::plan_locked(const QStringList& tags, std::uint16_t connection_size)
{
    Batch b;
    b.types.resize(std::size_t(tags.size()));
    std::vector<QByteArray> requests(std::size_t(tags.size()));
    for (qsizetype i = 0; i < tags.size(); ++i)
        requests[std::size_t(i)] = read_request_locked(tags[i]);  // a copy: the cache may grow meanwhile
    // The packet around the requests: service, path, count.
    const int budget = connection_size - 2 - 6 - 2;
    qsizetype i = 0;
    while (i < tags.size()) {
        Packet packet;
        packet.first = i;
        // Both directions are held to the budget. With a connection size of 500 the budget is 490,
        // and tags of unknown type count 18 reply bytes each, so at most 27 of them share a packet
        // (27 * 18 = 486) however short their requests are.
        int req_bytes = 0;
        int reply_bytes = 0;
        for (qsizetype j = i; j < tags.size(); ++j) {
            // The 2 extra bytes are the request's entry in the offset table of the Multiple
            // Service Packet.
            const int req = int(requests[std::size_t(j)].size()) + 2;
            const int bit = bit_of(tags[j]);
            const auto known = types_.constFind(type_key(tags[j], bit));
            // A known DINT counts 4 + 2 + 4 + 2 = 12 bytes and a known STRING 98. Other structures
            // and tags not yet seen get the guess, as their size is not recorded.
            const int reply = known == types_.constEnd() || atomic_size(known->type) == 0
                                  ? (known != types_.constEnd() && known->handle == kStringHandle ? 4 + 4 + 88 + 2 : kReplyGuess)
                                  : 4 + 2 + atomic_size(known->type) + 2;
            // The first tag is taken whatever its size; otherwise a tag larger than the budget
            // would leave the packet empty and the outer loop would never advance.
            if (packet.count > 0 && (req_bytes + req > budget || reply_bytes + reply > budget))
                break;
            ++packet.count;
            req_bytes += req;
            reply_bytes += reply;
            if (known != types_.constEnd())
                b.types[std::size_t(j)] = TagType{known->type, known->handle, true, -1};
            // Set after the type record, which carries -1, and also for tags of unknown type,
            // since read() takes the bit from here.
            b.types[std::size_t(j)].bit = bit;
        }
        // A packet of one tag keeps an empty request: read() sends it through read_one_locked,
        // which uses the cached Read Tag request.
        if (packet.count > 1) {
            std::vector<QByteArray> parts;
            for (qsizetype j = i; j < i + packet.count; ++j)
                parts.push_back(requests[std::size_t(j)]);
            packet.request = encode_request(MultipleServicePacket, logical_path(0x02, 1), encode_multiple_data(parts));
        }
        i += packet.count;
        b.packets.push_back(std::move(packet));
    }
    b.tags = tags;
    b.connection_size = connection_size;
    b.types_version = types_version_;
    batch_ = std::move(b);
}

std::vector<TagReply> LogixClient::read(const QStringList& tags)
{
    std::vector<TagReply> out;
    read(tags, out);
    return out;
}

void LogixClient::read(const QStringList& tags, std::vector<TagReply>& out)
{
    if (tags.isEmpty()) {
        out.clear();
        return;
    }
    std::lock_guard lock(mutex_);
    // The connection must be open before its size is asked for, because the plan depends on the
    // size that was negotiated.
    ensure_open_locked();
    const std::uint16_t size = session_.connection_size();
    if (batch_.tags != tags || batch_.connection_size != size || batch_.types_version != types_version_)
        plan_locked(tags, size);
    out.resize(std::size_t(tags.size()));
    // Nothing below plans again: a reply that teaches a new type changes the
    // packets of the next call, not this one's.
    std::vector<TagType>& types = batch_.types;
    for (const Packet& p : batch_.packets) {
        if (p.count == 1) {
            out[std::size_t(p.first)] = read_one_locked(tags[p.first]);
            continue;
        }
        const ReplyView r = transact_locked(p.request);
        // StatusGeneralError is let through because the packet then still holds a reply for each
        // request, some of them refusals, and the tags that succeeded keep their values. Any other
        // non-zero status refuses the packet as a whole, so each of its tags gets that status.
        if (r.general_status != 0 && r.general_status != StatusGeneralError) {
            const QString status = status_text(r.general_status, r.extended_status());
            for (qsizetype j = p.first; j < p.first + p.count; ++j)
                out[std::size_t(j)] = TagReply{tags[j], status, {}, {}, false};
            continue;
        }
        if (const Error e = decode_multiple_data(r.data, &parts_))
            fail_locked(DriverErrorKind::Protocol, e.text);
        // Replies carry no tag name and are matched by position alone, so a differing count would
        // put values under the wrong tags.
        if (qsizetype(parts_.size()) != p.count)
            fail_locked(DriverErrorKind::Protocol, QStringLiteral("%1 replies to %2 requests").arg(parts_.size()).arg(p.count));
        // Large values are completed only after the loop: parts_ points into the reply just
        // received, and asking for more fragments would overwrite the parts not yet decoded.
        std::vector<std::pair<qsizetype, TagData>> fragmented;
        for (qsizetype k = 0; k < p.count; ++k) {
            const qsizetype j = p.first + k;
            ReplyView one;
            if (const Error e = decode_reply(parts_[std::size_t(k)], &one))
                fail_locked(DriverErrorKind::Protocol, e.text);
            if (one.service != (ReadTag | kReplyBit))
                fail_locked(DriverErrorKind::Protocol, QStringLiteral("reply does not answer its request"));
            bool partial = false;
            TagDataView data;
            reply_of(out[std::size_t(j)], tags[j], one, &partial, &data, &types[std::size_t(j)], types[std::size_t(j)].bit);
            if (partial)
                fragmented.emplace_back(j, TagData{data.type, data.handle, data.bytes.toByteArray()});
        }
        for (auto& f : fragmented)
            out[std::size_t(f.first)] = finish_fragments_locked(tags[f.first], f.second);
    }
}

// Throws for an address that cannot be encoded or a value that does not convert, both before the
// write is sent; the controller's own refusal is returned as text.
QString LogixClient::write(const QString& tag, const Value& value)
{
    std::lock_guard lock(mutex_);
    QString word = tag;
    int bit = -1;
    const bool is_bit = split_bit_address(tag, &word, &bit);
    QByteArray path;
    if (const Error e = symbolic_path(word, &path))
        throw DriverFailure(DriverErrorKind::BadAddress, e.text);
    if (is_bit)
        return write_bit_locked(tag, path, bit, value);
    auto known = types_.constFind(tag);
    if (known == types_.constEnd()) {
        const TagReply probe = read_one_locked(tag);
        if (!probe.ok())
            return probe.status;
        // Looked up again because the read inserted into types_, which invalidates the earlier
        // iterator. The entry is there, as reply_of records the type of each successful reply.
        known = types_.constFind(tag);
    }
    // A copy, so the encoded bytes do not end up in the type table, whose entries keep their bytes
    // empty.
    TagData data = *known;
    QString error;
    if (!encode_tag_value(data, value, &data.bytes, &error))
        throw DriverFailure(DriverErrorKind::Refused, error);
    const ReplyView r = transact_locked(encode_request(WriteTag, path, encode_write_data(data, 1)));
    return status_text(r.general_status, r.extended_status());
}

QString LogixClient::write(const QString& tag, const Value& value, const TagData& type)
{
    std::lock_guard lock(mutex_);
    QString word = tag;
    int bit = -1;
    // The given type would describe the bit's word, and writing that would replace all of the
    // word's bits.
    if (split_bit_address(tag, &word, &bit))
        throw TypedWriteError(QStringLiteral("a bit is written in its word's own type"));
    QByteArray path;
    if (const Error e = symbolic_path(tag, &path))
        throw DriverFailure(DriverErrorKind::BadAddress, e.text);
    TagData data{type.type, type.handle, {}};
    QString error;
    if (!encode_tag_value(data, value, &data.bytes, &error))
        throw TypedWriteError(error);
    const ReplyView r = transact_locked(encode_request(WriteTag, path, encode_write_data(data, 1)));
    return status_text(r.general_status, r.extended_status());
}

QString LogixClient::write_bit_locked(const QString& tag, const QByteArray& word_path, int bit, const Value& value)
{
    // A boolean is taken as it is and anything else through py_int; any non-zero result sets the
    // bit, so 2 acts like 1.
    const std::optional<std::int64_t> v = value.is_bool() ? std::optional<std::int64_t>(value.as_bool()) : py_int(value);
    if (!v)
        throw DriverFailure(DriverErrorKind::Refused, QStringLiteral("cannot convert %1 to a bit").arg(log_quote(value)));
    const QString key = type_key(tag, bit);
    auto known = types_.constFind(key);
    if (known == types_.constEnd()) {
        const TagReply probe = read_one_locked(tag);  // learns the word's type
        known = types_.constFind(key);
        // The table is consulted rather than probe.ok(), because a bit outside the word gives a
        // refusal although its type was learned. That case goes on to the check below.
        if (known == types_.constEnd())
            return probe.status;
    }
    const int size = atomic_size(known->type);
    // This also keeps the shift below defined: the widest integer has 8 bytes, so the bit is at
    // most 63.
    if (!is_integer_type(known->type) || bit >= 8 * size)
        return bit_refusal(known->type, bit);
    // One request: the controller sets the bit with the OR mask or clears it
    // with the AND mask, and the word's other bits stay as they are then.
    QByteArray data;
    put_u16(data, std::uint16_t(size));
    const std::uint64_t mask = std::uint64_t(1) << bit;
    // For bit 5 of an INT, setting sends OR 0x0020 and AND 0xFFFF; clearing sends OR 0x0000 and
    // AND 0xFFDF. Each mask is cut to the word's size and goes lowest byte first.
    const std::uint64_t or_mask = *v != 0 ? mask : 0;
    const std::uint64_t and_mask = *v != 0 ? ~std::uint64_t(0) : ~mask;
    for (int i = 0; i < size; ++i)
        data.append(char((or_mask >> (8 * i)) & 0xFF));
    for (int i = 0; i < size; ++i)
        data.append(char((and_mask >> (8 * i)) & 0xFF));
    const ReplyView r = transact_locked(encode_request(ReadModifyWriteTag, word_path, data));
    return status_text(r.general_status, r.extended_status());
}

bool split_bit_address(const QString& tag, QString* word, int* bit)
{
    const qsizetype dot = tag.lastIndexOf(u'.');
    // Needs a non-empty word and one or two digits after the last dot, so "Status." and
    // "Status.100" are not bit addresses. Numbers up to 99 pass; whether the word has that bit is
    // checked later against its type.
    if (dot <= 0 || dot + 1 >= tag.size() || tag.size() - dot - 1 > 2)
        return false;
    int n = 0;
    for (qsizetype i = dot + 1; i < tag.size(); ++i) {
        // isDigit() also accepts digits of other scripts, and the second test leaves only 0 to 9.
        if (!tag[i].isDigit() || tag[i].unicode() > u'9')
            return false;
        n = n * 10 + (tag[i].unicode() - u'0');
    }
    // A member name never starts with a digit: the last part is a bit number.
    *word = tag.left(dot);
    *bit = n;
    return true;
}

Value decode_tag_value(const TagData& d)
{
    return decode_tag_value(d.type, d.handle, d.bytes);
}

Value decode_tag_value(std::uint16_t type, std::uint16_t handle, QByteArrayView bytes)
{
    const char* p = bytes.data();
    const int need = atomic_size(type);
    if (type == TypeStruct) {
        if (handle != kStringHandle || bytes.size() < 4)
            return {};
        // The length field is not relied on: with 10 bytes received and a stated length of 50,
        // only the 6 text bytes present are used, and a negative length gives an empty text.
        const qint64 len = std::clamp<qint64>(std::int32_t(get_u32(p)), 0, bytes.size() - 4);
        return Value(decode_utf8_replace(QByteArrayView(p + 4, len)));
    }
    // The fixed-size reads below depend on this check. Unknown types have size 0 and return null
    // here.
    if (need == 0 || bytes.size() < need)
        return {};
    switch (type) {
    case TypeBool: return Value(p[0] != 0);
    case TypeSint: return Value(int(std::int8_t(p[0])));
    case TypeUsint: return Value(int(std::uint8_t(p[0])));
    case TypeInt: return Value(int(std::int16_t(get_u16(p))));
    case TypeUint: return Value(int(get_u16(p)));
    case TypeDint: return Value(int(std::int32_t(get_u32(p))));
    case TypeUdint:
    // Unsigned 32-bit values go up to 4294967295, beyond a 32-bit int, hence the wider type.
    case TypeDword: return Value(static_cast<long long>(get_u32(p)));
    case TypeLint:
    case TypeUlint: {
        const std::uint64_t v = std::uint64_t(get_u32(p)) | (std::uint64_t(get_u32(p + 4)) << 32);
        // Values above 9223372036854775807 do not fit a signed 64-bit integer and become a double,
        // which keeps about 53 significant bits, instead of turning negative.
        if (type == TypeUlint && v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return Value(double(v));
        return Value(static_cast<long long>(std::int64_t(v)));
    }
    case TypeReal: {
        const std::uint32_t bits = get_u32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return Value(double(f));
    }
    case TypeLreal: {
        const std::uint64_t bits = std::uint64_t(get_u32(p)) | (std::uint64_t(get_u32(p + 4)) << 32);
        double f;
        std::memcpy(&f, &bits, 8);
        return Value(f);
    }
    default: return {};
    }
}

bool encode_tag_value(const TagData& type, const Value& value, QByteArray* out, QString* error)
{
    out->clear();
    if (type.type == TypeStruct) {
        if (type.handle != kStringHandle) {
            *error = QStringLiteral("structures cannot be written as one value");
            return false;
        }
        const QByteArray text = value.to_text().toUtf8();
        // The limit counts UTF-8 bytes, not characters, so an accented letter that takes two bytes
        // uses two places.
        if (text.size() > kStringCapacity) {
            *error = QStringLiteral("text longer than %1 bytes").arg(kStringCapacity);
            return false;
        }
        put_u32(*out, std::uint32_t(text.size()));
        out->append(text);
        // Padding with zeros gives each STRING the same length on the wire, whatever its text.
        out->append(kStringCapacity - text.size(), '\0');
        return true;
    }
    const int size = atomic_size(type.type);
    if (size == 0) {
        *error = QStringLiteral("unsupported data type 0x%1").arg(type.type, 4, 16, QLatin1Char('0'));
        return false;
    }
    if (type.type == TypeReal || type.type == TypeLreal) {
        // Booleans are handled first as 1.0 or 0.0, and strings are parsed as numbers; text that
        // does not parse ends in the error below.
        const std::optional<double> d = value.is_bool() ? std::optional<double>(value.as_bool() ? 1.0 : 0.0)
                                        : value.is_string() ? parse_py_float(value.as_string())
                                                            : value.to_double();
        if (!d) {
            *error = QStringLiteral("cannot convert %1 to a number").arg(log_quote(value));
            return false;
        }
        if (type.type == TypeReal) {
            const float f = float(*d);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put_u32(*out, bits);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &*d, 8);
            put_u32(*out, std::uint32_t(bits));
            put_u32(*out, std::uint32_t(bits >> 32));
        }
        return true;
    }
    const std::optional<std::int64_t> v = py_int(value);
    if (!v) {
        *error = QStringLiteral("cannot convert %1 to an integer").arg(log_quote(value));
        return false;
    }
    const std::uint64_t u = std::uint64_t(*v);
    if (type.type == TypeBool) {
        out->append(char(*v != 0 ? 1 : 0));
        return true;
    }
    // Lowest byte first, and negative numbers keep their two's complement form: -2 as an INT is FE
    // FF.
    for (int i = 0; i < size; ++i)
        out->append(char((u >> (8 * i)) & 0xFF));
    return true;
}

}  // namespace hmi::comms::logix

/*
 * Turns handshake messages and secure-channel chunks into bytes and back. Outgoing messages get a
 * header whose size field is filled in last; a long body is cut into chunks that take their
 * sequence numbers from a counter the caller owns. Incoming bytes pass the header checks first,
 * then the chunk fields are read in wire order. The chunk bodies of one message go to a
 * ChunkAssembler until add() returns true, and take() hands over the joined body and clears it for
 * the next message.
 */
#include "comms/opcua/opcua_transport.h"

#include <algorithm>
#include <cstring>

namespace hmi::comms::ua {

namespace {

struct TypeName {
    MessageType type;
    char text[4];
};

constexpr TypeName TYPE_NAMES[] = {
    {MessageType::Hello, "HEL"},  {MessageType::Acknowledge, "ACK"},
    {MessageType::Error, "ERR"},  {MessageType::ReverseHello, "RHE"},
    {MessageType::Open, "OPN"},   {MessageType::Message, "MSG"},
    {MessageType::Close, "CLO"},
};

// The fallback has three characters like the real names, because write_header copies exactly three
// bytes of the result.
const char* type_text(MessageType t)
{
    for (const TypeName& n : TYPE_NAMES) {
        if (n.type == t)
            return n.text;
    }
    return "???";
}

// These types carry channel, security and sequence fields after the header, and they alone may be
// split into chunks.
bool is_secure(MessageType t)
{
    return t == MessageType::Open || t == MessageType::Message || t == MessageType::Close;
}

void write_header(Writer& w, MessageType type, char chunk_type)
{
    w.raw(QByteArrayView(type_text(type), 3));
    w.u8(static_cast<std::uint8_t>(chunk_type));
    w.u32(0);  // size, patched when known
}

template <class T>
QByteArray encode_with_header(MessageType type, const T& m)
{
    Writer w(64);
    write_header(w, type, 'F');
    encode(w, m);
    // The size counts the header too and sits at offset 4, after three type bytes and one chunk
    // byte. It can be written only now, when the encoded length is known.
    w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
    return w.take();
}

}  // namespace

MessageHeader decode_message_header(QByteArrayView bytes)
{
    Reader r(bytes);
    const QByteArrayView type = r.raw(3);
    MessageHeader h;
    bool known = false;
    for (const TypeName& n : TYPE_NAMES) {
        // Exactly three bytes are compared, since the wire text has no terminator.
        if (std::memcmp(type.data(), n.text, 3) == 0) {
            h.type = n.type;
            known = true;
        }
    }
    if (!known)
        r.fail("unknown message type");
    h.chunk_type = static_cast<char>(r.u8());
    // Which chunk letters are legal depends on the type, so the type must be settled first. An
    // OPN, MSG or CLO takes F, C or A; a handshake message takes F alone.
    if (is_secure(h.type)) {
        if (h.chunk_type != 'F' && h.chunk_type != 'C' && h.chunk_type != 'A')
            r.fail("unknown chunk type");
    } else if (h.chunk_type != 'F') {
        r.fail("handshake message in chunks");
    }
    h.size = r.u32();
    if (h.size < MESSAGE_HEADER_SIZE)
        r.fail("message size below its header");
    return h;
}

QByteArray encode_transport_message(const HelloMessage& m)
{
    return encode_with_header(MessageType::Hello, m);
}

QByteArray encode_transport_message(const AcknowledgeMessage& m)
{
    return encode_with_header(MessageType::Acknowledge, m);
}

QByteArray encode_transport_message(const ErrorMessage& m)
{
    return encode_with_header(MessageType::Error, m);
}

SecureChunk decode_secure_chunk(QByteArrayView bytes, const DecodeLimits& limits)
{
    Reader r(bytes, limits);
    // Taking the header through r also moves r past it, so the reads below start at the channel
    // id. The limits apply to r, not to the fixed-size header.
    const MessageHeader h = decode_message_header(r.raw(MESSAGE_HEADER_SIZE));
    // The caller must pass exactly one chunk: a truncated buffer and one with trailing bytes are
    // both refused. Without this, rest() would take the following bytes into the body.
    if (h.size != static_cast<std::uint64_t>(bytes.size()))
        r.fail("message size does not match its bytes");
    if (!is_secure(h.type))
        r.fail("not a secure channel message");
    SecureChunk c;
    c.type = h.type;
    c.chunk_type = h.chunk_type;
    c.channel_id = r.u32();
    // An OPN chunk has the asymmetric header where the others have a four-byte token id. Reading
    // the wrong one would shift every later field.
    if (c.type == MessageType::Open)
        decode(r, c.asymmetric);
    else
        c.token_id = r.u32();
    c.sequence_number = r.u32();
    c.request_id = r.u32();
    c.body = r.rest();
    return c;
}

// For a MSG chunk this is 8 + 4 + 4 + 8 = 24 bytes. For OPN the security header varies in length,
// so it is encoded once just to measure it.
qsizetype secure_chunk_overhead(const SecureChunk& head)
{
    qsizetype security = 4;
    if (head.type == MessageType::Open)
        security = encode_to_bytes(head.asymmetric).size();
    return MESSAGE_HEADER_SIZE + 4 + security + 8;
}

std::vector<QByteArray> encode_secure_chunks(const SecureChunk& head, QByteArrayView body,
                                             std::uint32_t* next_sequence_number,
                                             std::uint32_t max_chunk_size,
                                             std::uint32_t max_message_size,
                                             std::uint32_t max_chunk_count)
{
    // All limits are checked before the loop, so a refused request leaves *next_sequence_number
    // unchanged.
    const qsizetype overhead = secure_chunk_overhead(head);
    const qsizetype per_chunk = static_cast<qsizetype>(max_chunk_size) - overhead;
    if (per_chunk <= 0)
        throw Error(Error::Kind::Transport, status::BadTcpMessageTooLarge,
                    QStringLiteral("chunk size %1 too small").arg(max_chunk_size));
    if (max_message_size != 0 && body.size() > static_cast<qsizetype>(max_message_size))
        throw Error(Error::Kind::Service, StatusCode{0x80B80000u},
                    QStringLiteral("request of %1 bytes exceeds the server's limit of %2")
                        .arg(body.size())
                        .arg(max_message_size));
    // Rounds up, and an empty body still makes one final chunk. With 8192-byte MSG chunks,
    // per_chunk is 8168, so a 20000-byte body gives (20000 + 8167) / 8168 = 3 chunks carrying
    // 8168, 8168 and 3664 bytes.
    const qsizetype count = body.isEmpty() ? 1 : (body.size() + per_chunk - 1) / per_chunk;
    if (max_chunk_count != 0 && count > static_cast<qsizetype>(max_chunk_count))
        throw Error(Error::Kind::Service, StatusCode{0x80B80000u},
                    QStringLiteral("request needs %1 chunks, the server takes %2")
                        .arg(count)
                        .arg(max_chunk_count));
    std::vector<QByteArray> chunks;
    chunks.reserve(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArrayView part =
            body.sliced(i * per_chunk, std::min(per_chunk, body.size() - i * per_chunk));
        Writer w(overhead + part.size());
        write_header(w, head.type, i + 1 == count ? 'F' : 'C');
        w.u32(head.channel_id);
        if (head.type == MessageType::Open)
            encode(w, head.asymmetric);
        else
            w.u32(head.token_id);
        w.u32((*next_sequence_number)++);
        w.u32(head.request_id);
        w.raw(part);
        w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
        chunks.push_back(w.take());
    }
    return chunks;
}

// After 7 only 8 is accepted. After 4294966300 both 4294966301 and 5 are, since a sender may wrap
// anywhere in that last stretch.
bool is_next_sequence_number(std::uint32_t last, std::uint32_t next) noexcept
{
    if (last == next - 1u && next != 0)
        return true;
    return last > 4294966271u && next < 1024u;
}

bool ChunkAssembler::add(const SecureChunk& chunk, std::size_t room)
{
    // Counted before the checks, so a refused chunk still makes empty() false although its body is
    // not stored. reset() clears the count.
    ++chunks_;
    if (max_chunk_count_ != 0 && chunks_ > max_chunk_count_)
        throw Error(Error::Kind::Transport, status::BadTcpMessageTooLarge,
                    QStringLiteral("message in more than %1 chunks").arg(max_chunk_count_));
    const std::size_t bytes = std::size_t(chunk.body.size());
    if (max_message_size_ != 0 && size_ + bytes > max_message_size_)
        throw Error(Error::Kind::Transport, status::BadTcpMessageTooLarge,
                    QStringLiteral("message larger than %1 bytes").arg(max_message_size_));
    if (!fits(chunk.body.size(), room))
        throw Error(Error::Kind::Transport, status::BadTcpNotEnoughResources,
                    QStringLiteral("no room for the message"));
    // What fits in the last piece's slack goes there; the rest begins a new
    // piece of at least PIECE bytes, within `room`.
    QByteArrayView rest = chunk.body;
    if (!pieces_.empty()) {
        QByteArray& last = pieces_.back();
        // Appending no more than the spare capacity keeps the piece from being reallocated.
        const qsizetype spare = last.capacity() - last.size();
        const qsizetype here = std::min(spare, rest.size());
        last.append(rest.first(here));
        rest = rest.sliced(here);
    }
    if (!rest.isEmpty()) {
        const std::size_t after = size_ + bytes;
        const std::size_t wanted = std::max(std::size_t(rest.size()), PIECE);
        QByteArray piece;
        // The reservation is cut down to what room still allows; fits() has ensured that after is
        // not above room, so the subtraction cannot wrap. With room 100000, 65536 bytes held in a
        // full piece and 8192 arriving, after is 73728 and the new piece gets 8192 + 26272 = 34464
        // bytes instead of 65536.
        piece.reserve(qsizetype(std::min(wanted, std::size_t(rest.size()) + (room - after))));
        piece.append(rest);
        pieces_.push_back(std::move(piece));
    }
    size_ += bytes;
    return chunk.chunk_type == 'F';
}

QByteArray ChunkAssembler::take()
{
    QByteArray b;
    // A lone piece is moved out without a copy. Otherwise the full size is reserved first, so
    // joining allocates once; no pieces at all give an empty body.
    if (pieces_.size() == 1) {
        b = std::move(pieces_.front());
    } else {
        b.reserve(qsizetype(size_));
        for (const QByteArray& p : pieces_)
            b.append(p);
    }
    reset();
    return b;
}

void ChunkAssembler::reset()
{
    chunks_ = 0;
    size_ = 0;
    pieces_.clear();
}

}  // namespace hmi::comms::ua

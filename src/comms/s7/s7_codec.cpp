/*
 * Turns connect, setup, read and write requests into complete byte arrays and takes the
 * controller's replies apart. S7 requests are built from the inside out: parameters and data
 * first, then job_header with their sizes, then wrap_pdu around the lot. S7 replies go the other
 * way: unwrap_pdu strips the transport headers, decode_ack matches reference, function and error
 * code, and the decoder for that function reads what is left. Nothing is remembered between calls,
 * so the caller hands the same pdu_ref, and for reads the same items in the same order, to encoder
 * and decoder. The encoders do not range-check items; check_item and read_fits are meant to run
 * before them.
 */
#include "comms/s7/s7_codec.h"

namespace hmi::comms::s7 {

namespace {

constexpr std::uint8_t kTpktVersion = 3;
constexpr std::uint8_t kCotpConnectRequest = 0xE0;
constexpr std::uint8_t kCotpConnectConfirm = 0xD0;
constexpr std::uint8_t kCotpDisconnectRequest = 0x80;
constexpr std::uint8_t kCotpData = 0xF0;
// Same value as kCotpDisconnectRequest but for a different byte: this is the top bit of the third
// data header byte, not a frame code.
constexpr std::uint8_t kCotpEot = 0x80;
constexpr std::uint8_t kCotpParamTpduSize = 0xC0;
constexpr std::uint8_t kCotpParamSrcTsap = 0xC1;
constexpr std::uint8_t kCotpParamDstTsap = 0xC2;
constexpr std::uint8_t kTpduSize1024 = 0x0A;  // 2^10

constexpr std::uint8_t kS7ProtocolId = 0x32;
constexpr std::uint8_t kRosctrJob = 0x01;
// An ack without data. decode_ack lets it through its type check only so that an error in its
// header can be reported.
constexpr std::uint8_t kRosctrAck = 0x02;
constexpr std::uint8_t kRosctrAckData = 0x03;
constexpr std::uint8_t kFuncSetup = 0xF0;
constexpr std::uint8_t kFuncRead = 0x04;
constexpr std::uint8_t kFuncWrite = 0x05;
constexpr std::uint8_t kReturnSuccess = 0xFF;

// Transport sizes of the data part (as opposed to the request's item spec).
constexpr std::uint8_t kDataBit = 0x03;       // length in bits
constexpr std::uint8_t kDataByteWord = 0x04;  // length in bits
constexpr std::uint8_t kDataInteger = 0x05;   // length in bits
constexpr std::uint8_t kDataReal = 0x07;      // length in bytes
constexpr std::uint8_t kDataOctets = 0x09;    // length in bytes

// Length indicator, frame code and the EOT byte.
constexpr int kCotpDataHeaderSize = 3;
constexpr int kJobHeaderSize = 10;
// The ten bytes of a job header plus error class and error code, which sit at offsets 10 and 11.
constexpr int kAckHeaderSize = 12;
// The largest offset with the highest bit fills the field exactly: 0x1FFFFF * 8 + 7 = 0xFFFFFF.
constexpr int kMaxByteOffset = 0x1FFFFF;  // the 24-bit bit address holds offset*8+bit

// The casts to quint8 come before the shift because char may be signed and a byte such as 0xE0
// would otherwise smear its sign into the high byte. The caller must have checked that i + 1 is
// inside the view. Example: 01 E0 gives 480.
quint16 be16(QByteArrayView b, qsizetype i)
{
    return static_cast<quint16>((static_cast<quint8>(b[i]) << 8) | static_cast<quint8>(b[i + 1]));
}

// Keeps the low 16 bits of v and drops the rest without notice, so lengths and item fields have to
// be in range before they get here.
void put16(QByteArray& out, int v)
{
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

Error framing(const QString& text)
{
    return Error::make(ErrorKind::Framing, text);
}

// Framing and Protocol errors both count as connection-breaking in Error::breaks_connection, while
// Refused does not. Choosing between these helpers and a Refused error therefore decides whether
// the link is kept.
Error protocol(const QString& text)
{
    return Error::make(ErrorKind::Protocol, text);
}

// The mask lets callers pass a plain char: a byte 0xF0 read as -16 still prints as 0xF0. Short
// values are padded, so 5 prints as 0x05.
QString hex2(int v)
{
    return QStringLiteral("0x") +
           QString::number(v & 0xFF, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// TPKT + COTP data header around an S7 PDU.
QByteArray wrap_pdu(const QByteArray& pdu)
{
    QByteArray out;
    // The TPKT length counts its own header too. A setup request has a PDU of 10 + 8 bytes, so the
    // total is 4 + 3 + 18 = 25.
    const int total = kTpktHeaderSize + kCotpDataHeaderSize + static_cast<int>(pdu.size());
    out.reserve(total);
    out.append(static_cast<char>(kTpktVersion));
    out.append('\0');
    put16(out, total);
    out.append(static_cast<char>(2));  // LI: two header bytes follow
    out.append(static_cast<char>(kCotpData));
    out.append(static_cast<char>(kCotpEot));
    out.append(pdu);
    return out;
}

// param_len and data_len must equal the sizes of what the caller appends after this header,
// parameters before data, since they are the receiver's only way to find the border between the
// two.
QByteArray job_header(std::uint16_t pdu_ref, int param_len, int data_len)
{
    QByteArray h;
    h.reserve(kJobHeaderSize);
    h.append(static_cast<char>(kS7ProtocolId));
    h.append(static_cast<char>(kRosctrJob));
    put16(h, 0);
    put16(h, pdu_ref);
    put16(h, param_len);
    put16(h, data_len);
    return h;
}

// Checks TPKT and COTP data framing and returns the S7 PDU inside.
Result<QByteArrayView> unwrap_pdu(QByteArrayView frame)
{
    // The result is a view into frame, not a copy, so the bytes behind frame must outlive it.
    Result<QByteArrayView> r;
    if (frame.size() < kTpktHeaderSize + kCotpDataHeaderSize) {
        r.error = framing(QStringLiteral("reply of %1 bytes is too short").arg(frame.size()));
        return r;
    }
    const auto len = tpkt_frame_length(frame.first(kTpktHeaderSize));
    if (!len.ok()) {
        r.error = len.error;
        return r;
    }
    // The announced length must match exactly, so a frame with bytes missing and one with the
    // start of another behind it are both turned away.
    if (len.value != frame.size()) {
        r.error = framing(QStringLiteral("TPKT announces %1 bytes, %2 arrived")
                              .arg(len.value)
                              .arg(frame.size()));
        return r;
    }
    const auto li = static_cast<quint8>(frame[4]);
    const auto code = static_cast<quint8>(frame[5]);
    // The length indicator has to be 2 because the PDU is cut out at the fixed offset 7; a longer
    // COTP header would shift it.
    if (code != kCotpData || li != 2) {
        r.error = framing(QStringLiteral("expected a COTP data frame, got code %1").arg(hex2(code)));
        return r;
    }
    // Only the top bit is tested and the TPDU number in the lower bits is ignored. Fragments are
    // not joined: one frame has to hold the whole PDU.
    if (!(static_cast<quint8>(frame[6]) & kCotpEot)) {
        r.error = framing(QStringLiteral("fragmented reply (no end-of-TPDU mark)"));
        return r;
    }
    r.value = frame.sliced(kTpktHeaderSize + kCotpDataHeaderSize);
    return r;
}

// The class picks the wording, and both numbers stay in the text so that a class without an entry
// can still be looked up.
QString header_error_text(int error_class, int error_code)
{
    QString what;
    switch (error_class) {
    case 0x81: what = QStringLiteral("application relationship error"); break;
    case 0x82: what = QStringLiteral("object definition error"); break;
    case 0x83: what = QStringLiteral("no resources available"); break;
    case 0x84: what = QStringLiteral("error on service processing"); break;
    case 0x85: what = QStringLiteral("error on supplies"); break;
    case 0x87: what = QStringLiteral("access error"); break;
    default: what = QStringLiteral("error"); break;
    }
    return QStringLiteral("CPU refused the request: %1 (class %2, code %3)")
        .arg(what, hex2(error_class), hex2(error_code));
}

// Both views point into the frame given to decode_ack and are valid only as long as its bytes are.
struct Ack {
    QByteArrayView params;
    QByteArrayView data;
};

// Checks an S7 ack-data PDU answering `pdu_ref` and splits it into its
// parameter and data parts, whose first byte must be `function`.
Result<Ack> decode_ack(QByteArrayView frame, std::uint16_t pdu_ref, std::uint8_t function)
{
    // The checks run from the outside in, and each one makes the reads after it valid. On success
    // params holds at least two bytes, which lets the read and write decoders look at params[1]
    // without a test of their own; data may be empty.
    Result<Ack> r;
    const auto pdu = unwrap_pdu(frame);
    if (!pdu.ok()) {
        r.error = pdu.error;
        return r;
    }
    const QByteArrayView p = pdu.value;
    if (p.size() < kAckHeaderSize) {
        // A bare ack (10-byte header + error) is still long enough to read its error.
        r.error = protocol(QStringLiteral("S7 reply header of %1 bytes is too short").arg(p.size()));
        return r;
    }
    if (static_cast<quint8>(p[0]) != kS7ProtocolId) {
        r.error = protocol(QStringLiteral("not an S7 reply (protocol id %1)").arg(hex2(p[0])));
        return r;
    }
    const auto rosctr = static_cast<quint8>(p[1]);
    if (rosctr != kRosctrAckData && rosctr != kRosctrAck) {
        r.error = protocol(QStringLiteral("unexpected S7 message type %1").arg(hex2(rosctr)));
        return r;
    }
    // A late answer to an earlier request is caught here by its reference, before its content can
    // be taken for the current one.
    if (be16(p, 4) != pdu_ref) {
        r.error = protocol(QStringLiteral("reply to request %1 while %2 was asked")
                               .arg(be16(p, 4))
                               .arg(pdu_ref));
        return r;
    }
    const int param_len = be16(p, 6);
    const int data_len = be16(p, 8);
    // Exact equality is what keeps the two slices below in range. A reply with one word has 2
    // parameter bytes and 4 + 2 data bytes, so 12 + 2 + 6 = 20 must have arrived.
    if (kAckHeaderSize + param_len + data_len != p.size()) {
        r.error = protocol(QStringLiteral("S7 reply announces %1 bytes, %2 arrived")
                               .arg(kAckHeaderSize + param_len + data_len)
                               .arg(p.size()));
        return r;
    }
    const int error_class = static_cast<quint8>(p[10]);
    const int error_code = static_cast<quint8>(p[11]);
    // This has to come before the parameter check: a refusal may carry no parameters and would
    // then be reported as a Protocol error, which breaks the connection, instead of as Refused.
    if (error_class != 0 || error_code != 0) {
        r.error = Error::make(ErrorKind::Refused, header_error_text(error_class, error_code));
        return r;
    }
    if (rosctr != kRosctrAckData || param_len < 2) {
        r.error = protocol(QStringLiteral("S7 reply carries no parameters"));
        return r;
    }
    r.value.params = p.sliced(kAckHeaderSize, param_len);
    r.value.data = p.sliced(kAckHeaderSize + param_len, data_len);
    // On a mismatch the views are already filled in, so callers must go by ok() and not by whether
    // params is empty.
    if (static_cast<quint8>(r.value.params[0]) != function) {
        r.error = protocol(QStringLiteral("reply to function %1 while %2 was asked")
                               .arg(hex2(r.value.params[0]), hex2(function)));
    }
    return r;
}

// Builds the 12-byte address of one item; read_request_pdu_size counts on that size. The length
// byte 0x0A covers syntax id, transport, count (2), block number (2), area and bit address (3).
QByteArray item_spec(const Item& item)
{
    QByteArray s;
    s.reserve(12);
    s.append(static_cast<char>(0x12));  // variable specification
    s.append(static_cast<char>(0x0A));  // length of what follows
    s.append(static_cast<char>(0x10));  // syntax id: any-pointer addressing
    s.append(static_cast<char>(item.transport));
    // The count is in elements, not bytes: two words are sent as 2, although they cover four
    // bytes.
    put16(s, item.transport == Transport::Bit ? 1 : item.count);
    put16(s, item.db);
    s.append(static_cast<char>(item.area));
    // Addresses are in bits even for whole bytes. Byte 10, bit 3 becomes 83, sent as 00 00 53. For
    // other transports item.bit is ignored, so a leftover value there does no harm.
    const int bit_address = item.byte_offset * 8 + (item.transport == Transport::Bit ? item.bit : 0);
    s.append(static_cast<char>((bit_address >> 16) & 0xFF));
    s.append(static_cast<char>((bit_address >> 8) & 0xFF));
    s.append(static_cast<char>(bit_address & 0xFF));
    return s;
}

}  // namespace

// The slot takes the low five bits and the rack the three above them, hence the ranges: slot 32
// would read as rack 1, slot 0. Rack 1, slot 3 gives 0x0100 | 0x20 | 0x03 = 0x0123.
Result<std::uint16_t> remote_tsap(int rack, int slot)
{
    Result<std::uint16_t> r;
    if (rack < 0 || rack > 7) {
        r.error = Error::make(ErrorKind::Argument, QStringLiteral("rack %1 is outside 0..7").arg(rack));
        return r;
    }
    if (slot < 0 || slot > 31) {
        r.error = Error::make(ErrorKind::Argument, QStringLiteral("slot %1 is outside 0..31").arg(slot));
        return r;
    }
    // High byte: connection type (1 = programming device); low byte: rack and slot.
    r.value = static_cast<std::uint16_t>(0x0100 | (rack << 5) | slot);
    return r;
}

// Looks at the first four bytes alone, so it can be called before the rest of a frame has been
// received, to learn how much to read. unwrap_pdu uses it for the same checks on a whole frame.
Result<int> tpkt_frame_length(QByteArrayView header)
{
    Result<int> r;
    if (header.size() < kTpktHeaderSize) {
        r.error = framing(QStringLiteral("TPKT header of %1 bytes is too short").arg(header.size()));
        return r;
    }
    if (static_cast<quint8>(header[0]) != kTpktVersion) {
        r.error = framing(QStringLiteral("not a TPKT frame (version %1)").arg(hex2(header[0])));
        return r;
    }
    const int len = be16(header, 2);
    // The accepted range is 7 to 2052 bytes, the lower end being a COTP data frame with an empty
    // PDU.
    if (len < kTpktHeaderSize + kCotpDataHeaderSize || len > kMaxTpktLength) {
        r.error = framing(QStringLiteral("TPKT length %1 is outside %2..%3")
                              .arg(len)
                              .arg(kTpktHeaderSize + kCotpDataHeaderSize)
                              .arg(kMaxTpktLength));
        return r;
    }
    r.value = len;
    return r;
}

// The COTP part is collected without its length indicator, so that its size can be written as that
// indicator afterwards. Here it has 6 fixed bytes and 3 + 4 + 4 bytes of parameters, 17 in all.
QByteArray encode_connect_request(std::uint16_t local_tsap, std::uint16_t remote_tsap)
{
    QByteArray cotp;
    cotp.append(static_cast<char>(kCotpConnectRequest));
    put16(cotp, 0x0000);  // destination reference: not known yet
    put16(cotp, 0x0001);  // source reference
    cotp.append('\0');    // class 0, no options
    cotp.append(static_cast<char>(kCotpParamTpduSize));
    cotp.append(static_cast<char>(1));
    cotp.append(static_cast<char>(kTpduSize1024));
    cotp.append(static_cast<char>(kCotpParamSrcTsap));
    cotp.append(static_cast<char>(2));
    put16(cotp, local_tsap);
    cotp.append(static_cast<char>(kCotpParamDstTsap));
    cotp.append(static_cast<char>(2));
    put16(cotp, remote_tsap);

    QByteArray out;
    // The extra 1 is the length indicator, which does not count itself: 4 + 1 + 17 = 22 bytes.
    const int total = kTpktHeaderSize + 1 + static_cast<int>(cotp.size());
    out.append(static_cast<char>(kTpktVersion));
    out.append('\0');
    put16(out, total);
    out.append(static_cast<char>(cotp.size()));  // LI: header bytes after itself
    out.append(cotp);
    return out;
}

Result<ConnectConfirm> decode_connect_confirm(QByteArrayView frame)
{
    Result<ConnectConfirm> r;
    // Six bytes are enough to read the length indicator and the code; the full header length is
    // checked further down.
    if (frame.size() < kTpktHeaderSize + 2) {
        r.error = framing(QStringLiteral("connect reply of %1 bytes is too short").arg(frame.size()));
        return r;
    }
    const int tpkt_len = be16(frame, 2);
    if (static_cast<quint8>(frame[0]) != kTpktVersion || tpkt_len != frame.size()) {
        r.error = framing(QStringLiteral("malformed TPKT frame in the connect reply"));
        return r;
    }
    const int li = static_cast<quint8>(frame[4]);
    // The low four bits are not part of the comparison, so 0xD1 is taken as a connect confirm as
    // well.
    const int code = static_cast<quint8>(frame[5]) & 0xF0;
    // Tested before the header length, so a refusal is reported as one whatever the rest of its
    // header looks like.
    if (code == kCotpDisconnectRequest) {
        r.error = Error::make(ErrorKind::Refused,
                              QStringLiteral("the controller refused the connection (check rack and slot)"));
        return r;
    }
    if (code != kCotpConnectConfirm) {
        r.error = protocol(QStringLiteral("expected a COTP connect confirm, got code %1").arg(hex2(code)));
        return r;
    }
    // LI counts the header bytes after itself: code, two references, class.
    if (li < 6 || kTpktHeaderSize + 1 + li > frame.size()) {
        r.error = framing(QStringLiteral("COTP header length %1 does not fit the reply").arg(li));
        return r;
    }
    // The test above guarantees li - 6 is not negative and the slice ends inside the frame. With
    // li = 17 the parameters are the 11 bytes from offset 11.
    QByteArrayView params = frame.sliced(kTpktHeaderSize + 1 + 6, li - 6);
    // Walks the id, length, value triples. Each round removes at least the two bytes of id and
    // length, so the loop ends even when a parameter has length zero.
    while (!params.isEmpty()) {
        if (params.size() < 2) {
            r.error = framing(QStringLiteral("truncated COTP parameter"));
            return r;
        }
        const int id = static_cast<quint8>(params[0]);
        const int plen = static_cast<quint8>(params[1]);
        if (2 + plen > params.size()) {
            r.error = framing(QStringLiteral("COTP parameter %1 overruns its header").arg(hex2(id)));
            return r;
        }
        // Parameters with another id, or a size parameter of another length, are skipped without
        // an error. plen == 1 together with the overrun check makes params[2] readable. If the
        // size is given twice, the last one stays.
        if (id == kCotpParamTpduSize && plen == 1) {
            const int exp = static_cast<quint8>(params[2]);
            // The code is a power of two: 7 to 13 stand for 128 to 8192 bytes, and 0x0A gives
            // 1024. The bounds also keep the shift below small.
            if (exp < 7 || exp > 13) {
                r.error = protocol(QStringLiteral("invalid TPDU size code %1").arg(hex2(exp)));
                return r;
            }
            r.value.tpdu_size = 1 << exp;
        }
        params = params.sliced(2 + plen);
    }
    return r;
}

// The parameters are eight bytes with the PDU length at offset 6, the place where
// decode_setup_reply looks for the granted one.
QByteArray encode_setup_request(std::uint16_t pdu_ref, std::uint16_t pdu_length)
{
    QByteArray params;
    params.append(static_cast<char>(kFuncSetup));
    params.append('\0');
    put16(params, 1);  // jobs in parallel, calling
    put16(params, 1);  // jobs in parallel, called
    put16(params, pdu_length);
    return wrap_pdu(job_header(pdu_ref, static_cast<int>(params.size()), 0) + params);
}

Result<std::uint16_t> decode_setup_reply(QByteArrayView frame, std::uint16_t pdu_ref,
                                         std::uint16_t requested)
{
    Result<std::uint16_t> r;
    const auto ack = decode_ack(frame, pdu_ref, kFuncSetup);
    if (!ack.ok()) {
        r.error = ack.error;
        return r;
    }
    if (ack.value.params.size() < 8) {
        r.error = protocol(QStringLiteral("setup reply parameters of %1 bytes are too short")
                               .arg(ack.value.params.size()));
        return r;
    }
    // Offset 6 is readable because of the eight-byte check above. The minimum is tested on what
    // the peer granted, before the cap by the requested length.
    const std::uint16_t granted = be16(ack.value.params, 6);
    if (granted < kMinPduLength) {
        r.error = protocol(QStringLiteral("the controller granted a PDU of only %1 bytes").arg(granted));
        return r;
    }
    // Takes the smaller of the two: asked for 480, a grant of 240 gives 240 and a grant of 960
    // gives 480.
    r.value = granted < requested ? granted : requested;
    return r;
}

// Request checks, size estimates and reply checks all go by this number, so a new transport size
// must be added here too. Three words give 6; a value outside the enum gives 0.
int item_byte_length(const Item& item)
{
    switch (item.transport) {
    case Transport::Bit: return 1;
    case Transport::Byte: return item.count;
    case Transport::Word: return item.count * 2;
    case Transport::DWord: return item.count * 4;
    }
    return 0;
}

// Returns the first violation found, or a default Error, which counts as ok. The tests cover what
// item_spec would otherwise cut down to its field widths.
Error check_item(const Item& item)
{
    auto arg = [](const QString& t) { return Error::make(ErrorKind::Argument, t); };
    if (item.area != kAreaDb && item.area != kAreaInputs && item.area != kAreaOutputs && item.area != kAreaMerker)
        return arg(QStringLiteral("area code %1 is not a data block, input, output or flag area").arg(item.area));
    if (item.db < 0 || item.db > 0xFFFF)
        return arg(QStringLiteral("data block number %1 is outside 0..65535").arg(item.db));
    // Other areas have no block number, so a nonzero one is treated as a mistake in the request
    // and not quietly dropped.
    if (item.area != kAreaDb && item.db != 0)
        return arg(QStringLiteral("data block number %1 given outside the data block area").arg(item.db));
    if (item.byte_offset < 0 || item.byte_offset > kMaxByteOffset)
        return arg(QStringLiteral("byte offset %1 is outside 0..%2").arg(item.byte_offset).arg(kMaxByteOffset));
    switch (item.transport) {
    case Transport::Bit:
        if (item.bit < 0 || item.bit > 7)
            return arg(QStringLiteral("bit number %1 is outside 0..7").arg(item.bit));
        if (item.count != 1)
            return arg(QStringLiteral("a bit item holds exactly one bit"));
        return {};
    case Transport::Byte:
    case Transport::Word:
    case Transport::DWord:
        // The limit comes from writes, which send the data length in bits in a 16-bit field:
        // 0xFFFF / 8 = 8191 bytes, or 65528 bits. 2047 double words (8188 bytes) pass, 2048 (8192
        // bytes) do not. Whether the item fits the negotiated PDU is a separate question.
        if (item.count < 1 || item_byte_length(item) > 0xFFFF / 8)
            return arg(QStringLiteral("element count %1 is out of range").arg(item.count));
        return {};
    }
    return arg(QStringLiteral("unknown transport size"));
}

// Gives the same bytes as the span overload called with one item.
QByteArray encode_read_request(std::uint16_t pdu_ref, const Item& item)
{
    QByteArray params;
    params.append(static_cast<char>(kFuncRead));
    params.append(static_cast<char>(1));  // one item
    params.append(item_spec(item));
    return wrap_pdu(job_header(pdu_ref, static_cast<int>(params.size()), 0) + params);
}

Result<QByteArray> decode_read_reply(QByteArrayView frame, std::uint16_t pdu_ref, const Item& item)
{
    Result<QByteArray> r;
    // Views the single item as a span of one and lets the list decoder do the work. The two error
    // levels are then folded into one: a bad reply and a refused item both end up in r.error, and
    // only the latter is made by item_refusal.
    auto all = decode_read_reply(frame, pdu_ref, std::span<const Item>(&item, 1));
    if (!all.ok())
        r.error = all.error;
    else if (!all.value[0].ok())
        r.error = all.value[0].error;
    else
        r.value = std::move(all.value[0].bytes);
    return r;
}

// Job header, function and count bytes, then 12 bytes per item from item_spec. Twenty items need
// 10 + 2 + 240 = 252 bytes.
int read_request_pdu_size(int items)
{
    return kJobHeaderSize + 2 + 12 * items;
}

int read_reply_pdu_size(std::span<const Item> items)
{
    int size = kAckHeaderSize + 2;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int bytes = item_byte_length(items[i]);
        // The fill byte brings the next item header to an even offset, so the last item needs
        // none. One byte followed by one word: 14 + (4 + 1 + 1) + (4 + 2) = 26.
        size += 4 + bytes + ((bytes % 2 != 0 && i + 1 < items.size()) ? 1 : 0);
    }
    return size;
}

// Both directions have to be tested, since either can be the tighter one. At a PDU length of 240,
// twenty single bytes need only a 133-byte reply but a 252-byte request, so they do not fit. At
// 480, one item of 462 bytes just fits: 14 + 4 + 462. An empty list never fits.
bool read_fits(std::span<const Item> items, int pdu_length)
{
    return !items.empty() && static_cast<int>(items.size()) <= kMaxReadItems &&
           read_request_pdu_size(static_cast<int>(items.size())) <= pdu_length &&
           read_reply_pdu_size(items) <= pdu_length;
}

QByteArray encode_read_request(std::uint16_t pdu_ref, std::span<const Item> items)
{
    QByteArray params;
    params.reserve(2 + 12 * static_cast<qsizetype>(items.size()));
    params.append(static_cast<char>(kFuncRead));
    // The count is a single byte and is not checked here; read_fits keeps it at kMaxReadItems or
    // below.
    params.append(static_cast<char>(items.size()));
    for (const Item& item : items)
        params.append(item_spec(item));
    return wrap_pdu(job_header(pdu_ref, static_cast<int>(params.size()), 0) + params);
}

// Has two levels of failure. r.error means the reply as a whole cannot be used, even if some
// entries were already filled; an error inside an entry means the controller refused that item
// while the others still hold good data.
Result<std::vector<ItemResult>> decode_read_reply(QByteArrayView frame, std::uint16_t pdu_ref,
                                                  std::span<const Item> items)
{
    Result<std::vector<ItemResult>> r;
    const auto ack = decode_ack(frame, pdu_ref, kFuncRead);
    if (!ack.ok()) {
        r.error = ack.error;
        return r;
    }
    const auto count = static_cast<quint8>(ack.value.params[1]);
    // Results are matched to items by position alone, so a different count would leave no way to
    // tell which data belongs to which item.
    if (count != items.size()) {
        r.error = protocol(QStringLiteral("read reply holds %1 items, %2 %3 asked")
                               .arg(count)
                               .arg(items.size())
                               .arg(items.size() == 1 ? QStringLiteral("was") : QStringLiteral("were")));
        return r;
    }
    const QByteArrayView d = ack.value.data;
    if (d.isEmpty()) {
        r.error = protocol(QStringLiteral("read reply carries no item"));
        return r;
    }
    // "read reply" for one item, "read reply item <n>" for one of several.
    auto reply_of = [&](std::size_t i) {
        return items.size() == 1 ? QStringLiteral("read reply") : QStringLiteral("read reply item %1").arg(i + 1);
    };
    // At the top of each round this is the offset of item i's header. It never passes d.size(), so
    // the differences below do not go negative.
    qsizetype at = 0;
    r.value.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (d.size() - at < 4) {
            r.error = protocol(items.size() == 1 ? QStringLiteral("read reply item header is truncated")
                                                 : reply_of(i) + QStringLiteral(" is truncated"));
            return r;
        }
        const auto rc = static_cast<quint8>(d[at]);
        if (rc != kReturnSuccess) {
            // A refused item is its 4-byte header alone, whatever its length field says.
            r.value[i].error = Error::item_refusal(rc);
            at += 4;
            continue;
        }
        const auto ts = static_cast<quint8>(d[at + 1]);
        const int length = be16(d, at + 2);
        int bytes = 0;
        // The unit of the length field depends on the transport size. A length of 16 means 2 bytes
        // for kDataByteWord but 16 bytes for kDataOctets. Bit counts are rounded up, so a single
        // bit takes one byte.
        switch (ts) {
        case kDataBit:
        case kDataByteWord:
        case kDataInteger: bytes = (length + 7) / 8; break;
        case kDataReal:
        case kDataOctets: bytes = length; break;
        default:
            r.error = protocol(QStringLiteral("read reply uses unknown transport size %1").arg(hex2(ts)));
            return r;
        }
        const int expected = item_byte_length(items[i]);
        // A wrong size fails the whole reply, not just the item, because the reply then does not
        // match the request. It also upholds the promise that an accepted entry has exactly
        // item_byte_length bytes.
        if (bytes != expected) {
            r.error = protocol(reply_of(i) + QStringLiteral(" holds %1 bytes, %2 were asked").arg(bytes).arg(expected));
            return r;
        }
        if (d.size() - at - 4 < bytes) {
            r.error = protocol(reply_of(i) + QStringLiteral(" announces %1 data bytes, %2 arrived")
                                                 .arg(bytes)
                                                 .arg(d.size() - at - 4));
            return r;
        }
        // Copies the bytes, so the results stay valid after the frame buffer is gone.
        r.value[i].bytes = d.sliced(at + 4, bytes).toByteArray();
        at += 4 + bytes;
        // Must follow the same rule as read_reply_pdu_size. Without this step the next header
        // would be read one byte early. The value of the fill byte is not looked at.
        if (bytes % 2 != 0 && i + 1 < items.size()) {
            if (at >= d.size()) {
                r.error = protocol(reply_of(i) + QStringLiteral(" lacks its fill byte"));
                return r;
            }
            ++at;
        }
    }
    // Some controllers pad the last item too; nothing else may follow.
    if (d.size() - at > 1 || (d.size() - at == 1 && item_byte_length(items.back()) % 2 == 0)) {
        // One spare byte is accepted only after an item of odd length: a last item of 3 bytes may
        // be followed by one more, a last item of 2 bytes by none.
        r.error = protocol(QStringLiteral("read reply carries %1 bytes after its last item").arg(d.size() - at));
        return r;
    }
    return r;
}

// The address part takes its count from item and the payload its length from data, and the two are
// not compared here. The caller must pass exactly item_byte_length(item) bytes, or the request
// contradicts itself.
QByteArray encode_write_request(std::uint16_t pdu_ref, const Item& item, QByteArrayView data)
{
    QByteArray params;
    params.append(static_cast<char>(kFuncWrite));
    params.append(static_cast<char>(1));
    params.append(item_spec(item));

    QByteArray payload;
    payload.append('\0');  // reserved return-code byte of a request
    if (item.transport == Transport::Bit) {
        payload.append(static_cast<char>(kDataBit));
        put16(payload, 1);  // one bit
        // Any nonzero first byte writes 1; an empty view writes 0.
        payload.append(static_cast<char>(!data.isEmpty() && data[0] != 0 ? 1 : 0));
    } else {
        payload.append(static_cast<char>(kDataByteWord));
        // The length is in bits: two words are 4 bytes and are sent as 32. This multiplication is
        // the reason for the 8191-byte limit in check_item.
        put16(payload, static_cast<int>(data.size()) * 8);
        payload.append(data.data(), data.size());
    }
    // Around the data there are 10 + 14 + 4 = 28 bytes, the value of kWriteRequestOverhead, so a
    // PDU of 480 leaves room for 452 bytes of data.
    return wrap_pdu(job_header(pdu_ref, static_cast<int>(params.size()),
                               static_cast<int>(payload.size())) +
                    params + payload);
}

// Returns a default Error, which is ok, when the one written item was accepted. Unlike a read
// reply, the data part has no item header, just a return code byte.
Error decode_write_reply(QByteArrayView frame, std::uint16_t pdu_ref)
{
    const auto ack = decode_ack(frame, pdu_ref, kFuncWrite);
    if (!ack.ok())
        return ack.error;
    if (static_cast<quint8>(ack.value.params[1]) != 1)
        return protocol(QStringLiteral("write reply holds %1 items, 1 was written")
                            .arg(static_cast<quint8>(ack.value.params[1])));
    if (ack.value.data.isEmpty())
        return protocol(QStringLiteral("write reply carries no return code"));
    const auto rc = static_cast<quint8>(ack.value.data[0]);
    // A refused write is of kind Refused, so the connection stays usable for further requests.
    if (rc != kReturnSuccess)
        return Error::item_refusal(rc);
    return {};
}

// Keeps the raw code next to the text so that callers can tell item refusals apart without parsing
// it. Refusals from the S7 header are made with Error::make and leave item_code at 0.
Error Error::item_refusal(std::uint8_t code)
{
    return Error{ErrorKind::Refused, item_return_code_text(code), code};
}

// Codes without an entry still give a text with their number, so an error message is never empty.
QString item_return_code_text(std::uint8_t code)
{
    switch (code) {
    case 0xFF: return QStringLiteral("success");
    case 0x01: return QStringLiteral("CPU reports a hardware fault");
    case 0x03: return QStringLiteral("CPU denies access to the object");
    case 0x05: return QStringLiteral("address out of range of the data block");
    case 0x06: return QStringLiteral("data type not supported by the CPU");
    case 0x07: return QStringLiteral("data type inconsistent with the object");
    case 0x0A: return QStringLiteral("data block does not exist in the CPU");
    default: return QStringLiteral("CPU refused the item (return code %1)").arg(hex2(code));
    }
}

}  // namespace hmi::comms::s7

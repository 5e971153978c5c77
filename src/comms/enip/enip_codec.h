// EtherNet/IP encapsulation and the CIP messages the Logix tag client sends,
// as pure functions: requests are built into bytes, replies are parsed from
// bytes into structs or an error. No socket, no state.
//
// All multi-byte fields are little-endian. Every parser bounds each count and
// length by the bytes that are left and fails with a text instead of reading
// past its input.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::comms::enip {

inline constexpr std::uint16_t kPort = 44818;
inline constexpr std::size_t kHeaderSize = 24;
// The longest encapsulated message accepted from a peer.
inline constexpr std::size_t kMaxFrameData = 65511;

enum Command : std::uint16_t {
    ListIdentity = 0x0063,
    RegisterSession = 0x0065,
    UnRegisterSession = 0x0066,
    SendRRData = 0x006F,
    SendUnitData = 0x0070,
};

// CIP services.
enum Service : std::uint8_t {
    GetAttributeAll = 0x01,
    GetAttributeSingle = 0x0E,
    MultipleServicePacket = 0x0A,
    ForwardClose = 0x4E,
    ReadTag = 0x4C,
    ReadModifyWriteTag = 0x4E,  // addressed to a tag: OR and AND masks applied in one step
    WriteTag = 0x4D,
    ReadTagFragmented = 0x52,  // addressed to a tag
    WriteTagFragmented = 0x53,
    UnconnectedSend = 0x52,    // addressed to the Connection Manager
    ForwardOpen = 0x54,
    LargeForwardOpen = 0x5B,
    SetAttributeSingle = 0x10,
};
inline constexpr std::uint8_t kReplyBit = 0x80;

// CIP general status codes the client tells apart.
enum GeneralStatus : std::uint8_t {
    StatusSuccess = 0x00,
    StatusConnectionFailure = 0x01,
    StatusPathDestinationUnknown = 0x05,
    StatusPartialTransfer = 0x06,
    StatusConnectionLost = 0x07,
    StatusServiceNotSupported = 0x08,
    StatusPathSegmentError = 0x04,
    StatusNotEnoughData = 0x13,
    StatusTooMuchData = 0x15,
    StatusGeneralError = 0x1E,
};

// Logix atomic data types (the type code of a Read/Write Tag reply).
enum DataType : std::uint16_t {
    TypeBool = 0x00C1,
    TypeSint = 0x00C2,
    TypeInt = 0x00C3,
    TypeDint = 0x00C4,
    TypeLint = 0x00C5,
    TypeUsint = 0x00C6,
    TypeUint = 0x00C7,
    TypeUdint = 0x00C8,
    TypeUlint = 0x00C9,
    TypeReal = 0x00CA,
    TypeLreal = 0x00CB,
    TypeDword = 0x00D3,
    TypeStruct = 0x02A0,  // followed by the structure handle
};
// The structure handle of the built-in STRING type.
inline constexpr std::uint16_t kStringHandle = 0x0FCE;
// Bytes of the built-in STRING's character buffer.
inline constexpr int kStringCapacity = 82;

// The bytes of one value of an atomic type; 0 for an unknown type.
int atomic_size(std::uint16_t type) noexcept;

struct Header {
    std::uint16_t command = 0;
    std::uint16_t length = 0;  // bytes following the header
    std::uint32_t session = 0;
    std::uint32_t status = 0;
    std::uint64_t context = 0;
    std::uint32_t options = 0;
};

struct Error {
    bool ok = true;
    QString text;
    static Error fail(QString t) { return {false, std::move(t)}; }
    explicit operator bool() const noexcept { return !ok; }  // true when failed
};

QByteArray encode_header(const Header& h);
// Parses the 24 header bytes; fails when fewer are given or the length is
// beyond kMaxFrameData.
Error decode_header(QByteArrayView bytes, Header* out);

// A whole encapsulated frame: header (length filled in) and data.
QByteArray encode_frame(Header h, QByteArrayView data);

// RegisterSession data: protocol version 1, options 0.
QByteArray register_session_data();

// Common packet format items.
enum ItemType : std::uint16_t {
    ItemNullAddress = 0x0000,
    ItemConnectedAddress = 0x00A1,
    ItemConnectedData = 0x00B1,
    ItemUnconnectedData = 0x00B2,
};
struct CpfItem {
    std::uint16_t type = 0;
    QByteArray data;
};
// An item as a view into the bytes it was parsed from.
struct CpfItemView {
    std::uint16_t type = 0;
    QByteArrayView data;
};
QByteArray encode_cpf(const std::vector<CpfItem>& items);
Error decode_cpf(QByteArrayView bytes, std::vector<CpfItem>* out);
Error decode_cpf(QByteArrayView bytes, std::vector<CpfItemView>* out);

// SendRRData / SendUnitData data: interface handle 0, timeout, and the items.
QByteArray encode_send_data(std::uint16_t timeout, const std::vector<CpfItem>& items);
Error decode_send_data(QByteArrayView bytes, std::vector<CpfItem>* out);

// --- EPATH -------------------------------------------------------------

// Logical class / instance / connection point segments, 8 or 16 bits wide as the value needs.
QByteArray logical_path(std::uint16_t cls, std::uint32_t instance);
QByteArray connection_point_segment(std::uint16_t point);
// Class / instance / attribute: the path of one attribute of an object.
QByteArray attribute_path(std::uint16_t cls, std::uint32_t instance, std::uint16_t attribute);
// The class, instance and attribute a logical path names (attribute 0 when
// it names none); fails for any other segment.
Error decode_attribute_path(QByteArrayView path, std::uint16_t* cls, std::uint32_t* instance, std::uint16_t* attribute);
// Port 1 (the backplane), link = slot.
QByteArray backplane_port_segment(std::uint8_t slot);
// The request path of a Logix tag: one ANSI symbolic segment per dotted
// name part and one member (element) segment per bracketed index. Fails for
// an empty name, an empty part, a part longer than 255 bytes, or an index
// that is not a number in [0, 2^32).
Error symbolic_path(const QString& tag, QByteArray* out);

// --- Message Router ----------------------------------------------------

// A request: service, path (padded EPATH, an even number of bytes), data.
QByteArray encode_request(std::uint8_t service, QByteArrayView path, QByteArrayView data);

struct Request {
    std::uint8_t service = 0;
    QByteArray path;
    QByteArray data;
};
Error decode_request(QByteArrayView bytes, Request* out);

struct Reply {
    std::uint8_t service = 0;  // with the reply bit
    std::uint8_t general_status = 0;
    std::vector<std::uint16_t> extended_status;
    QByteArray data;
};
Error decode_reply(QByteArrayView bytes, Reply* out);
QByteArray encode_reply(const Reply& r);
// A reply as views into the bytes it was parsed from, for the paths that
// parse many replies a second: valid while those bytes are.
struct ReplyView {
    std::uint8_t service = 0;
    std::uint8_t general_status = 0;
    QByteArrayView extended;  // the extended status words, two bytes each
    QByteArrayView data;
    std::vector<std::uint16_t> extended_status() const;
};
Error decode_reply(QByteArrayView bytes, ReplyView* out);

// The status text of a reply: "Success" for 0, "Connection failure" for 1,
// "Connection lost" for 7, else the code's name, with the extended status.
QString status_text(std::uint8_t general, const std::vector<std::uint16_t>& extended = {});

// Multiple Service Packet: the request data of several requests, and the
// replies it carries. A reply's count must match and every offset must point
// inside the data.
QByteArray encode_multiple_data(const std::vector<QByteArray>& requests);
Error decode_multiple_data(QByteArrayView data, std::vector<QByteArray>* out);
Error decode_multiple_data(QByteArrayView data, std::vector<QByteArrayView>* out);

// Unconnected Send: a request sent through the Connection Manager along a route.
QByteArray encode_unconnected_send(QByteArrayView request, QByteArrayView route);
struct UnconnectedSendData {
    QByteArray request;
    QByteArray route;
};
Error decode_unconnected_send(QByteArrayView data, UnconnectedSendData* out);

// --- Forward Open / Close ---------------------------------------------

struct ForwardOpenParams {
    std::uint32_t ot_connection_id = 0;  // proposed by the target; 0 in the request
    std::uint32_t to_connection_id = 0;
    std::uint16_t serial = 0;
    std::uint16_t vendor = 0;
    std::uint32_t originator_serial = 0;
    std::uint8_t timeout_multiplier = 3;
    std::uint32_t rpi_us = 2000000;
    std::uint16_t connection_size = 504;  // bytes: 9 bits in the standard form, 16 in the large one
    QByteArray path;                      // route and Message Router, padded
    bool large = false;                   // Large Forward Open: 32-bit connection parameters
};
QByteArray encode_forward_open_data(const ForwardOpenParams& p);
Error decode_forward_open_data(QByteArrayView data, ForwardOpenParams* out, bool large = false);
struct ForwardOpenReply {
    std::uint32_t ot_connection_id = 0;
    std::uint32_t to_connection_id = 0;
    std::uint16_t serial = 0;
    std::uint16_t vendor = 0;
    std::uint32_t originator_serial = 0;
};
QByteArray encode_forward_open_reply(const ForwardOpenReply& r);
Error decode_forward_open_reply(QByteArrayView data, ForwardOpenReply* out);
QByteArray encode_forward_close_data(std::uint16_t serial, std::uint16_t vendor, std::uint32_t originator_serial,
                                     QByteArrayView path);

// --- Connected explicit messages ---------------------------------------

// SendUnitData data of one connected request: the target's connection id,
// the sequence count and the Message Router request.
QByteArray encode_connected_send(std::uint32_t ot_connection_id, std::uint16_t sequence, QByteArrayView request);
// The Message Router reply of a SendUnitData reply; fails when the items do
// not answer the request (another connection id or sequence count).
Error decode_connected_reply(QByteArrayView body, std::uint32_t to_connection_id, std::uint16_t sequence,
                             QByteArray* reply);
Error decode_connected_reply(QByteArrayView body, std::uint32_t to_connection_id, std::uint16_t sequence,
                             QByteArrayView* reply);

// --- Logix tag services --------------------------------------------------

// A typed value as it travels: type code, structure handle for structures,
// and the raw element bytes.
struct TagData {
    std::uint16_t type = 0;
    std::uint16_t handle = 0;  // structures only
    QByteArray bytes;
};
struct TagDataView {
    std::uint16_t type = 0;
    std::uint16_t handle = 0;
    QByteArrayView bytes;
};
// Read Tag / Read Tag Fragmented reply data.
Error decode_read_data(QByteArrayView data, TagData* out);
Error decode_read_data(QByteArrayView data, TagDataView* out);
QByteArray encode_read_data(const TagData& d);
// Write Tag request data: type, handle for structures, element count, bytes.
QByteArray encode_write_data(const TagData& d, std::uint16_t elements);
Error decode_write_data(QByteArrayView data, TagData* out, std::uint16_t* elements);

// Little-endian helpers shared by the client and the test server.
void put_u16(QByteArray& b, std::uint16_t v);
void put_u32(QByteArray& b, std::uint32_t v);
std::uint16_t get_u16(const char* p) noexcept;
std::uint32_t get_u32(const char* p) noexcept;

}  // namespace hmi::comms::enip

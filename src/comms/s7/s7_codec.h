// S7 communication over ISO-on-TCP: frames in, frames out, no socket.
//
// Layers of one frame, outermost first:
//   TPKT  (4 bytes): version 3, reserved, total length (big-endian, header included)
//   COTP  connection request/confirm, or data (LI 2, 0xF0, EOT|number)
//   S7    header (job: 10 bytes; ack-data: 12 bytes with error class and code),
//         parameters, data
//
// Encoders build a whole frame for one request. Decoders take a whole frame as
// it arrived (TPKT header included) and either return what the request asked
// for or an error; every length and count in a reply is checked against the
// bytes that arrived and against the request before it is used.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace hmi::comms::s7 {

constexpr std::uint16_t kIsoTcpPort = 102;
constexpr int kTpktHeaderSize = 4;
// Largest TPKT frame accepted from a peer. A reply never exceeds one TPDU
// (requested as 1024 bytes) plus the TPKT header; anything longer is refused
// before it is read.
constexpr int kMaxTpktLength = 4 + 2048;
// The PDU length proposed in Setup Communication.
constexpr std::uint16_t kRequestedPduLength = 480;
// Smallest PDU a peer may grant: room for the largest fixed request overhead
// plus a few bytes of data.
constexpr std::uint16_t kMinPduLength = 64;
// Bytes of a PDU that are not item data, for one item.
constexpr int kReadReplyOverhead = 12 + 2 + 4;    // ack header, read params, item header
constexpr int kWriteRequestOverhead = 10 + 14 + 4; // job header, write params, item header
// Items in one Read Var request: S7 CPUs (and snap7) serve at most 20.
constexpr int kMaxReadItems = 20;

enum class ErrorKind {
    None,
    Argument,  // the request cannot be encoded (offset, bit, size out of range)
    Link,      // the TCP connection failed or is not open
    Timeout,   // no complete reply within the receive time-out
    Framing,   // a TPKT/COTP frame that is malformed or too long
    Protocol,  // a well-formed reply that does not answer the request
    Refused,   // the controller refused the request (return code, header error)
};

struct Error {
    ErrorKind kind = ErrorKind::None;
    QString text;
    std::uint8_t item_code = 0;  // Refused by an item return code: that code

    bool ok() const noexcept { return kind == ErrorKind::None; }
    // Errors after which the byte stream can no longer be trusted.
    bool breaks_connection() const noexcept
    {
        return kind == ErrorKind::Link || kind == ErrorKind::Timeout ||
               kind == ErrorKind::Framing || kind == ErrorKind::Protocol;
    }
    static Error make(ErrorKind k, QString t) { return Error{k, std::move(t), 0}; }
    // The refusal of one item by its return code.
    static Error item_refusal(std::uint8_t code);
};

template <class T>
struct Result {
    T value{};
    Error error;
    bool ok() const noexcept { return error.ok(); }
};

// ---- TSAPs -----------------------------------------------------------------

constexpr std::uint16_t kLocalTsap = 0x0100;
// The controller's TSAP for a programming-device connection to the CPU in
// this rack (0..7) and slot (0..31).
Result<std::uint16_t> remote_tsap(int rack, int slot);

// ---- TPKT ------------------------------------------------------------------

// Total frame length announced by a TPKT header (4 bytes), checked against the
// smallest frame that can carry a COTP header and kMaxTpktLength.
Result<int> tpkt_frame_length(QByteArrayView header);

// ---- COTP connection -------------------------------------------------------

QByteArray encode_connect_request(std::uint16_t local_tsap, std::uint16_t remote_tsap);

struct ConnectConfirm {
    int tpdu_size = 0;  // bytes; 0 when the peer named none
};
Result<ConnectConfirm> decode_connect_confirm(QByteArrayView frame);

// ---- S7 Setup Communication ------------------------------------------------

QByteArray encode_setup_request(std::uint16_t pdu_ref, std::uint16_t pdu_length);
// The PDU length granted by the peer, never more than requested.
Result<std::uint16_t> decode_setup_reply(QByteArrayView frame, std::uint16_t pdu_ref,
                                         std::uint16_t requested);

// ---- Read Var / Write Var of one item ---------------------------------------

enum class Transport : std::uint8_t { Bit = 0x01, Byte = 0x02, Word = 0x04, DWord = 0x06 };

// Memory areas of the controller, by their S7 area codes.
constexpr std::uint8_t kAreaInputs = 0x81;   // process inputs (I / E)
constexpr std::uint8_t kAreaOutputs = 0x82;  // process outputs (Q / A)
constexpr std::uint8_t kAreaMerker = 0x83;   // flag memory (M)
constexpr std::uint8_t kAreaDb = 0x84;       // data blocks

struct Item {
    int db = 0;          // data-block number, 0..65535; 0 outside the DB area
    int byte_offset = 0; // 0..0x1FFFFF
    int bit = 0;         // 0..7, Bit transport only
    Transport transport = Transport::Byte;
    int count = 1;       // elements of the transport size; 1 for Bit
    std::uint8_t area = kAreaDb;
};

// Bytes the item covers on the wire (Bit: 1).
int item_byte_length(const Item& item);
// Argument error when the item cannot be addressed.
Error check_item(const Item& item);

QByteArray encode_read_request(std::uint16_t pdu_ref, const Item& item);
// Exactly item_byte_length(item) bytes.
Result<QByteArray> decode_read_reply(QByteArrayView frame, std::uint16_t pdu_ref,
                                     const Item& item);

// ---- Read Var of several items in one request ------------------------------

// Bytes of the S7 PDU of a read request of `items` items, and of its reply
// (each item: a 4-byte header, its data, a fill byte after odd data unless
// it is the last item).
int read_request_pdu_size(int items);
int read_reply_pdu_size(std::span<const Item> items);
// Whether these items fit one request and its reply in a PDU of `pdu_length`.
bool read_fits(std::span<const Item> items, int pdu_length);

QByteArray encode_read_request(std::uint16_t pdu_ref, std::span<const Item> items);

// One item of a multi-item reply: exactly item_byte_length(item) bytes, or
// the item's refusal.
struct ItemResult {
    QByteArray bytes;
    Error error;
    bool ok() const noexcept { return error.ok(); }
};
// The items' results in request order; an error when the reply as a whole
// does not answer the request (then nothing of it is used).
Result<std::vector<ItemResult>> decode_read_reply(QByteArrayView frame, std::uint16_t pdu_ref,
                                                  std::span<const Item> items);

// data holds item_byte_length(item) bytes (for Bit: one byte, 0 or 1).
QByteArray encode_write_request(std::uint16_t pdu_ref, const Item& item, QByteArrayView data);
Error decode_write_reply(QByteArrayView frame, std::uint16_t pdu_ref);

// Text of an item return code (0xFF is success).
QString item_return_code_text(std::uint8_t code);

}  // namespace hmi::comms::s7

// The MC protocol 3E frame in binary code, Q/L command forms: batch read
// (0x0401) and batch write (0x1401) in word units (subcommand 0x0000) and bit
// units (0x0001), three-byte device numbers and one-byte device codes.
//
// Requests carry the fixed access route network 0, PC 0xFF, module I/O
// 0x03FF, station 0 and the monitoring timer 4 (x 250 ms). A reply is the
// 0xD0 0x00 subheader, the route echoed, a little-endian length of what
// follows (end code and data) and the end code; a zero end code is followed
// by the read data, any other by the error information.
//
// Also the conversions between device words (signed 16-bit, low word at the
// lower device number) and values, shared by the driver and its tests.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::comms::melsec {

inline constexpr quint16 MC_BATCH_READ = 0x0401;
inline constexpr quint16 MC_BATCH_WRITE = 0x1401;
inline constexpr quint16 MC_WORD_UNITS = 0x0000;
inline constexpr quint16 MC_BIT_UNITS = 0x0001;
// The end code of a module that does not support the command.
inline constexpr quint16 MC_END_UNSUPPORTED = 0xC059;
// Bytes of a reply up to and including its length field.
inline constexpr int MC_REPLY_HEADER = 9;
// The largest length a reply of ours may announce: 960 words of data, the
// protocol's own maximum, plus the end code; anything longer is no reply.
inline constexpr int MC_MAX_REPLY_LENGTH = 2 + 2 * 960;
// The largest number of points one request may carry.
inline constexpr int MC_MAX_WORD_POINTS = 960;
inline constexpr int MC_MAX_BIT_POINTS = 7168;

// The binary device code of a device under the Q family; none for a device
// the MC protocol cannot address here (Z).
std::optional<quint8> mc_device_code(QStringView device);
// The base (10 or 16) in which the head-device text of that device writes
// its number; none when the device has no entry (Z).
std::optional<int> mc_device_base(QStringView device);
// The head-device text: the device letters and the number in `base`
// ("X" 23 16 -> "X17", "D" 100 10 -> "D100").
QString format_for_mc_client(const QString& device, qint64 number, int base);

// One batch request, as the controller sees it.
struct McRequest {
    quint16 command = MC_BATCH_READ;
    quint16 subcommand = MC_WORD_UNITS;
    quint32 head = 0;  // device number, 24 bits
    quint8 device_code = 0;
    quint16 points = 0;
    // Batch write: one entry per point (a word, or 0/1 for a bit).
    std::vector<quint16> data;

    bool is_bit() const noexcept { return subcommand == MC_BIT_UNITS; }
    bool operator==(const McRequest&) const = default;
};

QByteArray encode_request(const McRequest& r);
// A whole request frame back into its fields (the test server's side, and the
// fuzz target's); none when it is not a well-formed batch request.
std::optional<McRequest> decode_request(QByteArrayView frame);
// The byte count of the request frame that begins `bytes`, once its header is
// in: none while fewer than 9 bytes are there; -1 when it is no 3E request.
std::optional<int> request_frame_size(QByteArrayView bytes);

// A reply frame: end code 0 with `data`, or the end code with the error
// information taken from `request` (the 9 bytes of route and command).
QByteArray encode_reply(quint16 end_code, QByteArrayView data, QByteArrayView request = {});

struct McReplyHeader {
    int length = 0;  // bytes after the header: end code and data
};
// Checks the 9 header bytes of a reply against the request it answers;
// the error text when they do not fit.
std::optional<QString> check_reply_header(QByteArrayView header, McReplyHeader* out);

// Read data to values.
std::vector<qint16> words_from_bytes(QByteArrayView data);
std::vector<quint8> bits_from_bytes(QByteArrayView data, int points);
// Write data from values.
QByteArray bytes_from_words(const std::vector<quint16>& words);
QByteArray bytes_from_bits(const std::vector<quint16>& bits);

// --- device words and values -------------------------------------------------

// The low 16 bits, signed: 40000 -> -25536, 65535 -> -1.
qint16 signed16(std::int64_t w) noexcept;
// DINT, REAL, LREAL from exactly 2, 2 or 4 words; INT the first word.
// Throws std::invalid_argument when the count does not fit the type.
Value decode_words(const std::vector<qint16>& words, const QString& word_type);
// ASCII, two characters per word, low byte first, up to the first NUL; bytes
// above 0x7F become U+FFFD.
QString decode_string(const std::vector<qint16>& words);
// The value's text in `n_words` words, at most 2 n - 1 characters (a NUL
// always ends it), other characters as "?", the rest NUL.
std::vector<qint16> encode_string(const Value& value, int n_words);
// The words of a value of that type, low word first. INT is taken modulo
// 65536. Throws std::invalid_argument for a value the type cannot take.
std::vector<qint16> encode_words(const Value& value, const QString& word_type);

}  // namespace hmi::comms::melsec

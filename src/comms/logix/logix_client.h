// A client for the tags of a Logix controller by symbolic name, over
// EtherNet/IP (TCP port 44818): one CipSession, that is one registered
// session and one class-3 CIP connection to the controller in the given
// backplane slot, a Large Forward Open of 4000 bytes falling back to 500.
//
// Reads of several tags go in Multiple Service Packets that fit the
// negotiated connection size; a value longer than one reply is read in
// fragments. The packets of a tag list are encoded once and sent again while
// the list, the connection and the tags' types stay the same, as a poll loop
// asks. Every reply carries the status text of the controller's answer
// ("Success", "Connection failure", "Connection lost", or the text of the
// CIP status).
//
// A tag address ending in a bit number ("Status.5", "Arr[2].0") names one
// bit of an integer tag: it reads as a boolean from the word, and a write
// changes that bit alone with the controller's Read-Modify-Write service,
// so a bit the controller's program changes meanwhile is kept.
//
// Failures of the exchange itself (refused, closed, timed out, a reply that
// is not well formed or does not answer its request) are thrown as
// DriverFailure with the kind TransportLost, Timeout or Protocol, and the
// operating system's reason as the text where there is one. After such a
// failure the byte stream is no longer trusted: the next call opens a new
// session first, so a late reply is never taken for a later request.
//
// Thread-safe: one request is in flight; concurrent callers wait their turn.
// shutdown() may be called from any thread and wakes a blocked request.
#pragma once

#include "comms/enip/cip_session.h"
#include "comms/enip/enip_codec.h"
#include "comms/kit/driver_error.h"
#include "core/value.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hmi::comms::logix {

// A typed write the client cannot send as asked.
class TypedWriteError : public DriverFailure {
public:
    explicit TypedWriteError(const QString& what) : DriverFailure(DriverErrorKind::Unsupported, what) {}
};

struct TagReply {
    QString tag;
    QString status;     // "Success" or the controller's refusal
    Value value;        // atomic values and STRING tags
    QByteArray raw;     // the bytes of any other structure
    bool is_raw = false;
    bool ok() const { return status == u"Success"; }
};

class LogixClient {
public:
    struct Options {
        QString host;
        std::uint16_t port = enip::kPort;
        int slot = 0;
        std::chrono::milliseconds timeout{2000};
    };

    explicit LogixClient(Options options);
    ~LogixClient();
    LogixClient(const LogixClient&) = delete;
    LogixClient& operator=(const LogixClient&) = delete;

    // Opens the session and connection and reads the controller's clock;
    // returns the probe's status text. Throws on a failed exchange.
    QString open();
    // Reads the controller's clock over the open connection (opening it
    // first if needed): a liveness check. Returns the status text; throws on
    // a failed exchange.
    QString probe();
    // Closes the connection and the session (best effort) and the link.
    void close();
    // Wakes a request blocked on another thread; the request then fails as
    // TransportLost and the next call opens a new session.
    void shutdown();

    // One reply per tag, in order.
    std::vector<TagReply> read(const QStringList& tags);
    // The same into `out`, whose entries are reused: a poll loop reading the
    // same list each cycle allocates nothing for its replies.
    void read(const QStringList& tags, std::vector<TagReply>& out);
    TagReply read(const QString& tag);
    // Writes one value in the tag's own type (learned by reading it once);
    // returns the status text.
    QString write(const QString& tag, const Value& value);
    // Writes one value in the given type (`type`'s type and handle; its bytes
    // are not looked at), without learning the tag's own: a controller that
    // holds another type refuses it, and the status text says so. Throws
    // TypedWriteError, before sending, for a value that type cannot hold and
    // for a bit address (a bit is written in its word's type).
    QString write(const QString& tag, const Value& value, const enip::TagData& type);

    // The size of the open CIP connection (0 when none is open).
    std::uint16_t connection_size();

private:
    struct TagType {
        std::uint16_t type = 0;
        std::uint16_t handle = 0;
        bool known = false;
        int bit = -1;  // the bit the tag names, -1 for a whole tag
    };
    // One packet of a batch: tags [first, first + count), and its request
    // (a Multiple Service Packet when count > 1).
    struct Packet {
        qsizetype first = 0;
        qsizetype count = 0;
        QByteArray request;
    };
    // The packets of the last tag list read, kept while nothing they were
    // built from changes.
    struct Batch {
        QStringList tags;
        std::uint16_t connection_size = 0;
        std::uint64_t types_version = 0;
        std::vector<Packet> packets;
        std::vector<TagType> types;  // per tag, as last answered
    };

    void ensure_open_locked();
    QString probe_locked();
    // One connected request and its Message Router reply (views valid until
    // the next request).
    enip::ReplyView transact_locked(QByteArrayView request);
    [[noreturn]] void fail_locked(DriverErrorKind kind, const QString& text);
    const QByteArray& read_request_locked(const QString& tag);
    void plan_locked(const QStringList& tags, std::uint16_t connection_size);
    TagReply read_one_locked(const QString& tag);
    // The reply to one Read Tag; *partial when more fragments follow. `known`
    // is the batch's record of the tag's type, or null; `bit` the bit the tag
    // names (-1: the whole tag).
    void reply_of(TagReply& out, const QString& tag, const enip::ReplyView& r, bool* partial,
                  enip::TagDataView* data, TagType* known, int bit);
    TagReply finish_fragments_locked(const QString& tag, enip::TagData data);
    QString write_bit_locked(const QString& tag, const QByteArray& word_path, int bit, const Value& value);

    const Options options_;
    std::mutex mutex_;
    enip::CipSession session_;
    QHash<QString, enip::TagData> types_;  // tag -> its type (bytes empty)
    std::uint64_t types_version_ = 0;      // changes whenever types_ does
    QHash<QString, QByteArray> read_requests_;  // tag -> its encoded Read Tag request
    Batch batch_;
    std::vector<QByteArrayView> parts_;  // the replies of one packet
};

// Splits "Word.5" into "Word" and 5; false (and nothing set) when the last
// part of `tag` is not a bit number.
bool split_bit_address(const QString& tag, QString* word, int* bit);

// The value of an atomic reply or a STRING structure; null for others.
Value decode_tag_value(const enip::TagData& data);
Value decode_tag_value(std::uint16_t type, std::uint16_t handle, QByteArrayView bytes);
// The bytes of `value` in `type` (an atomic type or STRING); false with a text
// when the value does not convert.
bool encode_tag_value(const enip::TagData& type, const Value& value, QByteArray* out, QString* error);

}  // namespace hmi::comms::logix

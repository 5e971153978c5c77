// A small Logix controller on a loopback port for the Logix tests and the
// polling benchmark: EtherNet/IP sessions, Forward Open/Close, connected and
// unconnected Read Tag, Read Tag Fragmented, Write Tag, Read-Modify-Write Tag
// and Multiple Service Packet over a table of tags, with faults to inject.
//
// Tag names are matched without regard to case, as the controller does.
// Structure members and array elements are entries of their own
// ("Recipe.Name", "Arr[3]").
#pragma once

#include "comms/enip/enip_codec.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace hmi::test {

class LogixPeer {
public:
    LogixPeer() = default;
    ~LogixPeer();
    LogixPeer(const LogixPeer&) = delete;
    LogixPeer& operator=(const LogixPeer&) = delete;

    // Listens on a loopback address (default 127.0.0.1) at `port` (default:
    // an ephemeral one); false with a reason. A stopped peer may start again,
    // its tag table kept.
    bool start(QString* why, const QString& host = QStringLiteral("127.0.0.1"), std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const { return port_; }

    // --- the tag table -----------------------------------------------------
    void set_dint(const QString& tag, std::int32_t v);
    void set_real(const QString& tag, float v);
    void set_bool(const QString& tag, bool v);
    // A STRING tag (LEN and 82 characters).
    void set_string(const QString& tag, const QByteArray& text);
    // A structure member answered as the raw bytes of a type of its own
    // (handle 0x1234), as user-defined string members are.
    void set_raw(const QString& tag, const QByteArray& bytes);
    // A value of any type and handle.
    void set(const QString& tag, const comms::enip::TagData& data);
    comms::enip::TagData get(const QString& tag) const;

    // --- faults --------------------------------------------------------------
    // Every read or write of this tag answers this general status.
    void set_tag_status(const QString& tag, std::uint8_t general_status);
    // The clock probe answers this general status.
    void set_probe_status(std::uint8_t general_status);
    // The next n replies go unanswered (the peer stays connected).
    void drop_replies(int n);
    // Every reply is held back this long before it is sent (0: none).
    void set_reply_delay_ms(int ms);
    // The next reply is cut after half its bytes and the connection closed.
    void close_mid_next_reply();
    // Replies go out in chunks of this many bytes (0: whole).
    void set_chunk_bytes(int n);
    // A Multiple Service Packet answers as a whole with this general status (0: normal).
    void set_multiple_status(std::uint8_t general_status);

    // --- the generic adapter side --------------------------------------------
    // Assembly objects (class 4, attribute 3): Get_Attribute_Single answers the
    // bytes; Set_Attribute_Single takes exactly the assembly's size and refuses
    // a shorter or longer write. Unknown instances answer "object does not exist".
    void set_assembly(int instance, const QByteArray& bytes);
    QByteArray assembly(int instance) const;
    // Set_Attribute_Single writes taken, in order (instance, bytes).
    std::vector<std::pair<int, QByteArray>> assembly_writes() const;
    int assembly_reads(int instance) const;
    // Identity (class 1): attribute 1 Vendor ID, attribute 5 this Status word.
    void set_identity_status(int status);
    // Attribute 5 answers "attribute not supported".
    void set_status_unsupported(bool on);
    int identity_reads(int attribute) const;
    // RegisterSession is answered with an error status and no handle.
    void set_refuse_registration(bool on);
    // Large Forward Open is answered "service not supported".
    void set_refuse_large_forward_open(bool on);
    // Connection sizes of the Forward Opens accepted, in order.
    std::vector<int> forward_open_sizes() const;
    // The next reply is a bare encapsulation header (Length 0) with an error status.
    void send_bare_header_next();
    // Replies go out one byte at a time with this pause between bytes (0: off).
    void set_trickle_ms(int ms);
    // After `replies` more replies (0: from the next on, RegisterSession
    // included), each reply is a header declaring 65,535 bytes of data that
    // go out one byte every `ms`: a reply that never ends in a test's time.
    // A negative count ends it.
    void trickle_huge_replies_after(int replies, int ms);
    // Connections now held by such a reply.
    int trickling() const { return trickling_.load(); }

    // --- what was seen ---------------------------------------------------
    // Connected and unconnected Message Router requests served so far.
    int requests() const { return requests_.load(); }
    // The longest connected data item seen (the sequence count and the
    // request), to hold against the connection size.
    int largest_connected_data() const { return largest_connected_.load(); }
    int sessions() const { return sessions_.load(); }
    // Sessions registered and not yet ended (unregistered or their link
    // closed), and connections opened and not yet closed by a Forward Close
    // (a link that ends without one leaves its connection counted, as a
    // controller holds it until its time-out).
    int open_sessions() const { return open_sessions_.load(); }
    int open_connections() const { return open_connections_.load(); }
    // Tags of each Read Tag request (one entry per packet: several tags for a
    // Multiple Service Packet).
    std::vector<QStringList> reads() const;
    // Tags written, in order.
    QStringList writes() const;
    // The CIP type of each write in writes(): the request's, or the tag's for a
    // Read-Modify-Write.
    std::vector<std::uint16_t> write_types() const;
    void clear_log();
    // Every encapsulated frame from now on, in order, with its direction
    // (true: from the client), for a capture file.
    void set_recording(bool on);
    std::vector<std::pair<bool, QByteArray>> frames() const;

    // The tag name a request path names; empty when it is not a tag path.
    static QString path_name(const QByteArray& path);
    // A loopback address of this process's own (127.116.x.y from its id), for
    // tests whose client speaks only to port 44818.
    static QString own_host();

private:
    struct Conn;
    void accept_loop();
    void serve(int fd);
    QByteArray handle(const comms::enip::Header& h, const QByteArray& body, bool* close_after);
    QByteArray route(const comms::enip::Request& r, QStringList* read_names, int reply_room);
    QByteArray read_tag(const comms::enip::Request& r, bool fragmented, int reply_room);
    QByteArray write_tag(const comms::enip::Request& r);
    QByteArray read_modify_write(const comms::enip::Request& r);

    QByteArray adapter(const comms::enip::Request& r, bool* handled);

    mutable std::mutex mutex_;
    int huge_after_ = -1;  // guarded by mutex_
    int huge_ms_ = 0;
    std::atomic<int> trickling_{0};
    QHash<int, QByteArray> assemblies_;
    std::vector<std::pair<int, QByteArray>> assembly_writes_;
    QHash<int, int> assembly_reads_;
    QHash<int, int> identity_reads_;
    int identity_status_ = 0x0030;
    bool status_unsupported_ = false;
    bool refuse_registration_ = false;
    bool refuse_large_fo_ = false;
    std::vector<int> fo_sizes_;
    bool bare_next_ = false;
    int trickle_ms_ = 0;
    QHash<QString, comms::enip::TagData> tags_;  // upper-cased name
    QHash<QString, std::uint8_t> tag_status_;
    std::uint8_t probe_status_ = 0;
    std::uint8_t multiple_status_ = 0;
    int drop_ = 0;
    int delay_ms_ = 0;
    bool close_mid_ = false;
    int chunk_ = 0;
    std::vector<QStringList> reads_;
    bool recording_ = false;
    std::vector<std::pair<bool, QByteArray>> frames_;
    QStringList writes_;
    std::vector<std::uint16_t> write_types_;
    std::uint32_t next_session_ = 0x100;
    std::uint32_t next_conn_ = 0x7000;

    std::atomic<int> requests_{0};
    std::atomic<int> sessions_{0};
    std::atomic<int> open_sessions_{0};
    std::atomic<int> open_connections_{0};
    std::atomic<int> largest_connected_{0};
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::vector<int> conn_fds_;
    std::atomic<bool> stopping_{false};
};

}  // namespace hmi::test

/*
 * Plays the controller's end of EtherNet/IP over real sockets, one worker thread per client link.
 * accept_loop() hands each accepted socket to serve(), which reads a frame, works out the reply,
 * lets the injected faults alter, delay or drop it, and then sends it. Requests inside a frame go
 * through route(), which tries adapter() first and then the tag services, calling itself for the
 * members of a Multiple Service Packet. Tables, fault settings and logs are shared between the
 * workers and the test's thread under mutex_, which is not recursive, so no method may call
 * another that locks while holding it. start() comes first, and stop() wakes and joins every
 * thread before it closes the descriptors they use.
 */
#include "support/logix_peer.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hmi::test {

using namespace hmi::comms::enip;

namespace {

// Write Tag compares handles, so a client writing a tag made by set_raw() must send this one back.
constexpr std::uint16_t kRawHandle = 0x1234;

// TCP may deliver a frame in pieces, so this loops until n bytes are in. False means the link
// ended or failed before that, and whatever was read so far is of no use.
bool recv_all(int fd, char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// A send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a closed
// link into an error return; without it SIGPIPE would end the test process.
bool send_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// Builds a reply without data, for errors. The ext words are the extended status some clients read
// beside the general one.
QByteArray status_reply(std::uint8_t service, std::uint8_t status, std::vector<std::uint16_t> ext = {})
{
    return encode_reply(Reply{service, status, std::move(ext), {}});
}

}  // namespace

LogixPeer::~LogixPeer()
{
    // Destroying a std::thread that is still joinable terminates the process, so the threads are
    // joined here even if the test never called stop().
    stop();
}

// The socket is already listening when the acceptor thread starts, so a client can connect as soon
// as this returns true. On failure *why is written, so it must not be null.
bool LogixPeer::start(QString* why, const QString& host, std::uint16_t port)
{
    stopping_ = false;  // a stopped peer starts again with its tag table
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || ::pipe(wake_) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127) {
        *why = QStringLiteral("not a loopback address: ") + host;
        return false;
    }
    a.sin_port = htons(port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 16) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // With port 0 the kernel picks the port, so the real number is read back from the socket.
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

// The order matters: the acceptor is joined first so that workers_ can grow no more, then the
// links are shut down to wake workers blocked in recv, then the workers are joined, and only then
// are the listening socket and the pipe closed.
void LogixPeer::stop()
{
    // The exchange lets one caller do the work; a second call, such as the destructor's after an
    // explicit stop, returns at once.
    if (stopping_.exchange(true))
        return;
    // The byte is never read, so the pipe stays readable and wakes the acceptor and every worker
    // waiting on it, not just the first.
    if (wake_[1] >= 0)
        (void)!::write(wake_[1], "x", 1);
    if (acceptor_.joinable())
        acceptor_.join();
    {
        // The lock is released before the joins, because each worker takes mutex_ on its way out
        // and would otherwise wait forever.
        std::lock_guard lock(mutex_);
        for (int fd : conn_fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    listen_fd_ = -1;
    for (int& fd : wake_)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

void LogixPeer::accept_loop()
{
    for (;;) {
        // The read end of the wake pipe is watched beside the listening socket, so stop() can end
        // a wait that has no time-out.
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Without Nagle's delay, small writes go out as they are made, which the chunked and
        // trickled replies rely on for their pace.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The descriptor is listed before its worker starts, under the same lock stop() takes to
        // shut the links down.
        std::lock_guard lock(mutex_);
        conn_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// State of one client link. It lives on the stack of its worker, so it needs no lock.
struct LogixPeer::Conn {
    std::uint32_t session = 0;
    // The id the client must address connected requests to; 0 means no connection is open.
    std::uint32_t ot_id = 0;
    // The id the client chose in its Forward Open, placed in the address item of connected
    // replies.
    std::uint32_t to_id = 0;
    // Room for a connected reply, in bytes, replaced by the size each accepted Forward Open asks
    // for.
    int size = 504;
};

// Runs for the life of one link. Breaking out of the loop leads to the clean-up at the end, which
// is the one place where the descriptor is closed.
void LogixPeer::serve(int fd)
{
    Conn conn;
    for (;;) {
        char head[kHeaderSize];
        if (!recv_all(fd, head, kHeaderSize))
            break;
        Header h;
        // The decode functions return a true value on failure, here and in the checks below. A bad
        // header leaves no way to find the next frame, so the link is ended.
        if (decode_header(QByteArrayView(head, kHeaderSize), &h))
            break;
        QByteArray body(h.length, '\0');
        if (h.length && !recv_all(fd, body.data(), std::size_t(body.size())))
            break;
        {
            std::lock_guard lock(mutex_);
            if (recording_)
                frames_.emplace_back(true, QByteArray(head, kHeaderSize) + body);
        }
        bool close_after = false;
        // Starting from the request's header echoes its command and session; the branches below
        // change only what differs.
        Header rh = h;
        QByteArray reply_body;
        bool refuse = false;
        {
            std::lock_guard lock(mutex_);
            refuse = refuse_registration_;
        }
        if (h.command == RegisterSession && refuse) {
            rh.status = 0x69;  // unsupported protocol version
            rh.session = 0;
        } else if (h.command == RegisterSession) {
            std::lock_guard lock(mutex_);
            // Handles come from one counter for all links, so two clients get different ones; the
            // first is 0x101.
            conn.session = ++next_session_;
            sessions_.fetch_add(1);
            open_sessions_.fetch_add(1);
            rh.session = conn.session;
            // The registration data is echoed as it came.
            reply_body = body;
        } else if (h.command == UnRegisterSession) {
            break;
        } else if (h.session != conn.session) {
            rh.status = 0x64;  // invalid session handle
        } else {
            std::vector<CpfItem> items;
            // Both send commands need exactly two items, an address and a data item, and the code
            // below indexes them without further checks.
            if (decode_send_data(body, &items) || items.size() != 2) {
                rh.status = 0x03;  // incorrect data
            } else if (h.command == SendRRData) {
                Request r;
                QByteArray mr;
                if (decode_request(items[1].data, &r)) {
                    // The request could not be parsed, so its service code is unknown and 0 stands
                    // in the reply.
                    mr = status_reply(0, StatusPathSegmentError);
                } else if ((r.service == ForwardOpen || r.service == LargeForwardOpen) &&
                           r.path == logical_path(0x06, 1)) {
                    ForwardOpenParams p;
                    bool refused = false;
                    {
                        std::lock_guard lock(mutex_);
                        // Only the large form is refused, and before its data is decoded, so a
                        // client can fall back to the ordinary Forward Open on the same link.
                        refused = r.service == LargeForwardOpen && refuse_large_fo_;
                    }
                    if (refused) {
                        mr = status_reply(r.service, StatusServiceNotSupported);
                    } else if (decode_forward_open_data(r.data, &p, r.service == LargeForwardOpen)) {
                        mr = status_reply(r.service, StatusNotEnoughData);
                    } else {
                        std::lock_guard lock(mutex_);
                        // Incremented before use, so an id is never 0 and the first is 0x7001.
                        conn.ot_id = ++next_conn_;
                        conn.to_id = p.to_connection_id;
                        conn.size = p.connection_size;
                        fo_sizes_.push_back(p.connection_size);
                        open_connections_.fetch_add(1);
                        mr = encode_reply(Reply{r.service, 0, {},
                                                encode_forward_open_reply({conn.ot_id, conn.to_id, p.serial, p.vendor,
                                                                           p.originator_serial})});
                    }
                } else if (r.service == ForwardClose && r.path == logical_path(0x06, 1)) {
                    // The exchange keeps a repeated close from lowering the count twice; the close
                    // is still answered with success.
                    if (std::exchange(conn.ot_id, 0) != 0)
                        open_connections_.fetch_sub(1);
                    // Skips the two timing bytes, echoes the 8 bytes of connection serial, vendor
                    // and originator serial, and adds an empty application reply size with its
                    // reserved byte.
                    mr = encode_reply(Reply{ForwardClose, 0, {}, r.data.mid(2, 8) + QByteArray(2, '\0')});
                } else if (r.service == UnconnectedSend && r.path == logical_path(0x06, 1)) {
                    // The wrapped request is unpacked and routed as if it had come directly, so
                    // the reply is the inner service's own.
                    UnconnectedSendData us;
                    Request inner;
                    if (decode_unconnected_send(r.data, &us) || decode_request(us.request, &inner))
                        mr = status_reply(UnconnectedSend, StatusNotEnoughData);
                    else
                        mr = route(inner, nullptr, 504);
                } else {
                    mr = route(r, nullptr, 504);
                }
                reply_body = encode_send_data(0, {{ItemNullAddress, {}}, {ItemUnconnectedData, mr}});
            } else if (h.command == SendUnitData) {
                // The size is tested first, so get_u32 never reads past a short item. The test for
                // 0 stops an address of 0 from matching a link with no open connection.
                if (items[0].data.size() != 4 || get_u32(items[0].data.constData()) != conn.ot_id ||
                    items[1].data.size() < 2 || conn.ot_id == 0) {
                    rh.status = 0x03;
                } else {
                    if (int(items[1].data.size()) > largest_connected_.load())
                        largest_connected_.store(int(items[1].data.size()));
                    Request r;
                    QByteArray mr;
                    // The first two bytes are the sequence count, not part of the request. The
                    // same count is put in front of the reply so the client can pair them.
                    if (decode_request(items[1].data.sliced(2), &r))
                        mr = status_reply(0, StatusPathSegmentError);
                    else
                        mr = route(r, nullptr, conn.size);
                    QByteArray addr;
                    put_u32(addr, conn.to_id);
                    reply_body = encode_send_data(0, {{ItemConnectedAddress, addr},
                                                      {ItemConnectedData, items[1].data.left(2) + mr}});
                }
            } else {
                rh.status = 0x01;  // invalid command
            }
        }
        // Counted before the faults are applied, so a request whose reply is dropped below is
        // counted too.
        requests_.fetch_add(1);
        QByteArray frame = encode_frame(rh, reply_body);
        int trickle = 0;
        {
            std::lock_guard lock(mutex_);
            trickle = trickle_ms_;
            // The flag is used up here, even if this reply is then dropped or replaced by a huge
            // one.
            if (std::exchange(bare_next_, false)) {
                Header bare = rh;
                bare.status = 0x65;  // invalid length
                frame = encode_frame(bare, {});
            }
        }

        int delay = 0;
        int chunk = 0;
        bool cut = false;
        bool huge = false;
        {
            std::lock_guard lock(mutex_);
            // The count runs over all links together. With 2, two replies go out as normal and the
            // third and later ones are huge, since 0 is not counted down further; the initial -1
            // leaves this off.
            if (huge_after_ == 0) {
                huge = true;
                trickle = huge_ms_;
                frame = encode_frame(rh, QByteArray(0xFFFF, '\0'));
            } else if (huge_after_ > 0) {
                --huge_after_;
            }
            // Leaving here skips the recording, so a dropped reply is not in frames(), and a
            // pending cut waits for the next reply that is sent.
            if (drop_ > 0) {
                --drop_;
                continue;
            }
            delay = delay_ms_;
            chunk = chunk_;
            cut = std::exchange(close_mid_, false);
            if (recording_)
                frames_.emplace_back(false, frame);
        }
        if (delay > 0) {
            // Held back, as a slow controller does; a stop ends the wait.
            pollfd p{wake_[0], POLLIN, 0};
            ::poll(&p, 1, delay);
            if (stopping_)
                break;
        }
        if (cut) {
            send_all(fd, frame.constData(), std::size_t(frame.size() / 2));
            break;
        }
        bool sent = true;
        if (trickle > 0) {
            // One byte at a time, slower than any reply should take; a
            // client that gives up ends it.
            if (huge)
                trickling_.fetch_add(1);
            // Checking stopping_ on each byte ends a huge reply early, so stop() need not wait for
            // 65,535 pauses.
            for (qsizetype at = 0; at < frame.size() && sent && !stopping_; ++at) {
                sent = send_all(fd, frame.constData() + at, 1);
                // The pause is a poll, so it ends early when the peer stops or the client's socket
                // becomes readable or closes.
                pollfd p[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
                ::poll(p, 2, trickle);
                if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                    // Peeking leaves the byte in place for the next recv_all(). Data already
                    // waiting would make the poll above return at once, hence the second wait on
                    // the pipe alone.
                    char probe;
                    if (::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                        sent = false;  // closed by the client
                    else
                        ::poll(p, 1, trickle);  // more asked meanwhile: the pace stays
                }
            }
            if (huge)
                trickling_.fetch_sub(1);
        } else if (chunk > 0) {
            // The last piece may be shorter: a 10-byte frame in chunks of 4 goes out as 4, 4 and
            // 2.
            for (qsizetype at = 0; at < frame.size() && sent; at += chunk)
                sent = send_all(fd, frame.constData() + at, std::size_t(std::min<qsizetype>(chunk, frame.size() - at)));
        } else {
            sent = send_all(fd, frame.constData(), std::size_t(frame.size()));
        }
        if (!sent || close_after)
            break;
    }
    if (conn.session != 0)
        open_sessions_.fetch_sub(1);
    // Removing and closing the descriptor under one lock keeps stop() from shutting down a number
    // the system has since given to another socket.
    std::lock_guard lock(mutex_);
    conn_fds_.erase(std::remove(conn_fds_.begin(), conn_fds_.end(), fd), conn_fds_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Answers attribute requests to the Identity and Assembly classes. With *handled false the return
// value means nothing and route() goes on; once it is true the reply is final, errors included.
QByteArray LogixPeer::adapter(const Request& r, bool* handled)
{
    std::uint16_t cls = 0, attribute = 0;
    std::uint32_t instance = 0;
    *handled = false;
    if ((r.service != GetAttributeSingle && r.service != SetAttributeSingle) ||
        decode_attribute_path(r.path, &cls, &instance, &attribute) || (cls != 0x04 && cls != 0x01))
        return {};
    *handled = true;
    std::lock_guard lock(mutex_);
    if (cls == 0x01) {
        if (r.service != GetAttributeSingle || instance != 1)
            return status_reply(r.service, StatusServiceNotSupported);
        // Counted before the attribute is checked, so reads answered with an error count as well.
        ++identity_reads_[attribute];
        QByteArray d;
        if (attribute == 1) {
            put_u16(d, 0x0001);
        } else if (attribute == 5) {
            if (status_unsupported_)
                return status_reply(r.service, 0x14);  // attribute not supported
            // Only the low 16 bits of the status go out.
            put_u16(d, std::uint16_t(identity_status_));
        } else {
            return status_reply(r.service, 0x14);
        }
        return encode_reply(Reply{r.service, 0, {}, d});
    }
    const auto it = assemblies_.find(int(instance));
    if (attribute != 3 || it == assemblies_.end())
        return status_reply(r.service, 0x16);  // object does not exist
    if (r.service == GetAttributeSingle) {
        ++assembly_reads_[int(instance)];
        return encode_reply(Reply{r.service, 0, {}, *it});
    }
    // For a 10-byte assembly, 8 bytes are answered as not enough data and 12 as too much; either
    // way the stored bytes and the write log stay as they were.
    if (r.data.size() != it->size())
        return status_reply(r.service, r.data.size() < it->size() ? StatusNotEnoughData : StatusTooMuchData);
    *it = r.data;
    assembly_writes_.emplace_back(int(instance), r.data);
    return encode_reply(Reply{r.service, 0, {}, {}});
}

// reply_room is the most bytes the whole reply may take, its header included. read_names is null
// for a request that stands alone and collects the names for a member of a Multiple Service
// Packet. Must be called without mutex_ held.
QByteArray LogixPeer::route(const Request& r, QStringList* read_names, int reply_room)
{
    bool handled = false;
    if (QByteArray reply = adapter(r, &handled); handled)
        return reply;
    if (r.service == MultipleServicePacket && r.path == logical_path(0x02, 1)) {
        std::vector<QByteArray> parts;
        if (decode_multiple_data(r.data, &parts))
            return status_reply(MultipleServicePacket, StatusNotEnoughData);
        {
            // Locked in a scope of its own, as the members routed below lock mutex_ again.
            std::lock_guard lock(mutex_);
            if (multiple_status_)
                return status_reply(MultipleServicePacket, multiple_status_);
        }
        QStringList names;
        std::vector<QByteArray> replies;
        // Takes off the 4-byte reply header, the 2-byte count and a 2-byte offset per member. With
        // 504 bytes and 3 members, 492 remain for the replies, and each one made reduces what the
        // next may use.
        int room = reply_room - 4 - 2 - 2 * int(parts.size());
        bool any_error = false;
        for (const QByteArray& part : parts) {
            Request inner;
            QByteArray reply = decode_request(part, &inner) ? status_reply(0, StatusPathSegmentError)
                                                            : route(inner, &names, std::max(room, 0));
            room -= int(reply.size());
            // Byte 2 of a reply is its general status. One failed or partial member gives the
            // whole packet a general error, while the other replies still carry their data.
            any_error = any_error || reply.size() < 3 || reply[2] != '\0';
            replies.push_back(reply);
        }
        {
            // One entry per packet, added even when it held no reads; the entry is then an empty
            // list.
            std::lock_guard lock(mutex_);
            reads_.push_back(names);
        }
        return encode_reply(
            Reply{MultipleServicePacket, std::uint8_t(any_error ? StatusGeneralError : 0), {}, encode_multiple_data(replies)});
    }
    // Read Tag Fragmented has the same service code as Unconnected Send, so the path tells them
    // apart: class 6 is the Connection Manager, not a tag.
    if (r.service == ReadTag || (r.service == ReadTagFragmented && r.path != logical_path(0x06, 1))) {
        const QString name = path_name(r.path);
        // The name is logged before the read is tried, so failed reads appear in reads() too.
        if (read_names) {
            *read_names << name;
        } else {
            std::lock_guard lock(mutex_);
            reads_.push_back({name});
        }
        return read_tag(r, r.service == ReadTagFragmented, reply_room);
    }
    if (r.service == WriteTag)
        return write_tag(r);
    // This code means Forward Close on the Connection Manager path, which serve() picks out of
    // unconnected requests before it calls here.
    if (r.service == ReadModifyWriteTag)
        return read_modify_write(r);
    if (r.service == GetAttributeSingle && r.path.startsWith(logical_path(0x8B, 1))) {
        std::lock_guard lock(mutex_);
        if (probe_status_)
            return status_reply(r.service, probe_status_);
        // The 64-bit count of microseconds since the Unix epoch goes out low half first:
        // 0x0005000600000007 is sent as 0x00000007, then 0x00050006.
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        QByteArray d;
        put_u32(d, std::uint32_t(us));
        put_u32(d, std::uint32_t(std::uint64_t(us) >> 32));
        return encode_reply(Reply{r.service, 0, {}, d});
    }
    return status_reply(r.service, StatusServiceNotSupported);
}

// Answers as much of the value as fits. When some is left over the status is partial transfer, and
// the client asks again with the fragmented form from the offset it has reached.
QByteArray LogixPeer::read_tag(const Request& r, bool fragmented, int reply_room)
{
    const QString name = path_name(r.path);
    if (name.isEmpty())
        return status_reply(r.service, StatusPathSegmentError);
    std::lock_guard lock(mutex_);
    // Checked before the table, so a forced status also answers for a tag that does not exist.
    if (const auto s = tag_status_.constFind(name.toUpper()); s != tag_status_.constEnd())
        return status_reply(r.service, *s, {0x0000});
    const auto it = tags_.constFind(name.toUpper());
    if (it == tags_.constEnd())
        return status_reply(r.service, StatusPathDestinationUnknown, {0x0000});
    std::uint32_t offset = 0;
    if (fragmented) {
        if (r.data.size() < 6)
            return status_reply(r.service, StatusNotEnoughData);
        // The byte offset follows the 2-byte element count. An offset equal to the value's size is
        // allowed and leaves nothing to read.
        offset = get_u32(r.data.constData() + 2);
        if (offset > std::uint32_t(it->bytes.size()))
            return status_reply(r.service, 0x03);  // invalid parameter value
    }
    // The reply header takes 4 bytes and the type 2, or 4 for a structure, whose handle follows
    // its type. In 504 bytes a structure thus has room for 496: 1000 bytes go out as 496 from
    // offset 0, 496 from 496 and the last 8 from 992.
    const int head = 4 + (it->type == TypeStruct ? 4 : 2);
    const int room = reply_room - head;
    const qsizetype left = it->bytes.size() - qsizetype(offset);
    if (room < 1 && left > 0)
        return status_reply(r.service, 0x11);  // reply data too large
    const bool partial = left > room;
    TagData piece{it->type, it->handle, it->bytes.mid(offset, partial ? room : left)};
    return encode_reply(
        Reply{r.service, std::uint8_t(partial ? StatusPartialTransfer : 0), {}, encode_read_data(piece)});
}

// Replaces the value of an existing tag when type, handle and size all match. A write therefore
// never creates a tag or changes its shape, and a refused one is not logged.
QByteArray LogixPeer::write_tag(const Request& r)
{
    const QString name = path_name(r.path);
    TagData d;
    std::uint16_t elements = 0;
    if (name.isEmpty() || decode_write_data(r.data, &d, &elements))
        return status_reply(r.service, StatusPathSegmentError);
    std::lock_guard lock(mutex_);
    if (const auto s = tag_status_.constFind(name.toUpper()); s != tag_status_.constEnd())
        return status_reply(r.service, *s, {0x0000});
    const auto it = tags_.find(name.toUpper());
    if (it == tags_.end())
        return status_reply(r.service, StatusPathDestinationUnknown, {0x0000});
    if (d.type != it->type || d.handle != it->handle)
        return status_reply(r.service, 0xFF, {0x2107});  // type mismatch
    if (d.bytes.size() != it->bytes.size())
        return status_reply(r.service, d.bytes.size() < it->bytes.size() ? StatusNotEnoughData : StatusTooMuchData);
    it->bytes = d.bytes;
    writes_ << name;
    write_types_.push_back(d.type);
    return encode_reply(Reply{r.service, 0, {}, {}});
}

// The data is a 2-byte mask size, the OR mask, then the AND mask. The change is made under one
// lock, so no other client sees or alters the value halfway.
QByteArray LogixPeer::read_modify_write(const Request& r)
{
    const QString name = path_name(r.path);
    if (name.isEmpty() || r.data.size() < 2)
        return status_reply(r.service, StatusPathSegmentError);
    const qsizetype size = get_u16(r.data.constData());
    // Both masks must be there in full: a DINT needs 2 + 2 * 4 = 10 bytes.
    if (r.data.size() != 2 + 2 * size)
        return status_reply(r.service, r.data.size() < 2 + 2 * size ? StatusNotEnoughData : StatusTooMuchData);
    std::lock_guard lock(mutex_);
    if (const auto s = tag_status_.constFind(name.toUpper()); s != tag_status_.constEnd())
        return status_reply(r.service, *s, {0x0000});
    const auto it = tags_.find(name.toUpper());
    if (it == tags_.end())
        return status_reply(r.service, StatusPathDestinationUnknown, {0x0000});
    // The masks are as wide as the tag: SINT 1, INT 2, DINT 4, LINT 8 bytes.
    if (atomic_size(it->type) == 0 || it->type == TypeReal || it->type == TypeLreal || it->type == TypeBool ||
        size != atomic_size(it->type) || it->bytes.size() != size)
        return status_reply(r.service, 0xFF, {0x2107});  // type mismatch
    // OR comes first, then AND, so a bit cleared in the AND mask ends as 0 even if the OR mask
    // sets it. From 0x05, OR 0x02 gives 0x07 and AND 0xFE gives 0x06. Masks and value share one
    // byte order, so they combine byte by byte.
    for (qsizetype i = 0; i < size; ++i) {
        const char or_mask = r.data[2 + i];
        const char and_mask = r.data[2 + size + i];
        it->bytes[i] = char((it->bytes[i] | or_mask) & and_mask);
    }
    writes_ << name;
    // The request names no type, so the tag's own is logged, keeping write_types() in step with
    // writes().
    write_types_.push_back(it->type);
    return encode_reply(Reply{r.service, 0, {}, {}});
}

QString LogixPeer::own_host()
{
    // Each of the last two octets stays within 1 to 250, clear of 0 and 255. Process 12345 gets
    // 127.116.49.96.
    const auto pid = static_cast<unsigned>(::getpid());
    return QStringLiteral("127.116.%1.%2").arg((pid >> 8) % 250 + 1).arg(pid % 250 + 1);
}

// Walks the path segment by segment. Indexes are gathered until a name or the end follows, so
// adjacent ones share a bracket, as in "A[1,2].B". The bytes 91 03 'A' 'r' 'r' 00 28 03 give
// "Arr[3]".
QString LogixPeer::path_name(const QByteArray& path)
{
    QString name;
    QStringList indexes;
    auto flush = [&] {
        if (!indexes.isEmpty())
            name += QLatin1Char('[') + indexes.join(u',') + QLatin1Char(']');
        indexes.clear();
    };
    qsizetype at = 0;
    const char* p = path.constData();
    while (at < path.size()) {
        const auto seg = std::uint8_t(p[at]);
        if (seg == 0x91 && at + 1 < path.size()) {
            const int len = std::uint8_t(p[at + 1]);
            // A name that claims more bytes than the path holds makes the whole path invalid.
            if (at + 2 + len > path.size())
                return {};
            flush();
            if (!name.isEmpty())
                name += QLatin1Char('.');
            name += QString::fromUtf8(p + at + 2, len);
            // Names of odd length are followed by a pad byte that keeps segments on 16-bit
            // boundaries.
            at += 2 + len + (len % 2);
        } else if (seg == 0x28 && at + 1 < path.size()) {
            indexes << QString::number(std::uint8_t(p[at + 1]));
            at += 2;
        } else if (seg == 0x29 && at + 3 < path.size()) {
            // The wider index forms have a pad byte after the segment type, so the number starts
            // at the third byte.
            indexes << QString::number(get_u16(p + at + 2));
            at += 4;
        } else if (seg == 0x2A && at + 5 < path.size()) {
            indexes << QString::number(get_u32(p + at + 2));
            at += 6;
        } else {
            // Any other segment, such as the class segment of an object path, means this is no
            // tag.
            return {};
        }
    }
    flush();
    return name;
}

// --- table and faults --------------------------------------------------------

void LogixPeer::set_assembly(int instance, const QByteArray& bytes)
{
    std::lock_guard lock(mutex_);
    assemblies_.insert(instance, bytes);
}

// An unknown instance gives an empty array.
QByteArray LogixPeer::assembly(int instance) const
{
    std::lock_guard lock(mutex_);
    return assemblies_.value(instance);
}

std::vector<std::pair<int, QByteArray>> LogixPeer::assembly_writes() const
{
    std::lock_guard lock(mutex_);
    return assembly_writes_;
}

int LogixPeer::assembly_reads(int instance) const
{
    std::lock_guard lock(mutex_);
    return assembly_reads_.value(instance);
}

void LogixPeer::set_identity_status(int status)
{
    std::lock_guard lock(mutex_);
    identity_status_ = status;
}

void LogixPeer::set_status_unsupported(bool on)
{
    std::lock_guard lock(mutex_);
    status_unsupported_ = on;
}

int LogixPeer::identity_reads(int attribute) const
{
    std::lock_guard lock(mutex_);
    return identity_reads_.value(attribute);
}

void LogixPeer::set_refuse_registration(bool on)
{
    std::lock_guard lock(mutex_);
    refuse_registration_ = on;
}

void LogixPeer::set_refuse_large_forward_open(bool on)
{
    std::lock_guard lock(mutex_);
    refuse_large_fo_ = on;
}

std::vector<int> LogixPeer::forward_open_sizes() const
{
    std::lock_guard lock(mutex_);
    return fo_sizes_;
}

void LogixPeer::send_bare_header_next()
{
    std::lock_guard lock(mutex_);
    bare_next_ = true;
}

void LogixPeer::set_trickle_ms(int ms)
{
    std::lock_guard lock(mutex_);
    trickle_ms_ = ms;
}

// Replaces the whole entry, type and handle included, and creates it if needed. Clients cannot do
// either.
void LogixPeer::set(const QString& tag, const TagData& data)
{
    std::lock_guard lock(mutex_);
    tags_.insert(tag.toUpper(), data);
}

// Returns a copy; an unknown tag gives a default-constructed value.
TagData LogixPeer::get(const QString& tag) const
{
    std::lock_guard lock(mutex_);
    return tags_.value(tag.toUpper());
}

// Like the other typed setters, this leaves the locking to set() and must not take mutex_ itself.
void LogixPeer::set_dint(const QString& tag, std::int32_t v)
{
    QByteArray b;
    put_u32(b, std::uint32_t(v));
    set(tag, {TypeDint, 0, b});
}

void LogixPeer::set_real(const QString& tag, float v)
{
    std::uint32_t bits;
    // Copies the float's bits unchanged: 1.0 is stored as 0x3F800000.
    std::memcpy(&bits, &v, 4);
    QByteArray b;
    put_u32(b, bits);
    set(tag, {TypeReal, 0, b});
}

void LogixPeer::set_bool(const QString& tag, bool v)
{
    set(tag, {TypeBool, 0, QByteArray(1, v ? '\x01' : '\0')});
}

void LogixPeer::set_string(const QString& tag, const QByteArray& text)
{
    QByteArray b;
    put_u32(b, std::uint32_t(text.size()));
    b += text.left(kStringCapacity);
    // Zero-fills the characters so that the value always has one size: 5 characters give 4 + 5 +
    // 77 = 86 bytes. The minimum keeps the fill from going negative for text beyond the capacity.
    b += QByteArray(kStringCapacity - std::min<qsizetype>(text.size(), kStringCapacity), '\0');
    set(tag, {TypeStruct, kStringHandle, b});
}

void LogixPeer::set_raw(const QString& tag, const QByteArray& bytes)
{
    set(tag, {TypeStruct, kRawHandle, bytes});
}

// Status 0 means success, so it removes the fault instead of storing it.
void LogixPeer::set_tag_status(const QString& tag, std::uint8_t general_status)
{
    std::lock_guard lock(mutex_);
    if (general_status == 0)
        tag_status_.remove(tag.toUpper());
    else
        tag_status_.insert(tag.toUpper(), general_status);
}

void LogixPeer::set_probe_status(std::uint8_t s)
{
    std::lock_guard lock(mutex_);
    probe_status_ = s;
}

// Sets the count rather than adding to it, and replies on all links use it up.
void LogixPeer::drop_replies(int n)
{
    std::lock_guard lock(mutex_);
    drop_ = n;
}

void LogixPeer::set_reply_delay_ms(int ms)
{
    std::lock_guard lock(mutex_);
    delay_ms_ = ms;
}

// A flag, not a count: two calls before the next reply still cut just one.
void LogixPeer::close_mid_next_reply()
{
    std::lock_guard lock(mutex_);
    close_mid_ = true;
}

void LogixPeer::trickle_huge_replies_after(int replies, int ms)
{
    std::lock_guard lock(mutex_);
    huge_after_ = replies;
    huge_ms_ = ms;
}

void LogixPeer::set_chunk_bytes(int n)
{
    std::lock_guard lock(mutex_);
    chunk_ = n;
}

void LogixPeer::set_multiple_status(std::uint8_t s)
{
    std::lock_guard lock(mutex_);
    multiple_status_ = s;
}

std::vector<QStringList> LogixPeer::reads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

QStringList LogixPeer::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::uint16_t> LogixPeer::write_types() const
{
    std::lock_guard lock(mutex_);
    return write_types_;
}

// Switching off stops the recording but keeps the frames taken so far.
void LogixPeer::set_recording(bool on)
{
    std::lock_guard lock(mutex_);
    recording_ = on;
}

std::vector<std::pair<bool, QByteArray>> LogixPeer::frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

// Clears the tag logs alone; recorded frames, assembly writes and the counters stay.
void LogixPeer::clear_log()
{
    std::lock_guard lock(mutex_);
    reads_.clear();
    writes_.clear();
    write_types_.clear();
}

}  // namespace hmi::test

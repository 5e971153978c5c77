/*
 * Drives AsciiTcpDriver over real loopback sockets, with the test playing the device. Client-mode
 * tests go through ClientFixture, which listens, lets the driver dial in and keeps the accepted
 * end as the device; server-mode tests dial the driver from different loopback addresses. Received
 * bytes become lines, which are seen through the RX and RX_COUNT tags or their subscribers, and
 * tag writes become command lines read back from the socket. The driver calls subscribers while
 * the test thread goes on, so results are awaited with a deadline and shared data is locked or
 * atomic.
 */
#include "comms/ascii/ascii_tcp_driver.h"
#include "comms/builtin_drivers.h"
#include "comms/kit/driver_registry.h"
#include "core/error_log.h"
#include "support/test_support.h"

#include "../raw/heard.h"

#include <gtest/gtest.h>

#include <future>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace hmi::comms {
namespace {

using test::Heard;

// Asks again and again on the calling thread until the condition holds or the time is up. The
// condition may run many times, so it must not have lasting effects. It is tested before the
// clock, so one that already holds succeeds whatever the limit.
bool wait_until(const std::function<bool()>& done, int ms = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A loopback socket of the test's own: a listening device or a dialling one.
struct Sock {
    // -1 means no socket; the destructor then has nothing to close. Each descriptor has one owner,
    // since a Sock can be moved but not copied.
    int fd = -1;
    Sock() = default;
    explicit Sock(int f) : fd(f) {}
    Sock(Sock&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Sock& operator=(Sock&& o) noexcept
    {
        // Swapping hands the old descriptor to the source. In "device = Sock()" the source is a
        // temporary that dies at the end of the statement, which closes the old connection at
        // once; the tests use this to play a device hanging up.
        std::swap(fd, o.fd);
        return *this;
    }
    ~Sock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the whole test program.
    void send(const QByteArray& b) const { ASSERT_EQ(::send(fd, b.constData(), std::size_t(b.size()), MSG_NOSIGNAL), b.size()); }
    // Bytes received within `ms`, until `n` have come; empty at a close.
    QByteArray recv(qsizetype n, int ms = 5000) const
    {
        // Returns what has arrived when the time runs out or the peer closes, so the result can be
        // shorter than n. It can also be longer, as one read takes up to 4096 bytes; an exact
        // comparison therefore notices surplus data.
        QByteArray out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of 20 ms, so that the deadline is looked at even when nothing
            // arrives.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            out.append(buf, r);
        }
        return out;
    }
    // True once the peer has closed (a read gives 0) within `ms`.
    bool closed_by_peer(int ms = 5000) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char c;
            // Data still in the pipe is read and thrown away byte by byte until the end shows. An
            // error such as a connection reset counts as closed too.
            const ssize_t r = ::recv(fd, &c, 1, 0);
            if (r <= 0)
                return true;
        }
        return false;
    }
};

// Opens a listener on a port the system picks and reports its number through the pointer. The
// zeroed address leaves the port at 0, which asks for a free one, and getsockname then tells which
// it became.
Sock listen_loopback(int* port)
{
    Sock s(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s.fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

// Gives an empty Sock when nobody dials in time, so a test goes on to fail at its next check
// instead of hanging in accept.
Sock accept_one(const Sock& l, int ms = 5000)
{
    pollfd p{l.fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return Sock();
    return Sock(::accept(l.fd, nullptr, nullptr));
}

int free_port()
{
    int port = 0;
    // The returned listener is a temporary and closes at the end of this statement, so nothing
    // listens on the port when it is returned. That suits both uses: a port to bind, and one that
    // refuses connections.
    listen_loopback(&port);
    return port;
}

// Dials 127.0.0.1:port from the source address `from` (127.0.0.2, ...).
Sock dial_from(const char* from, int port)
{
    // Binding before connecting fixes the source address, which is what the driver's listener
    // sorts connections by. The source port stays 0, so the system picks one.
    Sock s(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    ::bind(s.fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(std::uint16_t(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0)
        return Sock();
    return s;
}

// The settings the tests share. With command_port left at 0, commands travel over the data
// connection; any other number opens a second channel for them.
Settings atcp(const QString& host, int port, const char* mode = "client", const char* term = "CR", int command_port = 0)
{
    Settings s;
    s.set(QStringLiteral("host"), host);
    s.set(QStringLiteral("port"), port);
    s.set(QStringLiteral("timeout"), 2.0);
    s.set(QStringLiteral("terminator"), QString::fromLatin1(term));
    s.set(QStringLiteral("mode"), QString::fromLatin1(mode));
    s.set(QStringLiteral("command_port"), command_port);
    return s;
}

// A connected driver in client mode together with the device's end of the connection. The
// destructor disconnects before any member goes, so no notification reaches a Heard that is
// already destroyed.
struct ClientFixture {
    int port = 0;
    // port has to be declared before this member: listen_loopback stores the number there, and a
    // later "port = 0" initialiser would wipe it out.
    Sock listening = listen_loopback(&port);
    std::shared_ptr<AsciiTcpDriver> d = std::make_shared<AsciiTcpDriver>();
    Heard heard;
    Sock device;

    // With listen_rx false nobody subscribes to the lines, which lets a test cover that path or be
    // the sole subscriber itself.
    explicit ClientFixture(const char* term = "CR", bool listen_rx = true)
    {
        QStringList heard_tags{QStringLiteral("ATCP:RX_COUNT"), QStringLiteral("atcp:link"), QStringLiteral("ATCP:CMD_RX")};
        if (listen_rx)
            heard_tags << QStringLiteral("atcp:rx");
        // Subscribing comes before connecting, so that the first LINK notification is heard.
        heard.listen(*d, heard_tags);
        EXPECT_TRUE(d->connect(atcp(QStringLiteral("127.0.0.1"), port, "client", term))) << d->last_error().toStdString();
        // The connect above can succeed before this accept, since the system completes the
        // handshake for a listening socket and queues it.
        device = accept_one(listening);
    }
    ~ClientFixture() { d->disconnect(); }  // before the listeners go
    std::vector<Value> rx() { return heard.of(QStringLiteral("atcp:rx")); }
};

// Each case names a terminator, the blocks as sent, and the lines expected, so a terminator cut in
// two by a block border is covered too.
TEST(AsciiTcpDriver, SplitsLinesOnTheTerminatorAndCapsUnterminatedInput)
{
    // Under CR the leftover line feed opens the next line and is stripped, so "ABC\r\nABC\r\n"
    // gives two lines and the last feed gives none. Under LF the carriage return is stripped,
    // lines of blanks are not counted, and the invalid byte ff becomes U+FFFD.
    const struct { const char* term; std::vector<QByteArray> blocks; std::vector<const char*> lines; } cases[] = {
        {"CR", {"ABC\r\nABC\r\n"}, {"ABC", "ABC"}},
        {"CRLF", {"ABC\r", "\nDEF\r\n"}, {"ABC", "DEF"}},
        {"LF", {"A1\r\n", "  \n\n", "B\xff\n"}, {"A1", "B\xef\xbf\xbd"}},
    };
    for (const auto& c : cases) {
        ClientFixture f(c.term);
        for (const QByteArray& b : c.blocks)
            f.device.send(b);
        ASSERT_TRUE(f.heard.wait(QStringLiteral("ATCP:RX_COUNT"), c.lines.size())) << c.term;
        std::vector<Value> expected;
        for (const char* l : c.lines)
            expected.push_back(Value(QString::fromUtf8(l)));
        EXPECT_EQ(f.rx(), expected) << c.term;
        EXPECT_EQ(f.heard.of(QStringLiteral("ATCP:RX_COUNT")).back(), Value(qint64(c.lines.size())));
    }
    // LF-only lines under CR: kept until past 8,192 bytes, then one line.
    ClientFixture f;
    // 8192 bytes alone don't pass the limit. The line feed makes 8193, which ends the line by
    // force, and stripping the feed leaves 8192 characters.
    f.device.send(QByteArray(8192, 'x'));
    f.device.send("\n");
    ASSERT_TRUE(f.heard.wait(QStringLiteral("atcp:rx"), 1));
    EXPECT_EQ(f.rx().front().as_string().size(), 8193 - 1);  // the stripped LF
    EXPECT_EQ(f.d->read_tag(QStringLiteral(" ATCP: rx ")), Value());  // a blank before the prefix
    // Another thread reads the line once its block is through.
    ASSERT_TRUE(wait_until([&] { return f.d->read_tag(QStringLiteral("ATCP: rx ")).is_string(); }));
    // Case and blanks after the prefix don't matter, but the prefix must stand at the very start,
    // as the null result above shows.
    EXPECT_EQ(f.d->read_tag(QStringLiteral("ATCP: rx ")).as_string().size(), 8192);
}

// The lines of one received block are handed out one by one, in order: a
// subscriber of the count reads, at each count, the line that made it, with
// or without a subscriber of the lines; after the block, any thread reads its
// last line.
TEST(AsciiTcpDriver, EachLineOfABlockIsTheLatestWhenItsCountIsHeard)
{
    for (const bool listen_rx : {true, false}) {
        std::mutex m;
        std::vector<std::pair<qint64, Value>> seen;  // declared before the driver: it outlives its notifications
        ClientFixture f("CR", listen_rx);
        f.d->subscribe(QStringLiteral("ATCP:RX_COUNT"), [&](const Value& n) {
            // Reads from inside the notification, on the thread that hands out the lines: here the
            // line has to match the count just announced, not the end of the block.
            const Value line = f.d->read_tag(QStringLiteral("ATCP:RX"));
            std::lock_guard lk(m);
            seen.emplace_back(n.as_int(), line);
        });
        QByteArray block;
        QStringList lines;
        // Builds 50 lines with a leading blank and a trailing tab to be stripped. Every seventh
        // ends in an invalid byte, and after every tenth comes an entry that strips to nothing,
        // making five that must not be counted.
        for (int i = 1; i <= 50; ++i) {
            block += " L" + QByteArray::number(i) + (i % 7 ? "" : "\xff") + "\t\r";
            lines << QStringLiteral("L%1").arg(i) + (i % 7 ? QString() : QString(QChar(0xFFFD)));
            if (i % 10 == 0)
                block += " \x1f\r";  // blank once stripped: no line
        }
        f.device.send(block);
        ASSERT_TRUE(f.heard.wait(QStringLiteral("ATCP:RX_COUNT"), 50));
        // This thread isn't the one handing out lines, so it may see the last line a moment after
        // the count was heard.
        EXPECT_TRUE(wait_until([&] { return f.d->read_tag(QStringLiteral("ATCP:RX")) == Value(lines.back()); }));
        std::lock_guard lk(m);
        // Exactly 50, so the blank entries raised no count; the loop then pairs each count with
        // its line.
        ASSERT_EQ(seen.size(), 50u) << listen_rx;
        for (int i = 1; i <= 50; ++i) {
            EXPECT_EQ(seen[std::size_t(i - 1)].first, i) << listen_rx;
            EXPECT_EQ(seen[std::size_t(i - 1)].second, Value(lines[i - 1])) << listen_rx;
            if (listen_rx) {
                EXPECT_EQ(f.rx()[std::size_t(i - 1)], Value(lines[i - 1]));
            }
        }
    }
}

// The reader writes each line's text over the last one's unless something
// kept it: a subscriber that keeps some lines and lets the others go finds
// every kept line unchanged, across blocks and lines of any length.
TEST(AsciiTcpDriver, ALineASubscriberKeptKeepsItsTextWhileLaterLinesArrive)
{
    std::mutex m;
    std::vector<QString> heard;  // a deep copy of every line, as it was handed out
    std::vector<std::pair<Value, QString>> kept;
    ClientFixture f("CR", false);
    f.d->subscribe(QStringLiteral("ATCP:RX"), [&](const Value& v) {
        // The reference is to the text the driver handed out. Building a QString from pointer and
        // length makes a separate copy, which later writes by the driver can't reach.
        const QString& s = v.as_string();
        std::lock_guard lk(m);
        heard.push_back(QString(s.constData(), s.size()));
        if (heard.size() % 3 == 1)
            kept.emplace_back(v, heard.back());
    });
    QStringList lines;
    int sent = 0;
    for (const int block_lines : {1, 5, 2, 9}) {
        QByteArray block;
        for (int i = 0; i < block_lines; ++i) {
            ++sent;
            // Mostly shorter than the line before (room to write it over), at
            // times longer; every fourth line past ASCII.
            const int pad = 40 - (sent * 7) % 40;
            block += "L" + QByteArray::number(sent) + QByteArray(pad, 'x') + (sent % 4 ? "" : "\xff") + "\r";
            lines << QStringLiteral("L%1").arg(sent) + QString(pad, u'x') + (sent % 4 ? QString() : QString(QChar(0xFFFD)));
        }
        f.device.send(block);
        ASSERT_TRUE(f.heard.wait(QStringLiteral("ATCP:RX_COUNT"), std::size_t(sent)));
    }
    EXPECT_TRUE(wait_until([&] { return f.d->read_tag(QStringLiteral("ATCP:RX")) == Value(lines.back()); }));
    std::lock_guard lk(m);
    ASSERT_EQ(heard, std::vector<QString>(lines.begin(), lines.end()));
    ASSERT_FALSE(kept.empty());
    // A kept value that differs from its copy would mean a later line was written over text still
    // in use.
    for (const auto& [value, text] : kept) {
        EXPECT_EQ(value.as_string(), text);
    }
}

// Another thread that reads the count and then the line never gets a line
// older than that count, also while a block is still being handed out (here
// held at each of its lines until that thread has read).
TEST(AsciiTcpDriver, AnotherThreadNeverReadsALineOlderThanTheCount)
{
    std::mutex m;
    std::vector<std::pair<qint64, qint64>> read;  // (count, number of the line) read by the other thread
    ClientFixture f("CR", false);
    f.d->subscribe(QStringLiteral("ATCP:RX_COUNT"), [&](const Value&) {
        // The notification waits for the other thread's reads, so the block is held at this line.
        // If those reads had to wait for the notification to end, the wait below would run out.
        auto other = std::async(std::launch::async, [&] {
            const qint64 count = f.d->read_tag(QStringLiteral("ATCP:RX_COUNT")).as_int();
            const Value line = f.d->read_tag(QStringLiteral("ATCP:RX"));
            // Turns "L3" into 3, and takes no line yet as 0, so that line and count can be
            // compared as numbers.
            const qint64 number = line.is_null() ? 0 : line.as_string().mid(1).toLongLong();
            std::lock_guard lk(m);
            read.emplace_back(count, number);
        });
        EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    });
    int sent = 0;
    for (const int lines : {1, 3, 1, 4}) {
        QByteArray block;
        for (int i = 0; i < lines; ++i)
            block += "L" + QByteArray::number(++sent) + "\r";
        f.device.send(block);
        ASSERT_TRUE(f.heard.wait(QStringLiteral("ATCP:RX_COUNT"), std::size_t(sent)));
    }
    // The count is also heard by the fixture's own subscriber, so hearing the last one doesn't
    // prove that the last pair has been stored.
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lk(m);
        return read.size() == std::size_t(sent);
    }));
    std::lock_guard lk(m);
    for (const auto& [count, number] : read)
        EXPECT_GE(number, count);
}

// A caller frees its subscribers once disconnect returns (the device manager
// replacing a driver, a test fixture): a line being handed out must be done by
// then, and none may follow.
TEST(AsciiTcpDriver, NothingIsHandedOutOnceDisconnectHasReturned)
{
    ClientFixture f;
    // entered tells the test that a line is being handed out; release lets that subscriber finish.
    // Together they hold the driver at a known point, with no guessing by sleep.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true}, returned{false};
    std::atomic<int> after{0};
    f.d->subscribe(QStringLiteral("ATCP:RX"), [&](const Value&) {
        if (first.exchange(false)) {
            entered.set_value();
            // Bounded, so that a test that fails early still comes to an end.
            released.wait_for(std::chrono::seconds(10));
        }
    });
    // The count follows its line, so it would be the notification to arrive late. It is added to
    // after only if disconnect had already returned.
    f.d->subscribe(QStringLiteral("ATCP:RX_COUNT"), [&](const Value&) { after += returned.load() ? 1 : 0; });
    f.device.send("A\r");
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // On a thread of its own, because disconnect is expected to block until the subscriber is
    // released, and this thread does the releasing.
    auto done = std::async(std::launch::async, [&] {
        f.d->disconnect();
        returned = true;
    });
    // A disconnect that returns while the line is still being handed out is
    // the fault: then the count below reaches a subscriber after it.
    done.wait_for(std::chrono::milliseconds(300));
    release.set_value();
    // Waits until disconnect is through. The subscribers refer to local variables, so they must be
    // done before this function returns.
    done.get();
    EXPECT_EQ(after.load(), 0);
}

// Goes through a client connection's life: connected, muted, unmuted, lost, and finally two
// connects that must fail.
TEST(AsciiTcpDriver, ClientLinkAndLossAndMutedNotifications)
{
    ClientFixture f;
    std::atomic<int> status_false{0};
    f.d->set_connection_status_callback([&](bool up) { status_false += up ? 0 : 1; });
    EXPECT_EQ(f.d->read_tag(QStringLiteral("ATCP:LINK")), Value(true));
    EXPECT_EQ(f.d->read_tag(QStringLiteral("ATCP:RX")), Value());
    EXPECT_EQ(f.d->read_tag(QStringLiteral("ATCP:RX_COUNT")), Value(0));
    EXPECT_TRUE(f.d->poll_thread_alive());
    // Stopping the polling mutes subscribers but not the reader: the line still arrives and can be
    // read, here by its name without the prefix.
    f.d->stop_polling();
    f.device.send("P1\r");
    ASSERT_TRUE(wait_until([&] { return f.d->read_tag(QStringLiteral("RX")) == Value("P1"); }));
    EXPECT_TRUE(f.rx().empty());
    f.d->start_polling({}, 1000);
    // Starting again tells subscribers the current values, hence P1 once, and LINK a second time
    // although it never changed.
    EXPECT_EQ(f.rx(), std::vector<Value>{Value("P1")});
    EXPECT_EQ(f.heard.of(QStringLiteral("atcp:link")), (std::vector<Value>{Value(true), Value(true)}));

    f.device = Sock();  // the device closes
    ASSERT_TRUE(wait_until([&] { return status_false.load() == 1; }));
    EXPECT_FALSE(f.d->is_connected());
    EXPECT_EQ(f.d->last_error(), QStringLiteral("device closed the connection"));
    EXPECT_EQ(f.heard.of(QStringLiteral("atcp:link")).back(), Value(false));
    EXPECT_EQ(status_false, 1);
    // Having had an answer outlives the connection, while the reading thread ends with it.
    EXPECT_TRUE(f.d->has_answered());
    EXPECT_TRUE(wait_until([&] { return !f.d->poll_thread_alive(); }));

    auto refused = std::make_shared<AsciiTcpDriver>();
    EXPECT_FALSE(refused->connect(atcp(QStringLiteral("127.0.0.1"), free_port())));
    EXPECT_TRUE(refused->last_error().startsWith(QStringLiteral("connect 127.0.0.1:"))) << refused->last_error().toStdString();
    EXPECT_TRUE(refused->last_error().endsWith(QStringLiteral(": Connection refused")));
    auto any = std::make_shared<AsciiTcpDriver>();
    // Any source address is accepted for listening, but a command port needs one address to dial,
    // so the combination is refused with a message of its own.
    EXPECT_FALSE(any->connect(atcp(QStringLiteral(" * "), 1, "server", "CR", 9013)));
    EXPECT_EQ(any->last_error(), QStringLiteral("Command Port needs the device's real IP in Device IP"));
}

TEST(AsciiTcpDriver, WritesBecomeCommandLines)
{
    ClientFixture f;
    // Plain text goes out for a true value only, and the text "0" counts as true. A|B sends A for
    // true and B for false, split at the first bar, and an empty half sends nothing. With a
    // placeholder the value is filled in, zero included, a bar is ordinary text, and null sends
    // nothing. TX sends the value itself, with a question mark for what ASCII can't hold.
    const struct { const char* tag; Value value; const char* sent; } cases[] = {
        {"ATCP:LON", Value(1), "LON\r"},
        {"ATCP:LON", Value(0), ""},
        {"ATCP:LON", Value("0"), "LON\r"},
        {"ATCP: LON | LOFF ", Value(true), "LON\r"},
        {"ATCP:LON|LOFF", Value(false), "LOFF\r"},
        {"ATCP:LON|", Value(0), ""},
        {"ATCP:A|B|C", Value(0), "B|C\r"},
        {"ATCP:BLOAD,{:02d}", Value(0), "BLOAD,00\r"},
        {"ATCP:BLOAD,{:02d}", Value(3.0), "BLOAD,03\r"},
        {"ATCP:BLOAD,{:02d}", Value(" 7 "), "BLOAD,07\r"},
        {"ATCP:BLOAD,{:02d}", Value("2.0"), "BLOAD,02\r"},
        {"ATCP:BLOAD,{:02d}", Value(), ""},
        {"ATCP:SET {}", Value(true), "SET True\r"},
        {"ATCP:SET {:d}", Value(true), "SET 1\r"},
        {"ATCP:{0}-{0}", Value(5), "5-5\r"},
        {"ATCP:SET{}|X", Value(1), "SET1|X\r"},
        {"ATCP:TX", Value(2.0), "2.0\r"},
        {"ATCP:TX", Value(""), ""},
        {"ATCP:TX", Value(QStringLiteral("caf\u00e9")), "caf?\r"},
        {"atcp:rx_count", Value(1), ""},
    };
    for (const auto& c : cases) {
        f.d->write_tag(QString::fromUtf8(c.tag), c.value);
        // For a case that should send nothing the marker is the first thing to arrive, so silence
        // is proved without waiting for a timeout.
        f.d->write_tag(QStringLiteral("ATCP:TX"), QStringLiteral("."));  // a marker after each case
        EXPECT_EQ(f.device.recv(qsizetype(strlen(c.sent)) + 2), QByteArray(c.sent) + ".\r") << c.tag;
    }
    // A value that doesn't fit its placeholder must send nothing at all and leave the reason,
    // worded as Python words it, in last_error.
    const struct { const char* tag; Value value; const char* error; } refusals[] = {
        {"ATCP:BLOAD,{:02d}", Value(1.5), "write 'BLOAD,{:02d}': can't format value 1.5 (Unknown format code 'd' for "
                                          "object of type 'float') -- not sent"},
        {"ATCP:BLOAD,{:02d}", Value("abc"), "write 'BLOAD,{:02d}': can't format value 'abc' (Unknown format code 'd' "
                                            "for object of type 'str') -- not sent"},
        {"ATCP:{}{}", Value(5), "write '{}{}': can't format value 5 (Replacement index 1 out of range for positional "
                                "args tuple) -- not sent"},
        {"ATCP:{abc}", Value(5), "write '{abc}': can't format value 5 ('abc') -- not sent"},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(f.d->write_tag(QString::fromUtf8(r.tag), r.value).taken());
        EXPECT_EQ(f.d->last_error(), QString::fromUtf8(r.error));
    }
    // The device heard none of the refused commands; 100 ms is allowed for one to turn up.
    EXPECT_EQ(f.device.recv(1, 100), QByteArray());
}

// A port on which `d` now listens in server mode for `host`, 0 when none:
// a port found free may be taken by another process before the driver
// binds it, so a few are tried.
int listen_on_a_free_port(AsciiTcpDriver& d, const QString& host)
{
    for (int tries = 0; tries < 20; ++tries) {
        const int port = free_port();
        if (d.connect(atcp(host, port, "server")))
            return port;
        // Only a port that is taken is worth another try; any other error would come back with the
        // next port too.
        if (!d.last_error().contains(QLatin1String("Address already in use")))
            break;
    }
    return 0;
}

// Several drivers share one listening port, told apart by the address a device dials from. The
// test goes through claims, routing, a repeated dial-in, a loss and the closing of the port.
TEST(AsciiTcpDriver, TheListenerRoutesBySourceAddressAndRefusesSecondClaims)
{
    auto a = std::make_shared<AsciiTcpDriver>();
    auto b = std::make_shared<AsciiTcpDriver>();
    auto any = std::make_shared<AsciiTcpDriver>();
    Heard ha, hb, hany;
    ha.listen(*a, {QStringLiteral("ATCP:RX"), QStringLiteral("ATCP:LINK")});
    hb.listen(*b, {QStringLiteral("ATCP:RX")});
    hany.listen(*any, {QStringLiteral("ATCP:RX")});
    const int port = listen_on_a_free_port(*a, QStringLiteral("127.0.0.2"));
    ASSERT_NE(port, 0) << a->last_error().toStdString();
    // In server mode connect succeeds as soon as the driver listens; LINK waits for a device to
    // dial in.
    EXPECT_EQ(a->read_tag(QStringLiteral("ATCP:LINK")), Value(false));
    EXPECT_TRUE(a->poll_thread_alive());
    // A write before the device dialled in.
    a->write_tag(QStringLiteral("ATCP:LON"), 1);
    EXPECT_EQ(a->last_error(), QStringLiteral("write 'LON' skipped -- device not connected in"));

    Sock stray = dial_from("127.0.0.9", port);
    // Waiting for the close also makes sure that the rejection has been handled before its message
    // is read.
    ASSERT_TRUE(stray.closed_by_peer());
    EXPECT_EQ(a->last_error(), QStringLiteral("rejected connection on port %1 from 127.0.0.9 -- no device configured "
                                              "for that IP (expecting 127.0.0.2)")
                                   .arg(port));
    ASSERT_TRUE(b->connect(atcp(QStringLiteral("127.0.0.3"), port, "server")));
    // The zero address, like the star, takes whatever no other driver claimed, so it can share the
    // port with the two exact ones.
    ASSERT_TRUE(any->connect(atcp(QStringLiteral("0.0.0.0"), port, "server")));
    EXPECT_TRUE(a->connect(atcp(QStringLiteral("127.0.0.2"), port, "server")));  // the same driver again

    auto twin = std::make_shared<AsciiTcpDriver>();
    // An address has one owner on a port. The twin is refused for the exact address and for the
    // wildcard alike, since both are already held.
    EXPECT_FALSE(twin->connect(atcp(QStringLiteral("127.0.0.3"), port, "server")));
    EXPECT_EQ(twin->last_error(), QStringLiteral("listen on port %1: port %1 is already used by another device for "
                                                 "127.0.0.3 -- give each device its own Host / IP")
                                      .arg(port));
    EXPECT_FALSE(twin->connect(atcp(QStringLiteral("*"), port, "server")));
    EXPECT_TRUE(twin->last_error().endsWith(QStringLiteral("for any source IP -- give each device its own Host / IP")));

    Sock from_a = dial_from("127.0.0.2", port);
    Sock from_b = dial_from("127.0.0.3", port);
    // No driver names this address, so it goes to the wildcard; the other two must go to their own
    // driver although the wildcard would match them as well.
    Sock other = dial_from("127.0.0.7", port);
    ASSERT_TRUE(wait_until([&] { return a->read_tag(QStringLiteral("ATCP:LINK")) == Value(true); }));
    from_a.send("for-a\r");
    from_b.send("for-b\r");
    other.send("for-any\r");
    ASSERT_TRUE(ha.wait(QStringLiteral("ATCP:RX"), 1));
    ASSERT_TRUE(hb.wait(QStringLiteral("ATCP:RX"), 1));
    ASSERT_TRUE(hany.wait(QStringLiteral("ATCP:RX"), 1));
    EXPECT_EQ(ha.of(QStringLiteral("ATCP:RX")).front(), Value("for-a"));
    EXPECT_EQ(hb.of(QStringLiteral("ATCP:RX")).front(), Value("for-b"));
    EXPECT_EQ(hany.of(QStringLiteral("ATCP:RX")).front(), Value("for-any"));

    // The device dials in again: the old connection is dropped, LINK never falls.
    Sock again = dial_from("127.0.0.2", port);
    ASSERT_TRUE(from_a.closed_by_peer());
    again.send("again\r");
    ASSERT_TRUE(ha.wait(QStringLiteral("ATCP:RX"), 2));
    // One True in all and no False: the new connection took the place of the old without a gap
    // that a subscriber could see.
    EXPECT_EQ(ha.of(QStringLiteral("ATCP:LINK")), std::vector<Value>{Value(true)});
    // Another thread reads the count once the line's block is through.
    EXPECT_TRUE(wait_until([&] { return a->read_tag(QStringLiteral("ATCP:RX_COUNT")) == Value(2); }));
    // Server mode: a loss moves LINK only.
    again = Sock();
    ASSERT_TRUE(wait_until([&] { return a->last_error() == QStringLiteral("device closed the connection"); }));
    EXPECT_EQ(a->read_tag(QStringLiteral("ATCP:LINK")), Value(false));
    // The driver is still listening, so it counts as connected and the device may dial in again.
    EXPECT_TRUE(a->is_connected());

    // All three have to let go, since the port stays open while any driver on it is left.
    a->disconnect();
    b->disconnect();
    any->disconnect();
    // The port closed with its last device and opens again at once.
    auto next = std::make_shared<AsciiTcpDriver>();
    EXPECT_TRUE(next->connect(atcp(QStringLiteral("127.0.0.2"), port, "server"))) << next->last_error().toStdString();
    next->disconnect();
    EXPECT_TRUE(wait_until([&] { return !a->poll_thread_alive(); }));
}

// With a command port set, commands use a connection of their own, opened on demand. How long it
// stays open depends on the kind of the last command: latch, release or single.
TEST(AsciiTcpDriver, TheCommandChannelHoldsItsConnectionByTheLastCommandsHold)
{
    int port = 0;
    Sock listening = listen_loopback(&port);
    int data_port = 0;
    // The data connection needs a listener too, or connect would fail before any command could be
    // sent.
    Sock data = listen_loopback(&data_port);
    auto d = std::make_shared<AsciiTcpDriver>();
    Heard heard;
    heard.listen(*d, {QStringLiteral("ATCP:CMD_RX"), QStringLiteral("ATCP:RX")});
    ASSERT_TRUE(d->connect(atcp(QStringLiteral("127.0.0.1"), data_port, "client", "CR", port)));

    d->write_tag(QStringLiteral("ATCP:LON|LOFF"), true);  // latch
    Sock cmd = accept_one(listening);
    EXPECT_EQ(cmd.recv(4), QByteArray("LON\r"));
    cmd.send("OK\r");
    ASSERT_TRUE(heard.wait(QStringLiteral("ATCP:CMD_RX"), 1));
    EXPECT_EQ(heard.of(QStringLiteral("ATCP:CMD_RX")).front(), Value("OK"));
    // Replies on the command channel have their own tag and must not show up as data lines.
    EXPECT_TRUE(heard.of(QStringLiteral("ATCP:RX")).empty());
    EXPECT_TRUE(d->command_port_open());
    d->write_tag(QStringLiteral("ATCP:LON|LOFF"), false);  // release, over the same connection
    // Reading from the same socket proves that the release used the latched connection and didn't
    // dial a new one.
    EXPECT_EQ(cmd.recv(5), QByteArray("LOFF\r"));
    cmd.send("ER");  // a last reply without its terminator
    // After the release the driver closes the connection itself. The unfinished "ER" is then
    // handed out as a line, as no terminator can follow any more.
    ASSERT_TRUE(cmd.closed_by_peer(3000));
    ASSERT_TRUE(heard.wait(QStringLiteral("ATCP:CMD_RX"), 2));
    EXPECT_EQ(heard.of(QStringLiteral("ATCP:CMD_RX")).back(), Value("ER"));

    // An idle command opens a new connection that stays open past the release time.
    d->write_tag(QStringLiteral("ATCP:TRG"), 1);
    Sock idle = accept_one(listening);
    EXPECT_EQ(idle.recv(4), QByteArray("TRG\r"));
    // Nothing closes it for 600 ms, unlike after a release; disconnect is what ends it.
    EXPECT_FALSE(idle.closed_by_peer(600));
    d->disconnect();
    EXPECT_TRUE(idle.closed_by_peer());
}

// Nothing listens on the command port, so commands pile up behind the one being tried.
TEST(AsciiTcpDriver, ARefusingCommandPortIsTriedThriceAndAFullQueueDropsCommands)
{
    int data_port = 0;
    Sock data = listen_loopback(&data_port);
    const int closed_port = free_port();
    auto d = std::make_shared<AsciiTcpDriver>();
    ASSERT_TRUE(d->connect(atcp(QStringLiteral("127.0.0.1"), data_port, "client", "CR", closed_port)));
    // 20 commands are more than the 16 that may wait plus the one in hand, so some must be
    // dropped, and write_tag must not block meanwhile.
    for (int i = 0; i < 20; ++i)
        d->write_tag(QStringLiteral("ATCP:TX"), QString::number(i));
    ASSERT_TRUE(wait_until([&] { return d->last_error().contains(QLatin1String("already waiting")); }));
    EXPECT_EQ(d->last_error(), QStringLiteral("command port 127.0.0.1:%1: 16 commands already waiting -- dropped (is "
                                              "the device reachable?)")
                                   .arg(closed_port));
    ASSERT_TRUE(wait_until([&] { return d->last_error().contains(QLatin1String(": refused -- ")); }));
    // Trouble on the command channel leaves the data connection alone.
    EXPECT_TRUE(d->is_connected());
    d->disconnect();
}

// A device that keeps dialling in must not fill the log, yet the operator should see the latest
// rejection each time. Log and last_error are therefore checked apart.
TEST(AsciiTcpDriver, ARejectedDialInIsLoggedOnceAMinutePerAddressButAlwaysShown)
{
    QTemporaryDir tmp;
    hmi::detail::reset_logging_for_tests();
    // Sends the log to a temporary folder, so that only this test's entries are counted.
    hmi::setup_logging(tmp.path(), QStringLiteral("test"));
    auto a = std::make_shared<AsciiTcpDriver>();
    const int port = listen_on_a_free_port(*a, QStringLiteral("127.0.0.2"));
    ASSERT_NE(port, 0) << a->last_error().toStdString();
    // Three dial-ins from one address and one from another: four messages in last_error, but two
    // lines in the log, one for each address.
    for (const char* from : {"127.0.0.9", "127.0.0.9", "127.0.0.9", "127.0.0.8"}) {
        Sock s = dial_from(from, port);
        // Each rejection has to be finished before the next dial-in, or last_error could still
        // hold the earlier address.
        ASSERT_TRUE(s.closed_by_peer());
        EXPECT_TRUE(a->last_error().contains(QLatin1String(from))) << from;
    }
    a->disconnect();
    hmi::detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(hmi::test::read_file(tmp.filePath(QStringLiteral("error.log"))));
    EXPECT_EQ(log.count(QStringLiteral("rejected connection on port %1 from 127.0.0.9").arg(port)), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("from 127.0.0.8")), 1);
}

// Looks the driver up by its registered name, as a caller without the class at hand would, and
// makes one through the entry.
TEST(AsciiTcpDriver, IsRegisteredWithItsSettings)
{
    DriverRegistry r;
    register_builtin_drivers(r);
    const DriverEntry* e = r.find(u"ascii_tcp");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->make(Clock::steady())->class_name(), QStringLiteral("AsciiTcpDriver"));
    // Settings made from an empty record show the defaults: port 9004, and 0 for the command port,
    // so there is no separate channel unless one is asked for.
    const Settings s = e->schema.settings_for(Dict());
    EXPECT_EQ(s.get(u"port"), Value(9004));
    EXPECT_EQ(s.get(u"command_port"), Value(0));
}

}  // namespace
}  // namespace hmi::comms

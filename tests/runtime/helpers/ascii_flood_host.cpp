// A project session in a process of its own, for the flood test: run it in
// a network namespace of its own (unshare -rn), where it brings up the
// loopback and owns every port.
//
//   ascii_flood_host any|named|long|four
//
// Two server-mode ASCII TCP devices: "flood" on port 9004 (any host; for
// "named" the host 127.0.0.2) and "other" on port 9005 (host 127.0.0.1). A
// peer of this process floods "flood" with short lines ("long": 64 KB
// lines; "four": four peers at once, each dialling again when the device
// takes a newer connection); meanwhile "other" sends 20 lines, one after
// another arriving. Then (one peer, short lines) the flood stops and every
// line it sent must be counted. Flooding again, it prints "ready" with what its receive queue
// held at most, and serves until SIGTERM, which closes the session and
// exits 0. A check that fails prints "FAIL: ..." and exits 3.
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_inbox.h"
#include "runtime/tag_subscriptions.h"
#include "support/ascii_flood_project.h"

#include <QCoreApplication>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using hmi::TagInbox;
using hmi::Value;
using Steady = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stdout, "FAIL: %s\n", what);
    std::fflush(stdout);
    std::_Exit(3);
}

// Sends `block` over and over until stopped; counts whole blocks sent.
class Flood {
public:
    // `redial`: a connection the device drops (for a newer one) is dialled
    // again.
    Flood(const char* from, QByteArray block, bool redial = false) : from_(from), block_(std::move(block)), redial_(redial)
    {
        fd_ = hmi::test::dial_loopback(from, 9004);
        if (fd_ < 0)
            fail("the flood peer cannot connect");
        thread_ = std::thread([this] { run(); });
    }
    ~Flood() { stop(); }
    // Asks the peer to stop after the block under way; finished() tells.
    void request_stop() { stop_ = true; }
    bool finished() const { return finished_.load(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    long long blocks() const { return blocks_.load(); }
    long long bytes() const { return bytes_.load(); }

private:
    void run()
    {
        send_blocks();
        finished_ = true;
    }
    void send_blocks()
    {
        qsizetype at = 0;
        while (!stop_) {
            const ssize_t n = ::send(fd_, block_.constData() + at, std::size_t(block_.size() - at), MSG_NOSIGNAL);
            if (n > 0) {
                bytes_ += n;
                at += n;
                if (at == block_.size()) {
                    at = 0;
                    ++blocks_;
                }
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                if (!redial_)
                    return;
                ::close(fd_);
                fd_ = hmi::test::dial_loopback(from_, 9004);
                if (fd_ < 0)
                    return;
                at = 0;
                continue;
            }
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);  // the reader holds back: the window is full
        }
        // The block under way is sent whole, so that only whole lines count.
        while (at > 0 && at < block_.size()) {
            const ssize_t n = ::send(fd_, block_.constData() + at, std::size_t(block_.size() - at), MSG_NOSIGNAL);
            if (n > 0) {
                bytes_ += n;
                at += n;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        if (at == block_.size())
            ++blocks_;
    }

    const char* from_;
    QByteArray block_;
    bool redial_;
    int fd_ = -1;
    std::atomic<bool> stop_{false}, finished_{false};
    std::atomic<long long> blocks_{0}, bytes_{0};
    std::thread thread_;
};

// Runs the event loop until `done` or the deadline; false at the deadline.
bool serve_until(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Steady::now() + limit;
    while (!done()) {
        if (Steady::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (which != "any" && which != "named" && which != "long" && which != "four")
        fail("usage: ascii_flood_host any|named|long|four");
    if (!hmi::test::bring_up_loopback())
        fail("no loopback in this network namespace");
    QCoreApplication app(argc, argv);
    if (!hmi::test::take_sigterm_on_event_loop([] { QCoreApplication::quit(); }))
        fail("no pipe");

    const bool named = which == "named";
    const bool long_lines = which == "long";
    const char* flood_from = named ? "127.0.0.2" : "127.0.0.1";
    auto session = std::make_unique<hmi::ProjectSession>(hmi::test::ascii_flood_project(named ? "127.0.0.2" : ""));
    if (!session->devices().connect_all().empty())
        fail("a device did not connect");
    session->connections().subscriptions().subscribe_tags({});
    const auto cached = [&](const char* name) { return session->tag_cache().value(QString::fromLatin1(name)); };
    const auto count_of = [&](const char* name) {
        const Value v = cached(name);
        return v.is_int() ? v.as_int() : -1;
    };

    const QByteArray block = long_lines ? QByteArray(65536, 'y') + '\r' : QByteArray(4096, 'x').replace("xx", "x\r");
    const long long lines_per_block = long_lines ? 1 : block.count('\r');
    const TagInbox& inbox = session->inbox();
    auto flood = std::make_unique<Flood>(flood_from, block);
    std::vector<std::unique_ptr<Flood>> more;
    if (which == "four")
        for (int i = 0; i < 3; ++i)
            more.push_back(std::make_unique<Flood>(flood_from, block, /*redial=*/true));
    // The reader gets ahead: this thread drains nothing meanwhile (the
    // drivers post from threads of their own), so the lane fills to its
    // share however fast this machine drains it.
    const auto fill_deadline = Steady::now() + std::chrono::seconds(120);
    for (;;) {
        const TagInbox::Held held = inbox.held(QStringLiteral("flood"));
        if (held.items >= TagInbox::SHARE_ITEMS || held.bytes >= TagInbox::SHARE_BYTES)
            break;
        if (Steady::now() > fill_deadline)
            fail("the flood never filled its device's share");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The other device's lines arrive, each before the next is sent.
    const int other = hmi::test::dial_loopback("127.0.0.1", 9005);
    if (other < 0)
        fail("the other device cannot connect");
    for (int i = 1; i <= 20; ++i) {
        const QByteArray line = "o" + QByteArray::number(i) + '\r';
        pollfd p{other, POLLOUT, 0};
        if (::poll(&p, 1, 30000) != 1 || ::send(other, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) != line.size())
            fail("the other device cannot send");
        if (!serve_until([&] { return count_of("Other.Count") == i; }, std::chrono::seconds(30))) {
            std::fprintf(stdout, "other device: %lld of %d lines\n", static_cast<long long>(count_of("Other.Count")), i);
            fail("the other device's line did not arrive during the flood");
        }
    }

    // What the flood held stayed within its share and one read's lines (a
    // read of 4096 bytes: 2048 lines of two notices, or one piece of a long
    // line of at most 8192 + 4096 bytes).
    const std::size_t slack_items = 4096;
    const std::size_t slack_bytes = 4096 * (sizeof(TagInbox::Item) + 8);
    const TagInbox::Held lane = inbox.peak(QStringLiteral("flood"));
    const TagInbox::Held all = inbox.peak();
    std::fprintf(stdout, "peak flood %zu items %zu bytes, all %zu items %zu bytes; flood sent %lld bytes\n", lane.items,
                 lane.bytes, all.items, all.bytes, flood->bytes());
    if (lane.items > TagInbox::SHARE_ITEMS + slack_items || lane.bytes > TagInbox::SHARE_BYTES + slack_bytes)
        fail("the flooded device held more than its share");
    if (all.items > TagInbox::TOTAL_ITEMS + slack_items || all.bytes > TagInbox::TOTAL_BYTES + slack_bytes)
        fail("the inbox held more than its bound");

    if (which == "any" || which == "named") {
        // No line was dropped: every line sent is counted. (The peer's last
        // block waits for the reader, which waits for this thread.)
        flood->request_stop();
        if (!serve_until([&] { return flood->finished(); }, std::chrono::seconds(120)))
            fail("the flood peer could not finish its last block");
        flood->stop();
        const long long sent = flood->blocks() * lines_per_block;
        if (!serve_until([&] { return count_of("Flood.Count") >= sent; }, std::chrono::seconds(120)) ||
            count_of("Flood.Count") != sent) {
            std::fprintf(stdout, "flood: %lld of %lld lines counted\n", static_cast<long long>(count_of("Flood.Count")),
                         sent);
            fail("the flooded device lost lines");
        }
        if (cached("Flood.Rx") != Value("x"))
            fail("the flooded device's last line is not the last one sent");
        flood = std::make_unique<Flood>(flood_from, block);
        if (!serve_until([&] { return count_of("Flood.Count") > sent; }, std::chrono::seconds(60)))
            fail("the second flood never arrived");
    }

    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    QCoreApplication::exec();  // until SIGTERM
    session.reset();
    flood->stop();
    for (auto& f : more)
        f->stop();
    ::close(other);
    std::fprintf(stdout, "stopped\n");
    return 0;
}

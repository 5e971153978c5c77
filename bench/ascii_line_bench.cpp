// ASCII lines and raw byte buffers over loopback TCP.
//
// 1. Lines per second: a peer blasts 200,000 CR-terminated lines at an
//    AsciiTcpDriver (client mode); counted at its ATCP:RX_COUNT subscriber.
//    Beside it, a bare recv loop on a plain socket that splits the same
//    lines and makes each a QString (goal: the driver at least 0.8x), in
//    21 alternating rounds; the median of their ratios. The first bare
//    loop decodes a line, then strips it into a second string; the second
//    decodes and strips it in one, as the driver does (the honest one).
//    Beside them, the driver with an ATCP:RX subscriber as well, which
//    makes every line text (with the count's alone it makes only the lines
//    something reads).
// 2. Line-to-notify latency: one line at a time, from the peer's send to the
//    subscriber's call, median of 2,000; beside the bare loop's.
// 3. Raw TCP: poll cycles per second of RawTcpDriver over 200 PB tags (one
//    span request per cycle) against the tests' byte-buffer peer, beside a
//    bare socket loop sending the same span request (goal: within 1.2x), in
//    five alternating rounds sharing the given time; the median ratio.
//
// The driver polls on the real clock with no pause between cycles, so a
// figure is the whole cycle; cycles are counted at the peer.
//
//   ascii_line_bench [seconds for each side of the raw TCP measurement, default 2]
//   ascii_line_bench --lines driver|rx|bare   (twenty rounds of one side, for a profiler)
#include "bench_timing.h"
#include "comms/ascii/ascii_tcp_driver.h"
#include "comms/ascii/ascii_text.h"
#include "comms/kit/tcp_link.h"
#include "comms/raw/raw_tcp_codec.h"
#include "comms/raw/raw_tcp_driver.h"
#include "core/pycompat.h"
#include "support/raw_tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using namespace hmi::comms;
using hmi::bench::Clock;

constexpr int LINES = 200000;
constexpr int LATENCY_ROUNDS = 2000;
// A round of lines takes tens of milliseconds, and on a shared machine one
// round alone moves by half: many rounds, the median of their ratios.
constexpr int kLineRounds = 21;

class BackToBackClock final : public hmi::Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    bool sleep_until(hmi::StopSignal& signal, time_point) const override { return !signal.stopped(); }
};

int listen_loopback(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

int dial(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void send_all(int fd, const QByteArray& b)
{
    qsizetype off = 0;
    while (off < b.size()) {
        const ssize_t n = ::send(fd, b.constData() + off, std::size_t(b.size() - off), MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("send");
            std::exit(1);
        }
        off += n;
    }
}

QByteArray all_lines()
{
    QByteArray out;
    out.reserve(LINES * 16);
    for (int i = 0; i < LINES; ++i)
        out += "SCAN-" + QByteArray::number(1000000 + i) + '\r';
    return out;
}

// Counts lines; wakes the waiter only once its target is reached, so the
// measurement does not cost a thread wake-up per line.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<long long> n{0};
    std::atomic<long long> target{std::numeric_limits<long long>::max()};
    void bump(long long to)
    {
        n.store(to, std::memory_order_release);
        if (to >= target.load(std::memory_order_acquire)) {
            std::lock_guard lk(m);
            cv.notify_all();
        }
    }
    void wait_for(long long t)
    {
        std::unique_lock lk(m);
        target.store(t);
        if (!cv.wait_for(lk, std::chrono::seconds(60), [&] { return n.load() >= t; })) {
            std::fprintf(stderr, "timed out at %lld of %lld lines\n", n.load(), t);
            std::exit(1);
        }
    }
};

// The driver side: a device listening on loopback, the driver dialling it.
// `ListenRx`: a subscriber of ATCP:RX too, so each line is made a value (a
// panel showing the code read).
template <bool ListenRx>
struct DriverRigOf {
    int listen_fd = -1, device = -1;
    std::shared_ptr<AsciiTcpDriver> d = std::make_shared<AsciiTcpDriver>();
    Counter count;
    DriverRigOf()
    {
        int port = 0;
        listen_fd = listen_loopback(&port);
        d->subscribe(QStringLiteral("ATCP:RX_COUNT"), [this](const hmi::Value& v) { count.bump(v.as_int()); });
        if (ListenRx)
            d->subscribe(QStringLiteral("ATCP:RX"), [](const hmi::Value& v) {
                hmi::Value kept = v;  // as a tag store keeps it
                hmi::bench::clobber(&kept);
            });
        Settings s;
        s.set(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        s.set(QStringLiteral("port"), port);
        if (!d->connect(s)) {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(d->last_error()));
            std::exit(1);
        }
        device = ::accept(listen_fd, nullptr, nullptr);
    }
    ~DriverRigOf()
    {
        d->disconnect();
        ::close(device);
        ::close(listen_fd);
    }
};

using DriverRig = DriverRigOf<false>;
using RxDriverRig = DriverRigOf<true>;

// The baseline: a bare recv loop splitting the same lines on its own thread.
// `OneStep`: each line decoded and stripped in one allocation as the driver
// does (ascii::strip_decode); otherwise decoded, then stripped into a second
// string, as the first baseline did.
template <bool OneStep>
struct BareLoopRig {
    int listen_fd = -1, device = -1, reader = -1;
    Counter count;
    std::thread thread;
    BareLoopRig()
    {
        int port = 0;
        listen_fd = listen_loopback(&port);
        reader = dial(port);
        device = ::accept(listen_fd, nullptr, nullptr);
        thread = std::thread([this] {
            QByteArray buf;
            char chunk[4096];
            long long n = 0;
            for (;;) {
                const ssize_t r = ::recv(reader, chunk, sizeof chunk, 0);
                if (r <= 0)
                    return;
                buf.append(chunk, r);
                qsizetype at;
                qsizetype from = 0;
                while ((at = buf.indexOf('\r', from)) >= 0) {
                    const QByteArrayView raw = QByteArrayView(buf).sliced(from, at - from);
                    QString line = OneStep ? ascii::strip_decode(raw) : hmi::py_strip(hmi::decode_ascii_replace(raw));
                    hmi::bench::clobber(&line);
                    from = at + 1;
                    count.bump(++n);
                }
                buf.remove(0, from);
            }
        });
    }
    ~BareLoopRig()
    {
        ::shutdown(reader, SHUT_RDWR);
        thread.join();
        ::close(reader);
        ::close(device);
        ::close(listen_fd);
    }
};

using BareRig = BareLoopRig<false>;
using OneStepBareRig = BareLoopRig<true>;

template <class Rig>
double lines_per_second(const QByteArray& blast)
{
    Rig rig;
    const auto t0 = Clock::now();
    send_all(rig.device, blast);
    rig.count.wait_for(LINES);
    return LINES / hmi::bench::seconds_since(t0);
}

template <class Rig>
double latency_us()
{
    Rig rig;
    std::vector<double> us;
    us.reserve(LATENCY_ROUNDS);
    for (int i = 1; i <= LATENCY_ROUNDS; ++i) {
        const auto t0 = Clock::now();
        send_all(rig.device, "SCAN-" + QByteArray::number(i) + '\r');
        rig.count.wait_for(i);
        us.push_back(hmi::bench::ns_since(t0) / 1000.0);
    }
    return hmi::bench::median(us);
}

double raw_driver_cycles(double seconds)
{
    hmi::test::RawTcpPeer peer;
    auto d = std::make_shared<RawTcpDriver>(std::make_shared<BackToBackClock>());
    if (!d->connect(hmi::Dict{{"host", hmi::Value("127.0.0.1")}, {"port", hmi::Value(int(peer.port()))}})) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(d->last_error()));
        std::exit(1);
    }
    QStringList tags;
    for (int i = 0; i < 200; ++i) {
        tags << QStringLiteral("PB:%1:2:INT").arg(i * 2);
        d->subscribe(tags.back(), [](const hmi::Value&) {});
    }
    d->start_polling(tags, 0);
    peer.wait_for_requests(10, 5000);
    peer.clear_requests();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double n = double(peer.requests().size());
    const double s = hmi::bench::seconds_since(t0);
    d->stop_polling();
    d->disconnect();
    return n / s;
}

double raw_bare_cycles(double seconds)
{
    hmi::test::RawTcpPeer peer;
    TcpLink link;
    QString error;
    if (link.open(QStringLiteral("127.0.0.1"), peer.port(), std::chrono::seconds(2), &error) != TcpLink::Status::Ok) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(error));
        std::exit(1);
    }
    const QByteArray request = raw::raw_tcp_read_request(0, 400);
    QByteArray payload(400, '\0');
    long long cycles = 0;
    const auto t0 = Clock::now();
    while (hmi::bench::seconds_since(t0) < seconds) {
        const auto deadline = TcpLink::Clock::now() + std::chrono::seconds(2);
        unsigned char head[2];
        if (link.send_all(request.constData(), std::size_t(request.size()), deadline, &error) != TcpLink::Status::Ok ||
            link.recv_exact(head, 2, deadline, &error) != TcpLink::Status::Ok ||
            link.recv_exact(payload.data(), std::size_t((head[0] << 8) | head[1]), deadline, &error) != TcpLink::Status::Ok) {
            std::fprintf(stderr, "exchange failed: %s\n", qPrintable(error));
            std::exit(1);
        }
        hmi::bench::clobber(payload.data());
        ++cycles;
    }
    return cycles / hmi::bench::seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray blast = all_lines();
    if (argc > 2 && QByteArray(argv[1]) == "--lines") {
        // For a profiler: twenty rounds of lines through one side only.
        const QByteArray side(argv[2]);
        std::vector<double> rates;
        for (int round = 0; round < 20; ++round)
            rates.push_back(side == "driver" ? lines_per_second<DriverRig>(blast)
                            : side == "rx"   ? lines_per_second<RxDriverRig>(blast)
                                             : lines_per_second<OneStepBareRig>(blast));
        hmi::bench::print_spread(side == "driver" ? "lines/s, driver"
                                 : side == "rx"   ? "lines/s, driver with an RX subscriber"
                                                  : "lines/s, bare recv loop",
                                 rates, "lines/s");
        return 0;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    // Beside the first baseline, the one that decodes each line as the
    // driver does: the first makes two strings of a line, the driver one.
    std::vector<double> drv, rx_drv, bare, one_step, line_ratios, one_step_ratios, rx_ratios;
    for (int round = 0; round < kLineRounds; ++round) {
        drv.push_back(lines_per_second<DriverRig>(blast));
        bare.push_back(lines_per_second<BareRig>(blast));
        one_step.push_back(lines_per_second<OneStepBareRig>(blast));
        rx_drv.push_back(lines_per_second<RxDriverRig>(blast));
        line_ratios.push_back(drv.back() / bare.back());
        one_step_ratios.push_back(drv.back() / one_step.back());
        rx_ratios.push_back(rx_drv.back() / one_step.back());
    }
    const double d = hmi::bench::median(drv), b = hmi::bench::median(bare);
    std::printf("lines/s, %d alternating rounds: driver %.0f, bare recv loop %.0f: %.2fx (goal >= 0.8x; "
                "rounds %.2f..%.2f)\n",
                kLineRounds, d, b, hmi::bench::median(line_ratios), *std::min_element(line_ratios.begin(), line_ratios.end()),
                *std::max_element(line_ratios.begin(), line_ratios.end()));
    std::printf("lines/s, the same rounds: bare recv loop decoding as the driver does %.0f: %.2fx (goal >= 0.8x; "
                "rounds %.2f..%.2f)\n",
                hmi::bench::median(one_step), hmi::bench::median(one_step_ratios),
                *std::min_element(one_step_ratios.begin(), one_step_ratios.end()),
                *std::max_element(one_step_ratios.begin(), one_step_ratios.end()));
    // A driver that makes no text of a line nobody reads outruns a loop
    // that decodes every line; with a subscriber of the lines it makes
    // them all, as the loop does.
    std::printf("lines/s, the same rounds: driver with an ATCP:RX subscriber too %.0f, against the bare loop "
                "decoding as the driver does: %.2fx (goal >= 0.8x; rounds %.2f..%.2f)\n",
                hmi::bench::median(rx_drv), hmi::bench::median(rx_ratios),
                *std::min_element(rx_ratios.begin(), rx_ratios.end()), *std::max_element(rx_ratios.begin(), rx_ratios.end()));
    const double ld = latency_us<DriverRig>(), lb = latency_us<BareRig>();
    std::printf("line-to-notify latency, median: driver %.1f us, bare %.1f us\n", ld, lb);
    // Alternating rounds: on a shared machine one measurement alone moves
    // by half from one second to the next.
    std::vector<double> rds, rbs, raw_ratios;
    for (int round = 0; round < 5; ++round) {
        rds.push_back(raw_driver_cycles(seconds / 5));
        rbs.push_back(raw_bare_cycles(seconds / 5));
        raw_ratios.push_back(rbs.back() / rds.back());
    }
    std::printf("raw TCP, 200 PB tags, 5 alternating rounds: driver %.0f cycles/s, bare socket %.0f: bare/driver "
                "%.2fx (goal <= 1.2x; rounds %.2f..%.2f)\n",
                hmi::bench::median(rds), hmi::bench::median(rbs), hmi::bench::median(raw_ratios),
                *std::min_element(raw_ratios.begin(), raw_ratios.end()),
                *std::max_element(raw_ratios.begin(), raw_ratios.end()));
    return 0;
}

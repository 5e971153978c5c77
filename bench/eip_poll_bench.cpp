// Generic EtherNet/IP: poll cycles per second of EtherNetIPDriver over 200
// DINT Input tags of one 800-byte assembly (one Get_Attribute_Single per
// cycle) against the tests' adapter on loopback, beside a bare loop that
// sends the same connected request over a plain TcpLink and decodes the same
// fields. Then the cost of write_tag per call, and the sends per 50 ms scan
// when a scan changes 50 Output tags, beside the same parse, encode and copy
// in a plain function.
//
//   eip_poll_bench [seconds per measurement, default 3]
//
// Goal: the driver's cycle within 1.2x of the bare loop's; one send per scan.
#include "bench_timing.h"
#include "comms/enip/eip_address.h"
#include "comms/enip/enip_codec.h"
#include "comms/enip/ethernet_ip_driver.h"
#include "comms/kit/tcp_link.h"
#include "support/logix_peer.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::enip;
using Steady = std::chrono::steady_clock;

namespace {

// Length of each timed polling run, and of the scan part of writes().
double g_seconds = 3.0;
constexpr int kTags = 200;

// Never waits: sleep_until returns at once, true until the signal is stopped. Poll cycles then
// follow each other without a pause, and a stop is still reported.
class BackToBackClock final : public Clock {
public:
    time_point now() const override { return Steady::now(); }
    bool sleep_until(StopSignal& signal, time_point) const override { return !signal.stopped(); }
};

// Byte offsets run from 0 to 796 in steps of 4, so the last tag ends exactly at byte 800.
QStringList input_tags()
{
    QStringList tags;
    for (int i = 0; i < kTags; ++i)
        tags << QStringLiteral("EI:IN:%1:4:DINT").arg(4 * i);
    return tags;
}

// The instances and sizes have to agree with the assemblies main() sets on the peer: 800 bytes in
// 100, and 200 bytes in 150, room for the 50 DINT outputs of writes().
Settings settings(const test::LogixPeer& peer)
{
    return Dict{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(peer.port()))},
                {"input_instance", Value(100)},
                {"input_size", Value(4 * kTags)},
                {"output_instance", Value(150)},
                {"output_size", Value(200)}};
}

// Counts cycles from outside the driver, through a subscriber on the last tag of the list: one
// notification counts as one finished cycle.
double driver_cycles_per_s(const test::LogixPeer& peer)
{
    auto d = std::make_shared<EtherNetIPDriver>(std::make_shared<BackToBackClock>());
    if (!d->connect(settings(peer))) {
        std::fprintf(stderr, "driver: %s\n", qPrintable(d->last_error()));
        std::exit(1);
    }
    const QStringList tags = input_tags();
    std::atomic<long> cycles{0};
    d->subscribe(tags.back(), [&](const Value&) { cycles.fetch_add(1); });
    d->start_polling(tags, 0);
    // Lets three cycles pass first, so that connecting and the first reads stay out of the timed
    // span.
    while (cycles.load() < 3)
        std::this_thread::yield();
    const long c0 = cycles.load();
    const auto t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    const long c1 = cycles.load();
    // Divides by the time really elapsed, since sleep_for may return later than asked.
    const double s = bench::seconds_since(t0);
    // The callback refers to the local cycles, which is destroyed before d, so the driver is
    // disconnected while the counter still exists.
    d->disconnect();
    return double(c1 - c0) / s;
}

// Sets up by hand what the timed loop needs, in a fixed order: the session first, then the
// connection opened within it, then requests carrying the ids from both replies. None of this
// set-up is timed.
double bare_cycles_per_s(const test::LogixPeer& peer)
{
    TcpLink link;
    QString error;
    if (link.open(QStringLiteral("127.0.0.1"), peer.port(), std::chrono::seconds(2), &error) != TcpLink::Status::Ok) {
        std::fprintf(stderr, "bare: %s\n", qPrintable(error));
        std::exit(1);
    }
    // One request and its reply. The fixed-size header is read first because its length field
    // tells how many body bytes follow; a single 2 s deadline covers the send and both reads.
    auto exchange = [&](const Header& h, const QByteArray& data) {
        const QByteArray f = encode_frame(h, data);
        const auto deadline = Steady::now() + std::chrono::seconds(2);
        link.send_all(f.constData(), std::size_t(f.size()), deadline, nullptr);
        char head[kHeaderSize];
        link.recv_exact(head, kHeaderSize, deadline, nullptr);
        Header rh;
        decode_header(QByteArrayView(head, kHeaderSize), &rh);
        QByteArray body(rh.length, '\0');
        link.recv_exact(body.data(), std::size_t(body.size()), deadline, nullptr);
        return std::make_pair(rh, body);
    };
    Header h;
    h.command = RegisterSession;
    // The reply carries the session handle; h keeps it for all later frames, and only the command
    // changes.
    h.session = exchange(h, register_session_data()).first.session;
    ForwardOpenParams p;
    p.to_connection_id = 1;
    // 4,000 bytes exceed the 511 that the size field of an ordinary Forward Open can express,
    // hence the large form. The 800-byte reply would not fit in 511 either.
    p.connection_size = 4000;
    p.large = true;
    p.path = logical_path(0x02, 1);
    h.command = SendRRData;
    const auto fo = exchange(h, encode_send_data(10, {{ItemNullAddress, {}},
                                                      {ItemUnconnectedData, encode_request(LargeForwardOpen, logical_path(0x06, 1),
                                                                                           encode_forward_open_data(p))}}));
    std::vector<CpfItem> items;
    decode_send_data(fo.second, &items);
    Reply r;
    // Item 0 is the address item and item 1 holds the data, the same layout as in the request just
    // sent.
    decode_reply(items[1].data, &r);
    ForwardOpenReply rep;
    decode_forward_open_reply(r.data, &rep);
    h.command = SendUnitData;
    // Request and field addresses are built once, before the clock starts, so the loop pays only
    // for framing, the exchange and decoding.
    const QByteArray request = encode_request(GetAttributeSingle, attribute_path(4, 100, 3), {});
    std::vector<EipAddress> fields;
    for (const QString& t : input_tags())
        fields.push_back(parse_eip_tag(t));
    std::uint16_t seq = 0;
    long cycles = 0;
    long long sum = 0;
    const auto t0 = Steady::now();
    while (bench::seconds_since(t0) < g_seconds) {
        // Each request gets a new number, the first being 1, and the reply is decoded against that
        // same number. After 65,535 the unsigned counter wraps to 0.
        ++seq;
        const auto reply = exchange(h, encode_connected_send(rep.ot_connection_id, seq, request));
        QByteArray mr;
        decode_connected_reply(reply.second, rep.to_connection_id, seq, &mr);
        Reply one;
        decode_reply(mr, &one);
        for (const EipAddress& a : fields)
            sum += decode_eip_value(a.type, one.data.mid(a.offset, a.length), a.bit).as_int();
        ++cycles;
    }
    // sum gives the decoded values a use, so that the decoding is not optimised away.
    bench::clobber(&sum);
    // Reads the clock again, so a last cycle that ends after g_seconds is counted together with
    // its time.
    return double(cycles) / bench::seconds_since(t0);
}

// Takes two figures from one connection: the caller's cost of write_tag, then how many assembly
// writes reach the peer per scan. No polling is started, and the driver is built without
// BackToBackClock.
void writes(const test::LogixPeer& peer)
{
    auto d = std::make_shared<EtherNetIPDriver>();
    if (!d->connect(settings(peer)))
        std::exit(1);
    QStringList outs;
    for (int i = 0; i < 50; ++i)
        outs << QStringLiteral("EI:OUT:%1:4:DINT").arg(4 * i);
    // write_tag per call, back to back.
    const int calls = 200000;
    auto t0 = Steady::now();
    // Goes round the 50 outputs 4,000 times. The value is the call number, so successive writes to
    // one output always differ.
    for (int i = 0; i < calls; ++i)
        d->write_tag(outs[i % 50], Value(i));
    const double per_call_ns = bench::ns_since(t0) / calls;

    // Scans of 50 ms, each changing every output once.
    const std::size_t sent0 = peer.assembly_writes().size();
    // 3 s give 60 scans.
    const int scans = int(g_seconds / 0.05);
    for (int s = 0; s < scans; ++s) {
        // Every output changes in every scan: output 3 gets 3, then 53, then 103.
        for (int i = 0; i < 50; ++i)
            d->write_tag(outs[i], Value(s * 50 + i));
        // Leaves the driver the rest of the scan to send; the pause after the last scan lets its
        // write be counted too.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Counted at the peer: 60 writes in 60 scans print as 1.00, while one send per changed output
    // would print 50.
    const double per_scan = double(peer.assembly_writes().size() - sent0) / scans;
    d->disconnect();

    // The same parse, encode and copy in a plain function.
    QByteArray copy(200, '\0');
    t0 = Steady::now();
    for (int i = 0; i < calls; ++i) {
        // The tag text is parsed again on each pass, because write_tag is handed text on each call
        // as well.
        const EipAddress a = parse_eip_tag(outs[i % 50]);
        const QByteArray b = encode_eip_value(a.type, a.length, Value(i), a.bit);
        // Replaces as many bytes as it inserts, so copy stays 200 bytes long; the last output
        // covers bytes 196 to 199.
        copy.replace(qsizetype(a.offset), b.size(), b);
    }
    const double plain_ns = bench::ns_since(t0) / calls;
    bench::clobber(copy.data());
    std::printf("write_tag: %.0f ns per call (plain parse+encode+copy %.0f ns, %.2fx); %.2f sends per 50 ms scan of 50 "
                "changing outputs\n",
                per_call_ns, plain_ns, per_call_ns / plain_ns, per_scan);
}

}  // namespace

// The peer has to be listening and hold both assemblies before a client connects, and it serves
// all three measurements in turn.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        g_seconds = std::atof(argv[1]);
    test::LogixPeer peer;
    QString why;
    if (!peer.start(&why)) {
        std::fprintf(stderr, "peer: %s\n", qPrintable(why));
        return 1;
    }
    QByteArray in(4 * kTags, '\0');
    // Fills the assembly with varied bytes; the product wraps at 256, so byte 37 (259) becomes 3.
    for (int i = 0; i < in.size(); ++i)
        in[i] = char(i * 7);
    peer.set_assembly(100, in);
    peer.set_assembly(150, QByteArray(200, '\0'));
    const double driver = driver_cycles_per_s(peer);
    const double bare = bare_cycles_per_s(peer);
    // Time per cycle is the inverse of the rate, so the ratio is bare over driver: 11,000 against
    // 10,000 cycles/s gives 1.10x.
    std::printf("%d Input tags, one assembly read per cycle: driver %.0f cycles/s, bare loop %.0f cycles/s: driver "
                "time per cycle %.2fx the bare loop's (goal <= 1.2x)\n",
                kTags, driver, bare, bare / driver);
    writes(peer);
    return 0;
}

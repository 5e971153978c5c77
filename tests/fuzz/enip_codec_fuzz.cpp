// Feeds arbitrary bytes to every EtherNet/IP and CIP reply decoder, and to
// the test server's path reader, checking that each success stays inside
// its input.
#include "comms/enip/enip_codec.h"
#include "comms/logix/logix_client.h"

#include <cstddef>
#include <cstdint>

using namespace hmi::comms::enip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Header h;
    if (!decode_header(in, &h) && h.length > kMaxFrameData)
        __builtin_trap();
    std::vector<CpfItem> items;
    if (!decode_send_data(in, &items)) {
        qsizetype total = 0;
        for (const CpfItem& i : items)
            total += i.data.size() + 4;
        if (total > in.size())
            __builtin_trap();
    }
    Reply r;
    if (!decode_reply(in, &r) && r.data.size() + 4 + 2 * qsizetype(r.extended_status.size()) != in.size())
        __builtin_trap();
    std::vector<QByteArray> parts;
    if (!decode_multiple_data(in, &parts)) {
        qsizetype total = 0;
        for (const QByteArray& p : parts)
            total += p.size();
        if (total > in.size())
            __builtin_trap();
    }
    ReplyView rv;
    if (!decode_reply(in, &rv) && (rv.data.data() + rv.data.size() != in.data() + in.size() || rv.extended.data() < in.data()))
        __builtin_trap();
    std::vector<QByteArrayView> views;
    if (!decode_multiple_data(in, &views))
        for (QByteArrayView v : views)
            if (v.data() < in.data() || v.data() + v.size() > in.data() + in.size())
                __builtin_trap();
    QByteArrayView connected;
    if (!decode_connected_reply(in, 0x7001, 1, &connected) &&
        (connected.data() < in.data() || connected.data() + connected.size() > in.data() + in.size()))
        __builtin_trap();
    Request q;
    (void)decode_request(in, &q);
    UnconnectedSendData us;
    (void)decode_unconnected_send(in, &us);
    ForwardOpenParams fo;
    (void)decode_forward_open_data(in, &fo);
    ForwardOpenReply forep;
    (void)decode_forward_open_reply(in, &forep);
    TagData d;
    if (!decode_read_data(in, &d))
        (void)hmi::comms::logix::decode_tag_value(d);
    std::uint16_t n = 0;
    (void)decode_write_data(in, &d, &n);
    QByteArray path;
    const QString text = QString::fromUtf8(in);
    (void)symbolic_path(text, &path);
    QString word;
    int bit = -1;
    if (hmi::comms::logix::split_bit_address(text, &word, &bit) && (bit < 0 || bit > 99 || word.size() >= text.size()))
        __builtin_trap();
    return 0;
}

#include "brief_import/build_devices.h"

#include "brief_import/brief_values.h"
#include "brief_import/devices.h"
#include "brief_import/naming.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"

#include <QRegularExpression>

namespace hmi::brief {

namespace {

// A Modbus unit id is one byte of the request.
constexpr std::int64_t MAX_UNIT_ID = 255;

Value int_value(std::int64_t v)
{
    return Value(static_cast<long long>(v));
}

// The packed bit field of an EtherNet/IP assembly.
Dict bit_field(const QString& name, const std::vector<IoPoint>& points, const QString& direction,
               const QString& desc, const QString& assign)
{
    Dict bits;
    Dict dirs;
    for (std::size_t i = 0; i < points.size(); ++i) {
        bits.set(QString::number(i), points[i].tag);
        dirs.set(QString::number(i), assign);
    }
    return pb(name, 0, static_cast<std::int64_t>(points.size()), QStringLiteral("BOOL"),
              QStringLiteral("Holding Register"), direction, desc, bits, dirs);
}

constexpr std::int64_t DEFAULT_TCP_PORT = 502;

// The port of a Modbus TCP "port / unit" text: the first piece's digits,
// 502 when it has none, none when they spell no TCP port (0, or beyond
// 65535).
std::optional<std::int64_t> tcp_port(const QString& port_unit)
{
    QString digits;
    for (const QChar c : port_unit.section(u'/', 0, 0))
        if (c.isDigit())
            digits.append(c);
    if (digits.isEmpty())
        return DEFAULT_TCP_PORT;
    const std::optional<std::int64_t> port = parse_py_int(digits);
    if (!port || !is_tcp_port(*port))
        return std::nullopt;
    return port;
}

Dict modbus_device(BuildState& s, const Dict& dev, const QString& dname, const QString& proto,
                   const PointsByKind& d)
{
    Dict m = modbus_rtu_module(dev, s.points, serial_port(text(dev, u"address"), s.linux_target));
    List fields = m.get(u"process_bytes").as_list();
    for (const Value& f : word_fields(d.ais, d.aos))
        fields.append(f);

    Dict connection = m.get(u"connection").as_dict();
    const std::int64_t unit = connection.get(u"unit_id").as_int();
    if (unit < 0 || unit > MAX_UNIT_ID) {
        // Written as read, the device would address a unit no request can
        // carry; the engineer sets the real one.
        connection.set(QStringLiteral("unit_id"), 1);
        s.todo(QStringLiteral("Device %1: unit id %2 from '%3' does not fit a Modbus unit id (0-255) -- unit 1 "
                              "set; enter the device's unit id in Data Exchange.")
                   .arg(dname, QString::number(unit), py_str(dev.get(u"port_unit"))));
    }

    if (proto.contains(u"tcp")) {
        const Value pu = dev.get(u"port_unit");
        const QString port_unit_text = pu.truthy() ? py_str(pu) : QStringLiteral("502 / 1");
        QString host = text(dev, u"address");
        if (host.isEmpty())
            host = QStringLiteral("192.168.1.10");
        m.set(QStringLiteral("protocol"), QStringLiteral("modbus_tcp"));
        m.set(QStringLiteral("interface"), QStringLiteral("Ethernet"));
        Dict tcp;
        tcp.set(QStringLiteral("host"), host);
        std::optional<std::int64_t> port = tcp_port(port_unit_text);
        if (!port) {
            // Written as read, the device would name a port no connection
            // can use; the engineer enters the real one.
            port = DEFAULT_TCP_PORT;
            s.todo(QStringLiteral("Device %1: port from '%2' is not a TCP port (1-65535) -- port 502 set; enter the "
                                  "device's port in Data Exchange.")
                       .arg(dname, port_unit_text));
        }
        tcp.set(QStringLiteral("port"), int_value(*port));
        tcp.set(QStringLiteral("unit_id"), connection.get(u"unit_id"));
        m.set(QStringLiteral("connection"), tcp);
    } else {
        s.todo(QStringLiteral("Device ") + dname
               + QStringLiteral(": check baud rate / parity (9600 8N1 assumed) and that DIs are Discrete Inputs "
                                "and DOs Coils from address 0, in I/O-list order."));
    }
    return m;
}

Dict ethernet_ip_device(BuildState& s, const Dict& dev, const QString& dname, const PointsByKind& d)
{
    const auto bytes = [](std::size_t bits) { return static_cast<std::int64_t>((bits + 7) / 8); };
    const std::int64_t nb_in = bytes(d.dis.size());
    const std::int64_t nb_out = bytes(d.dos.size());
    const std::int64_t in_words = nb_in + nb_in % 2;
    const std::int64_t out_words = nb_out + nb_out % 2;
    List fields;
    if (!d.dis.empty())
        fields.append(bit_field(QStringLiteral("DI"), d.dis, QStringLiteral("Read"), QStringLiteral("Digital inputs"),
                                QStringLiteral("Input")));
    if (!d.dos.empty())
        fields.append(bit_field(QStringLiteral("DO"), d.dos, QStringLiteral("Write"), QStringLiteral("Digital outputs"),
                                QStringLiteral("Output")));
    const QString hr = QStringLiteral("Holding Register");
    for (const Value& f : word_fields(d.ais, d.aos, hr, hr, in_words, out_words))
        fields.append(f);
    QString host = text(dev, u"address");
    if (host.isEmpty())
        host = QStringLiteral("192.168.1.20");
    const std::int64_t in_size = std::max<std::int64_t>(2, in_words + 2 * std::int64_t(d.ais.size()));
    const std::int64_t out_size = std::max<std::int64_t>(2, out_words + 2 * std::int64_t(d.aos.size()));
    s.todo(QStringLiteral("Device ") + dname
           + QStringLiteral(" (EtherNet/IP): the assembly layout is ASSUMED (inputs then analog words from byte 0). "
                            "Replace with the device's real I/O map and assembly instances."));
    return ethernet_ip_module(dname, host, in_size, out_size, fields);
}

// The device row a created device came from (1-based), for the message that
// refuses two devices sharing their tags.
struct CreatedDevice {
    qsizetype row = 0;
    QString name;
};

[[noreturn]] void refuse_shared(const CreatedDevice& a, const CreatedDevice& b, const QString& what)
{
    throw BriefValueError(QStringLiteral("Device rows %1 ('%2') and %3 ('%4') would share the %5 -- give one of "
                                         "them another name in the brief.")
                              .arg(QString::number(a.row), a.name, QString::number(b.row), b.name, what));
}

void check_distinct(const std::vector<CreatedDevice>& created)
{
    for (std::size_t i = 0; i < created.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const QString shared = shared_device_key(created[i].name, created[j].name);
            if (!shared.isEmpty())
                refuse_shared(created[j], created[i], shared);
        }
    }
}

}  // namespace

void build_devices(BuildState& s)
{
    std::vector<CreatedDevice> created;
    qsizetype row_no = 0;
    for (const Value& v : rows(s.io, u"devices")) {
        ++row_no;
        const Dict dev = row_dict(v, u"devices");
        const QString dname = device_key(text(dev, u"name"));
        if (dname.isEmpty())
            continue;
        const QString written = text(dev, u"protocol");
        const QString proto = written.toLower();
        const PointsByKind d = split_by_kind(s.points, &dname);

        Dict m;
        if (proto.contains(u"modbus rtu") || proto.contains(u"modbus tcp")) {
            m = modbus_device(s, dev, dname, proto, d);
        } else if (proto.contains(u"ethernet/ip")) {
            m = ethernet_ip_device(s, dev, dname, d);
        } else if (proto.contains(u"ascii")) {
            QString address = text(dev, u"address");
            if (address.isEmpty())
                address = QStringLiteral("192.168.1.80");
            m = srx_module(dname, address);
            s.todo(QStringLiteral("Device ") + dname
                   + QStringLiteral(": ASCII TCP set up the Keyence SR-X way (server mode, port 9004, command port "
                                    "9013)."));
        } else {
            s.todo(QStringLiteral("Device %1 (%2): not created -- add it in Data Exchange.")
                       .arg(dname, written.isEmpty() ? QStringLiteral("no protocol") : written));
            continue;
        }
        s.modules.append(m);
        created.push_back({row_no, dname});
    }
    check_distinct(created);

    for (const Value& m : s.modules) {
        const QString name = m.as_dict().get(u"name").as_string();
        s.dev_names.append(name);
        s.known_devices.insert(name);
    }
    for (const IoPoint& p : s.points) {
        if (!s.known_devices.contains(p.device))
            s.todo(QStringLiteral("I/O point %1: device '%2' is not in the device list -- tag created, not mapped.")
                       .arg(p.tag, p.device));
    }
}

}  // namespace hmi::brief

#include "brief_import/build_devices.h"

#include "brief_import/brief_values.h"
#include "brief_import/devices.h"
#include "brief_import/naming.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"

#include <QRegularExpression>

#include <arpa/inet.h>

#include <algorithm>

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

// A TCP port as written: decimal digits only, 1 to 65535. "-1", "1.5" and
// "5o2" are no port (none of their digits is read as one).
std::optional<std::int64_t> whole_port(QStringView text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const std::optional<std::int64_t> port = parse_py_int(text.toString());
    if (!port || !is_tcp_port(*port))
        return std::nullopt;
    return port;
}

// The port of a Modbus TCP "port / unit" text: the first piece, 502 when it
// is blank, none when it is no TCP port.
std::optional<std::int64_t> tcp_port(const QString& port_unit)
{
    const QString piece = py_strip(port_unit.section(u'/', 0, 0));
    if (piece.isEmpty())
        return DEFAULT_TCP_PORT;
    return whole_port(piece);
}

bool is_ip_address(QStringView text, int family)
{
    const QByteArray bytes = text.toLatin1();
    if (text.size() != bytes.size() || bytes.contains('\0'))
        return false;
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(family, bytes.constData(), buffer) == 1;
}

// A name a connection can look up: labels of ASCII letters, digits and "-"
// (none beginning or ending with "-", 1 to 63 characters), 253 characters
// at most, the last label not all digits (that is an IPv4 address or
// nothing: "192.168.1.300").
bool is_host_name(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    bool all_digits = true;
    for (const QStringView label : text.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        all_digits = true;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool digit = u >= u'0' && u <= u'9';
            all_digits = all_digits && digit;
            if (!digit && !(u >= u'a' && u <= u'z') && !(u >= u'A' && u <= u'Z') && u != u'-')
                return false;
        }
    }
    return !all_digits;
}

bool is_host(QStringView text)
{
    return is_ip_address(text, AF_INET) || is_ip_address(text, AF_INET6) || is_host_name(text);
}

// A device address of the brief: a host (a host name, an IPv4 address, an
// IPv6 one bare or in brackets), optionally ":" a TCP port.
struct HostPort {
    QString host;
    std::optional<std::int64_t> port;
};

// nullopt when the address is no host, or its port no TCP port.
std::optional<HostPort> host_and_port(const QString& address)
{
    if (is_host(address))
        return HostPort{address, std::nullopt};
    QStringView host;
    QStringView port;
    if (address.startsWith(u'[')) {
        const qsizetype close = address.indexOf(u']');
        if (close < 0 || !is_ip_address(QStringView(address).mid(1, close - 1), AF_INET6))
            return std::nullopt;
        host = QStringView(address).mid(1, close - 1);
        if (close + 1 == address.size())
            return HostPort{host.toString(), std::nullopt};
        if (address[close + 1] != u':')
            return std::nullopt;
        port = QStringView(address).mid(close + 2);
    } else {
        const qsizetype colon = address.indexOf(u':');
        if (colon < 0 || address.indexOf(u':', colon + 1) >= 0)
            return std::nullopt;
        host = QStringView(address).left(colon);
        port = QStringView(address).mid(colon + 1);
        if (!is_host(host))
            return std::nullopt;
    }
    const std::optional<std::int64_t> number = whole_port(port);
    if (!number)
        return std::nullopt;
    return HostPort{host.toString(), number};
}

void address_todo(BuildState& s, const QString& dname, const QString& address, const QString& fallback)
{
    // Written as read, the device would look up a host that cannot exist and
    // never connect; the engineer enters the real address.
    s.todo(QStringLiteral("Device %1: address '%2' is not a host name or IP address -- %3 set; enter the device's "
                          "address in Data Exchange.")
               .arg(dname, address, fallback));
}

// The host of a device's address (the fallback when the brief gives none)
// and the port it holds when the device `takes_port` from it; a to-do when
// the address is no host (the fallback is set) or holds a port.
HostPort device_host(BuildState& s, const Dict& dev, const QString& dname, const QString& fallback, bool takes_port)
{
    const QString address = text(dev, u"address");
    if (address.isEmpty())
        return {fallback, std::nullopt};
    const std::optional<HostPort> parsed = host_and_port(address);
    if (!parsed) {
        address_todo(s, dname, address, fallback);
        return {fallback, std::nullopt};
    }
    if (!parsed->port)
        return *parsed;
    if (takes_port) {
        s.todo(QStringLiteral("Device %1: address '%2' holds a port -- host %3 and port %4 set from it; check them "
                              "in Data Exchange.")
                   .arg(dname, address, parsed->host, QString::number(*parsed->port)));
        return *parsed;
    }
    s.todo(QStringLiteral("Device %1: address '%2' holds a port -- host %3 set, the port not used; check the "
                          "device's ports in Data Exchange.")
               .arg(dname, address, parsed->host));
    return {parsed->host, std::nullopt};
}

// An EtherNet/IP address is the session's path: a host, optionally ":" its
// port and "/" the route (the driver reads them all). Kept as written when
// its host is one; else the fallback, with a to-do.
QString enip_path(BuildState& s, const Dict& dev, const QString& dname, const QString& fallback)
{
    const QString address = text(dev, u"address");
    if (address.isEmpty())
        return fallback;
    const QString target = address.section(u'/', 0, 0);
    const qsizetype colon = target.indexOf(u':');
    const bool ok = colon < 0 ? is_host(target)
                              : is_host(QStringView(target).left(colon))
                                    && whole_port(QStringView(target).mid(colon + 1)).has_value();
    if (ok)
        return address;
    address_todo(s, dname, address, fallback);
    return fallback;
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
        const QString port_unit_text = port_unit_given(pu) ? py_str(pu) : QStringLiteral("502 / 1");
        m.set(QStringLiteral("protocol"), QStringLiteral("modbus_tcp"));
        m.set(QStringLiteral("interface"), QStringLiteral("Ethernet"));
        std::optional<std::int64_t> port = tcp_port(port_unit_text);
        if (!port) {
            // Written as read, the device would name a port no connection
            // can use; the engineer enters the real one.
            port = DEFAULT_TCP_PORT;
            s.todo(QStringLiteral("Device %1: port from '%2' is not a TCP port (1-65535) -- port 502 set; enter the "
                                  "device's port in Data Exchange.")
                       .arg(dname, port_unit_text));
        }
        const HostPort where = device_host(s, dev, dname, QStringLiteral("192.168.1.10"), true);
        Dict tcp;
        tcp.set(QStringLiteral("host"), where.host);
        tcp.set(QStringLiteral("port"), int_value(where.port.value_or(*port)));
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
    const QString host = enip_path(s, dev, dname, QStringLiteral("192.168.1.20"));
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
            // The panel listens on its own port and sends commands to the
            // reader's: a port in the address names neither.
            m = srx_module(dname, device_host(s, dev, dname, QStringLiteral("192.168.1.80"), false).host);
            s.todo(QStringLiteral("Device ") + dname
                   + QStringLiteral(": ASCII TCP set up the Keyence SR-X way (server mode, port 9004, command port "
                                    "9013)."));
        } else {
            s.todo(QStringLiteral("Device %1 (%2): not created -- add it in Data Exchange.")
                       .arg(dname, written.isEmpty() ? QStringLiteral("no protocol") : written));
            continue;
        }
        // Its tags are named after it (RIO_1.DI): a name that makes a group
        // no tag may have (CASE.DI) would give the logic tags it cannot use.
        if (const std::optional<QString> problem = comms::device_name_problem(dname))
            throw BriefValueError(QStringLiteral("Device row %1 ('%2') %3 -- give it another name in the brief.")
                                      .arg(QString::number(row_no), dname, *problem));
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

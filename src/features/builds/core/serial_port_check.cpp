// The project's serial devices still set to a Windows port name, which never
// opens on a Linux panel. Reads the project file, never writes it.
#include "features/builds/core/device_deploy.h"

#include "core/json.h"

#include <QFile>
#include <QRegularExpression>

namespace hmi::device_deploy {

namespace {

// Matches only when the whole text is COM plus digits, in either case, and captures the digits:
// com3 gives 3, while COM3: and /dev/ttyS0 do not match.
const QRegularExpression& windows_com_re()
{
    static const QRegularExpression re(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An absent, null or empty value counts as an empty one; another kind than
// `want` counts as empty too (the check never stops a deployment).
Value section(const Value* v, Value::Type want)
{
    if (!v || !v->truthy() || v->type() != want)
        return want == Value::Type::Dict ? Value(Dict()) : Value(List());
    return *v;
}

void test_candidate(std::vector<SerialPortWarning>& out, const QString& name, const QString& protocol,
                    const Value* port)
{
    if (!port || !port->is_string())
        return;
    const QString text = port->as_string().trimmed();
    const auto m = windows_com_re().match(text);
    if (!m.hasMatch())
        return;
    bool ok = false;
    const qlonglong n = m.captured(1).toLongLong(&ok);
    // ok is false when the digits overflow a qlonglong. COM3 suggests /dev/com3; COM0, COM7 or an
    // overflowing number falls outside 1 to 4, so the whole range is suggested instead.
    const QString suggested = ok && n >= 1 && n <= 4 ? QStringLiteral("/dev/com") + QString::number(n)
                                                     : QStringLiteral("/dev/com1../dev/com4");
    out.push_back({name, protocol, text, suggested});
}

QString text_form(const Value& v)
{
    if (v.is_string())
        return v.as_string();
    return QString::fromUtf8(json_dump(v, -1));
}

}  // namespace

// An unreadable file, broken JSON or a root that is not an object gives the same empty list as a
// project without Windows port names, so a caller gets no error from here.
std::vector<SerialPortWarning> find_windows_serial_ports(const QString& project_file)
{
    QFile f(project_file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    Value doc;
    try {
        doc = json_parse(f.readAll());
    } catch (const JsonError&) {
        return {};
    }
    if (!doc.is_dict())
        return {};
    const Dict root = doc.as_dict();
    std::vector<SerialPortWarning> out;
    // section returns a temporary, so its Dict is held in a named copy that outlives the pointers
    // find hands out.
    const Dict plc = section(root.find(u"plc_connection"), Value::Type::Dict).as_dict();
    const Value* driver = plc.find(u"driver_type");
    if (driver && driver->is_string() && driver->as_string() == u"modbus_rtu") {
        const Dict kwargs = section(plc.find(u"kwargs"), Value::Type::Dict).as_dict();
        test_candidate(out, QStringLiteral("Main PLC connection"), QStringLiteral("modbus_rtu"), kwargs.find(u"serial_port"));
    }
    const List devices = section(root.find(u"device_io_modules"), Value::Type::List).as_list();
    for (const Value& entry : devices) {
        if (!entry.is_dict())
            continue;
        const Dict dev = entry.as_dict();
        const Value* protocol = dev.find(u"protocol");
        if (!protocol || !protocol->is_string() ||
            (protocol->as_string() != u"modbus_rtu" && protocol->as_string() != u"raw_serial"))
            continue;
        const Dict conn = section(dev.find(u"connection"), Value::Type::Dict).as_dict();
        const Value* name = dev.find(u"name");
        const Value* id = dev.find(u"device_id");
        // An absent or empty name falls back to device_id, and that to a question mark, so a
        // nameless device still gets its warning.
        const QString shown = name && name->truthy() ? text_form(*name) : id ? text_form(*id) : QStringLiteral("?");
        // The key's presence decides, not its value: a null serial_port still hides port, and
        // test_candidate then drops the device because null is not a string.
        const Value* port = conn.contains(u"serial_port") ? conn.find(u"serial_port") : conn.find(u"port");
        test_candidate(out, shown, protocol->as_string(), port);
    }
    return out;
}

}  // namespace hmi::device_deploy

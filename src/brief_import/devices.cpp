/*
 * Builds the device modules of the project as dictionaries and derives tags and the I/O mapping
 * routine from them. The three module builders, for Modbus RTU, ASCII over TCP and EtherNet/IP,
 * each put together a connection and pass it with the process fields to base_device(), which gives
 * them all the same outer keys. device_tags() and io_mapping_routine() then work on the finished
 * list of modules. Nothing is kept between calls except constant tables, so equal input gives
 * equal modules.
 */
#include "brief_import/devices.h"

#include "brief_import/brief_values.h"
#include "brief_import/naming.h"
#include "brief_import/records.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"
#include "logic/codegen/io_mapping_codegen.h"

#include <QUuid>

namespace hmi::brief {

namespace {

// The keys every module has, whatever its protocol; what differs between protocols goes into
// connection and process_bytes. The device id comes from the name alone, so renaming a device
// gives it another id.
Dict base_device(const QString& name, const QString& interface, const QString& protocol, std::int64_t poll_ms,
                 const Dict& connection, const List& process_bytes)
{
    Dict d;
    d.set(QStringLiteral("device_id"), device_id_for(name));
    d.set(QStringLiteral("name"), name);
    d.set(QStringLiteral("enabled"), true);
    d.set(QStringLiteral("interface"), interface);
    d.set(QStringLiteral("protocol"), protocol);
    d.set(QStringLiteral("poll_interval_ms"), Value(static_cast<long long>(poll_ms)));
    d.set(QStringLiteral("poll_enable_tag"), QString());
    d.set(QStringLiteral("imported_file_path"), QString());
    d.set(QStringLiteral("imported_tags"), List());
    d.set(QStringLiteral("config_bytes"), List());
    d.set(QStringLiteral("connection"), connection);
    d.set(QStringLiteral("process_bytes"), process_bytes);
    return d;
}

// std::int64_t is long on some platforms and long long on others; the cast hands Value the same
// type on each.
Value integer_value(std::int64_t v)
{
    return Value(static_cast<long long>(v));
}

// The packed BOOL field of the points: bit i assigned to the i-th point's tag.
Dict packed_field(const QString& name, const std::vector<const IoPoint*>& points, const QString& kind,
                  const QString& direction, const QString& words, const QString& assign)
{
    // Keys are bit numbers as decimal text. Three points give the keys "0", "1" and "2" and a
    // length of 3, and the order of the points alone decides the bit, so inserting a point moves
    // every later one up by one.
    Dict bits;
    Dict dirs;
    for (std::size_t i = 0; i < points.size(); ++i) {
        bits.set(QString::number(i), points[i]->tag);
        dirs.set(QString::number(i), assign);
    }
    const auto n = static_cast<std::int64_t>(points.size());
    return pb(name, 0, n, QStringLiteral("BOOL"), kind, direction, QString::number(n) + words, bits, dirs);
}

}  // namespace

// A version 5 UUID is a hash of namespace and name, so a name gets the same id in every build;
// another namespace or cut would change all ids. Only the first 8 hex digits are kept, which means
// two names can meet in one id: shared_device_key() tests for that.
QString device_id_for(const QString& name)
{
    static const QUuid dns(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    return QStringLiteral("dev_") + QUuid::createUuidV5(dns, name.toUtf8()).toString(QUuid::Id128).left(8);
}

bool port_unit_given(const Value& value)
{
    // A number is given as written, 0 included: the JSON number 0 says what
    // the text "0" says.
    return value.truthy() || value.is_number();
}

// Takes what follows the last "/", or the whole text if there is none: "COM3/7" and "7" both give
// 7. A missing value, or a last part that is no integer, gives 1. The range is not checked here.
std::int64_t port_unit(const Value& value)
{
    const QString text = !port_unit_given(value) ? QStringLiteral("1") : py_str(value);
    return parse_py_int(py_strip(text.section(u'/', -1))).value_or(1);
}

// Names what two devices would share, in words fit for a message, or returns an empty string when
// they can stand side by side. The prefix is compared first, so a pair that shares both is
// reported by its prefix.
QString shared_device_key(const QString& a, const QString& b)
{
    // The prefix is the tag group of the device's tags, and groups, as
    // Structured Text names, ignore case: RIO_1 and rio_1 are one group.
    const QString prefix = comms::sanitize_device_prefix(a);
    if (comms::sanitize_device_prefix(b).compare(prefix, Qt::CaseInsensitive) == 0)
        return QStringLiteral("tag prefix '%1'").arg(prefix);
    const QString id = device_id_for(a);
    if (device_id_for(b) == id)
        return QStringLiteral("device id '%1'").arg(id);
    return QString();
}

// Port 0 is refused although it fits into 16 bits: it names no port one can connect to.
bool is_tcp_port(std::int64_t port)
{
    return port >= 1 && port <= 65535;
}

// Makes one process field with every key present, so a field without mappings still has empty maps
// and texts. The offset is a Value because its form depends on the protocol: packed_field() passes
// the number 0, srx_module() passes texts such as "RX".
Dict pb(const QString& name, const Value& offset, std::int64_t length, const QString& dtype, const QString& kind,
        const QString& direction, const QString& desc, const Dict& bits, const Dict& bit_dir)
{
    Dict f;
    f.set(QStringLiteral("array_assign_direction"), Dict());
    f.set(QStringLiteral("array_mapped_tags"), Dict());
    f.set(QStringLiteral("assign_direction"), QString());
    f.set(QStringLiteral("bit_assign_direction"), bit_dir.empty() ? Dict() : bit_dir);
    f.set(QStringLiteral("bit_mapped_tags"), bits.empty() ? Dict() : bits);
    f.set(QStringLiteral("data_type"), dtype);
    f.set(QStringLiteral("description"), desc);
    f.set(QStringLiteral("direction"), direction);
    f.set(QStringLiteral("length"), integer_value(length));
    f.set(QStringLiteral("mapped_tag"), QString());
    f.set(QStringLiteral("name"), name);
    f.set(QStringLiteral("offset"), offset);
    f.set(QStringLiteral("register_kind"), kind);
    return f;
}

Dict modbus_rtu_module(const Dict& dev_row, const std::vector<IoPoint>& points, const QString& serial_port,
                       std::int64_t baudrate, std::int64_t poll_ms)
{
    const QString name = device_key(text_value(required(dev_row, u"name"), u"name"));
    // The lists point into the caller's points and keep their order, which becomes the bit order.
    // Points of another device are passed over, and so is a kind other than DI or DO.
    std::vector<const IoPoint*> inputs;
    std::vector<const IoPoint*> outputs;
    for (const IoPoint& p : points) {
        if (p.device != name)
            continue;
        if (p.kind == u"DI")
            inputs.push_back(&p);
        else if (p.kind == u"DO")
            outputs.push_back(&p);
    }
    // A kind without points gets no field, so a device with no points at all ends up with an empty
    // list. Both fields may start at offset 0, since discrete inputs and coils are separate
    // address spaces in Modbus.
    List fields;
    if (!inputs.empty())
        fields.append(packed_field(QStringLiteral("DI"), inputs, QStringLiteral("Discrete Input"), QStringLiteral("Read"),
                                   QStringLiteral(" digital inputs"), QStringLiteral("Input")));
    if (!outputs.empty())
        fields.append(packed_field(QStringLiteral("DO"), outputs, QStringLiteral("Coil"), QStringLiteral("Write"),
                                   QStringLiteral(" digital outputs"), QStringLiteral("Output")));
    // The frame is fixed at 8 data bits, no parity and 1 stop bit; only the port, the speed and
    // the unit id vary. The port and speed come from the caller, the unit id from the device's own
    // row.
    Dict connection;
    connection.set(QStringLiteral("serial_port"), serial_port);
    connection.set(QStringLiteral("baudrate"), integer_value(baudrate));
    connection.set(QStringLiteral("parity"), QStringLiteral("N"));
    connection.set(QStringLiteral("stopbits"), 1);
    connection.set(QStringLiteral("bytesize"), 8);
    connection.set(QStringLiteral("unit_id"), integer_value(port_unit(dev_row.get(u"port_unit"))));
    return base_device(name, QStringLiteral("RS-485"), QStringLiteral("modbus_rtu"), poll_ms, connection, fields);
}

// The fields are fixed, and their offsets are names instead of register numbers. "Trigger" is the
// one written field, and its offset holds both commands split by "|", the one for ON first. The
// register kind is filled in like that of any other field although the protocol is plain text.
Dict srx_module(const QString& name, const QString& reader_ip, std::int64_t port, std::int64_t command_port)
{
    const QString hr = QStringLiteral("Holding Register");
    const QString read = QStringLiteral("Read");
    const List fields{
        pb(QStringLiteral("RX"), QStringLiteral("RX"), 64, QStringLiteral("STRING"), hr, read,
           QStringLiteral("Last barcode read")),
        pb(QStringLiteral("RX_COUNT"), QStringLiteral("RX_COUNT"), 1, QStringLiteral("DINT"), hr, read,
           QStringLiteral("Reads received")),
        pb(QStringLiteral("LINK"), QStringLiteral("LINK"), 1, QStringLiteral("BOOL"), hr, read,
           QStringLiteral("Reader connected")),
        pb(QStringLiteral("Trigger"), QStringLiteral("LON|LOFF"), 1, QStringLiteral("BOOL"), hr, QStringLiteral("Write"),
           QStringLiteral("Reader trigger: ON sends LON, OFF sends LOFF")),
    };
    Dict connection;
    connection.set(QStringLiteral("host"), reader_ip);
    connection.set(QStringLiteral("port"), integer_value(port));
    connection.set(QStringLiteral("mode"), QStringLiteral("server"));
    connection.set(QStringLiteral("command_port"), integer_value(command_port));
    connection.set(QStringLiteral("timeout_s"), 2.0);
    connection.set(QStringLiteral("terminator"), QStringLiteral("CR"));
    return base_device(name, QStringLiteral("Ethernet"), QStringLiteral("ascii_tcp"), 250, connection, fields);
}

// The fields come ready made from the caller and are not compared with in_size or out_size here,
// so the caller has to keep offsets and lengths within the sizes it passes.
Dict ethernet_ip_module(const QString& name, const QString& host, std::int64_t in_size, std::int64_t out_size,
                        const List& fields, std::int64_t input_instance, std::int64_t output_instance,
                        std::int64_t poll_ms)
{
    Dict connection;
    connection.set(QStringLiteral("host"), host);
    connection.set(QStringLiteral("input_instance"), integer_value(input_instance));
    connection.set(QStringLiteral("input_size"), integer_value(in_size));
    connection.set(QStringLiteral("output_instance"), integer_value(output_instance));
    connection.set(QStringLiteral("output_size"), integer_value(out_size));
    connection.set(QStringLiteral("config_instance"), 1);
    connection.set(QStringLiteral("config_size"), 0);
    connection.set(QStringLiteral("watchdog_ms"), 0);
    return base_device(name, QStringLiteral("Ethernet"), QStringLiteral("ethernet_ip"), poll_ms, connection, fields);
}

Dict normalize_single_points(const Dict& module)
{
    const Value fields = module.get(u"process_bytes");
    if (!fields.is_list())
        return module;
    static const std::pair<const char16_t*, const char16_t*> PAIRS[] = {
        {u"bit_mapped_tags", u"bit_assign_direction"},
        {u"array_mapped_tags", u"array_assign_direction"},
    };
    for (const Value& f : fields.as_list()) {
        if (!f.is_dict())
            continue;
        Dict field = f.as_dict();
        // Only a field of length 1 qualifies, and a missing length counts as 1. A field that
        // already has a mapped_tag is passed over, so that a direct mapping is not replaced by one
        // from the maps.
        if (field.get(u"length", 1) != Value(1) || field.get(u"mapped_tag").truthy())
            continue;
        // Both pairs are tried without stopping at the first hit: if each has a tag under "0", the
        // array's tag is set last and stays.
        for (const auto& [tags_key, dirs_key] : PAIRS) {
            const Value tags = field.get(tags_key);
            const Value candidate = tags.is_dict() ? tags.as_dict().get(u"0") : Value();
            if (!candidate.is_string() || candidate.as_string().isEmpty())
                continue;
            // The direction is read before the maps are emptied below, as it would be gone
            // afterwards. Without a direction for "0" it becomes empty text.
            const Value dirs = field.get(dirs_key);
            field.set(QStringLiteral("mapped_tag"), candidate);
            field.set(QStringLiteral("assign_direction"),
                      dirs.is_dict() ? dirs.as_dict().get(u"0", QString()) : Value(QString()));
            field.set(QString::fromUtf16(tags_key), Dict());
            field.set(QString::fromUtf16(dirs_key), Dict());
        }
    }
    return module;
}

// Each call gets the list returned by the call before it, and its result replaces that list, so
// the modules are worked through in their given order. No modules give an empty list.
List device_tags(const List& modules)
{
    List tags;
    for (const Value& m : modules)
        tags = comms::generate_tags_for_module(row_dict(m, u"device_io_modules"), tags).tags;
    return tags;
}

// Makes one routine for all modules together. The loop over single points has to come before the
// mappings are collected, and the generator's variable bindings travel with its source into the
// routine. The caller chooses the routine id.
Dict io_mapping_routine(const List& modules, const logic::codegen::KnownTags& known, std::int64_t routine_id)
{
    for (const Value& m : modules)
        normalize_single_points(row_dict(m, u"device_io_modules"));
    const logic::codegen::GeneratedRoutine st =
        logic::codegen::generate_io_mapping_st(comms::collect_all_mappings(modules), known);
    return routine(routine_id, QString::fromUtf16(logic::codegen::IO_MAPPING_ROUTINE), st.source, st.var_bindings);
}

}  // namespace hmi::brief

// Data Exchange devices with their tags and the IO_Mapping bridge, and named
// SQL Server connections. Device records come from the brief importer's
// builders and their tags from the Data Exchange tag generator, so a device
// the agent adds has exactly the form of one the importer or the dialog makes.
#include "ai_workspace/workspace.h"

#include "ai_workspace/write_guard.h"
#include "brief_import/devices.h"
#include "brief_import/naming.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/st_names.h"
#include "project/system_routines.h"

#include <QRegularExpression>

namespace hmi::ai_workspace {

namespace {

// Adds devices and SQL connections to the project. For a device, the name is checked against the
// existing devices and tags, a record is built for its protocol, its tags are generated, and if a
// field is mapped to a project tag the IO_Mapping routine is regenerated for all devices. The
// device, tags and routines are changed under one WriteGuard that is committed only after the
// logic compiles. Input of the wrong shape throws std::invalid_argument, while a request the
// project or protocol cannot accept throws ToolError. A SQL connection is a single map entry and
// needs no guard.
const QStringList FIELD_TYPES{QStringLiteral("BOOL"), QStringLiteral("INT"), QStringLiteral("DINT"),
                              QStringLiteral("REAL"), QStringLiteral("STRING")};

// A text input: null gives the empty text, any other non-text is bad input.
QString text_value(const Value& v, const char* what)
{
    if (v.is_null())
        return QString();
    if (!v.is_string())
        throw std::invalid_argument(std::string(what) + " must be a text");
    return v.as_string();
}

// int() of an input; bad input when it is no whole number.
std::int64_t whole_value(const Value& v, const char* what)
{
    const std::optional<std::int64_t> n = py_int(v);
    if (!n)
        throw std::invalid_argument(std::string(what) + " must be a whole number");
    return *n;
}

// Used only when a field gives no register_kind. A BOOL that is read becomes a Discrete Input and
// one that is written a Coil; other types become Input Register and Holding Register. EtherNet/IP
// fields get one fixed kind whatever their type.
QString default_kind(const QString& proto, const QString& type, const QString& direction)
{
    if (proto == u"ethernet_ip")
        return QStringLiteral("Holding Register");
    const bool write = direction == u"Write";
    if (type == u"BOOL")
        return write ? QStringLiteral("Coil") : QStringLiteral("Discrete Input");
    return write ? QStringLiteral("Holding Register") : QStringLiteral("Input Register");
}

// The unit id of a Modbus device must fit the one byte a request carries it
// in: a larger or negative one would land in the project and only fail, or
// address another unit, once the device is polled. A TCP unit id that is no
// whole number is bad input (int() of it); an RTU one is read as the brief
// builder reads a row's text, where no whole number means unit 1.
std::int64_t checked_unit_id(std::int64_t n)
{
    if (n < 0 || n > 255)
        throw ToolError(QStringLiteral("Modbus unit_id must be 0..255 (got ") + QString::number(n)
                        + QStringLiteral(")."));
    return n;
}

// An EtherNet/IP assembly size in bytes: 0 means 32, and the Data Exchange
// editor holds no more than 8192 (it would cut a larger one on the next edit).
std::int64_t assembly_size(const Value& v, const char* what)
{
    const std::int64_t n = v.is_null() ? 0 : whole_value(v, what);
    if (n < 0 || n > 8192)
        throw ToolError(QStringLiteral("EtherNet/IP ") + QString::fromLatin1(what)
                        + QStringLiteral(" must be 0..8192 bytes (got ") + QString::number(n) + QStringLiteral(")."));
    return n == 0 ? std::int64_t(32) : n;
}

// Three spellings select the same builder. The comparison is exact, so the caller lower-cases the
// protocol first.
bool is_srx(const QString& proto)
{
    return proto == u"keyence_srx" || proto == u"srx" || proto == u"ascii_tcp";
}

}  // namespace

// One field entry of add_device as a ByteMapField, its map checked against
// the project's tags.
static Dict field_record(const Workspace& ws, const Value& item, qsizetype position, const QString& proto)
{
    if (!item.is_dict())
        throw std::invalid_argument("each field must be a record");
    const Dict f = item.as_dict();
    // A missing name becomes an empty text and is left to the identifier test below, so the error
    // can name the field by its position.
    const QString name = f.get(u"name").truthy() ? text_value(f.get(u"name"), "a field's name") : QString();
    QString type = f.get(u"data_type").truthy() ? text_value(f.get(u"data_type"), "a field's data_type") : QString();
    // A missing type means BOOL, and "real" is accepted as REAL, since the list of types is in
    // upper case.
    type = type.isEmpty() ? QStringLiteral("BOOL") : type.toUpper();
    // The position is the index counted from zero, so the first entry is reported as field 0.
    if (!is_identifier(name) || !FIELD_TYPES.contains(type))
        throw ToolError(QStringLiteral("field ") + QString::number(position)
                        + QStringLiteral(": name must be an identifier, data_type BOOL/INT/DINT/REAL/STRING."));
    const Value length_in = f.get(u"length");
    // A missing or zero length means 1, and a negative one such as -4 is raised to 1 as well.
    const std::int64_t length = std::max<std::int64_t>(1, length_in.truthy() ? whole_value(length_in, "length") : 1);
    const Value direction_in = f.get(u"direction", QStringLiteral("Read"));
    // Only the first letter counts: "w", "Write" and "WRITE" all mean Write, and any other text
    // means Read.
    const QString direction =
        py_str(direction_in).toLower().startsWith(u'w') ? QStringLiteral("Write") : QStringLiteral("Read");
    const Value kind_in = f.get(u"register_kind");
    const QString kind = kind_in.truthy() ? py_str(kind_in) : default_kind(proto, type, direction);
    const Value offset_in = f.get(u"offset");
    const std::int64_t offset = offset_in.truthy() ? whole_value(offset_in, "offset") : 0;
    const QString description = text_value(f.get(u"description"), "a field's description");
    Dict rec = brief::pb(name, Value(offset), length, type, kind, direction, description);

    const Value map = f.get(u"map");
    // Without a map the field still becomes part of the device, but nothing is recorded here that
    // connects it to a project tag.
    if (!map.truthy())
        return rec;
    Dict index;
    if (map.is_string()) {
        // A plain tag name is short for a map with the single key 0: "Start_PB" becomes {"0":
        // "Start_PB"}, so the loop below has one form to check.
        index.set(QStringLiteral("0"), map);
    } else if (map.is_dict()) {
        for (const auto& [key, target] : map.as_dict())
            index.set(key, target);
    } else {
        throw std::invalid_argument("a field's map must be a tag name or a record");
    }
    Dict directions;
    for (const auto& [key, target] : index) {
        const QString tag = text_value(target, "a map target");
        // An empty target would pass the existence test and leave the field
        // mapped to nothing, which the IO_Mapping generator refuses later.
        if (tag.isEmpty())
            throw ToolError(QStringLiteral("field ") + name + QStringLiteral(": map entry ") + key
                            + QStringLiteral(" has no tag name (give a project tag)."));
        // A tag with a system prefix is refused even if it exists; the prefix test is separate
        // from the existence test for that reason.
        bool system = false;
        for (QStringView prefix : SYSTEM_TAG_PREFIXES)
            system = system || tag.startsWith(prefix);
        if (system || !ws.tag_exists(tag))
            throw ToolError(QStringLiteral("field ") + name + QStringLiteral(": map target ") + tag
                            + QStringLiteral(" is not a project tag (add_tags first)."));
        // The direction is stored per map key and seen from the project: a field written to the
        // device is an Output, one read from it an Input. Both maps end up with the same keys.
        directions.set(key, direction == u"Write" ? QStringLiteral("Output") : QStringLiteral("Input"));
    }
    // Only a BOOL field longer than 1 uses the bit maps: BOOL with length 8 does, while a single
    // BOOL or an INT with length 4 goes into the array maps.
    const bool bits = type == u"BOOL" && length > 1;
    rec.set(bits ? QStringLiteral("bit_mapped_tags") : QStringLiteral("array_mapped_tags"), index);
    rec.set(bits ? QStringLiteral("bit_assign_direction") : QStringLiteral("array_assign_direction"), directions);
    return rec;
}

// The name checks and the record building come first and change nothing; the project is touched
// only once the guard is in place. Which arguments matter depends on the protocol, and those that
// a protocol does not use are ignored without an error.
Dict Workspace::add_device(const QString& name_in, const QString& protocol, const QString& address,
                           const List& fields, const Value& unit_id, const Value& in_size, const Value& out_size)
{
    // From here on the converted name is used, not the caller's spelling: it is what gets
    // compared, stored and reported.
    const QString name = brief::device_key(name_in);
    if (name.isEmpty())
        throw ToolError(QStringLiteral("Device name needed."));
    if (const std::optional<QString> problem = comms::device_name_problem(name))
        throw ToolError(QStringLiteral("Device ") + name + u' ' + *problem + QStringLiteral(" -- give it another name."));
    for (const Value& d : list_of(p, u"device_io_modules")) {
        if (str(d, u"name") == name)
            throw ToolError(QStringLiteral("Device ") + name + QStringLiteral(" exists."));
    }
    // Its tags are named after it: two devices of one prefix would share
    // their tags, as the brief build refuses; a prefix that is a tag group of
    // the project (INPUTS, STATUS) would put the device's tags among its
    // members.
    for (const Value& d : list_of(p, u"device_io_modules")) {
        const QString shared = brief::shared_device_key(str(d, u"name"), name);
        if (!shared.isEmpty())
            throw ToolError(QStringLiteral("Device ") + name + QStringLiteral(" would share the ") + shared
                            + QStringLiteral(" with device ") + str(d, u"name")
                            + QStringLiteral(" -- give it another name."));
    }
    const QString prefix = comms::sanitize_device_prefix(name);
    for (const Value& t : list_of(p, u"tags")) {
        const QString tag = str(t, u"name");
        // Only tags that belong to no device count, and the prefix must be followed by a dot. With
        // prefix INPUTS, the tag Inputs.Start is a conflict, while INPUTS2.Start and a tag named
        // just INPUTS are not. The size test must stand before the index, which would otherwise
        // reach past the end of the text.
        if (!str(t, u"device_id").isEmpty() || !tag.startsWith(prefix, Qt::CaseInsensitive)
            || tag.size() <= prefix.size() || tag[prefix.size()] != u'.')
            continue;
        throw ToolError(QStringLiteral("Device ") + name + QStringLiteral(" would name its tags ") + prefix
                        + QStringLiteral(".*, among the project's tag group ") + tag.left(prefix.size())
                        + QStringLiteral(" -- give it another name."));
    }
    const QString proto = protocol.toLower();

    Dict device;
    // An SR-X reader has a fixed form made by its builder, so fields, unit id and sizes are not
    // looked at.
    if (is_srx(proto)) {
        device = brief::srx_module(name, address.isEmpty() ? QStringLiteral("192.168.1.80") : address);
    } else {
        List records;
        // The protocol is handed to each field because the default register kind depends on it.
        for (qsizetype i = 0; i < fields.size(); ++i)
            records.append(field_record(*this, fields[i], i, proto));
        if (proto == u"ethernet_ip") {
            device = brief::ethernet_ip_module(name, address.isEmpty() ? QStringLiteral("192.168.1.20") : address,
                                               assembly_size(in_size, "in_size"), assembly_size(out_size, "out_size"),
                                               records);
        } else if (proto == u"modbus_tcp" || proto == u"modbus_rtu") {
            const QString unit_text = unit_id.is_null() ? QStringLiteral("None") : py_str(unit_id);
            const bool tcp = proto == u"modbus_tcp";
            // Both Modbus variants start from the RTU builder. For TCP the COM1 given here is only
            // a filler: the protocol, interface and connection are replaced below, and what else
            // the builder sets is kept.
            device = brief::modbus_rtu_module(
                Dict{{QStringLiteral("name"), name}, {QStringLiteral("port_unit"), unit_text}}, {},
                address.isEmpty() || tcp ? QStringLiteral("COM1") : address);
            // For RTU the number is read from the connection the builder made, for TCP from the
            // argument itself. This must happen before the connection is replaced.
            const std::int64_t unit = checked_unit_id(
                tcp ? whole_value(unit_id, "unit_id")
                    : device.get(u"connection").as_dict().get(u"unit_id").as_int());
            device.set(QStringLiteral("process_bytes"), records);
            if (tcp) {
                const QString where = address.isEmpty() ? QStringLiteral("192.168.1.10") : address;
                // The address may carry a port after the first colon: "plc7:1502" gives host plc7
                // and port 1502. Both "plc7" and "plc7:" fall back to 502, the standard Modbus TCP
                // port.
                const qsizetype colon = where.indexOf(u':');
                const QString host = colon < 0 ? where : where.left(colon);
                const QString port_text = colon < 0 ? QString() : where.mid(colon + 1);
                const std::int64_t port = port_text.isEmpty() ? 502 : whole_value(Value(port_text), "port");
                if (!brief::is_tcp_port(port))
                    throw ToolError(QStringLiteral("Modbus TCP port must be 1..65535 (got ") + QString::number(port)
                                    + QStringLiteral(")."));
                device.set(QStringLiteral("protocol"), QStringLiteral("modbus_tcp"));
                device.set(QStringLiteral("interface"), QStringLiteral("Ethernet"));
                device.set(QStringLiteral("connection"),
                           Dict{{QStringLiteral("host"), host},
                                {QStringLiteral("port"), Value(port)},
                                {QStringLiteral("unit_id"), Value(unit)}});
            }
        } else {
            throw ToolError(QStringLiteral("protocol must be keyence_srx, ethernet_ip, modbus_tcp or modbus_rtu."));
        }
        // This works on the finished record, so it has to follow the step that puts the fields
        // into it. Readers of the SR-X kind skip it.
        brief::normalize_single_points(device);
    }

    // Any failure from here on, a refusal or not, puts the three lists back.
    WriteGuard guard(*this, {QStringLiteral("device_io_modules"), QStringLiteral("tags"),
                             QStringLiteral("logic_routines")});
    // The list is the project's own, so the append takes effect at once. The routine generator and
    // the compile check further down depend on the device being there already.
    required_key(p, u"device_io_modules").as_list().append(device);
    List tag_list = required_key(p, u"tags").as_list();
    // The generator is given only tags that belong to a device; the project's own tags are
    // compared by name afterwards.
    List owned;
    for (const Value& t : tag_list) {
        if (!str(t, u"device_id").isEmpty())
            owned.append(t);
    }
    comms::TagGenerationResult generated;
    try {
        generated = comms::generate_tags_for_module(device, owned);
    } catch (const comms::TagGenerationError& e) {
        throw ToolError(QString::fromUtf8(e.what()));
    }
    const QString id = str(device, u"device_id");
    List fresh;
    // Of the result, only tags with the new device's id are taken. Tags of other devices are in
    // the project already and would be doubled.
    for (const Value& t : generated.tags) {
        if (str(t, u"device_id") == id)
            fresh.append(t);
    }
    // The existing names are collected before the new tags are appended; after that, each new tag
    // would clash with itself.
    const Dict existing = tags();
    QStringList clash;
    for (const Value& t : fresh) {
        if (existing.contains(str(t, u"name")))
            clash.append(py_repr_string(str(t, u"name")));
    }
    if (!clash.isEmpty())
        throw ToolError(QStringLiteral("Device tag names clash with existing tags: [")
                        + clash.mid(0, 5).join(QStringLiteral(", ")) + u']');
    for (const Value& t : fresh)
        tag_list.append(t);

    // One mapped field is enough to regenerate the routine. Three forms count as a mapping, of
    // which field_record itself fills only the two maps.
    bool mapped = false;
    for (const Value& f : list_of(device, u"process_bytes")) {
        mapped = mapped || !str(f, u"mapped_tag").isEmpty() || !dict_of(f, u"bit_mapped_tags").empty()
                 || !dict_of(f, u"array_mapped_tags").empty();
    }
    if (mapped) {
        // The list already holds the new device's tags, so the generator can resolve them. The
        // Connected name of each device is added as a BOOL on top of that.
        logic::codegen::KnownTags known = logic::codegen::known_tags_from(tag_list);
        for (const auto& [prefix, device_name] : device_prefixes())
            known[prefix + QStringLiteral(".Connected")] = QStringLiteral("BOOL");
        Dict mapping;
        try {
            // The routine is generated from the full device list, the new one included, so its
            // source replaces the earlier one instead of being added to it.
            mapping = brief::io_mapping_routine(required_key(p, u"device_io_modules").as_list(), known, 0);
        } catch (const logic::codegen::CodegenError& e) {
            throw ToolError(QStringLiteral("The IO_Mapping routine cannot be generated (not added): ")
                            + QString::fromUtf8(e.what()));
        }
        List routines = required_key(p, u"logic_routines").as_list();
        Value present;
        for (const Value& r : routines) {
            if (str(r, u"name") == u"IO_Mapping") {
                present = r;
                break;
            }
        }
        // An existing routine gets only a new source and new bindings; its id and its place in
        // Main's call order stay.
        if (present.is_dict()) {
            present.as_dict().set(QStringLiteral("source"), mapping.get(u"source"));
            present.as_dict().set(QStringLiteral("var_bindings"), mapping.get(u"var_bindings"));
        } else {
            mapping.set(QStringLiteral("routine_id"), Value(next_id(routines, u"routine_id")));
            // Throws when the project has no Main. The device and its tags are in the lists by
            // then, and the guard takes them out again.
            Dict m = main();
            routines.append(mapping);
            QString source = str(m, u"source");
            if (source_calls(source, QStringLiteral("IO_Mapping"))) {
                // A call left from an earlier IO_Mapping reaches the new one.
            } else if (!routine_calls(source).empty()) {
                // Main calls routines: the mapping runs before them.
                while (source.startsWith(u'\n'))
                    source.remove(0, 1);
                source = QStringLiteral("CALL IO_Mapping;\n") + source;
            } else {
                // Main calls no routine here, so whatever statements it has keep their place and
                // the mapping is called after them.
                while (source.endsWith(u'\n'))
                    source.chop(1);
                source += QStringLiteral("\nCALL IO_Mapping;\n");
            }
            m.set(QStringLiteral("source"), source);
        }
    }

    // Checked with the device, tags and mapping all in place, so errors that arise only from their
    // combination are found too. Throwing leaves the guard uncommitted.
    const QStringList errs = compile_errors();
    if (!errs.isEmpty())
        throw ToolError(QStringLiteral("Adding the device breaks the logic (not added): ")
                        + errs.mid(0, 5).join(QStringLiteral(" | ")));

    // The protocol is read back from the record, since the caller may have used another spelling:
    // the reply and the choice of note follow what was stored.
    const QString stored_protocol = str(device, u"protocol");
    guard.commit(QStringLiteral("added device ") + name + QStringLiteral(" (") + stored_protocol + u')');
    List names;
    // Only the reply is limited to 80 names; all the tags were added.
    for (qsizetype i = 0; i < fresh.size() && i < 80; ++i)
        names.append(str(fresh[i], u"name"));
    const QString note =
        stored_protocol == u"ascii_tcp"
            ? QStringLiteral("SR-X: reader Remote 1 = this panel's IP:9004 (server mode), commands on port 9013. ")
                  + prefix + QStringLiteral(".RX = last barcode, ") + prefix
                  + QStringLiteral(".RX_COUNT counts reads, write ") + prefix
                  + QStringLiteral(".Trigger TRUE/FALSE to send LON/LOFF.")
            : QStringLiteral("Placeholder layout -- the user must confirm addresses/assemblies on site.");
    return Dict{{QStringLiteral("device"), name},
                {QStringLiteral("protocol"), stored_protocol},
                {QStringLiteral("tags"), names},
                {QStringLiteral("status_tags"),
                 List{prefix + QStringLiteral(".Connected"), prefix + QStringLiteral(".Reconnect")}},
                {QStringLiteral("io_mapping_regenerated"), mapped},
                {QStringLiteral("note"), note}};
}

// Checks the name, stores the entry and returns a text telling how to use it from ST. Server and
// database are stored as given, without an attempt to connect.
QString Workspace::add_sql_connection(const QString& name, const QString& server, const QString& database,
                                      bool windows_auth, const QString& username)
{
    // The pattern covers the whole text and allows hyphens after the first character: "Line-2"
    // passes, "2Line" does not.
    static const QRegularExpression connection_name = py_regex(QStringLiteral("\\A[A-Za-z_][\\w-]*\\z"));
    if (!connection_name.match(name).hasMatch())
        throw ToolError(QStringLiteral("Connection name must be an identifier."));
    // A project with no connection map, or with something else under that key, gets an empty map
    // first, so that the first connection can be added like any later one.
    if (!p.get(u"sql_connections").is_dict())
        p.set(QStringLiteral("sql_connections"), Dict());
    Dict connections = p.get(u"sql_connections").as_dict();
    if (connections.contains(name))
        throw ToolError(QStringLiteral("SQL connection ") + name + QStringLiteral(" exists."));
    // No password ever passes through the model: the user enters it in the
    // designer's SQL connections dialog.
    connections.set(name, Dict{{QStringLiteral("server"), server},
                               {QStringLiteral("database"), database},
                               {QStringLiteral("windows_auth"), windows_auth},
                               {QStringLiteral("user"), windows_auth ? QString() : username},
                               {QStringLiteral("password"), QString()}});
    // The change is noted by hand because no guard is used here: the refusals all come before the
    // entry is written.
    changes.append(QStringLiteral("added SQL connection ") + name);
    return QStringLiteral("SQL connection ") + name + QStringLiteral(" added (") + server + QStringLiteral(" / ")
           + database
           + QStringLiteral("). The password is left empty: the user enters it in Project > SQL Connections. Use it "
                            "in ST with SQL_READ / SQL_WRITE (Conn := '")
           + name + QStringLiteral("' or a STRING tag holding it); queries take ? parameters (P1, P2, ...).");
}

}  // namespace hmi::ai_workspace

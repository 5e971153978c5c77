/*
 * Turns a device record's field lists into tag records, and finds the links between those tags and
 * the tags they are mapped to. Generation and import both split the existing tags by device id,
 * keep the other devices' tags, append the new ones and report which of the device's former names
 * are gone. Generation runs each field through one Generator, which claims names, counts address
 * units and builds addresses; a name clash or an oversized field throws, so no partial result is
 * returned. The mapping collector makes no tags but derives the same names through the shared
 * field_tags and device_tag_name. A change to naming there therefore changes both sides together.
 */
#include "comms/kit/device_tags.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "project/tag_database.h"
#include "project/tag_types.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace hmi::comms {

namespace {

const QString kMitsubishiMessage = QStringLiteral(
    "Mitsubishi devices don't use a byte map -- import their tags from a GX Works3 Global Label XML or a "
    "CSV (Name, Data Type, Address) instead.");

// Every byte-map protocol addresses at most 65,536 units from its first
// address: Modbus registers or coils 0..65535, byte buffers and assemblies
// bytes 0..65535. A field longer than that is refused before any tag is made
// (a typing slip of a length must not exhaust memory with millions of tags).
constexpr std::int64_t kAddressableUnits = 65536;

// One Modbus register kind: the text stored in a field, the prefix of its tag address, and the
// number that offset 0 receives. Holding Register at offset 10 thus becomes HR:40011.
struct ModbusKind {
    QLatin1StringView kind;
    QLatin1StringView prefix;
    std::int64_t base;
};
// The order matters: modbus_kind falls back to index 2, which must stay the Holding Register
// entry.
constexpr std::array<ModbusKind, 4> kModbusKinds{{
    {QLatin1StringView("Coil"), QLatin1StringView("CO"), 1},
    {QLatin1StringView("Discrete Input"), QLatin1StringView("DI"), 1},
    {QLatin1StringView("Holding Register"), QLatin1StringView("HR"), 40001},
    {QLatin1StringView("Input Register"), QLatin1StringView("IR"), 30001},
}};

// The kind of a register-kind text; an unknown kind counts as Holding Register.
const ModbusKind& modbus_kind(const QString& register_kind)
{
    for (const ModbusKind& k : kModbusKinds)
        if (register_kind == k.kind)
            return k;
    return kModbusKinds[2];
}

bool is_name_char(QChar c)
{
    // ASCII only, so accented letters and digits of other scripts count as separators in a name.
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// The value of a required key, or MissingKeyError.
Value required(const Value& record, const QString& key)
{
    // A record that is not a dict fails the same way as one without the key. A key that is present
    // is returned with whatever value it holds, null included.
    if (record.is_dict())
        if (const Value* v = record.as_dict().find(key))
            return *v;
    throw MissingKeyError(QStringLiteral("'%1'").arg(key).toStdString());
}

Value get(const Dict& d, const QString& key, const Value& def = Value())
{
    return d.get(key, def);
}

// int(v) with the original language's refusals as messages.
std::int64_t to_int(const Value& v)
{
    // Offsets and lengths come from stored records and may be numbers, booleans or text, so each
    // type is converted or refused here with a message of its own.
    switch (v.type()) {
    case Value::Type::Bool:
        return v.as_bool() ? 1 : 0;
    case Value::Type::Int:
        return v.as_int();
    case Value::Type::Float: {
        const double d = v.as_float();
        if (std::isnan(d))
            throw TagGenerationError("cannot convert float NaN to integer");
        // An empty result covers both infinity and a finite number outside the integer range;
        // isinf picks the matching message. NaN has been refused before this point.
        if (auto i = float_to_int(d))
            return *i;
        throw TagGenerationError(std::isinf(d) ? "cannot convert float infinity to integer"
                                               : "integer out of range");
    }
    case Value::Type::String: {
        bool overflow = false;
        // The overflow flag tells a well-formed number that is too large from text that is no
        // number at all, so the two get different messages.
        if (auto i = parse_py_int(v.as_string(), &overflow))
            return *i;
        if (overflow)
            throw TagGenerationError("integer out of range");
        throw TagGenerationError(
            QStringLiteral("invalid literal for int() with base 10: %1").arg(py_repr_string(v.as_string())).toStdString());
    }
    case Value::Type::Null:
        throw TagGenerationError("int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
    case Value::Type::List:
        throw TagGenerationError("int() argument must be a string, a bytes-like object or a real number, not 'list'");
    case Value::Type::Dict:
        throw TagGenerationError("int() argument must be a string, a bytes-like object or a real number, not 'dict'");
    }
    // The cases above all return or throw, so this line is reached only by a type not listed
    // there.
    return 0;
}

// Signed overflow is undefined behaviour in C++, so address sums go through the compiler builtin,
// which reports a result that does not fit instead of wrapping.
std::int64_t add_checked(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw TagGenerationError("integer out of range");
    return r;
}

std::int64_t mul_checked(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw TagGenerationError("integer out of range");
    return r;
}

// Existing tags split into the kept ones (other devices, no device) and the
// names of this device's own tags.
struct Split {
    // Generator keeps a reference to kept_names, so a Split must outlive the Generator built from
    // it. The kept tags stay in their original order.
    List kept;
    QSet<QString> kept_names;
    QStringList own_names;
};

Split split_existing(const List& existing_tags, const Value& device_id)
{
    Split s;
    for (const Value& tag : existing_tags) {
        // The name is required of every existing tag, also of those belonging to other devices, so
        // one nameless tag aborts the whole operation.
        const QString name = required(tag, QStringLiteral("name")).to_text();
        const Value owner = tag.is_dict() ? tag.as_dict().get(u"device_id") : Value();
        // The device's own tags are not copied to the kept list, because they are about to be
        // replaced; only their names are remembered, to work out which ones disappear.
        if (owner == device_id) {
            s.own_names.append(name);
        } else {
            s.kept.append(tag);
            s.kept_names.insert(name);
        }
    }
    return s;
}

QStringList removed_names(const QStringList& own_names, const QSet<QString>& new_names)
{
    QStringList removed;
    // A name that was made again is not reported, even if its address or type changed. The result
    // follows the order of the old tags.
    for (const QString& name : own_names)
        if (!new_names.contains(name))
            removed.append(name);
    return removed;
}

// The working state of one generate_tags_for_module call.
// Protocols whose fields are addressed by text (a mnemonic, a node id)
// rather than by byte offset: an unnamed field's tag is named after that text.
bool names_text_fields(const QString& protocol)
{
    // The generator and the mapping collector both decide by this test, so a protocol added here
    // changes tag names and default data types in both.
    return protocol == u"pfeiffer_asi35" || protocol == u"raw_serial" || protocol == u"ascii_tcp" ||
           protocol == u"opcua";
}

// The field part of such a field's tag: its name, else its trimmed address
// text, else the table kind.
QString text_field_slug(const Dict& field, const QString& kind)
{
    const QString address = get(field, QStringLiteral("offset"), Value(QString())).to_text().trimmed();
    const Value name = field.get(u"name");
    // Address text is sanitized like a name: an unnamed field at "ns=2;s=Temp" gets the slug
    // ns_2_s_Temp. Two addresses that differ only in punctuation can therefore end up with the
    // same slug.
    return sanitize_device_prefix(name.truthy() ? name.to_text() : (!address.isEmpty() ? address : kind));
}

// A field's data type: the stored one, else REAL for a field addressed by
// text and INT for a byte-map field.
QString field_data_type(const Dict& field, bool text_protocol)
{
    return get(field, QStringLiteral("data_type"), Value(text_protocol ? QStringLiteral("REAL") : QStringLiteral("INT")))
        .to_text();
}

// The device tags a field is generated as: `count` tags of one part, tag i
// named name(i). A field addressed by text is one whole tag; else a BOOL
// field of length > 1 one tag per bit, another field but a STRING of length
// > 1 one per element, and any other one whole tag. The tag generation and
// the bridge-mapping collector both name tags through this.
struct FieldTags {
    // For a Whole part count is 1 and the index passed to name() has no effect. For Bit and
    // Element the valid indexes run from 0 to count - 1.
    DeviceTagPart part = DeviceTagPart::Whole;
    std::int64_t count = 1;
    QString prefix;
    QString slug;

    QString name(std::int64_t index = 0) const { return device_tag_name(prefix, slug, part, index); }
};

FieldTags field_tags(const QString& prefix, const Dict& field, const QString& kind, bool text_protocol,
                     const QString& data_type, std::int64_t length)
{
    // This test comes first, so a text-addressed field stays one tag whatever its length or data
    // type says.
    if (text_protocol)
        return {DeviceTagPart::Whole, 1, prefix, text_field_slug(field, kind)};
    const QString slug = device_field_slug(field, kind);
    // A BOOL of length 1 is a plain tag without a .Bit0 ending. A BOOL of length 16 gives sixteen
    // bit tags, an INT of length 4 gives four elements, and a STRING of length 20 gives one tag.
    // Zero and negative lengths also count as one whole tag.
    if (length <= 1 || data_type == u"STRING")
        return {DeviceTagPart::Whole, 1, prefix, slug};
    return {data_type == u"BOOL" ? DeviceTagPart::Bit : DeviceTagPart::Element, length, prefix, slug};
}

// Collects the tags of one device. Fields are added one after another, and name clashes are
// gathered rather than thrown, so the caller must look at conflicts() after the last field and
// before using tags(). Length and address-space violations, by contrast, throw at once from
// add_field.
class Generator {
public:
    Generator(const Dict& module, const Value& device_id, const Split& split)
        : device_id_(device_id), kept_names_(split.kept_names)
    {
        prefix_ = device_tag_prefix(module);
        protocol_ = get(module, QStringLiteral("protocol"), Value(QString())).to_text();
        device_name_ = get(module, QStringLiteral("name"), Value(QString())).to_text();
    }

    const QString& protocol() const { return protocol_; }

    void add_field(const Dict& field, const QString& kind)
    {
        if (names_text_fields(protocol_))
            add_text_field(field, kind);
        else
            add_byte_field(field, kind);
    }

    const QStringList& conflicts() const { return conflicts_; }
    List& tags() { return tags_; }
    const QSet<QString>& names() const { return names_; }

private:
    // The conflict test; true when the name may be added (and is now taken).
    bool claim(const QString& name)
    {
        // A name clashes if a kept tag has it or an earlier field of this device has just taken
        // it. The device's former tags are not in either set, so generating the same device again
        // does not clash with itself.
        if (names_.contains(name) || kept_names_.contains(name)) {
            conflicts_.append(name);
            return false;
        }
        names_.insert(name);
        return true;
    }

    void append(const QString& name, const QString& data_type, const QString& address, std::int64_t array_dim,
                const Value& description)
    {
        tags_.append(Value(Dict{
            {QStringLiteral("name"), Value(name)},
            {QStringLiteral("data_type"), Value(data_type)},
            {QStringLiteral("plc_address"), Value(address)},
            {QStringLiteral("array_dim"), Value(static_cast<long long>(array_dim))},
            {QStringLiteral("description"), description},
            {QStringLiteral("device_id"), device_id_},
        }));
    }

    Value description(const Dict& field, const QString& ending) const
    {
        const Value given = field.get(u"description");
        if (given.truthy())
            return given;
        return Value(device_name_ + QStringLiteral(" \u2014 ") + get(field, QStringLiteral("name"), Value(QString())).to_text()
                     + ending);
    }

    void add_text_field(const Dict& field, const QString& kind)
    {
        const QString address = get(field, QStringLiteral("offset"), Value(QString())).to_text().trimmed();
        const QString data_type = field_data_type(field, true);
        // The length of 1 is a filler, since field_tags does not look at it for text protocols.
        const QString tag_name = field_tags(prefix_, field, kind, true, data_type, 1).name();
        if (!claim(tag_name))
            return;
        QString plc_address;
        if (protocol_ == u"pfeiffer_asi35")
            plc_address = QStringLiteral("ASI:") + address;
        else if (protocol_ == u"raw_serial")
            plc_address = QStringLiteral("SER:") + address;
        else if (protocol_ == u"ascii_tcp")
            plc_address = QStringLiteral("ATCP:") + address;
        else
            plc_address = address;
        append(tag_name, data_type, plc_address, 1, description(field, QStringLiteral(" (auto-generated)")));
    }

    void add_byte_field(const Dict& field, const QString& kind)
    {
        // A missing offset counts as 0 and a missing length as 1. A value that is present but no
        // integer throws from to_int and ends the whole generation.
        const std::int64_t offset = to_int(get(field, QStringLiteral("offset"), Value(0)));
        const std::int64_t length = to_int(get(field, QStringLiteral("length"), Value(1)));
        const QString data_type = field_data_type(field, false);
        const Value kind_value = field.get(u"register_kind");
        // Worked out for every protocol, though only the Modbus branches below use it.
        const QString register_kind = kind_value.truthy() ? kind_value.to_text() : default_register_kind(data_type);
        const QString direction = get(field, QStringLiteral("direction"), Value(QStringLiteral("Read"))).to_text();

        // Config fields belong to the CFG region whatever their direction. For process fields
        // exactly "Read" means IN, and any other text means OUT.
        const QString region = kind == u"CB" ? QStringLiteral("CFG")
                                             : (direction == u"Read" ? QStringLiteral("IN") : QStringLiteral("OUT"));
        const bool modbus = protocol_ == u"modbus_rtu" || protocol_ == u"modbus_tcp";
        // For ethernet_ip the region becomes part of the address and also the space whose bytes
        // are counted, so IN, OUT and CFG each have their own limit. Other byte protocols use PB
        // or CB in both places.
        const QString prefix = protocol_ == u"ethernet_ip" ? QStringLiteral("EI:") + region : kind;
        // Both limits must be tested before the loop below, since its number of rounds comes
        // straight from the stored length. The empty register kind tells check_length that the
        // protocol is not Modbus.
        check_length(field, kind, offset, length, data_type, modbus ? register_kind : QString());
        claim_units(modbus, modbus ? register_kind : prefix, field_units(modbus, length, data_type));

        // Builds prefix:offset:length:type, with the bit number last when there is one, such as
        // PB:4:1:BOOL:5 for bit 5 of byte 4.
        auto byte_address = [&](std::int64_t byte_offset, std::int64_t byte_length, const QString& type,
                                 std::optional<std::int64_t> bit) {
            QString a = prefix + u':' + QString::number(byte_offset) + u':' + QString::number(byte_length) + u':'
                        + type;
            if (bit)
                a += u':' + QString::number(*bit);
            return a;
        };

        const FieldTags tags = field_tags(prefix_, field, kind, false, data_type, length);
        // A type without a known size is spaced one byte per element.
        const std::int64_t size = raw_tcp_type_size(data_type).value_or(1);
        for (std::int64_t n = 0; n < tags.count; ++n) {
            const QString name = tags.name(n);
            // Going on after a clash lets the final error list all clashing names at once. The
            // tags gathered so far are then discarded by the caller's throw.
            if (!claim(name))
                continue;
            switch (tags.part) {
            // Modbus gives each bit an address of its own, while a byte map packs eight to a byte.
            // With offset 2, bit 11 lies in byte 2 + 11 / 8 = 3 at bit 11 % 8 = 3, giving
            // PB:3:1:BOOL:3.
            case DeviceTagPart::Bit:
                append(name, QStringLiteral("BOOL"),
                       modbus ? _modbus_address(add_checked(offset, n), register_kind)
                              : byte_address(add_checked(offset, n / 8), 1, QStringLiteral("BOOL"), n % 8),
                       1, description(field, QStringLiteral(" bit %1 (auto-generated)").arg(n)));
                break;
            // In a byte map elements lie one type size apart: with offset 10 and a size of 2,
            // element 3 starts at 10 + 3 * 2 = 16. Each element tag carries the full field length
            // as its array_dim, unlike bits and whole tags, which carry 1.
            case DeviceTagPart::Element:
                append(name, data_type,
                       modbus ? _modbus_address(add_checked(offset, n), register_kind)
                              : byte_address(add_checked(offset, mul_checked(n, size)), size, data_type, std::nullopt),
                       length, description(field, QStringLiteral("[%1] (auto-generated)").arg(n)));
                break;
            // A type with a known size states that size in the address; for one without, the
            // field's own length is the byte length.
            case DeviceTagPart::Whole:
                append(name, data_type,
                       modbus ? _modbus_address(offset, register_kind)
                              : byte_address(offset, raw_tcp_type_size(data_type).value_or(length), data_type,
                                             std::nullopt),
                       1, description(field, QStringLiteral(" (auto-generated)")));
                break;
            }
        }
    }

    // Refuses a field that runs past the units its protocol can address from
    // its offset (`register_kind` set for Modbus).
    static void check_length(const Dict& field, const QString& kind, std::int64_t offset, std::int64_t length,
                             const QString& data_type, const QString& register_kind)
    {
        // A single unit is let through without looking at its offset, so this check does not limit
        // the offset of such a field.
        if (length <= 1)
            return;
        // A negative offset counts as 0 and gives no extra room. From offset 65530 there are 6
        // units left: 6 registers, 48 bits, or 3 elements of a 2-byte type. Past the end the room
        // is negative, which the error message shows as 0.
        const std::int64_t room = kAddressableUnits - std::max<std::int64_t>(offset, 0);
        const bool bits = data_type == u"BOOL";
        std::int64_t most = 0;
        QString units;
        if (!register_kind.isEmpty()) {
            if (data_type == u"STRING")
                return;  // one register whatever its length
            most = room;
            units = register_kind == u"Coil"             ? QStringLiteral("coils")
                    : register_kind == u"Discrete Input" ? QStringLiteral("discrete inputs")
                                                         : QStringLiteral("registers");
        } else if (bits) {
            most = room * 8;
            units = QStringLiteral("bits");
        } else if (const auto size = raw_tcp_type_size(data_type)) {
            most = room / *size;
            units = QStringLiteral("elements");
        } else {
            most = room;
            units = QStringLiteral("bytes");
        }
        if (length <= most)
            return;
        const Value name = field.get(u"name");
        const QString label = name.truthy() ? name.to_text() : kind + QString::number(offset);
        throw TagGenerationError(QStringLiteral("Byte map field '%1' is longer than the device can address: %2 %3 "
                                                "from offset %4, at most %5 fit.")
                                     .arg(label)
                                     .arg(length)
                                     .arg(units)
                                     .arg(offset)
                                     .arg(std::max<std::int64_t>(most, 0))
                                     .toStdString());
    }

    // The units of its address space a field takes: registers or coils for
    // Modbus, bytes otherwise.
    static std::int64_t field_units(bool modbus, std::int64_t length, const QString& data_type)
    {
        // Lengths of zero or below count as one unit, matching the single tag such a field is
        // generated as.
        const std::int64_t n = std::max<std::int64_t>(length, 1);
        if (modbus)
            return data_type == u"STRING" ? 1 : n;
        // Bits are rounded up to whole bytes, so 9 bits take (9 + 7) / 8 = 2 bytes.
        if (data_type == u"BOOL")
            return (n + 7) / 8;
        if (const auto size = raw_tcp_type_size(data_type))
            return mul_checked(n, *size);
        return n;
    }

    // Counts a field's units against its address space (a Modbus register
    // kind, a byte region): the fields of one device together may not take
    // more than the space holds, however they are cut, so no device makes
    // more tags than its addresses allow.
    void claim_units(bool modbus, const QString& space, std::int64_t units)
    {
        // Looking the kind up first makes an unknown register kind share the Holding Register
        // count, just as its addresses land in that range. Without this each misspelling would
        // open a fresh allowance.
        const QString key = modbus ? modbus_kind(space).kind : space;
        // The map creates a missing entry with 0, and the reference updates it in place. The sum
        // adds field sizes without regard to offsets, so two fields at the same address both
        // count.
        std::int64_t& used = units_used_[key];
        used = add_checked(used, units);
        if (used <= kAddressableUnits)
            return;
        const QString unit_name = !modbus                  ? QStringLiteral("bytes")
                                  : key == u"Coil"           ? QStringLiteral("coils")
                                  : key == u"Discrete Input" ? QStringLiteral("discrete inputs")
                                                             : QStringLiteral("registers");
        // A device without a name is identified in the message by its id.
        const QString device = device_name_.isEmpty() ? device_id_.to_text() : device_name_;
        throw TagGenerationError(QStringLiteral("The byte map of device '%1' is larger than the device can address: "
                                                "its fields together take %2 %3 (%4), at most %5 fit.")
                                     .arg(device)
                                     .arg(used)
                                     .arg(unit_name, key)
                                     .arg(kAddressableUnits)
                                     .toStdString());
    }

    Value device_id_;
    // Refers to the set inside the caller's Split and is not a copy.
    const QSet<QString>& kept_names_;
    QString prefix_;
    QString protocol_;
    QString device_name_;
    List tags_;
    QSet<QString> names_;
    QStringList conflicts_;
    QHash<QString, std::int64_t> units_used_;  // address space -> units its fields take
};

}  // namespace

// Turns runs of other characters into a single underscore and strips underscores at both ends:
// "Pump-#1 (A)" becomes Pump_1_A. The result is empty when nothing but separators and underscores
// is given.
QString identifier_runs(const QString& name)
{
    const QString trimmed = name.trimmed();
    QString out;
    out.reserve(trimmed.size());
    bool in_run = false;
    for (QChar c : trimmed) {
        // An underscore in the input is a name character and is copied as it is, so underscores
        // typed in a row inside a name are not merged.
        if (is_name_char(c)) {
            out += c;
            in_run = false;
        } else if (!in_run) {
            out += u'_';
            in_run = true;
        }
    }
    qsizetype start = 0;
    qsizetype end = out.size();
    while (start < end && out[start] == u'_')
        ++start;
    while (end > start && out[end - 1] == u'_')
        --end;
    return out.mid(start, end - start);
}

QString sanitize_device_prefix(const QString& name)
{
    const QString out = identifier_runs(name);
    // The fallback guarantees a non-empty result, which device_name_problem relies on when it
    // reads the first character. All names without a usable character share this one prefix.
    return out.isEmpty() ? QStringLiteral("Device") : out;
}

std::optional<QString> device_name_problem(const QString& name)
{
    const QString prefix = sanitize_device_prefix(name);
    // A prefix of a digit first ("2nd_RIO") stays a device's, as it always
    // has: the logic made for it binds its tags to local names.
    if (prefix.front().isDigit())
        return std::nullopt;
    if (const std::optional<QString> problem = tag_name_problem(prefix))
        return QStringLiteral("would name its tags ") + prefix + QStringLiteral(".*: ") + *problem;
    return std::nullopt;
}

QString device_tag_prefix(const Dict& module)
{
    // A device whose name key is present but empty keeps the "Device" prefix
    // its tags were generated with; only a record without the key uses its id.
    return sanitize_device_prefix(module.get(u"name", module.get(u"device_id")).to_text());
}

QString device_field_slug(const Dict& field, const QString& kind)
{
    // An unnamed field is called after its table and offset, so PB at offset 12 gives PB12 and a
    // missing offset gives PB0. Moving such a field therefore renames its tags. A negative offset
    // goes through the sanitizer too: PB-3 becomes PB_3.
    const Value name = field.get(u"name");
    if (name.truthy())
        return sanitize_device_prefix(name.to_text());
    const Value offset = field.get(u"offset", Value(0));
    // A boolean offset is kept out of the number conversion and appears by its text instead.
    const std::optional<std::int64_t> whole = offset.is_bool() ? std::nullopt : offset.to_int_exact();
    return sanitize_device_prefix(kind + (whole ? QString::number(*whole) : offset.to_text()));
}

QString device_tag_name(const QString& prefix, const QString& field_slug, DeviceTagPart part, std::int64_t index)
{
    // The three forms are RIO1.Status, RIO1.Status.Bit3 and RIO1.Temps[2].
    QString name = prefix + u'.' + field_slug;
    if (part == DeviceTagPart::Bit)
        name += QStringLiteral(".Bit") + QString::number(index);
    else if (part == DeviceTagPart::Element)
        name += u'[' + QString::number(index) + u']';
    return name;
}

namespace {

// "Write" for an "Output" override, "Read" for any other override, the
// field's own direction when none is stored.
QString mapping_direction(const Value& override_value, const Dict& field)
{
    // An override that is not a string is treated like an empty one, so the field's own direction
    // applies.
    const QString text = override_value.is_string() ? override_value.as_string() : QString();
    if (text.isEmpty())
        return str(Value(field), u"direction", QStringLiteral("Read"));
    return text == u"Output" ? QStringLiteral("Write") : QStringLiteral("Read");
}

Dict mapping_record(const QString& raw_tag, const QString& bridge_tag, const QString& direction,
                    const QString& data_type, const QString& device_name)
{
    return Dict{{QStringLiteral("raw_tag"), Value(raw_tag)},
                {QStringLiteral("bridge_tag"), Value(bridge_tag)},
                {QStringLiteral("direction"), Value(direction)},
                {QStringLiteral("data_type"), Value(data_type)},
                {QStringLiteral("device_name"), Value(device_name)}};
}

}  // namespace

// Reads the same records as the generator but skips modules and fields that are not dicts instead
// of failing on them. Process fields of a device come before its config fields.
List collect_all_mappings(const List& modules)
{
    List out;
    for (const Value& m : modules) {
        if (!m.is_dict())
            continue;
        const Dict module = m.as_dict();
        const QString prefix = device_tag_prefix(module);
        const QString device_name = str(m, u"name");
        for (const bool process : {true, false}) {
            const QString kind = process ? QStringLiteral("PB") : QStringLiteral("CB");
            for (const Value& f : list_of(m, process ? u"process_bytes" : u"config_bytes")) {
                if (!f.is_dict())
                    continue;
                const Dict field = f.as_dict();
                const bool text_protocol = names_text_fields(str(m, u"protocol"));
                const QString data_type = field_data_type(field, text_protocol);
                // Going through field_tags keeps raw_tag equal to the name the tag is generated
                // under; a name built separately here could point to a tag that does not exist.
                const FieldTags tags =
                    field_tags(prefix, field, kind, text_protocol, data_type, integer(f, u"length", 1));
                // A whole tag has one mapping, taken from mapped_tag; an empty or blank text means
                // it is not mapped.
                if (tags.part == DeviceTagPart::Whole) {
                    const QString bridge = str(f, u"mapped_tag").trimmed();
                    if (!bridge.isEmpty())
                        out.append(Value(mapping_record(tags.name(), bridge,
                                                        mapping_direction(field.get(u"assign_direction"), field),
                                                        data_type, device_name)));
                    continue;
                }
                // One mapping per named entry of the index map that is one
                // of the generated bits or elements.
                const bool bits = tags.part == DeviceTagPart::Bit;
                const Dict dirs = dict_of(f, bits ? u"bit_assign_direction" : u"array_assign_direction");
                // The keys are indexes stored as text, and the output follows the order of this
                // dict rather than the numeric order.
                for (const auto& entry : dict_of(f, bits ? u"bit_mapped_tags" : u"array_mapped_tags")) {
                    const QString bridge = entry.second.to_text().trimmed();
                    bool ok = false;
                    const std::int64_t index = entry.first.toLongLong(&ok);
                    // Entries can outlast a change of length: when a field shrinks from 16 bits to
                    // 8, stored indexes 8 to 15 no longer have a tag and are left out here.
                    if (bridge.isEmpty() || !ok || index < 0 || index >= tags.count)
                        continue;
                    // The direction is looked up by the original key text, not the parsed number,
                    // so both dicts must spell an index the same way.
                    out.append(Value(mapping_record(tags.name(index), bridge, mapping_direction(dirs.get(entry.first), field),
                                                    bits ? QStringLiteral("BOOL") : data_type, device_name)));
                }
            }
        }
    }
    return out;
}

QString default_register_kind(const QString& data_type)
{
    return data_type == u"BOOL" ? QStringLiteral("Coil") : QStringLiteral("Holding Register");
}

QString _modbus_address(std::int64_t offset, const QString& register_kind)
{
    // Offsets are zero-based and the base turns them into the numbers shown in the address: coil 0
    // becomes CO:1 and input register 5 becomes IR:30006. An unknown kind gets an HR address.
    const ModbusKind& found = modbus_kind(register_kind);
    return QString(found.prefix) + u':' + QString::number(add_checked(found.base, offset));
}

TagGenerationResult generate_tags_for_module(const Dict& module, const List& existing_tags)
{
    const Value device_id = required(Value(module), QStringLiteral("device_id"));
    // Refused before the existing tags are examined. Such a device gets its tags through
    // apply_imported_tags_for_module, which does not test the protocol.
    if (module.get(u"protocol").to_text() == u"mitsubishi")
        throw TagGenerationError(kMitsubishiMessage.toStdString());
    Split split = split_existing(existing_tags, device_id);
    Generator gen(module, device_id, split);

    // Process fields are added before config fields. This fixes the order of the new tags and
    // decides which of two equal names is taken first and which is reported as the clash.
    for (const auto& [list_key, kind] : {std::pair{QStringLiteral("process_bytes"), QStringLiteral("PB")},
                                         std::pair{QStringLiteral("config_bytes"), QStringLiteral("CB")}}) {
        const Value fields = module.get(list_key);
        if (!fields.is_list())
            continue;
        // A field that is no dict is treated as an empty one and still yields a tag from the
        // defaults: in a byte map, an INT of length 1 at offset 0 called PB0 or CB0.
        for (const Value& field : fields.as_list())
            gen.add_field(field.is_dict() ? field.as_dict() : Dict(), kind);
    }
    // Must come before the result is built, because a clashing tag was left out of gen.tags() and
    // the list would be incomplete.
    if (!gen.conflicts().isEmpty())
        throw TagGenerationError(
            (QStringLiteral("Tag name conflicts (already used by another tag): ") + gen.conflicts().join(u", "))
                .toStdString());

    TagGenerationResult result;
    result.removed = removed_names(split.own_names, gen.names());
    // Kept tags come first and the device's new tags follow at the end, so regenerating a device
    // moves its tags behind those of the others.
    result.tags = split.kept;
    for (const Value& tag : gen.tags())
        result.tags.append(tag);
    return result;
}

// Replaces the device's tags with the records stored under imported_tags. Names are taken as they
// are, without a prefix, sanitizing or a test against the kept tags.
TagGenerationResult apply_imported_tags_for_module(const Dict& module, const List& existing_tags)
{
    const Value device_id = required(Value(module), QStringLiteral("device_id"));
    Split split = split_existing(existing_tags, device_id);

    TagGenerationResult result;
    result.tags = split.kept;
    QSet<QString> new_names;
    const Value imported = module.get(u"imported_tags");
    // Without a list there are no new tags, so all former tags of the device are dropped and
    // reported as removed.
    if (imported.is_list()) {
        for (const Value& record : imported.as_list()) {
            // This also throws for a record that is not a dict, so the as_dict calls below are
            // reached only with a dict.
            new_names.insert(required(record, QStringLiteral("name")).to_text());
            Dict copy;
            for (const auto& [key, value] : record.as_dict())
                copy.set(key, value);
            // Set after the copying so that this device's id replaces one the imported record may
            // carry. Otherwise the next split would assign the tag to another owner.
            copy.set(QStringLiteral("device_id"), device_id);
            // A record without array_dim gets 1, as a whole generated tag does.
            copy.set(QStringLiteral("array_dim"), record.as_dict().get(u"array_dim", Value(1)));
            result.tags.append(Value(copy));
        }
    }
    result.removed = removed_names(split.own_names, new_names);
    return result;
}

}  // namespace hmi::comms

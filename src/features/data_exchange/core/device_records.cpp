/*
 * Builds and copies device records as plain Dicts, and translates protocol keys into combo rows
 * and import pages. Uniqueness rests on sets the caller passes in: device_ids and device_names
 * collect what a list of modules already uses, and the id and name generators step past those
 * entries. Copying ties the parts together: it clones a record, draws an id, derives a name,
 * empties the tag mappings and then prefixes the imported tags with that new name. No state is
 * kept between calls, so a set gathered before a device was added won't protect against that
 * device.
 */
#include "features/data_exchange/core/device_records.h"

#include "core/record.h"

#include <QUuid>

namespace hmi::data_exchange {

// Matching is exact and case-sensitive. Disabled rows match too, so "profinet" gives row 11, while
// an empty or unlisted key falls back to row 1.
int protocol_row(const QString& key)
{
    for (std::size_t i = 0; i < PROTOCOLS.size(); ++i) {
        if (key == PROTOCOLS[i].key)
            return int(i);
    }
    return UNKNOWN_PROTOCOL_ROW;
}

QString protocol_key(int row)
{
    // The sign is tested before the cast to an unsigned index, so -1, Qt's index for no selection,
    // gives an empty key.
    if (row < 0 || row >= int(PROTOCOLS.size()))
        return {};
    return PROTOCOLS[std::size_t(row)].key;
}

// is_import_protocol is derived from this result, so a protocol given a page here counts as an
// import protocol there as well.
ImportPage import_page_of(const QString& protocol)
{
    if (protocol == u"ab_plc")
        return ImportPage::Logix;
    if (protocol == u"siemens")
        return ImportPage::S7;
    if (protocol == u"mitsubishi")
        return ImportPage::Melsec;
    return ImportPage::None;
}

bool register_kind_ignored(const QString& protocol)
{
    static const QSet<QString> ignored{QStringLiteral("raw_tcp"),     QStringLiteral("ethernet_ip"),
                                       QStringLiteral("pfeiffer_asi35"), QStringLiteral("raw_serial"),
                                       QStringLiteral("ascii_tcp"),   QStringLiteral("opcua")};
    return ignored.contains(protocol);
}

QString _new_device_id(const QSet<QString>& taken, const std::function<QString()>& draw)
{
    // The loop ends only on a free id, so a `draw` that keeps repeating a taken value never
    // returns.
    for (;;) {
        // Id128 is the form without braces or dashes, so the first eight characters are all hex
        // digits.
        const QString hex = draw ? draw() : QUuid::createUuid().toString(QUuid::Id128);
        QString id = QStringLiteral("dev_") + hex.left(8).toLower();
        if (!taken.contains(id))
            return id;
    }
}

// Only the id is made unique; two new devices both get the name "New Device".
Dict _new_module(const QSet<QString>& taken_ids)
{
    Dict connection;
    connection.set(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    connection.set(QStringLiteral("port"), 502);
    connection.set(QStringLiteral("unit_id"), 1);
    Dict m;
    m.set(QStringLiteral("device_id"), _new_device_id(taken_ids));
    m.set(QStringLiteral("name"), QStringLiteral("New Device"));
    m.set(QStringLiteral("enabled"), true);
    m.set(QStringLiteral("interface"), QStringLiteral("Ethernet"));
    m.set(QStringLiteral("protocol"), QStringLiteral("modbus_tcp"));
    m.set(QStringLiteral("connection"), connection);
    m.set(QStringLiteral("poll_interval_ms"), 500);
    m.set(QStringLiteral("poll_enable_tag"), QString());
    m.set(QStringLiteral("process_bytes"), List());
    m.set(QStringLiteral("config_bytes"), List());
    m.set(QStringLiteral("imported_tags"), List());
    m.set(QStringLiteral("imported_file_path"), QString());
    return m;
}

QString _next_copy_name(const QString& name, const QSet<QString>& taken)
{
    // Only trailing ASCII digits count as the number: "A1_07" splits into "A1_" and "07", and an
    // all-digit name leaves an empty stem.
    qsizetype cut = name.size();
    while (cut > 0 && name[cut - 1] >= u'0' && name[cut - 1] <= u'9')
        --cut;
    const QString digits = name.mid(cut);
    QString stem = name.left(cut);
    qsizetype width = 1;
    // The counter is kept as decimal text, so a name of any number of
    // digits counts on without overflowing.
    QString counter;
    // Adds one with carry from the right: "199" becomes "200", and "99" turns to "00" before a 1
    // is prepended to make "100".
    const auto increment = [](QString& n) {
        qsizetype i = n.size() - 1;
        while (i >= 0 && n[i] == u'9') {
            n[i] = u'0';
            --i;
        }
        if (i < 0)
            n.prepend(u'1');
        else
            n[i] = QChar(n[i].unicode() + 1);
    };
    if (!digits.isEmpty()) {
        width = digits.size();
        counter = digits;
        increment(counter);
        // Leading zeros of the digits are padding, not part of the number.
        while (counter.size() > 1 && counter[0] == u'0')
            counter.remove(0, 1);
    } else {
        stem = name + u'_';
        counter = QStringLiteral("2");
    }
    for (;;) {
        // Padding restores the original width but never truncates: "SRX_09" gives "SRX_10", and
        // "SRX_99" grows to "SRX_100".
        const QString candidate = stem + counter.rightJustified(width, u'0');
        if (!taken.contains(candidate))
            return candidate;
        increment(counter);
    }
}

Dict copy_module(const Dict& module, const QSet<QString>& taken_names, const QSet<QString>& taken_ids)
{
    Dict copy = module.deep_copy();
    QSet<QString> ids = taken_ids;
    // The source's own id is added, so the copy differs from it even when the caller leaves
    // `taken_ids` empty.
    ids.insert(str(module, u"device_id"));
    copy.set(QStringLiteral("device_id"), _new_device_id(ids));
    QString source_name = str(module, u"name");
    // An unnamed source counts on from "Device", so its first copy is "Device_2".
    if (source_name.isEmpty())
        source_name = QStringLiteral("Device");
    const QString name = _next_copy_name(source_name, taken_names);
    copy.set(QStringLiteral("name"), name);
    copy.set(QStringLiteral("enabled"), false);
    for (const QStringView table : {u"process_bytes", u"config_bytes"}) {
        for (Value& field : list_of(copy, table)) {
            if (!field.is_dict())
                continue;
            Dict f = field.as_dict();
            for (const MappingKey& k : FIELD_MAPPING_KEYS) {
                const QString key = k.key;
                // Only keys already present are emptied, so a field gains no mapping keys it
                // lacked.
                if (f.contains(key))
                    f.set(key, k.is_map ? Value(Dict()) : Value(QString()));
            }
        }
    }
    // _prefixed_tags doesn't check for an existing prefix, so it is fed the raw list rather than
    // the copied imported_tags.
    if (const Value* raw = copy.find(u"imported_tags_raw"); raw && raw->is_list())
        copy.set(QStringLiteral("imported_tags"), _prefixed_tags(raw->as_list(), name));
    return copy;
}

List _prefixed_tags(const List& tags, const QString& device_name)
{
    List out;
    out.reserve(tags.size());
    const QString prefix = device_name + u':';
    for (const Value& tag : tags) {
        // An entry that is no dict becomes an empty record, which keeps the output as long as the
        // input; its name is then just the prefix, such as "SRX_2:".
        Dict entry = tag.is_dict() ? tag.as_dict().deep_copy() : Dict();
        entry.set(QStringLiteral("name"), prefix + str(entry, u"name"));
        const QString instance = str(entry, u"udt_instance");
        if (!instance.isEmpty())
            entry.set(QStringLiteral("udt_instance"), prefix + instance);
        out.append(entry);
    }
    return out;
}

// Duplicate ids collapse into one entry.
QSet<QString> device_ids(const List& modules)
{
    QSet<QString> out;
    for (const Value& m : modules)
        out.insert(str(m, u"device_id"));
    return out;
}

QSet<QString> device_names(const List& modules)
{
    QSet<QString> out;
    for (const Value& m : modules)
        out.insert(str(m, u"name"));
    return out;
}

}  // namespace hmi::data_exchange

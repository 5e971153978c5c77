/*
 * Holds the widget-free rules of the connection dialog. When a saved connection is reopened, it
 * finds the tab, picks the tags to list and reads saved numbers; when the dialog is confirmed, it
 * turns one tab's values into the request, prefixing the tags on the way. The functions keep no
 * state and hand their results back as new values.
 */
#include "features/main_connection/core/connection_request.h"

#include "core/record.h"

#include <cmath>

namespace hmi::main_connection {

namespace {

// Indexed by the enum's number, so the order must match ConnectionTab.
constexpr const char* kDriverTypes[] = {"ab_plc", "siemens", "mitsubishi", "soft_plc"};

}  // namespace

QString driver_type_of(ConnectionTab tab)
{
    return QString::fromLatin1(kDriverTypes[int(tab)]);
}

std::optional<ConnectionTab> tab_of(const QString& driver_type)
{
    // The bound equals the length of kDriverTypes; a new driver type needs both changed. The
    // comparison is exact, including case.
    for (int i = 0; i < 4; ++i)
        if (driver_type == QLatin1StringView(kDriverTypes[i]))
            return ConnectionTab(i);
    return std::nullopt;
}

List prefill_tags(const List& known_tags)
{
    List out;
    for (const Value& tag : known_tags) {
        if (str(tag, u"name").toLower().startsWith(u"sim:"))
            continue;
        // A Data Exchange device's tags belong to that device, not to the
        // main connection.
        if (!str(tag, u"device_id").isEmpty())
            continue;
        // Internal tags live in the panel and were never imported from the
        // PLC: sent back with the request they would come back prefixed, as
        // new tags beside themselves.
        if (flag(tag, u"internal", false))
            continue;
        out.append(tag);
    }
    return out;
}

List prefixed_tags(const List& tags, const QString& plc_name)
{
    if (plc_name.isEmpty())
        return List(std::vector<Value>(tags.begin(), tags.end()));
    const QString prefix = plc_name + QLatin1Char(':');
    // The colon is part of the test. With "PLC1", "Motor" becomes "PLC1:Motor" and "PLC1:Motor"
    // stays, while "PLC10:Motor" does not count as prefixed.
    auto with_prefix = [&](const QString& name) { return name.startsWith(prefix) ? name : prefix + name; };
    List out;
    out.reserve(tags.size());
    for (const Value& tag : tags) {
        // Entries that are not records pass through, so the result has as many entries as the
        // input.
        if (!tag.is_dict()) {
            out.append(tag);
            continue;
        }
        // Copied key by key, so the set calls below do not reach the caller's record.
        Dict copy;
        for (const auto& [key, value] : tag.as_dict())
            copy.set(key, value);
        copy.set(QStringLiteral("name"), with_prefix(str(tag, u"name")));
        const QString instance = str(tag, u"udt_instance");
        if (!instance.isEmpty())
            copy.set(QStringLiteral("udt_instance"), with_prefix(instance));
        out.append(copy);
    }
    return out;
}

std::optional<qint64> saved_integer(const Value& v)
{
    if (v.is_int())
        return v.as_int();
    if (v.is_float()) {
        const double d = v.as_float();
        // Below 9e15 a double still holds every whole number exactly and the cast cannot overflow.
        // 3.0 gives 3; 3.5, infinity and NaN give none.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9e15)
            return qint64(d);
        return std::nullopt;
    }
    if (v.is_string()) {
        bool ok = false;
        // Blanks around the number are allowed, so " 2 " gives 2, but "2.0" is not an integer text
        // and gives none.
        const qint64 n = v.as_string().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

Dict build_request(ConnectionTab tab, const TabValues& values)
{
    // Trimmed once for both uses, so the prefix on the tags and the saved plc_name are the same
    // text.
    const QString plc_name = values.plc_name.trimmed();
    Dict request;
    switch (tab) {
    case ConnectionTab::AbPlc:
        request.set(QStringLiteral("host"), values.host.trimmed());
        request.set(QStringLiteral("slot"), values.slot);
        break;
    case ConnectionTab::Siemens:
        request.set(QStringLiteral("host"), values.host.trimmed());
        request.set(QStringLiteral("rack"), values.rack);
        request.set(QStringLiteral("slot"), values.slot);
        break;
    case ConnectionTab::Mitsubishi:
        request.set(QStringLiteral("host"), values.host.trimmed());
        request.set(QStringLiteral("port"), values.port);
        request.set(QStringLiteral("series"), values.series);
        break;
    case ConnectionTab::SoftPlc:
        break;
    }
    request.set(QStringLiteral("imported_tags"), prefixed_tags(values.tags, plc_name));
    request.set(QStringLiteral("imported_file_path"), values.file_path.trimmed());
    request.set(QStringLiteral("plc_name"), plc_name);
    // For the other two tabs the key is absent, not an empty list.
    if (tab == ConnectionTab::AbPlc || tab == ConnectionTab::SoftPlc)
        request.set(QStringLiteral("udt_defs"),
                    List(std::vector<Value>(values.new_udt_defs.begin(), values.new_udt_defs.end())));
    return request;
}

}  // namespace hmi::main_connection

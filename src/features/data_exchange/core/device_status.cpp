/*
 * Turns what is known about a device's link into the texts and colours shown to the user, and
 * works out which addresses its record would read. The overloads that take a DeviceIOManager only
 * collect its answers and pass them to the plain-value overloads, which hold the rules.
 * mapped_addresses asks maps_fields first, so tag generation runs only for a record that maps
 * something. No state is kept between calls.
 */
#include "features/data_exchange/core/device_status.h"

#include "comms/device_io_manager.h"
#include "comms/kit/device_tags.h"
#include "core/record.h"
#include "features/data_exchange/core/device_records.h"

#include <QSet>

#include <cmath>

namespace hmi::data_exchange {

QString status_mark(bool healthy, bool answered)
{
    // A reply counts only while the link is healthy: healthy=false with answered=true still ends
    // at the empty circle.
    if (healthy && answered)
        return QStringLiteral("\u25CF");
    if (healthy)
        return QStringLiteral("\u25D0");
    return QStringLiteral("\u25CB");
}

QString status_mark(const comms::DeviceIOManager& manager, const QString& device_id)
{
    return status_mark(manager.is_actually_connected(device_id), manager.has_answered(device_id));
}

StatusLabel status_label(bool present, bool healthy, bool answered, const Dict& diagnostics, bool nothing_mapped)
{
    StatusLabel out;
    // The order of the branches matters. A reply wins over nothing_mapped, and present is looked
    // at only once healthy is false, so a driver whose link has dropped reads as reconnecting
    // rather than not connected.
    if (healthy && answered) {
        out.text = QStringLiteral("Connected");
        out.colour = QStringLiteral("#2f9e44");
    } else if (healthy && nothing_mapped) {
        out.text = QStringLiteral("Link open \u2014 nothing mapped to read yet");
        out.colour = QStringLiteral("#b8860b");
    } else if (healthy) {
        out.text = QStringLiteral("Link open \u2014 no reply from device yet");
        out.colour = QStringLiteral("#b8860b");
    } else if (present) {
        out.text = QStringLiteral("Reconnecting\u2026");
        out.colour = QStringLiteral("#b8860b");
    } else {
        out.text = QStringLiteral("Not connected");
        out.colour = QStringLiteral("#5577aa");
    }
    // The button follows present alone, so a device that is still reconnecting can be
    // disconnected.
    out.button = present ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
    const auto yes_no = [&](QStringView key) {
        return flag(diagnostics, key) ? QStringLiteral("Yes") : QStringLiteral("No");
    };
    QStringList lines;
    lines << QStringLiteral("Device has replied: ") +
                 (answered || flag(diagnostics, u"answered") ? QStringLiteral("Yes") : QStringLiteral("No"));
    lines << QStringLiteral("Poll thread alive: ") + yes_no(u"poll_thread_alive");
    const Value age = diagnostics.get(u"seconds_since_last_poll");
    // A missing or non-numeric age becomes nullopt and is shown as "never". The isfinite test
    // below also keeps infinity and NaN away from the integer cast, which is undefined for them;
    // 12.9 is shown as "12s ago".
    const std::optional<double> seconds = age.is_number() ? age.to_double() : std::nullopt;
    lines << QStringLiteral("Last poll attempt: ") +
                 (seconds && std::isfinite(*seconds) ? QString::number(qint64(std::floor(*seconds))) + QStringLiteral("s ago")
                                                     : QStringLiteral("never"));
    lines << QStringLiteral("Consecutive failed cycles: ") +
                 QString::number(integer(diagnostics, u"consecutive_failed_cycles"));
    const QString error = str(diagnostics, u"last_error");
    if (!error.isEmpty())
        lines << QStringLiteral("Last error: ") + error;
    out.tooltip = lines.join(u'\n');
    return out;
}

StatusLabel status_label(const comms::DeviceIOManager& manager, const QString& device_id, bool replied,
                         bool nothing_mapped)
{
    // A reply from either source is enough, so the window's own read can turn the label to
    // "Connected" before the manager has seen an answer.
    return status_label(manager.is_connected(device_id), manager.is_actually_connected(device_id),
                        replied || manager.has_answered(device_id), manager.diagnostics(device_id), nothing_mapped);
}

QString status_style(const QString& colour)
{
    return QStringLiteral("color:") + colour + QStringLiteral("; font-size:9pt;");
}

bool maps_fields(const Dict& module)
{
    if (is_import_protocol(str(module, u"protocol")))
        return !list_of(module, u"imported_tags").empty();
    return !list_of(module, u"process_bytes").empty() || !list_of(module, u"config_bytes").empty();
}

QStringList mapped_addresses(const Dict& module)
{
    if (!maps_fields(module))
        return {};
    comms::TagGenerationResult made;
    // Only these two failures mean "no addresses"; any other exception reaches the caller.
    try {
        made = is_import_protocol(str(module, u"protocol")) ? comms::apply_imported_tags_for_module(module, List())
                                                            : comms::generate_tags_for_module(module, List());
    } catch (const comms::TagGenerationError&) {
        return {};
    } catch (const comms::MissingKeyError&) {
        return {};
    }
    QStringList out;
    // QSet has no useful order, so it only answers "already listed?" while the list keeps the
    // order of first appearance: A, B, A gives A, B.
    QSet<QString> seen;
    for (const Value& t : made.tags) {
        const QString address = str(t, u"plc_address");
        if (!address.isEmpty() && !seen.contains(address)) {
            seen.insert(address);
            out << address;
        }
    }
    return out;
}

}  // namespace hmi::data_exchange

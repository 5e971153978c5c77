// Everything a TagRoutes table tells about its tags, as comparable text: two
// tables with the same facts route every name the same way.
#pragma once

#include "runtime/tag_routes.h"

#include <QStringList>

namespace hmi::test {

inline QStringList route_facts(const TagRoutes& routes)
{
    QStringList out;
    for (const RoutedTag& t : routes.entries()) {
        out << QStringLiteral("%1 type=%2 kind=%3 addr=%4 route=%5:%6 internal=%7 retentive=%8 bit=%9/%10/%11 "
                              "problem=%12 record=%13 initial=%14")
                   .arg(t.name, t.data_type, QString::number(int(t.kind)), t.address,
                        QString::number(int(t.route.kind)), t.route.device_id, QString::number(t.internal),
                        QString::number(t.retentive), t.bit_source, QString::number(t.bit_index),
                        QString::number(t.source_width))
                   .arg(t.problem, Value(t.record).repr(), QString::number(t.initial_value_given));
        if (routes.find(t.name) != &t)
            out << QStringLiteral("%1 is not found at its own entry").arg(t.name);
        for (const auto& [bit, index] : routes.bit_tags_of(t.name))
            out << QStringLiteral("%1 has bit tag %2 at %3").arg(t.name, bit, QString::number(index));
        if (routes.receive_bits().contains(t.name))
            out << QStringLiteral("%1 receives bit %2").arg(t.name, QString::number(routes.receive_bits().value(t.name)));
    }
    out << routes.problems();
    for (const std::size_t at : routes.internal_positions())
        out << QStringLiteral("internal at %1: %2").arg(at).arg(routes.entries()[at].name);
    for (const std::size_t at : routes.initial_value_positions())
        out << QStringLiteral("initial value at %1: %2").arg(at).arg(routes.entries()[at].name);
    return out;
}

}  // namespace hmi::test

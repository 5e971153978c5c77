// SCALE calls as statements on a SCALE tag and the SCL instruction, which is
// how Studio 5000 rescales a value.
#pragma once

#include "logic/export/studio5000/string_rewrite.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace hmi::logic::studio5000 {

struct ScaleResult {
    QString body;
    NewTags instances;  // (instance name, "SCALE"), in creation order
};

// Every statement of a line whose code holds "SCALE(" goes through
// rockwellize_one_scale_statement and stands on a line of its own; a
// comment stays as written beside the statement it follows.
ScaleResult rockwellize_scale(const QString& body, const QString& routine_name, QSet<QString>& taken,
                              QStringList& warnings);

struct ScaleStatement {
    QStringList lines;
    std::optional<std::pair<QString, QString>> instance;
};

// "Dest := SCALE(v, inMin, inMax, outMin, outMax);" as seven lines on the
// instance "<Dest>_SCL" (".", "[" and "]" of a member or element destination
// as "_"), added to `taken`; any other statement unchanged with a warning.
// `next_suffix` (by instance base name) lets the instances of one
// destination be named without trying every name the earlier ones took.
ScaleStatement rockwellize_one_scale_statement(const QString& stmt, const QString& routine_name,
                                               QSet<QString>& taken, QStringList& warnings,
                                               QHash<QString, int>* next_suffix = nullptr);

}  // namespace hmi::logic::studio5000

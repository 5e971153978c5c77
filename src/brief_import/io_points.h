// The brief's I/O list as numbered I/O points.
//
// A point's index counts the accepted rows of its kind in I/O-list order; it
// is the number recipes and the applied project store for the point, so new
// channels are appended to the list, never inserted. Spare channels
// ("Spare 1") and repeated names get their device's tag prefix in front, so
// the same name on two devices never collides.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace hmi::brief {

struct IoPoint {
    QString kind;       // "DI", "DO", "AI" or "AO"
    QString device;     // device_key of the row's device; empty: none
    QString member;     // the member inside the kind's tag group
    QString tag;        // group + "." + member
    QString data_type;  // of the kind
    QString desc;       // may be empty
    std::int64_t index = 0;  // from 1, per kind
    QString address;    // the row's address, trimmed; carried only
};

// The tag group of a kind ("INPUTS", "OUTPUTS", "INPUTS_ANALOG",
// "OUTPUTS_ANALOG"), or empty for a text that is no kind.
QStringView group_for_kind(QStringView kind);
// The data type of a kind ("BOOL" or "REAL"), or empty.
QStringView type_for_kind(QStringView kind);

// Whether the trimmed name is a spare name ("spare", any run of "_" and
// blanks, digits, nothing else; any case); *digits gets the digits as
// written.
bool is_spare_name(const QString& name, QString* digits = nullptr);

// The points of the brief's I/O list, in its order. The sections `tags` and
// `io` are required (BriefKeyError); a row that is no object or a value of
// the wrong kind is a BriefValueError. Rows of another kind are skipped.
std::vector<IoPoint> io_points(const Value& brief);

}  // namespace hmi::brief

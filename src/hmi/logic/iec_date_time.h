// Reader of the IEC date-and-time literal form for DT# literals.
//
// Kept apart so that it can give way to the project's date-time value module
// once that exists: it only knows the one form the Structured Text grammar
// lets through.
#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

namespace hmi::logic {

// "DT#" or "DATE_AND_TIME#" (any letter case), then year-month-day-hour:minute
// with optional ":seconds" and ".fraction" (1 to 3 digits, filled up on the
// right to milliseconds). Returns local wall-clock milliseconds since
// 1970-01-01 00:00:00, or nothing when the text has another shape or names a
// date or time that does not exist (month 13, 31 February, hour 24, year 0).
std::optional<std::int64_t> read_iec_date_time(QStringView text);

}  // namespace hmi::logic

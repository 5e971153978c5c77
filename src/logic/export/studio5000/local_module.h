// The local controller module block of an L5X export, and the time stamp
// its date attributes carry.
#pragma once

#include <QDateTime>
#include <QString>

namespace hmi::logic::studio5000 {

inline constexpr char16_t kDefaultProcessorType[] = u"1769-L18ER-BB1B";
inline constexpr int kDefaultMinorRev = 12;

// The Modules block taken from a real export of this controller type and
// firmware, or empty text for any combination not on file: no guessed
// hardware is ever written.
QString build_local_module_xml(const QString& processor_type, int major_rev, int minor_rev);

// "%a %b %d %H:%M:%S %Y" of `local_time` in English whatever the locale
// ("Tue Dec 02 08:05:09 2025").
QString now_str(const QDateTime& local_time);

}  // namespace hmi::logic::studio5000

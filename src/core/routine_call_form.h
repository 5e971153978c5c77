// The name a CALL statement reaches a routine by.
#pragma once

#include <QString>

namespace hmi {

// A routine's name as a CALL spells it: every run of blanks, which no CALL
// can hold, as one "_" ("Fill Tank" is called as Fill_Tank). Other names
// as they stand. The soft PLC, both exports and the CALL lines written into
// Main all go by it.
inline QString routine_call_form(const QString& routine_name)
{
    QString out;
    out.reserve(routine_name.size());
    bool blank = false;
    for (const QChar c : routine_name) {
        if (c.isSpace()) {
            if (!blank)
                out += u'_';
            blank = true;
        } else {
            out += c;
            blank = false;
        }
    }
    return out;
}

}  // namespace hmi

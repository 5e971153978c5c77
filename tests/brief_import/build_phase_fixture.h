// Running the build's phases on a brief of a few lines, and reading what
// they made.
#pragma once

#include "brief_import/brief_builder.h"
#include "brief_import/build_alarms.h"
#include "brief_import/build_devices.h"
#include "brief_import/build_security.h"
#include "brief_import/build_sequences.h"
#include "brief_import/build_tags.h"
#include "brief_import/build_udts.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Texts as text in the failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l)
        *os << "\n  \"" << s.toStdString() << '"';
    *os << '}';
}

namespace hmi::brief::test {

// The brief of the project "Cell" with the given sections (the text inside
// the braces of the top-level object, without them).
inline Value cell_brief(const char* sections = "")
{
    QString body = QString::fromUtf8(sections);
    return json_parse(QStringLiteral(R"({"project": {"project_name": "Cell"})")
                      + (body.isEmpty() ? QString() : QStringLiteral(", ") + body) + u'}');
}

// The phases in build order, up to and including `last`.
enum class Upto { Alarms, Sequences, Udts, Security };

inline BuildState run_phases(const Value& brief, Upto last)
{
    BuildState s = build_setup(brief);
    build_devices(s);
    build_io_tags(s);
    build_brief_alarms(s, brief);
    build_actuators(s, brief);
    build_alarm_tags(s);
    if (last == Upto::Alarms)
        return s;
    build_sequences(s, brief);
    if (last == Upto::Sequences)
        return s;
    build_brief_tags(s);
    if (last == Upto::Udts)
        return s;
    build_security(s, brief);
    return s;
}

// The same for the brief of "Cell" with these sections.
inline BuildState run_phases(const QString& sections, Upto last)
{
    return run_phases(cell_brief(sections.toUtf8().constData()), last);
}

inline QStringList names_of(const TagList& t, const QString& prefix = QString())
{
    QStringList names;
    for (const Value& tag : t.tags) {
        const QString n = tag.as_dict().get(u"name").as_string();
        if (n.startsWith(prefix))
            names.append(n);
    }
    return names;
}

inline Dict tag_named(const TagList& t, const QString& name)
{
    for (const Value& tag : t.tags)
        if (tag.as_dict().get(u"name") == Value(name))
            return tag.as_dict();
    return Dict();
}

}  // namespace hmi::brief::test

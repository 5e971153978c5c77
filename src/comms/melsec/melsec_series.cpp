/*
 * Keeps the table of offered PLC series and looks entries up by exact name; a former name has to
 * pass through current_series_name() first, since find_mitsubishi_series() knows only the table's
 * names.
 */
#include "comms/melsec/melsec_series.h"

namespace hmi::comms::melsec {

const std::vector<MelsecSeries>& mitsubishi_series()
{
    static const std::vector<MelsecSeries> series{
        {QStringLiteral("iQ-F / FX5 (3E)"), QStringLiteral("Q"), true},
        {QStringLiteral("iQ-R (3E)"), QStringLiteral("Q"), false},
        {QStringLiteral("Q / L (3E)"), QStringLiteral("Q"), false},
    };
    return series;
}

QStringList mitsubishi_series_names()
{
    QStringList names;
    for (const MelsecSeries& s : mitsubishi_series())
        names << s.name;
    return names;
}

// The pointer leads into the static table, so callers may keep it but never free it.
const MelsecSeries* find_mitsubishi_series(const QString& name)
{
    for (const MelsecSeries& s : mitsubishi_series())
        if (s.name == name)
            return &s;
    return nullptr;
}

QString current_series_name(const QString& name)
{
    if (name == u"iQ-R / iQ-F (3E)")
        return QStringLiteral("iQ-R (3E)");
    return name;
}

}  // namespace hmi::comms::melsec

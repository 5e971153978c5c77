// The MELSEC PLC series the Mitsubishi connection offers, in the order the
// connection dialogs list them. Each names the MC protocol family and whether
// X and Y devices are numbered in octal on it.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace hmi::comms::melsec {

struct MelsecSeries {
    QString name;
    QString family;  // MC protocol PLC family
    bool xy_octal = false;
};

// "iQ-F / FX5 (3E)", "iQ-R (3E)", "Q / L (3E)", in this order.
const std::vector<MelsecSeries>& mitsubishi_series();
QStringList mitsubishi_series_names();
// The series of that name; none when it is not offered.
const MelsecSeries* find_mitsubishi_series(const QString& name);
// A former series name mapped to its current one ("iQ-R / iQ-F (3E)" is now
// "iQ-R (3E)"); any other name unchanged.
QString current_series_name(const QString& name);

}  // namespace hmi::comms::melsec

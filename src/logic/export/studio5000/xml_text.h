// Tag paths checked against what an export writes, and text encoded for an
// L5X document.
#pragma once

#include "core/value.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

// One member of an inferred data type; `dimension` is 0 for a scalar, N for
// an array of N elements.
struct UdtMember {
    QString name;
    QString data_type;
    int dimension = 0;
    Value initial_value;
};

// One controller tag without a dot in its name.
struct FlatTag {
    QString name;
    QString data_type;
    int dimension = 0;
    QString description;
};

// Data type name to its members, in the order the inference found them.
using UdtGroups = std::vector<std::pair<QString, std::vector<UdtMember>>>;

// "Local:<slot>:I", ":O" or ":C" at the start of a tag path: a Rockwell
// local I/O point rather than a tag.
const QRegularExpression& local_io_alias_re();
// The one shape a binding target resolves in: a name, optionally "." and a
// member name, optionally "[digits]"; captures name, member and index.
const QRegularExpression& alias_target_form_re();

// Whether `target` (a tag path without the export namespace) names a local
// I/O point ("Local:1:I..."), a flat tag, a member of an inferred data type
// or an element of such a member in range. Names compare without case.
bool alias_target_exists(QStringView target, const UdtGroups& udts, const std::vector<FlatTag>& flat_tags);

// Text for an attribute value or element text: &, <, > and " as entities,
// tab, LF and CR as character references (so an attribute value reads back
// with them rather than with spaces); characters XML 1.0 cannot carry
// (other controls, lone surrogates, U+FFFE and U+FFFF) as "?".
QString xml_escape(QStringView text);
// Whether xml_escape(text) is the text as it stands (most names and values).
bool is_xml_plain(QStringView text);

// The pieces appended to `out` with one size change, as one element's
// texts are. (QString's own `+=` of a QStringBuilder makes a long string's
// room twice as large whenever the string is half full.)
template <class... Pieces>
void append_pieces(QString& out, const Pieces&... pieces)
{
    const qsizetype at = out.size();
    out.resize(at + (QStringView(pieces).size() + ...));
    QChar* p = out.data() + at;
    ((p = std::copy_n(QStringView(pieces).data(), QStringView(pieces).size(), p)), ...);
}
// xml_escape(text) appended to `out`.
void append_xml_escaped(QString& out, QStringView text);
// The text in CDATA sections ("]]>" split across two), reading back as the
// text; characters XML 1.0 cannot carry as "?".
QString cdata(QStringView text);
// Whether cdata(text) is the text in one section as it stands.
bool cdata_plain(QStringView text);

}  // namespace hmi::logic::studio5000

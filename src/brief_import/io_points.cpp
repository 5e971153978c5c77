/*
 * Turns the rows of a brief's I/O list into typed, numbered points with full tag names. The KINDS
 * table gives a kind its tag group and data type, for the two public lookups as well as for
 * io_points(). That function remembers the tags produced so far and a counter per kind, so a
 * point's name and index depend on the rows before it.
 */
#include "brief_import/io_points.h"

#include "brief_import/brief_values.h"
#include "brief_import/naming.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <array>

namespace hmi::brief {

namespace {

struct KindRow {
    QStringView kind;
    QStringView group;
    QStringView type;
};

constexpr std::array<KindRow, 4> KINDS{{
    {u"DI", u"INPUTS", u"BOOL"},
    {u"DO", u"OUTPUTS", u"BOOL"},
    {u"AI", u"INPUTS_ANALOG", u"REAL"},
    {u"AO", u"OUTPUTS_ANALOG", u"REAL"},
}};

const KindRow* kind_row(QStringView kind)
{
    // The match is exact and in upper case, so io_points() converts its text first.
    for (const KindRow& row : KINDS)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

}  // namespace

QStringView group_for_kind(QStringView kind)
{
    const KindRow* row = kind_row(kind);
    return row ? row->group : QStringView();
}

QStringView type_for_kind(QStringView kind)
{
    const KindRow* row = kind_row(kind);
    return row ? row->type : QStringView();
}

bool is_spare_name(const QString& name, QString* digits)
{
    static const QRegularExpression spare =
        py_regex(QRegularExpression::anchoredPattern(QStringLiteral("spare[_ ]*(\\d+)")),
                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = spare.match(py_strip(name));
    if (!m.hasMatch())
        return false;
    if (digits)
        *digits = m.captured(1);
    return true;
}

std::vector<IoPoint> io_points(const Value& brief)
{
    const Dict tags = required_section(brief, u"tags");
    const Dict io = required_section(brief, u"io");
    const QString case_style = raw_text(tags, u"case_style");
    const List abbrev = rows(tags, u"abbrev");

    std::vector<IoPoint> points;
    QSet<QString> produced;
    // The keys are views of the KINDS literals, which live as long as the program; a view of the
    // row's own kind text would dangle after its turn.
    QHash<QStringView, std::int64_t> counters;
    for (const Value& v : rows(io, u"io_list")) {
        const Dict row = row_dict(v, u"io_list");
        const QString kind = text(row, u"kind").toUpper();
        const KindRow* k = kind_row(kind);
        if (!k)
            continue;
        IoPoint p;
        p.kind = k->kind.toString();
        p.device = device_key(text(row, u"device"));
        const QString name = text(row, u"tag");
        QString digits;
        const bool spare = is_spare_name(name, &digits);
        p.member = spare ? comms::sanitize_device_prefix(p.device) + QStringLiteral("_Spare_") + digits
                         : style_name(name, case_style);
        const QString group = k->group.toString();
        // Names clash only within a group, so a DI and a DO may share one. The later of two equal
        // names gets the prefix, so list order decides which keeps the plain name.
        if (produced.contains(group + u'.' + p.member))
            p.member = comms::sanitize_device_prefix(p.device) + u'_' + p.member;
        p.tag = group + u'.' + p.member;
        produced.insert(p.tag);
        // Rows skipped above take no number: DI, DO, DI get 1, 1 and 2.
        p.index = ++counters[k->kind];
        p.desc = text(row, u"description");
        // The row's own description wins; otherwise, with the switch on, one is derived from the
        // member as it stands after any prefix.
        if (p.desc.isEmpty() && switch_on(tags, u"descriptions"))
            p.desc = spare ? QStringLiteral("Spare") : describe(p.member, abbrev);
        p.data_type = k->type.toString();
        p.address = text(row, u"address");
        points.push_back(std::move(p));
    }
    return points;
}

}  // namespace hmi::brief

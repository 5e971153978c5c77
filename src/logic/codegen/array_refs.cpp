/*
 * Compiles the tag-name patterns once, splits indirect references and gathers the element indices
 * of flat array tags. Each pattern accessor keeps its regex in a function-local static, built by
 * the first caller and shared as const by later ones. array_groups_from_tags runs tag names
 * through array_element_pattern, while indirect_ref runs an operand through indirect_pattern.
 */
#include "logic/codegen/array_refs.h"

#include "core/pycompat.h"

#include <algorithm>

namespace hmi::logic::codegen {

namespace {

QRegularExpression compiled(const QString& pattern)
{
    QRegularExpression re(pattern);
    re.optimize();
    return re;
}

}  // namespace

const QRegularExpression& ident_pattern()
{
    static const QRegularExpression re =
        compiled(QString(TAG_NAME_ALT) + QStringLiteral("(?:\\[[0-9]+\\])?"));
    return re;
}

const QRegularExpression& array_element_pattern()
{
    static const QRegularExpression re =
        compiled(QRegularExpression::anchoredPattern(QStringLiteral("(.+)\\[([0-9]+)\\]")));
    return re;
}

const QRegularExpression& indirect_pattern()
{
    // [ \t\n\v\f\r]: the ASCII white space.
    static const QRegularExpression re = compiled(QRegularExpression::anchoredPattern(
        QStringLiteral("(.+?)[ \\t\\n\\v\\f\\r]*\\[[ \\t\\n\\v\\f\\r]*(") + TAG_NAME_ALT +
        QStringLiteral(")[ \\t\\n\\v\\f\\r]*\\]")));
    return re;
}

std::optional<IndirectRef> indirect_ref(QStringView name)
{
    // " Line [ Idx ] " gives base "Line" and index tag "Idx": the lazy base group leaves the
    // blanks ahead of the bracket to the pattern.
    const QRegularExpressionMatch m = indirect_pattern().match(py_strip(name));
    if (!m.hasMatch())
        return std::nullopt;
    return IndirectRef{m.captured(1), m.captured(2)};
}

ArrayGroups array_groups_from_tags(const KnownTags& known_tags)
{
    ArrayGroups groups;
    for (const auto& entry : known_tags.entries()) {
        // Only a name that ends in a digit and "]" can match: most tags are
        // plain names, and the regex is far dearer than this test.
        const QString& name = entry.first;
        // The shortest element name is "A[0]", four characters; testing the size first also keeps
        // the look at the last two characters in range.
        if (name.size() < 4 || name.back() != u']' || name.at(name.size() - 2) < u'0' || name.at(name.size() - 2) > u'9')
            continue;
        const QRegularExpressionMatch m = array_element_pattern().match(name);
        if (!m.hasMatch())
            continue;
        const auto index = parse_plain_int(m.capturedView(2));
        if (!index)
            continue;
        // The base group is greedy, so "Grid[1][4]" adds 4 to the group "Grid[1]".
        groups[m.captured(1)].push_back(*index);
    }
    // Tags arrive in list order, so A[10] may come before A[2]; sorting the numbers, not the
    // names, gives 2, 10.
    for (auto& group : groups.entries())
        std::stable_sort(group.second.begin(), group.second.end());
    return groups;
}

QString type_default(QStringView data_type)
{
    static const NameMap<QString> defaults = [] {
        NameMap<QString> m;
        m[QStringLiteral("BOOL")] = QStringLiteral("FALSE");
        m[QStringLiteral("INT")] = QStringLiteral("0");
        m[QStringLiteral("DINT")] = QStringLiteral("0");
        m[QStringLiteral("REAL")] = QStringLiteral("0.0");
        m[QStringLiteral("LREAL")] = QStringLiteral("0.0");
        m[QStringLiteral("STRING")] = QStringLiteral("''");
        m[QStringLiteral("TIME")] = QStringLiteral("T#0MS");
        m[QStringLiteral("DT")] = QStringLiteral("DT#1970-01-01-00:00:00");
        m[QStringLiteral("DATE_TIME")] = QStringLiteral("DT#1970-01-01-00:00:00");
        return m;
    }();
    const QString* text = defaults.find(data_type.toString());
    return text ? *text : QStringLiteral("FALSE");
}

}  // namespace hmi::logic::codegen

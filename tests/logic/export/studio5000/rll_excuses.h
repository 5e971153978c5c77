// Which differing tags the import's warnings excuse, strictly: a warning
// of a rung ("Rung N: ...") excuses what the rung writes at or after the
// element the warning names (its text, its instruction on its first
// operand, "CTU(C1)", or an operand in quotes), and what is written
// downstream of those tags: by a rung at and after the element that reads
// one, or a line of Structured Text that reads one. A warning of the rung
// that names none of its elements excuses nothing.
#pragma once

#include "logic/export/studio5000/rll_convert.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace rll_excuse {

// One instruction of a rung, in written order, with the roots (folded,
// through the aliases) of the tags it reads and writes.
struct Element {
    QString text, op;
    QStringList args;
    QSet<QString> reads, writes;
    QStringList resolved;  // the operands with each alias as what it stands for
};

inline QString root_of(const QString& operand)
{
    if (operand.isEmpty() || !(operand[0].isLetter() || operand[0] == u'_'))
        return {};
    qsizetype end = 0;
    while (end < operand.size() && operand[end] != u'.' && operand[end] != u'[')
        ++end;
    return operand.left(end).toCaseFolded();
}

// `aliases`: alias (folded) -> the root it stands for (folded).
inline std::vector<Element> elements_of(const QString& rung, const QHash<QString, QString>& aliases = {})
{
    static const QRegularExpression instruction(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\(([^()]*)\\)"));
    static const QSet<QString> reads_only{QStringLiteral("XIC"), QStringLiteral("XIO"), QStringLiteral("EQU"),
                                          QStringLiteral("NEQ"), QStringLiteral("LES"), QStringLiteral("LEQ"),
                                          QStringLiteral("GRT"), QStringLiteral("GEQ"), QStringLiteral("NOP"),
                                          QStringLiteral("JSR")};
    std::vector<Element> out;
    for (auto it = instruction.globalMatch(rung); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Element e{m.captured(0), m.captured(1).toUpper(), {}, {}, {}, {}};
        for (const QString& a : m.captured(2).split(u','))
            e.args.append(a.trimmed());
        // An alias's operand as the import names it: what the alias stands
        // for, its member or element after.
        for (const QString& a : e.args) {
            const QString r = root_of(a);
            const auto alias = aliases.constFind(r);
            e.resolved.append(alias == aliases.cend() ? a : *alias + a.mid(r.size()));
        }
        const auto root = [&](const QString& a) { return aliases.value(root_of(a), root_of(a)); };
        for (const QString& a : e.args)
            if (const QString r = root(a); !r.isEmpty())
                e.reads.insert(r);
        const auto write = [&](qsizetype i) {
            if (i < e.args.size() && !root(e.args[i]).isEmpty())
                e.writes.insert(root(e.args[i]));
        };
        if (e.op == u"MOV") {
            write(1);
        } else if (e.op == u"OSR" || e.op == u"OSF") {
            write(0);
            write(1);
        } else if (!reads_only.contains(e.op)) {
            write(0);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Whether a warning names the element, in any letter case (the import
// names a tag as it is declared), its numbers written as written or
// plainly (as the import reads them).
inline bool names(const QString& warning, const Element& e)
{
    const auto has = [&](const QString& part) { return warning.contains(part, Qt::CaseInsensitive); };
    if (has(e.text) || (!e.args.isEmpty() && has(e.op + u'(' + e.args[0])))
        return true;
    if (e.resolved != e.args
        && (has(e.op + u'(' + e.resolved.join(u',') + u')') || has(e.op + u'(' + e.resolved[0])))
        return true;
    QStringList plain = e.args;
    for (QString& a : plain)
        a = hmi::logic::studio5000::plain_number(a).value_or(a);
    if (plain != e.args && has(e.op + u'(' + plain.join(u',') + u')'))
        return true;
    return std::any_of(e.args.begin(), e.args.end(),
                       [&](const QString& a) { return !a.isEmpty() && has(u'\'' + a + u'\''); });
}

struct Rung {
    std::vector<Element> elements;
    QStringList warnings;  // those that name this rung
};
// A line of Structured Text: the roots it reads and writes.
struct Line {
    QSet<QString> reads, writes;
};

inline QSet<QString> excused(const std::vector<Rung>& rungs, const std::vector<Line>& lines = {})
{
    QSet<QString> out;
    for (const Rung& r : rungs) {
        const std::vector<Element>& es = r.elements;
        std::size_t from = es.size();
        for (std::size_t i = 0; i < es.size() && from == es.size(); ++i)
            for (const QString& w : r.warnings)
                if (names(w, es[i]))
                    from = i;
        for (std::size_t i = from; i < es.size(); ++i)
            out.unite(es[i].writes);
    }
    for (bool more = true; more;) {
        more = false;
        for (const Rung& r : rungs) {
            const std::vector<Element>& es = r.elements;
            std::size_t i = 0;
            while (i < es.size() && !es[i].reads.intersects(out))
                ++i;
            for (; i < es.size(); ++i)
                if (!es[i].writes.isEmpty() && !out.contains(es[i].writes)) {
                    out.unite(es[i].writes);
                    more = true;
                }
        }
        for (const Line& l : lines)
            if (l.reads.intersects(out) && !out.contains(l.writes)) {
                out.unite(l.writes);
                more = true;
            }
    }
    return out;
}

}  // namespace rll_excuse

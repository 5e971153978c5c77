// Which differing tags the import's warnings excuse, strictly: a warning
// of a rung ("Rung N: ...") excuses what the rung writes at or after the
// element the warning names (its text, its instruction on its first
// operand, "CTU(C1,..", or an operand in quotes) where the rung condition
// the element passes on reaches (not in another leg of a branch it stands
// in), and what is written downstream of those: by a rung at and after the
// element that reads one, so, or a line of Structured Text that reads one.
// A warning of the rung that names none of its elements excuses nothing.
//
// What is read and written is each operand as a whole, folded, through the
// aliases: a member or an element is itself ("m0.start", "bt[2]"), read
// where a write reaches it (of itself, of what holds it or of what it
// holds: "c1" for "c1.dn", "c1.cu" for "c1"); an element chosen by a tag's
// value ("bt[k0]") is its whole array, and reads the index. A coil, a
// latch and an unlatch write their bit and read nothing; MOV and COP write
// their destination, ADD its third operand.
#pragma once

#include "logic/export/studio5000/rll_convert.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

namespace rll_excuse {

// One instruction of a rung, in written order, with the operands (folded,
// through the aliases) it reads and writes.
struct Element {
    QString text, op;
    QStringList args;
    QSet<QString> reads, writes;
    QStringList resolved;  // the operands with each alias as what it stands for
    // The branches it stands in, outermost first: each branch's place in
    // the rung and the leg it stands in.
    std::vector<std::pair<int, int>> legs;
};

// Whether the rung condition that element `a` passes on reaches element
// `b`, which stands after it: not where they stand in two legs of one
// branch.
inline bool reaches(const Element& a, const Element& b)
{
    for (std::size_t d = 0; d < a.legs.size() && d < b.legs.size(); ++d) {
        if (a.legs[d].first != b.legs[d].first)
            return true;
        if (a.legs[d].second != b.legs[d].second)
            return false;
    }
    return true;
}

inline QString root_of(const QString& operand)
{
    if (operand.isEmpty() || !(operand[0].isLetter() || operand[0] == u'_'))
        return {};
    qsizetype end = 0;
    while (end < operand.size() && operand[end] != u'.' && operand[end] != u'[')
        ++end;
    return operand.left(end).toCaseFolded();
}

// The operand (folded) as a whole: an alias as what it stands for, an
// element chosen by a tag's value as its whole array ("bt[k0]" as "bt");
// empty for a number. `indexes` gets the tags that choose an element.
inline QString operand_of(const QString& written, const QHash<QString, QString>& aliases,
                          QSet<QString>* indexes = nullptr)
{
    const QString r = root_of(written);
    if (r.isEmpty())
        return {};
    const auto alias = aliases.constFind(r);
    QString out = (alias == aliases.cend() ? r : *alias) + written.mid(r.size()).toCaseFolded();
    static const QRegularExpression by_value(QStringLiteral("\\[\\s*([A-Za-z_][^\\]]*)\\]"));
    if (const QRegularExpressionMatch m = by_value.match(out); m.hasMatch()) {
        if (indexes)
            indexes->insert(operand_of(m.captured(1).trimmed(), aliases));
        out = out.left(m.capturedStart());
    }
    return out;
}

// Whether a write of one reaches a read of the other: the same operand, or
// one holds the other.
inline bool overlap(const QString& a, const QString& b)
{
    const auto holds = [](const QString& whole, const QString& part) {
        return part.size() > whole.size() && part.startsWith(whole)
            && (part[whole.size()] == u'.' || part[whole.size()] == u'[');
    };
    return a == b || holds(a, b) || holds(b, a);
}

inline bool overlaps(const QSet<QString>& reads, const QSet<QString>& written)
{
    for (const QString& r : reads)
        for (const QString& w : written)
            if (overlap(r, w))
                return true;
    return false;
}

// Whether what is excused covers a tag or member compared: it, what holds
// it, or a part of it ("word.5" of "Word"), never another member of what
// holds it.
inline bool covers(const QSet<QString>& excused, const QString& row)
{
    const QString folded = row.toCaseFolded();
    return std::any_of(excused.begin(), excused.end(), [&](const QString& e) { return overlap(e, folded); });
}

// `aliases`: alias (folded) -> what it stands for (folded: a tag, a member
// or an element).
inline std::vector<Element> elements_of(const QString& rung, const QHash<QString, QString>& aliases = {})
{
    static const QRegularExpression instruction(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\(([^()]*)\\)"));
    static const QSet<QString> reads_only{QStringLiteral("XIC"), QStringLiteral("XIO"), QStringLiteral("EQU"),
                                          QStringLiteral("NEQ"), QStringLiteral("LES"), QStringLiteral("LEQ"),
                                          QStringLiteral("GRT"), QStringLiteral("GEQ"), QStringLiteral("NOP"),
                                          QStringLiteral("JSR")};
    static const QSet<QString> coils{QStringLiteral("OTE"), QStringLiteral("OTL"), QStringLiteral("OTU"),
                                     QStringLiteral("RES")};
    // The branches open at each place of the text.
    std::vector<std::vector<std::pair<int, int>>> open_at(std::size_t(rung.size()) + 1);
    {
        std::vector<std::pair<int, int>> open;
        int branches = 0, depth = 0;
        for (qsizetype i = 0; i < rung.size(); ++i) {
            open_at[std::size_t(i)] = open;
            const QChar c = rung[i];
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            else if (c == u'[' && depth == 0)
                open.emplace_back(branches++, 0);
            else if (c == u']' && depth == 0 && !open.empty())
                open.pop_back();
            else if (c == u',' && depth == 0 && !open.empty())
                ++open.back().second;
        }
    }
    std::vector<Element> out;
    for (auto it = instruction.globalMatch(rung); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Element e{m.captured(0), m.captured(1).toUpper(), {}, {}, {}, {}, open_at[std::size_t(m.capturedStart())]};
        for (const QString& a : m.captured(2).split(u','))
            e.args.append(a.trimmed());
        // An alias's operand as the import names it: what the alias stands
        // for, its member or element after.
        for (const QString& a : e.args) {
            const QString r = root_of(a);
            const auto alias = aliases.constFind(r);
            e.resolved.append(alias == aliases.cend() ? a : *alias + a.mid(r.size()));
        }
        QSet<QString> indexes;
        std::vector<QString> operands;
        for (const QString& a : e.args)
            operands.push_back(operand_of(a, aliases, &indexes));
        const auto read = [&](qsizetype i) {
            if (i < qsizetype(operands.size()) && !operands[std::size_t(i)].isEmpty())
                e.reads.insert(operands[std::size_t(i)]);
        };
        const auto write = [&](qsizetype i) {
            if (i < qsizetype(operands.size()) && !operands[std::size_t(i)].isEmpty())
                e.writes.insert(operands[std::size_t(i)]);
        };
        if (reads_only.contains(e.op)) {
            for (qsizetype i = 0; i < e.args.size(); ++i)
                read(i);
        } else if (coils.contains(e.op)) {
            write(0);
        } else if (e.op == u"MOV" || e.op == u"COP") {
            read(0);
            write(1);
        } else if (e.op == u"ADD") {
            read(0);
            read(1);
            write(2);
        } else if (e.op == u"OSR" || e.op == u"OSF" || e.op == u"ONS") {
            // The storage bit holds the condition of the last run.
            read(0);
            write(0);
            write(1);
        } else {
            // A block runs on its own state (its count, its CU) and its
            // operands; so does any other instruction, which writes its
            // first.
            for (qsizetype i = 0; i < e.args.size(); ++i)
                read(i);
            write(0);
        }
        e.reads.unite(indexes);
        e.reads.remove(QString());
        out.push_back(std::move(e));
    }
    return out;
}

// Whether the text holds the instruction on its first operand, in any
// letter case, the operand whole ("XIC(I1" of "XIC(I1)" or "CTU(C1,..",
// never of "XIC(I12)").
inline bool names_instruction(const QString& warning, const QString& op, const QString& arg0)
{
    const QString start = op + u'(' + arg0;
    for (qsizetype at = warning.indexOf(start, 0, Qt::CaseInsensitive); at >= 0;
         at = warning.indexOf(start, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + start.size();
        const bool whole = end < warning.size() && (warning[end] == u',' || warning[end] == u')');
        const bool own = at == 0 || !(warning[at - 1].isLetterOrNumber() || warning[at - 1] == u'_');
        if (whole && own)
            return true;
    }
    return false;
}

// Whether a warning names the element, in any letter case (the import
// names a tag as it is declared), its numbers written as written or
// plainly (as the import reads them).
inline bool names(const QString& warning, const Element& e)
{
    if (!e.args.isEmpty() && names_instruction(warning, e.op, e.args[0]))
        return true;
    if (e.resolved != e.args && !e.resolved.isEmpty() && names_instruction(warning, e.op, e.resolved[0]))
        return true;
    QStringList plain = e.args;
    for (QString& a : plain)
        a = hmi::logic::studio5000::plain_number(a).value_or(a);
    if (plain != e.args && names_instruction(warning, e.op, plain.join(u',')))
        return true;
    return std::any_of(e.args.begin(), e.args.end(), [&](const QString& a) {
        return !a.isEmpty() && warning.contains(u'\'' + a + u'\'', Qt::CaseInsensitive);
    });
}

struct Rung {
    std::vector<Element> elements;
    QStringList warnings;  // those that name this rung
};
// A line of Structured Text: the operands it reads and writes.
struct Line {
    QSet<QString> reads, writes;
};

inline QSet<QString> excused(const std::vector<Rung>& rungs, const std::vector<Line>& lines = {})
{
    QSet<QString> out;
    // What the element writes and what the elements it reaches write.
    const auto from = [&](const std::vector<Element>& es, std::size_t i) {
        bool more = false;
        for (std::size_t j = i; j < es.size(); ++j)
            if (reaches(es[i], es[j]) && !es[j].writes.isEmpty() && !out.contains(es[j].writes)) {
                out.unite(es[j].writes);
                more = true;
            }
        return more;
    };
    for (const Rung& r : rungs)
        for (std::size_t i = 0; i < r.elements.size(); ++i)
            if (std::any_of(r.warnings.begin(), r.warnings.end(),
                            [&](const QString& w) { return names(w, r.elements[i]); }))
                from(r.elements, i);
    for (bool more = true; more;) {
        more = false;
        for (const Rung& r : rungs)
            for (std::size_t i = 0; i < r.elements.size(); ++i)
                if (overlaps(r.elements[i].reads, out))
                    more = from(r.elements, i) || more;
        for (const Line& l : lines)
            if (overlaps(l.reads, out) && !out.contains(l.writes)) {
                out.unite(l.writes);
                more = true;
            }
    }
    return out;
}

// The rung texts of each RLL routine of an L5X document, by the routine's
// name.
inline std::map<QString, QStringList> routine_rungs(const QString& l5x)
{
    static const QRegularExpression routine(
        QStringLiteral("<Routine Name=\"([^\"]*)\" Type=\"RLL\">(.*?)</Routine>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression text(QStringLiteral("<Text>\\s*<!\\[CDATA\\[(.*?)\\]\\]>\\s*</Text>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    std::map<QString, QStringList> out;
    for (auto r = routine.globalMatch(l5x); r.hasNext();) {
        const QRegularExpressionMatch m = r.next();
        QStringList& rungs = out[m.captured(1)];
        for (auto t = text.globalMatch(m.captured(2)); t.hasNext();)
            rungs.append(t.next().captured(1).trimmed());
    }
    return out;
}

}  // namespace rll_excuse

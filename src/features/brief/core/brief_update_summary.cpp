/*
 * Turns differences between project documents into short readable lines. Entries are matched by
 * name, not by ID: names reduces a list to one record per name, and summary compares two such
 * reductions before checking the remaining top-level keys. For a conflict, readable_conflict turns
 * a merge path into a word and a name, and routine_delta tells which source lines the brief added
 * or removed. The functions keep no state and leave their inputs unchanged.
 */
#include "features/brief/core/brief_update_summary.h"

#include "brief_import/merge.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "features/brief/core/brief_update_merge.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace hmi::brief {

namespace {

// Null and the empty text count as no name; other values, such as the number 0, are names.
bool given_name(const Value& v)
{
    return !v.is_null() && !(v.is_string() && v.as_string().isEmpty());
}

// Names are looked up by their JSON text, which keeps the number 1 apart from the text "1".
QString key_text(const Value& v)
{
    return QString::fromUtf8(json_dump_compact(v));
}

// Lists at most 12 names and counts the rest: 15 names give the first 12 followed by " +3 more",
// while the leading number still says 15.
QString line_of(const QStringList& items, QStringView word, QStringView label)
{
    const qsizetype n = items.size();
    QString out = QString::number(n) + u' ' + word.toString() + (n > 1 ? QStringLiteral("s") : QString()) + u' ' + label.toString()
                  + QStringLiteral(": ") + items.mid(0, 12).join(QStringLiteral(", "));
    if (n > 12)
        out += QStringLiteral(" +") + QString::number(n - 12) + QStringLiteral(" more");
    return out;
}

// The source's lines split at LF, CR and CR LF, each stripped.
QStringList stripped_lines(const QString& source)
{
    // CR LF stands first in the pattern; otherwise it would split as two breaks and leave an empty
    // line between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList out = source.split(breaks);
    for (QString& line : out)
        line = py_strip(line);
    return out;
}

std::optional<Dict> routine_named(const Dict& p, const QString& name)
{
    for (const Value& r : list_of(Value(p), u"logic_routines")) {
        if (r.is_dict() && r.as_dict().get(u"name").is_string() && r.as_dict().get(u"name").as_string() == name)
            return r.as_dict();
    }
    return std::nullopt;
}

}  // namespace

// Counts a surrogate pair as one character and never cuts through it, so the result can be longer
// than n UTF-16 units: a letter followed by an emoji, with n = 2, gives 3 units. A lone surrogate
// counts as one.
QString left_code_points(const QString& text, qsizetype n)
{
    qsizetype units = 0;
    for (qsizetype count = 0; units < text.size() && count < n; ++count)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

std::vector<NamedItem> names(const Dict& p, QStringView coll)
{
    std::vector<NamedItem> out;
    QHash<QString, std::size_t> at;
    for (const Value& e : list_of(Value(p), coll)) {
        if (!e.is_dict())
            continue;
        const Dict d = e.as_dict();
        // Entries without a usable name go by their device_id instead.
        const Value name = given_name(d.get(u"name")) ? d.get(u"name") : d.get(u"device_id");
        const QString key = key_text(name);
        const auto found = at.constFind(key);
        if (found != at.constEnd()) {
            // A repeated name keeps the position of its first entry but takes the record of the
            // last, so A1, B, A2 under the names A, B, A gives A2, B.
            out[*found].record = e;
        } else {
            at.insert(key, out.size());
            out.push_back({name, e});
        }
    }
    return out;
}

// A renamed entry shows up as one removed and one added, because only the name links the two
// sides. Within a row the added and changed names follow mine's order, the removed ones base's.
QStringList summary(const Dict& base, const Dict& mine)
{
    QStringList lines;
    for (const SummaryRow& row : SUMMARY) {
        const std::vector<NamedItem> b = names(base, row.list);
        const std::vector<NamedItem> m = names(mine, row.list);
        QHash<QString, Value> in_b;
        QSet<QString> in_m;
        for (const NamedItem& item : b)
            in_b.insert(key_text(item.name), item.record);
        for (const NamedItem& item : m)
            in_m.insert(key_text(item.name));
        QStringList added, removed, changed;
        for (const NamedItem& item : m) {
            const auto old = in_b.constFind(key_text(item.name));
            if (old == in_b.constEnd())
                added.append(py_str(item.name));
            else if (!norm_equal(*old, item.record))
                changed.append(py_str(item.name));
        }
        for (const NamedItem& item : b) {
            if (!in_m.contains(key_text(item.name)))
                removed.append(py_str(item.name));
        }
        if (!added.isEmpty())
            lines.append(line_of(added, row.word, u"added"));
        if (!removed.isEmpty())
            lines.append(line_of(removed, row.word, u"removed"));
        if (!changed.isEmpty())
            lines.append(line_of(changed, row.word, u"changed"));
    }

    // Takes the keys of both documents, so a key that exists in just one of them is compared too.
    // Sorting makes the lines independent of the key order in either document.
    QStringList keys = mine.keys();
    for (const QString& k : base.keys()) {
        if (!mine.contains(k))
            keys.append(k);
    }
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
    for (const QString& k : keys) {
        // The version stamps are left out because they are no change of the brief, and the lists
        // of SUMMARY because the rows above already covered them.
        if (k == u"version" || k == u"saved_by_devtool_version"
            || std::any_of(SUMMARY.begin(), SUMMARY.end(), [&](const SummaryRow& r) { return r.list == k; }))
            continue;
        if (!norm_equal(base.get(k), mine.get(k)))
            lines.append(k + QStringLiteral(" changed"));
    }
    return lines;
}

// Compares sets of stripped lines, so a new indentation, a moved line or another number of repeats
// does not show. For old lines A, B and new lines B, C the result is "adds: C; removes: A". A
// routine that one build lacks gives an empty text.
QString routine_delta(const Dict& base, const Dict& mine, const QString& name)
{
    const std::optional<Dict> b = routine_named(base, name);
    const std::optional<Dict> m = routine_named(mine, name);
    if (!b || !m)
        return QString();
    const QStringList old_lines = stripped_lines(str(Value(*b), u"source"));
    const QStringList new_lines = stripped_lines(str(Value(*m), u"source"));
    const QSet<QString> old_set(old_lines.begin(), old_lines.end());
    const QSet<QString> new_set(new_lines.begin(), new_lines.end());
    QStringList adds, removes;
    for (const QString& line : new_lines) {
        if (!line.isEmpty() && !old_set.contains(line))
            adds.append(line);
    }
    for (const QString& line : old_lines) {
        if (!line.isEmpty() && !new_set.contains(line))
            removes.append(line);
    }
    QStringList parts;
    // The caps keep the to-do text short; they count code points of the joined lines, so the last
    // line may be cut in the middle.
    if (!adds.isEmpty())
        parts.append(QStringLiteral("adds: ") + left_code_points(adds.join(u' '), 400));
    if (!removes.isEmpty())
        parts.append(QStringLiteral("removes: ") + left_code_points(removes.join(u' '), 200));
    return parts.join(QStringLiteral("; "));
}

// Expects paths such as ".screens[(3,)].title": the list is "screens", the key "3" and the
// remainder ".title". With screen 3 named Main in merged, the result is the list's word, then
// "Main (title)". A path of another form is returned with just its leading dots removed.
QString readable_conflict(const QString& path, const Dict& merged)
{
    static const QRegularExpression form = py_regex(QStringLiteral("^\\.(\\w+)\\[\\((.+?),\\)\\](.*)$"));
    const QRegularExpressionMatch m = form.match(path);
    if (!m.hasMatch()) {
        qsizetype dots = 0;
        while (dots < path.size() && path[dots] == u'.')
            ++dots;
        return path.mid(dots);
    }
    const QString collection = m.captured(1);
    QString key = m.captured(2);
    // A text key stands in quotes inside the path; they have to go before the comparison with
    // py_str of the ID, which has none.
    while (!key.isEmpty() && (key.front() == u'\'' || key.front() == u'"'))
        key.remove(0, 1);
    while (!key.isEmpty() && (key.back() == u'\'' || key.back() == u'"'))
        key.chop(1);
    QString remainder = m.captured(3);

    QString name = key;
    if (const std::optional<QStringView> id_key = id_key_of(collection)) {
        // The loop runs to the end, so with a repeated ID the last entry gives the name. Without a
        // match, or for a list id_key_of does not know, the key itself is shown.
        for (const Value& item : list_of(Value(merged), collection)) {
            if (!item.is_dict() || py_str(item.as_dict().get(*id_key)) != key)
                continue;
            const Value n = item.as_dict().get(u"name");
            name = given_name(n) ? py_str(n) : key;
        }
    }
    QString word = collection;
    for (const SummaryRow& row : SUMMARY) {
        if (row.list == collection)
            word = row.word.toString();
    }
    qsizetype dots = 0;
    while (dots < remainder.size() && remainder[dots] == u'.')
        ++dots;
    remainder = remainder.mid(dots);
    // For a routine the field is left out, since a conflict keeps the whole routine from the
    // project, not a single field. new_todo relies on the name standing right after the word.
    if (collection == u"logic_routines" || remainder.isEmpty())
        return word + u' ' + name;
    return word + u' ' + name + QStringLiteral(" (") + remainder + u')';
}

}  // namespace hmi::brief

#include "logic/export/studio5000/dispatch_collapse.h"

#include "logic/export/studio5000/pass_support.h"

#include "core/pycompat.h"

#include <QHash>
#include <QRegularExpression>

#include <map>
#include <optional>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using namespace detail;

namespace {

struct Collapsed {
    QString line;
    QStringList locals;
};

std::optional<int> declared_size(const QString& base, const UdtGroups& udts, const std::vector<FlatTag>& flat_tags)
{
    const qsizetype dot = base.indexOf(u'.');
    if (dot >= 0) {
        const QString udt = base.left(dot);
        const QString member = base.mid(dot + 1);
        for (const auto& [name, members] : udts) {
            if (name != udt)
                continue;
            for (const UdtMember& m : members) {
                if (m.name == member)
                    return m.dimension;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    for (const FlatTag& t : flat_tags) {
        if (t.name == base)
            return t.dimension;
    }
    return std::nullopt;
}

}  // namespace

DispatchResult collapse_indirect_array_dispatch(const QString& body, const AliasTags& alias_tags,
                                                const UdtGroups& udts, const std::vector<FlatTag>& flat_tags,
                                                const QString& routine_name, QStringList& warnings)
{
    static const QRegularExpression header(
        u"^(?P<indent>[ \\t]*)CASE[ \\t]+(?P<sel>[A-Za-z_][A-Za-z0-9_]*)[ \\t]+OF[ \\t]*$"_s);
    static const QRegularExpression label_re = py_regex(u"^[ \\t]*(?P<n>\\d+):[ \\t]*(?P<rest>.*)$"_s);
    static const QRegularExpression end_re(u"^[ \\t]*END_CASE;[ \\t]*$"_s);
    static const QRegularExpression assign_re =
        py_regex(u"^(?P<dest>[A-Za-z_][A-Za-z0-9_]*)\\s*:=\\s*(?P<rhs>.+);$"_s);
    static const QRegularExpression cop_re(
        u"^COP\\((?P<src>[A-Za-z_][A-Za-z0-9_]*),(?P<dst>[A-Za-z_][A-Za-z0-9_]*),1\\);$"_s);
    static const QRegularExpression target_re = py_regex(
        u"^(?P<base>[A-Za-z_][A-Za-z0-9_]*(?:\\.[A-Za-z_][A-Za-z0-9_]*)?)\\[(?P<idx>\\d+)\\]$"_s);

    // A body with no CASE has no dispatch: its lines as they stand, every
    // alias still needed.
    if (!body.contains(u"CASE")) {
        DispatchResult result;
        result.body = lines_joined_lf(body);
        for (const auto& [local, target] : alias_tags)
            result.needed_aliases.insert(local);
        return result;
    }
    QHash<QString, QString> alias;
    for (const auto& [local, target] : alias_tags)
        alias.insert(local, target);

    // One block from its header at line i: the collapsed line and the line
    // of its END_CASE, or none when anything does not fit. A block gives up
    // at its first line that does not fit, so a rejected block costs its own
    // lines only, not the rest of the body.
    const QStringList lines = py_splitlines(body);
    auto try_block = [&](qsizetype i,
                         const QRegularExpressionMatch& h) -> std::optional<std::pair<Collapsed, qsizetype>> {
        std::map<qlonglong, QString> branches;
        qsizetype j = i + 1;
        while (j < lines.size() && !end_re.match(lines[j]).hasMatch()) {
            if (py_strip(lines[j]).isEmpty()) {
                ++j;
                continue;
            }
            const QRegularExpressionMatch l = label_re.match(lines[j]);
            if (!l.hasMatch())
                return std::nullopt;
            bool fits = false;
            const qlonglong label = l.captured(u"n").toLongLong(&fits);
            if (!fits || branches.count(label))
                return std::nullopt;
            QString stmt = py_strip(l.capturedView(u"rest"));
            if (stmt.isEmpty()) {
                ++j;
                if (j >= lines.size() || end_re.match(lines[j]).hasMatch())
                    return std::nullopt;
                stmt = py_strip(lines[j]);
            }
            branches[label] = stmt;
            ++j;
        }
        if (j >= lines.size() || branches.empty())
            return std::nullopt;
        const qlonglong n = qlonglong(branches.size());
        if (branches.begin()->first != 0 || branches.rbegin()->first != n - 1)
            return std::nullopt;
        QString base;
        bool cop = false;
        QString rhs;
        QStringList locals;
        for (const auto& [label, stmt] : branches) {
            QString local;
            QString this_rhs;
            bool this_cop = false;
            const QRegularExpressionMatch a = assign_re.match(stmt);
            if (a.hasMatch() && !a.captured(u"rhs").contains(u';')) {
                local = a.captured(u"dest");
                this_rhs = a.captured(u"rhs");
            } else if (const QRegularExpressionMatch c = cop_re.match(stmt); c.hasMatch()) {
                local = c.captured(u"dst");
                this_rhs = c.captured(u"src");
                this_cop = true;
            } else {
                return std::nullopt;
            }
            const auto target = alias.constFind(local);
            if (target == alias.cend())
                return std::nullopt;
            const QRegularExpressionMatch t = target_re.match(*target);
            bool idx_ok = false;
            if (!t.hasMatch() || t.captured(u"idx").toLongLong(&idx_ok) != label || !idx_ok)
                return std::nullopt;
            if (label == 0) {
                base = t.captured(u"base");
                cop = this_cop;
                rhs = this_rhs;
            } else if (t.captured(u"base") != base || this_cop != cop || this_rhs != rhs) {
                return std::nullopt;
            }
            locals.append(local);
        }
        const std::optional<int> size = declared_size(base, udts, flat_tags);
        if (!size || *size != n)
            return std::nullopt;
        const QString indent = h.captured(u"indent");
        const QString sel = h.captured(u"sel");
        const QString stmt = cop ? u"COP("_s + rhs + u',' + base + u'[' + sel + u"],1);"_s
                                 : base + u'[' + sel + u"] := "_s + rhs + u';';
        // The CASE did nothing for a selector outside 0..n-1, where an index
        // out of range faults the controller: the guard keeps that.
        const QString line = indent + u"IF ("_s + sel + u" >= 0) AND ("_s + sel + u" < "_s + QString::number(n)
            + u") THEN\n"_s + indent + u"    "_s + stmt + u'\n' + indent + u"END_IF;"_s;
        return std::pair{Collapsed{line, locals}, j};
    };

    QStringList out;
    QSet<QString> absorbed;
    int collapses = 0;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QRegularExpressionMatch h = header.match(lines[i]);
        if (!h.hasMatch()) {
            out.append(lines[i++]);
            continue;
        }
        const auto block = try_block(i, h);
        if (!block) {
            out.append(lines[i++]);
            continue;
        }
        out.append(block->first.line);
        for (const QString& l : block->first.locals)
            absorbed.insert(l);
        ++collapses;
        i = block->second + 1;
    }

    DispatchResult result;
    result.body = join_lf(out);
    int still_used = 0;
    if (!absorbed.isEmpty()) {
        // Every whole word of the new body (a run of letters, digits and
        // "_") looked up among them, case as written: one scan and a set
        // lookup, however many aliases were absorbed. The views point into
        // `absorbed` and the body: no copy per word.
        QSet<QStringView> wanted;
        for (const QString& local : absorbed)
            wanted.insert(local);
        const QStringView text = result.body;
        const auto word_char = [](QChar c) { return c == u'_' || c.isLetterOrNumber(); };
        for (qsizetype i = 0; i < text.size();) {
            if (!word_char(text[i])) {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < text.size() && word_char(text[j]))
                ++j;
            const QStringView word = text.sliced(i, j - i);
            i = j;
            if (wanted.contains(word) && !result.needed_aliases.contains(word.toString())) {
                result.needed_aliases.insert(word.toString());
                ++still_used;
            }
        }
    }
    for (const auto& [local, target] : alias_tags) {
        if (!absorbed.contains(local))
            result.needed_aliases.insert(local);
    }
    if (collapses > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(collapses)
                        + u" indirect array-element CASE dispatch(es) collapsed into native Rockwell array "
                          u"indexing (e.g. 'Group.Member[Idx] := X;') -- Studio 5000 supports a "
                          u"runtime-variable array index directly, unlike this app's own ST dialect, which "
                          u"avoids it for its own reasons (see sequence_codegen's module docstring). "_s
                        + QString::number(absorbed.size() - still_used)
                        + u" now-unused per-element alias tag(s) were removed."_s);
    }
    return result;
}

}  // namespace hmi::logic::studio5000

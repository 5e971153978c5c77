#include "logic/export/studio5000/fb_call_rewrite.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include "core/pycompat.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using namespace detail;


QString rockwellize_fb_calls(const QString& body, const FbInstances& fb_instances,
                             const List& function_blocks, const QString& routine_name,
                             QStringList& warnings)
{
    if (fb_instances.empty())
        return body;
    return rockwellize_fb_calls(body, fb_instances, fb_parameter_table(parse_function_block_records(function_blocks)),
                                routine_name, warnings);
}

namespace {

// Where the statement proper of `stmt` begins past a CASE label ("1, 2:")
// or the head of a block written on its line (up to its last THEN, ELSE,
// DO or REPEAT outside parentheses), with the blanks after it; 0 where
// there is none.
qsizetype head_end(const QString& stmt)
{
    qsizetype end = 0;
    int depth = 0;
    for (qsizetype i = 0; i < stmt.size(); ++i) {
        const QChar c = stmt[i];
        if (c == u'(' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u']') {
            --depth;
        } else if (depth == 0 && c == u':' && (i + 1 >= stmt.size() || stmt[i + 1] != u'=')) {
            end = i + 1;
        } else if (depth == 0 && (c.isLetter() || c == u'_') && (i == 0 || !(stmt[i - 1].isLetterOrNumber() || stmt[i - 1] == u'_'))) {
            qsizetype w = i;
            while (w < stmt.size() && (stmt[w].isLetterOrNumber() || stmt[w] == u'_'))
                ++w;
            const QStringView word = QStringView(stmt).sliced(i, w - i);
            const bool member = i > 0 && (stmt[i - 1] == u'.' || stmt[i - 1] == u'#');
            if (!member) {
                for (const QStringView k : {u"THEN", u"ELSE", u"DO", u"REPEAT"}) {
                    if (word.compare(k, Qt::CaseInsensitive) == 0)
                        end = w;
                }
            }
            i = w - 1;
        }
    }
    while (end > 0 && end < stmt.size() && is_py_space(stmt[end].unicode()))
        ++end;
    return end;
}

}  // namespace

QString rockwellize_fb_calls(const QString& body, const FbInstances& fb_instances, const FbParameterTable& parameters,
                             const QString& routine_name, QStringList& warnings)
{
    if (fb_instances.empty())
        return body;
    static const QRegularExpression arg_re =
        py_regex(u"^([A-Za-z_][A-Za-z0-9_]*)\\s*:=\\s*(.+)$"_s, QRegularExpression::DotMatchesEverythingOption);
    QHash<QString, QString> type_of;
    for (const auto& [inst, type] : fb_instances) {
        if (!type_of.contains(inst))
            type_of.insert(inst, type);
    }
    // Instance names are identifiers: a call is any leading word followed by
    // its arguments, kept when the word is an instance. One pattern for all
    // instances keeps the cost per line independent of their number.
    static const QRegularExpression call_re = py_regex(
        u"^(?P<inst>[A-Za-z_][A-Za-z0-9_]*)\\s*\\((?P<args>[^;]*)\\)\\s*;$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    // "Dest := Inst.Out;": kept when Inst is the instance just called.
    static const QRegularExpression copy_re = py_regex(
        u"^(?P<dest>[A-Za-z_][A-Za-z0-9_.\\[\\]]*)\\s*:=\\s*"
        u"(?P<inst>[A-Za-z_][A-Za-z0-9_]*)\\.(?P<out>[A-Za-z_][A-Za-z0-9_]*)\\s*;$"_s);
    QHash<QString, int> kept_for_type;  // calls left as written, by type
    QStringList unparsed_order;

    // A call is a statement of its line: comments beside it (the joining
    // pass puts those it takes out of a statement after the statement's
    // ";") and other statements on the line stay as they stand. The
    // passes run with comments and literals set aside, each one character
    // (is_placeholder): one ahead of a statement or after its ";" can only
    // be a comment.
    const QStringList lines = py_splitlines(body);
    const auto gap = [](QChar c) { return is_py_space(c.unicode()) || is_placeholder(c); };
    // The line's statements, each with the comments ahead of it; none
    // where the line's code does not end in a ";" of its own.
    const auto statements_of = [&](const QString& line, QString& lead, QString& trail) {
        std::vector<LineStatement> out;
        qsizetype from = 0;
        qsizetype to = line.size();
        while (from < to && gap(line[from]))
            ++from;
        while (to > from && gap(line[to - 1]))
            --to;
        lead = line.first(from);
        trail = line.sliced(to);
        if (to == from || line[to - 1] != u';')
            return out;
        int depth = 0;
        qsizetype start = from;
        for (qsizetype k = from; k < to; ++k) {
            const QChar c = line[k];
            depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
            if (c != u';' || depth != 0)
                continue;
            qsizetype code = start;
            while (code < k && gap(line[code]))
                ++code;
            out.push_back({line.sliced(start, code - start), line.sliced(code, k + 1 - code), QString()});
            start = k + 1;
        }
        if (depth != 0)
            out.clear();
        return out;
    };
    QSet<qsizetype> consumed;
    int converted = 0;
    QStringList out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (consumed.contains(i))
            continue;
        const QString& line = lines[i];
        QString lead;
        QString trail;
        const std::vector<LineStatement> stmts = line.contains(u'(') ? statements_of(line, lead, trail) : std::vector<LineStatement>();
        if (stmts.empty()) {
            out.append(line);
            continue;
        }
        QStringList rewritten;
        bool changed = false;
        for (std::size_t k = 0; k < stmts.size(); ++k) {
            LineStatement st = stmts[k];
            // A call may follow a CASE label or a block's head on its line
            // ("1: V(...);", "IF C THEN V(...);"): the head stays as written.
            const qsizetype head = head_end(st.stmt);
            if (head > 0) {
                st.before += st.stmt.first(head);
                st.stmt = st.stmt.sliced(head);
            }
            const QRegularExpressionMatch m = call_re.match(st.stmt);
            if (!m.hasMatch() || !type_of.contains(m.captured(u"inst"))) {
                rewritten.append(st.before + st.stmt + st.after);
                continue;
            }
            const QString inst = m.captured(u"inst");
            const QString type = type_of.value(inst);
            static const std::optional<FbParameters> unknown;
            const auto found_type = parameters.constFind(type);
            const std::optional<FbParameters>& params = found_type == parameters.cend() ? unknown : *found_type;
            if (!params) {
                // Without the parameter order any positional call would be a guess.
                if (!kept_for_type.contains(type))
                    unparsed_order.append(type);
                ++kept_for_type[type];
                rewritten.append(st.before + st.stmt + st.after);
                continue;
            }
            QHash<QString, QString> given;
            for (const QString& part : split_top_level_commas(m.capturedView(u"args"))) {
                const QString p = py_strip(part);
                if (p.isEmpty())
                    continue;
                const QRegularExpressionMatch a = arg_re.match(p);
                if (a.hasMatch())
                    given.insert(a.captured(1), py_strip(a.capturedView(2)));
            }
            QStringList positional{inst};
            for (const QString& in : params->inputs)
                positional.append(given.contains(in) ? given.value(in) : inst + u'.' + in);
            // Copy lines count only while they directly follow the call: one
            // further down may sit in a branch that does not always run.
            // The call writes its outputs' operands together once its logic
            // has run, so a copy is folded in only where the order of the
            // writes cannot matter: its destination is none of the instance,
            // writes no variable an earlier folded copy writes or reads, and
            // reads none it writes. The first copy that breaks this ends the
            // run; it and the rest stay statements after the call.
            QHash<QString, std::pair<qsizetype, QString>> copies;  // output -> (line, dest)
            QSet<QString> written;  // the variables the folded copies write, case folded
            QSet<QString> read;     // every name their destinations hold, case folded
            for (qsizetype j = i + 1; head == 0 && k + 1 == stmts.size() && j < lines.size(); ++j) {
                const QRegularExpressionMatch c = copy_re.match(py_strip(lines[j]));
                if (!c.hasMatch() || c.captured(u"inst") != inst || !params->outputs.contains(c.captured(u"out")))
                    break;
                const QString output = c.captured(u"out");
                const QString dest = c.captured(u"dest");
                QStringList names;  // the destination's names, not members after "."
                for (qsizetype at = 0; at < dest.size();) {
                    if (!dest[at].isLetter() && dest[at] != u'_') {
                        ++at;
                        continue;
                    }
                    qsizetype end = at + 1;
                    while (end < dest.size() && (dest[end].isLetterOrNumber() || dest[end] == u'_'))
                        ++end;
                    if (at == 0 || dest[at - 1] != u'.')
                        names.append(dest.sliced(at, end - at).toCaseFolded());
                    at = end;
                }
                const QString root = names.value(0);
                const bool independent =
                    !copies.contains(output) && !names.contains(inst.toCaseFolded()) && !written.contains(root)
                    && !read.contains(root)
                    && std::none_of(names.cbegin(), names.cend(), [&](const QString& n) { return written.contains(n); });
                if (!independent)
                    break;
                copies.insert(output, {j, dest});
                written.insert(root);
                for (const QString& n : std::as_const(names))
                    read.insert(n);
            }
            for (const QString& o : params->outputs) {
                const auto found = copies.constFind(o);
                if (found != copies.cend()) {
                    consumed.insert(found->first);
                    positional.append(found->second);
                } else {
                    positional.append(inst + u'.' + o);
                }
            }
            ++converted;
            changed = true;
            rewritten.append(st.before + type + u'(' + positional.join(u',') + u");"_s + st.after);
        }
        out.append(changed ? lead + rewritten.join(QString()) + trail : line);
    }
    // A call still in keyword form (inside a block's head on its line,
    // say) is one Studio 5000 rejects: said, naming it.
    QStringList left_in_keyword_form;
    {
        static const QRegularExpression any_call(u"(?<![A-Za-z0-9_.#\\]])([A-Za-z_][A-Za-z0-9_]*)\\s*\\("_s);
        const QString written = join_lf(out);
        const std::vector<bool> mask = text_mask(written, true);
        for (auto it = any_call.globalMatch(written); it.hasNext();) {
            const QRegularExpressionMatch c = it.next();
            const QString inst = c.captured(1);
            if (mask[std::size_t(c.capturedStart(1))] || !type_of.contains(inst) || left_in_keyword_form.contains(inst))
                continue;
            const auto found_type = parameters.constFind(type_of.value(inst));
            if (found_type != parameters.cend() && *found_type)
                left_in_keyword_form.append(inst);
        }
    }
    if (converted > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(converted)
                        + u" FB instance call(s) converted from this app's own 'Inst(Param := Value)' "
                          u"keyword-argument form to Rockwell's positional Add-On Instruction call syntax "
                          u"(e.g. 'AOI_Name(Instance,Input1,...,Output1,...);') -- confirmed against Logix "
                          u"Designer's own Structured Text instruction syntax, which takes positional "
                          u"arguments in Parameter order, never a keyword form."_s);
    }
    for (const QString& type : unparsed_order) {
        warnings.append(routine_prefix(routine_name) + u"function block '"_s + type
                        + u"' doesn't parse, so the parameter order of its Add-On Instruction is unknown -- "_s
                        + QString::number(kept_for_type.value(type))
                        + u" call(s) of it were left in keyword form, which Studio 5000 rejects; fix the "
                          u"function block in Tornelo, then export again."_s);
    }
    for (const QString& inst : std::as_const(left_in_keyword_form)) {
        warnings.append(routine_prefix(routine_name) + u"a call of function block instance '"_s + inst
                        + u"' isn't in a form this export converts (a statement 'Inst(Param := Value);' of its "
                          u"own on its line, after a CASE label or a block's head at most), so it was left in "
                          u"keyword form, which Studio 5000 rejects -- put the call on a line of its own in "
                          u"Tornelo, then export again."_s);
    }
    return join_lf(out);
}

}  // namespace hmi::logic::studio5000

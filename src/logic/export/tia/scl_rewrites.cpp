/*
 * Rewrites Structured Text bodies into SCL by editing the text, one pass per concern, without
 * building a syntax tree. Tag bindings turn into data block paths, locals get their "#", and later
 * passes adapt library calls, timer reads, time literals and string escapes. The passes tell code
 * from strings and comments by a mask or by spans computed from the body they are given; these
 * offsets fit that text only, so each pass works them out anew. Order matters where one pass looks
 * for what another wrote: wrap_timer_et_reads finds timers by the "#" that prefix_locals adds.
 * What a maintainer of the project should know goes to the caller's `warnings`.
 */
#include "logic/export/tia/scl_rewrites.h"

#include "core/pycompat.h"
#include "core/st_text_mask.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/studio_names.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;
using studio5000::detail::escaped;
using studio5000::detail::routine_prefix;

namespace {

// One alternation of `names` (escaped, longest first, equal lengths in
// their order) between "(?<!\.)\b(" and ")\b".
QRegularExpression names_pattern(QStringList names, const QString& lead = u"(?<!\\.)\\b"_s)
{
    // The closing "\b" alone tells "Pump" from "Pump1", but not "A" from "A.B": with "A" first,
    // the match would end at the dot. The list must not be empty, as an empty group would match at
    // bare word boundaries.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (QString& n : names)
        n = escaped(n);
    return py_regex(lead + u'(' + names.join(u'|') + u")\\b"_s);
}

// Each match of `pattern` in code (its start outside every string literal
// and comment: a name there is text, not a reference, and rewriting it
// would change what the program shows or says), not a keyword argument, in
// one pass replaced by replace(matched name), inserted literally.
template <class F>
QString replace_each(const QString& body, const QRegularExpression& pattern, F replace)
{
    std::vector<bool> mask;
    QString out;
    qsizetype kept = 0;
    for (auto it = pattern.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Built at the first match, so a body without any match is not scanned for strings and
        // comments.
        if (mask.empty())
            mask = st_text_mask(body, true);
        // A skipped match leaves `kept` where it was, so its text is copied unchanged along with
        // the next piece.
        if (mask[static_cast<std::size_t>(m.capturedStart())] || studio5000::detail::literal_type_at(body, m.capturedEnd(1))
            || studio5000::detail::keyword_argument(body, m.capturedStart(1), m.capturedEnd(1)))
            continue;
        // With "Run" to "Start" in "y := Run + Run;", the first match is 5 to 8: "y := " and
        // "Start" go out and `kept` is 8. The second, 11 to 14, adds " + " and "Start", and the
        // tail adds ";".
        out += QStringView(body).mid(kept, m.capturedStart() - kept);
        out += replace(m.captured(1));
        kept = m.capturedEnd();
    }
    // A replaced match ends past 0, so 0 means nothing was replaced.
    if (kept == 0)
        return body;
    out += QStringView(body).mid(kept);
    return out;
}

// The text of `body` in [from, to) split at every "," that stands at the
// top level of parentheses in code, each piece trimmed.
QStringList split_code_args(const QString& body, qsizetype from, qsizetype to, const std::vector<bool>& mask)
{
    // "a, MAX(b, c), 'x,y'" gives three pieces: the comma in MAX stands at depth 1 and the one in
    // the string is masked. An empty range still gives one empty piece, so the list is never
    // empty.
    QStringList parts;
    int depth = 0;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        if (mask[static_cast<std::size_t>(i)])
            continue;
        if (body[i] == u'(') {
            ++depth;
        } else if (body[i] == u')') {
            --depth;
        } else if (body[i] == u',' && depth == 0) {
            parts.append(body.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    parts.append(body.mid(start, to - start).trimmed());
    return parts;
}

}  // namespace

// Three outcomes: `io` set for a physical I/O address, `path` set for a tag that exists, or
// neither for a binding that leads nowhere. `target` keeps the text with its prefix, as the
// warnings quote it.
BindingTarget resolve_binding(const Value& target, const QString& prefix, const studio5000::AliasTargetIndex& tags,
                              const NameRenames& renames)
{
    BindingTarget out;
    out.target = target.is_string() ? target.as_string() : target.to_text();
    const QString stripped = studio5000::strip_prefix(out.target, prefix);
    // Tested before the tag lookup, so an I/O address never gets a path, even if the tag list
    // holds that name.
    out.io = studio5000::local_io_alias_re().match(stripped).hasMatch();
    if (!out.io && tags.exists(stripped))
        out.path = rename_resolved_path(stripped, renames);
    return out;
}

// Sorts each binding into resolved (its uses become data block paths) or orphaned (the name stays
// in the body and is reported with its target, for the caller to declare). The text is replaced
// only after all bindings are read, in a single pass.
RewiredBody rewire_tag_bindings(const QString& body, const Value& var_bindings, const QString& prefix,
                                const studio5000::AliasTargetIndex& tags, const NameRenames& renames,
                                const QString& db_name, const QString& routine_name, QStringList& warnings)
{
    RewiredBody out;
    QStringList resolved_names;
    QHash<QString, QString> paths;
    const QString lead = routine_prefix(routine_name);
    if (var_bindings.is_dict()) {
        for (const auto& [local, target_value] : var_bindings.as_dict()) {
            // A binding to a part of a variable is only warned of: it enters neither `resolved`
            // nor `orphaned`.
            if (studio5000::detail::binds_part_of_variable(local)) {
                warnings.append(studio5000::detail::part_binding_warning(
                    routine_name, local, target_value.is_string() ? target_value.as_string() : target_value.to_text(),
                    u"TIA Portal"_s));
                continue;
            }
            const BindingTarget bound = resolve_binding(target_value, prefix, tags, renames);
            const QString& target = bound.target;
            const auto orphan = [&](const QString& why) {
                out.orphaned.emplace_back(local, target);
                warnings.append(lead + u"tag binding '"_s + local + u"' -> '"_s + target + why);
            };
            if (bound.io) {
                orphan(u"' is a Rockwell-native physical I/O address (Studio 5000's own 'Local:<slot>:I/O' "
                       u"convention) -- TIA Portal has no equivalent tag. Declared as a standalone internal variable "
                       u"instead; map it to the real TIA I/O tag/address by hand after import."_s);
            } else if (bound.path) {
                // Keeps a name from being listed twice; the path stored last is the one used.
                if (!paths.contains(local))
                    resolved_names.append(local);
                paths.insert(local, *bound.path);
                out.resolved.insert(local);
            } else {
                orphan(u"' doesn't resolve against the exported tag list (likely a stale binding after a tag "
                       u"rename/delete in Tornelo) -- declared as a standalone internal variable instead; it will "
                       u"never sync with a real project tag until the binding is fixed there."_s);
            }
        }
    }
    if (resolved_names.isEmpty()) {
        out.body = body;
        return out;
    }
    // The block name is quoted and the path follows its dot: a local bound to Level reads as
    // "HMI_Tags".Level with the default block name.
    const QString db = u'"' + db_name + u"\"."_s;
    QHash<QString, QString> to;
    for (const QString& local : resolved_names)
        to.insert(local, db + paths.value(local));
    out.body = replace_names_in_code(body, to);
    return out;
}

// Names that rewire_tag_bindings has resolved do not belong in `names`: their uses have become
// data block paths and are no longer locals.
QString prefix_locals(const QString& body, const QStringList& names)
{
    if (names.isEmpty())
        return body;
    QHash<QString, QString> to;
    for (const QString& local : names)
        to.insert(local, u'#' + local);
    return replace_names_in_code(body, to);
}

QString rename_in_code(const QString& body, const QString& name, const QString& to)
{
    return replace_each(body, names_pattern({name}), [&to](const QString&) { return to; });
}

// Replaces all names in one walk over the original body, so inserted text is never searched again.
// A table that swaps A and B therefore works, where two renames in a row would turn both into the
// same name.
QString replace_names_in_code(const QString& body, const QHash<QString, QString>& to)
{
    if (to.isEmpty())
        return body;
    QString out;
    qsizetype kept = 0;
    studio5000::detail::for_each_name_use(
        body, true,
        [&to](QStringView word) {
            // Looks the word up without copying it; the wrapped text is needed only for this call.
            // The pointer returned leads into `to`, which must stay unchanged during the walk.
            const auto it = to.constFind(QString::fromRawData(word.data(), word.size()));
            return it == to.cend() ? nullptr : &*it;
        },
        [&](qsizetype start, qsizetype end, const QString& text) {
            out += QStringView(body).mid(kept, start - kept);
            out += text;
            kept = end;
        });
    if (kept == 0)
        return body;
    out += QStringView(body).mid(kept);
    return out;
}

// Uses the same walk and exact lookup as replace_names_in_code, so a name is found here precisely
// when that method would replace it.
QSet<QString> names_in_code(const QString& body, const QSet<QString>& names)
{
    QSet<QString> found;
    if (!names.isEmpty())
        studio5000::detail::for_each_name_use(
            body, true,
            [&names](QStringView word) {
                const auto it = names.constFind(QString::fromRawData(word.data(), word.size()));
                return it == names.cend() ? nullptr : &*it;
            },
            [&found](qsizetype, qsizetype, const QString& name) { found.insert(name); });
    return found;
}

// Works in two steps: first it collects where member names of the instance stand, after its dot or
// as keyword arguments of its call, then it rewrites those places in text order. `renames` should
// also hold the members that keep their name, mapped to themselves, as the rule for other letter
// cases depends on them.
QString rename_instance_members(const QString& body, const QString& instance, const QHash<QString, QString>& renames)
{
    if (renames.isEmpty())
        return body;
    // A member spelt as declared is that member; one in other letter case
    // is the declaration of its letters that kept its name, as the block's
    // own code (renamed only where spelt as declared) reads it in the
    // target; where every one was renamed, the first declared name of its
    // letters in code point order, whatever order the table holds them in.
    QStringList declared(renames.keyBegin(), renames.keyEnd());
    std::sort(declared.begin(), declared.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
    QHash<QString, QString> folded;
    for (const QString& name : std::as_const(declared)) {
        const QString key = name.toCaseFolded();
        const QString& to = *renames.constFind(name);
        // With "RUN" to "RUN_1" and "Run" to "Run", "RUN" sorts first and enters "RUN_1"; "Run"
        // kept its name and takes the entry over. A body's "run" then becomes "Run", while "RUN"
        // still becomes "RUN_1" through the exact lookup.
        if (const auto it = folded.find(key); it == folded.end())
            folded.insert(key, to);
        else if (to == name)
            *it = to;
    }
    const auto final_name = [&folded, &renames](const QString& name) {
        if (const auto it = renames.constFind(name); it != renames.cend())
            return *it;
        return folded.value(name.toCaseFolded(), name);
    };
    const std::vector<bool> mask = st_text_mask(body, true);
    const auto in_code = [&mask](qsizetype at) { return !mask[static_cast<std::size_t>(at)]; };
    // Where each member name starts and how long it is, in text order.
    std::vector<std::pair<qsizetype, qsizetype>> at;
    static const QRegularExpression member_word(u"\\s*\\.\\s*([A-Za-z_][A-Za-z0-9_]*)\\b"_s);
    static const QRegularExpression keyword_word(u"\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(?::=|=>)"_s);
    // The look-behind leaves out a member of something else that has the instance's name, as in
    // Other.M1.
    const QRegularExpression use = py_regex(u"(?<!\\.)\\b"_s + escaped(instance) + u"\\b"_s);
    const qsizetype n = body.size();
    for (auto it = use.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!in_code(m.capturedStart()))
            continue;
        const qsizetype after = m.capturedEnd();
        // Anchored right behind the instance name: unanchored, the search would run on and pick up
        // a member of some later variable.
        if (const QRegularExpressionMatch w = member_word.match(body, after, QRegularExpression::NormalMatch,
                                                                QRegularExpression::AnchorAtOffsetMatchOption);
            w.hasMatch()) {
            at.emplace_back(w.capturedStart(1), w.capturedLength(1));
            continue;
        }
        qsizetype j = after;
        while (j < n && body[j].isSpace())
            ++j;
        // Neither a member access nor a call, for example the instance handed on as an argument:
        // there is no member name to rename.
        if (j >= n || body[j] != u'(')
            continue;
        // Each argument's start at the call's top level.
        int depth = 1;
        // In "M1(Run := F(a := 1), Stop => s)" the names Run and Stop are recorded. The "a" is
        // not, because only the opening parenthesis and commas at depth 1 start an argument of
        // this call. A positional argument has no ":=" or "=>" and records nothing.
        for (qsizetype k = j + 1, arg = j + 1; k <= n && depth > 0; ++k) {
            if (k == arg) {
                if (const QRegularExpressionMatch w = keyword_word.match(
                        body, k, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
                    w.hasMatch())
                    at.emplace_back(w.capturedStart(1), w.capturedLength(1));
            }
            if (k == n || !in_code(k))
                continue;
            if (body[k] == u'(')
                ++depth;
            else if (body[k] == u')')
                --depth;
            else if (body[k] == u',' && depth == 1)
                arg = k + 1;
        }
    }
    // A call inside a call's arguments is found after the outer call's
    // arguments.
    std::sort(at.begin(), at.end());
    // The loop below needs rising positions: a repeated one would lie before `kept`, and text
    // would be copied twice.
    at.erase(std::unique(at.begin(), at.end()), at.end());
    QString out;
    qsizetype kept = 0;
    for (const auto& [from, length] : at) {
        out += QStringView(body).mid(kept, from - kept);
        out += final_name(body.mid(from, length));
        kept = from + length;
    }
    out += QStringView(body).mid(kept);
    return out;
}

// Gives the inside of a literal without its quotes: 5$ 'ok' becomes 5$$ $'ok$'. Each character is
// looked at once, so a "$" added here is not escaped again.
QString scl_string_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'$': out += u"$$"_s; break;
        case u'\'': out += u"$'"_s; break;
        case u'\n': out += u"$L"_s; break;
        case u'\r': out += u"$R"_s; break;
        case u'\t': out += u"$T"_s; break;
        default:
            // NEL ends a line for some readers: escaped like a control.
            // The line and paragraph separators end one too, and no String
            // holds them: the escapes of their UTF-8 bytes (warned of).
            if (c.unicode() < 0x20 || c.unicode() == 0x85)
                out += u'$' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
            else if (c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += c.unicode() == 0x2028 ? u"$E2$80$A8"_s : u"$E2$80$A9"_s;
            else
                out += c;
        }
    }
    return out;
}

// To be run once per body: a second run would take the "$" of the first as text and double it.
// Text in double quotes, such as a data block name, is passed over.
QString scl_escape_literals(const QString& body)
{
    QString out;
    qsizetype kept = 0;
    for (const StTextSpan& s : st_text_spans(body)) {
        if (s.kind != StTextSpan::Kind::String || body[s.from] != u'\'')
            continue;
        // An unclosed literal (only in source the parser refused) gets its
        // closing quote.
        const bool closed = s.to - s.from >= 2 && body[s.to - 1] == u'\'';
        // The length test before this keeps a lone quote at the end of the body from counting as
        // its own closing quote; it comes out as an empty literal.
        const qsizetype inner_to = closed ? s.to - 1 : s.to;
        out += QStringView(body).mid(kept, s.from - kept);
        out += u'\'' + scl_string_text(body.mid(s.from + 1, inner_to - s.from - 1)) + u'\'';
        kept = s.to;
    }
    if (kept == 0)
        return body;
    out += QStringView(body).mid(kept);
    return out;
}

// Finds a call by its name, walks to the matching parenthesis and hands the split arguments to
// `formatter`. In "EXPT(a, 2);" the arguments start at 5, the closing parenthesis is at 9 and `j`
// ends at 10, so the range 5 to 9 gives "a" and "2", and the ";" is copied later. Rewritten calls
// share one warning with their count; a call with another number of arguments gets its own.
QString rewrite_call_expr(const QString& body, const QString& func_name, int expected_argc,
                          const std::function<QString(const QStringList&)>& formatter, const QString& routine_name,
                          QStringList& warnings, const QString& rewrite_note)
{
    const QRegularExpression pattern = py_regex(u"\\b"_s + escaped(func_name) + u"\\s*\\("_s);
    QString out;
    qsizetype i = 0;
    int count = 0;
    const qsizetype n = body.size();
    // A call's name, parentheses and commas count only in code.
    std::vector<bool> mask;
    // The library checks the subject's encoding from the offset to the end
    // on every search unless told not to: once per call, that alone grows
    // with the square of the body. The body is checked once here; one that
    // fails keeps the library's own check on each search.
    const QRegularExpression::MatchOptions options = QStringView(body).isValidUtf16()
        ? QRegularExpression::DontCheckSubjectStringMatchOption
        : QRegularExpression::NoMatchOption;
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = pattern.match(body, from, QRegularExpression::NormalMatch, options);
        if (!m.hasMatch())
            break;
        if (mask.empty())
            mask = st_text_mask(body, true);
        if (mask[static_cast<std::size_t>(m.capturedStart())]) {
            // One step on is enough to get past this match. `i` stays, so the masked text is still
            // copied with the next piece.
            from = m.capturedStart() + 1;
            continue;
        }
        out += QStringView(body).mid(i, m.capturedStart() - i);
        // The pattern includes the opening parenthesis, so the scan begins inside the call at
        // depth 1.
        qsizetype j = m.capturedEnd();
        int depth = 1;
        while (j < n && depth > 0) {
            if (!mask[static_cast<std::size_t>(j)]) {
                if (body[j] == u'(')
                    ++depth;
                else if (body[j] == u')')
                    --depth;
            }
            ++j;
        }
        // A call never closed (only in source the parser refused) stays as
        // written: its arguments are not known.
        if (depth > 0) {
            out += QStringView(body).mid(m.capturedStart());
            // Tells the copy after the loop that nothing is left; otherwise the rest would appear
            // twice.
            i = n;
            break;
        }
        const QStringList args = split_code_args(body, m.capturedEnd(), j - 1, mask);
        if (args.size() == expected_argc) {
            out += formatter(args);
            ++count;
        } else {
            out += QStringView(body).mid(m.capturedStart(), j - m.capturedStart());
            warnings.append(routine_prefix(routine_name) + u'\'' + func_name + u"(...)' called with "_s
                            + QString::number(args.size()) + u" argument(s), expected "_s
                            + QString::number(expected_argc) + u" -- left as-is; TIA Portal has no '"_s + func_name
                            + u"' function under that name/shape and will reject this line as exported. Fix it by "
                              u"hand."_s);
        }
        // The search goes on in the original body behind the call, never in the formatter's
        // output. CONCAT relies on this, since its replacement is itself a CONCAT call.
        i = from = j;
    }
    out += QStringView(body).mid(i);
    if (count > 0)
        warnings.append(routine_prefix(routine_name) + QString::number(count) + u' ' + func_name + u"(...) call(s) "_s
                        + rewrite_note + u'.');
    return out;
}

// Each step works on the result of the one before, so a DELETE inside a CONCAT is still reached by
// the last step. Run it once per body: the keyword form of CONCAT again has two arguments and
// would be rewritten a second time. The outer parentheses of the EXPT and SCALE results keep them
// one operand in a larger expression.
QString rewrite_stdlib_calls(const QString& body, const QString& routine_name, QStringList& warnings)
{
    QString out = rewrite_call_expr(
        body, u"EXPT"_s, 2, [](const QStringList& a) { return u'(' + a[0] + u" ** "_s + a[1] + u')'; }, routine_name,
        warnings, u"converted to SCL's native '**' power operator (TIA has no EXPT function)"_s);
    out = rewrite_call_expr(
        out, u"SCALE"_s, 5,
        [](const QStringList& a) {
            // SCALE(x, 0, 10, 0, 100) becomes ((x - 0) * (100 - 0) / (10 - 0) + 0), which gives 50
            // for x = 5.
            return u"(("_s + a[0] + u" - "_s + a[1] + u") * ("_s + a[4] + u" - "_s + a[3] + u") / ("_s + a[2]
                + u" - "_s + a[1] + u") + "_s + a[3] + u')';
        },
        routine_name, warnings,
        u"expanded to an inline linear-rescale expression (TIA has no SCALE instruction available under this "
        u"project's CPU/library version)"_s);
    out = rewrite_call_expr(
        out, u"CONCAT"_s, 2,
        [](const QStringList& a) { return u"CONCAT(IN1 := "_s + a[0] + u", IN2 := "_s + a[1] + u')'; }, routine_name,
        warnings,
        u"rewritten to a keyword-parameter call (Siemens' documented IN1/IN2 names) instead of positional -- TIA "
        u"rejected both a plain positional call and the native '+' operator"_s);
    return rewrite_call_expr(
        out, u"DELETE"_s, 3,
        [](const QStringList& a) {
            return u"DELETE(IN := "_s + a[0] + u", L := "_s + a[2] + u", P := "_s + a[1] + u')';
        },
        routine_name, warnings,
        u"rewritten to a keyword-parameter call with an unnumbered 'IN' (a numbered 'IN1' was confirmed wrong -- TIA "
        u"named it invalid even though the identical numbering style worked for CONCAT's IN1/IN2, so DELETE's single "
        u"string input is plausibly just 'IN')"_s);
}

// Expects the locals to carry their "#" already and must run once, as a wrapped read still
// contains "#name.ET" and would be wrapped again.
QString wrap_timer_et_reads(const QString& body, const std::vector<std::pair<QString, QString>>& internal_decls,
                            const QString& routine_name, QStringList& warnings)
{
    QSet<QString> timers;
    for (const auto& [name, type] : internal_decls) {
        if (type == u"TON" || type == u"TOF" || type == u"TP")
            timers.insert(name);
    }
    // A cheap way out before the mask is built, for bodies that cannot hold such a read.
    if (timers.isEmpty() || !body.contains(u".ET"))
        return body;
    // Each "#<timer>.ET" of code, found by the word after each "#" and a
    // lookup: a pattern of every timer's name grows with the names.
    const auto word_char = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    const std::vector<bool> mask = st_text_mask(body, true);
    std::vector<std::pair<qsizetype, qsizetype>> reads;  // the name's [from, to)
    const qsizetype n = body.size();
    for (qsizetype at = body.indexOf(u'#'); at >= 0; at = body.indexOf(u'#', at + 1)) {
        qsizetype end = at + 1;
        while (end < n && word_char(body[end]))
            ++end;
        // The character after ".ET" is checked so that a longer member name beginning with ET is
        // not cut in two. Other uses of "#", as in T#500MS, fail here because no ".ET" follows the
        // word.
        if (end == at + 1 || mask[std::size_t(at)] || QStringView(body).sliced(end).left(3) != u".ET"
            || (end + 3 < n && word_char(body[end + 3])))
            continue;
        if (timers.contains(body.mid(at + 1, end - at - 1)))
            reads.emplace_back(at + 1, end);
    }
    if (reads.empty())
        return body;
    warnings.append(routine_prefix(routine_name) + QString::number(reads.size())
                    + u" timer '.ET' read(s) wrapped in TIME_TO_DINT(...) -- Siemens' native TON/TOF/TP .ET member is "
                      u"TIME-typed and TIA rejects comparing/using it against a plain DInt/Real value directly."_s);
    QString out;
    // A read grows by 14 characters, 13 for "TIME_TO_DINT(" and one for ")", so 16 each means no
    // further allocation.
    out.reserve(n + qsizetype(reads.size()) * 16);
    qsizetype kept = 0;
    for (const auto& [from, to] : reads) {
        // `from` is the name's start, so the copy stops one earlier, before the "#" that is
        // written anew. In "x := #T1.ET;" the name is 6 to 8: 0 to 5 is copied, the wrapped read
        // follows, and `kept` becomes 11, the ";".
        out += QStringView(body).sliced(kept, from - 1 - kept);
        out += u"TIME_TO_DINT(#"_s;
        out += QStringView(body).sliced(from, to - from);
        out += u".ET)"_s;
        kept = to + 3;
    }
    out += QStringView(body).sliced(kept);
    return out;
}

// Keeps a literal that is given to PT, where a TIME is wanted, and reduces the others to their
// number: "PT := T#500MS" stays, while "x > T#500MS" becomes "x > 500".
QString strip_leftover_time_literals(const QString& body, const QString& routine_name, QStringList& warnings)
{
    // "PT", white space, ":=", white space just before the literal: read
    // backwards from it, so each literal costs only the text it skips.
    const auto after_pt = [&body](qsizetype at) {
        const auto skip_space = [&body](qsizetype i) {
            while (i > 0 && is_py_space(body[i - 1].unicode()))
                --i;
            return i;
        };
        at = skip_space(at);
        // The bounds test comes first, so a literal at the very start of the body reads nothing
        // before it.
        if (at < 2 || body[at - 1] != u'=' || body[at - 2] != u':')
            return false;
        at = skip_space(at - 2);
        return at >= 2 && body[at - 1] == u'T' && body[at - 2] == u'P';
    };
    QString out;
    qsizetype kept = 0;
    int count = 0;
    std::vector<bool> mask;
    for (auto it = studio5000::time_literal_re().globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (mask.empty())
            mask = st_text_mask(body, true);
        if (mask[static_cast<std::size_t>(m.capturedStart())] || after_pt(m.capturedStart()))
            continue;
        out += QStringView(body).mid(kept, m.capturedStart() - kept);
        out += m.capturedView(1);
        kept = m.capturedEnd();
        ++count;
    }
    if (count == 0)
        return body;
    out += QStringView(body).mid(kept);
    warnings.append(routine_prefix(routine_name) + QString::number(count)
                    + u" 'T#<n>MS' TIME literal(s) (not a real TON PT:= argument) were assigned to or compared against "
                      u"a plain DInt/Real variable -- stripped to bare millisecond integers (TIA rejects "
                      u"comparing/assigning TIME against a non-TIME type directly)."_s);
    return out;
}

// Gives none when the kind is not handled here or the value has no literal of that kind; the
// caller has to deal with both.
std::optional<QString> scl_initial_text(const QString& kind, const StValue& value)
{
    if (kind == u"BOOL")
        return truth(value) ? u"TRUE"_s : u"FALSE"_s;
    if (kind == u"INT" || kind == u"DINT") {
        if (value.kind() == ValueKind::Real) {
            // A REAL value that does not convert to an integer gives none instead of a made-up
            // number.
            const std::optional<std::int64_t> i = float_to_int(value.as_real());
            return i ? std::optional(QString::number(*i)) : std::nullopt;
        }
        return QString::number(value.integer());
    }
    // The integer is written as milliseconds: 1500 becomes T#1500MS.
    if (kind == u"TIME")
        return u"T#"_s + QString::number(value.integer()) + u"MS"_s;
    if (kind == u"STRING") {
        // A value that is not a string gives an empty literal.
        return u'\'' + scl_string_text(value.is_string() ? value.as_string() : QString()) + u'\'';
    }
    if (kind != u"REAL" && kind != u"LREAL")
        return std::nullopt;
    const double x = value.real();
    // Infinity and NaN have no literal to write.
    if (!std::isfinite(x))
        return std::nullopt;
    // repr() switches to exponent form at the same bounds SCL's positional
    // form ends (below 1e-4, from 1e16); only the exponent's look differs.
    QString text = float_repr(x);
    const qsizetype e = text.indexOf(u'e');
    if (e < 0)
        return text;
    // 1e+20 splits into "1" and "+20" and becomes "1.0E+20"; 2.5e-07 already has its point and
    // becomes "2.5E-07". The sign and digits of the exponent are kept as they are.
    QString mantissa = text.left(e);
    if (!mantissa.contains(u'.'))
        mantissa += u".0"_s;
    return mantissa + u'E' + text.mid(e + 1);
}

}  // namespace hmi::logic::tia

#include "logic/export/studio5000/bool_simplify.h"

#include "logic/export/studio5000/pass_support.h"

#include "core/pycompat.h"
#include "logic/codegen/raw_text.h"

#include <QRegularExpression>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using namespace detail;

namespace {

// `shape` with each keyword written {WORD} as the alternatives of its
// spellings; the pattern for no respelt keyword is built once by the caller.
QRegularExpression spelt_pattern(const QString& shape, const KeywordSpelling& keywords, bool unicode)
{
    static const QRegularExpression word(u"\\{([A-Z_]+)\\}"_s);
    QString pattern;
    qsizetype kept = 0;
    for (auto it = word.globalMatch(shape); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QStringView(shape).sliced(kept, m.capturedStart() - kept);
        pattern += keywords.pattern_of(m.captured(1));
        kept = m.capturedEnd();
    }
    pattern += QStringView(shape).sliced(kept);
    return unicode ? py_regex(pattern) : QRegularExpression(pattern);
}

// Whether a word is the keyword, in any letter case.
bool is_word(QStringView word, QStringView keyword)
{
    return word.compare(keyword, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString simplify_literal_bool_ifs(const QString& body, const QString& routine_name, QStringList& warnings,
                                  const KeywordSpelling& keywords)
{
    static const QString literal_if_shape = u"^(?P<indent>[ \\t]*){IF} \\((?P<cond>{TRUE}|{FALSE})\\) {THEN}[ \\t]*$"_s;
    static const QRegularExpression upper_literal_if = spelt_pattern(literal_if_shape, {}, false);
    const QRegularExpression literal_if =
        keywords.respelt.isEmpty() ? upper_literal_if : spelt_pattern(literal_if_shape, keywords, false);
    // A nested IF counts however its condition is written ("IF X THEN" too,
    // a comment after THEN, a condition running on to the next lines), so
    // that its END_IF does not close the literal block: any line starting
    // with IF that does not also close it opens a level.
    // The soft PLC reads these in any letter case: one missed would end the
    // block early, or keep the branch that does not run.
    static const QRegularExpression opens_if = py_regex(u"^[ \\t]*IF\\b"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression end_if(u"^[ \\t]*END_IF;[ \\t]*$"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bare_else(u"^[ \\t]*ELSE[ \\t]*$"_s, QRegularExpression::CaseInsensitiveOption);

    const QStringList lines = py_splitlines(body);
    QStringList out;
    out.reserve(lines.size());
    int collapsed = 0;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QRegularExpressionMatch m = literal_if.match(lines[i]);
        if (!m.hasMatch()) {
            out.append(lines[i++]);
            continue;
        }
        const QString indent = m.captured(u"indent");
        const bool keep_then = is_word(m.capturedView(u"cond"), u"TRUE");
        int depth = 1;
        qsizetype j = i + 1;
        qsizetype else_line = -1;
        for (; j < lines.size(); ++j) {
            // The line's code without a trailing comment.
            const QStringView code = QStringView(lines[j]).first(codegen::raw_code_end(lines[j]));
            if (opens_if.match(code).hasMatch() && !code.contains(u"END_IF", Qt::CaseInsensitive)) {
                ++depth;
            } else if (end_if.match(code).hasMatch()) {
                if (--depth == 0)
                    break;
            } else if (depth == 1 && bare_else.match(code).hasMatch()) {
                else_line = j;
            }
        }
        if (j >= lines.size()) {
            out.append(lines[i++]);
            continue;
        }
        const qsizetype then_end = else_line >= 0 ? else_line : j;
        const qsizetype from = keep_then ? i + 1 : (else_line >= 0 ? else_line + 1 : j);
        const qsizetype to = keep_then ? then_end : j;
        // One level less: the kept lines stand where the IF stood.
        const QString dedent = indent + u"    "_s;
        for (qsizetype k = from; k < to; ++k)
            out.append(lines[k].startsWith(dedent) ? indent + lines[k].mid(dedent.size()) : lines[k]);
        ++collapsed;
        i = j + 1;
    }
    if (collapsed > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(collapsed)
                        + u" 'IF (TRUE)'/'IF (FALSE)' block(s) simplified to their unconditional branch -- "
                          u"Studio 5000 rejects a bare TRUE/FALSE literal as an IF condition."_s);
    }
    return join_lf(out);
}

namespace {

// The word just after `at`, blanks skipped.
QStringView word_after(QStringView text, qsizetype at)
{
    qsizetype i = at;
    while (i < text.size() && is_py_space(text[i].unicode()))
        ++i;
    qsizetype j = i;
    while (j < text.size() && (text[j] == u'_' || text[j].isLetterOrNumber()))
        ++j;
    return text.sliced(i, j - i);
}

// Every match of `identity` taken out of `text` unless the operators around
// it bind tighter than the one it is removed with (NOT > AND > XOR > OR):
// then the literal is an operand of that tighter operator, and dropping it
// with its own operator would regroup the expression. Those operators are
// read in any letter case, as the soft PLC reads them. The second
// alternative of each pattern is the "(literal) OP" form.
qsizetype remove_identities(QString& text, const QRegularExpression& identity, bool is_or)
{
    QString out;
    qsizetype kept = 0;
    qsizetype removed = 0;
    for (auto it = identity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool literal_first = text[m.capturedStart()] == u'(';
        if (literal_first) {
            const QStringView before = word_before(text, m.capturedStart());
            if (is_word(before, u"NOT") || (is_or && (is_word(before, u"AND") || is_word(before, u"XOR"))))
                continue;
        } else if (is_or) {
            const QStringView after = word_after(text, m.capturedEnd());
            if (is_word(after, u"AND") || is_word(after, u"XOR"))
                continue;
        }
        out += QStringView(text).sliced(kept, m.capturedStart() - kept);
        kept = m.capturedEnd();
        ++removed;
    }
    if (removed > 0) {
        out += QStringView(text).sliced(kept);
        text = out;
    }
    return removed;
}

}  // namespace

QString simplify_bool_identities(const QString& body, const QString& routine_name, QStringList& warnings,
                                 const KeywordSpelling& keywords)
{
    static const QString and_true_shape = u"\\s+{AND} \\({TRUE}\\)|\\({TRUE}\\) {AND}\\s+"_s;
    static const QString or_false_shape = u"\\s+{OR} \\({FALSE}\\)|\\({FALSE}\\) {OR}\\s+"_s;
    static const QString absorbing_shape = u"{AND} \\({FALSE}\\)|{OR} \\({TRUE}\\)"_s;
    static const QRegularExpression upper_and_true = spelt_pattern(and_true_shape, {}, true);
    static const QRegularExpression upper_or_false = spelt_pattern(or_false_shape, {}, true);
    static const QRegularExpression upper_absorbing = spelt_pattern(absorbing_shape, {}, false);
    const bool upper = keywords.respelt.isEmpty();
    const QRegularExpression and_true = upper ? upper_and_true : spelt_pattern(and_true_shape, keywords, true);
    const QRegularExpression or_false = upper ? upper_or_false : spelt_pattern(or_false_shape, keywords, true);
    const QRegularExpression absorbing = upper ? upper_absorbing : spelt_pattern(absorbing_shape, keywords, false);
    QString result = body;
    qsizetype removed = remove_identities(result, and_true, false);
    removed += remove_identities(result, or_false, true);
    if (absorbing.match(body).hasMatch()) {
        warnings.append(routine_prefix(routine_name)
                        + u"an 'AND (FALSE)' or 'OR (TRUE)' was left as-is -- collapsing it correctly "
                          u"needs the full containing expression's boundary, which this export doesn't "
                          u"attempt to find; Studio 5000 will likely still reject the bare literal. "
                          u"Simplify by hand."_s);
    }
    if (removed > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(removed)
                        + u" 'AND (TRUE)'/'OR (FALSE)' identity fragment(s) removed -- Studio 5000 rejects "
                          u"a bare TRUE/FALSE literal anywhere in a boolean expression, not just as an IF "
                          u"statement's whole condition."_s);
    }
    return result;
}

QString simplify_bool_literal_comparisons(const QString& body, const QSet<QString>& bool_names,
                                          const QString& routine_name, QStringList& warnings)
{
    static const QRegularExpression compare = py_regex(
        u"\\(\\s*(?P<tag>[A-Za-z_][A-Za-z0-9_.\\[\\]]*)\\s*(?P<op>=|<>)\\s*(?P<lit>[01])\\s*\\)"_s);
    QString out;
    out.reserve(body.size());
    qsizetype kept = 0;
    int count = 0;
    for (auto it = compare.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString tag = m.captured(u"tag");
        if (!bool_names.contains(tag))
            continue;
        out += QStringView(body).mid(kept, m.capturedStart() - kept);
        kept = m.capturedEnd();
        ++count;
        const bool is_true = (m.captured(u"op") == u"=") == (m.captured(u"lit") == u"1");
        out += is_true ? tag : u"NOT "_s + tag;
    }
    out += QStringView(body).mid(kept);
    if (count > 0) {
        warnings.append(routine_prefix(routine_name) + QString::number(count)
                        + u" BOOL-tag comparison(s) against a numeric literal (e.g. 'Tag = 1') were "
                          u"simplified to a bare BOOL reference (or 'NOT Tag') -- Studio 5000 rejects "
                          u"comparing a BOOL tag directly against a DINT/INT literal."_s);
    }
    return out;
}

}  // namespace hmi::logic::studio5000

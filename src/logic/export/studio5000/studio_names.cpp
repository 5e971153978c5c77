#include "logic/export/studio5000/studio_names.h"

#include "core/pycompat.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <string_view>

namespace hmi::logic::studio5000 {

namespace {

constexpr QStringView kReservedWords[] = {
    u"ABS", u"ACS", u"ADD", u"AFI", u"AND", u"ASN", u"ATN", u"AXIS_REF", u"BOOL", u"BY", u"CALL",
    u"CASE", u"CD", u"CLK", u"CONCAT", u"CONTROL", u"COS", u"COUNTER", u"CPT", u"CTD", u"CTU",
    u"CTUD", u"CU", u"CV", u"DELETE", u"DINT", u"DIV", u"DO", u"ELSE", u"ELSIF", u"END_CASE",
    u"END_FOR", u"END_IF", u"END_REPEAT", u"END_VAR", u"END_WHILE", u"EQU", u"ET", u"EXIT", u"EXP",
    u"EXPT", u"FALSE", u"FIND", u"FOR", u"F_TRIG", u"GEQ", u"GRT", u"IF", u"IN", u"INSERT", u"INT",
    u"JSR", u"LD", u"LEQ", u"LES", u"LIM", u"LINT", u"LN", u"LOG", u"LREAL", u"MEQ", u"MESSAGE",
    u"MID", u"MOD", u"MOV", u"MUL", u"NEQ", u"NOP", u"NOT", u"OF", u"ONS", u"OR", u"OSF", u"OSR",
    u"OTE", u"OTL", u"OTU", u"PT", u"PV", u"Q", u"R", u"REAL", u"REAL_TO_STRING", u"REPEAT", u"RET",
    u"RETURN", u"RTO", u"R_TRIG", u"SBR", u"SCALE", u"SCL", u"SIN", u"SINT", u"SQRT", u"STRING",
    u"STRING_TO_REAL", u"SUB", u"TAN", u"THEN", u"TIME", u"TIMER", u"TO", u"TOF", u"TON", u"TP",
    u"TRUE", u"TRUNC", u"UNTIL", u"VAR", u"VAR_INPUT", u"VAR_IN_OUT", u"VAR_OUTPUT", u"WHILE",
    u"XIC", u"XIO", u"XOR",
};
static_assert(std::size(kReservedWords) == 116);

bool is_ascii_letter(QChar c) noexcept
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool is_ascii_digit(QChar c) noexcept { return c >= u'0' && c <= u'9'; }

QString drop_trailing_underscores(QString s)
{
    while (s.endsWith(u'_'))
        s.chop(1);
    return s;
}

}  // namespace

bool is_valid_studio_identifier(QStringView name)
{
    return is_plain_identifier(name, kMaxStudioNameLen);
}

bool is_plain_identifier(QStringView name, qsizetype max_len)
{
    if (name.isEmpty() || name.size() > max_len)
        return false;
    if (!is_ascii_letter(name[0]) && name[0] != u'_')
        return false;
    QChar previous;
    for (QChar c : name) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != u'_')
            return false;
        if (c == u'_' && previous == u'_')
            return false;
        previous = c;
    }
    return !name.endsWith(u'_');
}

bool ascii_case_equal(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

CaseBlindWords::CaseBlindWords(const QStringView* words, std::size_t count) : words_(words)
{
    for (std::size_t i = 0; i < count; ++i) {
        Run& run = runs_[words[i][0].unicode()];
        if (run.to == 0)
            run.from = std::uint8_t(i);
        run.to = std::uint8_t(i + 1);
        Q_ASSERT(std::size_t(words[i].size()) <= kLongestWord);
        longest_ = std::max(longest_, words[i].size());
    }
}

bool CaseBlindWords::contains(QStringView name) const
{
    if (name.isEmpty() || name.size() > longest_)
        return false;
    // The name in ASCII upper case, compared with the words as plain
    // code units; a name with any other character is no word.
    std::array<char16_t, kLongestWord> upper;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80)
            return false;
        upper[std::size_t(i)] = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    }
    const std::u16string_view key(upper.data(), std::size_t(name.size()));
    const Run run = runs_[upper[0]];
    const auto text = [](QStringView w) { return std::u16string_view(w.utf16(), std::size_t(w.size())); };
    const QStringView* end = words_ + run.to;
    const QStringView* word =
        std::lower_bound(words_ + run.from, end, key, [&](QStringView w, std::u16string_view k) { return text(w) < k; });
    return word != end && text(*word) == key;
}

bool is_reserved_word(QStringView name)
{
    static const CaseBlindWords words(kReservedWords, std::size(kReservedWords));
    return words.contains(name);
}

QString make_studio_safe_name(QStringView name, const QSet<QString>& taken, int* next_suffix)
{
    return make_safe_name(
        name, kMaxStudioNameLen,
        [&](const QString& candidate) { return taken.contains(candidate) || is_reserved_word(candidate); }, next_suffix);
}

QString make_safe_name(QStringView name, qsizetype max_len, const std::function<bool(const QString&)>& unavailable,
                       int* next_suffix)
{
    QString collapsed;
    collapsed.reserve(name.size());
    for (QChar c : name) {
        if (c == u'_' && collapsed.endsWith(u'_'))
            continue;
        collapsed.append(c);
    }
    qsizetype b = 0;
    qsizetype e = collapsed.size();
    while (b < e && collapsed[b] == u'_')
        ++b;
    while (e > b && collapsed[e - 1] == u'_')
        --e;
    QString stem = collapsed.mid(b, e - b);
    if (stem.isEmpty())
        stem = QStringLiteral("Tag");
    if (stem[0].isDigit() && stem[0].unicode() < 0x80)
        stem.prepend(u'N');
    stem = drop_trailing_underscores(stem.left(max_len));
    const auto suffixed = [&](int n) {
        const QString suffix = u'_' + QString::number(n);
        return drop_trailing_underscores(stem.left(max_len - suffix.size())) + suffix;
    };
    int n = next_suffix ? *next_suffix : 0;
    QString candidate = n == 0 ? stem : suffixed(n);
    while (unavailable(candidate))
        candidate = suffixed(++n);
    if (next_suffix)
        *next_suffix = n + 1;
    return candidate;
}

StrippedSource strip_var_blocks(QStringView source)
{
    // The lazy optional group lets a header directly followed by END_VAR
    // close as an empty block instead of running on to a later END_VAR. The
    // END_VAR line's own break (LF or CR LF) is left in the text.
    static const QRegularExpression block(
        QStringLiteral("^[ \\t]*(?:VAR_INPUT|VAR_OUTPUT|VAR_IN_OUT|VAR)[ \\t]*\\r?\\n"
                       "(?:(.*?)\\r?\\n)??[ \\t]*END_VAR[ \\t]*(?=\\r?$)"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression decl_line(QStringLiteral(
        "^[ \\t]*([A-Za-z_][A-Za-z0-9_]*(?:[ \\t]*,[ \\t]*[A-Za-z_][A-Za-z0-9_]*)*)[ \\t]*:[ \\t]*"
        "([A-Za-z_][A-Za-z0-9_]*)"));
    StrippedSource out;
    const QString text = source.toString();
    qsizetype kept = 0;
    auto it = block.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.body += QStringView(text).mid(kept, m.capturedStart() - kept);
        out.removed.emplace_back(m.capturedStart(), m.capturedEnd());
        kept = m.capturedEnd();
        for (const QString& line : py_splitlines(m.capturedView(1))) {
            const QRegularExpressionMatch d = decl_line.match(line);
            if (!d.hasMatch())
                continue;
            const QString type = d.captured(2);
            for (QStringView piece : d.capturedView(1).split(u','))
                out.decls.push_back({piece.trimmed().toString(), type});
        }
    }
    out.body += QStringView(text).mid(kept);
    return out;
}

QStringList split_top_level_commas(QStringView s)
{
    QStringList parts;
    QString current;
    int depth = 0;
    for (QChar c : s) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        if (c == u',' && depth == 0) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

const QRegularExpression& time_literal_re()
{
    static const QRegularExpression re = py_regex(QStringLiteral("T#(\\d+)MS"));
    return re;
}

const QRegularExpression& call_statement_re()
{
    static const QRegularExpression re = py_regex(QStringLiteral("\\bcall[ \\t]+([A-Za-z_][A-Za-z0-9_]*)[ \\t]*;"),
                                                  QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString pt_expr_to_plain(const QString& pt_raw)
{
    static const QRegularExpression tms = py_regex(QStringLiteral("^T#(\\d+)MS$"));
    const QRegularExpressionMatch m = tms.match(pt_raw);
    return m.hasMatch() ? m.captured(1) : pt_raw;
}

}  // namespace hmi::logic::studio5000

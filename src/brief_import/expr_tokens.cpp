#include "brief_import/expr_tokens.h"

#include "core/pycompat.h"

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

bool ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool word_char(QChar c)
{
    return c == u'_' || ascii_letter(c) || ascii_digit(c);
}

// The length of "[digits]" at i, or 0.
qsizetype index_len(QStringView s, qsizetype i)
{
    if (i >= s.size() || s[i] != u'[')
        return 0;
    qsizetype j = i + 1;
    while (j < s.size() && ascii_digit(s[j]))
        ++j;
    if (j == i + 1 || j >= s.size() || s[j] != u']')
        return 0;
    return j + 1 - i;
}

qsizetype num_len(QStringView s, qsizetype i)
{
    qsizetype j = i;
    if (j < s.size() && s[j] == u'-')
        ++j;
    const qsizetype digits = j;
    while (j < s.size() && ascii_digit(s[j]))
        ++j;
    if (j == digits)
        return 0;
    if (j + 1 < s.size() && s[j] == u'.' && ascii_digit(s[j + 1])) {
        j += 2;
        while (j < s.size() && ascii_digit(s[j]))
            ++j;
    }
    return j - i;
}

qsizetype word_len(QStringView s, qsizetype i)
{
    if (i >= s.size() || !(s[i] == u'_' || ascii_letter(s[i])))
        return 0;
    qsizetype j = i + 1;
    while (j < s.size() && word_char(s[j]))
        ++j;
    j += index_len(s, j);
    while (j + 1 < s.size() && s[j] == u'.' && word_char(s[j + 1])) {
        j += 2;
        while (j < s.size() && word_char(s[j]))
            ++j;
        j += index_len(s, j);
    }
    return j - i;
}

char32_t code_point_at(QStringView s, qsizetype i, qsizetype* units)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    *units = 1;
    return s[i].unicode();
}

constexpr QLatin1StringView OPS[] = {":="_L1, "<>"_L1, "!="_L1, "<="_L1, ">="_L1, "=="_L1, "="_L1, "<"_L1, ">"_L1};

}  // namespace

QString kind_name(TokenKind kind)
{
    switch (kind) {
    case TokenKind::Paren: return u"paren"_s;
    case TokenKind::Op: return u"op"_s;
    case TokenKind::Num: return u"num"_s;
    case TokenKind::Word: return u"word"_s;
    case TokenKind::Bad: break;
    }
    return u"bad"_s;
}

std::vector<ExprToken> tokenize(QStringView text)
{
    std::vector<ExprToken> out;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype units = 1;
        const char32_t c = code_point_at(text, i, &units);
        if (is_py_space(c)) {
            i += units;
            continue;
        }
        if (c == U'(' || c == U')') {
            out.push_back({TokenKind::Paren, text.mid(i, 1).toString()});
            ++i;
            continue;
        }
        bool matched = false;
        for (QLatin1StringView op : OPS) {
            if (text.mid(i).startsWith(op)) {
                out.push_back({TokenKind::Op, QString(op)});
                i += op.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (const qsizetype n = num_len(text, i)) {
            out.push_back({TokenKind::Num, text.mid(i, n).toString()});
            i += n;
        } else if (const qsizetype w = word_len(text, i)) {
            out.push_back({TokenKind::Word, text.mid(i, w).toString()});
            i += w;
        } else {
            out.push_back({TokenKind::Bad, text.mid(i, units).toString()});
            i += units;
        }
    }
    return out;
}

bool is_keyword(QStringView word)
{
    const QString up = word.toString().toUpper();
    return up == u"AND"_s || up == u"OR"_s || up == u"XOR"_s || up == u"NOT"_s || up == u"TRUE"_s
           || up == u"FALSE"_s;
}

Resolution resolve(const TagContext& ctx, const QString& word, ResolveMode mode)
{
    const TagContext::Lookup found = ctx.lookup(word);
    if (found.error && !found.error->isEmpty())
        return {std::nullopt, u"?"_s, found.error};
    if (!found.entry)
        return {std::nullopt, u"?"_s, std::nullopt};
    const Entry& e = *found.entry;
    if (e.actuator.isEmpty())
        return {e.name, e.type, std::nullopt};
    const bool cond = mode == ResolveMode::Cond;
    const QString& wanted = cond ? e.fb : e.out;
    if (!wanted.isEmpty())
        return {wanted, u"BOOL"_s, std::nullopt};
    const QString what = cond ? u"Feedback"_s : u"Output"_s;
    const QString& typed = cond ? e.fb_text : e.out_text;
    if (!typed.isEmpty())
        return {std::nullopt, u"BOOL"_s,
                e.name + u": "_s + what + u' ' + e.side + u" '"_s + typed + u"' of actuator "_s + e.actuator
                    + u" is not a valid I/O tag"_s};
    return {std::nullopt, u"BOOL"_s,
            e.name + u": actuator "_s + e.actuator + u" has no "_s + what + u' ' + e.side};
}

void append_once(QStringList& list, const QString& text)
{
    if (!list.contains(text))
        list.append(text);
}

UnknownWords unknown_words(const TagContext& ctx, const std::vector<ExprToken>& tokens, ResolveMode mode)
{
    UnknownWords out;
    for (const ExprToken& t : tokens) {
        if (t.kind != TokenKind::Word || is_keyword(t.text))
            continue;
        const Resolution r = resolve(ctx, t.text, mode);
        if (r.problem)
            append_once(out.problems, *r.problem);
        else if (!r.tag)
            append_once(out.unknown, t.text);
    }
    return out;
}

QString Result::status() const
{
    if (ok)
        return u"structured"_s;
    return unknown.isEmpty() ? u"invalid"_s : u"plain_text"_s;
}

}  // namespace hmi::brief

/*
 * Cuts expression text into tokens and turns the words among them into tag names. tokenize() walks
 * the text once, while the *_len helpers tell it how many UTF-16 units a token takes at a
 * position, with 0 for no match. unknown_words() then goes over such tokens and asks resolve()
 * about the words that are not keywords. It gathers the answers through OnceList, so a repeated
 * word or problem is listed once.
 */
#include "brief_import/expr_tokens.h"

#include "core/pycompat.h"
#include "logic/st/parser.h"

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
    // Only digits directly between the brackets count: "[12]" gives 4, while "[]", "[ 1]" and "[1"
    // give 0.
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
    // The point is taken only with a digit behind it: "3.5" gives 3, "3." gives 1 and leaves the
    // point outside the number.
    if (j + 1 < s.size() && s[j] == u'.' && ascii_digit(s[j + 1])) {
        j += 2;
        while (j < s.size() && ascii_digit(s[j]))
            ++j;
    }
    return j - i;
}

// The length of an ASCII tag path at i, or 0. The first part cannot start with a digit, later ones
// can: in "A[3].5" the name takes 1, the index 3 and ".5" 2, which makes 6.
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

// The character at i, with its UTF-16 length in *units: 2 for a surrogate pair, else 1. i must lie
// inside s; a surrogate without its partner comes back as its own value.
char32_t code_point_at(QStringView s, qsizetype i, qsizetype* units)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    *units = 1;
    return s[i].unicode();
}

// A character of a word in any script: "_", a letter or a digit, or, after
// the first, a combining mark (an accent written as a character of its own).
bool any_word_char(char32_t c, bool first)
{
    if (c == U'_' || QChar::isLetterOrNumber(c))
        return true;
    if (first)
        return false;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

// The length of the word-shaped run at i in any script (parts joined by "."
// and indexed by "[digits]" as a word's are), and whether it holds a
// character beyond ASCII. A word of another script is taken whole, so that
// it is listed as the user wrote it rather than in fragments.
qsizetype script_run_len(QStringView s, qsizetype i, bool* foreign)
{
    *foreign = false;
    qsizetype j = i;
    const auto part = [&] {
        const qsizetype start = j;
        while (j < s.size()) {
            qsizetype units = 1;
            const char32_t c = code_point_at(s, j, &units);
            if (!any_word_char(c, j == start))
                break;
            if (c > 0x7F)
                *foreign = true;
            j += units;
        }
        return j > start;
    };
    if (!part())
        return 0;
    j += index_len(s, j);
    while (j + 1 < s.size() && s[j] == u'.') {
        const qsizetype dot = j++;
        if (!part()) {
            j = dot;
            break;
        }
        j += index_len(s, j);
    }
    return j - i;
}

// tokenize() takes the first match, so an operator must stand before its own prefix: with "<"
// ahead of "<=", the text "<=" would come out as two tokens.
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

// Each branch of the loop moves i forward, so text that fits nothing yields Bad tokens and the
// walk still ends. "X<=-5" gives Word "X", Op "<=" and Num "-5".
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
        // This test comes before numbers and words because those two stop at the first character
        // beyond ASCII: "Tür" would otherwise fall into "T", "ü" and "r". An all-ASCII run leaves
        // foreign false and is measured again below.
        bool foreign = false;
        if (const qsizetype r = script_run_len(text, i, &foreign); foreign) {
            out.push_back({TokenKind::Bad, text.mid(i, r).toString()});
            i += r;
        } else if (const qsizetype n = num_len(text, i)) {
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

std::optional<QString> number_problem(const ExprToken& token)
{
    if (token.kind != TokenKind::Num)
        return std::nullopt;
    QStringView literal(token.text);
    if (literal.startsWith(u'-'))
        literal = literal.mid(1);
    return logic::number_literal_error(literal);
}

bool is_keyword(QStringView word)
{
    const QString up = word.toString().toUpper();
    return up == u"AND"_s || up == u"OR"_s || up == u"XOR"_s || up == u"NOT"_s || up == u"TRUE"_s
           || up == u"FALSE"_s;
}

// Settles on one tag or says why there is none. A lookup error comes back as the problem; a word
// without an entry has neither tag nor problem, which is how unknown_words() tells it from a known
// but unusable one.
Resolution resolve(const TagContext& ctx, const QString& word, ResolveMode mode)
{
    const TagContext::Lookup found = ctx.lookup(word);
    if (found.error && !found.error->isEmpty())
        return {std::nullopt, u"?"_s, found.error};
    if (!found.entry)
        return {std::nullopt, u"?"_s, std::nullopt};
    const Entry& e = *found.entry;
    // An entry without an actuator is a plain tag, whatever the mode. For an actuator side the
    // mode picks between fb and out, so one word can name two tags.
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

bool is_foreign_word(const ExprToken& token)
{
    if (token.kind != TokenKind::Bad)
        return false;
    for (qsizetype i = 0; i < token.text.size();) {
        qsizetype units = 1;
        if (QChar::isLetter(code_point_at(token.text, i, &units)))
            return true;
        i += units;
    }
    return false;
}

// Starts from what the list already holds, so those texts are not added again. The list is kept by
// reference and must outlive this object.
OnceList::OnceList(QStringList& list) : list_(list), seen_(list.cbegin(), list.cend()) {}

void OnceList::add(const QString& text)
{
    const qsizetype before = seen_.size();
    seen_.insert(text);
    if (seen_.size() != before)
        list_.append(text);
}

UnknownWords unknown_words(const TagContext& ctx, const std::vector<ExprToken>& tokens, ResolveMode mode)
{
    UnknownWords out;
    OnceList unknown(out.unknown);
    OnceList problems(out.problems);
    for (const ExprToken& t : tokens) {
        if (is_foreign_word(t)) {
            unknown.add(t.text);
            continue;
        }
        if (t.kind != TokenKind::Word || is_keyword(t.text))
            continue;
        const Resolution r = resolve(ctx, t.text, mode);
        // A problem wins over a missing tag, so a known word with an unusable side is not listed
        // as unknown.
        if (r.problem)
            problems.add(*r.problem);
        else if (!r.tag)
            unknown.add(t.text);
    }
    return out;
}

QString Result::status() const
{
    if (ok)
        return u"structured"_s;
    // Unknown words decide before problems do: a failed expression that has both reads as
    // plain_text.
    return unknown.isEmpty() ? u"invalid"_s : u"plain_text"_s;
}

}  // namespace hmi::brief

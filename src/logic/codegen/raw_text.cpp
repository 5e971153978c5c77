#include "logic/codegen/raw_text.h"

#include "logic/codegen/sequence_parts.h"

#include "core/pycompat.h"

namespace hmi::logic::codegen {

namespace {

// The grammar's character classes, ASCII as its identifiers and numbers are.
bool is_ident_start(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool is_digit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool is_ident_char(QChar c)
{
    return is_ident_start(c) || is_digit(c);
}

// The blanks a name may have around "[" and inside the brackets.
bool is_blank(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': return true;
    default: return false;
    }
}

// The prefixes of the date-and-time literal, whose text holds "-" and ":".
bool is_date_prefix(QStringView word)
{
    return word.compare(u"DT", Qt::CaseInsensitive) == 0 ||
           word.compare(u"DATE_AND_TIME", Qt::CaseInsensitive) == 0;
}

// TRUE and FALSE never take a ":" segment: "TRUE:" is a CASE label.
bool is_boolean_word(QStringView word)
{
    return word.compare(u"TRUE", Qt::CaseInsensitive) == 0 || word.compare(u"FALSE", Qt::CaseInsensitive) == 0;
}

// Whether a string or a comment opens at `i`.
bool opens_string_or_comment(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    const QChar d = i + 1 < s.size() ? s[i + 1] : QChar();
    return c == u'\'' || (c == u'(' && d == u'*') || (c == u'/' && d == u'/');
}

// The end of the string or comment opening at `i`: a string runs to its
// closing quote, a "(*" note to its "*)" (notes do not nest), a "//" comment
// to the end of its line; an unclosed one to the end of the text.
qsizetype skip_string_or_comment(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    qsizetype close = -1;
    if (c == u'\'') {
        close = s.indexOf(c, i + 1);
        return close < 0 ? s.size() : close + 1;
    }
    if (c == u'(') {
        close = s.indexOf(u"*)", i + 2);
        return close < 0 ? s.size() : close + 2;
    }
    close = s.indexOf(u'\n', i + 2);
    return close < 0 ? s.size() : close;
}

// A part of a text as a key to look up, without a copy: valid only while the
// text lives, so it is never stored.
QString lookup_key(QStringView part)
{
    return QString::fromRawData(part.data(), part.size());
}

class Scanner {
public:
    Scanner(QStringView text, bool writes, const QSet<QString>& own_names)
        : s_(text), n_(text.size()), writes_(writes), own_(own_names)
    {
    }

    std::vector<RawToken> run()
    {
        std::vector<RawToken> out;
        qsizetype i = 0;
        while (i < n_) {
            const QChar c = s_[i];
            if (opens_string_or_comment(s_, i)) {
                i = skip_string_or_comment(s_, i);
            } else if (c == u'(') {
                parens_.push_back(false);
                ++i;
            } else if (c == u')') {
                if (!parens_.empty())
                    parens_.pop_back();
                ++i;
            } else if (is_digit(c)) {
                i = skip_number(i);
            } else if (is_ident_start(c)) {
                i = name(i, out);
            } else {
                ++i;
            }
        }
        return out;
    }

private:
    QChar at(qsizetype i) const { return i < n_ ? s_[i] : QChar(); }

    qsizetype skip_blanks(qsizetype i) const
    {
        while (i < n_ && is_blank(s_[i]))
            ++i;
        return i;
    }

    // Blanks and comments, as between two tokens of a statement.
    qsizetype skip_blanks_and_comments(qsizetype i) const
    {
        for (;;) {
            i = skip_blanks(i);
            if (i < n_ && s_[i] != u'\'' && opens_string_or_comment(s_, i))
                i = skip_string_or_comment(s_, i);
            else
                return i;
        }
    }

    qsizetype skip_digits(qsizetype i, int max) const
    {
        for (int n = 0; n < max && i < n_ && is_digit(s_[i]); ++n)
            ++i;
        return i;
    }

    qsizetype skip_ident(qsizetype i) const
    {
        while (i < n_ && is_ident_char(s_[i]))
            ++i;
        return i;
    }

    // Digits with an optional fraction and exponent, or a based number
    // ("16#FF") with its digits.
    qsizetype skip_number(qsizetype i) const
    {
        while (i < n_ && is_digit(s_[i]))
            ++i;
        if (at(i) == u'#')
            return skip_ident(i + 1);
        if (at(i) == u'.' && is_digit(at(i + 1))) {
            i += 2;
            while (i < n_ && is_digit(s_[i]))
                ++i;
        }
        if (at(i) == u'e' || at(i) == u'E') {
            qsizetype j = i + 1;
            if (at(j) == u'+' || at(j) == u'-')
                ++j;
            if (is_digit(at(j))) {
                i = j;
                while (i < n_ && is_digit(s_[i]))
                    ++i;
            }
        }
        return i;
    }

    // The end of the typed literal whose "#" is at `hash` (T#5s, TIME#1h,
    // INT#3, DT#1970-01-01-00:00:00).
    qsizetype skip_typed_literal(QStringView prefix, qsizetype hash) const
    {
        qsizetype i = hash + 1;
        if (is_date_prefix(prefix)) {
            // year-month-day-hour:minute[:second[.fraction]], as the
            // grammar reads it: a name right after it stays a name.
            for (const QChar sep : {u'-', u'-', u'-', u':'}) {
                i = skip_digits(i, 4);
                if (at(i) != sep || !is_digit(at(i + 1)))
                    return i;
                ++i;
            }
            i = skip_digits(i, 2);
            if (at(i) == u':' && is_digit(at(i + 1))) {
                i = skip_digits(i + 1, 2);
                if (at(i) == u'.' && is_digit(at(i + 1)))
                    i = skip_digits(i + 1, 3);
            }
            return i;
        }
        while (i < n_ && (is_ident_char(s_[i]) || s_[i] == u'.'))
            ++i;
        return i;
    }

    // The end of the tag path starting at `i` (an identifier there): an
    // optional ":" and identifier, then "." and identifier any number of
    // times. `first_segment_end` gets the end of the part before the first ".".
    qsizetype path_end(qsizetype i, qsizetype& first_segment_end) const
    {
        const qsizetype word = i;
        i = skip_ident(i);
        if (at(i) == u':' && is_ident_start(at(i + 1)) && !is_boolean_word(s_.sliced(word, i - word)))
            i = skip_ident(i + 1);
        first_segment_end = i;
        while (at(i) == u'.' && is_ident_start(at(i + 1)))
            i = skip_ident(i + 1);
        return i;
    }

    // The ";" that ends the statement whose right-hand side starts at `i`,
    // passing over strings and comments; -1 when there is none.
    qsizetype statement_end(qsizetype i) const
    {
        while (i < n_) {
            const QChar c = s_[i];
            if (c == u';')
                return i;
            if (opens_string_or_comment(s_, i))
                i = skip_string_or_comment(s_, i);
            else
                ++i;
        }
        return -1;
    }

    // Reads the name starting at `i`, reports it when it is a tag token and
    // returns the position after what was read.
    qsizetype name(qsizetype i, std::vector<RawToken>& out)
    {
        const qsizetype start = i;
        qsizetype first_end = 0;
        const qsizetype end = path_end(i, first_end);

        // A typed or time literal: its prefix and its text are no names.
        if (at(end) == u'#')
            return skip_typed_literal(s_.sliced(start, skip_ident(start) - start), end);

        const qsizetype after = skip_blanks_and_comments(end);
        // A function or block call: the name is none, its arguments are read on.
        if (at(after) == u'(') {
            parens_.push_back(true);
            return after + 1;
        }
        // The routine's own instance, axis or internal variable, with its
        // members. What follows (an index) is read on.
        if (!own_.isEmpty() && own_.contains(lookup_key(s_.sliced(start, first_end - start))))
            return end;
        // A formal parameter of a call ("IN := x", "Done => y").
        if (!parens_.empty() && parens_.back() &&
            ((at(after) == u':' && at(after + 1) == u'=') || (at(after) == u'=' && at(after + 1) == u'>')))
            return end;

        const qsizetype bracket = skip_blanks(end);
        if (at(bracket) == u'[') {
            const qsizetype inner = skip_blanks(bracket + 1);
            if (is_ident_start(at(inner))) {
                qsizetype unused = 0;
                const qsizetype close = skip_blanks(path_end(inner, unused));
                if (at(close) == u']')
                    return indirect(start, close + 1, out);
            } else if (is_digit(at(inner))) {
                qsizetype digits = inner;
                while (digits < n_ && is_digit(s_[digits]))
                    ++digits;
                const qsizetype close = skip_blanks(digits);
                if (at(close) == u']') {
                    out.push_back(RawToken{RawTokenKind::Plain, start, close + 1 - start});
                    return close + 1;
                }
            }
        }
        out.push_back(RawToken{RawTokenKind::Plain, start, end - start});
        return end;
    }

    // An indirect reference [start, end): a write when it is followed by
    // ":=", a right-hand side and its ";", outside any parentheses.
    qsizetype indirect(qsizetype start, qsizetype end, std::vector<RawToken>& out)
    {
        if (writes_ && parens_.empty()) {
            const qsizetype op = skip_blanks_and_comments(end);
            if (at(op) == u':' && at(op + 1) == u'=') {
                const qsizetype rhs = skip_blanks(op + 2);
                const qsizetype semi = statement_end(rhs);
                if (semi >= 0) {
                    RawToken t{RawTokenKind::Write, start, semi + 1 - start};
                    t.target_start = start;
                    t.target_length = end - start;
                    t.rhs_start = rhs;
                    t.rhs_length = semi - rhs;
                    out.push_back(t);
                    return semi + 1;
                }
            }
        }
        out.push_back(RawToken{RawTokenKind::Indirect, start, end - start});
        return end;
    }

    QStringView s_;
    qsizetype n_;
    bool writes_;
    const QSet<QString>& own_;
    // The open parentheses, innermost last: true for a call's.
    std::vector<bool> parens_;
};

// A token's replacement: a key of the local-name map as its identifier, an
// indirect read of a known group as its scratch variable (the dispatch goes
// to the preamble), anything else as written.
void append_replacement(QString& out, QStringView text, RawTokenKind kind, GenContext& ctx,
                        QStringList& preamble)
{
    if (kind == RawTokenKind::Plain) {
        // A keyword stays a keyword, even where a tag of that name is
        // declared (a contact on a tag called "AND").
        const QString* local = ctx.local_map.find(lookup_key(text));
        if (local && is_keyword_reference(text))
            local = nullptr;
        out += local ? QStringView(*local) : text;
        return;
    }
    const auto ref = indirect_ref(text);
    if (!ref || !ctx.array_groups.contains(ref->base)) {
        out += text;
        return;
    }
    Rendered read = resolve_read(text, ctx);
    preamble += read.preamble;
    out += read.text;
}

// `text` with its tokens (none a write) replaced.
QString replace_reads(QStringView text, GenContext& ctx, QStringList& preamble)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype pos = 0;
    for (const RawToken& t : scan_raw_tokens(text, false, ctx.own_names)) {
        out += text.sliced(pos, t.start - pos);
        append_replacement(out, text.sliced(t.start, t.length), t.kind, ctx, preamble);
        pos = t.start + t.length;
    }
    out += text.sliced(pos);
    return out;
}

}  // namespace

std::vector<RawToken> scan_raw_tokens(QStringView text, bool writes, const QSet<QString>& own_names)
{
    return Scanner(text, writes, own_names).run();
}

qsizetype raw_code_end(QStringView text)
{
    qsizetype end = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (opens_string_or_comment(text, i)) {
            const bool string = text[i] == u'\'';
            i = skip_string_or_comment(text, i);
            if (string)
                end = i;
        } else if (is_blank(text[i++])) {
            continue;
        } else {
            end = i;
        }
    }
    return end;
}

bool is_own_reference(QStringView name, const QSet<QString>& own_names)
{
    const qsizetype dot = name.indexOf(u'.');
    return !own_names.isEmpty() && own_names.contains(lookup_key(dot < 0 ? name : name.first(dot)));
}

QString parenthesized_raw(const QString& text)
{
    const bool comment_tail = QStringView(text).sliced(raw_code_end(text)).contains(u"//");
    return u'(' + text + (comment_tail ? QStringLiteral("\n)") : QStringLiteral(")"));
}

Rendered substitute_raw(QStringView raw, GenContext& ctx)
{
    Rendered result;
    QString& out = result.text;
    out.reserve(raw.size() + 16);
    qsizetype pos = 0;
    for (const RawToken& t : scan_raw_tokens(raw, true, ctx.own_names)) {
        out += raw.sliced(pos, t.start - pos);
        const QStringView text = raw.sliced(t.start, t.length);
        pos = t.start + t.length;
        if (t.kind != RawTokenKind::Write) {
            append_replacement(out, text, t.kind, ctx, result.preamble);
            continue;
        }
        const auto ref = indirect_ref(raw.sliced(t.target_start, t.target_length));
        if (!ref || !ctx.array_groups.contains(ref->base)) {
            // No group to dispatch over: the target stays as written.
            out += replace_reads(text, ctx, result.preamble);
            continue;
        }
        // Up to its last code: a trailing "//" comment would hide the ";" of
        // every branch of the dispatch.
        const QStringView rhs = raw.sliced(t.rhs_start, t.rhs_length);
        const QString value = py_strip(replace_reads(rhs.sliced(0, raw_code_end(rhs)), ctx, result.preamble));
        out += array_write_case(ref->base, local_name(ref->index_tag, ctx.local_map), ctx, value)
                   .join(u'\n');
    }
    out += raw.sliced(pos);
    if (out.contains(u'\r')) {
        out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        out.replace(u'\r', u'\n');
    }
    return result;
}

}  // namespace hmi::logic::codegen

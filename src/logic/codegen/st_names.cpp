#include "logic/codegen/st_names.h"

#include "core/pycompat.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace hmi::logic::codegen {

using namespace std::string_view_literals;

namespace {

bool ascii_letter(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool ascii_digit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool ident_char(char32_t c)
{
    return ascii_letter(c) || ascii_digit(c) || c == U'_';
}

// Every code point outside the identifier characters becomes one "_"; a
// surrogate pair is one code point, a lone surrogate one of its own. Writes
// at most text.size() units at `dst`; returns the end of what it wrote.
char16_t* write_identifier_chars(char16_t* dst, QStringView text)
{
    const qsizetype n = text.size();
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]))
            ++i;
        *dst++ = ident_char(c) ? c : u'_';
    }
    return dst;
}

QString ascii_upper(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out) {
        if (c >= u'a' && c <= u'z')
            c = QChar(char16_t(c.unicode() - (u'a' - u'A')));
    }
    return out;
}

// The literal forms, matched against the text with its ASCII letters
// upper-cased: that ignores letter case for ASCII only, as the grammar does
// ("FALſE" is no FALSE). A quoted text runs to the end of the line only.
const QRegularExpression& literal_pattern()
{
    static const QRegularExpression re = [] {
        QRegularExpression r(QRegularExpression::anchoredPattern(
            QStringLiteral("TRUE|FALSE|-?[0-9]+(?:\\.[0-9]+)?|T#[A-Z0-9_]+|'[^\\n]*'")));
        r.optimize();
        return r;
    }();
    return re;
}

// Text of the seconds value in a message.
QString secs_text(const Value& secs)
{
    return secs.is_string() ? secs.as_string() : py_str(secs);
}

[[noreturn]] void fail_ms(const Value& secs)
{
    throw CodegenError(QStringLiteral("A time of %1 s cannot be written in whole milliseconds.")
                           .arg(secs_text(secs))
                           .toStdString());
}

std::int64_t ms_of_double(double secs, const Value& original)
{
    const double scaled = secs * 1000.0;
    if (std::isnan(scaled) || std::isinf(scaled))
        fail_ms(original);
    if (scaled < 0)
        return 0;
    const auto rounded = round_half_even_int(scaled);
    if (!rounded)
        fail_ms(original);
    return std::max<std::int64_t>(*rounded, 0);
}

}  // namespace

const QSet<QString>& st_reserved()
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w :
             {"AND",     "BOOL",      "BY",       "CALL",       "CASE",       "CD",       "CLK",
              "CTD",     "CTU",       "CU",       "CV",         "DATE_AND_TIME", "DATE_TIME", "DINT",
              "DO",      "DT",        "ELSE",     "ELSIF",      "END_CASE",   "END_FOR",  "END_IF",
              "END_REPEAT", "END_VAR", "END_WHILE", "ET",       "EXIT",       "FALSE",    "FOR",
              "F_TRIG",  "IF",        "IN",       "INT",        "LD",         "LREAL",    "MOD",
              "NOT",     "OF",        "OR",       "PT",         "PV",         "Q",        "R",
              "REAL",    "REPEAT",    "RETURN",   "R_TRIG",     "STRING",     "THEN",     "TIME",
              "TO",      "TOF",       "TON",      "TP",         "TRUE",       "UNTIL",    "VAR",
              "VAR_INPUT", "VAR_IN_OUT", "VAR_OUTPUT", "WHILE",   "XOR"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

bool is_reserved_reference(QStringView name)
{
    const qsizetype dot = name.indexOf(u'.');
    const QStringView head = dot < 0 ? name : name.left(dot);
    // A head longer than the longest reserved word is none, and a shorter
    // one is upper-cased on the stack, not in a new text.
    static const qsizetype longest = [] {
        qsizetype n = 0;
        for (const QString& word : st_reserved())
            n = std::max(n, word.size());
        return n;
    }();
    constexpr qsizetype kBuffer = 32;
    Q_ASSERT(longest <= kBuffer);
    if (head.size() > longest)
        return false;
    char16_t upper[kBuffer];
    for (qsizetype i = 0; i < head.size(); ++i) {
        const char16_t c = head[i].unicode();
        upper[i] = (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
    }
    return st_reserved().contains(QString::fromRawData(reinterpret_cast<const QChar*>(upper), head.size()));
}

bool is_keyword_reference(QStringView name)
{
    if (!is_reserved_reference(name))
        return false;
    static const QSet<QString> block_words = [] {
        QSet<QString> s;
        for (const char* w : {"CD", "CLK", "CTD", "CTU", "CU", "CV", "ET", "F_TRIG", "IN", "LD", "PT", "PV", "Q",
                              "R", "R_TRIG", "TOF", "TON", "TP"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    const qsizetype dot = name.indexOf(u'.');
    return !block_words.contains(ascii_upper(dot < 0 ? name : name.left(dot)));
}

char16_t* write_sanitized_name(char16_t* dst, QStringView name)
{
    if (name.isEmpty()) {
        for (const char16_t c : u"Seq"sv)
            *dst++ = c;
        return dst;
    }
    // Only a leading digit leaves the first character neither a letter nor "_".
    if (ascii_digit(name[0].unicode())) {
        *dst++ = u'S';
        *dst++ = u'_';
    }
    return write_identifier_chars(dst, name);
}

void append_sanitized_name(QString& out, QStringView name)
{
    // Written straight into the text's buffer: names are sanitized for every
    // declaration and use of a generated routine.
    const qsizetype start = out.size();
    out.resize(start + sanitized_name_room(name));
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    out.truncate(write_sanitized_name(begin + start, name) - begin);
}

QString sanitize_name(QStringView name)
{
    QString out;
    out.reserve(name.size() + 2);
    append_sanitized_name(out, name);
    return out;
}

QString sanitize_instance_name(QStringView name)
{
    return sanitize_name(name);
}

QString sanitize_tag_name(QStringView name)
{
    // A final "[digits]" keeps its digits behind one "_".
    QStringView body = name;
    QStringView index;
    if (name.endsWith(u']')) {
        qsizetype first = name.size() - 1;
        while (first > 0 && ascii_digit(name[first - 1].unicode()))
            --first;
        if (first < name.size() - 1 && first > 0 && name[first - 1] == u'[') {
            body = name.left(first - 1);
            index = name.mid(first, name.size() - 1 - first);
        }
    }
    // One pass into a buffer of the longest result (every character a "."),
    // cut to size after: every tag of every generated routine comes here.
    const qsizetype n = body.size();
    QString out(2 * n + 1 + index.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* dst = begin;
    qsizetype start = 0;
    for (qsizetype dot = body.indexOf(u'.'); dot >= 0; dot = body.indexOf(u'.', start)) {
        dst = write_identifier_chars(dst, body.sliced(start, dot - start));
        *dst++ = u'_';
        *dst++ = u'_';
        start = dot + 1;
    }
    dst = write_identifier_chars(dst, body.sliced(start));
    if (!index.isNull()) {
        *dst++ = u'_';
        std::copy(index.utf16(), index.utf16() + index.size(), dst);
        dst += index.size();
    }
    out.truncate(dst - begin);
    return out;
}

LocalNameMap build_local_name_map(const QStringList& referenced_tags, const QSet<QString>& taken,
                                  bool avoid_reserved)
{
    LocalNameMap map;
    map.reserve(referenced_tags.size());
    // Every identifier given out so far; a flat table, since a large routine
    // asks it once for each of its tags.
    NameMap<bool> used;
    used.reserve(taken.size() + referenced_tags.size());
    for (const QString& id : taken)
        used[id];
    for (const QString& name : referenced_tags) {
        QString& local = map[name];
        if (!local.isEmpty())
            continue;  // a repeated name keeps its first identifier
        QString base = sanitize_tag_name(name);
        if (base.isEmpty() || !(ascii_letter(base[0].unicode()) || base[0] == u'_'))
            base.prepend(QStringLiteral("T_"));
        // The first free identifier: inserting tells whether it was taken.
        QString candidate = base;
        for (std::int64_t n = 2;; ++n) {
            const bool reserved = avoid_reserved && is_reserved_reference(candidate);
            if (!reserved && used.try_emplace(candidate).second)
                break;
            candidate = base + u'_' + QString::number(n);
        }
        local = std::move(candidate);
    }
    return map;
}

const QString* find_local(const QString& name, const LocalNameMap& map)
{
    const QString* local = map.find(name);
    if (!local && !name.isEmpty() && (is_py_space(name.front().unicode()) || is_py_space(name.back().unicode())))
        local = map.find(py_strip(name));
    return local;
}

QString local_name(const QString& name, const LocalNameMap& map)
{
    if (is_literal(name))
        return name;
    const QString* local = find_local(name, map);
    return local ? *local : name;
}

bool is_literal(QStringView text)
{
    // Most operands are tag names, trimmed already: one that begins with "_"
    // or a letter no literal begins with (TRUE, FALSE and T# do) is none,
    // without trimming a copy or the pattern.
    const auto no_literal_start = [](char16_t c) {
        return c == u'_' || (ascii_letter(c) && (c | 0x20) != u't' && (c | 0x20) != u'f');
    };
    if (!text.isEmpty() && no_literal_start(text[0].unicode()))
        return false;
    const QString trimmed = py_strip(text);
    if (trimmed.isEmpty())
        return true;
    if (no_literal_start(trimmed[0].unicode()))
        return false;
    return literal_pattern().match(ascii_upper(trimmed)).hasMatch();
}

QString esc_st_string(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\'')
            continue;
        out += (c == u'\r' || c == u'\n') ? QChar(u' ') : c;
    }
    return out;
}

void append_single_line(QString& out, QStringView text)
{
    const qsizetype start = out.size();
    out += text;
    const auto begin = out.begin() + start;
    std::replace_if(begin, out.end(), [](QChar c) { return c == u'\r' || c == u'\n'; }, QChar(u' '));
}

QString single_line(QStringView text)
{
    QString out;
    append_single_line(out, text);
    return out;
}

void append_note_text(QString& out, QStringView text)
{
    const qsizetype start = out.size();
    append_single_line(out, text);
    // "*)" broken apart, scanning left to right as a replace does.
    for (qsizetype i = out.indexOf(u"*)", start); i >= 0; i = out.indexOf(u"*)", i + 3))
        out.insert(i + 1, u' ');
}

QString note_text(QStringView text)
{
    QString out;
    append_note_text(out, text);
    return out;
}

std::int64_t ms(const Value& secs)
{
    if (!secs.truthy())
        return 0;
    switch (secs.type()) {
    case Value::Type::Bool:
        return 1000;
    case Value::Type::Int: {
        std::int64_t out = 0;
        if (secs.as_int() < 0)
            return 0;
        if (__builtin_mul_overflow(secs.as_int(), std::int64_t(1000), &out))
            fail_ms(secs);
        return out;
    }
    case Value::Type::Float:
        return ms_of_double(secs.as_float(), secs);
    case Value::Type::String: {
        const auto parsed = parse_py_float(secs.as_string());
        if (!parsed)
            throw CodegenError(QStringLiteral("'%1' is not a number of seconds.")
                                   .arg(secs.as_string())
                                   .toStdString());
        return ms_of_double(*parsed, secs);
    }
    default:
        throw CodegenError(
            QStringLiteral("%1 is not a number of seconds.").arg(py_repr(secs)).toStdString());
    }
}

QString step_desc_text(const Dict& step)
{
    const Value description = step.get(u"description");
    if (description.truthy()) {
        const QString trimmed = py_strip(py_str(description));
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const Value name = step.get(u"name");
    if (name.truthy())
        return py_str(name);
    const Value* number = step.find(u"step_number");
    if (!number)
        throw CodegenError("A sequence step has neither a description, a name nor a step number.");
    return QStringLiteral("Step ") + py_str(*number);
}

QString TempAllocator::allocate(QStringView base, const QString& data_type)
{
    ++counter_;
    QString name = prefix_ + QStringLiteral("_Idx_") + sanitize_tag_name(base) + u'_' +
                   QString::number(counter_);
    decls_.emplace_back(name, data_type);
    return name;
}

}  // namespace hmi::logic::codegen

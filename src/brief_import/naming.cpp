/*
 * Turns free text into ASCII identifiers in one of four styles, and turns such names back into
 * readable words through an abbreviation table. style_name trims the text, lets join_runs or
 * capitalised_words shape it, and only then replaces foreign characters, so both helpers may still
 * return other Unicode text. describe works the other way and lowers both the table's keys and the
 * name's pieces with lower_name, so the two sides meet. Between calls only the last style word is
 * kept, separately for each thread.
 */
#include "brief_import/naming.h"

#include "brief_import/brief_values.h"
#include "core/pycompat.h"

#include <QHash>
#include <QStringList>

namespace hmi::brief {

namespace {

bool is_ident_char(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The text with each run of white space made one "_".
QString join_runs(const QString& text)
{
    // Only white space is folded here: an underscore already in the text stays, so "a _b" becomes
    // "a__b", where capitalised_words would drop the empty piece.
    QString out;
    out.reserve(text.size());
    bool in_run = false;
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (is_py_space(c)) {
            if (!in_run)
                out += u'_';
            in_run = true;
            continue;
        }
        in_run = false;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// The pieces between runs of white space and "_", empty pieces dropped, each
// with its first character upper-cased, joined by `sep`: written into one
// text, as a brief's thousands of tag names each go through here.
QString capitalised_words(const QString& text, QStringView sep)
{
    QString out;
    out.reserve(text.size());
    const QList<uint> points = QStringView(text).toUcs4();
    const auto* p = reinterpret_cast<const char32_t*>(points.constData());
    const auto append_point = [&out](char32_t c) {
        if (QChar::requiresSurrogates(c))
            out.append(QChar(QChar::highSurrogate(c))).append(QChar(QChar::lowSurrogate(c)));
        else
            out.append(QChar(char16_t(c)));
    };
    bool first_word = true;
    qsizetype start = 0;
    // Writes the word [start, end) and moves start past the separator at end. With "pump__speed",
    // flush(4) writes "Pump", flush(5) finds start == end and writes nothing, and the last
    // flush(11) writes "Speed"; sep therefore goes between words only.
    auto flush = [&](qsizetype end) {
        if (end > start) {
            if (!first_word)
                out.append(sep);
            first_word = false;
            const char32_t c = p[start];
            // Upper-casing changes no ASCII character but a..z.
            if (c < 0x80)
                out.append(QChar(char16_t(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c)));
            else
                out.append(QString::fromUcs4(&c, 1).toUpper());
            for (qsizetype i = start + 1; i < end; ++i)
                append_point(p[i]);
        }
        start = end + 1;
    };
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = p[i];
        if (is_py_space(c) || c == '_')
            flush(i);
    }
    flush(points.size());
    return out;
}

// The first word of a case style, upper-cased. A build asks with one style
// for every name: the last answer is kept.
QString style_word(const QString& case_style)
{
    thread_local QString last_style;
    thread_local QString last_word;
    thread_local bool known = false;
    if (!known || case_style != last_style) {
        last_word = case_style.section(u' ', 0, 0).toUpper();
        last_style = case_style;
        known = true;
    }
    return last_word;
}

}  // namespace

QString style_name(const QString& text, const QString& case_style)
{
    const QString trimmed = py_strip(text);
    const QString style = style_word(case_style);
    QString name;
    // Upper-casing has to come before the character filter below: "ß" becomes "SS" and is kept,
    // where the filter would have made it "_".
    if (style.startsWith(u"UPPER"))
        name = join_runs(trimmed).toUpper();
    else if (style.startsWith(u"PASCAL"))
        name = capitalised_words(trimmed, QStringView());
    else if (style.startsWith(u"TITLE"))
        name = capitalised_words(trimmed, u"_");
    else
        name = join_runs(trimmed);
    QString out;
    out.reserve(name.size());
    for (const char32_t c : QStringView(name).toUcs4())
        out += is_ident_char(c) ? QChar(char16_t(c)) : QChar(u'_');
    // Tested on the filtered text: "2nd pump" in a PASCAL style is "2ndPump" at this point and is
    // returned as "_2ndPump".
    if (!out.isEmpty() && out[0] >= u'0' && out[0] <= u'9')
        out.prepend(u'_');
    return out;
}

QString describe(const QString& name, const List& abbrev_rows)
{
    QHash<QString, QString> words;
    for (const Value& v : abbrev_rows) {
        const Dict row = row_dict(v, u"abbrev");
        QString abbr = text(row, u"abbr");
        if (abbr.isEmpty())
            abbr = text(row, u"use");
        const QString word = text(row, u"word");
        // A row lacking either text is skipped. With abbr "PMP" and word "Pump / Pumps", the cut
        // gives "Pump ", trimmed to "Pump", so "PMP_01" is described as "Pump 01".
        if (!abbr.isEmpty() && !word.isEmpty())
            words.insert(lower_name(abbr), py_strip(word.section(u'/', 0, 0)));
    }
    QStringList pieces = name.split(u'_', Qt::SkipEmptyParts);
    for (QString& piece : pieces) {
        const auto it = words.constFind(lower_name(piece));
        if (it != words.constEnd())
            piece = *it;
    }
    return pieces.join(u' ');
}

QString device_key(const QString& name)
{
    return py_strip(name);
}

QString lower_name(const QString& text)
{
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype first_upper = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = begin[i];
        if (c >= 0x80)
            return text.toLower();
        // The scan goes on after the first capital, because a later non-ASCII character still
        // sends the whole text to toLower.
        if (first_upper < 0 && c >= u'A' && c <= u'Z')
            first_upper = i;
    }
    if (first_upper < 0)
        return text;
    QString out = text;
    // The non-const data() detaches `out` from `text`, so the caller's string keeps its capitals.
    char16_t* const d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = first_upper; i < n; ++i)
        if (d[i] >= u'A' && d[i] <= u'Z')
            d[i] = char16_t(d[i] + (u'a' - u'A'));
    return out;
}

}  // namespace hmi::brief

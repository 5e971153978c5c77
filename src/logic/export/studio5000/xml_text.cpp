/*
 * Decides whether a tag path resolves against the data types and flat tags an export writes, and
 * turns arbitrary text into characters an XML document can carry. The lookup tries the local I/O
 * form first, then one strict pattern whose captures choose between a flat tag, a member and an
 * array element. Both encoders, for attributes and for CDATA, first pass their text through the
 * same character filter, and the plain checks tell a caller when encoding would change nothing.
 */
#include "logic/export/studio5000/xml_text.h"

#include "core/pycompat.h"

#include <QRegularExpression>

#include <algorithm>

namespace hmi::logic::studio5000 {

namespace {

// Copies `text` with each character XML 1.0 has no room for as "?"; a valid
// surrogate pair passes whole.
QString xml_chars(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1].unicode() >= 0xDC00
            && text[i + 1].unicode() <= 0xDFFF) {
            out.append(text[i]);
            out.append(text[++i]);
            continue;
        }
        // An unpaired surrogate reaches this test and falls in the gap between 0xD800 and 0xE000,
        // so it becomes "?". Each unit gives one unit, which keeps the length equal to the
        // input's.
        const bool ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800)
            || (c >= 0xE000 && c <= 0xFFFD);
        out.append(ok ? QChar(c) : QChar(u'?'));
    }
    return out;
}

}  // namespace

const QRegularExpression& local_io_alias_re()
{
    // The closing word boundary accepts "Local:1:I.Data" but not "Local:1:Input", where a letter
    // follows the I.
    static const QRegularExpression re = py_regex(QStringLiteral("^Local:\\d+:[IOC]\\b"));
    return re;
}

const QRegularExpression& alias_target_form_re()
{
    static const QRegularExpression re(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)(?:\\.([A-Za-z_][A-Za-z0-9_]*))?(?:\\[(\\d+)\\])?$"));
    return re;
}

bool alias_target_exists(QStringView target, const UdtGroups& udts, const std::vector<FlatTag>& flat_tags)
{
    if (local_io_alias_re().match(target).hasMatch())
        return true;
    const QRegularExpressionMatch m = alias_target_form_re().match(target);
    if (!m.hasMatch())
        return false;
    const QStringView name = m.capturedView(1);
    const auto same = [](QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    if (!m.hasCaptured(2)) {
        for (const FlatTag& t : flat_tags) {
            if (same(t.name, name))
                return true;
        }
        return false;
    }
    const QStringView member = m.capturedView(2);
    for (const auto& [type_name, members] : udts) {
        if (!same(type_name, name))
            continue;
        // Of two members that differ in case only, the later one counts.
        const UdtMember* found = nullptr;
        for (const UdtMember& mem : members) {
            if (same(mem.name, member))
                found = &mem;
        }
        // The first type whose name matches decides the answer; later entries are not searched for
        // the member.
        if (!found)
            return false;
        if (!m.hasCaptured(3))
            return true;
        bool ok = false;
        // With dimension 4, "[3]" passes and "[4]" does not. A scalar has dimension 0, so it
        // refuses every index, even "[0]".
        const qlonglong index = m.captured(3).toLongLong(&ok);
        // More digits than fit are past every dimension.
        return ok && index < found->dimension;
    }
    return false;
}

bool is_xml_plain(QStringView text)
{
    // An apostrophe counts as plain, so an attribute holding this text must be quoted with double
    // quotes.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0xD800 && u != u'&' && u != u'<' && u != u'>' && u != u'"';
    });
}

void append_xml_escaped(QString& out, QStringView text)
{
    // Most names need nothing: one scan, one append.
    if (is_xml_plain(text)) {
        out += text;
        return;
    }
    // The filter runs over the whole text before the switch, because a surrogate pair can only be
    // judged with both halves in view, while the switch sees one unit at a time.
    for (QChar c : xml_chars(text)) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        // Raw in an attribute value, a reader normalises these to spaces.
        case u'\t': out += u"&#9;"; break;
        case u'\n': out += u"&#10;"; break;
        case u'\r': out += u"&#13;"; break;
        default: out += c;
        }
    }
}

QString xml_escape(QStringView text)
{
    if (is_xml_plain(text))
        return text.toString();
    QString out;
    out.reserve(text.size() + 8);
    append_xml_escaped(out, text);
    return out;
}

QString cdata(QStringView text)
{
    QString body = xml_chars(text);
    // "a]]>b" becomes "a]]]]><![CDATA[>b": the first section ends after "a]]" and the second
    // starts with ">b", so neither contains the closing mark.
    body.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return QStringLiteral("<![CDATA[") + body + QStringLiteral("]]>");
}

bool cdata_plain(QStringView text)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0xD800) || u == 0x9 || u == 0xA || u == 0xD || (u >= 0xE000 && u <= 0xFFFD);
    });
    return plain && !text.contains(u"]]>");
}

}  // namespace hmi::logic::studio5000

/*
 * Turns the text of an EDS file into an EDSDevice in stages, each working on the text the one
 * before it left. Bytes become text with plain line feeds, comments go, and the rest is cut into
 * sections, sections into key and value entries, and values into comma-separated fields. Stripping
 * comments comes first because the later scans know nothing of "$". Sections and entries are
 * ordered lists of pairs with unique keys, and missing pieces travel as empty strings, so only a
 * blank or absent [Device] or a file that does not open throws here.
 */
#include "comms/enip/eds_reader.h"

#include "core/pycompat.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace hmi::comms::enip {

namespace {

bool is_word(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool is_space(QChar c)
{
    return is_py_space(c.unicode());
}

// The match is exact, case included. A missing key gives an empty string, which eds_as_int turns
// into its default.
QString value_of(const EdsEntries& entries, QStringView key)
{
    for (const auto& [k, v] : entries)
        if (k == key)
            return v;
    return {};
}

// "<prefix><digits>" and nothing else: the digits' number.
std::optional<std::int64_t> numbered_key(const QString& key, QLatin1StringView prefix)
{
    if (!key.startsWith(prefix) || key.size() == prefix.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (qsizetype i = prefix.size(); i < key.size(); ++i) {
        if (!key[i].isDigit())
            return std::nullopt;
        const int d = key[i].digitValue();
        // Too many digits saturate at the largest value instead of overflowing, and once there the
        // value stays there, so the key still counts as numbered.
        v = v > (std::numeric_limits<std::int64_t>::max() - d) / 10 ? std::numeric_limits<std::int64_t>::max() : v * 10 + d;
    }
    return v;
}

// Short entries are normal input: a position past the end reads as an empty field.
QString field(const QStringList& fields, qsizetype i)
{
    return i < fields.size() ? fields[i] : QString();
}

// A repeated key keeps its first position but takes the latest value: a=1, b=2, a=3 gives a=3,
// b=2.
void put(QList<std::pair<QString, QString>>& map, const QString& key, const QString& value)
{
    for (auto& entry : map) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    map.append({key, value});
}

}  // namespace

QString decode_eds_bytes(const QByteArray& bytes)
{
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    // Stateless makes a sequence cut off at the end of the data an error, rather than a remainder
    // kept for a next call, so it too leads to the Latin-1 reading.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // The pairs must go first; replacing lone carriage returns before them would turn each "\r\n"
    // into two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Copies everything but comments, quotes included, since the field splitter still needs them.
// Quotes within a comment are jumped over and do not change the state: "a=1; $ 5\" wide" leaves
// "a=1; ".
QString eds_strip_comments(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'$' && !quoted) {
            const qsizetype nl = text.indexOf(u'\n', i);
            if (nl < 0)
                break;
            i = nl - 1;  // the line feed itself stays
            continue;
        }
        out.append(c);
    }
    return out;
}

EdsSections eds_split_sections(const QString& text)
{
    // Every "[name]" (one or more characters other than "]") starts a section.
    struct Header {
        // start is the "[" and so ends the previous section's body; body is the position just
        // after the "]". Text before the first header belongs to no section.
        qsizetype start, body;
        QString name;
    };
    std::vector<Header> headers;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'[') {
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(u']', i + 1);
        if (close < 0)
            break;
        // "[]" is no header; the scan resumes one character on.
        if (close == i + 1) {
            ++i;
            continue;
        }
        headers.push_back({i, close + 1, py_strip(QStringView(text).sliced(i + 1, close - i - 1))});
        i = close + 1;
    }
    EdsSections sections;
    for (std::size_t h = 0; h < headers.size(); ++h) {
        const qsizetype end = h + 1 < headers.size() ? headers[h + 1].start : text.size();
        put(sections, headers[h].name, text.mid(headers[h].body, end - headers[h].body));
    }
    return sections;
}

// Names differing only in case are separate sections in the list; the first of them is the one
// returned.
QString eds_section(const EdsSections& sections, const QString& name)
{
    const QString want = name.toLower();
    for (const auto& [n, body] : sections)
        if (n.toLower() == want)
            return body;
    return {};
}

EdsEntries eds_entries(const QString& section)
{
    // key = value ; where the key is a run of word characters and the value
    // runs to the first ";", across lines and quotes alike.
    EdsEntries entries;
    const qsizetype n = section.size();
    qsizetype i = 0;
    while (i < n) {
        if (!is_word(section[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && is_word(section[j]))
            ++j;
        qsizetype k = j;
        while (k < n && is_space(section[k]))
            ++k;
        if (k >= n || section[k] != u'=') {
            // A word without "=" is dropped and the scan goes on behind it, so "Foo Bar = 1;"
            // yields the key "Bar".
            i = j;
            continue;
        }
        const qsizetype semi = section.indexOf(u';', k + 1);
        // A value without its ";" ends the scan: that entry is not stored, those before it are.
        if (semi < 0)
            break;
        put(entries, section.mid(i, j - i), py_strip(QStringView(section).sliced(k + 1, semi - k - 1)));
        i = semi + 1;
    }
    return entries;
}

// Commas within double quotes do not split, and the quotes stay for eds_unquote to remove. Empty
// fields are kept because callers address fields by position: "a,,b" gives three, and an empty
// value gives one empty field.
QStringList eds_split_fields(const QString& value)
{
    QStringList fields;
    QString current;
    bool quoted = false;
    for (const QChar c : value) {
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            fields << py_strip(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    fields << py_strip(current);
    return fields;
}

QString eds_unquote(const QString& text)
{
    const QString t = py_strip(text);
    // The size check keeps a lone quote, which both starts and ends the text, from counting as a
    // pair. Blanks inside the quotes survive.
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2);
    return t;
}

std::int64_t eds_as_int(const QString& text, std::int64_t def)
{
    const QString t = py_strip(text);
    if (t.isEmpty())
        return def;
    if (t.toLower().startsWith(QLatin1StringView("0x"))) {
        const QStringView digits = QStringView(t).sliced(2);
        if (digits.isEmpty())
            return def;
        std::uint64_t v = 0;
        for (const QChar c : digits) {
            const int d = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : (c.toLower() >= u'a' && c.toLower() <= u'f') ? c.toLower().unicode() - 'a' + 10
                                                                         : -1;
            // Checked before multiplying: a v of at most max >> 4 gives at most max after the
            // shift by one hex digit, so 0x7FFFFFFFFFFFFFFF is still accepted and
            // 0x8000000000000000 gives def.
            if (d < 0 || v > (std::uint64_t(std::numeric_limits<std::int64_t>::max()) >> 4))
                return def;
            v = v * 16 + std::uint64_t(d);
        }
        return std::int64_t(v);
    }
    const std::optional<std::int64_t> v = parse_py_int(t);
    return v ? *v : def;
}

EDSDevice parse_eds_text(const QString& raw)
{
    const EdsSections sections = eds_split_sections(eds_strip_comments(raw));
    const QString device = eds_section(sections, QStringLiteral("Device"));
    if (py_strip(device).isEmpty())
        throw InvalidEdsError("Not a valid EDS file -- no [Device] section found.");
    const EdsEntries d = eds_entries(device);
    EDSDevice out;
    out.vendor_name = eds_unquote(value_of(d, u"VendName"));
    out.product_name = eds_unquote(value_of(d, u"ProdName"));
    out.catalog = eds_unquote(value_of(d, u"Catalog"));
    out.product_code = eds_as_int(value_of(d, u"ProdCode"));
    out.major_rev = eds_as_int(value_of(d, u"MajRev"));
    out.minor_rev = eds_as_int(value_of(d, u"MinRev"));

    // Assemblies by their key text, in the entries' order.
    QList<std::pair<QString, EDSAssembly>> by_key;
    for (const auto& [key, value] : eds_entries(eds_section(sections, QStringLiteral("Assembly")))) {
        const std::optional<std::int64_t> instance = numbered_key(key, QLatin1StringView("Assem"));
        if (!instance)
            continue;
        const QStringList fields = eds_split_fields(value);
        by_key.append({key, EDSAssembly{*instance, eds_as_int(field(fields, 2)), eds_unquote(field(fields, 0))}});
    }
    std::vector<std::pair<QString, EDSAssembly>> sorted(by_key.begin(), by_key.end());
    // Stable, so that Assem1 and Assem01, distinct keys with the same instance, stay in file
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.instance < b.second.instance; });
    // Copied in the same order, which is what makes an index into sorted valid for out.assemblies.
    for (const auto& entry : sorted)
        out.assemblies.push_back(entry.second);

    std::optional<QStringList> chosen;
    QString chosen_name;
    for (const auto& [key, value] : eds_entries(eds_section(sections, QStringLiteral("Connection Manager")))) {
        if (!numbered_key(key, QLatin1StringView("Connection")))
            continue;
        const QStringList fields = eds_split_fields(value);
        const QString name = eds_unquote(field(fields, 12));
        // The first numbered entry is the fallback; the loop goes on looking for an "exclusive"
        // name and stops at the first. With "Listen Only" then "Exclusive Owner", the second is
        // chosen.
        if (!chosen) {
            chosen = fields;
            chosen_name = name;
        }
        if (name.toLower().contains(QLatin1StringView("exclusive"))) {
            chosen = fields;
            chosen_name = name;
            break;
        }
    }
    // Without a connection the identity and assemblies are still returned, with the three roles
    // absent.
    if (!chosen)
        return out;
    // Compares key texts, not numbers, so a reference to Assem01 does not find Assem1. An empty
    // field or one of another form gives no index.
    auto resolve = [&sorted](const QString& ref) -> std::optional<std::size_t> {
        const QString t = py_strip(ref);
        if (!numbered_key(t, QLatin1StringView("Assem")))
            return std::nullopt;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            if (sorted[i].first == t)
                return i;
        return std::nullopt;
    };
    out.output_index = resolve(field(*chosen, 4));
    out.input_index = resolve(field(*chosen, 7));
    out.config_index = resolve(field(*chosen, 10));
    out.connection_name = chosen_name;
    return out;
}

EDSDevice parse_eds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EdsFileError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()).toStdString());
    return parse_eds_text(decode_eds_bytes(file.readAll()));
}

}  // namespace hmi::comms::enip

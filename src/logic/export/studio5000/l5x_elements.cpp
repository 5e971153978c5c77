#include "logic/export/studio5000/l5x_elements.h"

#include "core/pycompat.h"
#include "logic/export/studio5000/studio_names.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

namespace {

QString use_attr(const QString& use) { return use.isEmpty() ? QString() : u" Use=\""_s + use + u'"'; }

// A finite double truncated toward zero, in decimal, however large.
QString truncated_text(double x)
{
    const double t = std::trunc(x);
    if (t == 0.0)
        return u"0"_s;
    // Whole numbers below 2^53 are exact as integers: no decimal formatting.
    if (std::fabs(t) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(t));
    return format_fixed(t, 0);
}

}  // namespace

namespace {

enum class Radix { None, Decimal, Float };

// The radix of a type, asked for every member and tag: one number
// compared, not texts.
Radix radix_kind(QStringView data_type)
{
    if (data_type.size() < 3 || data_type.size() > 5)
        return Radix::None;
    const std::optional<std::uint64_t> key = ascii_upper_key(data_type);
    if (!key)
        return Radix::None;
    switch (*key) {
    case ascii_upper_key_of(u"REAL"):
    case ascii_upper_key_of(u"LREAL"): return Radix::Float;
    case ascii_upper_key_of(u"BOOL"):
    case ascii_upper_key_of(u"SINT"):
    case ascii_upper_key_of(u"INT"):
    case ascii_upper_key_of(u"DINT"):
    case ascii_upper_key_of(u"LINT"):
    case ascii_upper_key_of(u"USINT"):
    case ascii_upper_key_of(u"UINT"):
    case ascii_upper_key_of(u"UDINT"):
    case ascii_upper_key_of(u"ULINT"): return Radix::Decimal;
    default: return Radix::None;
    }
}

QString radix_text(Radix radix)
{
    switch (radix) {
    case Radix::Decimal: return u"Decimal"_s;
    case Radix::Float: return u"Float"_s;
    case Radix::None: break;
    }
    return {};
}

}  // namespace

QString radix_of(QStringView data_type) { return radix_text(radix_kind(data_type)); }

bool is_studio_data_type(QStringView data_type)
{
    if (data_type.isEmpty() || data_type.size() > 7)  // COUNTER, CONTROL
        return false;
    if (radix_kind(data_type) != Radix::None)
        return true;
    const std::optional<std::uint64_t> key = ascii_upper_key(data_type);
    if (!key)
        return false;
    switch (*key) {
    case ascii_upper_key_of(u"STRING"):
    case ascii_upper_key_of(u"TIMER"):
    case ascii_upper_key_of(u"COUNTER"):
    case ascii_upper_key_of(u"CONTROL"): return true;
    default: return false;
    }
}

QString fb_instance_data_type(const QString& fb_type)
{
    if (fb_type == u"TON" || fb_type == u"TOF" || fb_type == u"TP")
        return u"TIMER"_s;
    if (fb_type == u"CTU" || fb_type == u"CTD")
        return u"COUNTER"_s;
    // Studio 5000 has no edge detector type of these names: its one-shots
    // keep their state in this structure.
    if (fb_type == u"R_TRIG" || fb_type == u"F_TRIG")
        return u"FBD_ONESHOT"_s;
    return fb_type;
}

namespace {

// The stored text without spaces around it; stored texts seldom have any,
// and then the text is not copied.
QString stripped_text(const Value& raw)
{
    if (raw.is_null())
        return {};
    QString text = raw.is_string() ? raw.as_string() : raw.to_text();
    if (!text.isEmpty() && (is_py_space(text.front().unicode()) || is_py_space(text.back().unicode())))
        return py_strip(text);
    return text;
}

bool is_digits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// value_literal with the type's radix already looked up.
std::optional<QString> value_literal_of(QStringView data_type, Radix radix, const Value& raw, bool* infinite)
{
    if (radix == Radix::None)
        return std::nullopt;
    const bool real = radix == Radix::Float;
    const QString text = stripped_text(raw);
    if (text.isEmpty())
        return real ? u"0.0"_s : u"0"_s;
    if (real) {
        // A text that is no finite number ("inf", "abc") has no REAL
        // literal the import reads.
        // Digits with one point at most (the usual text) are a finite number
        // as they stand; anything else is read to tell.
        // One scan tells: "-" at most first, digits, one point at most.
        const qsizetype from = text.startsWith(u'-') ? 1 : 0;
        qsizetype points = 0;
        qsizetype digits = 0;
        bool plain = text.size() > from && text.size() < 300;
        for (qsizetype i = from; plain && i < text.size(); ++i) {
            if (text[i] == u'.')
                ++points;
            else if (text[i] >= u'0' && text[i] <= u'9')
                ++digits;
            else
                plain = false;
        }
        plain = plain && points <= 1 && digits > 0;
        if (plain)
            return points == 0 ? text + u".0"_s : text;
        if (const std::optional<double> x = parse_py_float(text); !x || !std::isfinite(*x)) {
            if (infinite)
                *infinite = true;
            return u"0.0"_s;
        }
        if (!text.contains(u'.') && !text.contains(u'e', Qt::CaseInsensitive))
            return text + u".0"_s;
        return text;
    }
    // The soft PLC starts a BOOL tag on for "TRUE", "on", "yes" as for 1.
    if (ascii_case_equal(data_type, u"BOOL"))
        return read_bool(raw) ? u"1"_s : u"0"_s;
    // A plain whole number (no sign but "-", no leading zero) stands as it is.
    const qsizetype digits_from = text.startsWith(u'-') ? 1 : 0;
    if (text.size() > digits_from && text.size() <= 15 + digits_from && text[digits_from] != u'0'
        && std::all_of(text.begin() + digits_from, text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return text;
    // "12.0", "-3.75": with 15 digits at most a double reads the number
    // closer than any step to the next whole one, so the truncation is the
    // digits before the point.
    if (const qsizetype point = text.indexOf(u'.');
        point > digits_from && point + 1 < text.size() && text.size() <= 16 + digits_from && text[digits_from] != u'0'
        && is_digits(QStringView(text).sliced(digits_from, point - digits_from))
        && is_digits(QStringView(text).sliced(point + 1)))
        return text.left(point);
    const std::optional<double> x = parse_py_float(text);
    if (!x || std::isnan(*x))
        return u"0"_s;
    if (std::isinf(*x)) {
        if (infinite)
            *infinite = true;
        return u"0"_s;
    }
    return truncated_text(*x);
}

}  // namespace

std::optional<QString> value_literal(QStringView data_type, const Value& raw, bool* infinite)
{
    return value_literal_of(data_type, radix_kind(data_type), raw, infinite);
}

QString str_to_l5k(QStringView text, int* replaced)
{
    const QList<uint> points = text.toUcs4();
    const qsizetype kept = std::min<qsizetype>(points.size(), kStringMaxLen);
    QString encoded;
    for (qsizetype i = 0; i < kept; ++i) {
        uint c = points[i];
        if (c > 0xFF) {
            if (replaced)
                ++*replaced;
            c = u'?';
        }
        if (c == u'$')
            encoded += u"$$"_s;
        else if (c == u'\'')
            encoded += u"$27"_s;
        else if (c < 32 || c >= 127)
            encoded += u'$' + QString::number(c, 16).toUpper().rightJustified(2, u'0');
        else
            encoded += QChar(static_cast<char16_t>(c));
    }
    return u'[' + QString::number(kept) + u",'"_s + encoded + u"$00"_s.repeated(kStringMaxLen - kept) + u"']"_s;
}

QString member_xml(const UdtMember& m)
{
    QString out;
    out.reserve(128);
    append_member_xml(out, m);
    return out;
}

void append_member_xml(QString& out, const UdtMember& m)
{
    // Written as few pieces as the member allows: the tail for each radix
    // and a scalar's dimension are whole texts.
    const Radix radix = radix_kind(m.data_type);
    static constexpr QStringView plain_tail = u" Hidden=\"false\" ExternalAccess=\"Read/Write\"/>";
    static constexpr QStringView decimal_tail = u" Radix=\"Decimal\" Hidden=\"false\" ExternalAccess=\"Read/Write\"/>";
    static constexpr QStringView float_tail = u" Radix=\"Float\" Hidden=\"false\" ExternalAccess=\"Read/Write\"/>";
    const QStringView tail = radix == Radix::None ? plain_tail : radix == Radix::Decimal ? decimal_tail : float_tail;
    // The usual member, a scalar of plain names, in one append.
    if (m.dimension == 0 && is_xml_plain(m.name) && is_xml_plain(m.data_type)) {
        append_pieces(out, u"<Member Name=\""_s, m.name, u"\" DataType=\""_s, m.data_type, u"\" Dimension=\"0\""_s, tail);
        return;
    }
    out += u"<Member Name=\""_s;
    append_xml_escaped(out, m.name);
    out += u"\" DataType=\""_s;
    append_xml_escaped(out, m.data_type);
    if (m.dimension == 0) {
        out += u"\" Dimension=\"0\""_s;  // most members: no number to format
    } else {
        out += u"\" Dimension=\""_s;
        out += QString::number(m.dimension);
        out += u'"';
    }
    out += tail;
}

QString build_datatype_xml(const QString& name, const std::vector<UdtMember>& members)
{
    QString out;
    append_datatype_xml(out, name, members);
    return out;
}

void append_datatype_xml(QString& out, const QString& name, const std::vector<UdtMember>& members)
{
    out += u"<DataType Name=\""_s;
    append_xml_escaped(out, name);
    out += u"\" Family=\"NoFamily\" Class=\"User\">\n<Members>\n"_s;
    for (const UdtMember& m : members) {
        append_member_xml(out, m);
        out += u'\n';
    }
    out += u"</Members>\n</DataType>"_s;
}

void append_udt_initial_data_xml(QString& lines, const QString& udt_name, const std::vector<UdtMember>& members,
                                 QStringList& warnings)
{
    const auto has_value = [](const UdtMember& m) {
        return !m.initial_value.is_null() && !m.initial_value.to_text().isEmpty();
    };
    if (std::none_of(members.begin(), members.end(), has_value))
        return;
    // Written in place after the head; the head alone means nothing to say,
    // and is taken back.
    const qsizetype start = lines.size();
    lines += u"<Data Format=\"Decorated\">\n<Structure DataType=\""_s;
    append_xml_escaped(lines, udt_name);
    lines += u"\">\n"_s;
    const qsizetype head = lines.size();
    for (const UdtMember& m : members) {
        if (m.dimension != 0)
            continue;
        bool infinite = false;
        const Radix radix = radix_kind(m.data_type);
        const std::optional<QString> literal = value_literal_of(m.data_type, radix, m.initial_value, &infinite);
        if (!literal)
            continue;
        if (infinite && radix == Radix::Float)
            warnings.append(u"UDT '"_s + udt_name + u'.' + m.name + u"': initial value '"_s
                            + m.initial_value.to_text() + u"' is not a finite number -- exported as 0.0."_s);
        else if (infinite)
            warnings.append(u"UDT '"_s + udt_name + u'.' + m.name + u"': initial value '"_s
                            + m.initial_value.to_text() + u"' is infinite and has no "_s + m.data_type
                            + u" form -- exported as 0."_s);
        static constexpr QStringView float_value = u"\" Radix=\"Float\" Value=\"";
        static constexpr QStringView decimal_value = u"\" Radix=\"Decimal\" Value=\"";
        const QStringView radix_value = radix == Radix::Float ? float_value : decimal_value;
        // The usual value, of plain names, in one append.
        if (is_xml_plain(m.name) && is_xml_plain(m.data_type) && is_xml_plain(*literal)) {
            append_pieces(lines, u"<DataValueMember Name=\""_s, m.name, u"\" DataType=\""_s, m.data_type, radix_value,
                          *literal, u"\"/>\n"_s);
            continue;
        }
        lines += u"<DataValueMember Name=\""_s;
        append_xml_escaped(lines, m.name);
        lines += u"\" DataType=\""_s;
        append_xml_escaped(lines, m.data_type);
        lines += radix_value;
        append_xml_escaped(lines, *literal);
        lines += u"\"/>\n"_s;
    }
    if (lines.size() == head) {
        lines.truncate(start);
        return;
    }
    lines += u"</Structure>\n</Data>"_s;
}

QString build_udt_initial_data_xml(const QString& udt_name, const std::vector<UdtMember>& members,
                                   QStringList& warnings)
{
    QString out;
    out.reserve(udt_name.size() * 6 + 64 + qsizetype(members.size()) * 90 + 32);
    append_udt_initial_data_xml(out, udt_name, members, warnings);
    if (out.isEmpty())
        return {};
    return out;
}

QString build_base_tag_xml(const QString& name, const QString& data_type, int dimension, const QString& description,
                           const QString& data_xml, const QString& use)
{
    QString out;
    out.reserve(120 + data_xml.size() + description.size());
    append_base_tag_xml(out, name, data_type, dimension, description, data_xml, use);
    return out;
}

void append_base_tag_open(QString& out, const QString& name, const QString& data_type, int dimension,
                          const QString& description, const QString& use)
{
    out += u"<Tag"_s;
    out += use_attr(use);
    out += u" Name=\""_s;
    append_xml_escaped(out, name);
    out += u"\" TagType=\"Base\" DataType=\""_s;
    append_xml_escaped(out, data_type);
    out += u'"';
    if (dimension != 0) {
        out += u" Dimensions=\""_s;
        out += QString::number(dimension);
        out += u'"';
    }
    out += u" Constant=\"false\" ExternalAccess=\"Read/Write\">"_s;
    if (!description.isEmpty()) {
        out += u"<Description>"_s;
        out += cdata(description);
        out += u"</Description>"_s;
    }
}

void append_base_tag_xml(QString& out, const QString& name, const QString& data_type, int dimension,
                         const QString& description, const QString& data_xml, const QString& use)
{
    append_base_tag_open(out, name, data_type, dimension, description, use);
    out += data_xml;
    out += u"</Tag>"_s;
}

QString build_alias_tag_xml(const QString& local_name, const QString& real_tag, const QString& use)
{
    return u"<Tag"_s + use_attr(use) + u" Name=\""_s + xml_escape(local_name) + u"\" TagType=\"Alias\" AliasFor=\""_s
        + xml_escape(real_tag) + u"\" ExternalAccess=\"Read/Write\"/>"_s;
}

QString build_instance_tag_xml(const QString& name, const QString& data_type, const Value& preset, const QString& use)
{
    // An array comes as its element type and count ("DINT[4]").
    const qsizetype bracket = data_type.endsWith(u']') ? data_type.indexOf(u'[') : -1;
    if (bracket > 0) {
        return u"<Tag"_s + use_attr(use) + u" Name=\""_s + xml_escape(name) + u"\" TagType=\"Base\" DataType=\""_s
            + xml_escape(fb_instance_data_type(data_type.left(bracket))) + u"\" Dimensions=\""_s
            + xml_escape(data_type.mid(bracket + 1, data_type.size() - bracket - 2))
            + u"\" Constant=\"false\" ExternalAccess=\"Read/Write\"/>"_s;
    }
    const QString tag_type = fb_instance_data_type(data_type);
    const QString head = u"<Tag"_s + use_attr(use) + u" Name=\""_s + xml_escape(name) + u"\" TagType=\"Base\" DataType=\""_s
        + xml_escape(tag_type) + u"\" Constant=\"false\" ExternalAccess=\"Read/Write\""_s;
    const QString pre = instance_preset_text(data_type, preset);
    if (pre.isEmpty())
        return head + u"/>"_s;
    return head + u">\n<Data Format=\"Decorated\">\n<Structure DataType=\""_s + tag_type
        + u"\">\n<DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\""_s + pre
        + u"\"/>\n</Structure>\n</Data>\n</Tag>"_s;
}

std::optional<std::int64_t> soft_preset(const QString& fb_type, const Value& preset)
{
    if (preset.is_null())
        return 0;
    // A finite number beyond 64 bits as the nearest of them: beyond a DINT
    // as well, which the rung warns of.
    if (preset.is_float() && std::isfinite(preset.as_float()) && std::fabs(preset.as_float()) >= 9.2e18)
        return preset.as_float() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    if (fb_type == u"CTU" || fb_type == u"CTD")
        return py_int(preset);
    std::optional<std::int64_t> ms;
    if (preset.is_bool())
        ms = preset.as_bool() ? 1 : 0;
    else if (preset.is_int())
        ms = preset.as_int();
    else if (preset.is_float())
        ms = round_half_even_int(preset.as_float());
    if (!ms)
        return std::nullopt;
    return std::max<std::int64_t>(*ms, 0);
}

QString instance_preset_text(const QString& fb_type, const Value& preset)
{
    const bool has_pre = fb_type == u"TON" || fb_type == u"TOF" || fb_type == u"TP" || fb_type == u"CTU"
        || fb_type == u"CTD";
    const std::optional<std::int64_t> pre = has_pre ? soft_preset(fb_type, preset) : std::nullopt;
    if (!pre || *pre == 0)
        return {};
    // PRE is a DINT: a preset beyond one is its nearest (the rung warns).
    return QString::number(std::clamp<std::int64_t>(*pre, -2147483648LL, 2147483647LL));
}

QString build_scalar_tag_xml(const QString& name, const QString& data_type, const StValue& value, const QString& use)
{
    const QString radix = radix_of(data_type);
    QString text;
    if (radix == u"Float") {
        const double x = value.is_integer() ? static_cast<double>(value.as_int()) : value.as_real();
        text = float_repr(x);
    } else if (value.kind() == ValueKind::Bool) {
        text = value.as_bool() ? u"1"_s : u"0"_s;
    } else if (value.kind() == ValueKind::Int) {
        text = QString::number(value.as_int());
    } else {
        text = std::isfinite(value.as_real()) ? truncated_text(value.as_real()) : u"0"_s;
    }
    return u"<Tag"_s + use_attr(use) + u" Name=\""_s + xml_escape(name) + u"\" TagType=\"Base\" DataType=\""_s
        + data_type + u"\" Constant=\"false\" ExternalAccess=\"Read/Write\"><Data Format=\"Decorated\"><DataValue "
                      u"DataType=\""_s
        + data_type + u"\" Radix=\""_s + radix + u"\" Value=\""_s + text + u"\"/></Data></Tag>"_s;
}

QString build_string_tag_xml(const QString& name, const QString& initial_text, const QString& use,
                             QStringList& warnings)
{
    int replaced = 0;
    const QString l5k = str_to_l5k(initial_text, &replaced);
    if (replaced > 0)
        warnings.append(u"STRING tag '"_s + name + u"': "_s + QString::number(replaced)
                        + u" character(s) of its initial value have no Studio 5000 STRING byte (above U+00FF) -- "
                          u"written as '?'."_s);
    return u"<Tag"_s + use_attr(use) + u" Name=\""_s + xml_escape(name)
        + u"\" TagType=\"Base\" DataType=\"STRING\" Constant=\"false\" ExternalAccess=\"Read/Write\"><Data "
          u"Format=\"L5K\">"_s
        + xml_escape(l5k) + u"</Data></Tag>"_s;
}

}  // namespace hmi::logic::studio5000

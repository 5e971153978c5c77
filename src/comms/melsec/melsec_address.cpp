/*
 * Turns device addresses such as D100:REAL or X17 into MelsecAddress fields and back into text.
 * parse_address() splits the text with one regular expression, resolves the aliases T and C, and
 * only then uses the device's class and number base to test the rest. format_address() needs the
 * same xy_octal as the parse, or X and Y numbers change their meaning. The device lists drive the
 * pattern, the bit or word choice and the base, so an added name must go into the right ones.
 */
#include "comms/melsec/melsec_address.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace hmi::comms::melsec {

namespace {

constexpr std::array<const char*, 17> BIT_DEVICES{"STS", "STC", "SM", "SB", "DX", "DY", "TS", "TC", "CS",
                                                  "CC",  "X",   "Y",  "M",  "L",  "F",  "V",  "B"};
constexpr std::array<const char*, 10> WORD_DEVICES{"STN", "SD", "SW", "TN", "CN", "ZR", "D", "W", "R", "Z"};
constexpr std::array<const char*, 8> HEX_DEVICES{"X", "Y", "B", "W", "SB", "SW", "DX", "DY"};

// A plain T or C stands for the contact, a bit device, so T5 equals TS5 and takes no suffix. This
// must run before the list lookups, as no list holds T or C.
QString alias_of(const QString& device)
{
    if (device == u"T")
        return QStringLiteral("TS");
    if (device == u"C")
        return QStringLiteral("CS");
    return device;
}

template <std::size_t N>
bool in(const std::array<const char*, N>& names, QStringView device)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return device == QLatin1StringView(n); });
}

const QRegularExpression& address_re()
{
    static const QRegularExpression re = [] {
        QStringList names;
        for (const char* n : BIT_DEVICES)
            names << QString::fromLatin1(n);
        for (const char* n : WORD_DEVICES)
            names << QString::fromLatin1(n);
        names << QStringLiteral("T") << QStringLiteral("C");
        // Longest first: TS5 is the timer contact 5, not T and S5.
        std::stable_sort(names.begin(), names.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        // The number group accepts hex digits for every device, so D1A matches here and is refused
        // later with a message that names the base.
        return QRegularExpression(
            QStringLiteral("\\A(?:(?<dev>%1)(?<num>[0-9A-F]+)(?:\\.(?<bit>[0-9A-F]{1,2}))?"
                           "(?::(?<type>INT|DINT|REAL|LREAL|STRING)(?:[\\[(]?(?<len>\\d+)[\\])]?)?)?)\\z")
                .arg(names.join(QLatin1Char('|'))),
            QRegularExpression::CaseInsensitiveOption);
    }();
    return re;
}

QString quoted(const QString& addr)
{
    return QLatin1Char('\'') + addr + QLatin1Char('\'');
}

[[noreturn]] void fail(const QString& message)
{
    throw InvalidAddressError(message.toStdString());
}

}  // namespace

int MelsecAddress::words() const
{
    // The division leaves room for the closing NUL that encode_string() keeps: 10 or 11 characters
    // take 6 words, 12 take 7.
    if (word_type == u"STRING")
        return length / 2 + 1;
    if (word_type == u"DINT" || word_type == u"REAL")
        return 2;
    if (word_type == u"LREAL")
        return 4;
    return 1;
}

bool is_bit_device(QStringView device)
{
    return in(BIT_DEVICES, device);
}

int device_base(QStringView device, bool xy_octal)
{
    // The option touches X and Y only; DX and DY stay hex. X17 is 15 in octal and 23 in hex.
    if (xy_octal && (device == u"X" || device == u"Y"))
        return 8;
    return in(HEX_DEVICES, device) ? 16 : 10;
}

MelsecAddress parse_address(const QString& addr, bool xy_octal)
{
    const QString text = addr.trimmed().toUpper();
    const QRegularExpressionMatch m = address_re().match(text);
    if (!m.hasMatch())
        fail(quoted(addr) + QStringLiteral(" is not a Mitsubishi device address (e.g. D100, M0, X17, D100:REAL)"));

    MelsecAddress a;
    a.device = alias_of(m.captured(u"dev"));
    const int base = device_base(a.device, xy_octal);
    bool ok = false;
    // The whole digit run must fit the base, so X18 fails in octal. Numbers above 24 bits can
    // still pass here; McClient::request() refuses those.
    a.number = m.captured(u"num").toLongLong(&ok, base);
    if (!ok) {
        const char* base_name = base == 8 ? "octal" : base == 10 ? "decimal" : "hex";
        fail(quoted(addr) + QStringLiteral(": ") + a.device + QStringLiteral(" device numbers are ") +
             QLatin1StringView(base_name));
    }
    a.is_bit = is_bit_device(a.device);
    const bool has_bit = m.hasCaptured(u"bit");
    const bool has_type = m.hasCaptured(u"type");
    if (a.is_bit && (has_bit || has_type))
        fail(quoted(addr) + QStringLiteral(": ") + a.device +
             QStringLiteral(" is a bit device -- no .bit or :TYPE suffix allowed"));
    if (has_bit) {
        if (has_type)
            fail(quoted(addr) + QStringLiteral(": a .bit address can't also have a :TYPE"));
        // The pattern lets two hex digits through, so D0.10, which is bit 16, gets the exact
        // message below instead of the general one.
        const int bit = m.captured(u"bit").toInt(nullptr, 16);
        // A word has the bits 0 to F; a larger number would name no bit at all.
        if (bit > 15)
            fail(quoted(addr) + QStringLiteral(": a word has the bits 0-F"));
        a.bit = bit;
    }
    if (has_type)
        a.word_type = m.captured(u"type");
    if (m.hasCaptured(u"len") && a.word_type != u"STRING")
        fail(quoted(addr) + QStringLiteral(": only STRING takes a length"));
    if (a.word_type == u"STRING") {
        // A digit run too long for an int converts to 0, which the range check then refuses.
        a.length = m.hasCaptured(u"len") ? m.captured(u"len").toInt() : DEFAULT_STRING_LENGTH;
        if (a.length < 1 || a.length > 255)
            fail(quoted(addr) + QStringLiteral(": STRING length must be 1-255"));
    }
    return a;
}

QString format_address(const MelsecAddress& a, bool xy_octal)
{
    QString text = a.device + QString::number(a.number, device_base(a.device, xy_octal)).toUpper();
    if (a.bit)
        return text + QLatin1Char('.') + QString::number(*a.bit, 16).toUpper();
    if (a.word_type == u"STRING")
        return text + QStringLiteral(":STRING[%1]").arg(a.length);
    if (!a.is_bit && a.word_type != u"INT")
        return text + QLatin1Char(':') + a.word_type;
    return text;
}

MelsecAddress offset_address(const MelsecAddress& a, qint64 index)
{
    // The step is a whole element: index 3 from D100:REAL gives 100 + 3 * 2 = D106, and index 2
    // from D100:STRING[10] gives 100 + 2 * 6 = D112. Copying first keeps the type, bit and length.
    MelsecAddress element = a;
    element.number += index * (a.is_bit ? 1 : a.words());
    return element;
}

}  // namespace hmi::comms::melsec

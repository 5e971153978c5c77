/*
 * Provides the default records and choice lists of the shape, image and symbol widgets, the
 * suggested tag numbers for bubble symbols, and the conversion of picture bytes to and from record
 * text. The tables and lists are static objects built on first use and shared by reference. Both
 * bubble lookups go through one name-to-tag list, so that list alone decides what counts as a
 * bubble. Encoding produces plain base64, while decoding tolerates line breaks and blanks but
 * refuses damaged text.
 */
#include "project/graphics_widget_records.h"

#include <algorithm>
#include <array>

namespace hmi {

const KeyTable& shape_keys()
{
    // Neither "w" nor "h" is listed, so a new shape has the size of the common keys. The alpha
    // values are integers, with the fill starting at 200 and the border at 255.
    static const KeyTable table = {
        {QStringLiteral("label"), QStringLiteral("Shape")},
        {QStringLiteral("shape_type"), QStringLiteral("Rectangle")},
        {QStringLiteral("line_dir"), QStringLiteral("Horizontal")},
        {QStringLiteral("fill_color"), QStringLiteral("#a8c4e8")},
        {QStringLiteral("fill_alpha"), 200},
        {QStringLiteral("border_color"), QStringLiteral("#2563ab")},
        {QStringLiteral("border_width"), 2},
        {QStringLiteral("border_alpha"), 255},
    };
    return table;
}

const KeyTable& image_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 160},
        {QStringLiteral("h"), 120},
        {QStringLiteral("label"), QStringLiteral("Image")},
        {QStringLiteral("image_data"), QString()},
        {QStringLiteral("image_name"), QString()},
        {QStringLiteral("scale_mode"), QStringLiteral("Fit")},
        {QStringLiteral("states"), List()},
    };
    return table;
}

const KeyTable& pid_symbol_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 100},
        {QStringLiteral("h"), 100},
        {QStringLiteral("label"), QStringLiteral("PT-101")},
        {QStringLiteral("symbol_type"), QStringLiteral("Centrifugal Pump")},
        {QStringLiteral("line_color"), QStringLiteral("#2563ab")},
        {QStringLiteral("fill_color"), QStringLiteral("#dce8f8")},
        {QStringLiteral("line_width"), 2},
    };
    return table;
}

const KeyTable& image_state_keys()
{
    static const KeyTable table = {
        {QStringLiteral("trigger"), QString()},
        {QStringLiteral("image_data"), QString()},
        {QStringLiteral("image_name"), QString()},
    };
    return table;
}

const QStringList& shape_types_2d()
{
    static const QStringList list{QStringLiteral("Rectangle"), QStringLiteral("Ellipse"), QStringLiteral("Line"),
                                  QStringLiteral("Triangle")};
    return list;
}

const QStringList& shape_types_3d()
{
    static const QStringList list{QStringLiteral("Cube"), QStringLiteral("Sphere"), QStringLiteral("Cylinder"),
                                  QStringLiteral("Cone"), QStringLiteral("Pyramid")};
    return list;
}

const QStringList& shape_types()
{
    // Joined from the two lists once, on the first call: 4 flat names and 5 solids give 9 entries.
    // A shape added to either list appears here without a further change.
    static const QStringList list = shape_types_2d() + shape_types_3d();
    return list;
}

const QStringList& line_dirs()
{
    // The arrow characters belong to the stored text, so code that compares a line direction must
    // use the same characters.
    static const QStringList list{QStringLiteral("Horizontal"), QStringLiteral("Vertical"),
                                  QStringLiteral("Diagonal \u2198"), QStringLiteral("Diagonal \u2197")};
    return list;
}

const QStringList& scale_modes()
{
    static const QStringList list{QStringLiteral("Fit"), QStringLiteral("Fill"), QStringLiteral("Stretch"),
                                  QStringLiteral("Center")};
    return list;
}

const QStringList& pid_symbols()
{
    static const QStringList list{
        QStringLiteral("Centrifugal Pump"),      QStringLiteral("Control Valve"),
        QStringLiteral("Check Valve"),           QStringLiteral("Relief Valve"),
        QStringLiteral("Pressure Regulator"),    QStringLiteral("Heat Exchanger"),
        QStringLiteral("Compressor"),            QStringLiteral("Filter / Strainer"),
        QStringLiteral("Storage Tank"),          QStringLiteral("Pressure Vessel"),
        QStringLiteral("Mixer / Agitator"),      QStringLiteral("Instrument Bubble"),
        QStringLiteral("Pressure Transmitter"),  QStringLiteral("Level Transmitter"),
        QStringLiteral("Flow Transmitter"),      QStringLiteral("Temperature Transmitter"),
        QStringLiteral("Pressure Gauge"),        QStringLiteral("Flange"),
        QStringLiteral("Reducer"),
    };
    return list;
}

const std::vector<std::pair<QString, QString>>& bubble_default_tags()
{
    // A list of pairs keeps the order, which a hash would not. The names must match the entries of
    // pid_symbols letter for letter, or the lookup misses them.
    static const std::vector<std::pair<QString, QString>> map = {
        {QStringLiteral("Instrument Bubble"), QStringLiteral("PT-101")},
        {QStringLiteral("Pressure Transmitter"), QStringLiteral("PT-101")},
        {QStringLiteral("Level Transmitter"), QStringLiteral("LT-101")},
        {QStringLiteral("Flow Transmitter"), QStringLiteral("FT-101")},
        {QStringLiteral("Temperature Transmitter"), QStringLiteral("TT-101")},
        {QStringLiteral("Pressure Gauge"), QStringLiteral("PG-101")},
    };
    return map;
}

bool is_bubble_symbol(QStringView name)
{
    // Having a suggested tag is what makes a name a bubble, so a new bubble symbol needs an entry
    // in bubble_default_tags to be recognised.
    return bubble_default_tag(name).has_value();
}

std::optional<QString> bubble_default_tag(QStringView name)
{
    for (const auto& [bubble, tag] : bubble_default_tags()) {
        // The comparison is exact and case-sensitive: "Flow Transmitter" gives "FT-101", while
        // "flow transmitter" runs through the list and gives nullopt.
        if (bubble == name)
            return tag;
    }
    return std::nullopt;
}

QString encode_picture(const QByteArray& bytes)
{
    // Base64 text is pure ASCII, so the Latin-1 conversion loses nothing. Empty bytes give an
    // empty text.
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decode_picture(QStringView text)
{
    QByteArray kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // One character outside ASCII refuses the whole text. The test must come before the
        // character is narrowed to a char below, which would otherwise turn it into some other
        // byte.
        if (u > 0x7f)
            return std::nullopt;
        // The equals sign is kept along with the alphabet so that the length test and the decoder
        // still see the padding.
        const bool alphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                              u == '+' || u == '/' || u == '=';
        if (alphabet)
            kept.append(char(u));
    }
    // Every group of four characters must be complete: a text that lost its
    // padding is damaged, not short.
    if (kept.size() % 4 != 0)
        return std::nullopt;
    // The characters are already filtered, so what can still fail here is misplaced padding;
    // without the abort option Qt would skip over it and return bytes. "QUI=" gives the two bytes
    // "AB", "QUI" has already failed the length test, and an empty text gives empty bytes, not
    // nullopt.
    auto result = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

}  // namespace hmi

// Label records: the plain records in millimetres that the label
// designer writes and both printer-language generators read, the one
// conversion from millimetres to printer dots, the filling of "{{field}}"
// placeholders from a row of tag values, and the reading rules the two
// generators share (defaults, integer conversion, truth, rotation).
//
// A label is a Dict: dpi, width_mm, height_mm, gap_mm, copies,
// darkness, media_mode, speed, feed_offset_mm and elements, a list of element
// Dicts (type, x_mm, y_mm and the keys of their type). Records come from the
// project's JSON reader, so an integer and a floating number stay apart (50
// and 50.0), which the TSPL stream shows. A default applies only to an absent
// key; a key present with a null takes no default.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace hmi::label {

// Millimetres to printer dots at `dpi`: mm x dpi first (exact for two
// integers), then / 25.4, then to the nearest integer with halves to the even
// neighbour (38.1 mm at 203 dpi gives 304). Nothing is clamped. Throws
// InvalidValueError for a value that is not a number and OverflowError when
// the result is not finite or beyond 64 bits. `what` names the value in the
// message.
std::int64_t mm_to_dots(const Value& mm, std::int64_t dpi, QStringView what = u"length");

// A copy of `spec` whose elements' "text" and "data" texts have their
// placeholders filled from `row` (field name to value); `spec`, its element
// list and its element maps are left unchanged, other values are shared.
// The result always has "elements". A placeholder whose field is not in the
// row stays as written; a value is inserted as its text form, literally.
// Throws InvalidValueError for a spec or element that is not a map, an
// "elements" that is present but not a list, and a row that is not a map
// once a placeholder is found.
Dict fill_spec(const Value& spec, const Value& row);

// Integer conversion of the reading rules: an integer as it is, a floating
// number truncated toward zero, true and false as 1 and 0, a text holding a
// whole decimal number (sign and blanks around allowed). Throws
// InvalidValueError for anything else (null, a fraction in a text, NaN) and
// OverflowError beyond 64 bits. `what` names the value in the message.
std::int64_t integer_conversion(const Value& v, QStringView what);

// One label record (the label itself or one element) read by the rules
// both generators share. Holds the Dict by its handle; reads only.
class LabelRecord {
public:
    // Throws InvalidValueError when `record` is not a map; `what` names it
    // ("label", "element").
    LabelRecord(const Value& record, QStringView what);

    const Dict& dict() const noexcept { return d_; }
    // The value at `key`, or nullptr when the key is absent.
    const Value* find(QStringView key) const { return d_.find(key); }
    // The value, or `def` when absent (a present null is returned as null).
    Value get(QStringView key, const Value& def) const;
    // Throws NotFoundError naming the key when it is absent.
    const Value& required(QStringView key) const;

    // Integer conversion of the value, or `def` when absent.
    std::int64_t integer(QStringView key, std::int64_t def) const;
    // Integer conversion of the value; nullopt when absent or null.
    std::optional<std::int64_t> optional_integer(QStringView key) const;
    // Truth of the value (null, false, zero, empty text, list or map are
    // false; the text "false" is true), or `def` when absent.
    bool truth(QStringView key, bool def) const;
    // The value, which must be a text, or `def` when absent; throws
    // InvalidValueError for anything else (a number is not converted).
    QString text(QStringView key, QStringView def) const;
    // A value compared with fixed texts: the text, or `def` when absent;
    // nullopt for a null or any other value (it matches nothing).
    std::optional<QString> choice(QStringView key, QStringView def) const;

    // Length in dots: the value (or `def_mm` when absent) at `dpi`.
    std::int64_t dots(QStringView key, const Value& def_mm, std::int64_t dpi) const;
    // Length in dots of a required key.
    std::int64_t required_dots(QStringView key, std::int64_t dpi) const;
    // dots(), at least 1 (module widths and thicknesses).
    std::int64_t dots_at_least_one(QStringView key, const Value& def_mm, std::int64_t dpi) const;

    // The rotation rule: integer conversion of "rotation" (default 0), modulo
    // 360 toward negative infinity; 0, 90, 180 or 270, any other angle 0.
    int rotation() const;
    // A QR code's error correction: "ecc" (default "M") upper-cased, "M"
    // unless it is L, M, Q or H.
    QString qr_ecc() const;
    // A QR code's cell size: "cell_size" (default 4) limited to 1..10.
    std::int64_t qr_cell_size() const;

private:
    Dict d_;
};

// One entry of a generator's table of element builders.
template <typename Builder>
struct ElementBuilder {
    QStringView type;
    Builder build;
};

// The builder that the element's "type" selects, by exact match; null for
// a type without one, a null type, another value or no type (the element is
// skipped).
template <typename Builder, std::size_t N>
Builder builder_for(const LabelRecord& el, const std::array<ElementBuilder<Builder>, N>& table)
{
    const Value* type = el.find(u"type");
    if (!type || !type->is_string())
        return nullptr;
    for (const ElementBuilder<Builder>& entry : table)
        if (entry.type == type->as_string())
            return entry.build;
    return nullptr;
}

// The label's "elements": an empty list when absent; throws
// InvalidValueError when present but not a list (null included).
List spec_elements(const LabelRecord& spec);

// The label's copies: integer conversion of "copies" (default 1), at
// least 1.
std::int64_t spec_copies(const LabelRecord& spec);

}  // namespace hmi::label

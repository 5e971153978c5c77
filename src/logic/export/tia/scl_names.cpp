/*
 * Decides which names and types the exported SCL text may carry. A wanted name has its illegal
 * characters replaced, then goes to the name maker shared with the Studio 5000 export, which is
 * told to treat a reserved word like a name already in use. Type text comes from scl_type_spec for
 * parsed types and scl_type for project type names; both ask known_scl_type, a lookup in one
 * constant table, and only scl_type itself adds a warning. No state is kept between calls except a
 * word index built once.
 */
#include "logic/export/tia/scl_names.h"

#include "core/pycompat.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/studio_names.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <cmath>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;

namespace {

bool is_ascii_alnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// In code-point order, for a case-blind binary search without an upper-cased
// copy of every name looked up.
constexpr QStringView kReservedWords[] = {
    u"AND", u"ARRAY", u"BEGIN", u"BOOL", u"BY", u"BYTE", u"CASE", u"CD", u"CHAR", u"CLK", u"CONSTANT",
    u"CONTINUE", u"CTD", u"CTU", u"CTUD", u"CU", u"CV", u"DATA_BLOCK", u"DATE", u"DINT", u"DO", u"DTL",
    u"DWORD", u"ELSE", u"ELSIF", u"END_CASE", u"END_DATA_BLOCK", u"END_FOR", u"END_FUNCTION",
    u"END_FUNCTION_BLOCK", u"END_IF", u"END_ORGANIZATION_BLOCK", u"END_REPEAT", u"END_STRUCT", u"END_TYPE",
    u"END_VAR", u"END_WHILE", u"ET", u"EXIT", u"FALSE", u"FOR", u"FUNCTION", u"FUNCTION_BLOCK", u"F_TRIG",
    u"IF", u"IN", u"INT", u"LD", u"LINT", u"LREAL", u"MOD", u"NON_RETAIN", u"NOT", u"OF", u"OR",
    u"ORGANIZATION_BLOCK", u"PT", u"PV", u"Q", u"R", u"REAL", u"REPEAT", u"RETAIN", u"RETURN", u"R_TRIG",
    u"SINT", u"STRING", u"STRUCT", u"THEN", u"TIME", u"TO", u"TOD", u"TOF", u"TON", u"TP", u"TRUE", u"TYPE",
    u"UDINT", u"UINT", u"ULINT", u"UNTIL", u"USINT", u"VAR", u"VAR_INPUT", u"VAR_IN_OUT", u"VAR_OUTPUT",
    u"VAR_STAT", u"VAR_TEMP", u"VERSION", u"WHILE", u"WORD", u"XOR"};
// Stops the build when a word is added or lost without the count being changed too. A new word
// must go in at its sorted place: "_" ranks after the capital letters, so RETURN stands before
// R_TRIG and VAR_INPUT before VAR_IN_OUT.
static_assert(std::size(kReservedWords) == 92);

// Project type names (upper case) and their SCL texts, the names by their
// keys (ascii_upper_key).
struct SclTypeName {
    // Compared in place of the text, so a lookup is a run of integer comparisons.
    std::uint64_t key;
    std::u16string_view scl;
};

constexpr SclTypeName type_name(std::u16string_view name, std::u16string_view scl)
{
    return {studio5000::ascii_upper_key_of(name), scl};
}

constexpr SclTypeName kTypeNames[] = {
    type_name(u"BOOL", u"Bool"),     type_name(u"SINT", u"SInt"),     type_name(u"INT", u"Int"),
    type_name(u"DINT", u"DInt"),     type_name(u"LINT", u"LInt"),     type_name(u"USINT", u"USInt"),
    type_name(u"UINT", u"UInt"),     type_name(u"UDINT", u"UDInt"),   type_name(u"ULINT", u"ULInt"),
    type_name(u"REAL", u"Real"),     type_name(u"LREAL", u"LReal"),   type_name(u"STRING", u"String"),
    type_name(u"TIME", u"Time"),     type_name(u"TON", u"TON"),       type_name(u"TOF", u"TOF"),
    type_name(u"TP", u"TP"),         type_name(u"CTU", u"CTU"),       type_name(u"CTD", u"CTD"),
    type_name(u"CTUD", u"CTUD"),     type_name(u"R_TRIG", u"R_TRIG"), type_name(u"F_TRIG", u"F_TRIG"),
};

}  // namespace

std::optional<QString> known_scl_type(const QString& data_type)
{
    // Stored names are mostly ASCII: then the upper case is the ASCII one,
    // folded into the key. Any other is upper cased the Unicode way first,
    // as some letters outside ASCII upper case into it.
    const bool ascii = std::all_of(data_type.begin(), data_type.end(), [](QChar c) { return c.unicode() < 0x80; });
    // "ſint", with a long s, upper cases to "SINT" and is found, which folding only ASCII letters
    // would miss. The upper-cased copy lives until the end of this statement, long enough because
    // the key is a number and holds no view of it.
    const std::optional<std::uint64_t> key =
        studio5000::ascii_upper_key(ascii ? QStringView(data_type) : QStringView(data_type.toUpper()));
    if (!key)
        return std::nullopt;  // longer than any type name, or not ASCII
    for (const SclTypeName& t : kTypeNames) {
        // Wraps the table's text without copying it. That holds because the views point at string
        // literals, which last as long as the program.
        if (t.key == *key)
            return QString::fromRawData(reinterpret_cast<const QChar*>(t.scl.data()), qsizetype(t.scl.size()));
    }
    return std::nullopt;
}

// Judges the shape alone: "END_IF" passes here although it is reserved, so a caller that needs a
// usable name must ask is_scl_reserved as well.
bool is_valid_scl_identifier(QStringView name)
{
    return studio5000::is_plain_identifier(name, kMaxSclNameLen);
}

bool is_scl_reserved(QStringView name)
{
    // Built on the first call and shared by later ones.
    static const studio5000::CaseBlindWords words(kReservedWords, std::size(kReservedWords));
    if (name.isEmpty())
        return false;
    if (words.contains(name))
        return true;
    // An absolute block address: FB1, db7, Sfc12 (letters in any case).
    static constexpr QStringView prefixes[] = {u"SFB", u"SFC", u"UDT", u"VAT", u"FB", u"FC", u"DB", u"OB"};
    // Only a name ending in a digit can be one; most are not.
    if (name.back() < u'0' || name.back() > u'9')
        return false;
    const auto up = [](QChar c) { return c >= u'a' && c <= u'z' ? char16_t(c.unicode() - 32) : c.unicode(); };
    // The test of the first letter only spares the slower case-blind comparison; a first letter
    // outside ASCII is left to startsWith.
    for (QStringView prefix : prefixes) {
        if (name.size() <= prefix.size() || (name[0].unicode() < 0x80 && up(name[0]) != prefix[0].unicode())
            || !name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // No prefix in the list begins another, so the first match decides: "FB12" has only digits
        // left and is reserved, "FB_1" has "_1" left and is not.
        return std::all_of(name.begin() + prefix.size(), name.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    }
    return false;
}

// The result is not added to `taken`. A caller naming several things must insert each result,
// case-folded when `fold_case` is set, before asking for the next, or two of them can come out
// equal.
QString make_scl_safe_name(QStringView name, const QSet<QString>& taken, bool fold_case)
{
    return make_scl_safe_name_if(
        name, [&](const QString& candidate) { return taken.contains(fold_case ? candidate.toCaseFolded() : candidate); });
}

QString make_scl_safe_name_if(QStringView name, const std::function<bool(const QString&)>& taken)
{
    QString cleaned;
    cleaned.reserve(name.size());
    // Works on UTF-16 units, so a character outside the basic plane gives two "_"; the shared
    // maker collapses the run.
    for (QChar c : name)
        cleaned.append(is_ascii_alnum(c) || c == u'_' ? c : QChar(u'_'));
    // A reserved candidate is refused like a taken one and gets a number: "DB5" becomes "DB5_1",
    // which is no block address since "5_1" is not all digits.
    return studio5000::make_safe_name(cleaned, kMaxSclNameLen,
                                      [&](const QString& candidate) { return taken(candidate) || is_scl_reserved(candidate); });
}

// The comparison minds letter case, and a second call changes nothing more.
QString block_name(const QString& name)
{
    return name.startsWith(u"FB_") ? name : u"FB_"_s + name;
}

QString scl_type(const QString& data_type, QStringList& warnings, const QString& context,
                 const QHash<QString, QString>& fb_blocks)
{
    // Asked before the standard types, so a project block wins over a standard type of the same
    // name.
    if (const auto fb = fb_blocks.constFind(data_type); fb != fb_blocks.cend())
        return u'"' + *fb + u'"';
    if (const std::optional<QString> known = known_scl_type(data_type))
        return *known;
    warnings.append(context + u": type '"_s + data_type
                    + u"' has no known TIA Portal SCL equivalent -- passed through as-is. TIA Portal will report the "
                      u"exact rejecting line if this guess is wrong."_s);
    // An empty type has also been warned about by now.
    return data_type.isEmpty() ? u"DInt"_s : data_type;
}

QString scl_type_spec(const TypeSpecPtr& type_spec, QStringList& warnings, const QString& context,
                      const QHash<QString, QString>& fb_blocks)
{
    if (const auto* scalar = node_cast<ScalarType>(type_spec))
        return scl_type(scalar->name(), warnings, context);
    if (const auto* named = node_cast<NamedType>(type_spec)) {
        // Here the standard type wins over a project block of the same name, the reverse of the
        // order in scl_type.
        if (const std::optional<QString> known = known_scl_type(named->name))
            return *known;
        return u'"' + fb_blocks.value(named->name, named->name) + u'"';
    }
    // Nested arrays unfold by recursion, giving for example "Array[0..3] of Array[1..8] of Real".
    if (const auto* array = node_cast<ArrayType>(type_spec))
        return u"Array["_s + QString::number(array->lower) + u".."_s + QString::number(array->upper) + u"] of "_s
            + scl_type_spec(array->element_type, warnings, context, fb_blocks);
    return u"DInt"_s;
}

std::optional<QString> scl_value_literal(const QString& data_type, const Value& raw, bool* replaced)
{
    // This return and the one for a type without a radix leave *replaced untouched, so the caller
    // must set it to false first.
    if (studio5000::ascii_case_equal(data_type, u"BOOL"))
        return read_bool(raw) ? u"TRUE"_s : u"FALSE"_s;
    // The Studio 5000 rule writes REAL texts and truncated integers alike,
    // for the same types (those it gives a radix).
    const QString radix = studio5000::radix_of(data_type);
    if (radix.isEmpty())
        return std::nullopt;
    return studio5000::value_literal(data_type, raw, replaced);
}

}  // namespace hmi::logic::tia

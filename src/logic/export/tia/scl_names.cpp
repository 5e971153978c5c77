#include "logic/export/tia/scl_names.h"

#include "core/pycompat.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/studio_names.h"

#include <QRegularExpression>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;

namespace {

bool is_ascii_alnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

const QSet<QString>& reserved_words()
{
    static const QSet<QString> words{
        u"AND"_s, u"ARRAY"_s, u"BEGIN"_s, u"BOOL"_s, u"BY"_s, u"BYTE"_s, u"CASE"_s, u"CD"_s, u"CHAR"_s,
        u"CLK"_s, u"CONSTANT"_s, u"CONTINUE"_s, u"CTD"_s, u"CTU"_s, u"CTUD"_s, u"CU"_s, u"CV"_s,
        u"DATA_BLOCK"_s, u"DATE"_s, u"DINT"_s, u"DO"_s, u"DTL"_s, u"DWORD"_s, u"ELSE"_s, u"ELSIF"_s,
        u"END_CASE"_s, u"END_DATA_BLOCK"_s, u"END_FOR"_s, u"END_FUNCTION"_s, u"END_FUNCTION_BLOCK"_s,
        u"END_IF"_s, u"END_ORGANIZATION_BLOCK"_s, u"END_REPEAT"_s, u"END_STRUCT"_s, u"END_TYPE"_s,
        u"END_VAR"_s, u"END_WHILE"_s, u"ET"_s, u"EXIT"_s, u"FALSE"_s, u"FOR"_s, u"FUNCTION"_s,
        u"FUNCTION_BLOCK"_s, u"F_TRIG"_s, u"IF"_s, u"IN"_s, u"INT"_s, u"LD"_s, u"LINT"_s, u"LREAL"_s,
        u"MOD"_s, u"NON_RETAIN"_s, u"NOT"_s, u"OF"_s, u"OR"_s, u"ORGANIZATION_BLOCK"_s, u"PT"_s, u"PV"_s,
        u"Q"_s, u"R"_s, u"REAL"_s, u"REPEAT"_s, u"RETAIN"_s, u"RETURN"_s, u"R_TRIG"_s, u"SINT"_s,
        u"STRING"_s, u"STRUCT"_s, u"THEN"_s, u"TIME"_s, u"TO"_s, u"TOD"_s, u"TOF"_s, u"TON"_s, u"TP"_s,
        u"TRUE"_s, u"TYPE"_s, u"UDINT"_s, u"UINT"_s, u"ULINT"_s, u"UNTIL"_s, u"USINT"_s, u"VAR"_s,
        u"VAR_INPUT"_s, u"VAR_IN_OUT"_s, u"VAR_OUTPUT"_s, u"VAR_STAT"_s, u"VAR_TEMP"_s, u"VERSION"_s,
        u"WHILE"_s, u"WORD"_s, u"XOR"_s};
    return words;
}

// Project type name (upper case) to its SCL text.
const QHash<QString, QString>& type_map()
{
    static const QHash<QString, QString> map{
        {u"BOOL"_s, u"Bool"_s},   {u"SINT"_s, u"SInt"_s},     {u"INT"_s, u"Int"_s},     {u"DINT"_s, u"DInt"_s},
        {u"LINT"_s, u"LInt"_s},   {u"USINT"_s, u"USInt"_s},   {u"UINT"_s, u"UInt"_s},   {u"UDINT"_s, u"UDInt"_s},
        {u"ULINT"_s, u"ULInt"_s}, {u"REAL"_s, u"Real"_s},     {u"LREAL"_s, u"LReal"_s}, {u"STRING"_s, u"String"_s},
        {u"TIME"_s, u"Time"_s},   {u"TON"_s, u"TON"_s},       {u"TOF"_s, u"TOF"_s},     {u"TP"_s, u"TP"_s},
        {u"CTU"_s, u"CTU"_s},     {u"CTD"_s, u"CTD"_s},       {u"CTUD"_s, u"CTUD"_s},   {u"R_TRIG"_s, u"R_TRIG"_s},
        {u"F_TRIG"_s, u"F_TRIG"_s}};
    return map;
}

const QSet<QString>& int_types()
{
    static const QSet<QString> types{u"SINT"_s, u"INT"_s,  u"DINT"_s,  u"LINT"_s,
                                     u"USINT"_s, u"UINT"_s, u"UDINT"_s, u"ULINT"_s};
    return types;
}

}  // namespace

bool is_valid_scl_identifier(QStringView name)
{
    return studio5000::is_plain_identifier(name, kMaxSclNameLen);
}

bool is_scl_reserved(QStringView name)
{
    static const QRegularExpression absolute(u"^(?:FB|FC|DB|OB|SFB|SFC|UDT|VAT)[0-9]+$"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved_words().contains(name.toString().toUpper()) || absolute.match(name).hasMatch();
}

QString make_scl_safe_name(QStringView name, const QSet<QString>& taken, bool fold_case)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (QChar c : name)
        cleaned.append(is_ascii_alnum(c) || c == u'_' ? c : QChar(u'_'));
    return studio5000::make_safe_name(cleaned, kMaxSclNameLen, [&](const QString& candidate) {
        return taken.contains(fold_case ? candidate.toCaseFolded() : candidate) || is_scl_reserved(candidate);
    });
}

QString block_name(const QString& name)
{
    return name.startsWith(u"FB_") ? name : u"FB_"_s + name;
}

QString scl_type(const QString& data_type, QStringList& warnings, const QString& context,
                 const QHash<QString, QString>& fb_blocks)
{
    if (const auto fb = fb_blocks.constFind(data_type); fb != fb_blocks.cend())
        return u'"' + *fb + u'"';
    if (const auto known = type_map().constFind(data_type.toUpper()); known != type_map().cend())
        return *known;
    warnings.append(context + u": type '"_s + data_type
                    + u"' has no known TIA Portal SCL equivalent -- passed through as-is. TIA Portal will report the "
                      u"exact rejecting line if this guess is wrong."_s);
    return data_type.isEmpty() ? u"DInt"_s : data_type;
}

QString scl_type_spec(const TypeSpecPtr& type_spec, QStringList& warnings, const QString& context,
                      const QHash<QString, QString>& fb_blocks)
{
    if (const auto* scalar = node_cast<ScalarType>(type_spec))
        return scl_type(scalar->name(), warnings, context);
    if (const auto* named = node_cast<NamedType>(type_spec)) {
        if (const auto known = type_map().constFind(named->name.toUpper()); known != type_map().cend())
            return *known;
        return u'"' + fb_blocks.value(named->name, named->name) + u'"';
    }
    if (const auto* array = node_cast<ArrayType>(type_spec))
        return u"Array["_s + QString::number(array->lower) + u".."_s + QString::number(array->upper) + u"] of "_s
            + scl_type_spec(array->element_type, warnings, context, fb_blocks);
    return u"DInt"_s;
}

std::optional<QString> scl_value_literal(const QString& data_type, const Value& raw, bool* infinite)
{
    const QString type = data_type.toUpper();
    if (type == u"BOOL")
        return read_bool(raw) ? u"TRUE"_s : u"FALSE"_s;
    if (type != u"REAL" && type != u"LREAL" && !int_types().contains(type))
        return std::nullopt;
    // The Studio 5000 rule writes REAL texts and truncated integers alike.
    return studio5000::value_literal(type, raw, infinite);
}

}  // namespace hmi::logic::tia

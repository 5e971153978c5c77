/*
 * Writes the SCL source text of a structured type for one group and of a global data block that
 * has one member per group and one per flat tag. The data block refers to each group as
 * "<group>_Type", the name build_type_block declares, so the suffix must stay the same in both
 * functions. Types that known_scl_type does not resolve go through scl_type together with a text
 * naming the tag or member. Warnings are appended to the caller's list, which is never cleared
 * here.
 */
#include "logic/export/tia/scl_tag_blocks.h"

#include "logic/export/tia/scl_names.h"

#include <array>
#include <functional>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;

namespace {

// The dimension is an element count, with 0 for a scalar. SCL bounds are inclusive, so a count of
// 8 gives "Array[0..7] of " before the type.
QString dimensioned(const QString& scalar, int dimension)
{
    return dimension == 0 ? scalar : u"Array[0.."_s + QString::number(dimension - 1) + u"] of "_s + scalar;
}

// The type text of a member or flat tag; the warning's context is made
// only for a type SCL does not know.
QString type_text(const QString& data_type, QStringList& warnings, const std::function<QString()>& context)
{
    if (std::optional<QString> known = known_scl_type(data_type))
        return *std::move(known);
    return scl_type(data_type, warnings, context());
}

// The literal a member starts with, written after it as " := <literal>";
// nullopt for none.
std::optional<QString> member_initialiser(const QString& group, const studio5000::UdtMember& m,
                                          QStringList& warnings)
{
    // This text serves the emptiness test and the warnings; the literal itself is made from the
    // value, not from this text.
    const QString text = m.initial_value.is_string() ? m.initial_value.as_string()
        : m.initial_value.is_null()                  ? QString()
                                                     : m.initial_value.to_text();
    // A null value and an empty text both mean that there is no starting value, and an array is
    // not given one either.
    if (text.isEmpty() || m.dimension != 0)
        return std::nullopt;
    bool replaced = false;
    const std::optional<QString> literal = scl_value_literal(m.data_type, m.initial_value, &replaced);
    // The literal that came back tells the two replacements apart: "0.0" gets the not-finite
    // wording, any other the infinite one.
    if (replaced && literal == u"0.0")
        warnings.append(u"UDT '"_s + group + u'.' + m.name + u"': initial value '"_s + text
                        + u"' is not a finite number -- exported as 0.0."_s);
    else if (replaced)
        warnings.append(u"UDT '"_s + group + u'.' + m.name + u"': initial value '"_s + text
                        + u"' is infinite and has no "_s + m.data_type + u" form -- exported as 0."_s);
    // A replaced value is still returned, so the member starts with the replacement and the
    // warning tells the user.
    if (literal)
        return literal;
    // Reached only when no literal was made. The member is then declared without a value, and a
    // STRING, in any capitalisation, also gets a warning that quotes the lost text.
    if (m.data_type.toUpper() == u"STRING")
        warnings.append(u"UDT '"_s + group + u'.' + m.name + u"': a STRING initial value ('"_s + text
                        + u"') was NOT carried over -- TIA Portal's SCL string-literal escaping hasn't been verified "
                          u"against a real import yet. Set it by hand in TIA after import."_s);
    return std::nullopt;
}

}  // namespace

QString build_type_block(const QString& group_name, const std::vector<studio5000::UdtMember>& members,
                         QStringList& warnings)
{
    QString out;
    // An estimate that saves regrowth: 80 characters for the fixed text and 40 per member. Longer
    // names only cost another allocation.
    out.reserve(group_name.size() + 80 + qsizetype(members.size()) * 40);
    out += u"TYPE \""_s;
    out += group_name;
    out += u"_Type\"\nVERSION : 0.1\n   STRUCT\n"_s;
    // Members share a few types: the texts of those SCL knows are kept as
    // met (one it does not know is asked again, so that each member warns).
    std::array<std::pair<QString, QString>, 16> known;
    // Slots below this count are filled, and only those are searched.
    std::size_t kept = 0;
    for (const studio5000::UdtMember& m : members) {
        // Points either into the fixed array, whose slots never move, or at the local string
        // below, which is declared outside the branches so that it lives until the member's line
        // is written.
        const QString* type = nullptr;
        for (std::size_t i = 0; i < kept; ++i) {
            const QString& seen = known[i].first;
            // Length and last character are compared first, as a cheap way to reject a different
            // type before the full comparison.
            if (seen.size() == m.data_type.size() && seen.back() == m.data_type.back() && seen == m.data_type) {
                type = &known[i].second;
                break;
            }
        }
        QString unknown;
        if (!type) {
            if (std::optional<QString> text = known_scl_type(m.data_type); !text) {
                // Not kept in the array: a kept text would silence the warning for the next member
                // of the same type.
                unknown = scl_type(m.data_type, warnings, u"UDT '"_s + group_name + u'.' + m.name + u'\'');
                type = &unknown;
            } else if (kept < known.size()) {
                known[kept] = {m.data_type, *std::move(text)};
                type = &known[kept++].second;
            } else {
                // With all 16 slots taken, a further known type is looked up anew for each member;
                // the output is the same, only slower.
                unknown = *std::move(text);
                type = &unknown;
            }
        }
        // The member's line with one size change (an array starts with no
        // value).
        if (m.dimension != 0) {
            // A dimension of 4 gives "Array[0..3] of " before the type.
            studio5000::append_pieces(out, u"      "_s, m.name, u" : Array[0.."_s, QString::number(m.dimension - 1),
                                      u"] of "_s, *type, u";\n"_s);
        } else if (const std::optional<QString> literal = member_initialiser(group_name, m, warnings)) {
            studio5000::append_pieces(out, u"      "_s, m.name, u" : "_s, *type, u" := "_s, *literal, u";\n"_s);
        } else {
            studio5000::append_pieces(out, u"      "_s, m.name, u" : "_s, *type, u";\n"_s);
        }
    }
    out += u"   END_STRUCT;\n\nEND_TYPE"_s;
    return out;
}

QString build_hmi_tags_db(const studio5000::UdtGroups& udts, const std::vector<studio5000::FlatTag>& flat_tags,
                          const QString& db_name, QStringList& warnings)
{
    QString out = u"DATA_BLOCK \""_s + db_name + u"\"\nVERSION : 0.1\nNON_RETAIN\nSTRUCT\n"_s;
    // The 48 leaves room for the closing text. A group's name is written twice on its line, among
    // 15 fixed characters, hence twice its size plus 16.
    qsizetype room = out.size() + 48;
    for (const auto& [group, members] : udts)
        room += 2 * group.size() + 16;
    out.reserve(room + qsizetype(flat_tags.size()) * 40);
    for (const auto& [group, members] : udts)
        studio5000::append_pieces(out, u"   "_s, group, u" : \""_s, group, u"_Type\";\n"_s);
    for (const studio5000::FlatTag& t : flat_tags) {
        // No texts are kept here, so every flat tag of an unknown type adds a warning under its
        // own name.
        const QString type = type_text(t.data_type, warnings, [&] { return u"Tag '"_s + t.name + u'\''; });
        out += u"   ";
        out += t.name;
        out += u" : ";
        out += dimensioned(type, t.dimension);
        out += u";\n";
    }
    out += u"END_STRUCT;\n\nBEGIN\n\nEND_DATA_BLOCK"_s;
    return out;
}

}  // namespace hmi::logic::tia

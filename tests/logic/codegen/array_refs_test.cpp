// Indirect element references, array-tag groups, the identifier scan and
// the known tags of a tag list.
#include "logic/codegen/array_refs.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/st_names.h"
#include "logic/engine/engine.h"
#include "project/tag_types.h"

#include <gtest/gtest.h>

namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

// The split happens at the last bracket pair, so "A[B][Idx]" gives base "A[B]" and index "Idx".
// Blanks around the base and around the index are dropped, but a blank inside the base stays, as
// in "Tank 1". The index has to be a name, and its bracket must end the text apart from trailing
// blanks.
TEST(ArrayRefs, IndirectReference)
{
    const struct {
        QString name;
        // Empty means the text is no indirect reference; "Base[3]" lands here because a literal
        // index names one fixed element.
        std::optional<IndirectRef> ref;
    } cases[] = {
        {u"Base[IndexTag]"_s, IndirectRef{u"Base"_s, u"IndexTag"_s}},
        {u"Base[ IndexTag ]"_s, IndirectRef{u"Base"_s, u"IndexTag"_s}},
        {u"  Base \t[Idx]\n"_s, IndirectRef{u"Base"_s, u"Idx"_s}},
        {u"Base[Dev:Sel.Member]"_s, IndirectRef{u"Base"_s, u"Dev:Sel.Member"_s}},
        {u"A[B][Idx]"_s, IndirectRef{u"A[B]"_s, u"Idx"_s}},
        {u"Tank 1[_sel]"_s, IndirectRef{u"Tank 1"_s, u"_sel"_s}},
        {u"Base[3]"_s, std::nullopt},
        {u"Base"_s, std::nullopt},
        {u""_s, std::nullopt},
        {QString(), std::nullopt},
        {u"[Idx]"_s, std::nullopt},
        {u"Base[Idx]x"_s, std::nullopt},
        {u"Base[Idx[1]]"_s, std::nullopt},
        {u"Ba\nse[Idx]"_s, std::nullopt},
        // ASCII only: no-break space and letters of other scripts are neither blanks nor names.
        {u"Base[\u00A0Idx]"_s, std::nullopt},
        {u"Base[\u00DCnit]"_s, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(indirect_ref(c.name), c.ref) << c.name.toStdString();
}

// Groups come out in the order their base first appears, with the indices sorted by number:
// "Gap[5]", "Gap[0]", "Gap[2]" give 0, 2, 5. Names without a base, with text after the bracket,
// with a non-ASCII digit or with an index too large to convert join no group.
TEST(ArrayRefs, GroupsFromTagNames)
{
    KnownTags known;
    for (const char16_t* name :
         {u"Level[1]", u"Motor", u"Level[0]", u"Valves[03]", u"Valves[1]", u"Arr[1][2]", u" Lead[2]",
          u"Trail[2] ", u"Big[99999999999999999999]", u"Dup[1]", u"Dup[01]", u"Uni[\u0663]", u"[4]",
          u"Gap[5]", u"Gap[0]", u"Gap[2]"})
        known[QString::fromUtf16(name)] = u"INT"_s;
    // Leading zeros are dropped, so "Valves[03]" counts as 3. "Dup[1]" and "Dup[01]" are two
    // different tags with the same index, and both stay in the list as 1, 1.
    const std::vector<ArrayGroups::Entry> expected{
        {u"Level"_s, {0, 1}}, {u"Valves"_s, {1, 3}}, {u"Arr[1]"_s, {2}},
        {u" Lead"_s, {2}},    {u"Dup"_s, {1, 1}},    {u"Gap"_s, {0, 2, 5}},
    };
    EXPECT_EQ(array_groups_from_tags(known).entries(), expected);
    EXPECT_TRUE(array_groups_from_tags(KnownTags{}).empty());
}

// The lookup is exact and case-sensitive, and a type it does not know falls back to the BOOL
// default. "SINT" and "real" therefore give FALSE, not a number.
TEST(ArrayRefs, TypeDefaults)
{
    const struct {
        QString type;
        QString text;
    } cases[] = {
        {u"BOOL"_s, u"FALSE"_s},  {u"INT"_s, u"0"_s},        {u"DINT"_s, u"0"_s},
        {u"REAL"_s, u"0.0"_s},    {u"LREAL"_s, u"0.0"_s},    {u"STRING"_s, u"''"_s},
        {u"TIME"_s, u"T#0MS"_s},  {u"DT"_s, u"DT#1970-01-01-00:00:00"_s},
        {u"DATE_TIME"_s, u"DT#1970-01-01-00:00:00"_s},
        {u"SINT"_s, u"FALSE"_s},  {u"real"_s, u"FALSE"_s},   {u""_s, u"FALSE"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(type_default(c.type), c.text) << c.type.toStdString();
}

// The pattern knows no literals or keywords: "T#5s" yields "T" and "s", and IF is a token like a
// tag. An index belongs to the token only as ASCII digits without blanks, so "Base[ 3 ]" yields
// just "Base".
TEST(ArrayRefs, IdentifierTokensOfAText)
{
    const struct {
        QString text;
        QStringList tokens;
    } cases[] = {
        {u"IF Tank.Level[3] > Dev:In.X THEN Out := 1; END_IF"_s,
         {u"IF"_s, u"Tank.Level[3]"_s, u"Dev:In.X"_s, u"THEN"_s, u"Out"_s, u"END_IF"_s}},
        {u"T#5s"_s, {u"T"_s, u"s"_s}},
        {u"F\u00FCll A[\u0663] _x9"_s, {u"F"_s, u"ll"_s, u"A"_s, u"_x9"_s}},
        {u"Base[ 3 ]"_s, {u"Base"_s}},
    };
    for (const auto& c : cases) {
        QStringList found;
        for (const QRegularExpressionMatch& m : ident_pattern().globalMatch(c.text))
            found << m.captured(0);
        EXPECT_EQ(found, c.tokens) << c.text.toStdString();
    }
}

// An entry with an empty name, or one that is no Dict, is skipped. A missing type counts as BOOL,
// and SINT is stored as INT.
TEST(KnownTags, TypesOfATagList)
{
    const List tags{
        Dict{{u"name"_s, u"A"_s}, {u"data_type"_s, u"INT"_s}},
        Dict{{u"name"_s, u""_s}, {u"data_type"_s, u"REAL"_s}},
        Dict{{u"name"_s, u"B"_s}},
        Dict{{u"name"_s, u"C"_s}, {u"data_type"_s, u"SINT"_s}},
        Dict{{u"name"_s, u"A"_s}, {u"data_type"_s, u"REAL"_s}},
        Dict{{u"name"_s, u"Motor1"_s}, {u"data_type"_s, u"UDT"_s}, {u"udt_type"_s, u"MotorT"_s}},
        Dict{{u"name"_s, u"Motor1.Speed"_s}, {u"data_type"_s, u"REAL"_s}, {u"udt_instance"_s, u"Motor1"_s}},
        Value(5),
    };
    const KnownTags known = known_tags_from(tags);
    const std::vector<KnownTags::Entry> expected{
        {u"A"_s, u"REAL"_s},       {u"B"_s, u"BOOL"_s},
        {u"C"_s, u"INT"_s},        {u"Motor1"_s, u"UDT"_s},
        {u"Motor1.Speed"_s, u"REAL"_s},
    };
    // The order counts too: the second "A" replaces the type INT with REAL but keeps the first
    // one's place.
    EXPECT_EQ(known.entries(), expected);

    EXPECT_EQ(declared_type(known, u"A"_s), u"REAL"_s);
    // A name that is not in the list is declared BOOL instead of raising an error.
    EXPECT_EQ(declared_type(known, u"Unknown"_s), u"BOOL"_s);
    EXPECT_EQ(declared_type(known, u"Motor1.Speed"_s), u"REAL"_s);
    // The dialect has no SINT: declared INT, an unmatched indirect read of it gives 0.
    EXPECT_EQ(declared_type(known, u"C"_s), u"INT"_s);
    // The default has to be taken from the declared type: asked for "SINT" directly, type_default
    // would give FALSE.
    EXPECT_EQ(type_default(declared_type(known, u"C"_s)), u"0"_s);
    // Caught by hand so that the message can be compared as well as the exception type.
    try {
        declared_type(known, u"Motor1"_s);
        ADD_FAILURE() << "a UDT instance was declared";
    } catch (const CodegenError& e) {
        EXPECT_STREQ(e.what(),
                     "Tag 'Motor1' is a UDT instance, which a routine cannot declare as a whole: "
                     "use its members instead.");
    }
}

// Every tag type a project offers, declared as the known tags give it,
// loads in the soft PLC; SINT as written would not.
TEST(KnownTags, EveryDeclaredTypeLoadsInTheEngine)
{
    // Gives the load errors of a one-routine program whose only variable has the given type; an
    // empty list means it loaded. Each call builds its own engine, so no type is affected by the
    // one before.
    const auto load_errors = [](const QString& type) {
        // Assigning T to itself gives the routine a body that needs no literal of the type under
        // test.
        const QString source = u"VAR_IN_OUT\n    T : "_s + type + u";\nEND_VAR\nT := T;\n"_s;
        LogicEngine engine;
        return engine.load(List{Dict{{u"name"_s, u"R"_s},
                                     {u"source"_s, source},
                                     {u"is_main"_s, true},
                                     {u"enabled"_s, true},
                                     {u"var_bindings"_s, Dict{}}}},
                           List());
    };
    for (const QLatin1StringView type : TAG_DATA_TYPES) {
        // declared_type throws for a UDT instance, which would end the loop early.
        if (type == QLatin1StringView("UDT"))
            continue;
        const KnownTags known = known_tags_from(List{Dict{{u"name"_s, u"T"_s}, {u"data_type"_s, QString(type)}}});
        const QString declared = declared_type(known, u"T"_s);
        EXPECT_EQ(load_errors(declared), QStringList{}) << declared.toStdString();
    }
    // The counter-check: it shows that load_errors does report a type the engine rejects, so the
    // empty lists above mean something.
    EXPECT_NE(load_errors(u"SINT"_s), QStringList{});
}

}  // namespace
}  // namespace hmi::logic::codegen

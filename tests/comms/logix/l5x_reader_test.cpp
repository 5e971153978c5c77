#include "comms/logix/l5x_reader.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi::comms::logix;

QStringList rows(const std::vector<L5XTag>& tags)
{
    QStringList out;
    for (const L5XTag& t : tags)
        out << t.name + QLatin1Char(' ') + t.data_type + (t.dimensions.isEmpty() ? QString() : " [" + t.dimensions + "]");
    return out;
}

TEST(L5xReader, LeavesOfEveryTagsContainerSortedAndUnique)
{
    const std::vector<L5XTag> tags = parse_l5x(hmi::test::data_path("logix/cell.L5X"));
    EXPECT_EQ(rows(tags), QStringList({
                              "alpha DINT",
                              "Flags BOOL [32]",           // the program's Flags is dropped
                              "H AllHidden",               // all members hidden: a leaf
                              "Io ModuleType",             // an IO type is not expanded
                              "Local:1:I Pair",            // a local module tag stays whole
                                                           // MOTOR, a second Motor of the scope, is dropped
                              "Motor.Inner.A DINT",        // two levels, definition order
                              "Motor.Inner.B BOOL",        // a member without DataType is BOOL
                              "Motor.Speed REAL",
                              "Motor.Start BOOL",          // a BIT member is the BOOL it holds
                              "Motors.A DINT",             // an array of a structure: members, no index
                              "Motors.B BOOL",
                          }));
    for (const L5XTag& t : tags)
        EXPECT_TRUE(t.description.isEmpty());
}

// The reason the reader refuses `doc` with; "accepted: <n> tags" where it
// reads it.
QString refusal(const QByteArray& doc)
{
    try {
        return QStringLiteral("accepted: %1 tags").arg(parse_l5x_bytes(doc).size());
    } catch (const InvalidL5xError& e) {
        return QString::fromUtf8(e.what());
    }
}

TEST(L5xReader, BrokenAndMissingFilesAreErrorsOfTheirOwnKind)
{
    EXPECT_TRUE(refusal("<RSLogix5000Content><Tags>").startsWith("Invalid L5X file: "));
    EXPECT_THROW(parse_l5x(hmi::test::data_path("logix/missing.L5X")), L5xFileError);
    EXPECT_TRUE(parse_l5x_bytes("<RSLogix5000Content/>").empty());
}

// Types L0 .. L<levels-1>, each of `members` members of the type before it
// (L0's BOOL), their names `name_chars` long; one tag of the last.
QByteArray nested_types(int levels, int members, int name_chars)
{
    QByteArray types;
    for (int level = 0; level < levels; ++level) {
        types += "<DataType Name=\"L" + QByteArray::number(level) + "\" Class=\"User\"><Members>";
        for (int m = 0; m < members; ++m)
            types += "<Member Name=\"" + QByteArray(name_chars - 1, 'n') + QByteArray::number(m % 10) +
                     "\" DataType=\"" + (level ? "L" + QByteArray::number(level - 1) : QByteArray("BOOL")) + "\"/>";
        types += "</Members></DataType>";
    }
    return "<C><DataTypes>" + types + "</DataTypes><Tags><Tag Name=\"T\" DataType=\"L" +
           QByteArray::number(levels - 1) + "\"/></Tags></C>";
}

TEST(L5xReader, WhatTheStructuresComeToIsBoundedBeforeAnyLeafIsMade)
{
    struct Refused {
        const char* what;
        QByteArray doc;
        const char* reason;
    };
    // A type that holds itself multiplies out without end (four members of
    // its own type: 4^9 leaves by the depth alone), as long names do
    // within the bound on leaves.
    QByteArray loop;
    for (int m = 0; m < 4; ++m)
        loop += "<Member Name=\"m" + QByteArray::number(m) + "\" DataType=\"Loop\"/>";
    const std::vector<Refused> cases = {
        {"a type of its own type",
         "<C><DataTypes><DataType Name=\"Loop\" Class=\"User\"><Members>" + loop +
             "<Member Name=\"b\" DataType=\"BOOL\"/></Members></DataType></DataTypes>"
             "<Tags><Tag Name=\"T\" DataType=\"Loop\"/></Tags></C>",
         "Invalid L5X file: data type 'Loop' contains itself (Loop.m0 of type Loop), which the controller refuses"},
        {"through another type, in another letter case, with no tag of it",
         "<C><DataTypes><DataType Name=\"B\" Class=\"User\"><Members><Member Name=\"x\" DataType=\"DINT\"/>"
         "<Member Name=\"a\" DataType=\"a\"/></Members></DataType>"
         "<DataType Name=\"A\" Class=\"User\"><Members><Member Name=\"b\" DataType=\"B\"/></Members></DataType>"
         "</DataTypes><Tags/></C>",
         "Invalid L5X file: data type 'A' contains itself (A.b of type B, B.a of type a), which the controller "
         "refuses"},
        // 10^7 leaves from seven types of ten members.
        {"more leaves than any controller holds", nested_types(7, 10, 2),
         "Invalid L5X file: its structures expand to more than 1000000 tags"},
        // 4^8 = 65,536 leaves of 8 names of 76 characters: over 39,000,000
        // characters (some 80 MB of text) from a file of 4 KB.
        {"long member names", nested_types(8, 4, 75),
         "Invalid L5X file: the names of its tags come to more than 32000000 characters"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.doc).toStdString(), c.reason);
    }
    // Within both bounds every leaf comes in: 65,536 leaves of some 29,000,000
    // characters, each name nine names deep at most.
    const std::vector<L5XTag> tags = parse_l5x_bytes(nested_types(8, 4, 55));
    ASSERT_EQ(tags.size(), 65536u);
    std::size_t chars = 0;
    for (const L5XTag& t : tags)
        chars += std::size_t(t.name.size());
    EXPECT_EQ(chars, 65536u * (1 + 8 * 56));
    EXPECT_LE(chars, 32000000u);
    const std::vector<L5XTag> deep = parse_l5x_bytes(nested_types(12, 1, 1));
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].name, "T.0.0.0.0.0.0.0.0.0");
    EXPECT_EQ(deep[0].data_type, "L2");
}

TEST(L5xReader, TypesAndTagsAreMatchedWithoutLetterCase)
{
    // The controller's names know no letter case: a tag of `myudt` and a
    // member of `PAIR` are of the types the file defines as `MyUdt` and
    // `Pair`, a later definition in another letter case replaces an earlier
    // one, a type holds one member of a name in any letter case and a scope
    // one tag (the first of each, an alias too), where two scopes' tags of
    // a name are each their own.
    const QByteArray doc =
        "<C><DataTypes>"
        "<DataType Name=\"Pair\" Class=\"User\"><Members><Member Name=\"Old\" DataType=\"DINT\"/></Members></DataType>"
        "<DataType Name=\"PAIR\" Class=\"User\"><Members><Member Name=\"A\" DataType=\"DINT\"/>"
        "<Member Name=\"B\" DataType=\"BOOL\"/></Members></DataType>"
        "<DataType Name=\"MyUdt\" Class=\"User\"><Members><Member Name=\"Start\" DataType=\"BOOL\"/>"
        "<Member Name=\"START\" DataType=\"REAL\"/>"
        "<Member Name=\"Inner\" DataType=\"pair\"/></Members></DataType>"
        "</DataTypes><Tags>"
        "<Tag Name=\"M1\" DataType=\"myudt\"/><Tag Name=\"m1\" DataType=\"DINT\"/>"
        "<Tag Name=\"P\" DataType=\"Pair\"/><Tag Name=\"Flag\" DataType=\"BOOL\"/>"
        "</Tags><Programs><Program Name=\"Main\"><Tags><Tag Name=\"flag\" DataType=\"DINT\"/>"
        "<Tag Name=\"FLAG\" DataType=\"REAL\"/><Tag Name=\"Al\" TagType=\"Alias\" AliasFor=\"flag\"/>"
        "<Tag Name=\"AL\" DataType=\"BOOL\"/></Tags></Program></Programs></C>";
    EXPECT_EQ(rows(parse_l5x_bytes(doc)), QStringList({
                                              "Flag BOOL",
                                              "flag DINT",  // the program's own
                                              "M1.Inner.A DINT",
                                              "M1.Inner.B BOOL",
                                              "M1.Start BOOL",
                                              "P.A DINT",
                                              "P.B BOOL",
                                          }));
    // A type that holds itself in another letter case is refused, with the
    // type's name as its definition spells it.
    EXPECT_EQ(refusal("<C><DataTypes><DataType Name=\"Node\" Class=\"User\"><Members>"
                      "<Member Name=\"b\" DataType=\"BOOL\"/><Member Name=\"next\" DataType=\"NODE\"/>"
                      "</Members></DataType></DataTypes><Tags><Tag Name=\"T\" DataType=\"node\"/></Tags></C>")
                  .toStdString(),
              "Invalid L5X file: data type 'Node' contains itself (Node.next of type NODE), which the controller "
              "refuses");
}

TEST(L5xReader, CategoriesFollowTheNamingConvention)
{
    // A predefined type stays one leaf even where the file lists its members.
    const QByteArray doc = "<C><DataTypes><DataType Name=\"TIMER\" Class=\"Predefined\"><Members>"
                           "<Member Name=\"PRE\" DataType=\"DINT\"/></Members></DataType></DataTypes><Tags>"
                           "<Tag Name=\"Delay\" DataType=\"TIMER\"/>"
                           "<Tag Name=\"INPUTS.Level\" DataType=\"REAL\"/>"
                           "<Tag Name=\"Outputs.Speed\" DataType=\"REAL\"/>"
                           "<Tag Name=\"Rack:O.Set\" DataType=\"REAL\"/>"
                           "<Tag Name=\"Inputs_Analog.Raw\" DataType=\"INT\"/>"
                           "<Tag Name=\"Inputs.Start\" DataType=\"BOOL\"/>"
                           "<Tag Name=\"Rack:I.Data\" DataType=\"DINT\"/>"
                           "<Tag Name=\"Outputs.Lamp\" DataType=\"BOOL\"/>"
                           "<Tag Name=\"Local:1:I\" DataType=\"Mod\"/>"
                           "<Tag Name=\"Count\" DataType=\"DINT\"/>"
                           "</Tags></C>";
    const L5XTagDB db = parse_l5x_full_bytes(doc);
    ASSERT_EQ(db.all.size(), 10u);
    auto names = [](const std::vector<L5XTag>& tags) {
        QStringList out;
        for (const L5XTag& t : tags)
            out << t.name;
        return out;
    };
    EXPECT_EQ(names(db.analog), QStringList({"INPUTS.Level", "Inputs_Analog.Raw", "Rack:O.Set"}));
    EXPECT_EQ(names(db.inputs), QStringList({"Inputs.Start", "Rack:I.Data"}));
    EXPECT_EQ(names(db.outputs), QStringList({"Outputs.Lamp", "Outputs.Speed"}));
    EXPECT_EQ(names(db.internal), QStringList({"Count", "Delay", "Local:1:I"}));
    EXPECT_EQ(names(parse_l5x_bytes(doc)), names(db.all));
    EXPECT_THROW(parse_l5x_full(hmi::test::data_path("logix/missing.L5X")), L5xFileError);
}

TEST(L5xReader, DocumentTypeDeclarationsAreRefused)
{
    // Nested entities would otherwise multiply out inside the reader.
    const QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE C [<!ENTITY a \"aaaaaaaa\">"
                           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                           "<C><Tags><Tag Name=\"&b;\" DataType=\"DINT\"/></Tags></C>";
    EXPECT_TRUE(refusal(doc).startsWith("Invalid L5X file: document type declarations")) << refusal(doc).toStdString();
}

}  // namespace

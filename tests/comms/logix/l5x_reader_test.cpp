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
                              "MOTOR INT",
                              "Motor.Inner.A DINT",        // two levels, definition order
                              "Motor.Inner.B BOOL",        // a member without DataType is BOOL
                              "Motor.Speed REAL",
                              "Motor.Start BOOL",          // a BIT member is the BOOL it holds
                              "Motors.A DINT",             // an array of a structure: members, no index
                              "Motors.B BOOL",
                              "T.m.m.m.m.m.m.m.m.m Loop",  // nine member names at most
                          }));
    for (const L5XTag& t : tags)
        EXPECT_TRUE(t.description.isEmpty());
}

TEST(L5xReader, BrokenAndMissingFilesAreErrorsOfTheirOwnKind)
{
    try {
        parse_l5x_bytes("<RSLogix5000Content><Tags>");
        ADD_FAILURE() << "accepted";
    } catch (const InvalidL5xError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Invalid L5X file: "));
    }
    EXPECT_THROW(parse_l5x(hmi::test::data_path("logix/missing.L5X")), L5xFileError);
    EXPECT_TRUE(parse_l5x_bytes("<RSLogix5000Content/>").empty());

    // Ten members of the structure's own type would make 10^9 leaves.
    QByteArray members;
    for (int i = 0; i < 10; ++i)
        members += "<Member Name=\"m" + QByteArray::number(i) + "\" DataType=\"Tree\"/>";
    try {
        parse_l5x_bytes("<C><DataTypes><DataType Name=\"Tree\"><Members>" + members +
                        "</Members></DataType></DataTypes><Tags><Tag Name=\"T\" DataType=\"Tree\"/></Tags></C>");
        ADD_FAILURE() << "accepted";
    } catch (const InvalidL5xError& e) {
        EXPECT_STREQ(e.what(), "Invalid L5X file: its structures expand to more than 1000000 tags");
    }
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
    try {
        parse_l5x_bytes(doc);
        ADD_FAILURE() << "accepted";
    } catch (const InvalidL5xError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Invalid L5X file: document type declarations"));
    }
}

}  // namespace

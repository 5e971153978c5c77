// The tag list of a build, UDT instances and their declarations.
#include "brief_import/tag_list.h"

#include "brief_import/brief_values.h"
#include "brief_test_util.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using test::error_of;

// Pins down the shape of a tag record, the grouping by name and the way initial values become
// text.
TEST(BriefTagList, AddWritesTheEntryInOrder)
{
    TagList list;
    EXPECT_EQ(list.add(QStringLiteral("Motor1.Run")), QStringLiteral("Motor1.Run"));
    const Dict run = list.tags[0].as_dict();
    // Comparing the key lists checks their order too. Given just a name, the tag is a BOOL, its
    // address is the name, its dimension is 1 and its initial value is empty text; there is no
    // retentive key unless asked for.
    EXPECT_EQ(run.keys(), (QStringList{"name", "data_type", "description", "plc_address", "array_dim", "initial_value"}));
    EXPECT_EQ(run.get(u"data_type"), Value(QStringLiteral("BOOL")));
    EXPECT_EQ(run.get(u"plc_address"), Value(QStringLiteral("Motor1.Run")));
    EXPECT_EQ(run.get(u"array_dim"), Value(1));
    EXPECT_EQ(run.get(u"initial_value"), Value(QString()));
    ASSERT_EQ(list.groups.value(QStringLiteral("Motor1")).size(), 1u);
    EXPECT_EQ(list.groups.value(QStringLiteral("Motor1"))[0], MemberPair("Run", "BOOL"));

    list.add(QStringLiteral("A.B.C"), QStringLiteral("DINT"));
    list.add(QStringLiteral("Plain"));
    // A name is split at its first dot only: A.B.C belongs to group A as member B.C. A name
    // without a dot joins no group.
    EXPECT_EQ(list.groups.value(QStringLiteral("A"))[0], MemberPair("B.C", "DINT"));
    EXPECT_FALSE(list.groups.contains(QStringLiteral("Plain")));

    // Initial values as their text; retentive after initial_value; extra in place.
    struct Init {
        Value v;
        const char* text;
    };
    // The text follows Python's way of writing values: a bool as True, a whole float with its .0,
    // and a large or small one with a signed exponent, as in 1e+16.
    const Init inits[] = {{0, "0"}, {12.5, "12.5"}, {true, "True"}, {1e-05, "1e-05"}, {2.0, "2.0"},
                          {-3, "-3"}, {QStringLiteral("abc"), "abc"}, {1e16, "1e+16"}};
    int n = 0;
    for (const Init& i : inits) {
        // Each entry needs a name of its own, I0 to I7, since add refuses one it already holds.
        const QString name = QStringLiteral("I%1").arg(n++);
        list.add(name, QStringLiteral("REAL"), QString(), false, i.v);
        EXPECT_EQ(list.tags[list.tags.size() - 1].as_dict().get(u"initial_value"), Value(QLatin1String(i.text)));
    }
    list.add(QStringLiteral("R"), QStringLiteral("DINT"), QStringLiteral("d"), true, Value(),
             Dict{{QStringLiteral("plc_address"), QStringLiteral("%MW0")}, {QStringLiteral("device_id"), QStringLiteral("dev")},
                  {QStringLiteral("data_type"), QStringLiteral("INT")}});
    const Dict r = list.tags[list.tags.size() - 1].as_dict();
    // An extra key that exists already is replaced where it stands, as plc_address is; a new one
    // such as device_id goes to the end, after retentive.
    EXPECT_EQ(r.keys(), (QStringList{"name", "data_type", "description", "plc_address", "array_dim", "initial_value",
                                     "retentive", "device_id"}));
    EXPECT_EQ(r.get(u"plc_address"), Value(QStringLiteral("%MW0")));
    EXPECT_EQ(list.types.value(QStringLiteral("R")), QStringLiteral("DINT"));  // the argument counts
}

// Contrasts the two ways into the list: add checks and groups, extend_raw takes records as they
// come.
TEST(BriefTagList, DuplicatesAndRawRecords)
{
    TagList list;
    list.extend_raw(List{Dict{{QStringLiteral("name"), QStringLiteral("X")}, {QStringLiteral("data_type"), QStringLiteral("INT")}},
                         Dict{{QStringLiteral("name"), QStringLiteral("X")}, {QStringLiteral("data_type"), QStringLiteral("REAL")}}});
    // Both records named X stay in the list, and the type looked up by name is that of the later
    // one.
    EXPECT_EQ(list.tags.size(), 2);
    EXPECT_EQ(list.types.value(QStringLiteral("X")), QStringLiteral("REAL"));
    EXPECT_EQ(error_of([&] { list.add(QStringLiteral("X")); }), QStringLiteral("duplicate tag X"));
    // The refused add must leave nothing behind, so the count is still 2.
    EXPECT_EQ(list.tags.size(), 2);
    list.extend_raw(List{Dict{{QStringLiteral("name"), QStringLiteral("G.M")}, {QStringLiteral("data_type"), QStringLiteral("INT")}}});
    // Raw records form no groups even with a dotted name, so no UDT can be made from them by
    // group.
    EXPECT_TRUE(list.groups.isEmpty());
    // The record has a name but no data_type, which is needed for the type lookup.
    EXPECT_THROW(list.extend_raw(List{Dict{{QStringLiteral("name"), QStringLiteral("Y")}}}), BriefKeyError);
}

// Three groups share the same member names; the third has them in another order. Together they
// show when instances may share one type.
TEST(BriefTagList, UdtInstances)
{
    TagList list;
    // The prefix "Op 12:" and the bracketed ending are dropped from the comment in the type.
    // "Op12:" without a blank doesn't match and stays.
    list.add(QStringLiteral("Cyl_1.Extend"), QStringLiteral("BOOL"), QStringLiteral("Op 12: Clamp closed  [DI 3]"));
    list.add(QStringLiteral("Cyl_1.Pos"), QStringLiteral("REAL"), QStringLiteral("Op12: kept"));
    list.add(QStringLiteral("Cyl_1.Note"), QStringLiteral("STRING"), QStringLiteral("two\nlines  "));
    list.add(QStringLiteral("Cyl_1.Blank"), QStringLiteral("BOOL"), QStringLiteral("   "));
    // An INT here where Cyl_1 has a BOOL. The two still share one definition, so instances are
    // compared by member names, and the type's text comes from the first instance.
    list.add(QStringLiteral("Cyl_2.Extend"), QStringLiteral("INT"), QStringLiteral("other"));
    list.add(QStringLiteral("Cyl_2.Pos"));
    list.add(QStringLiteral("Cyl_2.Note"));
    list.add(QStringLiteral("Cyl_2.Blank"));
    list.add(QStringLiteral("Cyl_3.Pos"));
    list.add(QStringLiteral("Cyl_3.Extend"));
    list.add(QStringLiteral("Cyl_3.Note"));
    list.add(QStringLiteral("Cyl_3.Blank"));

    const List defs = make_udt_instances(list, {{"Cyl_1", "Cylinder"}, {"Cyl_2", "Cylinder"}});
    ASSERT_EQ(defs.size(), 1);
    const Dict def = defs[0].as_dict();
    EXPECT_EQ(def.keys(), (QStringList{"udt_id", "name", "source", "descriptions"}));
    EXPECT_EQ(def.get(u"udt_id"), Value(1));
    // In the type's text a line break becomes a blank, so the comment can't run on into the next
    // line of code, and a description of blanks gives no comment at all.
    EXPECT_EQ(def.get(u"source").as_string(),
              QStringLiteral("TYPE Cylinder :\nSTRUCT\n    Extend : BOOL;  // Clamp closed\n    Pos : REAL;  // Op12: kept\n"
                             "    Note : STRING;  // two lines\n    Blank : BOOL;\nEND_STRUCT\nEND_TYPE"));
    // The descriptions map keeps the raw text, with its line break and trailing blanks; the
    // tidying is for the source only.
    EXPECT_EQ(def.get(u"descriptions").as_dict().get(u"Note"), Value(QStringLiteral("two\nlines  ")));
    EXPECT_EQ(def.get(u"descriptions").as_dict().get(u"Blank"), Value(QStringLiteral("   ")));
    // Entry 4 is Cyl_2.Extend, the fifth tag added. The call writes the instance's details into
    // the list's own records as well as returning the definitions.
    const Dict member = list.tags[4].as_dict();
    EXPECT_EQ(member.get(u"udt_type"), Value(QStringLiteral("Cylinder")));
    EXPECT_EQ(member.get(u"udt_instance"), Value(QStringLiteral("Cyl_2")));
    EXPECT_EQ(member.get(u"udt_base_address"), Value(QStringLiteral("Cyl_2")));

    // Cyl_3 begins with Pos where Cyl_1 begins with Extend; the order of the members counts, not
    // just the set.
    EXPECT_EQ(error_of([&] { make_udt_instances(list, {{"Cyl_1", "C"}, {"Cyl_3", "C"}}); }),
              QStringLiteral("Cyl_3: members differ from other C instances"));
    EXPECT_EQ(error_of([&] { make_udt_instances(list, {{"Nope", "C"}}); }), QStringLiteral("no tags in group Nope"));
    // Numbering restarts in every call.
    EXPECT_EQ(make_udt_instances(list, {{"Cyl_3", "Other"}})[0].as_dict().get(u"udt_id"), Value(1));

    // The variable's name may differ from the group's: the keys use Cyl1, the bound tags Cyl_1.
    const Dict bindings = group_bindings(QStringLiteral("Cyl1"), QStringLiteral("Cyl_1"), list);
    EXPECT_EQ(bindings.get(u"Cyl1.Extend"), Value(QStringLiteral("Cyl_1.Extend")));
    EXPECT_EQ(bindings.size(), 4);
    EXPECT_THROW(group_bindings(QStringLiteral("v"), QStringLiteral("Nope"), list), BriefKeyError);
}

// Looks at the type's text by itself, without a tag list.
TEST(BriefTagList, UdtSource)
{
    const std::vector<MemberPair> members{{"Open", "BOOL"}, {"Pos", "REAL"}};
    EXPECT_EQ(udt_source(QStringLiteral("Valve"), members, Dict{{QStringLiteral("Open"), QStringLiteral("Opens the valve")}}),
              QStringLiteral("TYPE Valve :\nSTRUCT\n    Open : BOOL;  // Opens the valve\n    Pos : REAL;\nEND_STRUCT\nEND_TYPE"));
    // With no descriptions the result must equal that of the plain variant, so callers may use
    // either.
    EXPECT_EQ(udt_source(QStringLiteral("Valve"), members), udt_source_plain(QStringLiteral("Valve"), members));
    EXPECT_EQ(udt_source(QStringLiteral("E"), {}), QStringLiteral("TYPE E :\nSTRUCT\nEND_STRUCT\nEND_TYPE"));
    // The wide blank at the end (U+3000) is trimmed like any other, while the carriage return
    // inside the text is kept.
    EXPECT_EQ(udt_source(QStringLiteral("T"), {{"A", "BOOL"}}, Dict{{QStringLiteral("A"), QStringLiteral("a\rb\u3000")}}),
              QStringLiteral("TYPE T :\nSTRUCT\n    A : BOOL;  // a\rb\nEND_STRUCT\nEND_TYPE"));
}

}  // namespace
}  // namespace hmi::brief

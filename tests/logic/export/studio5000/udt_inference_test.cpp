// Data types and flat tags rebuilt from the tag names.
#include "logic/export/studio5000/udt_inference.h"

#include "logic/export/studio5000/alias_index.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// Builds one entry of the project's tag list. `dim` defaults to a null Value, an entry with no
// array size at all, which the tests keep apart from a size of 1 or a negative one.
Value tag(const char* name, const char* type = "DINT", Value dim = Value(), const char* initial = "",
          const char* description = "")
{
    return Dict{{q("name"), q(name)}, {q("data_type"), q(type)}, {q("array_dim"), dim},
                {q("initial_value"), q(initial)}, {q("description"), q(description)}};
}

// Flattens the result so that one list comparison checks content and order: UDT members first,
// then flat tags. A member reads "Motor.Speed:DINT/0"; a flat tag has a further slash before its
// description, so "X:INT/0/" with an empty one can't pass for a member. Initial values are not
// shown and need a check of their own.
QStringList layout(const InferredTypes& t)
{
    QStringList out;
    for (const auto& [type, members] : t.udts) {
        for (const UdtMember& m : members)
            out.append(type + u'.' + m.name + u':' + m.data_type + u'/' + QString::number(m.dimension));
    }
    for (const FlatTag& f : t.flat_tags)
        out.append(f.name + u':' + f.data_type + u'/' + QString::number(f.dimension) + u'/' + f.description);
    return out;
}

}  // namespace

TEST(InferUdts, GroupsMembersArraysAndFlatTags)
{
    List tags;
    tags.append(tag("PLC:Motor.Speed"));
    tags.append(tag("PLC:Motor.Run", "BOOL"));
    // Three element entries must fold into the single member Recipe.Steps of size 3. The temporary
    // std::string lives until the whole call ends, and tag() has copied its text into a QString by
    // then.
    for (int i = 0; i < 3; ++i)
        tags.append(tag(("PLC:Recipe.Steps[" + std::to_string(i) + "]").c_str(), "REAL", Value(3), "1.5"));
    // Of two entries with one name, the first gives both type and description, and no warning is
    // expected.
    tags.append(tag("PLC:Mode", "DINT", Value(), "", "first"));
    tags.append(tag("PLC:Mode", "INT", Value(), "", "second"));
    // A size of 1 counts as a scalar: the index is cut from the name and the dimension is 0. The
    // negative size below also becomes 0, without a warning.
    tags.append(tag("PLC:X[3]", "INT", Value(1)));
    tags.append(tag("PLC:Neg", "INT", Value(-4)));
    // Under another prefix than the "PLC" asked for, so it is left out silently.
    tags.append(tag("Other:Elsewhere"));
    QStringList warnings;
    const InferredTypes t = infer_udts(tags, q("PLC"), warnings);
    EXPECT_EQ(layout(t), (QStringList{q("Motor.Speed:DINT/0"), q("Motor.Run:BOOL/0"), q("Recipe.Steps:REAL/3"),
                                      q("Mode:DINT/0/first"), q("X:INT/0/"), q("Neg:INT/0/")}));
    // udts[1] is Recipe, the second group met. Its elements each carried "1.5", yet the array
    // member keeps no initial value.
    EXPECT_TRUE(t.udts[1].second[0].initial_value.is_null());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST(InferUdts, StaleScalarLosesToTheArrayInEitherOrder)
{
    // The order shows only in the warning's text, "0 vs 5" or "5 vs 0"; the kept size is 5 both
    // ways, and five elements give one warning.
    for (const bool stale_first : {true, false}) {
        List tags;
        if (stale_first)
            tags.append(tag("Report_Values", "DINT", Value(1)));
        for (int i = 0; i < 5; ++i)
            tags.append(tag(("Report_Values[" + std::to_string(i) + "]").c_str(), "DINT", Value(5)));
        if (!stale_first)
            tags.append(tag("Report_Values", "DINT", Value(1)));
        tags.append(tag("Pump.Hist", "REAL", Value()));
        tags.append(tag("Pump.Hist[0]", "REAL", Value(4)));
        QStringList warnings;
        const InferredTypes t = infer_udts(tags, QString(), warnings);
        EXPECT_EQ(layout(t), (QStringList{q("Pump.Hist:REAL/4"), q("Report_Values:DINT/5/")}));
        EXPECT_EQ(warnings,
                  (QStringList{q("Tag 'Report_Values': inconsistent array size (") + q(stale_first ? "0 vs 5" : "5 vs 0")
                                   + q(") across tag entries -- kept 5 (the larger; a smaller/scalar duplicate is "
                                       "almost always the stale one)."),
                               q("UDT 'Pump.Hist': inconsistent array size (0 vs 4) across tag entries -- kept 4 (the "
                                 "larger; a smaller/scalar duplicate is almost always the stale one).")}))
            << stale_first;
    }
}

TEST(InferUdts, InvalidNamesCollisionsAndBadSizesAreWarnings)
{
    List tags;
    // First in the list, but its warning is expected last: the clash with the group Valve is
    // reported after those for single tags.
    tags.append(tag("Valve"));
    tags.append(tag("Valve.Open", "BOOL"));
    tags.append(tag("A.B.C"));
    tags.append(tag("A[1].B"));
    tags.append(tag("Bad__Name"));
    // A size that is no number keeps the tag as a scalar but warns, unlike the negative size
    // above.
    tags.append(tag("Sized", "DINT", Value("ten")));
    QStringList warnings;
    const InferredTypes t = infer_udts(tags, QString(), warnings);
    EXPECT_EQ(layout(t), (QStringList{q("Valve.Open:BOOL/0"), q("Sized:DINT/0/")}));
    // Starts with the quote that closes the tag's name, so the strings it is added to leave theirs
    // open.
    const QString w1_tail = q("' has an invalid Studio 5000 identifier (UDT/member names must start with a letter or "
                              "underscore, contain only letters/digits/underscores, and can't end with an underscore) "
                              "-- excluded from the export. Fix or delete this tag in Tornelo's tag list.");
    EXPECT_EQ(warnings,
              (QStringList{q("Tag 'A.B.C") + w1_tail, q("Tag 'A[1].B") + w1_tail,
                           q("Tag 'Bad__Name' has an invalid Studio 5000 identifier -- excluded from the export. Fix "
                             "or delete this tag in Tornelo's tag list."),
                           q("Tag 'Sized': array size 'ten' isn't a whole number -- exported as a scalar. Fix it in "
                             "Tornelo's tag list."),
                           q("Tag 'Valve' collides with inferred UDT 'Valve' (a scalar tag with the same name as a UDT "
                             "group) -- the scalar tag was dropped from the export.")}));
}

TEST(AliasTargetIndex, AnswersAsTheListsDo)
{
    // Names that differ only in case, with sizes 4 and 2 for Hist: index 3 fits just the first, so
    // a lookup that picks the other duplicate gives itself away.
    const UdtGroups udts{{q("Motor"), {UdtMember{q("Speed"), q("DINT"), 0, Value()}, UdtMember{q("Hist"), q("REAL"), 4, Value()},
                                       UdtMember{q("HIST"), q("REAL"), 2, Value()}}},
                         {q("MOTOR"), {UdtMember{q("Other"), q("BOOL"), 0, Value()}}}};
    const std::vector<FlatTag> flat{{q("Pump_Run"), q("BOOL"), 0, QString()}, {q("Arr"), q("DINT"), 3, QString()}};
    const AliasTargetIndex index(udts, flat);
    // Only agreement with alias_target_exists is checked, so a failure may come from either side.
    // The last target's index has twenty digits, too large for a 64-bit integer.
    for (const char* target : {"Motor.Speed", "motor.speed", "Motor.Hist[1]", "Motor.Hist[3]", "Motor.Other", "MOTOR.Other",
                               "Pump_Run", "PUMP_RUN", "Arr[7]", "Missing", "Motor", "Motor.Nope", "Local:1:I.Data",
                               "Local:x:I", "A.B.C", "", "Motor.Hist[99999999999999999999]"})
        EXPECT_EQ(index.exists(q(target)), alias_target_exists(q(target), udts, flat)) << target;
}

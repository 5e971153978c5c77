// The six tags of a sequence step: names, types and renaming.
#include "logic/codegen/sequence_step_tags.h"

#include "../engine/engine_fixture.h"

#include <gtest/gtest.h>

namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

// The group order checked here (Min, Max, Report_Values, Report_Status, Time, Time_Max) carries
// weight: the single-tag helpers below are compared with fixed positions in the same list, so
// moving a group means changing those indexes too.
TEST(StepTags, NamesAndTypes)
{
    const List entries = step_tag_entries(u"Fill"_s, u"Open"_s);
    QStringList shown;
    for (const Value& e : entries) {
        // Comparing whole key lists pins the key order as well, and rules out an extra key in an
        // entry.
        EXPECT_EQ(e.as_dict().keys(), (QStringList{u"name"_s, u"data_type"_s}));
        shown << e.as_dict().get(u"name"_s).as_string() + u' ' + e.as_dict().get(u"data_type"_s).as_string();
    }
    EXPECT_EQ(shown, (QStringList{u"Fill_Settings_Min.Open REAL"_s, u"Fill_Settings_Max.Open REAL"_s,
                                  u"Fill_Report_Values.Open REAL"_s, u"Fill_Report_Status.Open DINT"_s,
                                  u"Fill_Settings_Time.Open DINT"_s, u"Fill_Settings_Time_Max.Open DINT"_s}));
    const QStringList names = step_tag_names(u"Fill"_s, u"Open"_s);
    // This has to stop the test on a wrong count, because the loop and the fixed indexes up to 5
    // would otherwise read past the end of a short list.
    ASSERT_EQ(names.size(), 6);
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], entries[i].as_dict().get(u"name"_s).as_string());
    EXPECT_EQ(step_min_tag(u"Fill"_s, u"Open"_s), names[0]);
    EXPECT_EQ(step_max_tag(u"Fill"_s, u"Open"_s), names[1]);
    EXPECT_EQ(step_time_tag(u"Fill"_s, u"Open"_s), names[4]);
    EXPECT_EQ(step_timeout_tag(u"Fill"_s, u"Open"_s), names[5]);

    // Names go in as given: empty, blanks and all.
    EXPECT_EQ(step_min_tag(u""_s, u"Open"_s), u"_Settings_Min.Open"_s);
    EXPECT_EQ(step_time_tag(u"Fill"_s, u""_s), u"Fill_Settings_Time."_s);
    EXPECT_EQ(step_timeout_tag(u" Fill"_s, u"Open "_s), u" Fill_Settings_Time_Max.Open "_s);
}

TEST(StepTags, TheSequenceSegmentIsItsRoutinesIdentifierForm)
{
    // The form a PLC export keeps: "Fill Tank" names its routine Fill_Tank.
    EXPECT_EQ(step_tag_segment(u"Fill Tank"_s), u"Fill_Tank"_s);
    // The tag helpers do no conversion of their own, so the segment form is made first and passed
    // in. Giving them "Fill Tank" directly would keep the blank in the tag.
    EXPECT_EQ(step_time_tag(step_tag_segment(u"Fill Tank"_s), u"Open"_s), u"Fill_Tank_Settings_Time.Open"_s);
    // Blanks at the ends are trimmed before the conversion; otherwise each would turn into an
    // underscore and give "_Fill_".
    EXPECT_EQ(step_tag_segment(u" Fill "_s), u"Fill"_s);
    EXPECT_EQ(step_tag_segment(u""_s), u"Seq"_s);
    EXPECT_EQ(step_tag_segment(u"2nd-Line"_s), u"S_2nd_Line"_s);
    // A step keeps the segment its stored time tag was made with.
    const struct {
        const char* stored;
        const char16_t* segment;
    } cases[] = {
        {"Fill Tank_Settings_Time.Open", u"Fill Tank"},  // an older project's
        {"Dev1:Fill_Settings_Time.Open", u"Dev1:Fill"},
        {"Fill_Tank_Settings_Time.Open", u"Fill_Tank"},
        {"Fill_Tank_Settings_Time.Close", u"Fill_Tank"},  // another step's: the sequence's form
        {"_Settings_Time.Open", u"Fill_Tank"},
        {"", u"Fill_Tank"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_tag_segment_of(u"Fill Tank"_s, u"Open"_s, QString::fromUtf8(c.stored)), QString::fromUtf16(c.segment))
            << c.stored;
}

TEST(StepTags, Renames)
{
    // Flattens the rename map to "from>to" lines in entry order, so one list comparison covers the
    // pairs, their number and their order.
    const auto rename = [](const QString& stored, const QString& old_name, const QString& new_name) {
        QStringList out;
        const Dict renames = rename_step_tag_names(stored, old_name, new_name);
        for (const auto& [from, to] : renames.entries())
            out << from + u'>' + to.as_string();
        return out;
    };
    // Builds the expected lines from a prefix alone. The groups must stay in the order
    // step_tag_names uses, since the comparison is by position.
    const auto six = [](const QString& prefix, const QString& from, const QString& to) {
        QStringList out;
        for (const char16_t* g : {u"_Settings_Min", u"_Settings_Max", u"_Report_Values", u"_Report_Status",
                                  u"_Settings_Time", u"_Settings_Time_Max"})
            out << prefix + QString::fromUtf16(g) + u'.' + from + u'>' + prefix + QString::fromUtf16(g) + u'.' + to;
        return out;
    };
    // The prefix is whatever precedes "_Settings_Time." plus the old name in the stored tag, so an
    // outdated sequence name or a device prefix survives a rename. The match is exact and
    // case-sensitive, and a miss yields no renames at all. An empty prefix is accepted here,
    // unlike in step_tag_segment_of, while an empty old name is refused even though
    // "Fill_Settings_Time." would fit the ending.
    const struct {
        const char* what;
        QString stored, old_name, new_name;
        QStringList expected;
    } cases[] = {
        {"plain", u"Fill_Settings_Time.Open"_s, u"Open"_s, u"Close"_s, six(u"Fill"_s, u"Open"_s, u"Close"_s)},
        {"legacy device prefix", u"PLC1:Fill_Settings_Time.Open"_s, u"Open"_s, u"Close"_s,
         six(u"PLC1:Fill"_s, u"Open"_s, u"Close"_s)},
        {"sequence renamed since", u"OldFill_Settings_Time.Open"_s, u"Open"_s, u"Close"_s,
         six(u"OldFill"_s, u"Open"_s, u"Close"_s)},
        {"same name", u"Fill_Settings_Time.Open"_s, u"Open"_s, u"Open"_s, six(u"Fill"_s, u"Open"_s, u"Open"_s)},
        {"ending alone", u"_Settings_Time.Open"_s, u"Open"_s, u"Shut"_s, six(u""_s, u"Open"_s, u"Shut"_s)},
        {"time-out tag stored", u"Fill_Settings_Time_Max.Open"_s, u"Open"_s, u"Close"_s, {}},
        {"other letter case", u"Fill_settings_time.Open"_s, u"Open"_s, u"Close"_s, {}},
        {"another step's tag", u"Fill_Settings_Time.Drain"_s, u"Open"_s, u"Close"_s, {}},
        {"user's own tag", u"Oven_Temp"_s, u"Open"_s, u"Close"_s, {}},
        {"no stored tag", u""_s, u"Open"_s, u"Close"_s, {}},
        {"no old name", u"Fill_Settings_Time."_s, u""_s, u"Close"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rename(c.stored, c.old_name, c.new_name), c.expected);
    }
}

}  // namespace
}  // namespace hmi::logic::codegen

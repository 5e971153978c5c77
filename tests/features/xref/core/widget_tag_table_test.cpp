// The widget tag field table: hits with labels and write verdicts, renames,
// name listings, and its coverage of every widget type's tag keys.
#include "project/canvas_tag_names.h"

#include "core/json.h"
#include "project/widget_records.h"

#include <QSet>

#include <gtest/gtest.h>

namespace hmi {
namespace {

// Checks the table that says which fields of a widget record hold tag names. Records are written
// as JSON and parsed by widget(), and hits() turns the found places into one string of labels and
// write verdicts. Further tests rename a tag and search again, compare the trimmed name list with
// the raw values, and walk the default record of each widget type to find tag-like keys the table
// does not know.
Dict widget(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

// "label:w label:r" in hit order.
std::string hits(const Dict& w, const QString& tag)
{
    QStringList out;
    // The order of the hits is part of what is compared, so a reordered table changes these
    // strings even when the same places are found.
    for (const WidgetTagHit& h : widget_tag_hits(w, tag))
        out << h.label + (h.writes ? QStringLiteral(":w") : QStringLiteral(":r"));
    return out.join(u' ').toStdString();
}

TEST(WidgetTagTable, HitLabelsAndWriteVerdicts)
{
    struct Case {
        const char* json;
        const char* tag;
        const char* expected;
    };
    // List entries are labelled by their own data: a curve by its label or else its tag, an alarm
    // by its condition. Grid cells are counted from 1 and null entries keep their place, so the
    // third cell of the second row, behind a null row and a null cell, reads "row 2, col 3". A
    // cell's tag_name counts as written for a Button or for Write access, and as read for a Value
    // cell with Read access.
    const Case cases[] = {
        {R"({"type": "PushButton", "tag_name": "M", "color_tag": "M"})", "M", "tag_name:w color_tag:r"},
        {R"({"type": "Indicator", "tag_name": "M", "color_tag": "M"})", "M", "tag_name:r color_tag:r"},
        {R"({"type": "NumericDisplay", "tag_name": "M"})", "M", "tag_name:w"},
        // The valve writes its feedback tag only when operated without a command tag.
        {R"({"type": "ValveWidget", "write_mode": "toggle", "tag_name": "M", "write_tag_name": ""})", "M", "tag_name:w"},
        {R"({"type": "ValveWidget", "write_mode": "toggle", "tag_name": "M"})", "M", "tag_name:w"},
        {R"({"type": "ValveWidget", "write_mode": "toggle", "tag_name": "M", "write_tag_name": "C"})", "M", "tag_name:r"},
        {R"({"type": "ValveWidget", "write_mode": "toggle", "tag_name": "M", "write_tag_name": "C"})", "C",
         "write_tag_name:w"},
        {R"({"type": "ValveWidget", "write_mode": "none", "tag_name": "M", "write_tag_name": "M"})", "M",
         "tag_name:r write_tag_name:w"},
        {R"({"type": "ValveWidget", "tag_name": "M"})", "M", "tag_name:r"},
        // Exact, untrimmed, case-sensitive.
        {R"({"type": "Indicator", "tag_name": " M", "color_tag": "m", "message_tag": "M2"})", "M", ""},
        {R"({"type": "TrendChart", "curves": [{"tag_name": "M"}, {"tag_name": "M", "label": "Flow"}]})", "M",
         "curve 'M':r curve 'Flow':r"},
        {R"({"type": "BarChartWidget", "bars": [{"tag_name": "M", "label": ""}]})", "M", "bar 'M':r"},
        {R"({"type": "AlarmBannerWidget", "alarms": [{"tag": "M", "condition": 1}, {"tag": "M"}],
             "active_message_out_tag": "M"})",
         "M", "active_message_out_tag:w alarm (1):r alarm ():r"},
        {R"({"type": "CameraWidget", "keep_running_tag": "M", "teach_programs": [
              {"score_tag": "M", "regions": [{"name": "Left", "match_tag": "M"}]},
              {"name": "Cap", "result_tag": "M", "regions": [{"name": "", "score_tag": "M"}]}]})",
         "M",
         "keep_running_tag:r Teach program '(unnamed)' score_tag:w Teach program '(unnamed)' region 'Left' "
         "match_tag:w Teach program 'Cap' result_tag:w Teach program 'Cap' region '(unnamed)' score_tag:w"},
        {R"({"type": "GridView", "cells": [null, [{"tag_name": "X"}, null,
              {"tag_name": "M", "cell_type": "Button", "bg_color_tag": "M"}],
              [{"tag_name": "M", "cell_type": "Value", "access": "Read"}, {"tag_name": "M", "access": "Write"}]]})",
         "M",
         "cell (row 2, col 3): tag_name:w cell (row 2, col 3): bg_color_tag:r cell (row 3, col 1): tag_name:r "
         "cell (row 3, col 2): tag_name:w"},
        {R"({"type": "DigitalTwinWidget", "pressure_tag": "M", "fused_z_out_tag": "M"})", "M",
         "pressure_tag:r fused_z_out_tag:w"},
        {R"({"type": "LeakTestTwinWidget", "hold_tag": "M", "pass_fail_out_tag": "M"})", "M",
         "hold_tag:r pass_fail_out_tag:w"},
        {R"({"type": "RecipeWidget", "profiles": [{"name": "A", "unique_tag": "M"}]})", "M",
         "profile 'A' unique_tag:r"},
        // A list entry that is no record is skipped.
        {R"({"type": "TrendChart", "curves": ["M", {"tag_name": "M"}]})", "M", "curve 'M':r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hits(widget(c.json), QString::fromUtf8(c.tag)), c.expected) << c.json;
}

TEST(WidgetTagTable, RenameChangesExactlyTheFoundPlaces)
{
    // Five places hold exactly M in a known field: the widget's tag_name, the first curve, the
    // grid cell, the teach program's result_tag and its region's match_tag. " M", "M2", the
    // unknown other_tag and the bare string among the curves must stay as they are.
    const Dict w = widget(R"({"type": "GridView", "tag_name": "M", "color_tag": " M", "other_tag": "M",
        "curves": [{"tag_name": "M"}, "M"], "cells": [[{"tag_name": "M", "bg_color_tag": "M2"}]],
        "teach_programs": [{"result_tag": "M", "regions": [{"match_tag": "M"}]}]})");
    // The rename changes the record in place even though w is const, so the state before it has to
    // be kept as a deep copy.
    const Dict before = w.deep_copy();
    EXPECT_EQ(rename_widget_tags(w, "M", "N"), 5);
    EXPECT_EQ(hits(w, "M"), "");
    EXPECT_EQ(widget_tag_hits(w, "N").size(), widget_tag_hits(before, "M").size());
    EXPECT_EQ(w.get(u"color_tag"), Value(" M"));
    EXPECT_EQ(w.get(u"other_tag"), Value("M"));
    // Only values may change: the record keeps its keys, in the same order.
    EXPECT_EQ(w.keys(), before.keys());
    // A second run finds nothing left to do, although other_tag still holds M.
    EXPECT_EQ(rename_widget_tags(w, "M", "N"), 0);
}

TEST(WidgetTagTable, NamesAreTrimmedDistinctAndInTableOrder)
{
    // tag_name comes first in the table, so B leads even though visibility_tag is written before
    // it. The number and the empty string are skipped, and the curve's A is dropped as a repeat of
    // the trimmed " A ".
    EXPECT_EQ(widget_tag_names(widget(R"({"type": "TrendChart", "visibility_tag": " A ", "tag_name": "B",
        "color_tag": 3, "x_tag_name": "", "curves": [{"tag_name": "A"}, {"tag_name": "C"}]})")),
              (QStringList{"B", "A", "C"}));
    // The raw values keep spaces and repeats, and the record needs no type for them.
    EXPECT_EQ(widget_tag_values(widget(R"({"tag_name": " A", "curves": [{"tag_name": " A"}]})")),
              (QStringList{" A", " A"}));
}

// A key that looks like it names a tag: ends in "_tag", holds "tag_name",
// or is "tag".
bool tag_like(const QString& key)
{
    // The prefix test casts the net wider still: it also catches keys such as tag_min and tag_max,
    // which is why the coverage test has to list those as holding no tag.
    return key == u"tag" || key.endsWith(u"_tag") || key.contains(u"tag_name") || key.startsWith(u"tag_");
}

// Every tag-like key of a record, with the path of lists it sits in.
void collect(const Value& v, const QString& path, QSet<QString>& out)
{
    if (v.is_dict()) {
        for (const auto& [key, value] : v.as_dict()) {
            if (tag_like(key))
                out.insert(path + key);
            // Each value is searched whether or not its own key looks like a tag, since a plain
            // key such as "curves" leads to tag fields further down.
            collect(value, path + key + u'/', out);
        }
    } else if (v.is_list()) {
        // A list adds nothing to the path, so all its entries share one. A tag_name in any row and
        // column of a grid comes out as "cells/tag_name".
        for (const Value& e : v.as_list())
            collect(e, path, out);
    }
}

TEST(WidgetTagTable, CoversEveryTagKeyOfEveryWidgetType)
{
    QSet<QString> known;
    // The table's fields sit directly in the widget record, so their paths are the bare keys.
    // Those inside lists are added by hand below, in the form collect() builds.
    for (const WidgetTagField& f : WIDGET_TAG_FIELDS)
        known.insert(f.key.toString());
    for (const char* nested : {"curves/tag_name", "bars/tag_name", "alarms/tag", "teach_programs/result_tag",
                               "teach_programs/score_tag", "teach_programs/regions/score_tag",
                               "teach_programs/regions/match_tag", "cells/tag_name", "cells/color_tag",
                               "cells/bg_color_tag", "profiles/unique_tag"})
        known.insert(QString::fromUtf8(nested));
    // Reviewed: these keys hold no tag name.
    const QSet<QString> not_tags{"tag_min", "tag_max"};
    for (QStringView type : widget_type_names()) {
        QSet<QString> keys;
        // Only keys present in the default record are seen; a list that is empty there contributes
        // nothing from its entries.
        collect(Value(default_widget_record(type)), QString(), keys);
        for (const QString& key : keys) {
            // A new tag-like key fails here until it is known to the table or the nested list, or
            // is entered in not_tags. The check does not stop at the first miss, so one run names
            // them all.
            EXPECT_TRUE(known.contains(key) || not_tags.contains(key))
                << type.toString().toStdString() << ": " << key.toStdString();
        }
    }
}

}  // namespace
}  // namespace hmi

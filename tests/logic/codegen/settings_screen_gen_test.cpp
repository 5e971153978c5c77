// The sequence settings screen, its step choice and its tags.
#include "logic/codegen/settings_screen_gen.h"

#include "core/json.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

Dict seq_of(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

// The steps cover the ways a display name arises: a plain name with or without a number, and a
// blank name that falls back to "Step 30". The blanks around "Fill" check that the sequence name
// is trimmed for the tags.
Dict five_steps()
{
    return seq_of(R"({"name": "  Fill ", "steps": [{"name": "A", "step_number": 10}, {"name": "B", "step_number": 20},
        {"name": "C"}, {"name": "D"}, {"name": " ", "step_number": 30}]})");
}

// (x, y) of every widget of a canvas.
std::vector<std::pair<std::int64_t, std::int64_t>> positions(const Dict& canvas)
{
    // The pairs come in widget order, so a comparison also proves which step sits where: down a
    // column first, then on to the next column.
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const Value& w : canvas.get(u"widgets").as_list())
        out.emplace_back(w.as_dict().get(u"x").as_int(), w.as_dict().get(u"y").as_int());
    return out;
}

QStringList labels(const Dict& canvas)
{
    QStringList out;
    for (const Value& w : canvas.get(u"widgets").as_list())
        out << w.as_dict().get(u"label").as_string();
    return out;
}

QStringList names(const List& entries)
{
    QStringList out;
    for (const Value& e : entries)
        out << e.as_dict().get(u"name").as_string() + u' ' + e.as_dict().get(u"data_type").as_string();
    return out;
}

TEST(SettingsScreen, PlacementFollowsTheZoneGrid)
{
    // One row of the table describes a grid and the expected corners of the five Grid Views, in
    // step order.
    struct Case {
        const char* what;
        int zone_w, zone_h, rows_span, start_col, start_row, bottom;
        std::array<int, 3> spans;
        std::vector<std::pair<std::int64_t, std::int64_t>> xy;
    };
    // First case traced: spans 2+2+1 make a view five zones wide, and half a zone of gap gives a
    // column pitch of 5.5 x 60 = 330, so x goes from 40 to 370. The row pitch is 2.5 x 40 = 100,
    // giving y of 26, 126 and 226. Rows 0 to 6 are seven, and three views need 3 x 2 + 2 x 0.5 =
    // 7, so exactly three fit before the next column starts.
    const Case cases[] = {
        // Seven rows hold three Grid Views of two rows with half-zone gaps.
        {"worked example", 60, 40, 2, 0, 0, 6, {2, 2, 1}, {{40, 26}, {40, 126}, {40, 226}, {370, 26}, {370, 126}}},
        // Column 2.5 x 45 = 112.5 and 5.5 x 45 = 247.5 round to the even whole number.
        {"halves to even", 45, 40, 2, 0, 0, 1, {1, 1, 0}, {{40, 26}, {40 + 112, 26}, {40 + 225, 26}, {40 + 338, 26}, {40 + 450, 26}}},
        {"bottom above start", 60, 40, 2, 1, 4, 2, {2, 2, 1}, {{100, 186}, {430, 186}, {760, 186}, {1090, 186}, {1420, 186}}},
        {"rows span taller than the space", 60, 40, 9, 0, 0, 6, {2, 2, 1}, {{40, 26}, {370, 26}, {700, 26}, {1030, 26}, {1360, 26}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsScreenLayout layout;
        layout.col_spans = c.spans;
        layout.rows_span = c.rows_span;
        layout.zone_w = c.zone_w;
        layout.zone_h = c.zone_h;
        // Start zones shift the origin by whole zones: column 1 and row 4 of a 60 x 40 grid move
        // it from (40, 26) to (100, 186).
        layout.start_zone_col = c.start_col;
        layout.start_zone_row = c.start_row;
        // The bottom row is inclusive. If it lies above the start row, or the space is too low for
        // even one view, a column still takes one view, so the steps run on to the right and none
        // is dropped.
        layout.bottom_end_zone_row = c.bottom;
        EXPECT_EQ(positions(build_settings_screen(five_steps(), layout)), c.xy);
    }
    SettingsScreenLayout layout;
    layout.zone_w = 45;
    layout.zone_h = 40;
    layout.col_spans = {1, 1, 0};
    layout.bottom_end_zone_row = 1;
    const Dict canvas = build_settings_screen(five_steps(), layout);
    // 5.5 x 45 = 247.5: the third column, zone 5.5, lands on 248.
    StepWidgetPlace place;
    // The grid above has a pitch of 2.5 zones (0, 2.5, 5 and so on) and never reaches zone 5.5, so
    // this rounding case is checked on a single widget.
    place.zone_col = 5.5;
    place.zone_w = 45;
    place.zone_h = 40;
    EXPECT_EQ(build_step_widget(u"Fill"_s, Dict(), place).get(u"x").as_int(), 40 + 248);
    EXPECT_EQ(canvas.get(u"widgets").as_list().size(), 5);
}

// Pins the stored form of a canvas in full, including key order and whether a number is written as
// whole or with a fraction.
TEST(SettingsScreen, TheCanvasRecordIsWrittenExactly)
{
    SettingsScreenLayout layout;
    layout.col_spans = {2, 2, 1};
    layout.zone_w = 60;
    // Given as a floating-point number on purpose: the height 2 x 40.0 must be written as 80.0,
    // while the width 5 x 60 from a whole zone width stays 300.
    layout.zone_h = 40.0;
    layout.bottom_end_zone_row = 6;
    // The step is chosen by its display name. Its stored name is blank, so matching on the stored
    // name would find nothing.
    layout.selected_step_names = QStringList{u"Step 30"_s};
    const Dict canvas = build_settings_screen(five_steps(), layout);
    QString text = QString::fromUtf8(json_dump_compact(canvas));
    const QRegularExpression id(uR"re("widget_id":"([0-9a-f]{32})")re"_s);
    const QRegularExpressionMatch m = id.match(text);
    // Without a match the captured text would be empty and reading its character 12 below would be
    // out of range, so the test has to stop here.
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(1)[12], u'4');  // a version-4 UUID
    // The ids are random, so they are masked before the exact comparison. The column fractions
    // that remain are the spans over their sum: 2/5, 2/5 and 1/5.
    text.replace(id, uR"("widget_id":"*")"_s);
    EXPECT_EQ(text,
              uR"({"widgets":[{"type":"GridView","widget_id":"*","x":40,"y":26,"w":300,"h":80.0,"label":"Step 30",)"
              uR"("show_label":true,"font_size":6,"grid_rows":2,"grid_cols":3,"col_fracs":[0.4,0.4,0.2],"cells":[)"
              uR"([{"cell_type":"Text","label":"Values Setting","access":"Read"},)"
              uR"({"cell_type":"Value","tag_name":"Fill_Settings_Min.Step 30","label":"Min","access":"Write","decimals":2,"value_min":-3.4028235e+38,"value_max":3.4028235e+38},)"
              uR"({"cell_type":"Value","tag_name":"Fill_Settings_Max.Step 30","label":"Max","access":"Write","decimals":2,"value_min":-3.4028235e+38,"value_max":3.4028235e+38}],)"
              uR"([{"cell_type":"Text","label":"Time Setting","access":"Read"},)"
              uR"({"cell_type":"Value","tag_name":"Fill_Settings_Time.Step 30","label":"Dwell Time","access":"Write","decimals":0,"value_min":0,"value_max":999999},)"
              uR"({"cell_type":"Value","tag_name":"Fill_Settings_Time_Max.Step 30","label":"Max Time","access":"Write","decimals":0,"value_min":0,"value_max":999999}]]}],)"
              uR"("connections":[],"background_color":"#1b2842"})"_s);
    // A second call differs only in the ids.
    const Dict again = build_settings_screen(five_steps(), layout);
    // Checked before the masking below, which would hide two widgets sharing one id.
    EXPECT_NE(again.get(u"widgets").as_list()[0].as_dict().get(u"widget_id"),
              canvas.get(u"widgets").as_list()[0].as_dict().get(u"widget_id"));
    QString again_text = QString::fromUtf8(json_dump_compact(again));
    EXPECT_EQ(again_text.replace(id, uR"("widget_id":"*")"_s), text);

    // Equal spans give fractions with no finite decimal form, which shows that they are written in
    // full precision and not rounded for display.
    StepWidgetPlace place;
    place.col_spans = {1, 1, 1};
    place.zone_w = 50;
    place.zone_h = 30;
    const Dict thirds = build_step_widget(u"Fill"_s, Dict(), place);
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(thirds.get(u"col_fracs"))),
              u"[0.3333333333333333,0.3333333333333333,0.3333333333333333]"_s);
    EXPECT_EQ(thirds.get(u"w"), Value(150));
    // A step with neither name nor number gets the bare word and its blank as label; building the
    // widget does not fail.
    EXPECT_EQ(thirds.get(u"label").as_string(), u"Step "_s);
}

TEST(SettingsScreen, StepSelection)
{
    // Two steps share the display name "A", and " B " has to be trimmed to be found by the
    // selection "B".
    const Dict seq = seq_of(R"({"name": "Fill", "steps": [{"name": "A"}, {"name": " B "}, {"name": "A", "step_number": 3}]})");
    struct Case {
        const char* what;
        StepSelection selection;
        QStringList shown;
    };
    // No selection and an empty selection are different things: the first shows all steps in
    // stored order, the second shows none. A given list sets the order, may repeat a step, and has
    // unknown names skipped.
    const Case cases[] = {
        {"none: all as stored", std::nullopt, {u"A"_s, u"B"_s, u"A"_s}},
        {"reordered", QStringList{u"B"_s, u"A"_s}, {u"B"_s, u"A"_s}},
        {"unknown skipped, duplicate twice", QStringList{u"X"_s, u"A"_s, u"A"_s}, {u"A"_s, u"A"_s}},
        {"empty", QStringList{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsScreenLayout layout;
        layout.zone_w = 60;
        layout.zone_h = 40;
        layout.bottom_end_zone_row = 16;
        layout.selected_step_names = c.selection;
        EXPECT_EQ(labels(build_settings_screen(seq, layout)), c.shown);
    }
    // A shared display name picks the first step: the one without a number.
    const std::vector<Dict> picked = selected_steps(seq, QStringList{u"A"_s});
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_FALSE(picked[0].contains(u"step_number"));
    EXPECT_EQ(sequence_settings_tag_entries(seq, QStringList{u"X"_s}).size(), 0);
    // A sequence without name or steps, laid out with the default values, gives a canvas with an
    // empty widget list and no error.
    EXPECT_EQ(build_settings_screen(Dict(), SettingsScreenLayout()).get(u"widgets").as_list().size(), 0);
}

TEST(SettingsScreen, TagEntries)
{
    const Dict seq = seq_of(R"({"name": " Fill ", "steps": [{"name": "A"}, {"name": "", "step_number": 30}]})");
    // Settings alone are listed: four entries per step, in the order of the selection, without the
    // two report tags that step_tag_entries also makes.
    const List entries = sequence_settings_tag_entries(seq, QStringList{u"Step 30"_s, u"A"_s});
    EXPECT_EQ(names(entries), (QStringList{u"Fill_Settings_Min.Step 30 REAL"_s, u"Fill_Settings_Max.Step 30 REAL"_s,
                                           u"Fill_Settings_Time.Step 30 DINT"_s, u"Fill_Settings_Time_Max.Step 30 DINT"_s,
                                           u"Fill_Settings_Min.A REAL"_s, u"Fill_Settings_Max.A REAL"_s,
                                           u"Fill_Settings_Time.A DINT"_s, u"Fill_Settings_Time_Max.A DINT"_s}));
    for (const Value& e : entries)
        EXPECT_EQ(e.as_dict().keys(), (QStringList{u"name"_s, u"data_type"_s}));
    // Leaving the selection out means all steps here too, so two steps give 2 x 4 = 8 entries.
    EXPECT_EQ(sequence_settings_tag_entries(seq).size(), 8);
}

}  // namespace
}  // namespace hmi::logic::codegen

// The screens of a built project: the title and mode-button blocks, the
// screen list with its bands and alarm rows, the Header_Tabs master, the
// screen loop's dispatch and the bodies of each screen kind.
#include "brief_import/build_header.h"
#include "brief_import/build_screen_kinds.h"
#include "brief_import/build_screens.h"

#include "brief_import/brief_load.h"
#include "build_phase_fixture.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "project/widget_records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// The brief of "Cell" built up to the screens: the screen list, the master
// (brief folder `dir`) and the screens.
BuildState screens_of(const QString& sections, const QString& dir = QString())
{
    // The order is fixed by what each step leaves in the state: the list sets the screen entries
    // and the top and bottom edges, the header turns the entries into tabs, and the screens place
    // their widgets between the edges. With the default empty folder no logo is loaded.
    const Value brief = cell_brief(sections.toUtf8().constData());
    BuildState s = run_phases(brief, Upto::Security);
    build_screen_list(s, brief);
    build_header(s, brief, dir);
    build_screens(s);
    return s;
}

using Texts = std::vector<std::string>;

// "Type x y w h" of a widget record.
std::string geometry(const Value& w)
{
    // Coordinates are stored as floating-point numbers, so py_str writes 16 as 16.0 even where the
    // caller passed an integer. The expected texts below depend on that.
    const Dict d = w.as_dict();
    QStringList parts{d.get(u"type").as_string()};
    for (const char16_t* k : {u"x", u"y", u"w", u"h"})
        parts.append(py_str(d.get(k)));
    return parts.join(u' ').toStdString();
}

// The keys whose values differ from a new widget of the type, in record
// order, as compact JSON (geometry and id left out); the record must hold
// exactly its type's keys.
std::string own_keys(const Value& w)
{
    // Two checks in one helper: the key list has to equal the default record's, order included,
    // and the returned text holds the values that differ. A key set to its default value does not
    // appear in the result, which is why some tests read such keys one by one.
    const Dict d = w.as_dict();
    const Dict def = default_widget_record(d.get(u"type").as_string());
    QStringList keys, want;
    for (const auto& [k, v] : d)
        keys.append(k);
    for (const auto& [k, v] : def)
        want.append(k);
    EXPECT_EQ(keys, want) << "keys of " << geometry(w);
    Dict changed;
    for (const auto& [k, v] : d)
        if (k != u"widget_id" && k != u"x" && k != u"y" && k != u"w" && k != u"h" && def.get(k) != v)
            changed.set(k, v);
    return json_dump_compact(changed).toStdString();
}

// One text per widget of the list.
Texts each(const List& ws, std::string (*of)(const Value&))
{
    // The order of the list is kept, so the position of a text equals the index of its widget and
    // the tests can pick both by the same number.
    Texts out;
    for (const Value& w : ws)
        out.push_back(of(w));
    return out;
}

Texts geometries(const List& ws)
{
    return each(ws, geometry);
}

Texts own_keys_of(const List& ws)
{
    return each(ws, own_keys);
}

List widgets_of(const BuildState& s, qsizetype screen)
{
    // The index counts from 0, while the screen_id in the record counts from 1.
    return s.screens[screen].as_dict().get(u"canvas").as_dict().get(u"widgets").as_list();
}

// "NAME kind" of each built screen, the kind read from its body.
Texts kinds_of(const BuildState& s)
{
    // Widget 0 is the heading, so widget 1 decides the kind. Manual and operation screens both
    // begin with the AUTO button and differ in its height: with the bottom edge at 592 it sits at
    // 536 on a manual screen and at 532 on an operation screen. A settings screen starts with the
    // recipe widget or, without recipes, with the heading of the step table. Moving these widgets
    // in the builders makes this function answer with another kind or a question mark.
    Texts out;
    for (qsizetype i = 0; i < s.screens.size(); ++i) {
        const List ws = widgets_of(s, i);
        const Dict first = ws.size() > 1 ? ws[1].as_dict() : Dict();
        const QString label = first.get(u"label").to_text();
        const std::int64_t y = py_int(first.get(u"y", 0)).value_or(0);
        QString kind = u"?"_s;
        if (label == u"AUTO" && y == s.bottom - 56)
            kind = u"manual"_s;
        else if (label == u"AUTO" && y == s.bottom - 60)
            kind = u"operation"_s;
        else if (label == u"RESET")
            kind = u"alarm"_s;
        else if (first.get(u"type") == Value(u"RecipeWidget"_s) || label.endsWith(u"step delay / timeout (s)"))
            kind = u"settings"_s;
        else if (label.startsWith(u"To design: "))
            kind = u"placeholder"_s;
        out.push_back((s.screens[i].as_dict().get(u"name").to_text() + u' ' + kind).toStdString());
    }
    return out;
}

TEST(BriefScreens, HeadingAndModeButtonsKeyByKey)
{
    // The caller gives x, y, width and text; the height of 28 is fixed by the function.
    const Dict h = heading(16, 124, 992, u"MAIN  \u2014  Operator panel"_s);
    EXPECT_EQ(geometry(h), "StaticLabel 16.0 124.0 992.0 28.0");
    EXPECT_EQ(own_keys(h), R"({"label":"MAIN  —  Operator panel","font_size":11,"font_bold":true,"text_color":"#14213D","text_align_h":"Left"})");
    EXPECT_EQ(heading(0, 0, 10, QString()).get(u"label"), Value(QString()));

    // The buttons are 140 wide with a gap of 10, so from x 16 they start at 16, 166 and 316.
    const List b = mode_buttons(16, 500);
    EXPECT_EQ(geometries(b), Texts({"PushButton 16.0 500.0 140.0 50.0", "PushButton 166.0 500.0 140.0 50.0",
                                          "PushButton 316.0 500.0 140.0 50.0"}));
    // AUTO shows no color_on here because its green equals the default of the button type. MANUAL
    // has the same amber for on and off, so its colour does not follow STATUS.Man_Mode. RESET has
    // no color_tag, since there is no state to show.
    EXPECT_EQ(own_keys_of(b),
              Texts({R"({"tag_name":"HMI_CMD.Auto_Mode","label":"AUTO","color_tag":"STATUS.Auto_Mode","color_off":"#22a855"})",
                     R"({"tag_name":"HMI_CMD.Man_Mode","label":"MANUAL","color_tag":"STATUS.Man_Mode","color_on":"#f59e0b","color_off":"#f59e0b"})",
                     R"({"tag_name":"HMI_CMD.Reset","label":"RESET","color_off":"#475569"})"}));
    // The keys the type's defaults already hold are set all the same.
    EXPECT_EQ(b[0].as_dict().get(u"color_on"), Value(QString::fromUtf16(GREEN)));
    // The momentary mode equals the default too, so it is missing from the texts above and has to
    // be read directly.
    EXPECT_EQ(b[2].as_dict().get(u"button_mode"), Value(u"momentary"_s));
    // Every call gives new widgets.
    EXPECT_NE(b[0].as_dict().get(u"widget_id"), mode_buttons(16, 500)[0].as_dict().get(u"widget_id"));
}

TEST(BriefScreens, ScreenListBandsAndAlarmRows)
{
    struct Case {
        const char* sections;
        QStringList names;
        bool bottom;
        std::int64_t top, bottom_edge;
    };
    // With the tabs on top, the content starts at 124: the bar ends at 68 + 48 = 116 and 8 px
    // follow. It ends 8 px above the panel's edge, at 792 for a height of 800. With the tabs at
    // the bottom it starts at 76 and ends 60 px above the edge, at 740 or 540. The word "bottom"
    // counts in any case and anywhere in the text. Entries with a blank or absent name are
    // skipped, and if none is left the three standard screens are used.
    const Case cases[] = {
        {"", {"AUTO", "MAN", "ALARMS"}, false, 124, 792},
        {R"("screens": {"navigation": "Bottom tabs"})", {"AUTO", "MAN", "ALARMS"}, true, 76, 740},
        {R"("screens": {"navigation": "tabs at the BOTTOM"}, "target": {"resolution": "1024x600"})",
         {"AUTO", "MAN", "ALARMS"}, true, 76, 540},
        {R"("screens": {"navigation": "top"}, "target": {"resolution": "1024x600"})", {"AUTO", "MAN", "ALARMS"}, false,
         124, 592},
        {R"("screens": {"navigation": "", "items": [{"name": " "}, {"name": "Overview"}, {}, {"name": "Alarms"}]})",
         {"Overview", "Alarms"}, false, 124, 792},
        {R"("screens": {"items": [{"name": ""}]})", {"AUTO", "MAN", "ALARMS"}, false, 124, 792},
    };
    for (const Case& c : cases) {
        const Value brief = cell_brief(c.sections);
        // The header and the screens are not built here, so the values checked are those the list
        // step sets by itself.
        BuildState s = run_phases(brief, Upto::Security);
        build_screen_list(s, brief);
        QStringList names;
        for (const Value& item : s.scr_items)
            names.append(item.as_dict().get(u"name").as_string());
        EXPECT_EQ(names, c.names) << c.sections;
        EXPECT_EQ(s.nav_bottom, c.bottom) << c.sections;
        EXPECT_EQ(s.top, c.top) << c.sections;
        EXPECT_EQ(s.bottom, c.bottom_edge) << c.sections;
        EXPECT_TRUE(s.alarm_entries.empty()) << c.sections;
    }

    // The alarm definitions' rows, then one per timed step of each sequence.
    const Value brief = cell_brief(R"(
        "alarms": {"items": [{"message": "Air low", "priority": "High"}]},
        "sequences": {"items": [{"name": "Fill", "steps": [
            {"name": "Open", "time_s": 1},
            {"name": "Wait level", "timeout_s": 30},
            {"name": "Quiet", "description": "", "timeout_s": 0}]}]})");
    // Steps are numbered 10, 20, 30, so "Wait level" with its 30 s timeout gives the row with
    // condition 20. "Open" has a delay but no timeout and "Quiet" has a timeout of 0, so neither
    // gets a row. The sequence's common timeout alarm comes before, as one of the alarm
    // definitions.
    BuildState s = run_phases(brief, Upto::Security);
    build_screen_list(s, brief);
    Texts rows;
    for (const Value& r : s.alarm_entries)
        rows.push_back(json_dump_compact(r).toStdString());
    EXPECT_EQ(rows, Texts({
                        R"({"tag":"ALARMS.Air_Low","condition":"1","message":"Air low","priority":"High","group":""})",
                        R"({"tag":"ALARMS.Fill_Step_Timeout","condition":"1","message":"Fill: a step timed out","priority":"Med","group":""})",
                        R"({"tag":"Fill.Alarm_ID","condition":"20","message":"Fill: step 20 Wait level timed out","priority":"Med","group":"Fill"})",
                    }));
}

TEST(BriefScreens, HeaderMasterAt1024x600And1280x800)
{
    // The three screens cover the access cases of a tab: no access text, one group with "only",
    // and one group without it. The blanks around " main " and " Filler 3 " have to be gone in the
    // result.
    const QString groups = uR"("security": {"groups": [{"group": "Admin"}, {"group": "Operator"}]},
        "project": {"project_name": "Line A", "machine_name": " Filler 3 ", "customer": "North Plant"},
        "screens": {"accent_color": "#123456", "items": [{"name": " main "}, {"name": "Man", "access": "operator only"},
                                                          {"name": "Alarms", "access": "Operator"}]})"_s;
    const BuildState small = screens_of(groups + uR"(, "target": {"resolution": "1024x600"})"_s);
    // The widths come from the panel: the mode box starts at half of it, 512, and the title fills
    // the space from 132 to 8 px before that, 372. The date and user lines start 360 px and the
    // alarm banner 140 px from the right edge, at 664 and 884.
    EXPECT_EQ(geometries(small.master), Texts({
                                            "ShapeWidget 0.0 0.0 1024.0 64.0",
                                            "ShapeWidget 0.0 64.0 1024.0 4.0",
                                            "ImageWidget 12.0 6.0 110.0 52.0",
                                            "StaticLabel 132.0 4.0 372.0 32.0",
                                            "StaticLabel 132.0 34.0 372.0 26.0",
                                            "StaticLabel 512.0 12.0 120.0 40.0",
                                            "StaticLabel 664.0 6.0 210.0 26.0",
                                            "StaticLabel 664.0 34.0 210.0 26.0",
                                            "AlarmBannerWidget 884.0 8.0 128.0 50.0",
                                            "ShapeWidget 0.0 68.0 1024.0 48.0",
                                            "PushButton 12.0 74.0 150.0 36.0",
                                            "PushButton 172.0 74.0 150.0 36.0",
                                            "PushButton 332.0 74.0 150.0 36.0",
                                        }));
    // The first tab has no target_screen_id here because 1 is the default. "operator only" allows
    // Operator alone, while "Operator" allows Admin as well. A tab with groups is shown as
    // disabled to others; the one without keeps the default, Hidden. The subtitle joins project
    // and customer, while the title takes the machine name.
    EXPECT_EQ(own_keys_of(small.master),
              Texts({
                  R"({"fill_color":"#ffffff","border_color":"#ffffff","border_width":0})",
                  R"({"fill_color":"#123456","border_color":"#123456","border_width":0})",
                  R"({"label":"Logo"})",
                  R"({"label":"Filler 3","font_size":16,"font_bold":true,"text_color":"#14213D","text_align_h":"Left"})",
                  R"({"label":"Line A · North Plant","font_size":10,"text_color":"#475569","text_align_h":"Left"})",
                  R"({"label":"","font_size":13,"font_bold":true,"text_color":"#ffffff","show_frame":true,)"
                  R"("color_tag":"STATUS.Mode_No","color_map":[{"value":"1","color":"#f59e0b"},{"value":"2","color":"#22a855"}],)"
                  R"("message_enabled":true,"message_tag":"STATUS.Mode_No",)"
                  R"("message_map":[{"value":"1","message":"MANUAL"},{"value":"2","message":"AUTO"}]})",
                  R"({"tag_name":"_Date_Time_Str","label":"","font_size":10,"text_color":"#14213D","text_align_h":"Right"})",
                  R"({"tag_name":"System.CurrentUser","label":"","font_size":10,"text_color":"#2563ab","text_align_h":"Right"})",
                  R"({"alarms":[]})",
                  R"({"fill_color":"#e8eef4","border_color":"#d7dde7","border_width":1})",
                  R"({"label":"MAIN","button_mode":"screen","color_on":"#123456","color_off":"#14213D"})",
                  R"({"label":"MAN","allowed_groups":["Operator"],"auth_mode":"Disabled","button_mode":"screen",)"
                  R"("target_screen_id":2,"color_on":"#123456","color_off":"#14213D"})",
                  R"({"label":"ALARMS","allowed_groups":["Admin","Operator"],"auth_mode":"Disabled",)"
                  R"("button_mode":"screen","target_screen_id":3,"color_on":"#123456","color_off":"#14213D"})",
              }));
    // What the defaults already hold is set all the same.
    const Dict banner = small.master[8].as_dict();
    EXPECT_EQ(banner.get(u"display_mode"), Value(u"Popup"_s));
    EXPECT_EQ(banner.get(u"label"), Value(u"Alarms"_s));
    const Dict tab = small.master[10].as_dict();
    // The values the first tab shares with the default record, read from the record itself:
    // own_keys would be silent about them.
    EXPECT_EQ(json_dump_compact(Dict{{u"t"_s, tab.get(u"target_screen_id")}, {u"b"_s, tab.get(u"font_bold")},
                                     {u"f"_s, tab.get(u"font_size")}, {u"s"_s, tab.get(u"style_3d")},
                                     {u"a"_s, tab.get(u"auth_mode")}}),
              QByteArray(R"({"t":1,"b":true,"f":10,"s":false,"a":"Hidden"})"));
    // The same brief without a resolution gives the 1280 px panel. The mode box moves to 640, and
    // the title grows to 640 - 132 - 8 = 500.
    const BuildState large = screens_of(groups);
    EXPECT_EQ(geometries(large.master), Texts({
                                            "ShapeWidget 0.0 0.0 1280.0 64.0",
                                            "ShapeWidget 0.0 64.0 1280.0 4.0",
                                            "ImageWidget 12.0 6.0 110.0 52.0",
                                            "StaticLabel 132.0 4.0 500.0 32.0",
                                            "StaticLabel 132.0 34.0 500.0 26.0",
                                            "StaticLabel 640.0 12.0 120.0 40.0",
                                            "StaticLabel 920.0 6.0 210.0 26.0",
                                            "StaticLabel 920.0 34.0 210.0 26.0",
                                            "AlarmBannerWidget 1140.0 8.0 128.0 50.0",
                                            "ShapeWidget 0.0 68.0 1280.0 48.0",
                                            "PushButton 12.0 74.0 150.0 36.0",
                                            "PushButton 172.0 74.0 150.0 36.0",
                                            "PushButton 332.0 74.0 150.0 36.0",
                                        }));
    // The resolution may move and size the widgets but not change anything else in them.
    EXPECT_EQ(own_keys_of(large.master), own_keys_of(small.master));
}

TEST(BriefScreens, HeaderTabsTitleAndNarrowPanels)
{
    struct Case {
        const char* sections;
        std::int64_t screens;
        Texts rows;  // the title, the tab bar and the first and last tab
        const char* title;
        const char* subtitle;
    };
    // A tab is at most 150 wide and otherwise shares the panel less 24 px, with 10 px kept as the
    // gap. For eight screens on 800 px that is 776 div 8 = 97 from tab to tab and 87 for the tab,
    // so the last starts at 12 + 7 * 97 = 691. On 240 px three tabs get 72 each and are 62 wide.
    // Without a machine name the title is the project name, and without a customer the subtitle is
    // the project name alone.
    const Case cases[] = {
        {R"("target": {"resolution": "1024x600"}, "screens": {"navigation": "bottom"}, "project": {"project_name": "Line A"})",
         3,
         {"StaticLabel 132.0 4.0 372.0 32.0", "ShapeWidget 0.0 552.0 1024.0 48.0", "PushButton 12.0 558.0 150.0 36.0",
          "PushButton 332.0 558.0 150.0 36.0"},
         "Line A", "Line A"},
        {R"("target": {"resolution": "800x480"}, "screens": {"items": [{"name": "A"}, {"name": "B"}, {"name": "C"},
            {"name": "D"}, {"name": "E"}, {"name": "F"}, {"name": "G"}, {"name": "H"}]})",
         8,
         {"StaticLabel 132.0 4.0 260.0 32.0", "ShapeWidget 0.0 68.0 800.0 48.0", "PushButton 12.0 74.0 87.0 36.0",
          "PushButton 691.0 74.0 87.0 36.0"},
         "Cell", "Cell"},
        // Narrower than 280 px: no room for the title, never a negative width.
        {R"("target": {"resolution": "240x320"}, "project": {"project_name": "P", "machine_name": "M1", "customer": "Works"})",
         3,
         {"StaticLabel 132.0 4.0 0.0 32.0", "ShapeWidget 0.0 68.0 240.0 48.0", "PushButton 12.0 74.0 62.0 36.0",
          "PushButton 156.0 74.0 62.0 36.0"},
         "M1", "P · Works"},
    };
    for (const Case& c : cases) {
        const BuildState s = screens_of(QString::fromUtf8(c.sections));
        // Ten fixed widgets come first and one tab per screen after them. The assertion guards the
        // indices used below: 3 is the title, 4 the subtitle, 9 the tab bar and 10 the first tab.
        ASSERT_EQ(s.master.size(), 10 + c.screens) << c.sections;
        EXPECT_EQ(Texts({geometry(s.master[3]), geometry(s.master[9]), geometry(s.master[10]),
                         geometry(s.master[s.master.size() - 1])}),
                  c.rows)
            << c.sections;
        EXPECT_EQ(s.master[3].as_dict().get(u"label"), Value(QString::fromUtf8(c.title))) << c.sections;
        EXPECT_EQ(s.master[4].as_dict().get(u"label"), Value(QString::fromUtf8(c.subtitle))) << c.sections;
    }
}

TEST(BriefScreens, TheLoopsDispatch)
{
    // Both section texts end in a comma and a blank so that the screens section can follow. If
    // none follows, the loop below cuts these two characters off, as a trailing comma is not valid
    // JSON.
    const char* recipe = R"("recipes": {"enabled": true, "params": [{"name": "Speed"}]}, )";
    const char* sequence = R"("sequences": {"items": [{"name": "Fill", "steps": [{"name": "Open"}]}]}, )";
    struct Case {
        const char* extra;  // recipes or sequences
        const char* items;
        Texts kinds;
    };
    // The rows fix the order of the rules. A manual purpose is seen before an alarm name, so
    // "Alarms" with "Manual acknowledge" is manual. "Manual mode" as a name is not enough for a
    // manual screen. Settings needs recipes or a sequence to show, and then wins even in first
    // place. A first screen that fits no kind becomes the operation screen, a later one a
    // placeholder. The operation names are matched whole and in any case, so "overview" counts and
    // "Main_Overview" does not.
    const Case cases[] = {
        {"", "", {"AUTO operation", "MAN manual", "ALARMS alarm"}},
        {"", R"([{"name": "Manual"}, {"name": "Process"}, {"name": "Main"}])",
         {"MANUAL manual", "PROCESS placeholder", "MAIN operation"}},
        {"", R"([{"name": "Process"}, {"name": " Alarm history "}, {"name": "Alarms", "purpose": "Manual acknowledge of faults"},
                 {"name": "ALARM_HISTORY"}, {"name": "ACTIVE ALARMS"}, {"name": "Main_Overview"}])",
         {"PROCESS operation", "ALARM HISTORY alarm", "ALARMS manual", "ALARM_HISTORY alarm", "ACTIVE ALARMS placeholder",
          "MAIN_OVERVIEW placeholder"}},
        {"", R"([{"name": "Settings"}, {"name": "Settings"}])", {"SETTINGS operation", "SETTINGS placeholder"}},
        {recipe, R"([{"name": "Main"}, {"name": "Settings_2"}])", {"MAIN operation", "SETTINGS_2 settings"}},
        {sequence, R"([{"name": "Settings"}, {"name": "home"}])", {"SETTINGS settings", "HOME operation"}},
        {"", R"([{"name": "Manual mode"}, {"name": "Manual mode"}, {"name": "x", "purpose": "MANUAL jog"}])",
         {"MANUAL MODE operation", "MANUAL MODE placeholder", "X manual"}},
        {"", R"([{"name": "Auto"}, {"name": "AUTO"}, {"name": "overview"}])",
         {"AUTO operation", "AUTO operation", "OVERVIEW operation"}},
    };
    for (const Case& c : cases) {
        // An empty items text leaves the whole screens section out, which leads to the standard
        // screens AUTO, MAN and ALARMS.
        const QString items = *c.items ? u"\"screens\": {\"items\": "_s + QString::fromUtf8(c.items) + u'}' : QString();
        QString sections = QString::fromUtf8(c.extra) + items;
        if (sections.endsWith(u", "_s))
            sections.chop(2);
        const BuildState s = screens_of(sections);
        EXPECT_EQ(kinds_of(s), c.kinds) << sections.toStdString();
        // The ids follow the list without gaps from 1. The tabs of the master use these numbers as
        // their targets, so the two have to stay in step.
        std::int64_t id = 0;
        for (const Value& v : s.screens) {
            const Dict e = v.as_dict();
            QStringList keys;
            for (const auto& [k, x] : e)
                keys.append(k);
            // The keys are compared with their order, so an added or moved key fails here as well.
            EXPECT_EQ(keys, QStringList({"screen_id", "name", "canvas", "allowed_groups", "master_id"}));
            EXPECT_EQ(e.get(u"screen_id"), Value(++id));
            EXPECT_EQ(e.get(u"master_id"), Value(1));
            EXPECT_EQ(e.get(u"allowed_groups"), Value(List()));
            EXPECT_EQ(e.get(u"canvas").as_dict().get(u"background_color"), Value(QString::fromUtf16(BG)));
        }
    }
}

TEST(BriefScreens, HeadingsAndAccessOfTheEntries)
{
    // The entries cover a purpose that is given, one that is empty and one that is absent. The
    // last two give the name alone as heading, without the dash.
    const BuildState s = screens_of(uR"(
        "security": {"groups": [{"group": "Admin"}, {"group": "Engineer"}, {"group": "Operator"}]},
        "screens": {"items": [{"name": " main ", "purpose": "Operator panel", "access": "Engineer"},
                              {"name": "Alarms", "purpose": "", "access": "operator only"},
                              {"name": "Trends", "access": "Visitors"}]})"_s);
    Texts headings;
    QStringList access;
    for (qsizetype i = 0; i < s.screens.size(); ++i) {
        headings.push_back(geometry(widgets_of(s, i)[0]) + ' '
                           + widgets_of(s, i)[0].as_dict().get(u"label").to_text().toStdString());
        // Written in Python's list form by py_str. The brief's group names are kept as spelled
        // there, so "operator only" gives 'Operator'. "Engineer" without "only" brings Admin
        // along, while the unknown "Visitors" gives an empty list.
        access.append(py_str(s.screens[i].as_dict().get(u"allowed_groups")));
    }
    EXPECT_EQ(headings, Texts({"StaticLabel 16.0 124.0 1248.0 28.0 MAIN  —  Operator panel",
                               "StaticLabel 16.0 124.0 1248.0 28.0 ALARMS", "StaticLabel 16.0 124.0 1248.0 28.0 TRENDS"}));
    EXPECT_EQ(access, QStringList({"['Admin', 'Engineer']", "['Operator']", "[]"}));
    // An access text naming no group of the brief leaves the screen open,
    // once, with a to-do.
    EXPECT_EQ(s.report.todo.filter(u"names no user group"_s).size(), 1);
}

// An io section of `n` digital outputs "Out 1" ... "Out n".
QString outputs(int n, const char* more = "")
{
    // The numbers start at 1, and the blank in "Out 1" becomes an underscore in the tag, so
    // actuators in the tests refer to Out_1.
    QStringList rows;
    for (int i = 1; i <= n; ++i)
        rows.append(uR"({"kind": "DO", "tag": "Out %1"})"_s.arg(i));
    return uR"("io": {"io_list": [)"_s + rows.join(u", "_s) + QString::fromUtf8(more) + u"]}"_s;
}

TEST(BriefScreens, ManualScreenRowsGridAndInputPanel)
{
    // The pusher has two outputs but a feedback for side A alone, and the lamp has no output at
    // all. Two more outputs belong to no actuator and have to land in the grid. The inputs are two
    // digital and one analog, for the two kinds of row in the panel on the right.
    const BuildState s = screens_of(uR"("target": {"resolution": "1024x600"},
        "io": {"io_list": [{"kind": "DI", "tag": "Pusher out"}, {"kind": "DI", "tag": "Door closed"},
                           {"kind": "AI", "tag": "Tank level"},
                           {"kind": "DO", "tag": "Pusher extend"}, {"kind": "DO", "tag": "Pusher retract"},
                           {"kind": "DO", "tag": "Pump on"}, {"kind": "DO", "tag": "A very long output name 25"}]},
        "actuators": {"items": [{"name": "Pusher", "out_a": "Pusher_Extend", "out_b": "Pusher_Retract",
                                 "fb_a": "Pusher_Out"},
                                {"name": "Lamp"}]},
        "screens": {"items": [{"name": "Man"}]})"_s);
    const List ws = widgets_of(s, 0);
    // The pusher takes one row at 160, the lamp none. A row is 44 high and 8 px follow the last
    // one, so the grid starts at 160 + 44 + 8 = 212 and its next button at 256. The input panel
    // has rows of 34. An analog row splits the width of 290 into a caption of 170, a gap of 2 and
    // a value of 118.
    EXPECT_EQ(geometries(ws), Texts({
                                  "StaticLabel 16.0 124.0 992.0 28.0",
                                  "PushButton 16.0 536.0 140.0 50.0",
                                  "PushButton 166.0 536.0 140.0 50.0",
                                  "PushButton 316.0 536.0 140.0 50.0",
                                  "StaticLabel 16.0 160.0 160.0 38.0",
                                  "PushButton 180.0 160.0 114.0 38.0",
                                  "PushButton 300.0 160.0 114.0 38.0",
                                  "PushButton 16.0 212.0 198.0 38.0",
                                  "PushButton 16.0 256.0 198.0 38.0",
                                  "Indicator 446.0 160.0 290.0 30.0",
                                  "Indicator 446.0 194.0 290.0 30.0",
                                  "StaticLabel 446.0 228.0 170.0 30.0",
                                  "NumericDisplay 618.0 228.0 118.0 30.0",
                              }));
    // The first four widgets, the heading and the mode buttons, are left out because their keys
    // are checked in a test of their own. Side A takes its colour from the feedback input, side B
    // from the output itself because it has no feedback. The grid numbers 03 and 04 are the places
    // in the brief's output list, so outputs used by actuators still count. The longer label gets
    // font size 7 instead of 8.
    const Texts keys = own_keys_of(ws);
    EXPECT_EQ(Texts(keys.begin() + 4, keys.end()),
              Texts({
                  R"({"label":"Pusher","font_size":9,"font_bold":true,"text_align_h":"Left"})",
                  R"({"tag_name":"MAN_CMD.Pusher_extend","label":"ON","font_size":8,"button_mode":"toggle",)"
                  R"("color_tag":"INPUTS.Pusher_out","color_off":"#64748b"})",
                  R"({"tag_name":"MAN_CMD.Pusher_retract","label":"OFF","font_size":8,"button_mode":"toggle",)"
                  R"("color_tag":"OUTPUTS.Pusher_retract","color_off":"#64748b"})",
                  R"({"tag_name":"MAN_CMD.Pump_on","label":"03 Pump_on","font_size":8,"button_mode":"toggle",)"
                  R"("color_tag":"OUTPUTS.Pump_on","color_off":"#64748b"})",
                  R"({"tag_name":"MAN_CMD.A_very_long_output_name_25","label":"04 A_very_long_output_name_25",)"
                  R"("font_size":7,"button_mode":"toggle","color_tag":"OUTPUTS.A_very_long_output_name_25","color_off":"#64748b"})",
                  R"({"tag_name":"INPUTS.Pusher_out","label":"01 Pusher_out","color_on":"#22a855","color_off":"#cbd5e1"})",
                  R"({"tag_name":"INPUTS.Door_closed","label":"02 Door_closed","color_on":"#22a855","color_off":"#cbd5e1"})",
                  R"({"label":"AI Tank_level","font_size":9,"text_align_h":"Left"})",
                  R"({"tag_name":"INPUTS_ANALOG.Tank_level","label":""})",
              }));
    EXPECT_TRUE(s.report.todo.filter(u"don't all fit"_s).isEmpty());
}

TEST(BriefScreens, TheFitTodo)
{
    // Two manual screens, because the note is written per screen: an overflow has to show up
    // twice.
    const char* man = R"(, "target": {"resolution": "1024x600"}, "screens": {"items": [{"name": "Man"}, {"name": "Manual"}]})";
    struct Case {
        QString sections;
        qsizetype todos;  // one per manual screen when it overflows
    };
    // 1024 x 600: two columns of (592 - 64 - 160) div 44 = 8 rows.
    const Case cases[] = {
        {outputs(16) + QString::fromUtf8(man), 0},
        {outputs(17) + QString::fromUtf8(man), 2},
        // Two sides naming one output: all shown, but fewer members than sides.
        {outputs(1) + uR"(, "actuators": {"items": [{"name": "V", "out_a": "Out_1", "out_b": "Out_1"}]})"_s
             + QString::fromUtf8(man),
         2},
    };
    for (const Case& c : cases) {
        const BuildState s = screens_of(c.sections);
        const QStringList fit = s.report.todo.filter(u"don't all fit"_s);
        // Sixteen outputs fill two columns of eight exactly and give no note; the seventeenth does
        // not fit and gives one on both screens.
        EXPECT_EQ(fit.size(), c.todos) << c.sections.toStdString();
        if (!fit.isEmpty()) {
            // The note gives the number of all outputs, not of those left over, and the screen
            // name as the brief spells it, not in capitals as in the heading.
            EXPECT_EQ(fit[0], u"Screen Man: %1 outputs don't all fit -- rearrange in the Dev Tool."_s.arg(s.DOS.size()));
        }
    }

    // Actuator rows stop where they no longer fit above the bottom band; the
    // outputs left out join the grid, and the to-do tells.
    QString many;
    // The comma goes before each entry but the first, so the list stays valid JSON.
    for (int i = 1; i <= 12; ++i)
        many += (i > 1 ? u", "_s : QString()) + uR"({"name": "A%1", "out_a": "Out_%1"})"_s.arg(i);
    const BuildState s = screens_of(outputs(12) + uR"(, "target": {"resolution": "1024x600"}, "actuators": {"items": [)"_s
                                    + many + u"]}"_s);
    // The brief has no screens section, so the standard list applies and its second entry, index
    // 1, is MAN.
    const List ws = widgets_of(s, 1);
    qsizetype rows = 0;
    // The captions of the actuator rows have font size 9 and the output buttons 8, so counting
    // this size counts the rows. An analog input would add a caption of the same size, but this
    // brief has none.
    for (const Value& w : ws)
        rows += w.as_dict().get(u"font_size") == Value(9) ? 1 : 0;
    // Eight rows end at 160 + 8 * 44 = 512. A grid below them would start at 520, and a button 38
    // high would reach 558, past the limit of 528, so the last four outputs find no place.
    EXPECT_EQ(rows, 8) << "(528 - 160) div 44 rows fit";
    EXPECT_EQ(s.report.todo.filter(u"don't all fit"_s), QStringList({"Screen MAN: 12 outputs don't all fit -- rearrange in the Dev Tool."}));
}

TEST(BriefScreens, SettingsRecipeGridAndStepTable)
{
    // The times are chosen for the three forms of a cell: whole seconds above 0 become editable
    // settings, a fraction such as 2.5 stays fixed in the step, and 0 gives a dash. Seven
    // parameters are one more than a column of the recipe grid holds.
    const BuildState s = screens_of(uR"(
        "recipes": {"enabled": true, "params": [{"name": "P1"}, {"name": "P2"}, {"name": "P3"}, {"name": "P4"},
                                                {"name": "P5"}, {"name": "P6"}, {"name": "P7"}]},
        "sequences": {"items": [
            {"name": "Fill", "steps": [{"name": "Open", "time_s": 5, "timeout_s": 2.5},
                                       {"name": "Wait", "time_s": 2.5, "timeout_s": 0},
                                       {"name": "Close", "time_s": 0, "timeout_s": 30}]},
            {"name": "Drain", "steps": [{"name": "Go", "time_s": 7}]}]},
        "screens": {"items": [{"name": "Main"}, {"name": "Settings"}]})"_s);
    const List ws = widgets_of(s, 1);
    const Texts g = geometries(ws);
    // The recipe widget, 7 caption and value pairs, the seventh in the
    // second column; then the table 322 lower (six rows of 52, plus 10).
    EXPECT_EQ(Texts(g.begin() + 1, g.begin() + 4),
              Texts({"RecipeWidget 16.0 160.0 360.0 110.0", "StaticLabel 400.0 160.0 250.0 18.0",
                     "NumericDisplay 400.0 178.0 250.0 32.0"}));
    // Caption and value come in pairs from index 2 on, so the seventh caption is at 2 + 2 * 6 =
    // 14. Its column starts at 400 + 250 + 10 = 660, back at the height of the first.
    EXPECT_EQ(g[14], "StaticLabel 660.0 160.0 250.0 18.0");
    EXPECT_EQ(own_keys(ws[2]), R"({"label":"P1","font_size":8,"text_align_h":"Left"})");
    // The parameter has a name but no limits in the brief, so the value gets the wide range of a
    // thousand million either way and can be written.
    EXPECT_EQ(own_keys(ws[3]), R"({"tag_name":"RECIPE.P1","tag_min":-1000000000.0,"tag_max":1000000000.0,"label":"",)"
                               R"("write_enabled":true})");
    // Index 16 is the table's heading, after heading, recipe widget and seven pairs. The column
    // headers follow 30 px below it and the steps 50 px below, at 532, with 40 px from step to
    // step. The headers of the second column, at 601 and 716, are there although the three steps
    // fit in the first.
    EXPECT_EQ(Texts(g.begin() + 16, g.end()),
              Texts({"StaticLabel 16.0 482.0 1248.0 28.0", "StaticLabel 191.0 512.0 110.0 18.0",
                     "StaticLabel 306.0 512.0 110.0 18.0", "StaticLabel 601.0 512.0 110.0 18.0",
                     "StaticLabel 716.0 512.0 110.0 18.0", "StaticLabel 16.0 532.0 170.0 34.0",
                     "NumericDisplay 191.0 532.0 110.0 34.0", "StaticLabel 306.0 532.0 110.0 34.0",
                     "StaticLabel 16.0 572.0 170.0 34.0", "StaticLabel 191.0 572.0 110.0 34.0",
                     "StaticLabel 306.0 572.0 110.0 34.0", "StaticLabel 16.0 612.0 170.0 34.0",
                     "StaticLabel 191.0 612.0 110.0 34.0", "NumericDisplay 306.0 612.0 110.0 34.0"}));
    EXPECT_EQ(ws[16].as_dict().get(u"label"), Value(u"Fill: step delay / timeout (s)"_s));
    // From index 21 on each step has a caption, a delay and a timeout. The captions of the second
    // and third step, at 24 and 27, are left out of the selection, so the seven texts are one
    // caption and six cells.
    const Texts cells = own_keys_of(List{ws[21], ws[22], ws[23], ws[25], ws[26], ws[28], ws[29]});
    EXPECT_EQ(cells, Texts({
                         R"({"label":"10 Open","font_size":8,"text_align_h":"Left"})",
                         // 5 s: the whole-second settings tag, editable.
                         R"({"tag_name":"Fill_Settings_Time.Open","tag_max":86400,"label":"","decimals":0,"write_enabled":true})",
                         // 2.5 s stays fixed in the step.
                         R"x({"label":"2.5 (fixed)","font_size":8,"show_frame":true})x",
                         R"x({"label":"2.5 (fixed)","font_size":8,"show_frame":true})x",
                         R"({"label":"—","font_size":8,"show_frame":true})",
                         R"({"label":"—","font_size":8,"show_frame":true})",
                         R"({"tag_name":"Fill_Settings_Time_Max.Close","tag_max":86400,"label":"","decimals":0,"write_enabled":true})",
                     }));
    // Drain has a whole-second delay of 7, which would get an editable cell if its steps were
    // listed. Its absence shows that the table stops after the first sequence.
    for (const Value& w : ws)
        EXPECT_FALSE(w.as_dict().get(u"tag_name").to_text().startsWith(u"Drain")) << "only the first sequence";
}

TEST(BriefScreens, SettingsTableBelowTheRecipeBlock)
{
    // The block is at least the recipe widget's 120 high, else six rows of
    // 52 at the most; 10 below it the table's heading.
    const std::pair<int, const char*> cases[] = {{0, "StaticLabel 16.0 160.0 1248.0 28.0"},
                                                 {1, "StaticLabel 16.0 290.0 1248.0 28.0"},
                                                 {2, "StaticLabel 16.0 290.0 1248.0 28.0"},
                                                 {3, "StaticLabel 16.0 326.0 1248.0 28.0"},
                                                 {9, "StaticLabel 16.0 482.0 1248.0 28.0"}};
    // One parameter needs 52 px, but the recipe widget keeps the block at 120, so the table starts
    // at 160 + 120 + 10 = 290. Two need 104 and change nothing. Three need 156 and move it to 326.
    // Nine fill six rows and start a second column, so the block stops at 312 and the table is at
    // 482.
    for (const auto& [n, table] : cases) {
        QStringList params;
        for (int i = 0; i < n; ++i)
            params.append(uR"({"name": "P%1"})"_s.arg(i));
        // With n at 0 recipes are switched off as well, so the block is gone altogether and the
        // table takes its place at 160.
        const BuildState s = screens_of(uR"("recipes": {"enabled": %1, "params": [%2]},
            "sequences": {"items": [{"name": "Q", "steps": [{"name": "A"}]}]},
            "screens": {"items": [{"name": "Main"}, {"name": "Settings"}]})"_s.arg(n ? u"true"_s : u"false"_s,
                                                                                  params.join(u", "_s)));
        const List ws = widgets_of(s, 1);
        // For three parameters the table's heading is at 1 + 6 + 1 = 8: after the title, the
        // recipe widget and six widgets of the grid. Without recipes it follows the title
        // directly.
        const qsizetype at = n ? 1 + 2 * n + 1 : 1;  // title, recipe widget, caption and value pairs
        // Stops the test before the index is used, in case the table was not built.
        ASSERT_GT(ws.size(), at) << n;
        EXPECT_EQ(geometry(ws[at]), table) << n;
        EXPECT_EQ(ws[at].as_dict().get(u"label"), Value(u"Q: step delay / timeout (s)"_s)) << n;
    }
}

TEST(BriefScreens, SettingsRowsPerColumnAndHeaders)
{
    struct Case {
        const char* resolution;
        int steps;
        Texts firsts;  // the geometry of each step's label
        int headers;
    };
    // Without recipes the table starts at y0 160: heading, headers at 190,
    // steps from 210; P = (bottom - 210) div 40.
    const Case cases[] = {
        {"1280x800", 1, {"StaticLabel 16.0 210.0 170.0 34.0"}, 2},
        {"1280x800", 3, {"StaticLabel 16.0 210.0 170.0 34.0", "StaticLabel 16.0 250.0 170.0 34.0",
                         "StaticLabel 16.0 290.0 170.0 34.0"}, 4},
        // 1024 x 420: bottom 412, P = 202 div 40 = 5; twelve steps in three
        // columns, the third without headers.
        {"1024x420", 12, {"StaticLabel 16.0 210.0 170.0 34.0", "StaticLabel 16.0 250.0 170.0 34.0",
                          "StaticLabel 16.0 290.0 170.0 34.0", "StaticLabel 16.0 330.0 170.0 34.0",
                          "StaticLabel 16.0 370.0 170.0 34.0", "StaticLabel 426.0 210.0 170.0 34.0",
                          "StaticLabel 426.0 250.0 170.0 34.0", "StaticLabel 426.0 290.0 170.0 34.0",
                          "StaticLabel 426.0 330.0 170.0 34.0", "StaticLabel 426.0 370.0 170.0 34.0",
                          "StaticLabel 836.0 210.0 170.0 34.0", "StaticLabel 836.0 250.0 170.0 34.0"}, 4},
        // Less than 40 px left: one step per column.
        {"1024x240", 2, {"StaticLabel 16.0 210.0 170.0 34.0", "StaticLabel 426.0 210.0 170.0 34.0"}, 4},
    };
    // Columns are 410 px apart, so their captions start at 16, 426 and 836. For 1024x240 the
    // bottom edge is 232 and 22 div 40 gives 0, which is raised to 1; without that no step could
    // be placed. One step brings two headers; the cases with more steps bring four, even with a
    // third column in use.
    for (const Case& c : cases) {
        QStringList steps;
        for (int i = 1; i <= c.steps; ++i)
            steps.append(uR"({"name": "S%1"})"_s.arg(i));
        const BuildState s = screens_of(uR"("target": {"resolution": "%1"}, "sequences": {"items": [{"name": "Q", "steps": [%2]}]},
            "screens": {"items": [{"name": "Main"}, {"name": "Settings"}]})"_s.arg(QLatin1String(c.resolution), steps.join(u", "_s)));
        const List ws = widgets_of(s, 1);
        Texts labels;
        int headers = 0;
        // The widgets carry no mark of their role, so they are told apart by their label. A step
        // caption is its number, a blank and the name, such as "120 S12" for the twelfth step. The
        // table's heading begins with the sequence name Q and so is not taken for one.
        for (const Value& w : ws) {
            const QString label = w.as_dict().get(u"label").to_text();
            if (label == u"Delay s" || label == u"Timeout s")
                ++headers;
            if (label.startsWith(u"10 ") || (label.size() > 3 && label[0].isDigit() && label.contains(u" S")))
                labels.push_back(geometry(w));
        }
        EXPECT_EQ(labels, c.firsts) << c.resolution << ' ' << c.steps;
        EXPECT_EQ(headers, c.headers) << c.resolution << ' ' << c.steps;
    }
}

TEST(BriefScreens, OperationAlarmAndPlaceholderScreens)
{
    // The brief gives one operation screen, one alarm screen and four placeholders. These differ
    // in which of purpose and content they have; the last has a purpose made of a single blank.
    const BuildState s = screens_of(uR"("target": {"resolution": "1024x600"},
        "sequences": {"items": [{"name": "Fill", "steps": [{"name": "Open"}]}, {"name": "Drain", "steps": [{"name": "Go"}]}]},
        "screens": {"items": [{"name": "Main", "content": "Tank overview"}, {"name": "Alarms"},
                              {"name": "Trends"}, {"name": "Energy", "content": "kWh per shift"},
                              {"name": "Report", "purpose": "Shift report", "content": "Counts\nper hour"},
                              {"name": "Recipe", "purpose": " "}]})"_s);
    const List op = widgets_of(s, 0);
    // The buttons sit at 592 - 60 = 532. The alarm lamp is narrowed to 162 so that it ends at 846
    // + 162 = 1008, in line with the heading. Each sequence has a row of its own, 60 px apart,
    // with the step number in a box of 90 and the description filling the rest of the width.
    EXPECT_EQ(geometries(op), Texts({
                                  "StaticLabel 16.0 124.0 992.0 28.0", "PushButton 16.0 532.0 140.0 50.0",
                                  "PushButton 166.0 532.0 140.0 50.0", "PushButton 316.0 532.0 140.0 50.0",
                                  "PushButton 480.0 532.0 170.0 50.0", "PushButton 660.0 532.0 170.0 50.0",
                                  "Indicator 846.0 540.0 162.0 34.0", "StaticLabel 16.0 160.0 90.0 46.0",
                                  "StaticLabel 112.0 160.0 896.0 46.0", "StaticLabel 16.0 220.0 90.0 46.0",
                                  "StaticLabel 112.0 220.0 896.0 46.0",
                              }));
    const Texts op_keys = own_keys_of(op);
    // The mode buttons at 1 to 3 are checked elsewhere. The slice holds START, STOP, the alarm
    // lamp and the step and description of the first sequence.
    EXPECT_EQ(Texts(op_keys.begin() + 4, op_keys.begin() + 9),
              Texts({
                  R"({"tag_name":"HMI_CMD.Start","label":"START","color_off":"#22a855","style_3d":true})",
                  R"({"tag_name":"HMI_CMD.Stop","label":"STOP","color_off":"#c53030","style_3d":true})",
                  R"({"tag_name":"STATUS.Any_Alarm","label":"Alarm","color_on":"#c53030"})",
                  R"({"tag_name":"Fill.Step","label":"","font_size":16,"font_bold":true,"text_color":"#ffffff",)"
                  R"("show_frame":true,"color_default":"#14213D"})",
                  R"({"tag_name":"Fill.Desc","label":"","font_size":13,"font_bold":true,"show_frame":true,"text_align_h":"Left"})",
              }));

    const List alarm = widgets_of(s, 1);
    // RESET ends at the right edge, 828 + 180 = 1008, at the height of the heading. The alarm list
    // takes the whole content area, from 160 down to the bottom edge at 592.
    EXPECT_EQ(geometries(alarm), Texts({"StaticLabel 16.0 124.0 992.0 28.0", "PushButton 828.0 120.0 180.0 40.0",
                                        "AlarmBannerWidget 16.0 160.0 992.0 432.0"}));
    // Fixed is set here, while the banner in the header keeps the default Popup. The list is empty
    // because the brief defines no alarms and its steps have no timeout.
    EXPECT_EQ(own_keys(alarm[2]), R"({"label":"Alarm list","alarms":[],"display_mode":"Fixed"})");

    Texts notes;
    for (qsizetype i = 2; i < s.screens.size(); ++i) {
        const List ws = widgets_of(s, i);
        // A placeholder is the heading and one note, nothing else. The note uses the purpose, or
        // the name if there is none, and puts the content on a line below.
        ASSERT_EQ(ws.size(), 2);
        notes.push_back(geometry(ws[1]) + ' ' + own_keys(ws[1]));
    }
    EXPECT_EQ(notes, Texts({
                         R"(StaticLabel 16.0 160.0 992.0 120.0 {"label":"To design: Trends","font_size":10,)"
                         R"("show_frame":true,"color_default":"#fff7ed","text_align_h":"Left"})",
                         R"(StaticLabel 16.0 160.0 992.0 120.0 {"label":"To design: Energy\nContent: kWh per shift",)"
                         R"("font_size":10,"show_frame":true,"color_default":"#fff7ed","text_align_h":"Left"})",
                         R"(StaticLabel 16.0 160.0 992.0 120.0 {"label":"To design: Shift report\nContent: Counts\nper hour",)"
                         R"("font_size":10,"show_frame":true,"color_default":"#fff7ed","text_align_h":"Left"})",
                         R"(StaticLabel 16.0 160.0 992.0 120.0 {"label":"To design:  ","font_size":10,)"
                         R"("show_frame":true,"color_default":"#fff7ed","text_align_h":"Left"})",
                     }));
    // The whole list is compared, so this brief may not cause a note in an earlier phase. The
    // alarm screen adds none because it is complete. A placeholder's note quotes the brief when
    // the purpose is not empty: Energy has content but no purpose and is not quoted, while the
    // single blank of Recipe is enough to be quoted. The operation screen quotes its content.
    EXPECT_EQ(s.report.todo, QStringList({
                                 "Screen Main: standard operator controls placed -- design the process view (brief: "
                                 "Tank overview).",
                                 "Screen Trends: placeholder only -- design it.",
                                 "Screen Energy: placeholder only -- design it.",
                                 "Screen Report: placeholder only -- design it (brief: Shift report; Counts\nper hour).",
                                 "Screen Recipe: placeholder only -- design it (brief:  ; ).",
                             }));
    // From 1066 px on the alarm lamp sits at x 850.
    EXPECT_EQ(geometry(widgets_of(screens_of(QString()), 0)[6]), "Indicator 850.0 740.0 200.0 34.0");
}

// The function returns nothing because ASSERT_TRUE leaves it with a plain return. A failure here
// ends this helper and is recorded, but the calling test goes on. The file is closed, and so
// written out, when f goes out of scope.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

TEST(BriefScreens, TheLogo)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The brief folder is one level below the temporary directory, so that a file beside it can
    // lie outside the brief and still be removed with the rest.
    const QString dir = root.filePath(u"brief"_s);
    // The PNG signature followed by plain text. The cases below expect it to be accepted, so the
    // picture is recognised by its first bytes and not decoded.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("rest of the picture");
    write_file(dir + u"/att/Company-LOGO.png"_s, png);
    write_file(dir + u"/att/Site_Photo.jpg"_s, QByteArray("\xFF\xD8\xFF\xE0", 4));
    // The name fits a logo but the bytes are no picture, so this attachment is refused with a
    // to-do.
    write_file(dir + u"/att/logo.txt"_s, QByteArray("password=secret\n"));
    // Begins like a PNG but exceeds the size limit by the length of the small picture, so the
    // limit alone decides.
    write_file(dir + u"/att/big_logo.png"_s, png + QByteArray(LOGO_MAX_BYTES, 'x'));
    write_file(root.filePath(u"outside/logo.png"_s), png);
    // The link itself lies in the brief folder and its target outside. The path looks right as
    // text, and the case shows that the target is what counts.
    QFile::link(root.filePath(u"outside/logo.png"_s), dir + u"/att/linked_logo.png"_s);

    struct Case {
        const char* files;
        const char* image_name;  // empty: the widget has no image
        bool todo;
    };
    const QString outside = root.filePath(u"outside/logo.png"_s);
    const std::string abs = outside.toStdString();
    // The text has to live as long as the cases, since one of them keeps a pointer into it through
    // c_str.
    const std::string abs_files = R"([{"name": "Logo", "saved_path": ")" + abs + R"("}])";
    // The logo is chosen by the attachment's name, not by its place: the photo listed first is
    // passed over. An entry without a saved path is skipped and the next one tried. A file that
    // does not exist leaves the widget empty without a note. A file that is found but refused,
    // because of its place, content or size or because it is a folder, leaves it empty and adds
    // one to-do.
    const Case cases[] = {
        {R"([{"name": "Site_Photo.jpg", "saved_path": "att/Site_Photo.jpg"},
             {"name": "Company-LOGO.png", "saved_path": "att/Company-LOGO.png"}])", "Company-LOGO.png", false},
        {R"([{"name": "logo.png"}, {"name": "logo 2", "saved_path": "att/Company-LOGO.png"}])", "logo 2", false},
        {R"([{"name": "logo.png", "saved_path": "att/missing.png"}])", "", false},
        {R"([{"name": "Photo", "saved_path": "att/Site_Photo.jpg"}])", "", false},
        {abs_files.c_str(), "", true},
        {R"([{"name": "Logo", "saved_path": "../outside/logo.png"}])", "", true},
        {R"([{"name": "Logo", "saved_path": "att/../../outside/logo.png"}])", "", true},
        {R"([{"name": "Logo", "saved_path": "att/linked_logo.png"}])", "", true},
        {R"([{"name": "Logo", "saved_path": "att/logo.txt"}])", "", true},
        {R"([{"name": "Logo", "saved_path": "att/big_logo.png"}])", "", true},
        {R"([{"name": "Logo", "saved_path": "att"}])", "", true},
    };
    for (const Case& c : cases) {
        const BuildState s = screens_of(uR"("attachments": {"files": %1})"_s.arg(QString::fromUtf8(c.files)), dir);
        // Index 2 of the master is the image widget, which is there with or without a picture.
        const Dict logo = s.master[2].as_dict();
        EXPECT_EQ(logo.get(u"image_name").to_text(), QString::fromUtf8(c.image_name)) << c.files;
        // The whole file is stored as base64 in the record, unchanged, so the project does not
        // need the attachment afterwards. The image name is the attachment's name, "logo 2" in the
        // second case, and not the file's.
        EXPECT_EQ(logo.get(u"image_data").to_text(), *c.image_name ? QString::fromLatin1(png.toBase64()) : QString())
            << c.files;
        const QStringList todo = s.report.todo.filter(u"Header logo"_s);
        EXPECT_EQ(todo.size(), c.todo ? 1 : 0) << c.files;
        if (c.todo && !todo.isEmpty()) {
            EXPECT_TRUE(todo[0].startsWith(u"Header logo: attachment Logo ("_s)) << todo[0].toStdString();
        }
    }
    // No brief folder: no image, nothing to do.
    const BuildState none = screens_of(uR"("attachments": {"files": [{"name": "Logo", "saved_path": "att/Company-LOGO.png"}]})"_s);
    EXPECT_EQ(none.master[2].as_dict().get(u"image_data").to_text(), QString());
    EXPECT_TRUE(none.report.todo.filter(u"Header logo"_s).isEmpty());
}

}  // namespace
}  // namespace hmi::brief

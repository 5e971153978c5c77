/*
 * Checks the writing of screens and masters to JSON bundle files, the reading back, and the
 * helpers for grids, names, ids and message texts. The fixture tests build records from JSON text,
 * export them into a temporary directory and compare the export's report (included tags, missing
 * tags, navigation warnings) with the file's text and with what an import returns. Hand-written
 * bundles drive the load checks and the read failures. The plain tests at the end pass in-memory
 * values straight to the helpers and need no files.
 */
#include "features/bundles/core/bundle_exchange.h"
#include "features/bundles/core/master_bundle.h"
#include "features/bundles/core/screen_bundle.h"

#include "core/json.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::bundles {
namespace {

Value parse(const char* json)
{
    return json_parse(QByteArray(json));
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// directory and may reuse file names.
class BundleFileTest : public ::testing::Test {
protected:
    // Only joins the name to the directory and creates nothing, so a test can also use it to name
    // a file that must be absent.
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString p = path(name);
        // EXPECT, since ASSERT needs a function that returns void. A failed write is recorded, the
        // path is still returned, and the calling test goes on.
        EXPECT_TRUE(test::write_file(p, bytes));
        return p;
    }
    // Removes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

// A project's tag list as the window passes it: project tags, then the
// synthetic entries without an address.
List project_tags()
{
    // "Level" appears twice with different addresses and types, so the tests can tell which record
    // was exported. "Pump" has a blank but not empty address.
    return parse(R"([
        {"name": "Level", "plc_address": "40001", "data_type": "REAL"},
        {"name": "Pump", "plc_address": " ", "data_type": "BOOL"},
        {"name": "NoAddress", "plc_address": ""},
        {"name": "Level", "plc_address": "40009", "data_type": "INT", "description": "Niveau \u00e9lev\u00e9"},
        {"name": "System.Time", "plc_address": ""}
    ])")
        .as_list();
}

// The widgets refer to tags through three different keys: tag_name, write_tag_name and color_tag.
// "Gone" is in no project list, and the button's empty label forces its warning to use the widget
// id.
Dict screen_record()
{
    return parse(R"({"screen_id": 4, "name": "Main", "canvas": {"background_color": "#ffffff", "widgets": [
        {"type": "NumericDisplay", "widget_id": "aa", "tag_name": "Level", "label": "Lvl"},
        {"type": "PushButton", "widget_id": "bb", "tag_name": "Pump", "write_tag_name": "Gone",
         "label": "", "button_mode": "screen", "target_screen_id": 2},
        {"type": "Indicator", "widget_id": "cc", "tag_name": "System.Time", "color_tag": "NoAddress"}
    ]}, "master_id": 2, "allowed_groups": ["Ops"], "extra": [1, 2.0]})")
        .as_dict();
}

TEST_F(BundleFileTest, ScreenRoundTripClearsItsIdsAndCarriesItsTags)
{
    const Dict screen = screen_record();
    const Dict grid = parse(R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25,
        "auto_display_sizing": false, "manual_scale": 1.0, "hmi_model_name": ""})")
                          .as_dict();
    const ExportResult out = export_screen(screen, project_tags(), path("s.hmiscreen"), Value(grid));
    // The later of two eligible "Level" records; an address of one blank
    // counts; empty addresses (system and stale entries) are missing.
    EXPECT_EQ(out.included, (QStringList{"Level", "Pump"}));
    // Missing names follow the order in which the widgets use them: "Gone" from the second widget,
    // then "System.Time" and "NoAddress" from the third.
    EXPECT_EQ(out.missing, (QStringList{"Gone", "System.Time", "NoAddress"}));
    EXPECT_EQ(out.nav_warnings, QStringList{"\"bb\" navigates to Screen ID 2 -- not included in this bundle."});

    const QByteArray text = test::read_file(path("s.hmiscreen"));
    // Compared as text because parsing would hide the two-space indent and the order of the
    // leading keys.
    EXPECT_TRUE(text.startsWith("{\n  \"format\": \"hmi_screen_bundle\",\n  \"version\": 1,\n  \"screen\": {"));
    EXPECT_FALSE(text.endsWith('\n'));
    // INT belongs to the second "Level" record. Together with the absence of 40001, the first
    // record's address, it shows that the earlier duplicate is dropped and not merged.
    EXPECT_TRUE(text.contains("\"data_type\": \"INT\""));
    // The doubled backslash looks for the six characters of the escape itself, not for the
    // accented letter.
    EXPECT_TRUE(text.contains("Niveau \\u00e9lev\\u00e9"));  // ASCII only
    EXPECT_FALSE(text.contains("40001"));

    const ImportResult in = import_screen(path("s.hmiscreen"));
    // The ids are cleared on a copy, so that `screen` stays as exported for the comparison of keys
    // below.
    Dict expected = screen.deep_copy();
    expected.set("screen_id", Value());
    expected.set("master_id", Value());
    EXPECT_EQ(Value(in.record), Value(expected));
    // List comparison depends on order, so an id that was removed and then added again at the end
    // would fail here.
    EXPECT_EQ(in.record.keys(), screen.keys());  // ids cleared in place
    EXPECT_EQ(tag_names(in.tags), out.included);
    EXPECT_EQ(in.tags[0].as_dict().get(u"description"), Value(QStringLiteral("Niveau \u00e9lev\u00e9")));
    EXPECT_EQ(in.nav_warnings, out.nav_warnings);
    EXPECT_EQ(Value(in.grid), Value(grid));
}

// A number a bundle holds beyond the 64-bit range goes out and back as its
// digits, never as a float's rounded form.
TEST_F(BundleFileTest, AnIntegerBeyond64BitsComesBackAsItsDigits)
{
    Dict screen = screen_record();
    // Both numbers exceed 64 bits. Near 1e20 neighbouring doubles are 16384 apart, so a trip
    // through a float would lose the final 1 of the first number.
    screen.set("extra", parse("[100000000000000000001, -123456789012345678901234567890]"));
    export_screen(screen, project_tags(), path("a.hmiscreen"), Value());
    const QByteArray first = test::read_file(path("a.hmiscreen"));
    EXPECT_TRUE(first.contains("100000000000000000001")) << first.toStdString();

    const ImportResult in = import_screen(path("a.hmiscreen"));
    // The second export is fed from the import's result, so the digits must survive the reader as
    // well as the writer.
    export_screen(in.record, in.tags, path("b.hmiscreen"), Value());
    const QByteArray again = test::read_file(path("b.hmiscreen"));
    EXPECT_TRUE(again.contains("100000000000000000001")) << again.toStdString();
    EXPECT_TRUE(again.contains("-123456789012345678901234567890")) << again.toStdString();
    // An exponent such as 1e+20 would betray a number that had become a float on the way.
    EXPECT_FALSE(again.contains("e+")) << again.toStdString();
}

TEST_F(BundleFileTest, ScreenWithoutWidgetsOrGridWritesEmptyListsAndAddsMissingMasterId)
{
    const Dict screen = parse(R"({"screen_id": 1, "name": "Empty", "canvas": {}})").as_dict();
    // The grid argument is left out here, yet the file must still hold both keys: an empty list
    // for tags and an empty record for grid.
    const ExportResult out = export_screen(screen, project_tags(), path("e.hmiscreen"));
    EXPECT_TRUE(out.included.isEmpty() && out.missing.isEmpty() && out.nav_warnings.isEmpty());
    const Dict env = json_parse(test::read_file(path("e.hmiscreen"))).as_dict();
    EXPECT_EQ(env.get(u"tags"), Value(List()));
    EXPECT_EQ(env.get(u"grid"), Value(Dict()));
    const ImportResult in = import_screen(path("e.hmiscreen"));
    // The source record has no master_id. The import adds it after the existing keys, with a null
    // value.
    EXPECT_EQ(in.record.keys(), (QStringList{"screen_id", "name", "canvas", "master_id"}));
    EXPECT_TRUE(in.record.get(u"master_id").is_null());
    EXPECT_TRUE(in.grid.empty());
}

TEST_F(BundleFileTest, MasterRoundTripClearsOnlyItsIdAndSuppliesACanvas)
{
    const Dict master = parse(R"({"master_id": 3, "name": "Frame", "canvas": {"widgets": [
        {"tag_name": "Level", "button_mode": "dialog", "label": "Alarms", "target_dialog_id": 2}]}})")
                            .as_dict();
    const ExportResult out = export_master(master, project_tags(), path("m.hmimaster"));
    EXPECT_EQ(out.included, QStringList{"Level"});
    // A non-empty label names the button in the warning; the fallback to the widget id is not
    // needed.
    EXPECT_EQ(out.nav_warnings,
              QStringList{"\"Alarms\" navigates to Dialog ID 2 -- not included in this bundle."});
    const ImportResult in = import_master(path("m.hmimaster"));
    EXPECT_TRUE(in.record.get(u"master_id").is_null());
    // A master import must not bring in the screen's id key.
    EXPECT_FALSE(in.record.contains(u"screen_id"));
    EXPECT_EQ(in.record.get(u"canvas"), master.get(u"canvas"));

    // A record without a canvas gets a fresh empty one; a null canvas stays.
    write("nocanvas.hmimaster",
          R"({"format": "hmi_master_bundle", "version": 1, "master": {"master_id": 1, "name": "M"}, "tags": []})");
    const ImportResult bare = import_master(path("nocanvas.hmimaster"));
    EXPECT_EQ(bare.record.get(u"canvas"), parse(R"({"widgets": []})"));
    EXPECT_TRUE(bare.nav_warnings.isEmpty());
    write("nullcanvas.hmimaster",
          R"({"format": "hmi_master_bundle", "version": 1, "master": {"name": "M", "canvas": null}, "tags": []})");
    const ImportResult nul = import_master(path("nullcanvas.hmimaster"));
    // Both halves matter: the key must be present and its value null, so a canvas that was dropped
    // or replaced by an empty one fails.
    EXPECT_TRUE(nul.record.contains(u"canvas") && nul.record.get(u"canvas").is_null());
}

// Cases that lack several parts show the order. A bundle with version 2 has neither screen nor
// tags, yet the version message is reported; one with the wrong format and no version reports the
// format.
TEST_F(BundleFileTest, LoadChecksRunInOrderWithTheirMessages)
{
    struct Case {
        const char* content;
        QString screen_message;  // "%p" stands for the quoted path
    };
    // %1 takes the version as the message shows it: a string in quotes, an absent version as None,
    // and 1.0 with its fraction.
    const QString newer = "This screen bundle was created by a newer version of this app (bundle version %1, "
                          "this app supports up to 1). Please update the app first.";
    // The version must be an integer: 1.0 is refused although it equals the supported 1. A name of
    // blanks only, or a name that is the number 0, counts as missing screen data.
    const Case cases[] = {
        {"[1, 2]", "%p is not a Screen export file."},
        {R"({"format": "hmi_master_bundle", "version": 1})", "%p is not a Screen export file."},
        {R"({"format": "HMI_SCREEN_BUNDLE"})", "%p is not a Screen export file."},
        {R"({"format": "hmi_screen_bundle", "version": 2})", newer.arg("2")},
        {R"({"format": "hmi_screen_bundle", "version": "1"})", newer.arg("'1'")},
        {R"({"format": "hmi_screen_bundle", "version": 2.5})", newer.arg("2.5")},
        {R"({"format": "hmi_screen_bundle", "version": 1.0})", newer.arg("1.0")},
        {R"({"format": "hmi_screen_bundle"})", newer.arg("None")},
        {R"({"format": "hmi_screen_bundle", "version": 1, "screen": {"name": "   "}, "tags": []})",
         "Screen bundle is missing its screen data."},
        {R"({"format": "hmi_screen_bundle", "version": 0, "screen": [], "tags": []})",
         "Screen bundle is missing its screen data."},
        {R"({"format": "hmi_screen_bundle", "version": 1, "screen": {"name": 0}, "tags": []})",
         "Screen bundle is missing its screen data."},
        {R"({"format": "hmi_screen_bundle", "version": -3, "screen": {"name": "S"}, "tags": {}})",
         "Screen bundle is missing its tag list."},
        {R"({"format": "hmi_screen_bundle", "version": 1, "screen": {"name": "S"}, "tags": [], "grid": "abc"})",
         "Screen bundle's grid settings are malformed."},
        {R"({"format": "hmi_screen_bundle", "version": 1, "screen": {"name": "S"}, "tags": [], "grid": [1]})",
         "Screen bundle's grid settings are malformed."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a file name of its own, case0, case1 and so on, and that path is part of
        // some of the expected messages.
        const QString p = write(QStringLiteral("case%1.hmiscreen").arg(n++), c.content);
        QString expected = c.screen_message;
        expected.replace("%p", u'"' + p + u'"');
        try {
            import_screen(p);
            // Reached only when the import returns normally. Without it, a bundle accepted by
            // mistake would pass unnoticed. An exception of another type leaves the test body and
            // fails it as well.
            ADD_FAILURE() << "accepted: " << c.content;
        } catch (const BundleError& e) {
            EXPECT_EQ(e.message(), expected) << c.content;
        }
    }
    // Empty-like grids load as an empty record; 0 and negative versions pass.
    for (const char* grid : {R"("")", "[]", "null", "false", "0", "{}"}) {
        // The grid text is spliced in as raw JSON. Compare the table above: "" loads but "abc" is
        // refused, and [] loads but [1] is refused.
        const QString p = write("g.hmiscreen", QByteArray(R"({"format": "hmi_screen_bundle", "version": 0, )"
                                                          R"("screen": {"name": "S"}, "tags": [], "grid": )") +
                                                   grid + "}");
        EXPECT_TRUE(import_screen(p).grid.empty()) << grid;
    }
}

TEST_F(BundleFileTest, UnreadableFilesAreReportedWithTheReadFailureText)
{
    const QString prefix = "Could not read master bundle: ";
    // Returns the error's text, or "accepted" when nothing is thrown. That word starts with no
    // expected prefix, so a file taken by mistake fails the checks below.
    auto message = [](const QString& p) {
        try {
            import_master(p);
        } catch (const BundleError& e) {
            return e.message();
        }
        return QStringLiteral("accepted");
    };
    EXPECT_TRUE(message(path("absent.hmimaster")).startsWith(prefix));
    EXPECT_TRUE(message(write("empty.hmimaster", "")).startsWith(prefix));
    EXPECT_TRUE(message(write("bad.hmimaster", "{\"format\": ")).startsWith(prefix));
    // A byte order mark before valid JSON is a read failure; it is not skipped.
    EXPECT_TRUE(message(write("bom.hmimaster", "\xEF\xBB\xBF{}")).startsWith(prefix));
    // Bytes that are not UTF-8: the decoder's own words, without the prefix.
    const QString undecodable = message(write("latin1.hmimaster", "{\"name\": \"\xE9\"}"));
    // This check alone would also pass for "accepted"; the search for "utf-8" below rules that
    // out. The byte E9 opens a three-byte sequence in UTF-8, and the quote after it cannot
    // continue one.
    EXPECT_FALSE(undecodable.startsWith(prefix));
    EXPECT_TRUE(undecodable.contains("utf-8")) << undecodable.toStdString();
    // The file reads and parses, so the failure comes from the format check, whose message has no
    // read prefix.
    EXPECT_EQ(message(write("screen.hmimaster", R"({"format": "hmi_screen_bundle"})")),
              u'"' + path("screen.hmimaster") + "\" is not a Master Template export file.");
}

TEST_F(BundleFileTest, AFailedWriteLeavesNoFileBehind)
{
    // None of the parent folders exist, and the export must report that as a write error, not
    // create them.
    const QString p = path("no/such/folder/x.hmiscreen");
    EXPECT_THROW(export_screen(screen_record(), project_tags(), p), BundleWriteError);
    EXPECT_FALSE(QFile::exists(p));
    // Replacing a bundle goes through a temporary file: the old one stays
    // whole until the new one is complete.
    const QString existing = write("old.hmiscreen", "old");
    export_screen(screen_record(), project_tags(), existing);
    EXPECT_TRUE(test::read_file(existing).startsWith("{\n"));
    // One entry means that the new bundle took over the old name and that no second file is listed
    // beside it.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1);
}

TEST(BundleNavWarnings, OneLinePerNavigatingButton)
{
    // The mode is matched with its case, so "Screen" gives no line, and neither does close_dialog.
    // Equal buttons are not merged: the two "Go" entries give two lines.
    const Value canvas = parse(R"({"widgets": [
        {"button_mode": "screen", "label": "Go", "target_screen_id": 3},
        {"button_mode": "screen", "label": "Go", "target_screen_id": 3},
        {"button_mode": "close_dialog", "label": "X"},
        {"button_mode": "Screen", "label": "case counts"},
        {"button_mode": "dialog", "widget_id": "ff00", "target_dialog_id": "7"},
        {"button_mode": "screen"}
    ]})");
    // The button is named by its label, then its widget id, then the word "button". The string "7"
    // is shown without quotes, and an absent target as None.
    EXPECT_EQ(canvas_nav_warnings(canvas),
              (QStringList{"\"Go\" navigates to Screen ID 3 -- not included in this bundle.",
                           "\"Go\" navigates to Screen ID 3 -- not included in this bundle.",
                           "\"ff00\" navigates to Dialog ID 7 -- not included in this bundle.",
                           "\"button\" navigates to Screen ID None -- not included in this bundle."}));
    EXPECT_TRUE(canvas_nav_warnings(Value()).isEmpty());
}

TEST(BundleExchange, GridComparisonTable)
{
    const Dict project = parse(R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25,
        "auto_display_sizing": false, "manual_scale": 1.0, "hmi_model_name": "A"})")
                             .as_dict();
    struct Case {
        const char* bundle;
        bool differs;
    };
    // An empty bundle grid does not differ, although the project has every key, while a partly
    // filled one does. Values compare by number, so 21.0 equals 21 and 0 equals false.
    const Case cases[] = {
        {"{}", false},
        {R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25, "auto_display_sizing": false,
             "manual_scale": 1, "hmi_model_name": "B"})", false},  // 1 equals 1.0; the model is not compared
        {R"({"zone_cols": 21.0, "zone_rows": 17, "zone_w": 35, "zone_h": 25, "auto_display_sizing": 0,
             "manual_scale": 1.0})", false},
        {R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25, "auto_display_sizing": false,
             "manual_scale": 1.25})", true},
        {R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25, "auto_display_sizing": false})",
         true},  // a missing key differs from any value
        {R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25, "manual_scale": 1.0})", true},
        {R"({"zone_cols": 22, "zone_rows": 17, "zone_w": 35, "zone_h": 25, "auto_display_sizing": false,
             "manual_scale": 1.0})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundle_grid_differs(parse(c.bundle).as_dict(), project), c.differs) << c.bundle;

    // Numbers keep their written form, so 20.0 is not shortened to 20. An empty model name becomes
    // "(no model)" inside the sentence's own parentheses, hence the double pair.
    EXPECT_EQ(grid_question_text(parse(R"({"zone_cols": 30, "zone_rows": 20.0, "hmi_model_name": ""})").as_dict(),
                                 project),
              "This was designed on a 30x20.0 zone grid ((no model)), but this project currently uses 21x17 (A). "
              "Apply the imported grid to this project? This affects every screen.");
    EXPECT_TRUE(bundle_grid_applicable(project));
    // A grid can be applied only when its zone sizes are present as numbers: here zone_h is
    // absent, and below zone_rows is a string.
    EXPECT_FALSE(bundle_grid_applicable(parse(R"({"zone_cols": 1, "zone_rows": 1, "zone_w": 30})").as_dict()));
    EXPECT_FALSE(bundle_grid_applicable(
        parse(R"({"zone_cols": 1, "zone_rows": "1", "zone_w": 30, "zone_h": 20})").as_dict()));
}

TEST(BundleExchange, NamesAndIdsOfAnImportedRecord)
{
    // The first suggestion carries no number; counting starts at 2 and goes on until the name is
    // free.
    EXPECT_EQ(imported_name_suggestion("Main", {"Main"}), "Main (Imported)");
    EXPECT_EQ(imported_name_suggestion("Main", {"Main", "Main (Imported)"}), "Main (Imported 2)");
    EXPECT_EQ(imported_name_suggestion("Main", {"Main", "Main (Imported)", "Main (Imported 2)"}),
              "Main (Imported 3)");
    // Ids 1, 2 and 4 are taken, so the gap at 3 is used before 5.
    EXPECT_EQ(lowest_free_id(parse(R"([{"screen_id": 1}, {"screen_id": 2}, {"screen_id": 4}])").as_list(),
                             u"screen_id"),
              3);
    EXPECT_EQ(lowest_free_id(parse(R"([{"name": "no id"}])").as_list(), u"screen_id"), 1);
    // 1.0 occupies id 1, but the string "2" occupies nothing, so 2 is still free.
    EXPECT_EQ(lowest_free_id(parse(R"([{"master_id": 1.0}, {"master_id": "2"}])").as_list(), u"master_id"), 2);
    // The result keeps the order of the first list, B before C, and passes over the record without
    // a name.
    EXPECT_EQ(missing_tag_names(parse(R"([{"name": "B"}, {"name": "A"}, {"address": 1}, {"name": "C"}])").as_list(),
                                parse(R"([{"name": "A"}])").as_list()),
              (QStringList{"B", "C"}));
    EXPECT_EQ(with_bundle_extension("/x/Main", ".hmiscreen"), "/x/Main.hmiscreen");
    // The extension is recognised in any case and left as typed, so it is not added twice.
    EXPECT_EQ(with_bundle_extension("/x/Main.HMISCREEN", ".hmiscreen"), "/x/Main.HMISCREEN");
}

TEST(BundleExchange, MessageTexts)
{
    // The members are set by position: included tags, missing tags, navigation warnings.
    // Reordering them in ExportResult would silently change what these texts test.
    const ExportResult plain{{"A", "B"}, {}, {}};
    EXPECT_EQ(export_report_text(screen_words(), "Main", plain), "Exported screen \"Main\" with 2 associated tag(s).");
    const ExportResult full{{}, {"X", "Y"}, {"w1", "w2"}};
    // Each section appears only when its list has entries. A blank line sets it apart, tags are
    // joined by commas, and warnings take one line each.
    EXPECT_EQ(export_report_text(master_words(), "Frame", full),
              "Exported master \"Frame\" with 0 associated tag(s).\n\nWarning -- these referenced tag(s) no "
              "longer exist in this project and were NOT included:\nX, Y\n\nNote -- these buttons' navigation "
              "targets aren't part of this bundle, double-check them after importing elsewhere:\nw1\nw2");
    EXPECT_EQ(import_report_text(screen_words(), "Main (Imported)", {}, {}), "Imported screen \"Main (Imported)\".");
    // The word for the record, "master" or "screen", also changes inside the note, so the whole
    // sentence is checked for both kinds.
    EXPECT_EQ(import_report_text(master_words(), "M", {"T1", "T2"}, {"w"}),
              "Imported master \"M\".\n\nNote -- this master's widgets reference these tag(s), which don't exist "
              "in this project yet (not auto-created) -- add them manually if the master needs to read/write real "
              "values:\nT1, T2\n\nNote -- these buttons' navigation targets weren't part of this bundle, "
              "double-check them:\nw");
    EXPECT_EQ(import_report_text(screen_words(), "S", {"T"}, {}),
              "Imported screen \"S\".\n\nNote -- this screen's widgets reference these tag(s), which don't exist "
              "in this project yet (not auto-created) -- add them manually if the screen needs to read/write real "
              "values:\nT");
    EXPECT_EQ(name_prompt_text(screen_words(), "Main"),
              "A screen named \"Main\" already exists. Enter a name for the imported screen:");
    EXPECT_EQ(name_prompt_text(master_words(), "M"),
              "A master named \"M\" already exists. Enter a name for the imported master:");
    EXPECT_EQ(name_taken_text(master_words(), "M"), "A master named \"M\" already exists.");
    // The system's reason goes on a line of its own, unchanged.
    EXPECT_EQ(write_failed_text("Permission denied"), "Could not write file:\nPermission denied");
}

}  // namespace
}  // namespace hmi::bundles

// The camera's record: its keys in order with their defaults, the round
// trip, and the migration of the older single-program teach keys.
#include "camera_fixture.h"

#include "project/camera_widget_records.h"
#include "project/widget_records.h"

namespace hmi::test {

namespace {

// Cuts off the keys common to all widgets, which are written before source_type. It depends on
// Dict keeping insertion order, and gives an empty Dict if source_type is absent.
Dict camera_part(const Dict& record)
{
    Dict out;
    bool past_common = false;
    for (const auto& [key, value] : record) {
        if (key == u"source_type")
            past_common = true;
        if (past_common)
            out.set(key, value);
    }
    return out;
}

// Comparing the compact text makes the order of the keys count as well as their values.
QByteArray json(const Value& v) { return json_dump_compact(v); }

}  // namespace

TEST(CameraRecord, ANewCameraWritesEveryKeyInOrderWithItsDefault)
{
    CameraWidget w;
    EXPECT_EQ(w.widget_label, u"Camera");
    EXPECT_EQ(w.size(), QSize(240, 180));
    EXPECT_TRUE(w.edit_mode());
    EXPECT_EQ(w.status(), u"idle");
    const Dict record = w.to_dict();
    EXPECT_EQ(record.get(u"type").as_string(), u"CameraWidget");
    Dict expected;
    for (const KeyDefault& k : camera_keys()) {
        // These three belong to the common keys in front of source_type, so camera_part drops them
        // from the written record too.
        if (k.key != u"w" && k.key != u"h" && k.key != u"label")
            expected.set(k.key, k.def);
    }
    // Pins the size of the key table: a key added to or removed from camera_keys() has to be
    // matched here.
    EXPECT_EQ(expected.size(), 56);
    EXPECT_EQ(json(Value(camera_part(record))), json(Value(expected)));
    // The record table the builders read agrees with the widget.
    EXPECT_EQ(json(Value(default_widget_record(u"CameraWidget").deep_copy())).contains("\"source_type\""), true);
}

// The constructor's "Camera" and 240x180 do not survive a load: common keys missing from the
// record fall back to the base widget's values. The fixture's camera() loads a record as well, so
// its widgets are 120x80 unless the record gives a size.
TEST(CameraRecord, ReadingAnEmptyRecordGivesTheDefaultsAndTheBaseLabelAndSize)
{
    CameraWidget w;
    w.from_dict(Dict());
    EXPECT_EQ(w.widget_label, u"Widget");
    EXPECT_EQ(w.size(), QSize(120, 80));
    EXPECT_EQ(json(Value(camera_part(w.to_dict()))), json(Value(camera_part(CameraWidget().to_dict()))));
}

TEST(CameraRecord, EveryKeyComesBackAsStoredUnknownProgramKeysIncluded)
{
    // The values are odd on purpose: an unknown source type, a padded URL, an interval of 0, a
    // number held as text and an active index of 7 with one program. Loading must not trim, clamp
    // or convert them, or saving a screen would change it.
    const Value stored = json_parse(QByteArrayLiteral(R"({
        "source_type": "Netwerk Camera", "network_url": " rtsp://cam/1 ", "usb_index": 2,
        "scale_mode": "Zoom", "vision_interval_frames": 0, "distance_mm_per_px": 0.25,
        "count_roi_w": "12", "vision_trigger_mode": "Sometimes",
        "teach_programs": [{"name": "P", "master_image": "abc", "regions": [{"x": 1, "extra": [1, 2]}],
                            "result_tag": "", "score_tag": "", "future_key": {"a": 1}}],
        "teach_active_program_index": 7})"));
    CameraWidget a;
    a.from_dict(stored.as_dict());
    const Dict written = a.to_dict();
    for (const auto& [key, value] : stored.as_dict())
        EXPECT_EQ(json(written.get(key)), json(value)) << key.toStdString();
    CameraWidget b;
    b.from_dict(written);
    // A second pass over the full record must change nothing, defaults filled in by the first pass
    // included.
    EXPECT_EQ(json(Value(b.to_dict())), json(Value(written)));
}

// The older keys become one program only without teach_programs.
TEST(CameraRecord, OlderTeachKeysMigrateOnlyWithoutTeachPrograms)
{
    struct Case {
        const char* name;
        const char* record;
        const char* programs;
    };
    // In the second case name, tolerance and match_tag are replaced where they stand (99 becomes
    // 35, "t" becomes empty), while match_threshold and score_tag are missing and go to the end.
    // The first case shows the fallbacks 20 and 60.0. A teach_programs key that is present, even
    // as null, blocks the migration and is written back as an empty list.
    const Case cases[] = {
        {"migrated", R"({"teach_master_image": "M", "teach_region": {"x": 1, "y": 2, "w": 3, "h": 4}})",
         R"([{"name":"Program 1","master_image":"M","regions":[{"x":1,"y":2,"w":3,"h":4,"name":"Region 1",)"
         R"("tolerance":20,"match_threshold":60.0,"score_tag":"","match_tag":""}],"result_tag":"","score_tag":""}])"},
        {"region keys overwritten",
         R"({"teach_master_image": "M", "teach_region": {"name": "mine", "x": 5, "tolerance": 99, "match_tag": "t"},
             "teach_color_tolerance": 35, "teach_match_threshold": 70.5, "teach_score_tag": "S"})",
         R"([{"name":"Program 1","master_image":"M","regions":[{"name":"Region 1","x":5,"tolerance":35,)"
         R"("match_tag":"","match_threshold":70.5,"score_tag":"S"}],"result_tag":"","score_tag":""}])"},
        {"null list", R"({"teach_programs": null, "teach_master_image": "M", "teach_region": {"x": 1}})", "[]"},
        {"empty list", R"({"teach_programs": [], "teach_master_image": "M", "teach_region": {"x": 1}})", "[]"},
        {"no master", R"({"teach_master_image": "", "teach_region": {"x": 1}})", "[]"},
        {"no region", R"({"teach_master_image": "M"})", "[]"},
    };
    for (const Case& c : cases) {
        CameraWidget w;
        w.from_dict(json_parse(QByteArray(c.record)).as_dict());
        const Dict out = w.to_dict();
        // The expected text goes through the same parser and writer, so its layout does not
        // matter, but its key order does.
        EXPECT_EQ(json(out.get(u"teach_programs")), json(json_parse(QByteArray(c.programs)))) << c.name;
        for (const char* old : {"teach_master_image", "teach_region", "teach_color_tolerance"})
            EXPECT_FALSE(out.contains(QString::fromLatin1(old))) << c.name;
    }
}

// The teach tools change a program in place: a record taken before (an undo
// snapshot, a saved screen) keeps the programs it was taken with.
TEST(CameraRecord, ARecordTakenBeforeAProgramIsSavedAgainKeepsTheOldProgram)
{
    CameraWidget w;
    w.from_dict(json_parse(QByteArray(R"({"teach_programs": [{"name": "P", "master_image": "OLD"}]})")).as_dict());
    // Must be taken before the save; if it shared the list or its programs with the widget, both
    // changes below would show up in it.
    const Dict before = w.to_dict();
    Dict program;
    program.set(QStringLiteral("name"), Value(QStringLiteral("P")));
    program.set(QStringLiteral("master_image"), Value(QStringLiteral("NEW")));
    CameraWidgetProbe::save_teach_program(w, program);
    // Writes straight into the stored program, the second way a shared copy could be altered.
    w.teach_programs[0].as_dict().set(QStringLiteral("score_tag"), Value(QStringLiteral("S")));
    EXPECT_EQ(json(before.get(u"teach_programs")), QByteArray(R"([{"name":"P","master_image":"OLD"}])"));
    EXPECT_EQ(json(w.to_dict().get(u"teach_programs")),
              QByteArray(R"([{"name":"P","master_image":"NEW","score_tag":"S"}])"));
}

}  // namespace hmi::test

// The delete-safety reference scan over a project document, without a window.
#include "features/xref/core/tag_references.h"

#include "core/json.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi;

// Loads a JSON project into a ProjectDocument and checks which texts the reference scan gives for
// chosen tag names. The text goes through project(), then scan() points a ReferenceScanSource at
// the document and runs find_tag_references, and show() flattens the resulting map so that a whole
// result compares as one string. A second test sets the source's optional fields by hand, in place
// of scan(), to stand for unsaved edits and added scan areas. The last tests call
// widget_record_tags and ReferenceCollector directly, without a document.
ProjectDocument project(const char* json)
{
    return load_project_document(QByteArray(json), QStringLiteral("Plant.hmi")).document;
}

// "name: text | text; name: text" in map order.
std::string show(const TagReferenceMap& refs)
{
    // A name without references has no entry in the map, so it prints nothing at all, and a scan
    // that finds nothing gives an empty string. Texts of one name are split by " | ", names by ";
    // ".
    QStringList parts;
    for (const auto& [name, texts] : refs)
        parts << name + QStringLiteral(": ") + texts.join(QStringLiteral(" | "));
    return parts.join(QStringLiteral("; ")).toStdString();
}

std::string scan(const ProjectDocument& doc, const QStringList& names)
{
    // Only the document is set, so the stored widgets of screens and masters are what gets
    // scanned. The source holds a plain pointer, so the document has to outlive the call.
    ReferenceScanSource source;
    source.doc = &doc;
    return show(find_tag_references(names, source));
}

// Names recur on purpose: Level stands in two transitions, a log and the watch list, and Lamp on a
// screen, in a master and in a widget of unknown type. Both document tests spell out texts built
// from this project, so a changed name or an added reference here shifts their expected strings.
const char* const PLANT = R"({
  "screen_nav_tag": "Nav",
  "screens": [
    {"screen_id": 1, "name": "Main", "canvas": {"widgets": [
      {"type": "NumericDisplay", "name": "Speed", "tag_name": "Motor1.Speed", "visibility_tag": "Motor1.Speed"},
      {"type": "NumericDisplay", "name": "Speed", "tag_name": "Motor1.Speed"},
      {"type": "Indicator", "widget_id": "w7", "tag_name": "Lamp"},
      {"type": "NoSuchWidget", "tag_name": "Lamp"},
      {"type": "ValveWidget", "name": "", "write_tag_name": "Valve.Cmd"}]}}],
  "masters": [{"master_id": 1, "name": "Frame", "canvas": {"widgets": [{"type": "StaticLabel", "name": "T", "visibility_tag": "Lamp"}]}}],
  "dialogs": [{"dialog_id": 1, "name": "Alarm", "auto_open_tag": "Alarm.Open", "canvas": {}}],
  "reports": [{"name": "Shift", "trigger_tag": "Shift.Go", "name_tag": "Shift.Name"}],
  "logic_routines": [{"name": "Main", "var_bindings": {"speed": "Motor1.Speed", "spd2": "Motor1.Speed"}}],
  "sequences": [{"name": "Fill", "start_condition": [{"tag1": "Start", "opr": "=", "tag2": "1"}, {"tag1": "Start"}],
                 "steps": [{"step_number": 10, "name": "Open", "time_tag": "Fill.T", "timeout_tag": "Fill.TO",
                            "on_activate": [{"tag1": "Valve.Cmd"}], "while_active": [{"tag1": "Valve.Cmd"}],
                            "transitions": [{"terms": [{"tag1": "Level"}]}, {"terms": [{"tag1": "Level"}]}]}]}],
  "data_logging_configs": [{"name": "Log", "tags": ["Level"], "log_trigger_tag": "Log.Go",
                            "tag_decimals": {"Temp": 1}}],
  "recipes": [{"name": "R1", "tags": ["Setpoint"], "save_trigger_tag": "R.Save", "tag_descriptions": {"Setpoint": "x"}}],
  "data_transfers": [{"name": "Copy", "tag_a": "A", "tag_b": "B", "trigger_tag": "Copy.Go", "enabled": false}],
  "io_diagnosis_watch": ["Level", "Temp"],
  "device_io_modules": [{"device_id": "d1", "name": "Pump", "poll_enable_tag": "Pump.Enable"}],
  "tags": [{"name": "Word"}, {"name": "Bit0", "bit_of_tag": "Word"}, {"name": "Bit1", "bit_of_tag": "Word"}]
})";

TEST(TagReferences, EveryPlaceOfTheProjectWithItsText)
{
    const ProjectDocument doc = project(PLANT);
    // Expected strings follow the order in which the scan first meets each name, not the order
    // asked for or the alphabet. Log.Go comes before Temp because the log's trigger is met before
    // its decimals, and Temp's texts then stay together although the watch list is reached later.
    const struct {
        QStringList names;
        const char* expected;
    } cases[] = {
        // One text per widget (not per field); two widgets alike give two texts.
        {{"Motor1.Speed"},
         "Motor1.Speed: Screen \"Main\": NumericDisplay \"Speed\" | Screen \"Main\": NumericDisplay \"Speed\" | "
         "Logic Editor: routine \"Main\" -- variable \"speed\" bound to this tag | "
         "Logic Editor: routine \"Main\" -- variable \"spd2\" bound to this tag"},
        // The widget id names a widget without a name; an unknown type has no hits.
        {{"Lamp"}, "Lamp: Screen \"Main\": Indicator \"w7\" | Master Template \"Frame\": StaticLabel \"T\""},
        {{"Valve.Cmd"},
         "Valve.Cmd: Screen \"Main\": ValveWidget \"widget\" | Sequence Designer: sequence \"Fill\", step #10 "
         "\"Open\" -- an action (ON ACTIVATE/WHILE ON/ON DEACTIVATE)"},
        {{"Alarm.Open", "Shift.Go", "Shift.Name"},
         "Alarm.Open: Dialog \"Alarm\": Auto-Open Tag; Shift.Go: Report \"Shift\": Trigger Tag; "
         "Shift.Name: Report \"Shift\": Name Tag"},
        {{"Start", "Fill.T", "Fill.TO"},
         "Start: Sequence Designer: sequence \"Fill\" -- Start Condition; Fill.T: Sequence Designer: sequence "
         "\"Fill\", step #10 \"Open\" -- Time Tag; Fill.TO: Sequence Designer: sequence \"Fill\", step #10 "
         "\"Open\" -- TimeOut Tag"},
        {{"Level"},
         "Level: Sequence Designer: sequence \"Fill\", step #10 \"Open\" -- a transition condition | "
         "Sequence Designer: sequence \"Fill\", step #10 \"Open\" -- a transition condition | "
         "Data Logging: data log \"Log\" -- tag list | IO Diagnosis: watch list"},
        {{"Log.Go", "Temp"},
         "Log.Go: Data Logging: data log \"Log\" -- Log Trigger Tag; Temp: Data Logging: data log \"Log\" -- "
         "Tag Decimals | IO Diagnosis: watch list"},
        {{"Setpoint", "R.Save"},
         "Setpoint: Recipes: recipe \"R1\" -- tag list | Recipes: recipe \"R1\" -- Tag Descriptions; "
         "R.Save: Recipes: recipe \"R1\" -- Save Trigger Tag"},
        // A disabled transfer counts all the same.
        {{"A", "B", "Copy.Go"},
         "A: Data Transfer \"Copy\": Tag A/Tag B; B: Data Transfer \"Copy\": Tag A/Tag B; "
         "Copy.Go: Data Transfer \"Copy\": Trigger Tag"},
        {{"Nav"}, "Nav: Screen Navigation Tag (project settings)"},
        {{"Pump.Enable"}, "Pump.Enable: Data Exchange: device \"Pump\" -- Polling Enable Tag"},
        // Deleting a source with its dependents still reports the source.
        {{"Word", "Bit0", "Bit1"}, "Word: Bit-of-tag source for: Bit0, Bit1"},
        // Exact, whole names; a name given twice is scanned once; none: no key.
        {{"motor1.speed", "Motor1", "Nothing", "Lamp", "Lamp"},
         "Lamp: Screen \"Main\": Indicator \"w7\" | Master Template \"Frame\": StaticLabel \"T\""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // The joined names appear in a failure message, which tells the cases apart since they
        // share one EXPECT_EQ.
        SCOPED_TRACE(c.names.join(u',').toStdString());
        EXPECT_EQ(scan(doc, c.names), c.expected);
    }
}

TEST(TagReferences, TheCanvasStateAndTheHooksOfLaterSubsystemsCount)
{
    const ProjectDocument doc = project(PLANT);
    ReferenceScanSource source;
    source.doc = &doc;
    // The shown screen's unsaved widgets replace its stored ones; the live
    // master layer replaces its master's stored widgets.
    source.current_screen = 0;
    // current_screen is a position in the screens list, while live_master_id below is matched with
    // master_id: screen "Main" has the id 1 but is reached here as 0.
    source.current_screen_widgets = json_parse(R"([{"type": "Indicator", "name": "New", "tag_name": "Fresh"}])").as_list();
    source.live_master_id = Value(1);
    // An empty list still counts as the live state: the stored StaticLabel of master 1 is no
    // longer scanned, so Lamp loses that hit too.
    source.live_master_widgets = List();
    // The hook supplies the tag pairs of a transfer and ignores the record it is given. The pair
    // with the element names is what makes B.x a reference, although the project text holds only A
    // and B.
    source.data_transfer_pairs = [](const Dict&) {
        return std::vector<std::pair<QString, QString>>{{"A", "B"}, {"A.x", "B.x"}};
    };
    // An added area receives the same collector as the built-in ones. wanted_among narrows its
    // names to those asked for, so an area may offer every tag it uses without creating entries
    // nobody wanted.
    source.extra_areas.push_back([](const ProjectDocument&, ReferenceCollector& refs) {
        refs.add(refs.wanted_among({QStringLiteral("Fresh")}), QStringLiteral("Ladder: rung 1"));
    });
    // Lamp is asked for but absent, since both of its places were replaced. Motor1.Speed keeps
    // only its two routine bindings, and it precedes B.x because routines are scanned before
    // transfers. Fresh has its widget text first and the added area's text after it.
    EXPECT_EQ(show(find_tag_references({"Fresh", "Lamp", "B.x", "Motor1.Speed"}, source)),
              "Fresh: Screen \"Main\": Indicator \"New\" | Ladder: rung 1; Motor1.Speed: Logic Editor: routine "
              "\"Main\" -- variable \"speed\" bound to this tag | Logic Editor: routine \"Main\" -- variable "
              "\"spd2\" bound to this tag; B.x: Data Transfer \"Copy\": Tag A/Tag B (UDT element)");
}

TEST(TagReferences, RecordTagsOfAWidget)
{
    const auto tags = [](const char* json) {
        // The names come back as a set without a fixed order, so they are sorted before being
        // joined.
        QStringList out = widget_record_tags(json_parse(json).as_dict()).values();
        out.sort();
        return out.join(u',').toStdString();
    };
    // The empty visibility_tag gives no name, and other_tag is left out although its key looks
    // like a tag field: the known fields decide, not the spelling.
    EXPECT_EQ(tags(R"({"type": "CameraWidget", "tag_name": "A", "count_tag": "B", "teach_program_select_tag": "C",
                      "visibility_tag": "", "other_tag": "D"})"),
              "A,B,C");
    // A record with an unknown type, or with none, yields no tags even when it has a filled
    // tag_name.
    EXPECT_EQ(tags(R"({"type": "Gadget", "tag_name": "A"})"), "");
    EXPECT_EQ(tags(R"({"tag_name": "A"})"), "");
}

}  // namespace

// A delete-safety scan of many names (an array shrink, a UDT edit) finds
// each name's entry by its name: the work per reference stays the same
// whether 200 or 2,000 names were found before, and the entries keep the
// order of first reference with each name's texts together.
TEST(TagReferences, TheCollectorsWorkPerReferenceDoesNotGrowWithTheNamesFound)
{
    for (const int names : {200, 2000}) {
        QSet<QString> wanted;
        for (int i = 0; i < names; ++i)
            wanted.insert(QStringLiteral("Tag_%1").arg(i));
        // The collector records only names from this set. The hmi names are still visible here
        // because the using directive inside the unnamed namespace above carries over to the rest
        // of the file.
        ReferenceCollector refs(wanted);
        std::size_t given = 0;
        // The passes form the outer loop, so from the second pass on each add must find an
        // existing entry among all the names. Adding one name three times in a row would not show
        // a search that slows down as the map grows.
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < names; ++i) {
                refs.add({QStringLiteral("Tag_%1").arg(i)}, QStringLiteral("place %1").arg(pass));
                ++given;
            }
        }
        // One comparison per add is demanded exactly: 600 for 200 names and 6000 for 2000.
        // Counting comparisons keeps the result independent of the machine's speed.
        EXPECT_EQ(refs.entries_compared(), given) << names << " names";
        const TagReferenceMap found = refs.take();
        // This must stop the test on a mismatch, because the lines below index into the result.
        ASSERT_EQ(found.size(), std::size_t(names));
        EXPECT_EQ(found.front().first, QStringLiteral("Tag_0"));
        EXPECT_EQ(found.back().first, QStringLiteral("Tag_%1").arg(names - 1));
        EXPECT_EQ(found[7].second, (QStringList{"place 0", "place 1", "place 2"}));
    }
}

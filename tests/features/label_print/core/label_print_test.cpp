// The label printing core: the assignment, the watch's start over the
// engine's factory, the status, the label side's tag access, the discovery
// file and where the label designer starts.
#include "features/label_print/core/label_print.h"

#include "core/error_log.h"
#include "core/json.h"
#include "project/project_document.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;

// What a label engine's factory was given; it builds a watch that only
// records its start and stop.
struct FakeEngine {
    // The watch refers back to the FakeEngine that built it, so that engine must outlive the
    // watch. Its counters can still be read after the watch itself is gone.
    struct Watch : LabelWatch {
        explicit Watch(FakeEngine& e) : engine(e) {}
        void start() override { ++engine.started; }
        void stop() override { ++engine.stopped; }
        Dict status() const override { return Dict{{"running", Value(true)}, {"print_count", Value(3)}}; }
        bool wait_finished(std::chrono::milliseconds) const override { return true; }
        FakeEngine& engine;
    };
    WatchFactory factory()
    {
        // The lambda captures this, so the FakeEngine must neither move nor end while the factory
        // is in use.
        return [this](const Dict& project, const QString& id,
                      const std::shared_ptr<const EngineContext>&) -> std::unique_ptr<LabelWatch> {
            // Project and id are recorded before the printer check, so a rejected project still
            // leaves its trace here.
            projects.push_back(project);
            ids << id;
            // This throw is how a test reaches the path where the file was read well but the
            // engine turns its content down.
            if (!project.contains(u"printer"))
                throw std::runtime_error("the label project has no printer connection");
            return std::make_unique<Watch>(*this);
        };
    }
    std::vector<Dict> projects;
    QStringList ids;
    int started = 0;
    int stopped = 0;
};

// Builds the nested shape that hmi_label_tags reads: plc with its connection type, its trigger
// address and a list of tag maps. With printer set to false the key is missing altogether, which
// makes the fake factory throw.
Dict hmi_label(const QString& trigger, const QStringList& addresses, bool printer = true)
{
    List tags;
    for (const QString& a : addresses)
        tags.append(Value(Dict{{"address", Value(a)}}));
    Dict plc{{"connection", Value(Dict{{"plc_type", Value("hmi")}})},
             {"trigger", Value(Dict{{"address", Value(trigger)}})},
             {"tags", Value(tags)}};
    Dict project{{"plc", Value(plc)}};
    if (printer)
        project.set(u"printer"_s, Value(Dict{{"host", Value("127.0.0.1")}}));
    return project;
}

// Logging is global state, so it is reset before it is pointed at the temporary folder and again
// at the end. The destructor body runs before dir_ is destroyed, so the reset comes while the
// folder still exists.
class LogFile {
public:
    LogFile()
    {
        detail::reset_logging_for_tests();
        setup_logging(dir_.path(), u"test"_s);
    }
    ~LogFile() { detail::reset_logging_for_tests(); }
    // Reads the file anew on each call, so a test can look at the log several times as it grows.
    QString text() const { return QString::fromUtf8(test::read_file(dir_.filePath(u"error.log"_s))); }

private:
    QTemporaryDir dir_;
};

TEST(LabelPrint, NamesOfTheWatchAndTheProject)
{
    // Without a path both names fall back to fixed words. With one, the id keeps the whole file
    // name, while the display name loses the folder and only the last suffix: "Line1.v2.hmi" gives
    // "Line1.v2".
    EXPECT_EQ(watch_id(std::nullopt), u"hmi:project"_s);
    EXPECT_EQ(display_name(std::nullopt), u"Untitled"_s);
    EXPECT_EQ(watch_id(u"/srv/panels/Line1.hmi"_s), u"hmi:Line1.hmi"_s);
    EXPECT_EQ(display_name(u"/srv/panels/Line1.hmi"_s), u"Line1"_s);
    EXPECT_EQ(display_name(u"Line1.v2.hmi"_s), u"Line1.v2"_s);
}

TEST(LabelPrint, TheAssignmentRoundTripsThroughTheProjectKeys)
{
    ProjectDocument doc = blank_project(List());
    EXPECT_FALSE(LabelSetup::from_document(doc).assigned());
    LabelSetup s;
    s.data = hmi_label(u"A"_s, {});
    s.name = u"Box"_s;
    s.write_to(doc);
    // A setup that holds only a stored copy still writes the path key, and reading it back must
    // give an unset path.
    EXPECT_EQ(doc.get(u"label_project_path"), Value(QString()));
    const LabelSetup back = LabelSetup::from_document(doc);
    EXPECT_TRUE(back.assigned());
    EXPECT_FALSE(back.path);
    EXPECT_EQ(back.name, u"Box"_s);
    // Writing an unassigned setup has to clear what the earlier write left, or the old label would
    // come back on the next read.
    LabelSetup().write_to(doc);
    EXPECT_TRUE(doc.get(u"label_project").is_null());
    EXPECT_FALSE(LabelSetup::from_document(doc).assigned());
}

TEST(LabelPrint, HmiLabelsSubscribeTheTriggerThenTheirTags)
{
    // The trigger A comes first, then the tags in their own order. The entry without an address is
    // dropped, but the second A stays: duplicates are not removed here.
    EXPECT_EQ(hmi_label_tags(hmi_label(u"A"_s, {u"B"_s, QString(), u"A"_s})), (QStringList{u"A"_s, u"B"_s, u"A"_s}));
    Dict own_plc = hmi_label(u"A"_s, {u"B"_s});
    // This trigger has an address too, so the empty result below shows that addresses of another
    // plc_type are not taken as HMI tags.
    own_plc.set(u"plc"_s, Value(Dict{{"connection", Value(Dict{{"plc_type", Value("s7")}})},
                                     {"trigger", Value(Dict{{"address", Value("DB1.DBX0.0")}})}}));
    EXPECT_TRUE(hmi_label_tags(own_plc).isEmpty());
    EXPECT_TRUE(hmi_label_tags(Dict()).isEmpty());
}

TEST(LabelPrint, WithoutTheEngineOnlyANonSilentStartSaysSo)
{
    LogFile log;
    LabelSetup s;
    s.path = u"label.json"_s;
    // A null factory pointer means that there is no label engine. The silent start then gives
    // neither a watch nor a warning.
    const StartOutcome silent = start_watch(s, QString(), true, nullptr, u"hmi:project"_s);
    EXPECT_FALSE(silent.watch);
    EXPECT_FALSE(silent.warning);
    const StartOutcome shown = start_watch(s, QString(), false, nullptr, u"hmi:project"_s);
    ASSERT_TRUE(shown.warning);
    // Only the start and the end of the text are compared, because the part between them is not
    // fixed by this test.
    EXPECT_TRUE(shown.warning->startsWith(
        u"label_engine is not available \u2014 check its dependencies are installed (see "_s));
    EXPECT_TRUE(shown.warning->endsWith(u")."_s));
    // Nothing assigned: nothing at all, also with an engine.
    FakeEngine engine;
    // The factory needs a name of its own because start_watch takes it by pointer.
    const WatchFactory f = engine.factory();
    EXPECT_FALSE(start_watch(LabelSetup(), QString(), false, &f, u"x"_s).warning);
    // No recorded id means that the factory was not even called, which is more than a missing
    // watch would show.
    EXPECT_EQ(engine.ids.size(), 0);
    // Covers all three starts above: a missing engine is reported through the warning and is not
    // logged.
    EXPECT_FALSE(log.text().contains(u"label"_s));
}

TEST(LabelPrint, StartReadsTheFileOrFallsBackToTheStoredCopy)
{
    QTemporaryDir dir;
    // The file names Go and Lot while the stored copy names Old, so the subscribe list tells which
    // of the two was used.
    ASSERT_TRUE(test::write_file(dir.filePath(u"label.json"_s), json_dump(Value(hmi_label(u"Go"_s, {u"Lot"_s})))));
    FakeEngine engine;
    const WatchFactory f = engine.factory();
    LogFile log;

    // A relative path is taken against the project's folder; the file's
    // content becomes the stored copy.
    LabelSetup s;
    s.path = u"label.json"_s;
    s.data = hmi_label(u"Old"_s, {});
    StartOutcome from_file = start_watch(s, dir.path(), true, &f, u"hmi:Line1.hmi"_s);
    ASSERT_TRUE(from_file.watch);
    // start_watch starts the watch itself; the caller receives it already running and must not
    // start it again.
    EXPECT_EQ(engine.started, 1);
    ASSERT_TRUE(from_file.read_from_file);
    // The content read is handed back in read_from_file, for the caller to store. The setup passed
    // in is left as it was, since the loop below still gets Old from it.
    EXPECT_EQ(from_file.read_from_file->get(u"plc").as_dict().get(u"trigger"), Value(Dict{{"address", Value("Go")}}));
    EXPECT_EQ(from_file.subscribe, (QStringList{u"Go"_s, u"Lot"_s}));
    EXPECT_EQ(engine.ids, QStringList{u"hmi:Line1.hmi"_s});

    // Gone, broken or not there at all: the stored copy, with one INFO line.
    ASSERT_TRUE(test::write_file(dir.filePath(u"broken.json"_s), "{\"plc\": "));
    // One path is relative and has no file, the other is absolute and holds JSON that breaks off.
    // Both must end in the same fallback.
    for (const QString& path : {u"missing.json"_s, dir.filePath(u"broken.json"_s)}) {
        s.path = path;
        const StartOutcome copy = start_watch(s, dir.path(), true, &f, u"hmi:project"_s);
        EXPECT_TRUE(copy.watch) << qPrintable(path);
        // Stays unset on a fallback, so the caller does not mistake the old copy for newly read
        // content.
        EXPECT_FALSE(copy.read_from_file);
        EXPECT_EQ(copy.subscribe, QStringList{u"Old"_s});
        EXPECT_FALSE(copy.warning);
    }
    EXPECT_TRUE(log.text().contains(u"; using the copy saved in the HMI project"_s));

    // Without a copy the start fails: logged, and shown unless silent.
    s.data.reset();
    // The path is relative again, and the log line checked below must hold the full path it was
    // resolved to.
    s.path = u"missing.json"_s;
    const StartOutcome failed = start_watch(s, dir.path(), false, &f, u"hmi:project"_s);
    EXPECT_FALSE(failed.watch);
    ASSERT_TRUE(failed.warning);
    EXPECT_TRUE(failed.warning->startsWith(u"Could not start label print watch:\n"_s));
    EXPECT_TRUE(log.text().contains(u"Label print watch could not start ("_s + dir.filePath(u"missing.json"_s)));
}

TEST(LabelPrint, ARejectedLabelKeepsItsTagsSubscribedAndItsCopy)
{
    QTemporaryDir dir;
    // The file is valid JSON and is read without trouble; only the factory refuses it, for want of
    // the printer key.
    ASSERT_TRUE(test::write_file(dir.filePath(u"label.json"_s),
                                 json_dump(Value(hmi_label(u"Go"_s, {u"Lot"_s}, /*printer=*/false)))));
    FakeEngine engine;
    const WatchFactory f = engine.factory();
    LabelSetup s;
    s.path = dir.filePath(u"label.json"_s);
    // The project folder can be empty here because the label path is already absolute.
    const StartOutcome out = start_watch(s, QString(), true, &f, u"hmi:project"_s);
    EXPECT_FALSE(out.watch);
    EXPECT_FALSE(out.warning);  // silent
    // The tags are still handed over although no watch came into being, so the caller can
    // subscribe them all the same.
    EXPECT_EQ(out.subscribe, (QStringList{u"Go"_s, u"Lot"_s}));
    EXPECT_TRUE(out.read_from_file);
}

TEST(LabelPrint, StatusWithAndWithoutAWatch)
{
    LabelSetup copy_only;
    copy_only.data = hmi_label(u"A"_s, {});
    copy_only.name = u"Label"_s;
    // A null status means that no watch exists. The record still has all six keys in a fixed
    // order, so a reader need not test for missing ones.
    const Dict none = print_status(copy_only, nullptr);
    EXPECT_EQ(none.keys(), (QStringList{u"assigned"_s, u"name"_s, u"from_file"_s, u"running"_s, u"print_count"_s,
                                        u"last_error"_s}));
    EXPECT_EQ(none.get(u"assigned"), Value(true));
    EXPECT_EQ(none.get(u"from_file"), Value(false));
    EXPECT_EQ(none.get(u"running"), Value(false));
    EXPECT_EQ(none.get(u"print_count"), Value(0));
    EXPECT_TRUE(none.get(u"last_error").is_null());

    // running arrives as the number 1 here and must match a plain true in the finished record.
    const Dict watch{{"running", Value(1)}, {"print_count", Value(7)}, {"last_error", Value("paper out")}};
    LabelSetup file;
    file.path = u"l.json"_s;
    const Dict running = print_status(file, &watch);
    EXPECT_EQ(running.get(u"from_file"), Value(true));
    EXPECT_EQ(running.get(u"running"), Value(true));
    EXPECT_EQ(running.get(u"print_count"), Value(7));
    EXPECT_EQ(running.get(u"last_error"), Value("paper out"));
    // An empty status is not the same as a null one: the watch exists but reports nothing, and
    // print_count still falls back to 0.
    const Dict bare;
    EXPECT_EQ(print_status(file, &bare).get(u"print_count"), Value(0));
}

// The same list handed over again is not copied again; a record written in
// place, one added or one taken away since is seen.
TEST(LabelPrint, TheViewFollowsEveryChangeOfAListHandedOverAgain)
{
    // The test leans on Dict being a shared handle: count and the record inside tags are one
    // object, so writing through count changes the list's content without touching the list.
    LabelTagView view;
    Dict count{{"name", Value("Count")}, {"data_type", Value("INT")}, {"description", Value("c")}};
    List tags{Value(count), Value(Dict{{"name", Value("Flag")}})};
    // Joins the records as name=description in their order, so one comparison shows content, order
    // and any entry left out.
    const auto described = [&view] {
        QStringList out;
        for (const Value& r : bridge_tag_records(view))
            out << r.as_dict().get(u"name").to_text() + u'=' + r.as_dict().get(u"description").to_text();
        return out.join(u',');
    };
    view.set_tags(tags);
    view.set_tags(tags);
    EXPECT_EQ(described(), u"Count=c,Flag="_s);
    // The list keeps its size and its elements here, so comparing those alone would miss the new
    // description.
    count.set(u"description"_s, Value("pieces"));
    view.set_tags(tags);
    EXPECT_EQ(described(), u"Count=pieces,Flag="_s);
    tags.append(Value(Dict{{"name", Value("Speed")}}));
    view.set_tags(tags);
    EXPECT_EQ(described(), u"Count=pieces,Flag=,Speed="_s);
    bool subscribe = false;
    // The lookup by name has to follow the list as well as the records do. A tag that is known but
    // has no value yet reads as an empty text, not as an error.
    EXPECT_EQ(bridge_read_tag(u"Speed"_s, view, &subscribe), Value(QString()));
    tags.remove_at(0);
    view.set_tags(tags);
    EXPECT_EQ(described(), u"Flag=,Speed="_s);
    // A removed tag must also vanish from the lookup by name, or it would go on being answered.
    EXPECT_THROW(bridge_read_tag(u"Count"_s, view, &subscribe), TagNotFound);
    // A new list, as a connect's merge makes: the same records at their
    // places, then others; then one of the records it continues written in
    // place; then one replaced at its place.
    Dict speed = tags[1].as_dict();
    // The first two entries are the same record objects as in tags. The 5 is no map and is passed
    // over, so four entries give three records.
    List merged{tags[0], tags[1], Value(5), Value(Dict{{"name", Value("Level")}, {"description", Value("l")}})};
    view.set_tags(merged);
    EXPECT_EQ(described(), u"Flag=,Speed=,Level=l"_s);
    // speed was taken from the old list, yet the write must show through merged, which holds the
    // same record.
    speed.set(u"description"_s, Value("rpm"));
    view.set_tags(merged);
    EXPECT_EQ(described(), u"Flag=,Speed=rpm,Level=l"_s);
    // Only the first place gets a new record; the other three are carried on. Flag must then be
    // unknown although the list is as long as before.
    List replaced{Value(Dict{{"name", Value("Flow")}}), merged[1], merged[2], merged[3]};
    view.set_tags(replaced);
    EXPECT_EQ(described(), u"Flow=,Speed=rpm,Level=l"_s);
    EXPECT_THROW(bridge_read_tag(u"Flag"_s, view, &subscribe), TagNotFound);
    // The same list growing a tag at a time, past any depth of lists kept.
    QString expected = described();
    // set_tags runs after every single append, giving twelve lists that each continue the last,
    // from More0 to More11. The expected text grows in step.
    for (int i = 0; i < 12; ++i) {
        replaced.append(Value(Dict{{"name", Value(QStringLiteral("More%1").arg(i))}}));
        view.set_tags(replaced);
        expected += QStringLiteral(",More%1=").arg(i);
    }
    EXPECT_EQ(described(), expected);
    // The newest tag and one from far earlier must both be found.
    EXPECT_EQ(bridge_read_tag(u"More11"_s, view, &subscribe), Value(QString()));
    EXPECT_EQ(bridge_read_tag(u"Speed"_s, view, &subscribe), Value(QString()));
    // Then one of the first records replaced, and one of them removed.
    replaced[0] = Value(Dict{{"name", Value("Flux")}, {"description", Value("f")}});
    view.set_tags(replaced);
    // Flow had no description and Flux has "f", so the exchanged piece includes the text after the
    // equals sign.
    expected.replace(u"Flow="_s, u"Flux=f"_s);
    EXPECT_EQ(described(), expected);
    EXPECT_THROW(bridge_read_tag(u"Flow"_s, view, &subscribe), TagNotFound);
    // Removing place 1 moves every later record up by one, so positions remembered from before no
    // longer hold.
    replaced.remove_at(1);
    view.set_tags(replaced);
    expected.replace(u",Speed=rpm"_s, QString());
    EXPECT_EQ(described(), expected);
    EXPECT_THROW(bridge_read_tag(u"Speed"_s, view, &subscribe), TagNotFound);
    EXPECT_EQ(bridge_read_tag(u"Flux"_s, view, &subscribe), Value(QString()));
}

TEST(LabelPrint, TheLabelSideReadsTagsFromItsView)
{
    LabelTagView view;
    view.set_tags(List{Value(Dict{{"name", Value("Count")}, {"data_type", Value("INT")}, {"description", Value("c")}}),
                       // Members in another order; texts only where they are texts.
                       Value(Dict{{"description", Value(7)}, {"name", Value("Flag")}, {"data_type", Value()}}),
                       Value(Dict{{"name", Value("Never")}}),
                       Value(Dict{{"data_type", Value("INT")}}), Value(Dict{{"name", Value("")}})});
    // Flag counts as subscribed by the label itself, which is why reading it below does not ask
    // for a subscription.
    view.add_label_tags({u"Flag"_s});
    view.set_value(u"Count"_s, Value(0));
    view.set_value(u"Flag"_s, Value(false));
    view.set_value(u"_Year"_s, Value("12:00"));

    const List records = bridge_tag_records(view);
    // Five entries give three records: the one without a name and the one with an empty name are
    // left out.
    ASSERT_EQ(records.size(), 3);
    // The key order is fixed by the bridge and does not follow the order in which a record was
    // written.
    EXPECT_EQ(records[0].as_dict().keys(), (QStringList{u"name"_s, u"data_type"_s, u"description"_s, u"value"_s}));
    EXPECT_EQ(records[0].as_dict().get(u"data_type"), Value("INT"));
    EXPECT_EQ(records[0].as_dict().get(u"description"), Value("c"));
    EXPECT_EQ(records[1].as_dict().get(u"data_type"), Value(QString()));
    EXPECT_EQ(records[1].as_dict().get(u"description"), Value(QString()));
    // A record shows null while no value has arrived, whereas bridge_read_tag answers the same tag
    // with an empty text.
    EXPECT_TRUE(records[2].as_dict().get(u"value").is_null());

    struct Case {
        QString name;
        Value value;
        bool subscribe;
    };
    // 0 and false are real values and must not be taken for missing ones. _Year is in no tag list
    // and is still known.
    for (const Case& c : {Case{u"Count"_s, Value(0), true}, Case{u"Flag"_s, Value(false), false},
                          Case{u"Never"_s, Value(QString()), true}, Case{u"_Year"_s, Value("12:00"), true}}) {
        // Starts as the opposite of what is expected, so a call that fails to write the flag is
        // caught.
        bool subscribe = !c.subscribe;
        EXPECT_EQ(bridge_read_tag(c.name, view, &subscribe), c.value) << qPrintable(c.name);
        EXPECT_EQ(subscribe, c.subscribe) << qPrintable(c.name);
    }
    bool subscribe = false;
    EXPECT_THROW(bridge_read_tag(u"Nobody"_s, view, &subscribe), TagNotFound);
    // The engine's missing-key kind, which the tag bridge answers as an unknown tag.
    EXPECT_THROW(bridge_read_tag(u"Nobody"_s, view, &subscribe), NotFoundError);
    // A failed read must not ask for a subscription to a tag that does not exist.
    EXPECT_FALSE(subscribe);
    // System and device tags are known before a value of theirs arrived.
    view.set_read_only({u"Pump.Reconnect"_s});
    EXPECT_EQ(bridge_read_tag(u"_Month"_s, view, &subscribe), Value(QString()));
    EXPECT_EQ(bridge_read_tag(u"Pump.Reconnect"_s, view, &subscribe), Value(QString()));

    // What no network writer may write is refused by name, with the write
    // path's own text.
    EXPECT_EQ(view.write_refusal(u"Pump.Reconnect"_s),
              u"Write to 'Pump.Reconnect' refused: device tags cannot be written by the label designer."_s);
    EXPECT_EQ(view.write_refusal(u"_Year"_s),
              u"Write to '_Year' refused: system tags cannot be written by the label designer."_s);
    // No text means that the write is allowed; an ordinary project tag gets none.
    EXPECT_FALSE(view.write_refusal(u"Count"_s).has_value());
}

TEST(LabelPrint, TheDiscoveryFileBelongsToTheLastInstance)
{
    EXPECT_EQ(discovery_record(u"http://127.0.0.1:5000"_s, u"ab"_s, 42, u"L\u00e9"_s),
              QByteArray(R"({"url": "http://127.0.0.1:5000", "token": "ab", "pid": 42, "project": "L\u00e9"})"));
    QTemporaryDir dir;
    // The subfolder does not exist in the fresh temporary folder, so write_discovery has to create
    // it.
    const QString path = dir.filePath(u"Tornelo/hmi_tag_bridge.json"_s);
    QString error;
    ASSERT_TRUE(write_discovery(path, discovery_record(u"http://a"_s, u"t1"_s, 1, u"A"_s), &error))
        << qPrintable(error);
    // The second write replaces the first record without asking; the last instance to start owns
    // the file.
    ASSERT_TRUE(write_discovery(path, discovery_record(u"http://b"_s, u"t2"_s, 2, u"B"_s), &error));
    remove_discovery_if_ours(path, u"http://a"_s);  // the first closes: the file is the second's
    EXPECT_TRUE(QFile::exists(path));
    remove_discovery_if_ours(path, u"http://b"_s);
    EXPECT_FALSE(QFile::exists(path));
    remove_discovery_if_ours(path, u"http://b"_s);  // gone: nothing happens
    ASSERT_TRUE(test::write_file(path, "not json"));
    // Content that cannot be read as a record cannot be shown to be ours, so the file stays.
    remove_discovery_if_ours(path, u"http://b"_s);
    EXPECT_TRUE(QFile::exists(path));
}

TEST(LabelPrint, WhereTheLabelDesignerStarts)
{
    // The platform's own executable name: no ".exe" outside Windows.
#ifdef Q_OS_WIN
    const QString exe = u"Menkor.exe"_s;
#else
    const QString exe = u"Menkor"_s;
#endif
    // With the first argument true only the program folder counts; the source folder and the
    // interpreter do not show up in the result.
    const DesignerLaunch packaged = designer_launch(true, u"/opt/panel"_s, u"/src"_s, u"python3"_s);
    EXPECT_EQ(packaged.checked_path, u"/opt/panel/Menkor/"_s + exe);
    EXPECT_EQ(packaged.program, packaged.checked_path);
    EXPECT_TRUE(packaged.arguments.isEmpty());
    EXPECT_EQ(packaged.working_dir, u"/opt/panel/Menkor"_s);
    // The box says where the label designer is expected.
    EXPECT_EQ(packaged.missing_text, u"Menkor executable not found:\n/opt/panel/Menkor/"_s + exe +
                                         u"\n\nThe label designer is expected there: its program folder, named "
                                         u"\"Menkor\", beside this program, with the program \""_s +
                                         exe + u"\" at its top.\n\nIt needs to be built and bundled alongside this "
                                               u"Development Tool build."_s);
    // From source the program is the interpreter, so the script goes in as its argument, and the
    // missing text names the script.
    const DesignerLaunch dev = designer_launch(false, u"/opt/panel"_s, u"/src"_s, u"python3"_s);
    EXPECT_EQ(dev.program, u"python3"_s);
    EXPECT_EQ(dev.arguments, QStringList{u"/src/Menkor/app"_s});
    EXPECT_EQ(dev.working_dir, u"/src/Menkor"_s);
    EXPECT_EQ(dev.missing_text, u"Menkor not found at:\n/src/Menkor/app\n\nThe label designer is expected there: its "
                                u"folder, named \"Menkor\", in the folder that holds this source tree, with its "
                                u"entry script \"app\"."_s);
}

}  // namespace
}  // namespace hmi::label

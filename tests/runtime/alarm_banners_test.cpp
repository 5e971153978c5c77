// The project-wide alarm banner evaluation on a real session: edges per row,
// the carry-over of row state across edits, orphans after a load, the log
// cap, the output tag and the store the document saves.
#include "runtime/alarm_banners.h"

#include "core/dict_changes.h"
#include "core/json.h"
#include "core/value.h"
#include "project/project_document.h"
#include "runtime/project_session.h"

#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using hmi::AlarmBanners;
using hmi::Dict;
using hmi::List;
using hmi::ProjectSession;
using hmi::Value;

Dict row(const QString& tag, const QString& condition, const QString& message, const QString& priority = "Med")
{
    return Dict{{"tag", tag}, {"condition", condition}, {"message", message}, {"priority", priority}, {"group", "G"}};
}

Dict banner(const QString& id, List rows, const QString& out_tag = QString())
{
    return Dict{{"type", "AlarmBannerWidget"}, {"widget_id", id}, {"alarms", rows}, {"active_message_out_tag", out_tag}};
}

Dict internal_tag(const QString& name, const QString& type)
{
    return Dict{{"name", name}, {"data_type", type}, {"internal", true}, {"plc_address", QString()}};
}

class AlarmEvaluation : public ::testing::Test {
protected:
    void open(List widgets, Value store = Value(Dict()))
    {
        hmi::ProjectDocument doc = hmi::blank_project(List());
        doc.set(u"screens", List{Value(Dict{{"screen_id", 1}, {"name", "S"}, {"canvas", Dict{{"widgets", widgets}}}})});
        doc.set(u"tags", List{Value(internal_tag("A", "INT")), Value(internal_tag("B", "INT")),
                              Value(internal_tag("Msg", "STRING"))});
        doc.set(u"alarm_log_store", store);
        session = std::make_unique<ProjectSession>(std::move(doc));
        session->set_run_mode(true);
        alarms = session->part<AlarmBanners>();
        ASSERT_TRUE(alarms);
        alarms->set_now_text([this] { return QStringLiteral("2026-01-01 00:00:%1").arg(++clock, 2, 10, QChar('0')); });
        alarms->rebuild();
        session->router().mark_relevant(alarms->banner_tags());
    }
    void set(const QString& tag, Value v) { session->router().receive(tag, v); }
    List log(const QString& id) { return alarms->log_store().get(id).as_list(); }
    static bool active(const Value& e) { return e.as_dict().get(u"active").truthy(); }

    std::unique_ptr<ProjectSession> session;
    AlarmBanners* alarms = nullptr;
    int clock = 0;
};

TEST_F(AlarmEvaluation, EdgesPerRowWithOneStampPerEvaluation)
{
    open(List{Value(banner("b1", List{Value(row("A", "1", "first")), Value(row("A", "1", "second", " High ")),
                                      Value(row("B", "5", "other"))}))});
    set("A", Value(1));
    set("A", Value(1));  // no edge: nothing more is logged
    List l = log("b1");
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(hmi::json_dump_string(l[0], -1), R"({"message": "first", "occurred_at": "2026-01-01 00:00:01", "active": true, "priority": "Med", "group": "G", "ack": false})");
    EXPECT_EQ(l[1].as_dict().get(u"occurred_at"), l[0].as_dict().get(u"occurred_at"));
    EXPECT_EQ(l[1].as_dict().get(u"priority"), Value("High"));
    set("A", Value(0));
    EXPECT_FALSE(active(l[0]));
    EXPECT_FALSE(active(l[1]));
    set("A", Value(1));  // a repeat is a new entry with its own stamp
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[2].as_dict().get(u"occurred_at"), Value("2026-01-01 00:00:02"));
}

TEST_F(AlarmEvaluation, RowEditsKeepOrCloseStateByTagAndCondition)
{
    List rows{Value(row("A", "1", "one")), Value(row("B", "1", "two"))};
    open(List{Value(banner("b1", rows, "Msg"))});
    set("A", Value(1));
    set("B", Value(1));
    List l = log("b1");
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("two"));  // the newest open alarm

    // A message edit logs nothing; the output takes the new message.
    rows[1].as_dict().set("message", Value("two!"));
    set("A", Value(1));
    EXPECT_EQ(l.size(), 2);
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("two!"));

    // Reordered rows keep their state.
    List swapped{rows[1], rows[0]};
    rows.items() = swapped.items();
    set("A", Value(1));
    EXPECT_EQ(l.size(), 2);
    EXPECT_TRUE(active(l[0]));
    EXPECT_TRUE(active(l[1]));

    // A condition edit closes the open record and, still matching, reopens.
    rows[1].as_dict().set("condition", Value("1.0"));
    set("B", Value(1));
    ASSERT_EQ(l.size(), 3);
    EXPECT_FALSE(active(l[0]));
    EXPECT_TRUE(active(l[2]));

    // A value evaluates its own tag's rows where they now stand.
    set("B", Value(0));
    EXPECT_FALSE(active(l[1]));
    EXPECT_TRUE(active(l[2]));
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("one"));
}

TEST_F(AlarmEvaluation, AnOccurrenceTakesItsRowAsItStandsWhenItRises)
{
    // The texts an occurrence copies are read once per row and kept while
    // the row is unchanged: an edit of the record, or a new record in its
    // place, shows in the next occurrence, never in one already logged.
    List rows{Value(row("A", "1", "one")), Value(row("B", "1", "two"))};
    open(List{Value(banner("b1", rows))});
    const auto texts = [](const Value& e) {
        const Dict d = e.as_dict();
        return QStringList{d.get(u"message").as_string(), d.get(u"priority").as_string(),
                           d.get(u"group").as_string()};
    };
    set("A", Value(1));
    set("A", Value(0));
    Dict first = rows[0].as_dict();
    first.set("message", Value("uno"));
    first.set("priority", Value("Critical"));
    first.set("group", Value("H"));
    set("A", Value(1));
    set("A", Value(0));
    rows[0] = Value(Dict{{"tag", "A"}, {"condition", "1"}, {"message", "eins"}, {"priority", " Low "}});
    set("A", Value(1));
    set("B", Value(1));
    const List l = log("b1");
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(texts(l[0]), (QStringList{"one", "Med", "G"}));
    EXPECT_EQ(texts(l[1]), (QStringList{"uno", "High", "H"}));
    EXPECT_EQ(texts(l[2]), (QStringList{"eins", "Low", ""}));
    EXPECT_EQ(texts(l[3]), (QStringList{"two", "Med", "G"}));
}

TEST_F(AlarmEvaluation, EveryWayOfEditingARowInPlaceIsSeenAtTheNextValue)
{
    // Each edit turns row A's condition "1" into "2" between values that
    // change nothing else: the open record closes at the next value of A and
    // the row rises again on 2. A message edit shows at the next value of B.
    using Edit = std::function<void(Dict& banner_record, List& rows, Dict& first)>;
    const Value moved = Value(row("A", "2", "one"));
    const std::vector<std::pair<const char*, Edit>> edits{
        {"set", [](Dict&, List&, Dict& r) { r.set("condition", Value("2")); }},
        {"operator[]", [](Dict&, List&, Dict& r) { r["condition"] = Value("2"); }},
        {"writable find", [](Dict&, List&, Dict& r) { *r.find(u"condition") = Value("2"); }},
        {"update", [](Dict&, List&, Dict& r) { r.update(Dict{{"condition", "2"}}); }},
        {"take and set", [](Dict&, List&, Dict& r) { r.take(u"condition"); r.set("condition", Value("2")); }},
        {"row replaced", [&](Dict&, List& l, Dict&) { l[0] = moved.deep_copy(); }},
        {"row replaced by at", [&](Dict&, List& l, Dict&) { l.at(0) = moved.deep_copy(); }},
        {"row replaced by items", [&](Dict&, List& l, Dict&) { l.items()[0] = moved.deep_copy(); }},
        {"row replaced by begin", [&](Dict&, List& l, Dict&) { *l.begin() = moved.deep_copy(); }},
        {"row removed and inserted", [&](Dict&, List& l, Dict&) { l.remove_at(0); l.insert(0, moved.deep_copy()); }},
        {"rows cleared and refilled",
         [&](Dict&, List& l, Dict&) {
             const Value second = l[1];
             l.clear();
             l.append(moved.deep_copy());
             l.append(second);
         }},
        // As the properties section and the rows editor commit: a copy of the rows.
        {"rows replaced in the record",
         [&](Dict& b, List& l, Dict&) { b.set("alarms", Value(List{moved.deep_copy(), l[1]})); }},
    };
    for (const auto& [what, edit] : edits) {
        List rows{Value(row("A", "1", "one")), Value(row("B", "1", "two"))};
        Dict record = banner("b1", rows, "Msg");
        open(List{Value(record)});
        set("A", Value(1));
        set("A", Value(1));
        set("B", Value(0));
        List l = log("b1");
        ASSERT_EQ(l.size(), 1) << what;
        Dict first = rows[0].as_dict();
        edit(record, rows, first);
        set("A", Value(1));
        EXPECT_EQ(l.size(), 1) << what;
        EXPECT_FALSE(active(l[0])) << what;
        set("A", Value(2));
        EXPECT_EQ(l.size(), 2) << what;
    }
    List rows{Value(row("A", "1", "one")), Value(row("B", "1", "two"))};
    open(List{Value(banner("b1", rows, "Msg"))});
    set("A", Value(1));
    set("B", Value(0));
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("one"));
    rows[0].as_dict().set("message", Value("one!"));
    set("B", Value(0));
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("one!"));
    EXPECT_EQ(log("b1").size(), 1);
}

TEST_F(AlarmEvaluation, BannersSharingATagEachFollowItsOwnRowsThroughRepeatsAndARebuild)
{
    // Repeated values leave every state as it is and are answered without
    // evaluating; each banner still sees each edge of its own rows. Only
    // const reads in between: a write anywhere has the next value check
    // every row again.
    open(List{Value(banner("b1", List{Value(row("A", "1", "one")), Value(row("B", "1", "b"))})),
              Value(banner("b2", List{Value(row("A", "2", "two")), Value(row("A", "1", "also one"))}, "Msg"))});
    const auto size = [&](const QString& id) { return alarms->log_store().get(id).as_list().size(); };
    const auto count_active = [&](const QString& id) {
        const List l = alarms->log_store().get(id).as_list();
        int n = 0;
        for (const Value& e : l)
            n += active(e) ? 1 : 0;
        return n;
    };
    for (const int v : {1, 1, 1})
        set("A", Value(v));
    EXPECT_EQ(size("b1"), 1);
    EXPECT_EQ(size("b2"), 1);
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("also one"));
    for (const int v : {2, 2})
        set("A", Value(v));
    EXPECT_EQ(count_active("b1"), 0);
    EXPECT_EQ(size("b2"), 2);
    EXPECT_EQ(count_active("b2"), 1);
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("two"));
    set("A", Value(1));  // both rise again
    EXPECT_EQ(size("b1"), 2);
    EXPECT_EQ(count_active("b1"), 1);
    EXPECT_EQ(size("b2"), 3);
    EXPECT_EQ(count_active("b2"), 1);
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("also one"));
    // A rebuild keeps the states: the same value again logs nothing.
    alarms->rebuild();
    for (const int v : {1, 1})
        set("A", Value(v));
    EXPECT_EQ(size("b1"), 2);
    EXPECT_EQ(size("b2"), 3);
    set("A", Value(0));
    EXPECT_EQ(count_active("b1") + count_active("b2"), 0);
    EXPECT_EQ(session->tag_cache().value("Msg"), Value(""));
}

TEST_F(AlarmEvaluation, DuplicateRowsArePairedInOrder)
{
    List rows{Value(row("A", "1", "x")), Value(row("A", "1", "x"))};
    open(List{Value(banner("b1", rows))});
    set("A", Value(1));
    ASSERT_EQ(log("b1").size(), 2);
    rows.append(Value(row("A", "1", "x")));  // a third copy starts inactive and rises
    set("A", Value(1));
    EXPECT_EQ(log("b1").size(), 3);
}

TEST_F(AlarmEvaluation, OrphansAreClosedAfterALoadAndAStillHeldAlarmLogsAgain)
{
    Dict saved = hmi::make_alarm_occurrence(Value(row("A", "1", "old")), "2025-01-01 00:00:00");
    open(List{Value(banner("b1", List{Value(row("A", "1", "old"))}))},
         Value(Dict{{"b1", List{Value(saved)}}, {"gone", List{Value(1)}}}));
    set("A", Value(0));  // the first evaluation after a load
    List l = log("b1");
    ASSERT_EQ(l.size(), 1);
    EXPECT_FALSE(active(l[0]));
    set("A", Value(1));
    EXPECT_EQ(l.size(), 2);
    // The lists of banners that no longer exist stay for saving.
    EXPECT_EQ(hmi::json_dump_string(alarms->log_store().get(u"gone"), -1), "[1]");
}

TEST_F(AlarmEvaluation, CapTrimsTheFrontAndATrimmedOpenEntryStaysUsable)
{
    Dict b = banner("b1", List{Value(row("A", "1", "a")), Value(row("B", "1", "b"))}, "Msg");
    b.set("max_log_entries", Value(1));
    open(List{Value(b)});
    set("A", Value(1));
    set("B", Value(1));
    List l = log("b1");
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].as_dict().get(u"message"), Value("b"));
    // The trimmed record counts as oldest: the output stays "b".
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("b"));
    set("A", Value(0));
    EXPECT_EQ(l.size(), 1);
    EXPECT_TRUE(active(l[0]));

    // Operator deletion of an open record: no new occurrence until it clears.
    l.items().clear();
    set("B", Value(1));
    EXPECT_TRUE(l.empty());
    set("B", Value(0));
    set("B", Value(1));
    EXPECT_EQ(l.size(), 1);
}

TEST_F(AlarmEvaluation, AFullLogThroughManyEdgesHoldsTheNewestRecordsAsAReaderAndASaveSeeThem)
{
    // Two rows raise and clear in turn through a log capped at 4, many times
    // over: a reader holding the list, and a save and load after it wrapped,
    // see exactly the newest four occurrences, oldest first, with the states
    // their rows left and an acknowledgement made while one was open.
    Dict b = banner("b1", List{Value(row("A", "1", "a")), Value(row("B", "1", "b"))});
    b.set("max_log_entries", Value(4));
    open(List{Value(b)});
    const List held = alarms->log_for("b1");  // as the banner on the screen adopts it

    struct Expected {
        QString message;
        int stamp;
        bool active;
        bool ack;
    };
    std::vector<Expected> model;
    int stamps = 0;
    bool row_active[2] = {false, false};
    // Each row's values in turn: raises, clears and repeats of both.
    const QString pattern = QStringLiteral("1101100111010011101");
    for (int step = 0; step < 2 * int(pattern.size()); ++step) {
        const int r = step % 2;
        const int v = pattern[step / 2] == u'1' ? 1 : 0;
        const QString message = r == 0 ? "a" : "b";
        set(r == 0 ? "A" : "B", Value(v));
        if (v == 1 && !row_active[r]) {
            model.push_back({message, ++stamps, true, false});
            if (model.size() > 4)
                model.erase(model.begin());
        } else if (v == 0 && row_active[r]) {
            for (Expected& e : model)
                if (e.message == message)
                    e.active = false;
        }
        row_active[r] = v == 1;
        if (step == 30) {
            // Acknowledge the newest entry in place, as the banner's list does.
            ASSERT_FALSE(held.empty());
            held[held.size() - 1].as_dict().set(QStringLiteral("ack"), Value(true));
            model.back().ack = true;
        }
        ASSERT_EQ(std::size_t(held.size()), model.size()) << "step " << step;
    }
    ASSERT_GT(stamps, 8);  // the log wrapped more than once
    EXPECT_TRUE(held.same_object(log("b1")));
    const auto json_of = [](const std::vector<Expected>& m) {
        List l;
        for (const Expected& e : m)
            l.append(Value(Dict{{"message", e.message},
                                {"occurred_at", QStringLiteral("2026-01-01 00:00:%1").arg(e.stamp, 2, 10, QChar('0'))},
                                {"active", e.active},
                                {"priority", "Med"},
                                {"group", "G"},
                                {"ack", e.ack}}));
        return hmi::json_dump_string(Value(l), -1);
    };
    EXPECT_EQ(hmi::json_dump_string(Value(held), -1), json_of(model));
    EXPECT_TRUE(std::any_of(model.begin(), model.end(), [](const Expected& e) { return e.ack; }));

    QTemporaryDir dir;
    const QString path = dir.filePath("p.hmi");
    hmi::save_project_file(path, session->document());
    const hmi::ProjectLoad loaded = hmi::read_project_file(path);
    EXPECT_EQ(hmi::json_dump_string(loaded.document.get(u"alarm_log_store").as_dict().get(u"b1"), -1),
              json_of(model));
}

TEST_F(AlarmEvaluation, StrangeStoredCapsNeverFail)
{
    for (const Value& cap : {Value(-3), Value(2.7), Value("lots"), Value()}) {
        Dict b = banner("b1", List{Value(row("A", "1", "a"))});
        b.set("max_log_entries", cap);
        open(List{Value(b)});
        set("A", Value(1));
        set("A", Value(0));
        set("A", Value(1));
        EXPECT_LE(log("b1").size(), 2) << cap.repr().toStdString();
    }
    EXPECT_EQ(hmi::alarm_log_cap(Value(-3)), 0);
    EXPECT_EQ(hmi::alarm_log_cap(Value(2.7)), 2);
    EXPECT_EQ(hmi::alarm_log_cap(Value("lots")), 200);
}

TEST_F(AlarmEvaluation, ABannerWithoutRowsWritesTheEmptyTextOnce)
{
    // Checked at the first value of any banner's tag.
    open(List{Value(banner("b1", List(), "Msg")), Value(banner("b2", List{Value(row("A", "9", "a"))}))});
    session->router().write("Msg", Value("stale"), hmi::WriteOrigin::Operator);
    set("A", Value(1));
    EXPECT_EQ(session->tag_cache().value("Msg"), Value(""));
    EXPECT_TRUE(log("b1").empty());
    session->router().write("Msg", Value("again"), hmi::WriteOrigin::Operator);
    set("A", Value(2));  // not evaluated again until its rows change
    EXPECT_EQ(session->tag_cache().value("Msg"), Value("again"));
}

TEST_F(AlarmEvaluation, NothingHappensInEditModeAndMalformedBannersAreSkipped)
{
    Dict bad = banner("bad", List());
    bad.set("alarms", Value("not a list"));
    List rows{Value(1), Value(Dict{{"tag", "A"}, {"condition", "1"}, {"priority", 5}}), Value(row("A", "1", "ok"))};
    open(List{Value(bad), Value(banner("b1", rows))});
    session->set_run_mode(false);
    set("A", Value(1));
    EXPECT_FALSE(alarms->log_store().contains(u"b1"));
    session->set_run_mode(true);
    set("A", Value(1));
    EXPECT_FALSE(alarms->log_store().contains(u"bad"));
    ASSERT_EQ(log("b1").size(), 1);
    EXPECT_EQ(log("b1")[0].as_dict().get(u"message"), Value("ok"));
}

TEST_F(AlarmEvaluation, TheDocumentSavesTheStoreAsHeld)
{
    open(List{Value(banner("b1", List{Value(row("A", "1", "a & <b>"))}))});
    set("A", Value(1));
    EXPECT_EQ(hmi::json_dump_string(session->document().get(u"alarm_log_store"), -1),
              R"({"b1": [{"message": "a & <b>", "occurred_at": "2026-01-01 00:00:01", "active": true, "priority": "Med", "group": "G", "ack": false}]})");
}

TEST(AlarmBannersOnModbus, ARegisterOffScreenLogsWritesTheMessageAndASaveKeepsTheLog)
{
    hmi::test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(hmi::test::MbTable::Holding, 0, 10);

    // The banner sits on a master template: no screen shows it.
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"device_io_modules",
            List{Value(Dict{{"device_id", "dev1"}, {"name", "Tank"}, {"protocol", "modbus_tcp"}, {"enabled", true},
                            {"connection", Dict{{"host", "127.0.0.1"}, {"port", server.port()}}}})});
    doc.set(u"tags", List{Value(internal_tag("Msg", "STRING"))});
    doc.set(u"masters", List{Value(Dict{{"master_id", 1}, {"name", "M"},
                                        {"canvas", Dict{{"widgets", List{Value(banner(
                                                          "b1", List{Value(row("Level", "90", "High level"))},
                                                          "Msg"))}}}}})});
    auto session = std::make_unique<ProjectSession>(std::move(doc));
    session->set_run_mode(true);
    auto* alarms = session->part<AlarmBanners>();
    ASSERT_TRUE(alarms);
    alarms->rebuild();
    session->router().mark_relevant(alarms->banner_tags());
    ASSERT_TRUE(session->devices().connect_all().empty());
    session->devices().subscribe_and_poll("dev1", {{"Level", "HR:40001"}}, session->tag_receiver(), 20);
    ASSERT_TRUE(hmi::test::wait_until([&] { return session->tag_cache().value("Level") == Value(10); }));
    EXPECT_TRUE(alarms->log_store().get(u"b1").as_list().empty());

    server.set(hmi::test::MbTable::Holding, 0, 90);
    ASSERT_TRUE(hmi::test::wait_until([&] { return session->tag_cache().value("Msg") == Value("High level"); }));
    const List log = alarms->log_store().get(u"b1").as_list();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].as_dict().get(u"message"), Value("High level"));

    QTemporaryDir dir;
    const QString path = dir.filePath("p.hmi");
    hmi::save_project_file(path, session->document());
    session.reset();
    const hmi::ProjectLoad loaded = hmi::read_project_file(path);
    const List saved = loaded.document.get(u"alarm_log_store").as_dict().get(u"b1").as_list();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].as_dict().get(u"message"), Value("High level"));
}

}  // namespace

namespace {

// A rebuild passes by records it found to be no banner while they are
// unchanged: one turned into a banner in place, or a banner turned into
// another widget, is read again.
TEST_F(AlarmEvaluation, RecordsChangedInPlaceAreReadAgainAtTheNextRebuild)
{
    const List widgets{Value(Dict{{"type", "NumericDisplay"}, {"widget_id", "n1"}, {"tag_name", "A"}}),
                       Value(banner("b1", List{Value(row("A", "1", "one"))}))};
    open(widgets);
    EXPECT_EQ(alarms->banner_tags(), QStringList{"A"});
    alarms->rebuild();
    EXPECT_EQ(alarms->banner_tags(), QStringList{"A"});

    Dict display = widgets[0].as_dict();
    display.set("type", Value("AlarmBannerWidget"));
    display.set("alarms", Value(List{Value(row("B", "1", "two"))}));
    widgets[1].as_dict().set("type", Value("NumericDisplay"));
    alarms->rebuild();
    EXPECT_EQ(alarms->banner_tags(), QStringList{"B"});
    session->router().mark_relevant(alarms->banner_tags());
    set("A", Value(1));
    set("B", Value(1));
    EXPECT_EQ(log("n1").size(), 1);
    EXPECT_EQ(alarms->log_store().find(u"b1"), nullptr);  // no longer a banner: never evaluated
}

TEST(AlarmEvaluationPaths, HeldStatesAndTheRowByRowCheckAgreeOnATableOfSequences)
{
    // The same values through two sessions: one as received (a value whose
    // truth changes no row is passed by on the states held for its tag, one
    // that changes some raises or clears those rows straight from them), the
    // other with an unrelated write before each value, which has every check
    // read the rows and match each condition again. Both must log the same
    // occurrences, leave them in the same states and write the same output
    // (with and without an output tag: its write is one more change). Steps
    // on a "!" name edit the project between values, alike in both.
    const List rows{Value(row("A", "1", "one")),      Value(row("A", " 2.5 ", "two")), Value(row("A", "ON", "on")),
                    Value(row("A", "", "never")),     Value(row("A", "nan", "nan")),   Value(row("A", "1", "one again")),
                    Value(row("A", "True", "true")), Value(row("B", "1", "b"))};
    using Step = std::pair<const char*, Value>;
    const std::vector<std::pair<const char*, std::vector<Step>>> table{
        {"0/1 toggles", {{"A", 0}, {"A", 1}, {"A", 0}, {"A", 1}, {"A", 1}, {"B", 1}, {"A", 0}, {"B", 0}, {"A", 1}}},
        {"0..99", {{"A", 7}, {"A", 1}, {"A", 99}, {"A", 1}, {"A", 1}, {"A", 42}, {"A", 0}, {"A", 2}, {"A", 1}}},
        {"numbers of every kind",
         {{"A", 1.0}, {"A", true}, {"A", 2.5}, {"A", "2.5"}, {"A", " 1 "}, {"A", false}, {"A", 1e300}, {"A", -0.0},
          {"A", false}, {"A", true}, {"A", 1}, {"A", true}}},
        {"texts and none",
         {{"A", "ON"}, {"A", "on"}, {"A", "1"}, {"A", Value()}, {"A", "ON"}, {"A", "nan"},
          {"A", std::numeric_limits<double>::quiet_NaN()}, {"A", ""}, {"A", "ON"}}},
        {"a foreign write between values",
         {{"A", 1}, {"A", 0}, {"!write", 0}, {"A", 1}, {"A", 1}, {"B", 1}, {"!write", 0}, {"A", 0}, {"A", 1},
          {"B", 0}}},
        {"a cap change",
         {{"A", 1}, {"A", 0}, {"A", 1}, {"!cap", 1}, {"A", 0}, {"A", 1}, {"A", 1}, {"A", 0}, {"!cap", 5}, {"A", 1},
          {"A", 0}, {"A", 1}, {"!cap", 0}, {"A", 0}, {"A", 1}}},
        {"a rows edit",
         {{"A", 1}, {"A", 0}, {"A", 2.5}, {"!rows", "0"}, {"A", 0}, {"A", 1}, {"A", 0}, {"!rows", "1"}, {"A", 1},
          {"A", 2.5}, {"A", 1}}},
    };
    const auto run = [&](const std::vector<Step>& steps, bool row_by_row, const QString& out_tag) {
        hmi::ProjectDocument doc = hmi::blank_project(List());
        Dict b = banner("b1", rows.deep_copy(), out_tag);
        b.set("max_log_entries", Value(3));
        // A banner of one row: nothing else decides whether its states hold.
        const Dict solo = banner("b2", List{Value(row("A", "1", "solo"))});
        // Only numbers and rows that are never active on the tag: its held
        // states are checked against the numbers alone.
        const Dict numeric = banner("b3", List{Value(row("A", "1", "n one")), Value(row("A", " 2.5 ", "n two")),
                                               Value(row("A", "", "n never")), Value(row("A", "nan", "n nan"))});
        // On the first banner's output: its write checks this one within
        // the first one's evaluation.
        const Dict on_output =
            banner("b4", List{Value(row("Msg", "one", "out one")), Value(row("Msg", "one again", "out again")),
                              Value(row("Msg", "true", "out true")), Value(row("Msg", "b", "out b"))});
        doc.set(u"screens", List{Value(Dict{{"screen_id", 1},
                                            {"name", "S"},
                                            {"canvas", Dict{{"widgets", List{Value(b), Value(solo), Value(numeric),
                                                                             Value(on_output)}}}}})});
        doc.set(u"tags", List{Value(internal_tag("A", "INT")), Value(internal_tag("B", "INT")),
                              Value(internal_tag("Msg", "STRING"))});
        ProjectSession session(std::move(doc));
        session.set_run_mode(true);
        AlarmBanners* alarms = session.part<AlarmBanners>();
        int clock = 0;
        alarms->set_now_text([&clock] { return QString::number(++clock); });
        alarms->rebuild();
        session.router().mark_relevant(alarms->banner_tags());
        QStringList trace;
        for (const auto& [tag, value] : steps) {
            const QString name = QString::fromUtf8(tag);
            if (name == "!write") {
                Dict{{"x", 1}}.set("x", Value(2));
                continue;
            }
            if (name == "!cap") {
                b.set("max_log_entries", value);
                continue;
            }
            if (name == "!rows") {
                // A message edit keeps the row's identity; a condition edit
                // gives it a new one.
                const List live = b.get(u"alarms").as_list();
                live[0].as_dict().set("message", Value("one edited"));
                live[1].as_dict().set("condition", value);
                continue;
            }
            if (row_by_row)
                Dict{{"x", 1}}.set("x", Value(2));
            session.router().receive(name, value);
            const Value* out = session.router().cached("Msg");
            trace << hmi::json_dump_string(Value(alarms->log_store()), -1) +
                         (out ? out->to_text() : QStringLiteral("-"));
        }
        return std::tuple(trace, alarms->held_skips(), alarms->held_steps());
    };
    for (const auto& [name, steps] : table) {
        for (const QString& out_tag : {QStringLiteral("Msg"), QString()}) {
            SCOPED_TRACE(std::string(name) + " " + out_tag.toStdString());
            const auto [received, held, stepped] = run(steps, false, out_tag);
            const auto [rechecked, rechecked_held, rechecked_stepped] = run(steps, true, out_tag);
            EXPECT_EQ(received, rechecked);
            // Each sequence repeats a value that changes no state and has
            // values that change some: both held paths must have been
            // taken, and never after a foreign write.
            EXPECT_GT(held, 0U);
            EXPECT_GT(stepped, 0U);
            EXPECT_EQ(rechecked_held, 0U);
            EXPECT_EQ(rechecked_stepped, 0U);
        }
    }
}

}  // namespace

namespace {

// A trimmed occurrence nobody else holds lends its storage to the next one;
// one that a reader still holds, in any way, stays the record it was.
TEST_F(AlarmEvaluation, AHeldOccurrenceIsNeverChangedByALaterRaise)
{
    // How a reader holds the log's records, taken with both rows cleared.
    struct Hold {
        List records;             // held one by one
        hmi::RecordStamps stamps; // or through stamps of the log
    };
    const std::vector<std::pair<const char*, std::function<Hold(const List&)>>> table{
        {"the oldest record", [](const List& l) { return Hold{List{l[0]}, {}}; }},
        {"the newest record", [](const List& l) { return Hold{List{l[l.size() - 1]}, {}}; }},
        {"a copy of the whole list", [](const List& l) {
             Hold h;
             for (const Value& e : l)
                 h.records.append(e);
             return h;
         }},
        {"stamps of the log", [](const List& l) { return Hold{List(), hmi::record_stamps(l)}; }},
        {"an acknowledged record", [](const List& l) {
             l[0].as_dict().set(QStringLiteral("ack"), Value(true));
             return Hold{List{l[0]}, {}};
         }},
    };
    for (const int cap : {1, 3}) {
        for (const auto& [name, hold] : table) {
            SCOPED_TRACE(std::string(name) + ", cap " + std::to_string(cap));
            Dict b = banner("b1", List{Value(row("A", "1", "a")), Value(row("B", "1", "b", "High"))});
            b.set("max_log_entries", Value(cap));
            open(List{Value(b)});
            const auto cycle = [&](int times) {
                for (int i = 0; i < times; ++i) {
                    set(i % 2 ? "B" : "A", Value(1));
                    set(i % 2 ? "B" : "A", Value(0));
                }
            };
            cycle(cap + 1);
            const List held_log = log("b1");
            ASSERT_EQ(held_log.size(), cap);
            Hold h = hold(held_log);
            List texts;
            const List& records = h.records;
            for (const Value& r : records)
                texts.append(Value(hmi::json_dump_string(r, -1)));
            for (const hmi::RecordStamp& s : h.stamps)
                texts.append(Value(hmi::json_dump_string(s.element, -1)));
            const int stamp_before = clock;
            cycle(2 * cap + 3);  // every held record trimmed, more than once over
            qsizetype k = 0;
            for (const Value& r : records)
                EXPECT_EQ(Value(hmi::json_dump_string(r, -1)), texts[k++]);
            for (const hmi::RecordStamp& s : h.stamps) {
                EXPECT_EQ(Value(hmi::json_dump_string(s.element, -1)), texts[k++]);
                EXPECT_EQ(hmi::dict_change_count(s.element.as_dict()), s.changes);
            }
            // The log holds the newest occurrences, none of them a held record.
            const List l = log("b1");
            ASSERT_EQ(l.size(), cap);
            EXPECT_TRUE(l.same_object(held_log));
            for (qsizetype i = 0; i < l.size(); ++i) {
                const Dict e = l[i].as_dict();
                const int n = 2 * cap + 3 - int(l.size()) + int(i);  // its place in the last cycle
                EXPECT_EQ(e.get(u"message"), Value(n % 2 ? "b" : "a"));
                EXPECT_EQ(e.get(u"priority"), Value(n % 2 ? "High" : "Med"));
                EXPECT_EQ(e.get(u"occurred_at"),
                          Value(QStringLiteral("2026-01-01 00:00:%1").arg(stamp_before + n + 1, 2, 10, QChar('0'))));
                EXPECT_EQ(e.get(u"active"), Value(false));
                EXPECT_EQ(e.get(u"ack"), Value(false));
                EXPECT_EQ(e.keys(), (QStringList{"message", "occurred_at", "active", "priority", "group", "ack"}));
                EXPECT_EQ(records.index_of_object(l[i]), -1);
                for (const hmi::RecordStamp& s : h.stamps)
                    EXPECT_FALSE(s.element.same_object(l[i]));
            }
        }
    }
}

// A new session reads its banners at their first use: the polled tags asked
// for before Run mode, or the entry into it.
TEST(AlarmBannersFirstBuild, TheTagsAskedForBeforeRunModeAndTheEntryIntoItSeeTheBanners)
{
    for (const bool ask_tags_first : {true, false}) {
        SCOPED_TRACE(ask_tags_first ? "tags asked for first" : "Run mode first");
        hmi::ProjectDocument doc = hmi::blank_project(List());
        doc.set(u"screens", List{Value(Dict{{"screen_id", 1}, {"name", "S"},
                                            {"canvas", Dict{{"widgets", List{Value(banner(
                                                              "b1", List{Value(row("A", "1", "a"))}))}}}}})});
        doc.set(u"tags", List{Value(internal_tag("A", "INT"))});
        ProjectSession session(std::move(doc));
        auto* alarms = session.part<AlarmBanners>();
        ASSERT_TRUE(alarms);
        if (ask_tags_first) {
            EXPECT_EQ(alarms->banner_tags(), QStringList{"A"});
        }
        session.begin_run_mode();
        session.router().mark_relevant(alarms->banner_tags());
        session.router().receive("A", Value(1));
        const Value* l = alarms->log_store().find(u"b1");
        ASSERT_TRUE(l && l->is_list());
        ASSERT_EQ(l->as_list().size(), 1);
        EXPECT_EQ(l->as_list()[0].as_dict().get(u"message"), Value("a"));
        session.stop_run_logic();
    }
}

}  // namespace

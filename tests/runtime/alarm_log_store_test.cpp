// The banners' logs as the session's readers meet them while the newest
// occurrences are still compact: a save, the output's newest-open message,
// and a log that the store replaced while alarms were open.
#include "runtime/alarm_banners.h"

#include "core/json.h"
#include "core/value.h"
#include "project/project_document.h"
#include "runtime/project_session.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;

Dict row(const QString& tag, const QString& message)
{
    return Dict{{"tag", tag}, {"condition", "1"}, {"message", message}, {"priority", "High"}, {"group", ""}};
}

Dict int_tag(const QString& name, const QString& type = "INT")
{
    return Dict{{"name", name}, {"data_type", type}, {"internal", true}, {"plc_address", QString()}};
}

QString record(const QString& message, int stamp, bool active)
{
    return QStringLiteral(R"({"message": "%1", "occurred_at": "2026-01-01 00:00:%2", "active": %3, )"
                          R"("priority": "High", "group": "", "ack": false})")
        .arg(message)
        .arg(stamp, 2, 10, QChar('0'))
        .arg(active ? "true" : "false");
}

struct Session {
    std::unique_ptr<hmi::ProjectSession> session;
    hmi::AlarmBanners* alarms = nullptr;
    int clock = 0;

    explicit Session(int cap)
    {
        Dict b{{"type", "AlarmBannerWidget"},
               {"widget_id", "b1"},
               {"alarms", List{Value(row("A", "a")), Value(row("B", "b")), Value(row("C", "c"))}},
               {"active_message_out_tag", "Msg"},
               {"max_log_entries", cap}};
        hmi::ProjectDocument doc = hmi::blank_project(List());
        doc.set(u"screens", List{Value(Dict{{"screen_id", 1}, {"name", "S"}, {"canvas", Dict{{"widgets", List{Value(b)}}}}})});
        doc.set(u"tags", List{Value(int_tag("A")), Value(int_tag("B")), Value(int_tag("C")), Value(int_tag("Msg", "STRING"))});
        session = std::make_unique<hmi::ProjectSession>(std::move(doc));
        session->set_run_mode(true);
        alarms = session->part<hmi::AlarmBanners>();
        alarms->set_now_text([this] { return QStringLiteral("2026-01-01 00:00:%1").arg(++clock, 2, 10, QChar('0')); });
        alarms->rebuild();
        session->router().mark_relevant(alarms->banner_tags());
    }
    void set(const char* tag, int v) { session->router().receive(QString::fromLatin1(tag), Value(v)); }
    QString msg() const { return session->tag_cache().value("Msg").to_text(); }
};

TEST(AlarmLogStore, TheOutputFollowsTheNewestOpenOccurrenceWhileNothingReadsTheLog)
{
    // Steps and the message written after each: the newest open one, a
    // trimmed open one counting as the oldest.
    Session s(2);
    struct Step {
        const char* tag;
        int value;
        const char* msg;
    };
    const std::vector<Step> steps{{"A", 1, "a"}, {"B", 1, "b"}, {"C", 1, "c"}, {"C", 0, "b"}, {"B", 0, "a"},
                                  {"B", 1, "b"}, {"C", 1, "c"}, {"A", 0, "c"}, {"C", 0, "b"}, {"B", 0, ""}};
    for (const Step& st : steps) {
        s.set(st.tag, st.value);
        EXPECT_EQ(s.msg(), QString::fromLatin1(st.msg)) << st.tag << "=" << st.value;
    }
    EXPECT_EQ(hmi::json_dump_string(s.alarms->log_store().get(u"b1"), -1),
              "[" + record("b", 4, false) + ", " + record("c", 5, false) + "]");
}

TEST(AlarmLogStore, ASaveOfUnreadOccurrencesAndALogReplacedWhileOpen)
{
    Session s(3);
    const List held = s.alarms->log_for("b1");  // as a banner on the screen adopts it
    s.set("A", 1);
    s.set("B", 1);
    s.set("A", 0);
    s.set("C", 1);
    s.set("A", 1);  // the first trimmed
    QTemporaryDir dir;
    const QString path = dir.filePath("p.hmi");
    hmi::save_project_file(path, s.session->document());
    const QString three =
        "[" + record("b", 2, true) + ", " + record("c", 3, true) + ", " + record("a", 4, true) + "]";
    EXPECT_EQ(hmi::json_dump_string(hmi::read_project_file(path).document.get(u"alarm_log_store").as_dict().get(u"b1"),
                                    -1),
              three);
    EXPECT_EQ(hmi::json_dump_string(Value(held), -1), three);

    // Another hand puts a new list in the store while B's newest
    // occurrence is still unread: the open alarms' records stay in the old
    // list, which their clears still reach.
    s.set("B", 0);
    s.set("B", 1);  // b at 5, trimming the b at 2
    Dict store = s.alarms->log_store();
    store.set("b1", Value(List()));
    s.set("B", 0);
    s.set("C", 0);
    s.set("B", 1);
    EXPECT_EQ(hmi::json_dump_string(Value(held), -1),
              "[" + record("c", 3, false) + ", " + record("a", 4, true) + ", " + record("b", 5, false) + "]");
    EXPECT_EQ(hmi::json_dump_string(s.alarms->log_store().get(u"b1"), -1), "[" + record("b", 6, true) + "]");
    EXPECT_EQ(s.msg(), "b");
}

}  // namespace

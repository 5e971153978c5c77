// The compact occurrence log against the eager one: the same raises, clears,
// trims and cap changes applied to a log kept compact (alarm_log_*) and to a
// log of records made, appended, trimmed and written at once, read through
// every kind of access at different points of each sequence.
#include "project/alarm_log.h"

#include "core/dict_changes.h"
#include "core/json.h"
#include "core/list_tail.h"
#include "project/alarm_records.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;

std::string json(const Value& v) { return hmi::json_dump_string(v, -1).toStdString(); }

// A read of a list through one kind of access, and what it shows (the
// list itself may be written by the reads that write).
using Read = std::function<Value(List&)>;

const std::map<std::string, Read>& reads()
{
    static const std::map<std::string, Read> table{
        {"size", [](List& l) { return Value(static_cast<long long>(l.size())); }},
        {"empty", [](List& l) { return Value(l.empty()); }},
        {"truthy", [](List& l) { return Value(Value(l).truthy()); }},
        {"last", [](List& l) { return l.empty() ? Value() : std::as_const(l)[l.size() - 1]; }},
        {"at", [](List& l) { return l.empty() ? Value() : std::as_const(l).at(0); }},
        {"iterate",
         [](List& l) {
             List out;
             for (const Value& v : std::as_const(l))
                 out.append(v);
             return Value(out);
         }},
        {"items", [](List& l) { return Value(List(l.items())); }},
        {"index_of",
         [](List& l) {
             return Value(static_cast<long long>(l.index_of(l.empty() ? Value() : l[l.size() - 1].deep_copy())));
         }},
        {"index_of_object",
         [](List& l) { return Value(static_cast<long long>(l.index_of_object(l.empty() ? Value() : l[0]))); }},
        {"deep_copy", [](List& l) { return Value(l.deep_copy()); }},
        {"json", [](List& l) { return Value(hmi::json_dump_string(Value(l), -1)); }},
        {"repr", [](List& l) { return Value(Value(l).repr()); }},
        {"qvariant", [](List& l) { return Value::from_qvariant(Value(l).to_qvariant()); }},
        {"stamps", [](List& l) { return Value(static_cast<long long>(hmi::record_stamps(l).size())); }},
        {"alias",
         [](List& l) {
             const List other = l;  // another handle of the same list
             return Value(static_cast<long long>(other.size()));
         }},
        // Writes, as an operator's delete, acknowledge and clear make them.
        {"append", [](List& l) { l.append(Value("note")); return Value(); }},
        {"remove_front",
         [](List& l) {
             if (!l.empty())
                 l.remove_at(0);
             return Value();
         }},
        {"erase_front", [](List& l) { hmi::erase_front(l, 1); return Value(); }},
        {"ack",
         [](List& l) {
             for (qsizetype i = l.size() - 1; i >= 0; --i)
                 if (l[i].is_dict()) {
                     l[i].as_dict().set(QStringLiteral("ack"), Value(true));
                     break;
                 }
             return Value();
         }},
        {"clear", [](List& l) { l.clear(); return Value(); }},
    };
    return table;
}

// The same log twice: compact, and as records made at once.
struct Logs {
    List lazy;
    List eager;
    List held = lazy;  // a handle taken before anything was logged
    std::vector<std::shared_ptr<const hmi::AlarmOccurrenceFields>> fields;
    std::vector<Value> lazy_open, eager_open;
    qsizetype cap = 4;
    int stamps = 0;
    // Raises sharing each stamp, as raises within one second do.
    int raises_per_stamp = 1;
    // Raises within one stamp pass the same string, as one evaluation does.
    QString stamp_text;
    int stamp_number = -1;
    // Every record a read saw, by stamp: a record stays the same object.
    std::map<QString, const void*> seen;

    Logs()
    {
        for (const char* m : {"a", "b", "c"})
            fields.push_back(std::make_shared<const hmi::AlarmOccurrenceFields>(hmi::alarm_occurrence_fields(
                Value(Dict{{"tag", "T"}, {"condition", "1"}, {"message", m}, {"priority", "High"}, {"group", "G"}}))));
        lazy_open.resize(fields.size());
        eager_open.resize(fields.size());
    }

    // Whether each side moved the thread's write epoch.
    template <typename F>
    static bool writes(F&& f)
    {
        (void)hmi::thread_write_epoch();
        const std::uint64_t before = hmi::thread_write_epoch();
        f();
        return hmi::thread_write_epoch() != before;
    }

    void raise(std::size_t r)
    {
        ASSERT_TRUE(eager_open[r].is_null()) << "row " << r << " is open";
        const int n = (++stamps + raises_per_stamp - 1) / raises_per_stamp;
        if (n != stamp_number) {
            stamp_number = n;
            stamp_text = QStringLiteral("2026-01-01 00:%1:%2").arg(n / 60, 2, 10, QChar('0')).arg(n % 60, 2, 10, QChar('0'));
        }
        const QString stamp = stamp_text;
        // The two forms of a raise take turns.
        const bool lazy_wrote = writes([&] {
            if (stamps % 2 == 0) {
                lazy_open[r] = hmi::alarm_log_raise_within(lazy, fields[r], stamp, cap);
                return;
            }
            lazy_open[r] = hmi::alarm_log_raise(lazy, fields[r], stamp);
            hmi::alarm_log_trim(lazy, cap);
        });
        const bool eager_wrote = writes([&] {
            eager_open[r] = Value(hmi::make_alarm_occurrence(*fields[r], stamp));
            eager.append(eager_open[r]);
            hmi::trim_alarm_log(eager, cap);
        });
        EXPECT_EQ(lazy_wrote, eager_wrote);
    }

    void clear(std::size_t r)
    {
        ASSERT_FALSE(eager_open[r].is_null()) << "row " << r << " is not open";
        const bool lazy_wrote = writes([&] { hmi::alarm_log_clear(lazy, lazy_open[r]); });
        const bool eager_wrote = writes([&] { eager_open[r].as_dict().set(QStringLiteral("active"), Value(false)); });
        EXPECT_EQ(lazy_wrote, eager_wrote);
        lazy_open[r] = Value();
        eager_open[r] = Value();
    }

    void set_cap(qsizetype c)
    {
        cap = c;
        const bool lazy_wrote = writes([&] { hmi::alarm_log_trim(lazy, c); });
        const bool eager_wrote = writes([&] { hmi::trim_alarm_log(eager, c); });
        EXPECT_EQ(lazy_wrote, eager_wrote);
    }

    // The open entries' places, as the output's newest-open lookup reads them.
    void check_positions()
    {
        const qsizetype built = hmi::built_size(lazy);
        for (std::size_t r = 0; r < fields.size(); ++r) {
            if (!eager_open[r].is_null()) {
                EXPECT_EQ(hmi::alarm_log_position(lazy, lazy_open[r]), eager.index_of_object(eager_open[r]))
                    << "row " << r;
            }
        }
        EXPECT_EQ(hmi::built_size(lazy), built) << "a place was found by building the log";
    }

    void read(const std::string& name)
    {
        const auto it = reads().find(name);
        ASSERT_NE(it, reads().end()) << name;
        const Value got = it->second(held);
        const Value want = it->second(eager);
        EXPECT_EQ(json(got), json(want)) << "read " << name;
        // Once read, every record is built, and each stays the object it was.
        for (const Value& v : std::as_const(lazy)) {
            if (!v.is_dict())
                continue;
            const QString stamp = v.as_dict().get(u"occurred_at").to_text();
            const auto [at, fresh] = seen.emplace(stamp, v.as_dict().identity());
            EXPECT_TRUE(fresh || at->second == v.as_dict().identity()) << "record " << stamp.toStdString();
        }
    }
};

TEST(AlarmLogCompact, EverySequenceReadsAsTheEagerLogThroughEveryAccess)
{
    // Ops: a+ raises row a, a- clears it; cap=N sets the cap; r:NAME reads
    // through one access (reads(); some of them write, as an operator does).
    const std::vector<std::string> sequences{
        "a+ b+ a- b- a+ r:json",
        "a+ b+ c+ a- b- c- a+ b+ c+ a- a+ b- r:size c- a- b+ r:iterate",
        "a+ r:last a- r:json a+ r:at b+ a- r:deep_copy",
        "cap=2 a+ b+ c+ a- r:size b- c- r:json",
        "a+ b+ c+ cap=1 r:json cap=3 a- a+ b- r:iterate c- r:json",
        "cap=0 a+ a- a+ r:size b+ a- b- r:json",
        "a+ b+ r:append c+ r:remove_front a- r:erase_front b- r:ack c- r:clear a+ r:json b+ r:ack b- r:json",
        "a+ b+ r:size c+ a- b- c- a+ r:at r:items b+ r:index_of_object c+ r:index_of",
        "a+ r:truthy a- b+ r:empty b- r:repr c+ r:qvariant c- r:stamps a+ r:alias a- r:json",
        "r:size a+ b+ c+ a- b- c- a+ b+ c+ a- b- c- a+ b+ c+ r:ack a- b- c- r:json",
        "a+ b+ c+ r:clear a- b- c- a+ r:json",
        "cap=1 a+ b+ r:size a- b- r:json c+ r:remove_front c- c+ r:json",
    };
    for (const std::string& seq : sequences) {
        SCOPED_TRACE(seq);
        Logs logs;
        for (const QString& op : QString::fromStdString(seq).split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype built = hmi::built_size(logs.lazy);
            if (op.startsWith(u"r:")) {
                logs.read(op.mid(2).toStdString());
            } else if (op.startsWith(u"cap=")) {
                logs.set_cap(op.mid(4).toInt());
            } else {
                const std::size_t r = std::size_t(op[0].unicode() - u'a');
                if (op[1] == u'+')
                    logs.raise(r);
                else
                    logs.clear(r);
                // Raises, clears and trims build nothing.
                EXPECT_LE(hmi::built_size(logs.lazy), built) << op.toStdString();
            }
            if (::testing::Test::HasFailure())
                return;
            logs.check_positions();
        }
        // What a save writes, and the two lists as values.
        EXPECT_EQ(json(Value(logs.held)), json(Value(logs.eager)));
        EXPECT_EQ(Value(logs.held), Value(logs.eager));
        for (const Value& v : logs.held) {
            if (v.is_dict()) {
                EXPECT_EQ(v.as_dict().keys(),
                          (QStringList{"message", "occurred_at", "active", "priority", "group", "ack"}));
            }
        }
    }
}

TEST(AlarmLogCompact, SharedStampsAndEditedRowsReadAsTheEagerLog)
{
    // Raises within one second share their stamp, and a row edited in Run
    // mode logs its new fields from then on. Over many of both, the log
    // trimmed all along and read now and then, the compact log reads as the
    // eager one, and the fields of edited rows are not kept once no entry
    // needs them.
    Logs logs;
    logs.raises_per_stamp = 3;
    logs.cap = 7;
    std::vector<std::weak_ptr<const hmi::AlarmOccurrenceFields>> replaced;
    for (int step = 0; step < 500; ++step) {
        if (step == 150)
            logs.set_cap(0);  // nothing kept: a stamp raised again starts anew
        if (step == 160)
            logs.set_cap(7);
        if (step == 300) {
            // Every replaced row's fields but those the compact entries need are given up.
            std::size_t alive = 0;
            for (const auto& w : replaced)
                alive += w.expired() ? 0 : 1;
            EXPECT_LE(alive, std::size_t(2 * logs.cap + 16)) << "of " << replaced.size();
            logs.set_cap(40);  // the compact entries outgrow their first room
        }
        const std::size_t r = std::size_t(step % 3);
        if (logs.eager_open[r].is_null())
            logs.raise(r);
        else
            logs.clear(r);
        if (step % 5 == 4) {
            replaced.push_back(logs.fields[r]);
            logs.fields[r] = std::make_shared<const hmi::AlarmOccurrenceFields>(hmi::alarm_occurrence_fields(
                Value(Dict{{"tag", "T"}, {"condition", "1"}, {"message", QStringLiteral("m%1").arg(step)}})));
        }
        logs.check_positions();
        if (step % 97 == 96) {
            EXPECT_EQ(json(Value(logs.held)), json(Value(logs.eager))) << "step " << step;
        }
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(json(Value(logs.held)), json(Value(logs.eager)));
}

TEST(AlarmLogCompact, ABuildIsNoWriteAndACopyOrComparisonBuildsFirst)
{
    Logs logs;
    logs.raise(0);
    logs.raise(1);
    logs.clear(0);
    // Reading builds the records without counting as a write: readers that
    // compare the epoch see nothing changed by another's read.
    EXPECT_FALSE(Logs::writes([&] { (void)logs.held.size(); }));
    logs.raise(2);
    // A deep copy and a comparison see the compact entries; the copy is an
    // ordinary list of its own, untouched by later raises.
    const List copy = logs.held.deep_copy();
    EXPECT_EQ(json(Value(copy)), json(Value(logs.eager)));
    logs.raise(0);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_EQ(Value(logs.held), Value(logs.eager));
    EXPECT_NE(Value(copy), Value(logs.held));
}

}  // namespace

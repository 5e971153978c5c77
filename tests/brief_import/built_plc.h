// A project built from a brief loaded into the soft PLC: every tag of the
// build seeded with its starting value (device connection flags on), the
// logic scanned on the virtual clock.
#pragma once

#include "brief_import/brief_builder.h"
#include "logic/engine/engine.h"
#include "logic/engine/sim_clock.h"

#include "../logic/engine/engine_fixture.h"

#include <gtest/gtest.h>

namespace hmi::brief::test {

class BuiltPlc {
public:
    // The load errors; empty when the project loads.
    QStringList load(const BuildResult& built)
    {
        for (const Value& t : built.project.get(u"tags").as_list()) {
            const Dict tag = t.as_dict();
            const QString type = tag.get(u"data_type").to_text();
            const QString init = tag.get(u"initial_value").to_text();
            Value v;
            if (type == u"BOOL")
                v = Value(false);
            else if (type == u"STRING")
                v = Value(QString());
            else if (type == u"REAL" || type == u"LREAL")
                v = Value(init.toDouble());
            else
                v = Value(init.toLongLong());
            tags.values.insert(tag.get(u"name").to_text(), v);
        }
        return engine.load(built.project.get(u"logic_routines").as_list(),
                           built.project.get(u"logic_udt_defs").as_list());
    }
    void connect(const QString& prefix) { set(prefix + QStringLiteral(".Connected"), true); }

    // One scan after `seconds` of virtual time; fails the test on a fault.
    void scan(double seconds = 0.05)
    {
        clock.advance(seconds);
        engine.tick(tags);
        ASSERT_TRUE(engine.last_errors().empty()) << engine.last_errors();
    }
    // Holds a button for one scan.
    void press(const QString& tag)
    {
        set(tag, true);
        scan();
        set(tag, false);
    }

    void set(const QString& tag, const Value& v) { tags.values.insert(tag, v); }
    bool on(const QString& tag) const { return tags.values.value(tag).truthy(); }
    std::int64_t number(const QString& tag) const
    {
        return tags.values.value(tag).to_int_exact().value_or(-1);
    }

    logic::VirtualClock clock;
    logic::LogicEngine engine;
    logic::test::TagStore tags;
};

}  // namespace hmi::brief::test

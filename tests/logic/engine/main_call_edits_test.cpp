// Main's call edits (a routine added, renamed, removed) as the soft PLC
// runs the result: every routine Main calls runs once a scan, and Main
// calls none that is gone.
#include "engine_fixture.h"
#include "core/json.h"
#include "project/system_routines.h"

#include <gtest/gtest.h>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::routine;
using test::TagStore;
using test::var;

const QString DECLS = u"VAR x : INT; Msg : STRING; END_VAR\n"_s;
// Counts its runs.
const QString COUNTING = u"VAR F : INT; END_VAR F := F + 1;"_s;

struct Scan {
    QString runs;    // the counter after one scan
    QString faults;  // the scan's faults, "" without any
};

Scan one_scan(const List& routines)
{
    LogicEngine e;
    const QStringList problems = e.load(routines, List());
    TagStore tags;
    e.tick(tags);
    const Dict faults = e.last_errors();
    return {var(e, u"F"_s), problems.join(u"; ") + (faults.empty() ? QString() : json_dump_string(Value(faults), -1))};
}

QString main_text(const List& routines)
{
    return routines[0].as_dict().get(u"source").as_string();
}

// Main, in the forms a call can take, before a generator adds its linked
// routine Fill: calls the parser reads count, so Fill runs once; a call in
// a comment or a string is none, so Fill gets its call.
TEST(MainCallEdits, AnAddedRoutineRunsOnceAScan)
{
    for (const QString& body : {u"call Fill;"_s, u"CALL (* c *) Fill;"_s, u"Fill;"_s, u"Call\nFill;"_s,
                                u"IF TRUE THEN\n  x := 1; Fill;\nEND_IF;"_s, u"// CALL Fill;"_s,
                                u"Msg := 'CALL Fill;';"_s, u"(* Fill; *) x := 2;"_s}) {
        SCOPED_TRACE(body.toStdString());
        List routines{routine(u"Main"_s, DECLS + body, true)};
        install_linked_routine(routines, u"ladder_id"_s, Value(1), u"Fill"_s, COUNTING, Dict());
        ASSERT_EQ(routines.size(), 2);
        const Scan scan = one_scan(routines);
        EXPECT_EQ(scan.runs.toStdString(), "1") << main_text(routines).toStdString();
        EXPECT_EQ(scan.faults.toStdString(), "");
    }
}

// Routine Old, renamed New by its generator, keeps running once a scan
// however Main calls it; a call in a comment stays as written.
TEST(MainCallEdits, ARenamedRoutineKeepsRunningOnceAScan)
{
    for (const QString& body : {u"Old;"_s, u"call Old;"_s, u"CALL (* c *) Old;"_s, u"Call\nOld;"_s,
                                u"IF TRUE THEN Old; END_IF; // Old;"_s, u"x := 1; Old; x := 2;"_s}) {
        SCOPED_TRACE(body.toStdString());
        List routines{routine(u"Main"_s, DECLS + body, true), routine(u"Old"_s, COUNTING)};
        Dict old = routines[1].as_dict();
        old.set(u"ladder_id"_s, Value(1));
        install_linked_routine(routines, u"ladder_id"_s, Value(1), u"New"_s, COUNTING, Dict());
        EXPECT_EQ(old.get(u"name"_s).as_string(), u"New"_s);
        const Scan scan = one_scan(routines);
        EXPECT_EQ(scan.runs.toStdString(), "1") << main_text(routines).toStdString();
        EXPECT_EQ(scan.faults.toStdString(), "") << main_text(routines).toStdString();
        EXPECT_EQ(main_text(routines).contains(u"// Old;"_s), body.contains(u"// Old;"_s));
    }
}

// A removed routine leaves no call behind: the scan runs with no fault.
TEST(MainCallEdits, ARemovedRoutineIsCalledNoMore)
{
    for (const QString& body : {u"call Fill;\nx := 1;"_s, u"CALL (* c *) Fill;"_s, u"Fill;"_s, u"Call\nFill;"_s,
                                u"IF TRUE THEN\n  Fill;\nEND_IF;"_s, u"x := 1; Fill; x := 2;"_s,
                                u"CASE x OF 0: CALL Fill; END_CASE;"_s}) {
        SCOPED_TRACE(body.toStdString());
        List routines{routine(u"Main"_s, DECLS + body, true)};
        ASSERT_TRUE(apply_main_call_edit(routines, {u"Fill"_s, std::nullopt}));
        const Scan scan = one_scan(routines);
        EXPECT_EQ(scan.faults.toStdString(), "") << main_text(routines).toStdString();
        EXPECT_FALSE(main_text(routines).contains(u"Fill"_s)) << main_text(routines).toStdString();
    }
}

}  // namespace
}  // namespace hmi::logic

// A twin host attached to a real session, as the widgets find it, serving
// its entries, the twins it tracks and a real store's history read-only.
#include "runtime/twin_host.h"

#include "project/project_document.h"
#include "support/twin_store_host.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using hmi::test::StoreTwinHost;

// The checks form one sequence on a single host: nothing attached, attached but idle, a twin
// tracked without tags, the same twin tagged, then a reset. Each step relies on the state left by
// the one before, so they cannot be reordered.
TEST(DigitalTwinHost, SessionPartServesEntriesResetsAndHistory)
{
    QTemporaryDir dir;
    ProjectSession session(blank_project(List()));
    EXPECT_EQ(session.part<TwinHostPart>(), nullptr);
    // The session takes the unique_ptr and owns the host, while this reference stays usable for
    // driving it. The static_cast holds because the attached object is made right here.
    auto& host = static_cast<StoreTwinHost&>(session.attach<TwinHostPart>(std::make_unique<StoreTwinHost>()));
    const QString path = dir.filePath("p_Pump_digitaltwin.db");

    TwinHost* found = session.part<TwinHostPart>();
    ASSERT_EQ(found, &host);
    EXPECT_FALSE(found->reset_twin_baseline("w1", "Pump")) << "no file open";
    EXPECT_FALSE(found->twin_source("w1"));
    EXPECT_EQ(found->twin_db_path("w1"), QString());

    const Dict record{{"widget_id", Value("w1")}, {"type", Value("DigitalTwinWidget")}};
    host.track(record, path);
    EXPECT_FALSE(found->twin_source("w1")) << "a twin without its tags is not listed";
    Dict tagged = record;
    tagged.set(QStringLiteral("pressure_tag"), Value("P1"));
    tagged.set(QStringLiteral("evac_tag"), Value("Evac"));
    host.track(tagged, path);
    // Ends one pump-down, so the entry and the history below both count one cycle.
    host.end_pump_down("w1", 20.0, std::nullopt);
    ASSERT_TRUE(found->twin_entry("w1"));
    EXPECT_EQ(found->twin_entry("w1")->get(u"cycle_count"), Value(1));
    EXPECT_FALSE(found->twin_entry("w2"));
    EXPECT_EQ(found->twin_source("w1")->get(u"type"), Value("DigitalTwinWidget"));
    EXPECT_EQ(found->twin_db_path("w1"), path);
    host.run_mode = false;
    EXPECT_EQ(found->twin_db_path("w1"), QString()) << "no file in Edit mode";
    host.run_mode = true;

    const TwinHistory* history = found->twin_history();
    EXPECT_TRUE(history->is_open(path));
    EXPECT_EQ(history->fetch_recent(path, "w1").size(), 1u);
    EXPECT_TRUE(found->reset_twin_baseline("w1", "Pump"));
    // The reset puts the single cycle behind the boundary. The twin itself stays tracked, so
    // callers must tell an empty entry from a missing one such as "w2".
    EXPECT_EQ(history->count_cycles(path, "w1"), 0);
    ASSERT_TRUE(found->twin_entry("w1"));
    EXPECT_TRUE(found->twin_entry("w1")->empty()) << "an empty entry after a reset";
}

}  // namespace

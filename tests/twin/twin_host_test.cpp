// A twin host attached to a real session, as the widgets find it, serving
// its entries and a real store's history read-only.
#include "runtime/twin_host.h"

#include "project/project_document.h"
#include "twin/twin_store.h"

#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

const std::nullopt_t none = std::nullopt;

class TestTwinHost final : public TwinHostPart {
public:
    TwinStore store;
    QString path;
    QHash<QString, Dict> entries;

    std::optional<Dict> twin_entry(const QString& widget_id) const override
    {
        const auto it = entries.constFind(widget_id);
        return it == entries.constEnd() ? std::nullopt : std::optional<Dict>(*it);
    }
    bool reset_twin_baseline(const QString& widget_id, const QString& widget_label) override
    {
        if (!store.is_open(path))
            return false;
        store.record_baseline_reset(path, widget_id, widget_label);
        entries.remove(widget_id);
        return true;
    }
    const TwinHistory* twin_history() const override { return &store; }
};

TEST(DigitalTwinHost, SessionPartServesEntriesResetsAndHistory)
{
    QTemporaryDir dir;
    ProjectSession session(blank_project(List()));
    EXPECT_EQ(session.part<TwinHostPart>(), nullptr);
    auto& host = static_cast<TestTwinHost&>(session.attach<TwinHostPart>(std::make_unique<TestTwinHost>()));
    host.path = dir.filePath("p_Pump_digitaltwin.db");

    TwinHost* found = session.part<TwinHostPart>();
    ASSERT_EQ(found, &host);
    EXPECT_FALSE(found->reset_twin_baseline("w1", "Pump")) << "no file open";

    host.store.open_database(host.path);
    host.store.insert_cycle(host.path, "w1", 20.0, none, none, none, none, none, none);
    host.entries.insert("w1", Dict{{"cycle_count", Value(1)}});
    ASSERT_TRUE(found->twin_entry("w1"));
    EXPECT_EQ(found->twin_entry("w1")->get(u"cycle_count"), Value(1));
    EXPECT_FALSE(found->twin_entry("w2"));

    const TwinHistory* history = found->twin_history();
    EXPECT_TRUE(history->is_open(host.path));
    EXPECT_EQ(history->fetch_recent(host.path, "w1").size(), 1u);
    EXPECT_TRUE(found->reset_twin_baseline("w1", "Pump"));
    EXPECT_EQ(history->count_cycles(host.path, "w1"), 0);
    EXPECT_FALSE(found->twin_entry("w1"));
}

}  // namespace

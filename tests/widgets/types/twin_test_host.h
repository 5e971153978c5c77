// Twin hosts for widget tests: one holding entries by widget id alone, with
// a reset that empties the widget's entry (as the twin service does) and
// counts; and canvases whose store lookup finds it or a host over a real
// history file.
#pragma once

#include "runtime/twin_host.h"
#include "support/fake_canvas.h"
#include "support/twin_store_host.h"

#include <QHash>

namespace hmi::widgets::test {

class EntryHost final : public TwinHostPart {
public:
    QHash<QString, Dict> entries;
    int resets = 0;
    std::optional<Dict> twin_entry(const QString& id) const override
    {
        const auto it = entries.constFind(id);
        return it == entries.constEnd() ? std::nullopt : std::optional<Dict>(*it);
    }
    bool reset_twin_baseline(const QString& id, const QString&) override
    {
        ++resets;
        entries.insert(id, Dict{});
        return true;
    }
    const TwinHistory* twin_history() const override { return nullptr; }
    std::optional<Dict> twin_source(const QString&) const override { return std::nullopt; }
    QString twin_db_path(const QString&) const override { return QString(); }
};

class HostCanvas : public FakeCanvas {
public:
    EntryHost host;
    SessionPart* find_store(std::type_index type) const override
    {
        return type == std::type_index(typeid(TwinHostPart)) ? const_cast<EntryHost*>(&host) : nullptr;
    }
};

class StoreCanvas : public FakeCanvas {
public:
    hmi::test::StoreTwinHost host;
    SessionPart* find_store(std::type_index type) const override
    {
        return type == std::type_index(typeid(TwinHostPart)) ? const_cast<hmi::test::StoreTwinHost*>(&host)
                                                              : nullptr;
    }
};

}  // namespace hmi::widgets::test

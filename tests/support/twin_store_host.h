// A twin host over a real history store, doing what the twin service does
// when a cycle ends: the cycle goes into the twin's SQLite file and the
// twin's entry is rebuilt from what the file then holds. A reset records the
// boundary in the file, drops the baseline curves and empties the entry. The
// twins it lists and their files are the test's to set (`track`), under the
// service's rules: only a twin with its id, `pressure_tag` and `evac_tag`
// filled in is listed, and no twin has a file outside Run mode.
//
// Link tornelo_twin.
#pragma once

#include "runtime/twin_host.h"
#include "twin/twin_store.h"

#include <QHash>
#include <QString>

#include <optional>

namespace hmi::test {

class StoreTwinHost final : public TwinHostPart {
public:
    TwinStore store;
    QHash<QString, Dict> sources;  // the service's scan: widget_id -> saved record
    QHash<QString, QString> paths;  // resolved files of the twins whose file opened
    QHash<QString, Dict> entries;
    int resets = 0;
    bool run_mode = true;  // false: Edit mode

    // Lists the twin with its saved record and opens its file at `path`;
    // a twin the service would not list is left out.
    void track(const Dict& record, const QString& path)
    {
        for (QStringView key : {u"widget_id", u"pressure_tag", u"evac_tag"})
            if (!record.get(key).truthy())
                return;
        const QString id = record.get(u"widget_id").to_text();
        sources.insert(id, record);
        store.open_database(path);
        paths.insert(id, path);
    }

    // A finished pump-down: its row, then the entry as the file gives it.
    void end_pump_down(const QString& id, double tau, std::optional<double> fused_z,
                       std::optional<double> z_tau = std::nullopt)
    {
        const QString path = paths.value(id);
        store.insert_cycle(path, id, tau, std::nullopt, std::nullopt, z_tau, std::nullopt, std::nullopt, fused_z);
        Dict e = entries.value(id);
        e.set(QStringLiteral("cycle_count"), Value(store.count_cycles(path, id)));
        e.set(QStringLiteral("fused_z"), fused_z ? Value(*fused_z) : Value());
        e.set(QStringLiteral("z_tau"), z_tau ? Value(*z_tau) : Value());
        List history;
        const auto rows = store.fetch_recent(path, id, 20);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (it->get(u"fused_z").is_number())
                history.append(it->get(u"fused_z"));
        e.set(QStringLiteral("history"), Value(history));
        entries.insert(id, e);
    }

    // A finished hold of the same part: the pump-down's count stays.
    void end_hold(const QString& id, double leak_chamber, std::optional<double> leak_part, bool pass)
    {
        const QString path = paths.value(id);
        store.insert_leak_cycle(path, id, leak_chamber, leak_part, leak_chamber, leak_part, false, pass);
        Dict e = entries.value(id);
        e.set(QStringLiteral("pass_fail"), Value(pass));
        e.set(QStringLiteral("leak_chamber"), Value(leak_chamber));
        e.set(QStringLiteral("leak_part"), leak_part ? Value(*leak_part) : Value());
        entries.insert(id, e);
    }

    std::optional<Dict> twin_entry(const QString& widget_id) const override
    {
        const auto it = entries.constFind(widget_id);
        return it == entries.constEnd() ? std::nullopt : std::optional<Dict>(*it);
    }
    bool reset_twin_baseline(const QString& widget_id, const QString& widget_label) override
    {
        const QString path = paths.value(widget_id);
        if (path.isEmpty() || !store.is_open(path))
            return false;
        ++resets;
        store.record_baseline_reset(path, widget_id, widget_label);
        store.clear_curves(path, widget_id, QStringLiteral("baseline_running"));
        store.clear_curves(path, widget_id, QStringLiteral("baseline_frozen"));
        entries.insert(widget_id, Dict{});
        return true;
    }
    const TwinHistory* twin_history() const override { return &store; }
    std::optional<Dict> twin_source(const QString& widget_id) const override
    {
        const auto it = sources.constFind(widget_id);
        return it == sources.constEnd() ? std::nullopt : std::optional<Dict>(*it);
    }
    QString twin_db_path(const QString& widget_id) const override
    {
        return run_mode ? paths.value(widget_id) : QString();
    }
};

}  // namespace hmi::test

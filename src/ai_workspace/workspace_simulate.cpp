// The simulation tool: the workspace's whole logic proved in a fresh
// SimRunner, step by step, with the watched tags reported after each step.
#include "ai_workspace/sim_runner.h"
#include "ai_workspace/workspace.h"
#include "ai_workspace/workspace_operations.h"

#include "core/pycompat.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace hmi::ai_workspace {

namespace {

// Runs a list of step maps against one simulated runner and reports what the watched tags read
// after each. A step goes through a fixed order: forced values are written, the logic runs until a
// condition holds or for a number of scans, then the record is built. The runner keeps its state
// from step to step, so a later step starts where the former one ended. A malformed step throws
// and drops the records gathered so far, while running out of time ends the list early and keeps
// them. The registered operation passes its named arguments to the same method.
const QString STOPPED_TEXT = QStringLiteral("30 s computing-time limit");

// The steady clock has no meaningful zero, so only differences between two readings count. A
// change of the system's date or time cannot shorten or stretch the limit.
double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// int(value) of a step key: a number truncated toward zero, a text that
// spells a whole number; std::invalid_argument for anything else.
std::int64_t whole_number(const Dict& step, QStringView key, std::int64_t def)
{
    const Value* v = step.find(key);
    // Only a missing key yields the default; a key that is present but unreadable throws instead
    // of falling back to it.
    if (!v)
        return def;
    if (const std::optional<std::int64_t> n = py_int(*v))
        return *n;
    throw std::invalid_argument(key.toString().toStdString() + " is not a whole number: " + v->repr().toStdString());
}

// An optional map of a step: absent, null or empty counts as absent.
Dict step_map(const Dict& step, QStringView key)
{
    const Value v = step.get(key);
    // The truth test comes before the type test, so only a truthy value that is not a map throws.
    if (!v.truthy())
        return Dict();
    if (!v.is_dict())
        throw std::invalid_argument(key.toString().toStdString() + " must be a map of tag names to values");
    return v.as_dict();
}

QString tag_name(const Value& v, const char* what)
{
    if (!v.is_string())
        throw std::invalid_argument(std::string(what) + " names must be texts, not " + v.repr().toStdString());
    return v.as_string();
}

}  // namespace

Dict Workspace::simulate(const List& steps, const List& watch, bool devices_online) const
{
    return simulate(steps, watch, devices_online, SimulateControl());
}

Dict Workspace::simulate(const List& steps, const List& watch, bool devices_online,
                         const SimulateControl& control) const
{
    QStringList watched;
    // The names are checked before the runner is built, so an unknown tag fails before any
    // simulation work.
    for (const Value& w : watch) {
        const QString name = tag_name(w, "watch");
        if (!tag_exists(name))
            throw ToolError(QStringLiteral("watch: no tag ") + name);
        watched.append(name);
    }
    // A caller may supply its own clock. The deadline and the later checks read the same one, so
    // its zero point does not matter.
    const auto wall = control.wall_seconds ? control.wall_seconds : std::function<double()>(steady_seconds);
    const double limit = wall() + SimulateControl::TIME_LIMIT_S;
    bool out_of_time = false;
    // Once the time is out the flag stays set, so a later clock reading cannot revive the run. The
    // lambda refers to locals of this method; the runner that receives it is declared after them
    // and so is destroyed before them.
    const auto should_stop = [&] {
        if (!out_of_time && wall() > limit)
            out_of_time = true;
        return out_of_time || (control.stop_requested && control.stop_requested());
    };

    SimRunner runner(*this, devices_online);
    runner.set_stop_check(should_stop);
    runner.enter();
    List results;
    // Steps past MAX_STEPS are not run and leave no record, so the results can be shorter than the
    // list given.
    const qsizetype count = std::min<qsizetype>(steps.size(), SimulateControl::MAX_STEPS);
    for (qsizetype i = 0; i < count; ++i) {
        const Value& raw = steps[i];
        if (!raw.is_dict())
            throw std::invalid_argument("step " + std::to_string(i) + " must be a map");
        const Dict step = raw.as_dict();
        const QString at = QStringLiteral("step ") + QString::number(i) + QStringLiteral(": ");
        const Dict forces = step_map(step, u"set");
        try {
            runner.set(forces);
        } catch (const ToolError& e) {
            // The step number, counted from 0, goes in front of the message. Other exception types
            // pass through unchanged.
            throw ToolError(at + e.message());
        }
        // The logic sees the forced values at the current time before the
        // step's own time runs.
        if (!forces.empty())
            runner.tick(0);

        Dict record;
        record.set(QStringLiteral("step"), Value(static_cast<std::int64_t>(i)));
        const Value note = step.get(u"note");
        if (note.truthy())
            record.set(QStringLiteral("note"), note);
        // A step with a non-empty until ignores its scans and wait_ms; max_ms bounds it instead.
        const Dict until = step_map(step, u"until");
        if (!until.empty()) {
            for (const auto& [name, value] : until) {
                if (!tag_exists(name))
                    throw ToolError(at + QStringLiteral("until: no tag ") + name);
            }
            const std::int64_t max_ms = whole_number(step, u"max_ms", 10000);
            const auto [met, after] = runner.run_until(
                [&] {
                    for (const auto& [name, value] : until) {
                        // The entries are joined by "and": with {A: true, B: 5} the run ends early
                        // only at a moment when both match. Their names were checked above, before
                        // any time was spent.
                        if (runner.read(name) != value)
                            return false;
                    }
                    return true;
                },
                max_ms);
            record.set(QStringLiteral("until_met"), Value(met));
            record.set(QStringLiteral("after_ms"), Value(after));
        } else {
            // A step that gives no count runs 2 scans. A count of 0 or less becomes 1, and one
            // above MAX_SCANS is cut to it.
            const std::int64_t scans = std::clamp<std::int64_t>(whole_number(step, u"scans", 2), 1,
                                                                SimulateControl::MAX_SCANS);
            runner.scan(scans, whole_number(step, u"wait_ms", 0));
        }
        Dict values;
        for (const QString& name : watched)
            values.set(name, runner.read(name));
        record.set(QStringLiteral("values"), Value(values));
        record.set(QStringLiteral("sim_time_ms"), Value(runner.elapsed_ms()));
        const Dict faults = runner.faults();
        if (!faults.empty())
            record.set(QStringLiteral("faults"), Value(faults));
        results.append(Value(record));
        // The record is appended before this check, so a step that was cut short still shows its
        // values. The check also follows the last step, so the closing entry can appear after a
        // full list.
        if (runner.stopped() || should_stop()) {
            results.append(Value(Dict{{QStringLiteral("stopped"), Value(STOPPED_TEXT)}}));
            break;
        }
    }
    return Dict{{QStringLiteral("results"), Value(results)}};
}

// The handler uses the overload without a control argument, so the run gets a default-built
// SimulateControl.
std::vector<Operation> simulation_operations()
{
    return {
        {QStringLiteral("simulate"), {required("steps"), required("watch"), optional("devices_online", true)},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.simulate(list_argument(a, u"steps"), list_argument(a, u"watch"),
                                      a.get(u"devices_online").truthy()));
         }},
    };
}

}  // namespace hmi::ai_workspace

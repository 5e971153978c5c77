// The Auto Alarms routine set without a display: the proposals the window
// makes for a new routine, the checks and the result of "Generate && Save",
// and the plan of what the main window's apply step removes, updates and
// creates.
//
// A routine set is a list of AutoAlarmConfig dicts (`name`, `target_tag`,
// `start_id`, `alarms`, and `routine_id` on one that came from the project);
// an alarm is a dict with `id`, `message` and `conditions`. Working copies may
// hold an `id` that is still text (half typed); only the result insists on
// whole numbers. Nothing here changes the lists it is given.
#pragma once

#include "core/value.h"
#include "project/system_routines.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace hmi {

inline constexpr std::int64_t AUTO_ALARM_DEFAULT_START_ID = 501;
inline constexpr const char* AUTO_ALARM_DEFAULT_TARGET = "Auto_Cycle.Alarm_ID";
inline constexpr const char* AUTO_ALARM_DEFAULT_NAME = "Auto_Alarms";

// An alarm ID as typed: white space around an optional sign and the decimal
// digits 0-9, nothing else ("007" reads as 7). A number beyond 64 bits is not
// a whole number here. An integer value is taken as it stands; any other
// value goes through its text.
std::optional<std::int64_t> parse_alarm_id(const Value& id);

// Every whole-number alarm ID of every routine; texts that do not read as a
// whole number, empty and missing IDs are skipped.
std::set<std::int64_t> all_alarm_ids(const List& routines);

// The Start ID proposed for a new routine: 501 when no routine has a
// whole-number ID, else the next hundred above the highest ID, plus one
// (floor division: 503 -> 601, 600 -> 701, -5 -> 1).
std::int64_t next_start_id(const List& routines);

// The name proposed for a new routine: "Auto_Alarms_" + n, n starting at the
// number of routines plus one and bumped while a routine already bears that
// name in any letter case (names compared untrimmed).
QString next_routine_name(const List& routines);

// The outcome of "Generate && Save" over the stored routine set.
struct AutoAlarmOutcome {
    // {"routines": [...]} when every routine passed.
    std::optional<Dict> result;
    // The first failure's warning text and the index of its routine.
    QString message;
    int failing_index = -1;
};

// Validates every routine in order, the first failure ending the attempt, and
// builds each output configuration fresh (keys name, target_tag, start_id,
// alarms, then routine_id where the working copy has one that is not null).
AutoAlarmOutcome generate_auto_alarms(const List& routines);

// What the main window does with an accepted result, against the project's
// logic routines as they are now.
struct AutoAlarmPlan {
    struct Update {
        qsizetype config_index = 0;  // position in the result's routines
        std::int64_t routine_id = 0;
        QString old_name;
        QString new_name;  // the routine's name after the apply
        Dict config;       // the configuration, without routine_id
    };
    // The routine takes the lowest id from 1 left free when it is made, and
    // is Main only when the project has none.
    struct Create {
        qsizetype config_index = 0;
        QString name;
        Dict config;
    };
    // Routines with an auto_alarm_source that no configuration carries; their
    // calls leave the main routine.
    std::vector<Dict> removed;
    std::vector<Update> updates;
    std::vector<Create> creates;
};

// A configuration updates a routine in place only while that routine still
// carries an auto_alarm_source: a routine_id that now names another routine
// (the generated one deleted and its id reused) makes a new routine and
// leaves that one alone. Names get "_2", "_3"... while another routine of the
// project (after the removals) already bears them.
AutoAlarmPlan plan_auto_alarm_apply(const List& logic_routines, const List& configs);

// What the Auto Alarms code generator makes of one configuration.
struct AutoAlarmSt {
    QString source;
    Dict var_bindings;
};
// The generator: one configuration and the project's tags (names with their
// data types) give a routine's source, or it throws with a message for the
// user. An empty generator means "not available".
using AutoAlarmStGenerator = std::function<AutoAlarmSt(const Dict& config, const List& tags)>;

// The Auto Alarms code generator over the project's tag types.
AutoAlarmSt generate_auto_alarm_routine(const Dict& config, const List& tags);

inline constexpr const char* AUTO_ALARM_GENERATOR_MISSING = "The Auto Alarms generator is not available yet.";

// The alarm rows a newly dropped alarm banner starts with: the seed rows of
// every Auto Alarms routine's configuration in list order (each row's group
// set to its configuration's name when more than one routine has one), then
// the step-timeout rows of the sequences. nullopt when there is none.
std::optional<List> auto_alarm_default_alarms(const List& logic_routines, const List& sequences);

// Every configuration of `configs` generated in order, or the first
// failure's text: "Routine \"<name>\": " and the generator's message.
struct AutoAlarmSources {
    std::vector<AutoAlarmSt> sources;  // by configuration index
    QString error;
};
AutoAlarmSources generate_auto_alarm_sources(const List& configs, const List& tags,
                                             const AutoAlarmStGenerator& generator);

// Carries the plan out on the project's routines (changed in place): the
// removed routines go with their calls in Main, updated ones take their new
// name (and Main's call with it), source, bindings and auto_alarm_source,
// and new ones are appended with a call in Main. Returns the routine names
// generated, in the result's order. The edits of Main's calls go through
// `main_calls` (empty: onto `logic_routines` directly).
QStringList apply_auto_alarm_plan(List& logic_routines, const AutoAlarmPlan& plan,
                                  const std::vector<AutoAlarmSt>& sources, const MainCallEditor& main_calls = {});

}  // namespace hmi

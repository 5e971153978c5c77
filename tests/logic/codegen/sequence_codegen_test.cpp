// The sequence routine generator: routine texts and bindings, the tag
// closure, and the generated state machine running in the soft PLC.
#include "logic/codegen/sequence_codegen.h"

#include "logic/codegen/sequence_parts.h"
#include "logic/codegen/st_names.h"
#include "logic/st/parser.h"

#include "../engine/engine_fixture.h"
#include "logic/engine/sim_clock.h"

#include "project/tag_types.h"

#include <gtest/gtest.h>

#include <limits>


namespace hmi::logic::codegen {
namespace {

using namespace Qt::Literals::StringLiterals;

// One row of a condition or action list: left operand, operator, right operand. The operands are
// plain text, so a caller can pass a tag, a literal, an indexed reference such as Level[Sel], or
// text with blanks around it.
Dict cmp(const QString& tag1, const QString& opr, const QString& tag2)
{
    return Dict{{u"tag1"_s, tag1}, {u"opr"_s, opr}, {u"tag2"_s, tag2}};
}
// An action has the same three keys as a condition, and the list it sits in decides how it is
// written. Valve = TRUE in on_activate becomes the assignment Valve := TRUE, while E_Stop = TRUE
// in a trigger stays the comparison (E_Stop = TRUE).
Dict set_row(const QString& target, const QString& value)
{
    return cmp(target, u"="_s, value);
}
// A row of free ST text. The three structured keys are present but blank, so the generator has to
// take raw_st instead; when raw_st itself is blank, the structured keys count again, which
// ReferencedTags checks.
Dict st_row(const QString& raw)
{
    return Dict{{u"tag1"_s, u""_s}, {u"opr"_s, u""_s}, {u"tag2"_s, u""_s}, {u"raw_st"_s, raw}};
}
// The target is a Value and not an int because the tests need more than whole numbers: null for a
// transition without a target, 30.0 as a float, and text that has to be refused. An empty terms
// list is written as the condition (TRUE).
Dict go(const List& terms, const Value& target)
{
    return Dict{{u"terms"_s, terms}, {u"target_step"_s, target}};
}

// The project's tag types as the generator gets them. A tag left out is still declared, with a
// type taken from its use: in the expected texts Level_OK comes out as BOOL and the time tag
// Spare_T as REAL. A test therefore has to list a tag such as Hold, which is compared with 0 and
// must be a DINT.
KnownTags known(std::initializer_list<std::pair<const char16_t*, const char16_t*>> tags)
{
    // Each pointer is read up to its terminating null character, so the names and types passed in
    // have to be null-terminated, as string literals are.
    List list;
    for (const auto& [name, type] : tags)
        list.append(Dict{{u"name"_s, QString::fromUtf16(name)}, {u"data_type"_s, QString::fromUtf16(type)}});
    return known_tags_from(list);
}

// The errors of loading a generated routine, bound as generated, as the
// only routine of the soft PLC.
QStringList load_errors(const GeneratedRoutine& r)
{
    // The bindings pair a local name of the routine with the project tag behind it, for example
    // Level_0 with Level[0]. The order of the entries is kept.
    std::vector<std::pair<QString, QString>> bindings;
    for (const auto& [local, tag] : r.var_bindings.entries())
        bindings.emplace_back(local, tag.as_string());
    // A new engine for each call, so a routine loaded for an earlier case cannot affect the errors
    // returned here.
    LogicEngine engine;
    return engine.load(List{test::routine(u"Seq"_s, r.source, true, bindings)}, List());
}

// Overrides complete, incomplete, complete; a step leaving by a transition
// and one by its timeout.
Dict overrides_sequence()
{
    // A dwell without a timeout: the exit condition compares the elapsed time with T#1000MS, while
    // the timer's preset is the one-day value T#86400000MS. With no description given, the step's
    // name serves as the description text.
    Dict fill{{u"step_number"_s, 10},
              {u"name"_s, u"Fill"_s},
              {u"time_secs"_s, 1},
              {u"transitions"_s, List{go(List{cmp(u"Level_OK"_s, u"="_s, u"TRUE"_s)}, 20)}},
              {u"on_activate"_s, List{set_row(u"Valve"_s, u"TRUE"_s)}},
              {u"on_deactivate"_s, List{set_row(u"Valve"_s, u"FALSE"_s)}}};
    // A timeout without transitions, so the TimeOut branch opens the IF chain instead of following
    // as an ELSIF. The preset is 5 s, and the target 9999 is the Complete state, not a step of the
    // list.
    Dict drain{{u"step_number"_s, 20},
               {u"name"_s, u"Drain"_s},
               {u"description"_s, u"Drain the tank"_s},
               {u"timeout_secs"_s, 5},
               {u"timeout_next_step"_s, 9999}};
    // No mode is given, which makes this a One Time rule: it gets a Prev variable next to its
    // Active one and jumps only on a rising edge of E_Stop.
    Dict estop{{u"trigger"_s, List{cmp(u"E_Stop"_s, u"="_s, u"TRUE"_s)}}, {u"destination_step"_s, 10}};
    // A rule with a null destination produces no jump code and uses up no number, so the rule
    // after it becomes Ovr1 and not Ovr2. Its trigger is still collected, which is why the
    // expected text declares Unused.
    Dict broken{{u"trigger"_s, List{cmp(u"Unused"_s, u"="_s, u"TRUE"_s)}}, {u"destination_step"_s, Value()}};
    // A Continuous rule needs no edge variable, but it brings in Fill_Tank_Ovr_Hold. As soon as
    // one such rule exists, the start condition and each exit of a step are guarded with NOT
    // Fill_Tank_Ovr_Hold.
    Dict hold{{u"trigger"_s, List{cmp(u"Hold"_s, u">"_s, u"0"_s)}},
              {u"destination_step"_s, 20},
              {u"mode"_s, u"continuous"_s}};
    // The steps are listed with 20 before 10, yet the expected text has 10 first in the
    // declarations, the CASE and the outputs, and Idle advances to 10. The order comes from the
    // step numbers, not from the list.
    return Dict{{u"name"_s, u"Fill Tank"_s},
                {u"start_condition"_s, List{cmp(u"Start_PB"_s, u"="_s, u"TRUE"_s)}},
                {u"steps"_s, List{drain, fill}},
                {u"step_overrides"_s, List{estop, broken, hold}}};
}

// Tag-driven times, duplicate and blank step names, a line break and quotes
// in a description, dotted tags, no sequence name.
Dict names_sequence()
{
    // The name and description carry what could break out of the place they are written to. The
    // line break becomes a space, the closing comment mark in the name is split into "* )" inside
    // the block comment, and the single quotes are dropped from the string literal. In the
    // identifier the blank, the star and the bracket each become an underscore, giving
    // STEP_Seq_Fill_Tank___.
    Dict fill{{u"step_number"_s, 10},
              {u"name"_s, u"  Fill\nTank *) "_s},
              {u"description"_s, u"Open the 'inlet'\nvalve *) now"_s},
              {u"time_tag"_s, u"Fill_Settings_Time.Fill"_s},
              {u"timeout_tag"_s, u" Fill_Settings_Time_Max.Fill "_s},
              {u"timeout_next_step"_s, 40},
              {u"transitions"_s, List{go(List{cmp(u"Outputs.Valve_Chamb_Evac"_s, u"="_s, u"TRUE"_s)}, 20)}}};
    // A time tag with no timeout: the tag times 1000 is compared with the one-day value to pick
    // the preset. The empty term list makes the dwell the sole condition for leaving.
    Dict dwell{{u"step_number"_s, 20},
               {u"name"_s, u"Fill"_s},
               {u"time_tag"_s, u"Dwell"_s},
               {u"transitions"_s, List{go(List{}, 30)}}};
    // The fraction has to survive the conversion, 2.5 s becoming T#2500MS. The name repeats that
    // of step 20, so its output is called STEP_Seq_Fill_2.
    Dict again{{u"step_number"_s, 30}, {u"name"_s, u"Fill"_s}, {u"time_secs"_s, 2.5},
               {u"transitions"_s, List{go(List{}, 40)}}};
    // A blank name gives the output the name STEP_Seq_Step_40, while the description text stays a
    // single blank. The timeout tag has no next step, so no TimeOut branch is written and the
    // preset ignores the tag, but Spare_T is still declared and bound.
    Dict blank{{u"step_number"_s, 40}, {u"name"_s, u" "_s}, {u"timeout_tag"_s, u"Spare_T"_s},
               {u"transitions"_s, List{go(List{cmp(u"Motor_Run"_s, u"="_s, u"FALSE"_s)}, 9999)}}};
    // Without a name, the prefix of the routine's variables falls back to Seq, and the header
    // shows an empty sequence name. Without a start condition, Idle advances on (TRUE), that is,
    // on its first scan.
    return Dict{{u"steps"_s, List{fill, dwell, again, blank}}};
}

// Indirect references in terms, actions, raw text, an override trigger and
// a two-branch ON DEACTIVATE.
Dict indirect_sequence()
{
    // ST has no direct access here to an element chosen by a tag, so a read goes through a CASE
    // into a scratch variable and a write becomes a CASE with one assignment per element. The ON
    // DEACTIVATE row has three copies in the text, one per transition and one in the override's
    // jump, and each copy loads a scratch variable of its own.
    Dict pick{{u"step_number"_s, 10},
              {u"name"_s, u"Pick"_s},
              {u"on_activate"_s, List{set_row(u"Valves[Idx]"_s, u"TRUE"_s)}},
              {u"while_active"_s, List{st_row(u"Speed := Level[Sel] * 2.0"_s)}},
              {u"transitions"_s, List{go(List{cmp(u"Level[Sel]"_s, u">"_s, u"1.5"_s)}, 20),
                                      go(List{st_row(u"Level[Idx] < 0.5"_s)}, 30)}},
              {u"on_deactivate"_s, List{set_row(u"Speed"_s, u"Level[Sel]"_s)}}};
    // Steps 20 and 30 have neither a transition nor a timeout, so their branches just run the
    // timer and the sequence stays there.
    Dict high{{u"step_number"_s, 20}, {u"name"_s, u"High"_s}};
    Dict low{{u"step_number"_s, 30}, {u"name"_s, u"Low"_s}};
    // The trigger itself reads through an index, so the CASE that loads its scratch variable has
    // to stand before the assignment to Mix_Ovr0_Active.
    Dict rule{{u"trigger"_s, List{cmp(u"Valves[Sel]"_s, u"="_s, u"TRUE"_s)}}, {u"destination_step"_s, 30}};
    return Dict{{u"name"_s, u"Mix"_s},
                {u"steps"_s, List{pick, high, low}},
                {u"step_overrides"_s, List{rule}}};
}

// A reference such as Level[Sel] does not say which elements exist; they come from this list.
// Level therefore gets the labels 0 and 1 and Valves the labels 0 to 2, and each element becomes a
// declared and bound variable.
KnownTags indirect_known()
{
    return known({{u"Level[0]", u"REAL"}, {u"Level[1]", u"REAL"}, {u"Valves[0]", u"BOOL"}, {u"Valves[1]", u"BOOL"},
                  {u"Valves[2]", u"BOOL"}, {u"Sel", u"DINT"}, {u"Idx", u"INT"}, {u"Speed", u"REAL"}});
}

// The routine loaded in the soft PLC, bound as generated, on a virtual clock.
struct Plc {
    // Declared ahead of the engine, so it is constructed before it and destroyed after it. Nothing
    // here hands the clock to the engine, so keep this order.
    VirtualClock clock;
    LogicEngine engine;
    // The project's tags, keyed by tag name and not by the routine's local name, for example
    // Times.Dwell. The tests change values between scans to play the plant and read back what the
    // routine wrote.
    test::TagStore tags;
    // Filled in the constructor's initializer list, so its source and bindings are ready when the
    // body loads them.
    GeneratedRoutine routine;

    // The values are taken by copy, so several cases can start from the same table without seeing
    // each other's changes.
    Plc(const Dict& sequence, const KnownTags& known_tags, QHash<QString, Value> values)
        : routine(generate_sequence_st(sequence, known_tags))
    {
        std::vector<std::pair<QString, QString>> bindings;
        for (const auto& [local, tag] : routine.var_bindings.entries())
            bindings.emplace_back(local, tag.as_string());
        // A load error is recorded as a failure together with the whole generated text. It cannot
        // be an ASSERT, which returns from the function and is not allowed in a constructor, so
        // the scans after a failed load still run.
        const QStringList errors = engine.load(List{test::routine(u"Seq"_s, routine.source, true, bindings)}, List());
        EXPECT_EQ(errors, QStringList{}) << routine.source.toStdString();
        tags.values = std::move(values);
    }
    // One scan after `seconds` of virtual time; the step number it leaves.
    QString scan(double seconds = 0.0)
    {
        // The time has to move before the tick, so that this scan's timer calls already see it.
        // With the default of 0 a scan runs without any time passing, which lets the tests step
        // through state changes alone.
        clock.advance(seconds);
        engine.tick(tags);
        EXPECT_TRUE(engine.last_errors().empty()) << engine.last_errors();
        // The variable name is fixed, so a sequence run through scan() has to be named S.
        return var(u"S_Step"_s);
    }
    // Reads one of the routine's own variables as text, so a BOOL compares with "True" or "False".
    // The generated outputs such as STEP_S_One and S_Alarm_ID are not among the bindings, so they
    // are read here and not from the tag store.
    QString var(const QString& name) const { return test::var(engine, name); }
};

// The whole expected text; a note written inside the raw string would become part of it. The order
// matters: overrides run before the CASE, so a jump enters its destination in the same scan, while
// a step change made inside the CASE is entered one scan later. Setting LastStep to 0 on a jump is
// what makes the destination run ON ACTIVATE. The outputs are assigned after the CASE, so they
// already show the new step.
const char16_t overrides_text[] = uR"st(// Auto-generated by Sequence Designer -- sequence 'Fill Tank'
// Regenerating will overwrite this routine's source.
VAR
    Fill_Tank_Step : DINT;         // current active step number (0 = Idle, 9999 = Complete)
    Fill_Tank_LastStep : DINT;     // previous scan's step number, for edge-detecting entry (ON ACTIVATE)
    Fill_Tank_Timer : TON;         // shared dwell/timeout timer for whichever step is active
    Fill_Tank_Desc_Idle : STRING;   // description text shown while Idle
    Fill_Tank_Desc_Done : STRING;   // description text shown once Complete
    Fill_Tank_Desc_S10 : STRING;   // description text for Step 10
    Fill_Tank_Desc_S20 : STRING;   // description text for Step 20
    Fill_Tank_Ovr0_Prev : BOOL;   // edge-state for Step Override rule 1 (One Time)
    Fill_Tank_Ovr0_Active : BOOL;   // Step Override rule 1's Trigger, live each scan
    Fill_Tank_Ovr1_Active : BOOL;   // Step Override rule 2's Trigger, live each scan
    Fill_Tank_Ovr_Hold : BOOL;   // TRUE in a scan a Continuous Step Override rule jumped -- the sequence stays at its destination
END_VAR
VAR_IN_OUT
    Fill_Tank_Auto_Seq_Desc : STRING;  (* active step's description -- bind to a HMI display tag *)
    Fill_Tank_Auto_Seq_Step : DINT;  (* active step NUMBER -- bind to a project tag to expose it anywhere *)
    Fill_Tank_Alarm_ID : DINT;  (* step number of the last TimeOut -- bind to a project tag for alarm annunciation *)
    STEP_Fill_Tank_Fill : BOOL;  (* TRUE while Step 10 ("Fill") is active -- bind to a project tag *)
    STEP_Fill_Tank_Drain : BOOL;  (* TRUE while Step 20 ("Drain") is active -- bind to a project tag *)
    Start_PB : BOOL;
    Level_OK : BOOL;
    Valve : BOOL;
    E_Stop : BOOL;
    Unused : BOOL;
    Hold : DINT;
END_VAR

// One-time description-text assignments (re-run every scan, harmless -- constant text)
Fill_Tank_Desc_Idle := 'Idle';
Fill_Tank_Desc_Done := 'Sequence Complete';
Fill_Tank_Desc_S10 := 'Fill';
Fill_Tank_Desc_S20 := 'Drain the tank';

// Step Overrides -- global jump rules, checked BEFORE the CASE so a
// triggered jump (and the destination step's own ON ACTIVATE) take
// effect this SAME scan -- the step being LEFT still runs its own
// ON DEACTIVATE actions first (see deactivate_dispatch above), same as
// exiting via a regular transition. Independent IF statements, evaluated
// in the order configured below -- if more than one trigger is true at
// once, the last one listed wins.
// A Continuous rule that jumps holds the sequence at its destination for
// the rest of this scan: Idle does not start, a step takes no transition
// or TimeOut -- so it stays there for as long as the trigger is true.
Fill_Tank_Ovr_Hold := FALSE;
Fill_Tank_Ovr0_Active := ((E_Stop = TRUE));
IF Fill_Tank_Ovr0_Active AND NOT Fill_Tank_Ovr0_Prev THEN
    CASE Fill_Tank_Step OF
        10:
            Valve := FALSE;
    END_CASE;
    IF Fill_Tank_Step <> 10 THEN
        Fill_Tank_LastStep := 0;
    END_IF;
    Fill_Tank_Step := 10;
    Fill_Tank_Ovr_Hold := FALSE;
END_IF;
Fill_Tank_Ovr0_Prev := Fill_Tank_Ovr0_Active;
Fill_Tank_Ovr1_Active := ((Hold > 0));
IF Fill_Tank_Ovr1_Active THEN
    IF Fill_Tank_Step <> 20 THEN
        CASE Fill_Tank_Step OF
            10:
                Valve := FALSE;
        END_CASE;
        Fill_Tank_LastStep := 0;
    END_IF;
    Fill_Tank_Step := 20;
    Fill_Tank_Ovr_Hold := TRUE;
END_IF;

CASE Fill_Tank_Step OF
    0:
        // Idle -- wait for Start Condition, then advance to the first step.
        Fill_Tank_Auto_Seq_Desc := Fill_Tank_Desc_Idle;
        IF NOT Fill_Tank_Ovr_Hold AND ((Start_PB = TRUE)) THEN
            Fill_Tank_Step := 10;
        END_IF;
    10:
        // Step 10: Fill
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Fill_Tank_Step <> Fill_Tank_LastStep THEN
            Fill_Tank_Timer(IN:=FALSE, PT:=T#86400000MS);
            Fill_Tank_Auto_Seq_Desc := Fill_Tank_Desc_S10;
            Valve := TRUE;
            Fill_Tank_LastStep := Fill_Tank_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Fill_Tank_Timer(IN:=TRUE, PT:=T#86400000MS);
        // Transition 1 -> Step 20 (ON DEACTIVATE, then advance)
        IF NOT Fill_Tank_Ovr_Hold AND Fill_Tank_Timer.ET >= T#1000MS AND ((Level_OK = TRUE)) THEN
            Valve := FALSE;
            Fill_Tank_Step := 20;
        END_IF;
    20:
        // Step 20: Drain the tank
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Fill_Tank_Step <> Fill_Tank_LastStep THEN
            Fill_Tank_Timer(IN:=FALSE, PT:=T#5000MS);
            Fill_Tank_Auto_Seq_Desc := Fill_Tank_Desc_S20;
            Fill_Tank_LastStep := Fill_Tank_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Fill_Tank_Timer(IN:=TRUE, PT:=T#5000MS);
        // TimeOut -> Step 9999 (ON DEACTIVATE, then advance)
        IF NOT Fill_Tank_Ovr_Hold AND Fill_Tank_Timer.Q THEN
            Fill_Tank_Alarm_ID := 20;
            Fill_Tank_Step := 9999;
        END_IF;
    9999:
        // Sequence complete -- reset to Idle on the next scan.
        Fill_Tank_Auto_Seq_Desc := Fill_Tank_Desc_Done;
        Fill_Tank_Step := 0;
    ELSE
        // Unknown/unreachable step number -- fall back to Idle rather than stall here.
        Fill_Tank_Step := 0;
END_CASE;
Fill_Tank_Auto_Seq_Step := Fill_Tank_Step;
// Per-step ON-while-active BOOL outputs -- bind each to a project tag
STEP_Fill_Tank_Fill := (Fill_Tank_Step = 10);
STEP_Fill_Tank_Drain := (Fill_Tank_Step = 20);
)st";

// The custom delimiter is needed here: the comment for step 10 contains a closing bracket followed
// by a quote, which would end a raw string without one. For step 10 the preset is the larger of
// Time and TimeOut, worked out before the timer is called, because the shared timer needs to run
// long enough for both. The dwell is compared with ET and the timeout with Q.
const char16_t names_text[] = uR"st(// Auto-generated by Sequence Designer -- sequence ''
// Regenerating will overwrite this routine's source.
VAR
    Seq_Step : DINT;         // current active step number (0 = Idle, 9999 = Complete)
    Seq_LastStep : DINT;     // previous scan's step number, for edge-detecting entry (ON ACTIVATE)
    Seq_Timer : TON;         // shared dwell/timeout timer for whichever step is active
    Seq_Desc_Idle : STRING;   // description text shown while Idle
    Seq_Desc_Done : STRING;   // description text shown once Complete
    Seq_Desc_S10 : STRING;   // description text for Step 10
    Seq_Desc_S20 : STRING;   // description text for Step 20
    Seq_Desc_S30 : STRING;   // description text for Step 30
    Seq_Desc_S40 : STRING;   // description text for Step 40
    Seq_PT_S10 : DINT;   // working PT (ms) for Step 10's tag-driven Time/TimeOut
    Seq_PT_S20 : DINT;   // working PT (ms) for Step 20's tag-driven Time/TimeOut
    Seq_PT_S40 : DINT;   // working PT (ms) for Step 40's tag-driven Time/TimeOut
END_VAR
VAR_IN_OUT
    Seq_Auto_Seq_Desc : STRING;  (* active step's description -- bind to a HMI display tag *)
    Seq_Auto_Seq_Step : DINT;  (* active step NUMBER -- bind to a project tag to expose it anywhere *)
    Seq_Alarm_ID : DINT;  (* step number of the last TimeOut -- bind to a project tag for alarm annunciation *)
    STEP_Seq_Fill_Tank___ : BOOL;  (* TRUE while Step 10 ("Fill Tank * )") is active -- bind to a project tag *)
    STEP_Seq_Fill : BOOL;  (* TRUE while Step 20 ("Fill") is active -- bind to a project tag *)
    STEP_Seq_Fill_2 : BOOL;  (* TRUE while Step 30 ("Fill") is active -- bind to a project tag *)
    STEP_Seq_Step_40 : BOOL;  (* TRUE while Step 40 ("Step_40") is active -- bind to a project tag *)
    Fill_Settings_Time__Fill : REAL;  (* tag: Fill_Settings_Time.Fill *)
    Fill_Settings_Time_Max__Fill : REAL;  (* tag: Fill_Settings_Time_Max.Fill *)
    Outputs__Valve_Chamb_Evac : BOOL;  (* tag: Outputs.Valve_Chamb_Evac *)
    Dwell : DINT;
    Spare_T : REAL;
    Motor_Run : BOOL;
END_VAR

// One-time description-text assignments (re-run every scan, harmless -- constant text)
Seq_Desc_Idle := 'Idle';
Seq_Desc_Done := 'Sequence Complete';
Seq_Desc_S10 := 'Open the inlet valve *) now';
Seq_Desc_S20 := 'Fill';
Seq_Desc_S30 := 'Fill';
Seq_Desc_S40 := ' ';

CASE Seq_Step OF
    0:
        // Idle -- wait for Start Condition, then advance to the first step.
        Seq_Auto_Seq_Desc := Seq_Desc_Idle;
        IF (TRUE) THEN
            Seq_Step := 10;
        END_IF;
    10:
        // Step 10: Open the 'inlet' valve *) now
        // Time/TimeOut is tag-driven -- recompute the shared dwell timer's PT each scan
        IF ((Fill_Settings_Time__Fill * 1000)) >= ((Fill_Settings_Time_Max__Fill * 1000)) THEN
            Seq_PT_S10 := (Fill_Settings_Time__Fill * 1000);
        ELSE
            Seq_PT_S10 := (Fill_Settings_Time_Max__Fill * 1000);
        END_IF;
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Seq_Step <> Seq_LastStep THEN
            Seq_Timer(IN:=FALSE, PT:=Seq_PT_S10);
            Seq_Auto_Seq_Desc := Seq_Desc_S10;
            Seq_LastStep := Seq_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Seq_Timer(IN:=TRUE, PT:=Seq_PT_S10);
        // Transition 1 -> Step 20 (ON DEACTIVATE, then advance)
        IF Seq_Timer.ET >= (Fill_Settings_Time__Fill * 1000) AND ((Outputs__Valve_Chamb_Evac = TRUE)) THEN
            Seq_Step := 20;
        // TimeOut -> Step 40 (ON DEACTIVATE, then advance)
        ELSIF Seq_Timer.Q THEN
            Seq_Alarm_ID := 10;
            Seq_Step := 40;
        END_IF;
    20:
        // Step 20: Fill
        // Time/TimeOut is tag-driven -- recompute the shared dwell timer's PT each scan
        IF ((Dwell * 1000)) >= (T#86400000MS) THEN
            Seq_PT_S20 := (Dwell * 1000);
        ELSE
            Seq_PT_S20 := T#86400000MS;
        END_IF;
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Seq_Step <> Seq_LastStep THEN
            Seq_Timer(IN:=FALSE, PT:=Seq_PT_S20);
            Seq_Auto_Seq_Desc := Seq_Desc_S20;
            Seq_LastStep := Seq_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Seq_Timer(IN:=TRUE, PT:=Seq_PT_S20);
        // Transition 1 -> Step 30 (ON DEACTIVATE, then advance)
        IF Seq_Timer.ET >= (Dwell * 1000) AND (TRUE) THEN
            Seq_Step := 30;
        END_IF;
    30:
        // Step 30: Fill
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Seq_Step <> Seq_LastStep THEN
            Seq_Timer(IN:=FALSE, PT:=T#86400000MS);
            Seq_Auto_Seq_Desc := Seq_Desc_S30;
            Seq_LastStep := Seq_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Seq_Timer(IN:=TRUE, PT:=T#86400000MS);
        // Transition 1 -> Step 40 (ON DEACTIVATE, then advance)
        IF Seq_Timer.ET >= T#2500MS AND (TRUE) THEN
            Seq_Step := 40;
        END_IF;
    40:
        // Step 40:  
        // Time/TimeOut is tag-driven -- recompute the shared dwell timer's PT each scan
        IF (T#0MS) >= (T#86400000MS) THEN
            Seq_PT_S40 := T#0MS;
        ELSE
            Seq_PT_S40 := T#86400000MS;
        END_IF;
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Seq_Step <> Seq_LastStep THEN
            Seq_Timer(IN:=FALSE, PT:=Seq_PT_S40);
            Seq_Auto_Seq_Desc := Seq_Desc_S40;
            Seq_LastStep := Seq_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Seq_Timer(IN:=TRUE, PT:=Seq_PT_S40);
        // Transition 1 -> Step 9999 (ON DEACTIVATE, then advance)
        IF Seq_Timer.ET >= T#0MS AND ((Motor_Run = FALSE)) THEN
            Seq_Step := 9999;
        END_IF;
    9999:
        // Sequence complete -- reset to Idle on the next scan.
        Seq_Auto_Seq_Desc := Seq_Desc_Done;
        Seq_Step := 0;
    ELSE
        // Unknown/unreachable step number -- fall back to Idle rather than stall here.
        Seq_Step := 0;
END_CASE;
Seq_Auto_Seq_Step := Seq_Step;
// Per-step ON-while-active BOOL outputs -- bind each to a project tag
STEP_Seq_Fill_Tank___ := (Seq_Step = 10);
STEP_Seq_Fill := (Seq_Step = 20);
STEP_Seq_Fill_2 := (Seq_Step = 30);
STEP_Seq_Step_40 := (Seq_Step = 40);
)st";

// The scratch numbers do not follow the order of the text: Mix_Idx_Valves_2 is loaded before
// Mix_Idx_Level_1. Reads for the transition conditions all stand in front of the IF, since no
// statement fits between IF and ELSIF, while reads for ON DEACTIVATE stand inside the branch
// taken. A read has an ELSE with the type's default, 0.0 or FALSE; a write has none, so an index
// outside the group changes nothing.
const char16_t indirect_text[] = uR"st(// Auto-generated by Sequence Designer -- sequence 'Mix'
// Regenerating will overwrite this routine's source.
VAR
    Mix_Step : DINT;         // current active step number (0 = Idle, 9999 = Complete)
    Mix_LastStep : DINT;     // previous scan's step number, for edge-detecting entry (ON ACTIVATE)
    Mix_Timer : TON;         // shared dwell/timeout timer for whichever step is active
    Mix_Desc_Idle : STRING;   // description text shown while Idle
    Mix_Desc_Done : STRING;   // description text shown once Complete
    Mix_Desc_S10 : STRING;   // description text for Step 10
    Mix_Desc_S20 : STRING;   // description text for Step 20
    Mix_Desc_S30 : STRING;   // description text for Step 30
    Mix_Ovr0_Prev : BOOL;   // edge-state for Step Override rule 1 (One Time)
    Mix_Ovr0_Active : BOOL;   // Step Override rule 1's Trigger, live each scan
    Mix_Idx_Level_1 : REAL;   // scratch value for an indirect array-tag read
    Mix_Idx_Valves_2 : BOOL;   // scratch value for an indirect array-tag read
    Mix_Idx_Level_3 : REAL;   // scratch value for an indirect array-tag read
    Mix_Idx_Level_4 : REAL;   // scratch value for an indirect array-tag read
    Mix_Idx_Level_5 : REAL;   // scratch value for an indirect array-tag read
    Mix_Idx_Level_6 : REAL;   // scratch value for an indirect array-tag read
    Mix_Idx_Level_7 : REAL;   // scratch value for an indirect array-tag read
END_VAR
VAR_IN_OUT
    Mix_Auto_Seq_Desc : STRING;  (* active step's description -- bind to a HMI display tag *)
    Mix_Auto_Seq_Step : DINT;  (* active step NUMBER -- bind to a project tag to expose it anywhere *)
    Mix_Alarm_ID : DINT;  (* step number of the last TimeOut -- bind to a project tag for alarm annunciation *)
    STEP_Mix_Pick : BOOL;  (* TRUE while Step 10 ("Pick") is active -- bind to a project tag *)
    STEP_Mix_High : BOOL;  (* TRUE while Step 20 ("High") is active -- bind to a project tag *)
    STEP_Mix_Low : BOOL;  (* TRUE while Step 30 ("Low") is active -- bind to a project tag *)
    Sel : DINT;
    Level_0 : REAL;  (* tag: Level[0] *)
    Level_1 : REAL;  (* tag: Level[1] *)
    Idx : INT;
    Valves_0 : BOOL;  (* tag: Valves[0] *)
    Valves_1 : BOOL;  (* tag: Valves[1] *)
    Valves_2 : BOOL;  (* tag: Valves[2] *)
    Speed : REAL;
END_VAR

// One-time description-text assignments (re-run every scan, harmless -- constant text)
Mix_Desc_Idle := 'Idle';
Mix_Desc_Done := 'Sequence Complete';
Mix_Desc_S10 := 'Pick';
Mix_Desc_S20 := 'High';
Mix_Desc_S30 := 'Low';

// Step Overrides -- global jump rules, checked BEFORE the CASE so a
// triggered jump (and the destination step's own ON ACTIVATE) take
// effect this SAME scan -- the step being LEFT still runs its own
// ON DEACTIVATE actions first (see deactivate_dispatch above), same as
// exiting via a regular transition. Independent IF statements, evaluated
// in the order configured below -- if more than one trigger is true at
// once, the last one listed wins.
CASE Sel OF
    0: Mix_Idx_Valves_2 := Valves_0;
    1: Mix_Idx_Valves_2 := Valves_1;
    2: Mix_Idx_Valves_2 := Valves_2;
    ELSE
        Mix_Idx_Valves_2 := FALSE;
END_CASE;
Mix_Ovr0_Active := ((Mix_Idx_Valves_2 = TRUE));
IF Mix_Ovr0_Active AND NOT Mix_Ovr0_Prev THEN
    CASE Mix_Step OF
        10:
            CASE Sel OF
                0: Mix_Idx_Level_1 := Level_0;
                1: Mix_Idx_Level_1 := Level_1;
                ELSE
                    Mix_Idx_Level_1 := 0.0;
            END_CASE;
            Speed := Mix_Idx_Level_1;
    END_CASE;
    IF Mix_Step <> 30 THEN
        Mix_LastStep := 0;
    END_IF;
    Mix_Step := 30;
END_IF;
Mix_Ovr0_Prev := Mix_Ovr0_Active;

CASE Mix_Step OF
    0:
        // Idle -- wait for Start Condition, then advance to the first step.
        Mix_Auto_Seq_Desc := Mix_Desc_Idle;
        IF (TRUE) THEN
            Mix_Step := 10;
        END_IF;
    10:
        // Step 10: Pick
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Mix_Step <> Mix_LastStep THEN
            Mix_Timer(IN:=FALSE, PT:=T#86400000MS);
            Mix_Auto_Seq_Desc := Mix_Desc_S10;
            CASE Idx OF
                0: Valves_0 := TRUE;
                1: Valves_1 := TRUE;
                2: Valves_2 := TRUE;
            END_CASE;
            Mix_LastStep := Mix_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Mix_Timer(IN:=TRUE, PT:=T#86400000MS);
        CASE Sel OF
            0: Mix_Idx_Level_3 := Level_0;
            1: Mix_Idx_Level_3 := Level_1;
            ELSE
                Mix_Idx_Level_3 := 0.0;
        END_CASE;
        Speed := Mix_Idx_Level_3 * 2.0;
        // Indirect array-tag reads for this step's transition conditions
        CASE Sel OF
            0: Mix_Idx_Level_4 := Level_0;
            1: Mix_Idx_Level_4 := Level_1;
            ELSE
                Mix_Idx_Level_4 := 0.0;
        END_CASE;
        CASE Idx OF
            0: Mix_Idx_Level_5 := Level_0;
            1: Mix_Idx_Level_5 := Level_1;
            ELSE
                Mix_Idx_Level_5 := 0.0;
        END_CASE;
        // Transition 1 -> Step 20 (ON DEACTIVATE, then advance)
        IF Mix_Timer.ET >= T#0MS AND ((Mix_Idx_Level_4 > 1.5)) THEN
            CASE Sel OF
                0: Mix_Idx_Level_6 := Level_0;
                1: Mix_Idx_Level_6 := Level_1;
                ELSE
                    Mix_Idx_Level_6 := 0.0;
            END_CASE;
            Speed := Mix_Idx_Level_6;
            Mix_Step := 20;
        // Transition 2 -> Step 30 (ON DEACTIVATE, then advance)
        ELSIF Mix_Timer.ET >= T#0MS AND ((Mix_Idx_Level_5 < 0.5)) THEN
            CASE Sel OF
                0: Mix_Idx_Level_7 := Level_0;
                1: Mix_Idx_Level_7 := Level_1;
                ELSE
                    Mix_Idx_Level_7 := 0.0;
            END_CASE;
            Speed := Mix_Idx_Level_7;
            Mix_Step := 30;
        END_IF;
    20:
        // Step 20: High
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Mix_Step <> Mix_LastStep THEN
            Mix_Timer(IN:=FALSE, PT:=T#86400000MS);
            Mix_Auto_Seq_Desc := Mix_Desc_S20;
            Mix_LastStep := Mix_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Mix_Timer(IN:=TRUE, PT:=T#86400000MS);
    30:
        // Step 30: Low
        // ON ACTIVATE (runs once, the scan this step becomes active)
        IF Mix_Step <> Mix_LastStep THEN
            Mix_Timer(IN:=FALSE, PT:=T#86400000MS);
            Mix_Auto_Seq_Desc := Mix_Desc_S30;
            Mix_LastStep := Mix_Step;
        END_IF;
        // WHILE ACTIVE (runs every scan this step is active)
        Mix_Timer(IN:=TRUE, PT:=T#86400000MS);
    9999:
        // Sequence complete -- reset to Idle on the next scan.
        Mix_Auto_Seq_Desc := Mix_Desc_Done;
        Mix_Step := 0;
    ELSE
        // Unknown/unreachable step number -- fall back to Idle rather than stall here.
        Mix_Step := 0;
END_CASE;
Mix_Auto_Seq_Step := Mix_Step;
// Per-step ON-while-active BOOL outputs -- bind each to a project tag
STEP_Mix_Pick := (Mix_Step = 10);
STEP_Mix_High := (Mix_Step = 20);
STEP_Mix_Low := (Mix_Step = 30);
)st";

// Byte for byte: overrides complete, incomplete and complete; tag-driven
// times; duplicate and blank step names; a line break and quotes in a
// description and a name; dotted tags; indirect references everywhere.
TEST(SequenceCodegen, GoldenTexts)
{
    // One row per expected text, with the tag types its sequence needs. The bindings are listed in
    // the order the tags are first met: in the indirect case the index Sel comes before the
    // elements of Level, and Speed comes last because action lists are walked after the
    // transitions.
    const struct {
        const char* what;
        Dict sequence;
        KnownTags known_tags;
        const char16_t* source;
        QStringList bindings;  // local=tag
    } cases[] = {
        {"overrides", overrides_sequence(), known({{u"Hold", u"DINT"}}), overrides_text,
         {u"Start_PB=Start_PB"_s, u"Level_OK=Level_OK"_s, u"Valve=Valve"_s, u"E_Stop=E_Stop"_s, u"Unused=Unused"_s,
          u"Hold=Hold"_s}},
        {"names and tag-driven times", names_sequence(), known({{u"Dwell", u"DINT"}}), names_text,
         {u"Fill_Settings_Time__Fill=Fill_Settings_Time.Fill"_s,
          u"Fill_Settings_Time_Max__Fill=Fill_Settings_Time_Max.Fill"_s,
          u"Outputs__Valve_Chamb_Evac=Outputs.Valve_Chamb_Evac"_s, u"Dwell=Dwell"_s, u"Spare_T=Spare_T"_s,
          u"Motor_Run=Motor_Run"_s}},
        {"indirect", indirect_sequence(), indirect_known(), indirect_text,
         {u"Sel=Sel"_s, u"Level_0=Level[0]"_s, u"Level_1=Level[1]"_s, u"Idx=Idx"_s, u"Valves_0=Valves[0]"_s,
          u"Valves_1=Valves[1]"_s, u"Valves_2=Valves[2]"_s, u"Speed=Speed"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GeneratedRoutine r = generate_sequence_st(c.sequence, c.known_tags);
        // Compares the whole text, so any change to the generator's wording, spacing or numbering
        // has to be repeated in the expected text.
        EXPECT_EQ(r.source, QString::fromUtf16(c.source));
        QStringList bindings;
        for (const auto& [local, tag] : r.var_bindings.entries())
            bindings << local + u'=' + tag.as_string();
        // The lists are compared in order. The routine's own outputs are absent from them, so
        // binding those to project tags is left to the user, as the comments in the generated text
        // say.
        EXPECT_EQ(bindings, c.bindings);
        // A matching text alone does not show that the soft PLC accepts it, so each routine is
        // loaded with its bindings as well.
        EXPECT_EQ(load_errors(r), QStringList{});
    }
}

// The trigger variable the live view asks for is the one declared, also
// when a rule before it is incomplete.
TEST(SequenceCodegen, OverrideVariablesAreTheDeclaredOnes)
{
    // The sequence whose second rule has no destination, which makes a rule's place in the list
    // differ from its number in the text.
    const Dict sequence = overrides_sequence();
    const QString source = generate_sequence_st(sequence, known({{u"Hold", u"DINT"}})).source;
    const List rules = sequence.get(u"step_overrides"_s).as_list();
    // The four blanks and the type make this match the declaration in the VAR block and not just
    // some use of the name.
    EXPECT_TRUE(source.contains(u"    "_s + override_active_var(sequence, rules[0].as_dict()) + u" : BOOL;"_s));
    EXPECT_TRUE(source.contains(u"    "_s + override_active_var(sequence, rules[2].as_dict()) + u" : BOOL;"_s));
    // The third rule of the list is Ovr1. Counting list positions would give Ovr2, a variable the
    // routine does not declare.
    EXPECT_EQ(override_active_var(sequence, rules[2].as_dict()), u"Fill_Tank_Ovr1_Active"_s);
}

// Step 10 goes to 20 on A or to 30 on B once its 1 s dwell has passed, or to
// 30 by its timeout after max(time, timeout); 20 and 30 go on to Complete.
Dict scan_sequence(double time_secs, double timeout_secs)
{
    // Entries is raised in ON ACTIVATE, so its value tells how often step 10 was really entered.
    // The timeout leads to the same step as transition 2, and the two can be told apart by the
    // alarm number, which a timeout alone sets.
    Dict one{{u"step_number"_s, 10},
             {u"name"_s, u"One"_s},
             {u"time_secs"_s, time_secs},
             {u"timeout_secs"_s, timeout_secs},
             {u"timeout_next_step"_s, 30},
             {u"transitions"_s, List{go(List{cmp(u"A"_s, u"="_s, u"TRUE"_s)}, 20),
                                     go(List{cmp(u"B"_s, u"="_s, u"TRUE"_s)}, 30)}},
             {u"on_activate"_s, List{st_row(u"Entries := Entries + 1"_s)}}};
    // No time and no terms: the condition is ET >= T#0MS AND (TRUE), so the step is left on the
    // first scan that runs it.
    Dict two{{u"step_number"_s, 20}, {u"name"_s, u"Two"_s}, {u"transitions"_s, List{go(List{}, 9999)}}};
    Dict three{{u"step_number"_s, 30}, {u"name"_s, u"Three"_s}, {u"transitions"_s, List{go(List{}, 9999)}}};
    return Dict{{u"name"_s, u"S"_s},
                {u"start_condition"_s, List{cmp(u"Start"_s, u"="_s, u"TRUE"_s)}},
                {u"steps"_s, List{one, two, three}}};
}

// Built anew for each Plc, with the inputs FALSE and the counter at 0.
QHash<QString, Value> scan_values()
{
    return {{u"Start"_s, Value(false)}, {u"A"_s, Value(false)}, {u"B"_s, Value(false)}, {u"Entries"_s, Value(0)}};
}

// Three runs through the same step: leaving by the first transition, by the second, and by the
// timeout. Each needs one scan for Idle to select step 10 and one more for step 10 to run its
// entry and start the timer, before any time is advanced.
TEST(SequenceCodegen, StateMachineScans)
{
    // Entries is counted up and has to be listed as a DINT; Start, A and B are compared with TRUE
    // and need no entry.
    const KnownTags types = known({{u"Entries", u"DINT"}});
    {
        SCOPED_TRACE("transition 1");
        Plc plc(scan_sequence(1.0, 3.0), types, scan_values());
        // Start is still FALSE, so Idle stays Idle.
        EXPECT_EQ(plc.scan(), u"0"_s);
        plc.tags.values[u"Start"_s] = Value(true);
        // Idle sets the step number inside the CASE, so step 10's own branch first runs in the
        // next scan.
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.var(u"STEP_S_One"_s), u"True"_s);  // the output follows in the same scan
        // A is set before the dwell has passed, to show that a true condition alone does not leave
        // the step.
        plc.tags.values[u"A"_s] = Value(true);
        EXPECT_EQ(plc.scan(), u"10"_s);  // entered: ON ACTIVATE ran, the timer starts now
        EXPECT_EQ(plc.tags.values[u"Entries"_s], Value(1));
        EXPECT_EQ(plc.scan(0.9), u"10"_s);  // the dwell has not passed
        // 0.9 s and 0.1 s make exactly the 1 s dwell, and the comparison is >=, so the transition
        // fires on this scan and not on a later one.
        EXPECT_EQ(plc.scan(0.1), u"20"_s);
        EXPECT_EQ(plc.scan(), u"9999"_s);
        // The Complete branch sets the step to 0 and does not look at Start, which is still TRUE;
        // Idle would act on it in the next scan.
        EXPECT_EQ(plc.scan(), u"0"_s);
        // Left by a transition, the step reports no timeout, so the alarm number keeps its initial
        // 0.
        EXPECT_EQ(plc.var(u"S_Alarm_ID"_s), u"0"_s);
        EXPECT_EQ(plc.tags.values[u"Entries"_s], Value(1));
    }
    {
        SCOPED_TRACE("transition 2");
        Plc plc(scan_sequence(1.0, 3.0), types, scan_values());
        plc.tags.values[u"Start"_s] = Value(true);
        // B is TRUE from the start and A stays FALSE, so the chain falls through to its second
        // branch once the dwell is over.
        plc.tags.values[u"B"_s] = Value(true);
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.scan(1.0), u"30"_s);
    }
    // The timeout fires at the larger of time and timeout, and reports its step.
    const struct {
        // In the second case the timeout of 3 s is shorter than the time of 5 s; the preset is
        // then 5 s and the timeout waits for it. A and B stay FALSE throughout, so nothing else
        // can leave the step.
        double time, timeout, fires_at;
    } timeouts[] = {{1.0, 3.0, 3.0}, {5.0, 3.0, 5.0}};
    for (const auto& c : timeouts) {
        SCOPED_TRACE(c.time);
        Plc plc(scan_sequence(c.time, c.timeout), types, scan_values());
        plc.tags.values[u"Start"_s] = Value(true);
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.scan(), u"10"_s);  // entered: the timer starts now
        // Just short of the preset, 2.9 s or 4.9 s after the entry; the next scan adds the missing
        // 0.1 s.
        EXPECT_EQ(plc.scan(c.fires_at - 0.1), u"10"_s);
        EXPECT_EQ(plc.scan(0.1), u"30"_s);
        EXPECT_EQ(plc.var(u"S_Alarm_ID"_s), u"10"_s);
        EXPECT_EQ(plc.scan(), u"9999"_s);
        // The exposed step number is copied after the CASE, so it matches the internal one within
        // the same scan.
        EXPECT_EQ(plc.var(u"S_Auto_Seq_Step"_s), u"9999"_s);
        EXPECT_EQ(plc.scan(), u"0"_s);
    }
}

// Returns the message of a refused generation. The fixed text for the other outcome makes a
// sequence that was accepted by mistake show up as a plain mismatch. Another type of exception is
// not caught here and fails the test by itself.
QString error_of(const Dict& sequence, const KnownTags& known_tags = KnownTags())
{
    try {
        generate_sequence_st(sequence, known_tags);
    } catch (const CodegenError& e) {
        return QString::fromUtf8(e.what());
    }
    return u"<no error>"_s;
}

// Wraps one step in a sequence. A missing number is filled in as 10, while a given one is kept
// even if it is text or negative, since that may be what is tested. The case of a step without a
// number builds its list by hand, because this helper would repair it.
Dict one_step(Dict step, Dict sequence = Dict())
{
    if (!step.contains(u"step_number"_s))
        step.set(u"step_number"_s, 10);
    sequence.set(u"steps"_s, List{step});
    return sequence;
}

// Generation fails with a message, never a half-written routine or a wrong
// number: a value that would otherwise be written into the code as it
// stands is refused.
TEST(SequenceCodegen, RefusedSequences)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The rule has no destination and would produce no code, but its trigger is still collected,
    // so the missing group Ghost is reported all the same.
    const Dict rule{{u"trigger"_s, List{cmp(u"Ghost[Sel]"_s, u"="_s, u"TRUE"_s)}}, {u"destination_step"_s, Value()}};
    // The text cases hold ST code as a number or target, which would change the routine if it were
    // copied in. In the message for the text target the line break appears as a blank, so the
    // message stays on one line. The time cases cover values that have no usable count of
    // milliseconds.
    const struct {
        const char* what;
        Dict sequence;
        QString error;
    } cases[] = {
        {"no steps", Dict{{u"name"_s, u"S"_s}},
         u"Sequence has no steps -- add at least one step before generating ST."_s},
        {"empty steps", Dict{{u"steps"_s, List()}},
         u"Sequence has no steps -- add at least one step before generating ST."_s},
        {"no number", Dict{{u"steps"_s, List{Dict{{u"step_number"_s, 10}}, Dict{{u"name"_s, u"B"_s}}}}},
         u"Step 2 of the list has no step number -- number every step before generating ST."_s},
        {"text number", one_step(Dict{{u"step_number"_s, u"1; X := 1"_s}}),
         u"The step number '1; X := 1' is not a whole number."_s},
        {"text target", one_step(Dict{{u"transitions"_s, List{go(List(), u"20;\nValve := TRUE"_s)}}}),
         u"Step 10: the transition target '20; Valve := TRUE' is not a step number."_s},
        {"text timeout target",
         one_step(Dict{{u"timeout_secs"_s, 1}, {u"timeout_next_step"_s, u"x"_s}}),
         u"Step 10: the timeout target 'x' is not a step number."_s},
        {"NaN time", one_step(Dict{{u"time_secs"_s, nan}}), u""_s},
        {"infinite timeout", one_step(Dict{{u"timeout_secs"_s, inf}, {u"timeout_next_step"_s, 20}}), u""_s},
        {"huge time", one_step(Dict{{u"time_secs"_s, 1e300}}), u""_s},
        {"negative number", one_step(Dict{{u"step_number"_s, -5}}),
         u"Step 1 of the list has the negative step number -5 -- step numbers are 0 or more."_s},
        {"no group", one_step(Dict(), Dict{{u"step_overrides"_s, List{rule}}}),
         u"'Ghost[Sel]' indexes array tag group 'Ghost[N]', but no 'Ghost[N]' tags exist in the project."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No known tags are passed, so an indexed reference such as Ghost[Sel] has no elements to
        // stand for.
        const QString error = error_of(c.sequence);
        if (c.error.isEmpty())
            EXPECT_NE(error, u"<no error>"_s);  // the message is the time conversion's own
        else
            EXPECT_EQ(error, c.error);
    }
    // A whole number as a float or a numeric text is a step number.
    EXPECT_TRUE(generate_sequence_st(one_step(Dict{{u"step_number"_s, u" 20 "_s},
                                          {u"transitions"_s, List{go(List(), 30.0)}}}))
                    .source.contains(u"    20:\n"_s));
    // A UDT instance cannot be declared; the message names it.
    List tags{Dict{{u"name"_s, u"Motor1"_s}, {u"data_type"_s, u"UDT"_s}}};
    // The list of known tags is what tells the generator that Motor1 is a UDT instance; the row
    // itself looks like any other assignment.
    EXPECT_EQ(error_of(one_step(Dict{{u"on_activate"_s, List{set_row(u"Motor1"_s, u"TRUE"_s)}}}), known_tags_from(tags)),
              u"Tag 'Motor1' is a UDT instance, which a routine cannot declare as a whole: use its members instead."_s);
}

// A tag whose identifier would be one of the routine's own variables gets
// another, and an operand with blanks around it is written as the tag the
// collector declared.
TEST(SequenceCodegen, TagLocalsNeverTakeTheRoutinesOwnNames)
{
    // With the name Fill the routine owns Fill_Step, and the tag "Fill Step" would turn into the
    // same identifier. It gets the suffix _2, and the comment on its declaration keeps the real
    // tag name.
    const GeneratedRoutine r = generate_sequence_st(one_step(
        Dict{{u"on_activate"_s, List{set_row(u"Fill Step"_s, u" Level "_s)}}}, Dict{{u"name"_s, u"Fill"_s}}));
    EXPECT_TRUE(r.source.contains(u"    Fill_Step_2 : BOOL;  (* tag: Fill Step *)\n"_s)) << r.source.toStdString();
    // The renamed local has to be used in the code as well as in the declaration, and " Level "
    // has to lose its blanks, or the line would not refer to the variables that were declared.
    EXPECT_TRUE(r.source.contains(u"            Fill_Step_2 := Level;\n"_s)) << r.source.toStdString();
    // The target is collected before the value, and the binding's key is the new local name, not
    // the tag.
    EXPECT_EQ(r.var_bindings.keys(), (QStringList{u"Fill_Step_2"_s, u"Level"_s}));
    EXPECT_EQ(load_errors(r), QStringList{});
}

// The closure: literals, reserved words and the routine's own names are no
// tags; an indirect reference is its index tag and every element; raw text
// is read by the shared scanner.
TEST(SequenceCodegen, ReferencedTags)
{
    // Base has a gap at 2, which must not be filled: an indirect reference stands for 0, 1 and 3.
    // Pad[007] is held by its numeric index, so it is expected back as Pad[7].
    const ArrayGroups groups = array_groups_from_tags(
        known({{u"Base[0]", u"INT"}, {u"Base[1]", u"INT"}, {u"Base[3]", u"INT"}, {u"Pad[007]", u"INT"}}));
    // The routine's own names are handed in as a set. A match is on the whole first segment:
    // S_Timer.ET is left out because of S_Timer, while S_Steps is kept although it begins with
    // S_Step.
    const QSet<QString> internal{u"S_Timer"_s, u"S_Step"_s};
    // Reserved words are matched without regard to case and by first segment: q and TON.Q are
    // dropped, but Motor.Q is a tag. Tags are matched with regard to case, so A and a are two
    // entries, and a repeat is listed once at its first place. For an indirect reference the index
    // comes first and then the elements; Base[3] after Base[ Idx ] adds nothing.
    const struct {
        const char* what;
        List rows;
        QStringList tags;
    } cases[] = {
        {"literals and blanks",
         List{cmp(u"TRUE"_s, u"="_s, u"false"_s), cmp(u"-1.5"_s, u"<"_s, u"T#0MS"_s), cmp(u"'a b'"_s, u"="_s, u" "_s),
              cmp(u""_s, u"AND"_s, u""_s)},
         {}},
        {"repeats and case", List{cmp(u" A "_s, u"="_s, u"a"_s), cmp(u"A"_s, u"="_s, u"B"_s)}, {u"A"_s, u"a"_s, u"B"_s}},
        {"reserved first segment", List{cmp(u"q"_s, u"="_s, u"TON.Q"_s), cmp(u"Motor.Q"_s, u"="_s, u"ET"_s)},
         {u"Motor.Q"_s}},
        {"own names and their fields", List{cmp(u"S_Timer"_s, u"="_s, u"S_Timer.ET"_s), cmp(u"S_Step.x"_s, u">"_s, u"S_Steps"_s)},
         {u"S_Steps"_s}},
        {"indirect", List{cmp(u"Base[ Idx ]"_s, u"="_s, u"Base[3]"_s), cmp(u"Pad[Idx]"_s, u"="_s, u"1"_s)},
         {u"Idx"_s, u"Base[0]"_s, u"Base[1]"_s, u"Base[3]"_s, u"Pad[7]"_s}},
        {"raw: literals, calls, strings, comments, own names",
         List{st_row(u"ABS(x) > T#5s AND Msg = 'Pump on' (* Old_Tag *) AND S_Timer.ET > y // z"_s)},
         {u"x"_s, u"Msg"_s, u"y"_s}},
        {"raw indirect write", List{st_row(u"Base[Sel] := Speed + Base[1];"_s)},
         {u"Sel"_s, u"Base[0]"_s, u"Base[1]"_s, u"Base[3]"_s, u"Speed"_s}},
        {"blank raw is structured", List{Dict{{u"tag1"_s, u"P"_s}, {u"tag2"_s, u"Q2"_s}, {u"raw_st"_s, u"  "_s}}},
         {u"P"_s, u"Q2"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows are put into the start condition alone, so the result shows how one list is
        // read, without the order of the walk playing a part.
        EXPECT_EQ(collect_referenced_tags(Dict{{u"start_condition"_s, c.rows}}, internal, groups), c.tags);
    }
    // A sequence without any keys gives an empty list here, whereas generating from it is refused
    // for having no steps.
    EXPECT_EQ(collect_referenced_tags(Dict(), internal, groups), QStringList{});

    // The walk: start condition, each step in list order (time tags,
    // transitions, the three action lists), then every override.
    const Dict step{{u"step_number"_s, 20},
                    {u"time_tag"_s, u"T1"_s},
                    {u"timeout_tag"_s, u"T2"_s},
                    {u"transitions"_s, List{go(List{cmp(u"C1"_s, u"="_s, u"1"_s)}, 10)}},
                    {u"on_activate"_s, List{set_row(u"A1"_s, u"1"_s)}},
                    {u"while_active"_s, List{set_row(u"W1"_s, u"1"_s)}},
                    {u"on_deactivate"_s, List{set_row(u"D1"_s, u"1"_s)}}};
    // Step 20 stands before step 10, and T3 is expected after all the tags of step 20: the
    // collector follows the list, unlike the generated CASE, which follows the numbers. The
    // override has no destination and its trigger is still collected.
    const Dict sequence{{u"start_condition"_s, List{cmp(u"S1"_s, u"="_s, u"1"_s)}},
                        {u"steps"_s, List{step, Dict{{u"step_number"_s, 10}, {u"time_tag"_s, u"T3"_s}}}},
                        {u"step_overrides"_s, List{Dict{{u"trigger"_s, List{cmp(u"O1"_s, u"="_s, u"1"_s)}}}}}};
    EXPECT_EQ(collect_referenced_tags(sequence, internal, groups),
              (QStringList{u"S1"_s, u"T1"_s, u"T2"_s, u"C1"_s, u"A1"_s, u"W1"_s, u"D1"_s, u"T3"_s, u"O1"_s}));
}

// Every tag type, read, written and indexed indirectly by a sequence,
// parses and loads.
TEST(SequenceCodegen, EveryTagTypeLoads)
{
    // Each type needs its own declaration and its own default for a read whose index selects
    // nothing, so one type passing says little about the others.
    for (const QLatin1StringView type : TAG_DATA_TYPES) {
        // A UDT instance cannot be declared as a whole and is refused, which RefusedSequences
        // checks.
        if (type == QLatin1StringView("UDT"))
            continue;
        SCOPED_TRACE(type.data());
        List tags;
        // All four tags share the type under test, so the assignments and comparisons below stay
        // within one type.
        for (const char16_t* name : {u"X[0]", u"X[1]", u"Out", u"Plain"})
            tags.append(Dict{{u"name"_s, QString::fromUtf16(name)}, {u"data_type"_s, QString(type)}});
        // The index stays a DINT whatever the type of the elements.
        tags.append(Dict{{u"name"_s, u"Sel"_s}, {u"data_type"_s, u"DINT"_s}});
        // Covers a read through an index, a write through an index, and a condition that uses an
        // indexed read next to a plain comparison.
        const Dict sequence = one_step(
            Dict{{u"while_active"_s, List{set_row(u"Out"_s, u"X[Sel]"_s), set_row(u"X[Sel]"_s, u"Plain"_s)}},
                 {u"transitions"_s, List{go(List{cmp(u"X[Sel]"_s, u"="_s, u"Out"_s), cmp(u"Plain"_s, u"<>"_s, u"Out"_s)},
                                            9999)}}});
        const GeneratedRoutine r = generate_sequence_st(sequence, known_tags_from(tags));
        // Parsed on its own first, so a syntax error shows up separately from an error in loading
        // or binding.
        EXPECT_NO_THROW(parse_routine(r.source));
        EXPECT_EQ(load_errors(r), QStringList{}) << r.source.toStdString();
    }
}

// Step 10 waits; the override rule jumps to 20, whose entry counts and
// which goes back to 10 on Back.
Dict override_scan_sequence(const QString& mode)
{
    // Step 10 has no transition, so only the override can leave it, and Left counts how often that
    // happens.
    Dict wait{{u"step_number"_s, 10},
              {u"name"_s, u"Wait"_s},
              {u"on_deactivate"_s, List{st_row(u"Left := Left + 1"_s)}}};
    Dict held{{u"step_number"_s, 20},
              {u"name"_s, u"Held"_s},
              {u"on_activate"_s, List{st_row(u"Entered := Entered + 1"_s)}},
              {u"transitions"_s, List{go(List{cmp(u"Back"_s, u"="_s, u"TRUE"_s)}, 10)}}};
    Dict rule{{u"trigger"_s, List{cmp(u"Jump"_s, u"="_s, u"TRUE"_s)}}, {u"destination_step"_s, 20}};
    // With an empty mode the key is left out altogether, which checks that One Time is the default
    // and not just one of two accepted words.
    if (!mode.isEmpty())
        rule.set(u"mode"_s, mode);
    return Dict{{u"name"_s, u"S"_s}, {u"steps"_s, List{wait, held}}, {u"step_overrides"_s, List{rule}}};
}

// A One Time rule fires once per rising edge of its trigger; a Continuous
// one on every scan it holds, keeping the destination although its own
// transition holds. The step being left runs ON DEACTIVATE.
TEST(SequenceCodegen, OneTimeAgainstContinuousOverride)
{
    const KnownTags types = known({{u"Left", u"DINT"}, {u"Entered", u"DINT"}});
    // The start values for each mode; Plc copies them, so every case begins with both counters at
    // 0.
    const QHash<QString, Value> values{{u"Jump"_s, Value(false)}, {u"Back"_s, Value(false)},
                                       {u"Left"_s, Value(0)},     {u"Entered"_s, Value(0)}};
    const struct {
        QString mode;
        QString after_hold;  // the step after three scans of Jump and Back
    } cases[] = {{u""_s, u"10"_s}, {u"one_time"_s, u"10"_s}, {u"continuous"_s, u"20"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        Plc plc(override_scan_sequence(c.mode), types, values);
        // There is no start condition, so Idle selects step 10 in the first scan; the second one
        // runs its entry.
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.scan(), u"10"_s);
        plc.tags.values[u"Jump"_s] = Value(true);
        EXPECT_EQ(plc.scan(), u"20"_s);  // the destination's entry ran in the same scan
        EXPECT_EQ(plc.var(u"S_Ovr0_Active"_s), u"True"_s);
        EXPECT_EQ(plc.tags.values[u"Left"_s], Value(1));
        EXPECT_EQ(plc.tags.values[u"Entered"_s], Value(1));
        plc.tags.values[u"Back"_s] = Value(true);
        // With a One Time rule the first of these scans takes 20 back to 10. In the other two Jump
        // is still TRUE, but so is the stored previous value, so there is no edge and step 10
        // stays.
        for (int i = 0; i < 3; ++i)
            plc.scan();
        // 20 leaves for 10 on Back, unless a Continuous rule holds it there:
        // then 20 is entered once and 10 left once.
        EXPECT_EQ(plc.var(u"S_Step"_s), c.after_hold);
        EXPECT_EQ(plc.var(u"STEP_S_Held"_s), c.mode == u"continuous" ? u"True"_s : u"False"_s);
        EXPECT_EQ(plc.tags.values[u"Left"_s], Value(1));
        EXPECT_EQ(plc.tags.values[u"Entered"_s], Value(1));
        if (c.mode == u"continuous") {
            // Released, 20 takes its transition.
            plc.tags.values[u"Jump"_s] = Value(false);
            // Back is still TRUE, so the transition that was held off fires in the first scan
            // without the hold.
            EXPECT_EQ(plc.scan(), u"10"_s);
        } else {
            // A new edge fires again.
            plc.tags.values[u"Jump"_s] = Value(false);
            // Back has to go as well. A jump enters 20 and tests its transition in the same scan,
            // and a One Time rule does not hold the step, so with Back TRUE the sequence would be
            // at 10 again by the end of it.
            plc.tags.values[u"Back"_s] = Value(false);
            // This scan stores the trigger's FALSE; without it the next TRUE would not count as a
            // rising edge.
            EXPECT_EQ(plc.scan(), u"10"_s);
            plc.tags.values[u"Jump"_s] = Value(true);
            EXPECT_EQ(plc.scan(), u"20"_s);
            EXPECT_EQ(plc.tags.values[u"Entered"_s], Value(2));
        }
    }
}

// While a Continuous rule holds its destination, that step is not left:
// its ON DEACTIVATE runs once, when the step really is left after release,
// and the step it was reached from runs its own once, on the jump.
TEST(SequenceCodegen, ContinuousHoldRunsTheHeldStepsDeactivateOnceOnLeaving)
{
    Dict sequence = override_scan_sequence(u"continuous"_s);
    // The edited list is not set back into the sequence, so the test relies on the change being
    // visible through it. The last check on Released would fail otherwise.
    List steps = sequence.get(u"steps"_s).as_list();
    steps[1].as_dict().set(u"on_deactivate"_s, List{st_row(u"Released := Released + 1"_s)});
    Plc plc(sequence, known({{u"Left", u"DINT"}, {u"Entered", u"DINT"}, {u"Released", u"DINT"}}),
            {{u"Jump"_s, Value(false)}, {u"Back"_s, Value(false)}, {u"Left"_s, Value(0)}, {u"Entered"_s, Value(0)},
             {u"Released"_s, Value(0)}});
    EXPECT_EQ(plc.scan(), u"10"_s);
    plc.tags.values[u"Jump"_s] = Value(true);
    plc.tags.values[u"Back"_s] = Value(true);
    // The first scan makes the jump and the other three hold it. Back is TRUE from the start, so
    // the hold has to block the transition in the jump scan too.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plc.scan(), u"20"_s);
    EXPECT_EQ(plc.tags.values[u"Left"_s], Value(1));
    // A held rule does not touch the step's bookkeeping once the sequence is at its destination,
    // so step 20 is entered once and not on each scan.
    EXPECT_EQ(plc.tags.values[u"Entered"_s], Value(1));
    EXPECT_EQ(plc.tags.values[u"Released"_s], Value(0));
    plc.tags.values[u"Jump"_s] = Value(false);
    EXPECT_EQ(plc.scan(), u"10"_s);
    // One more scan in step 10, to show that Released is not raised again after the step has been
    // left.
    EXPECT_EQ(plc.scan(), u"10"_s);
    EXPECT_EQ(plc.tags.values[u"Released"_s], Value(1));
}

// A stop rule to Idle against a start condition that is a level, true
// throughout: a Continuous rule keeps the sequence in Idle, its step off,
// until the trigger goes false; a One Time jump lets it start again at once.
// Either way the step it started again is a new entry: ON ACTIVATE runs and
// its 5 s time counts from there, not from the 6 s it had been in before.
TEST(SequenceCodegen, ContinuousOverrideHoldsIdle)
{
    // Entered and Left count both ends of the step, and the 5 s time makes a timer that was not
    // restarted show up as leaving too early.
    Dict run{{u"step_number"_s, 10},
             {u"name"_s, u"Run"_s},
             {u"time_secs"_s, 5},
             {u"on_activate"_s, List{st_row(u"Entered := Entered + 1"_s)}},
             {u"on_deactivate"_s, List{st_row(u"Left := Left + 1"_s)}},
             {u"transitions"_s, List{go(List{cmp(u"Next"_s, u"="_s, u"TRUE"_s)}, 20)}}};
    Dict two{{u"step_number"_s, 20}, {u"name"_s, u"Two"_s}};
    const KnownTags types = known({{u"Left", u"DINT"}, {u"Entered", u"DINT"}});
    // The step number seen in each scan while Stop is TRUE. For one_time it is 10 and not 0: the
    // jump to Idle comes before the CASE, and Idle then starts step 10 again within the same scan.
    const struct {
        QString mode;
        QString while_stopped;
    } cases[] = {{u"continuous"_s, u"0"_s}, {u"one_time"_s, u"10"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        // The destination 0 is Idle and a valid target; it is a null destination that makes a rule
        // incomplete.
        Dict stop{{u"trigger"_s, List{cmp(u"Stop"_s, u"="_s, u"TRUE"_s)}},
                  {u"destination_step"_s, 0},
                  {u"mode"_s, c.mode}};
        Plc plc(Dict{{u"name"_s, u"S"_s},
                     {u"start_condition"_s, List{cmp(u"Ready"_s, u"="_s, u"TRUE"_s)}},
                     {u"steps"_s, List{run, two}},
                     {u"step_overrides"_s, List{stop}}},
                types, {{u"Ready"_s, Value(true)}, {u"Stop"_s, Value(false)}, {u"Next"_s, Value(false)},
                        {u"Left"_s, Value(0)}, {u"Entered"_s, Value(0)}});
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.scan(6.0), u"10"_s);  // past its time, waiting on Next
        EXPECT_EQ(plc.tags.values[u"Entered"_s], Value(1));
        plc.tags.values[u"Stop"_s] = Value(true);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(plc.scan(), c.while_stopped);
            EXPECT_EQ(plc.var(u"S_Auto_Seq_Step"_s), c.while_stopped);
            EXPECT_EQ(plc.var(u"STEP_S_Run"_s), c.while_stopped == u"10"_s ? u"True"_s : u"False"_s);
        }
        // The step is left once in both modes. For the Continuous rule the later scans already
        // find the sequence in Idle, and for the One Time rule there is no new edge.
        EXPECT_EQ(plc.tags.values[u"Left"_s], Value(1));
        plc.tags.values[u"Stop"_s] = Value(false);
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.var(u"STEP_S_Run"_s), u"True"_s);
        EXPECT_EQ(plc.scan(), u"10"_s);
        // Both modes reach a second entry, though at different times: one_time during the stop,
        // continuous after it. It depends on the jump setting LastStep to 0, because otherwise
        // step 10 would still look like the step already entered.
        EXPECT_EQ(plc.tags.values[u"Entered"_s], Value(2));
        plc.tags.values[u"Next"_s] = Value(true);
        // 4.9 s after the new entry is still short of 5 s. Had the timer kept its earlier 6 s, the
        // step would be left here. The next scan brings it to 5.1 s.
        EXPECT_EQ(plc.scan(4.9), u"10"_s);
        EXPECT_EQ(plc.scan(0.2), u"20"_s);
    }
}

// A transition back to its own step keeps the step: ON ACTIVATE does not
// run again and the timer is not restarted.
TEST(SequenceCodegen, SelfLoopSkipsOnActivate)
{
    // The loop transition assigns 10 to a step number that is already 10. LastStep is 10 as well,
    // so the test for a new entry stays false and the branch that restarts the timer is skipped.
    Dict loop{{u"step_number"_s, 10},
              {u"name"_s, u"Loop"_s},
              {u"timeout_secs"_s, 2},
              {u"timeout_next_step"_s, 20},
              {u"transitions"_s, List{go(List{cmp(u"Pulse"_s, u"="_s, u"TRUE"_s)}, 10)}},
              {u"on_activate"_s, List{st_row(u"Entries := Entries + 1"_s)}}};
    Dict done{{u"step_number"_s, 20}, {u"name"_s, u"Done"_s}};
    Plc plc(Dict{{u"name"_s, u"S"_s}, {u"steps"_s, List{loop, done}}}, known({{u"Entries", u"DINT"}}),
            {{u"Pulse"_s, Value(true)}, {u"Entries"_s, Value(0)}});
    EXPECT_EQ(plc.scan(), u"10"_s);
    EXPECT_EQ(plc.scan(), u"10"_s);  // entered: the timer starts now
    // Three half seconds bring the timer to 1.5 s, with the loop transition taken in each scan.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(plc.scan(0.5), u"10"_s);
    EXPECT_EQ(plc.tags.values[u"Entries"_s], Value(1));
    // The timer ran on from the entry: the timeout falls due 2 s after it,
    // and only loses to the loop while Pulse holds.
    plc.tags.values[u"Pulse"_s] = Value(false);
    // The fourth half second reaches the 2 s timeout. The transition stands first in the chain, so
    // Pulse has to be FALSE for the ELSIF of the timeout to be reached.
    EXPECT_EQ(plc.scan(0.5), u"20"_s);
    EXPECT_EQ(plc.var(u"S_Alarm_ID"_s), u"10"_s);
}

// A tag-driven Time is read every scan: shortening it mid-step lets the
// transition fire at once.
TEST(SequenceCodegen, TimeTagChangedMidStep)
{
    for (const char16_t* type : {u"", u"DINT", u"REAL"}) {
        SCOPED_TRACE(QString::fromUtf16(type).toStdString());
        Dict step{{u"step_number"_s, 10},
                  {u"name"_s, u"Dwell"_s},
                  {u"time_tag"_s, u"Times.Dwell"_s},
                  {u"transitions"_s, List{go(List(), 20)}}};
        Dict next{{u"step_number"_s, 20}, {u"name"_s, u"Next"_s}};
        KnownTags types;
        // Tests the first character: an empty type name leaves the tag unlisted, so the generator
        // has to choose a type for it. The three rounds expect the same behaviour whichever type
        // the tag gets.
        if (*type)
            types = known({{u"Times.Dwell", type}});
        Plc plc(Dict{{u"name"_s, u"S"_s}, {u"steps"_s, List{step, next}}}, types,
                {{u"Times.Dwell"_s, Value(5)}});
        EXPECT_EQ(plc.scan(), u"10"_s);
        EXPECT_EQ(plc.scan(), u"10"_s);
        // 2 s have passed since the entry, short of the 5 s in the tag.
        EXPECT_EQ(plc.scan(2.0), u"10"_s);
        // No TimeOut: the preset is the day-long stand-in, the dwell the tag's.
        EXPECT_EQ(plc.var(u"S_PT_S10"_s), u"86400000"_s);
        plc.tags.values[u"Times.Dwell"_s] = Value(1);
        // No time passes in this scan. The elapsed 2000 ms are compared with 1 * 1000, since the
        // condition reads the tag itself and not a value stored on entry.
        EXPECT_EQ(plc.scan(), u"20"_s);
    }
}

// An index that selects no element reads the type default and writes
// nothing; the scan does not fault.
TEST(SequenceCodegen, IndirectAccessOutOfRange)
{
    // The same index drives a read, a write and a condition, so one change of Sel tests all three.
    Dict step{{u"step_number"_s, 10},
              {u"name"_s, u"Pick"_s},
              {u"while_active"_s, List{set_row(u"Out"_s, u"Level[Sel]"_s), set_row(u"Valves[Sel]"_s, u"TRUE"_s)}},
              {u"transitions"_s, List{go(List{cmp(u"Level[Sel]"_s, u">"_s, u"100.0"_s)}, 20)}}};
    Dict next{{u"step_number"_s, 20}, {u"name"_s, u"Next"_s}};
    const KnownTags types = known({{u"Level[0]", u"REAL"}, {u"Level[1]", u"REAL"}, {u"Valves[0]", u"BOOL"},
                                   {u"Valves[1]", u"BOOL"}, {u"Sel", u"DINT"}, {u"Out", u"REAL"}});
    // Out starts at -1.0, a value neither element nor the default has, so each write to it can be
    // told apart. Level[1] is the one element above the limit of 100.
    Plc plc(Dict{{u"name"_s, u"S"_s}, {u"steps"_s, List{step, next}}}, types,
            {{u"Level[0]"_s, Value(1.5)}, {u"Level[1]"_s, Value(200.0)}, {u"Valves[0]"_s, Value(false)},
             {u"Valves[1]"_s, Value(false)}, {u"Sel"_s, Value(0)}, {u"Out"_s, Value(-1.0)}});
    EXPECT_EQ(plc.scan(), u"10"_s);
    EXPECT_EQ(plc.scan(), u"10"_s);
    EXPECT_EQ(plc.tags.values[u"Out"_s], Value(1.5));
    EXPECT_EQ(plc.tags.values[u"Valves[0]"_s], Value(true));
    // Cleared so that a write landing on this element through the index 7 would be seen.
    plc.tags.values[u"Valves[0]"_s] = Value(false);
    // Drops the writes recorded so far, so the next check sees those of a single scan.
    plc.tags.take_writes();
    plc.tags.values[u"Sel"_s] = Value(7);
    EXPECT_EQ(plc.scan(), u"10"_s);  // Level[7] reads 0.0, not above 100
    // Out gets the default of its type and neither element of Valves is written. Checking the list
    // of writes also rules out a write that would leave a value unchanged.
    EXPECT_EQ(plc.tags.take_writes(), QStringList{u"Out=0.0"_s});
    plc.tags.values[u"Sel"_s] = Value(1);
    EXPECT_EQ(plc.scan(), u"20"_s);
}

// Steps sharing a number, or numbered 0 or 9999, are not refused: the text
// repeats a CASE label (and, for a shared number, a declaration), which the
// soft PLC accepts, the first branch of a label winning. It loads and scans
// without a fault.
TEST(SequenceCodegen, RepeatedAndReservedStepNumbersLoad)
{
    // Builds a step whose transition has no condition. With a null target the key is left out and
    // the step is not left again.
    const auto step = [](int n, const QString& name, const Value& target) {
        Dict s{{u"step_number"_s, n}, {u"name"_s, name}};
        if (!target.is_null())
            s.set(u"transitions"_s, List{go(List(), target)});
        return Value(s);
    };
    // With a shared number the first step 10 leads to 20; the second would lead to Complete. Step
    // 0 comes after Idle's own branch, and Idle's first step is then 0 itself, so the number stays
    // 0. Step 9999 comes before the Complete branch and keeps the sequence there.
    const struct {
        const char* what;
        List steps;
        QString settles_at;  // the step number after a few scans
    } cases[] = {
        {"shared number", List{step(10, u"A"_s, 20), step(10, u"B"_s, 9999), step(20, u"C"_s, Value())}, u"20"_s},
        {"step 0", List{step(0, u"Zero"_s, 10), step(10, u"Ten"_s, Value())}, u"0"_s},
        {"step 9999", List{step(9999, u"Last"_s, Value())}, u"9999"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Plc plc(Dict{{u"name"_s, u"S"_s}, {u"steps"_s, c.steps}}, KnownTags(), {});
        // Four scans also settle the last case: if the Complete branch won, the number would
        // alternate between 9999 and 0 and stand at 0 after the fourth.
        for (int i = 0; i < 4; ++i)
            plc.scan();
        EXPECT_EQ(plc.var(u"S_Step"_s), c.settles_at);
    }
}

// The branch chain of a step: a transition without a target is dropped
// before the first two are taken; a timeout alone opens the chain.
TEST(SequenceCodegen, BranchChains)
{
    // Cuts the routine down to the lines that form the exits of a step. The filter looks for an IF
    // that begins with the timer, which leaves out the IFs of Idle and of the entry. It works for
    // sequences without a Continuous rule, whose hold guard would come before the timer.
    const auto chain = [](const Dict& step) {
        QStringList out;
        const QString source = generate_sequence_st(Dict{{u"name"_s, u"S"_s}, {u"steps"_s, List{step}}}).source;
        for (const QString& line : source.split(u'\n')) {
            const QString t = line.trimmed();
            if (t.startsWith(u"// Transition"_s) || t.startsWith(u"// TimeOut"_s) || t.startsWith(u"IF S_Timer"_s) ||
                t.startsWith(u"ELSIF"_s) || t.startsWith(u"S_Alarm_ID :="_s))
                out << t;
        }
        return out;
    };
    // Four transitions, the first without a target. It is dropped before counting, so the targets
    // 20 and 30 become transitions 1 and 2, and 40 is beyond the two that are written.
    const List three{go(List(), Value()), go(List(), 20), go(List(), 30), go(List(), 40)};
    EXPECT_EQ(chain(Dict{{u"step_number"_s, 10}, {u"transitions"_s, three}}),
              (QStringList{u"// Transition 1 -> Step 20 (ON DEACTIVATE, then advance)"_s,
                           u"IF S_Timer.ET >= T#0MS AND (TRUE) THEN"_s,
                           u"// Transition 2 -> Step 30 (ON DEACTIVATE, then advance)"_s,
                           u"ELSIF S_Timer.ET >= T#0MS AND (TRUE) THEN"_s}));
    // A negative step number is refused, but a negative target is written as it stands. At run
    // time no label matches -1, so the ELSE of the CASE returns the sequence to Idle.
    EXPECT_EQ(chain(Dict{{u"step_number"_s, 10}, {u"timeout_secs"_s, 4}, {u"timeout_next_step"_s, -1}}),
              (QStringList{u"// TimeOut -> Step -1 (ON DEACTIVATE, then advance)"_s, u"IF S_Timer.Q THEN"_s,
                           u"S_Alarm_ID := 10;"_s}));
    // A timeout without its next step, or of no time, is no branch.
    EXPECT_EQ(chain(Dict{{u"step_number"_s, 10}, {u"timeout_secs"_s, 4}}), QStringList{});
    EXPECT_EQ(chain(Dict{{u"step_number"_s, 10}, {u"timeout_secs"_s, 0}, {u"timeout_next_step"_s, 20}}),
              QStringList{});
}

}  // namespace
}  // namespace hmi::logic::codegen

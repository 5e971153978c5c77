// LadderSync: keeps a ladder routine's linked Structured Text routine, the
// one the soft PLC runs, equal to what its rungs say.
//
// Every run regenerates the whole routine from the rungs and writes its text
// and variable bindings into the linked entry of `logic_routines`, creating
// that entry (and its "CALL" line in Main) the first time. The linked routine
// is named by the ladder's name made an identifier and unique among the
// routines, so Main's CALL parses and reaches this routine only; a rename
// follows into Main's CALL line. Motion boxes get the AXIS_REF type once.
// When the last rung goes, the routine is written empty (unless it is empty
// already, so opening an empty ladder changes nothing), so nothing it drove
// before keeps being driven. The records are the project's own, changed in
// place. Window-free; GUI thread (it runs inside the canvas's change signal).
#pragma once

#include "core/value.h"
#include "project/system_routines.h"

#include <QString>

#include <functional>
#include <optional>

namespace hmi {

// What one synchronisation did, for the designer's status row.
struct LadderSyncOutcome {
    // The status text, and whether it reads as success (else as an error).
    QString status;
    bool ok = false;
    // The linked routine was written (the project changed).
    bool wrote = false;
};

// What "View Generated ST…" shows.
struct GeneratedStView {
    QString name;  // the linked routine's name, or the ladder's + " (not yet generated)"
    QString text;  // its source trimmed; empty when there is none
};

class LadderSync {
public:
    // The project's tags as a tag picker sees them; empty: no tags.
    using TagSource = std::function<List()>;

    // `main_calls` carries out the edits of Main's CALL lines (so an open
    // editor of Main sees them); empty: they go to `logic_routines` only.
    LadderSync(Dict routine, List logic_routines, List logic_udt_defs, TagSource tag_source = {},
               MainCallEditor main_calls = {});

    // Regenerates and writes the linked routine; see the class comment.
    LadderSyncOutcome sync();

    // The linked routine: the first entry whose routine_id is the ladder's
    // linked_routine_id; none when there is none (no link, or deleted).
    std::optional<Dict> linked_routine() const;
    // The linked routine, created (lowest free id, is_main when the list was
    // empty, its CALL added to Main) when there is none; its name brought to
    // the ladder's, with Main's CALL renamed with it.
    Dict find_or_create_linked_routine();
    // Adds the standard AXIS_REF type unless a type whose source declares
    // AXIS_REF (in any letter case) exists; unparsable types do not count.
    void find_or_create_axis_udt();

    GeneratedStView generated_view() const;

    // The name the linked routine gets: the ladder's name ("Ladder" when
    // empty) as an identifier, followed by "_2", "_3" ... while another
    // routine than `linked` already bears it.
    QString linked_name(const std::optional<Dict>& linked) const;

private:
    void write(Dict linked, const QString& source, const Dict& bindings);

    Dict routine_;
    List logic_routines_;
    List logic_udt_defs_;
    TagSource tag_source_;
    MainCallEditor main_calls_;
};

}  // namespace hmi

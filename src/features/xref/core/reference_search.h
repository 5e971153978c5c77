// The tag cross reference: every place of the project that names one tag,
// as rows with a jump target and a write verdict, and the rename twin of
// every finder.
//
// Each category has a finder and a renamer that walk the same places in the
// same order: the finder returns new TagReference rows and changes nothing;
// the renamer rewrites those places in the records themselves and returns
// how many it changed (one per field, per list entry and per map key; a free
// text rewritten counts 1). Tag fields match by exact, case-sensitive
// equality of the whole text; free Structured Text (raw actions, raw
// outputs and conditions, routine lines) by the whole-token rule. Absent
// lists, maps and fields read as empty; a list entry that should be a record
// and is not is skipped by finder and renamer alike, and logged.
//
// Plain functions over the project's records; no state, no display. The
// caller writes pending edits back before it calls.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringView>

namespace hmi {

class ProjectDocument;
class ReferenceCollector;

// ---- whole-token rules --------------------------------------------------
//
// A name stands whole in a text where the character before it and the one
// after it are neither an ASCII letter, a digit, "_", "." nor ":" (the ends
// of the text count as boundaries). The name is taken literally and case
// sensitively: Motor is not in Motor2, Motor.Speed or Press1:Motor, while
// Tank.Level and Arr[2] are found wherever they stand whole.

// Whether `name` stands whole somewhere in `text`; false when either is empty.
bool token_in_text(QStringView text, QStringView name);
// Whether some line of `text` (split at line feeds) assigns to `name`: the
// name with a left boundary, then optional white space and ":=". False when
// either is empty.
bool writes_tag(QStringView text, QStringView name);
// `text` with every whole occurrence of `old_name` replaced by `new_name`,
// inserted as it stands; unchanged when `text` or `old_name` is empty.
QString replace_token(const QString& text, const QString& old_name, const QString& new_name);

// Moves the entry under `old_name` to `new_name`, as the map's last key (an
// existing `new_name` keeps its place and takes the value); false, changing
// nothing, when there is no such key.
bool rename_dict_key(Dict map, const QString& old_name, const QString& new_name);

// ---- records --------------------------------------------------------------

// A TagReference: `category`, `location`, `detail`, `target`, `destructive`,
// in that order. `target` is a ReferenceTarget: `kind`, then the ids a jump
// to the place needs.
Dict tag_reference(const QString& category, const QString& location, const QString& detail, Dict target,
                   bool destructive);

// The project lists a search or rename works on: aliases of the document's
// own lists, so a rename shows in the document at once. `screen_nav_tag` is
// a copy; a caller that renames stores it back.
struct ReferenceScope {
    List screens;
    List dialogs;
    List masters;
    List sequences;
    List logic_routines;
    List ladder_routines;
    List recipes;
    List data_logging_configs;
    List data_transfers;
    List sql_cell_access;
    List reports;
    List tags;
    List device_io_modules;
    QString screen_nav_tag;
    List io_diagnosis_watch;
};

// The scope of a document. A list member that is absent (or null) is first
// stored as a new empty list, so a rename never lands on a list the document
// does not hold; one that holds something else is left as it is.
ReferenceScope reference_scope(ProjectDocument& doc);
// Sets the document's members to the lists (and navigation tag) of
// `scope`: the inverse of reference_scope, for a document that should hold
// a scope's copies. A member that holds something other than a list is left.
void store_scope(ProjectDocument& doc, const ReferenceScope& scope);

// ---- the categories, in search order --------------------------------------

List find_screen_references(const List& screens, const QString& tag);
int rename_screen_references(const List& screens, const QString& old_name, const QString& new_name);
List find_dialog_references(const List& dialogs, const QString& tag);
int rename_dialog_references(const List& dialogs, const QString& old_name, const QString& new_name);
List find_master_references(const List& masters, const QString& tag);
int rename_master_references(const List& masters, const QString& old_name, const QString& new_name);
List find_sequence_references(const List& sequences, const QString& tag);
int rename_sequence_references(const List& sequences, const QString& old_name, const QString& new_name);
List find_routine_references(const List& routines, const QString& tag);
int rename_routine_references(const List& routines, const QString& old_name, const QString& new_name);
List find_ladder_references(const List& ladders, const QString& tag);
int rename_ladder_references(const List& ladders, const QString& old_name, const QString& new_name);
List find_recipe_references(const List& recipes, const QString& tag);
int rename_recipe_references(const List& recipes, const QString& old_name, const QString& new_name);
List find_data_logging_references(const List& logs, const QString& tag);
int rename_data_logging_references(const List& logs, const QString& old_name, const QString& new_name);
// `tags` (the project's tag list) tells a UDT instance named by a transfer
// from a tag of that name.
List find_data_transfer_references(const List& transfers, const QString& tag, const List& tags = List());
int rename_data_transfer_references(const List& transfers, const QString& old_name, const QString& new_name);
List find_sql_cell_access_references(const List& entries, const QString& tag);
int rename_sql_cell_access_references(const List& entries, const QString& old_name, const QString& new_name);
List find_report_references(const List& reports, const QString& tag);
int rename_report_references(const List& reports, const QString& old_name, const QString& new_name);
// The Data Exchange devices' Polling Enable Tag.
List find_device_references(const List& devices, const QString& tag);
int rename_device_references(const List& devices, const QString& old_name, const QString& new_name);

// Every category's rows in the order above, concatenated; empty for an
// empty tag name.
List find_all_references(const ReferenceScope& scope, const QString& tag);

// Which of `names` stand whole (the whole-token rule) in some text or map
// key of the scope's records, the tag list aside, or are its navigation
// tag: one walk for any number of names. Every place the search reads is
// such a text, so a name left out has no rows in find_all_references.
QSet<QString> names_in_scope(const ReferenceScope& scope, const QSet<QString>& names);

// The places the search finds and the delete-safety scan does not read
// (ladder rungs, raw Structured Text, step override triggers, generator
// settings), one text per row: category, location in quotes, ": ", detail.
// An extra area of that scan, so Delete Tag refuses what they name.
void search_only_references(const ProjectDocument& doc, ReferenceCollector& refs);

}  // namespace hmi

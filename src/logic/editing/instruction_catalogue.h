// The Structured Text vocabulary the function palette lists and the help
// window documents: the standard functions and function blocks and four
// control statements in named groups, each with the complete text a palette
// insertion writes (dummy arguments filled in) and the part of it selected
// afterwards, and a help entry. Held in step with the standard library's
// tables by six checks that run when the catalogue is first used.
#pragma once

#include "logic/st/ast_nodes.h"
#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace hmi::logic {

struct CatalogueEntry {
    QString name;  // as Structured Text spells it
    QString hint;  // parameters, block inputs ("IN:=, PT:=") or the clause outline
};

struct CatalogueGroup {
    QString name;
    QString kind;  // "func", "fb" or "stmt"
    std::vector<CatalogueEntry> entries;
};

// What an insertion writes, and the part of it selected afterwards (empty:
// nothing is selected).
struct InsertPair {
    QString insert_text;
    QString placeholder;

    friend bool operator==(const InsertPair&, const InsertPair&) = default;
};

// The instance name every function block insertion calls, and its placeholder.
inline constexpr char16_t FB_PLACEHOLDER[] = u"Inst";

struct InstructionCatalogue {
    std::vector<CatalogueGroup> groups;
    QHash<QString, QString> func_return_types;
    QHash<QString, QString> fb_arg_values;
    QHash<QString, InsertPair> statement_templates;
    QHash<QString, InsertPair> insert_templates;  // every name
    QHash<QString, QString> help_text;            // every name: the help entry's HTML
};

// The names of the standard library the catalogue must match.
struct LibraryNames {
    QStringList functions;  // the text, numeric and date-time functions
    QStringList fb_types;
};
LibraryNames standard_library_names();

// The six consistency checks, in order; the message of the first that fails,
// or none.
std::optional<QString> catalogue_problem(const InstructionCatalogue& catalogue, const LibraryNames& library);

// The catalogue as built from its tables, checked against the standard
// library at the first call. When a check fails, `catalogue_error()` holds
// its message and the palette and the help window show it instead of
// their lists.
const InstructionCatalogue& instruction_catalogue();
const QString& catalogue_error();

// The catalogue's tables without the derived insert pairs and help entries:
// what the checks and the build work from (a test can spoil a copy).
InstructionCatalogue catalogue_tables();
// The insert pair of every entry, derived from the catalogue's tables.
QHash<QString, InsertPair> build_insert_templates(const InstructionCatalogue& tables);

// A help entry as HTML: the syntax line, the description and the example,
// inserted as they are.
QString help_html(const QString& syntax, const QString& description, const QString& example);

// The dummy argument a palette call passes to an input of this type.
QString dummy_arg_value(const TypeSpec& type);

// A project function block as a palette row; none when its source does not parse.
struct ProjectFbRow {
    QString name;  // as declared in the source
    QString hint;  // "Enable:=, Period:="
    InsertPair pair;
};
std::optional<ProjectFbRow> project_fb_row(const Value& function_block);

// The palette tooltip of a catalogue entry of `kind`, and of a project block.
QString palette_tooltip(const QString& kind, const CatalogueEntry& entry, const InsertPair& pair,
                        const QString& return_type);
QString project_fb_tooltip(const ProjectFbRow& row);

// The palette's display text of an entry (two leading blanks).
QString palette_display_text(const QString& kind, const CatalogueEntry& entry);

// Where an insertion goes: `text` is the insert text re-indented to the line
// (every line after the first starts with the line's leading blanks), to be
// inserted at `start`; the placeholder then spans [select_start, select_end)
// (both -1 when the pair selects nothing).
struct PaletteInsertion {
    QString text;
    qsizetype select_start = -1;
    qsizetype select_end = -1;
};
PaletteInsertion plan_palette_insertion(const InsertPair& pair, QStringView line_text, qsizetype start);

}  // namespace hmi::logic

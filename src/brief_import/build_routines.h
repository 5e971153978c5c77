// The routine collector of a build and the routines that come first in the
// scan order: IO_Mapping and Analog_Scaling, then Modes, Permissives and
// Actuators.
//
// Every Structured Text routine of a built project passes through one
// Routines collector. A hand-built routine (add) gets its declarations
// written in front of its body: each tag group it touches is one variable
// named like the group, of the group's UDT type, bound member by member to
// the tags of the same names, and nothing else is bound. A generated routine
// (add_raw) arrives finished and is only numbered. Ids run 1, 2, ... in the
// order of adding, whichever way a routine came.
#pragma once

#include "brief_import/brief_builder.h"
#include "logic/codegen/generated_routine.h"
#include "logic/codegen/known_tags.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace hmi::brief {

// One single tag declared under a variable of its own: (variable, block
// "VAR_INPUT" / "VAR_OUTPUT" / "VAR_IN_OUT", data type, tag).
struct ScalarDecl {
    QString var;
    QString block;
    QString type;
    QString tag;
};

// What a hand-built routine declares.
struct RoutineDecls {
    QStringList inputs;                               // groups in VAR_INPUT
    QStringList outputs;                              // groups in VAR_OUTPUT
    QStringList inouts;                               // groups in VAR_IN_OUT
    std::vector<ScalarDecl> scalars;
    std::vector<std::pair<QString, QString>> locals;  // (name, type) in VAR, bound to nothing
};

// What a routine must declare for the tags `refs` reads: the tag group of
// each dotted name whose group the tag list holds (once, in order, left out
// when it is one of `inouts`) as inputs, each undotted tag name (once) as a
// VAR_INPUT scalar of its own type; `inouts` unchanged. Other names add
// nothing.
RoutineDecls decl(const TagList& tags, const QStringList& refs, const QStringList& inouts = {});

class Routines {
public:
    // Keeps the tag list, the group types and the routine list by reference:
    // what is added to them later is seen by later calls.
    Routines(const TagList& tags, const Dict& udt_of, List& items);

    // The soft PLC keeps one variable per name across all routines, and the
    // first declaration of a name decides whether the variable is written
    // back. A group that some routine writes is therefore declared in
    // VAR_IN_OUT wherever it is declared (after the given in-out groups),
    // or a routine that only reads it, declared earlier, would make the
    // writer's stores vanish.
    void set_written_groups(QSet<QString> groups) { written_ = std::move(groups); }

    // A hand-built routine: the declaration blocks that are not empty
    // (VAR_INPUT, VAR_OUTPUT, VAR_IN_OUT, then VAR of the locals), an empty
    // line, the body. A group the tag list lacks is left out silently.
    // Throws std::logic_error for a group without a UDT type or a scalar of
    // another block. Returns the new id.
    std::int64_t add(const QString& name, const QString& body, const RoutineDecls& decls = {}, bool main = false,
                     const QString& role = QString(), const Dict& extra = Dict());
    // A finished RoutineEntry: its routine_id becomes the next id (in its
    // place when it has the key); the record itself is kept.
    std::int64_t add_raw(Dict record);

    const List& items() const { return items_; }

private:
    const TagList& tags_;
    const Dict& udt_of_;
    List& items_;
    QSet<QString> written_;
};

// The collector over a build's tags, group types and routine list, with the
// groups the build's routines write.
Routines routines_of(BuildState& s);

// The build's known tags as the generators read them; made again only when
// s.known has changed since the last call.
const logic::codegen::KnownTags& known_tags(const BuildState& s);

// A name the Structured Text grammar takes: ident(), with one "_" in front
// of a leading digit.
QString st_name(const QString& text);

// "    MAN_CMD.<member> := FALSE;" per digital output, joined with line feeds.
QString man_clear(const BuildState& s);

// IO_Mapping (when a device maps a bit or an array element) and
// Analog_Scaling (when there are analog inputs), each appended to
// s.main_calls. An analog scaling fault ends the build with the
// generator's message and the brief I/O row it came from.
void build_io_routines(BuildState& s);

// Modes, Permissives and, with actuators and digital outputs, Actuators.
void build_mode_routines(BuildState& s);

// The analog scaling routine `name` of `rows` (its saved configuration
// kept as auto_analog_scale_source), appended to s.main_calls. A generator
// fault ends the build with its message and the brief I/O row of the point
// (`points`, in the order of `rows`).
void add_scaling_routine(BuildState& s, Routines& rt, const QString& name, const List& rows,
                         const std::vector<IoPoint>& points);

}  // namespace hmi::brief

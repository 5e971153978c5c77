/*
 * Builds what the routine picker shows and the record for a new routine, working only from the
 * routine list it is given. new_sequence_routine fetches the free id before the name, because an
 * unnamed sequence takes its routine name from that id.
 */
#include "logic/sequence/sequence_routine.h"

#include "core/record.h"
#include "logic/codegen/st_names.h"
#include "project/list_ids.h"

#include <QSet>

namespace hmi::logic::sequence {

using namespace Qt::Literals::StringLiterals;

QString new_routine_choice()
{
    return u"New Routine\u2026"_s;
}

RoutineChoices routine_choices(const List& routines)
{
    RoutineChoices out;
    for (const Value& r : routines)
        out.items << str(r, u"name");
    // Taken before the last entry is appended, so the size equals that entry's index: with two
    // routines it is 2.
    out.current = int(out.items.size());
    out.items << new_routine_choice();
    return out;
}

QString sequence_routine_name(const QString& sequence_name, std::int64_t new_id, const List& routines)
{
    const QString base =
        sequence_name.isEmpty() ? u"Routine"_s + QString::number(new_id) : codegen::sanitize_name(sequence_name);
    QSet<QString> taken;
    for (const Value& r : routines)
        taken.insert(str(r, u"name"));
    QString candidate = base;
    // With "Fill" and "Fill_2" both taken, n stops at 3 and gives "Fill_3".
    for (std::int64_t n = 2; taken.contains(candidate); ++n)
        candidate = base + u'_' + QString::number(n);
    return candidate;
}

Dict new_sequence_routine(const Dict& sequence, const List& routines)
{
    const std::int64_t id = lowest_free_id(routines, u"routine_id");
    return Dict{{u"routine_id"_s, Value(id)},
                {u"name"_s, Value(sequence_routine_name(str(Value(sequence), u"name"), id, routines))},
                {u"is_main"_s, Value(routines.empty())},
                {u"enabled"_s, Value(true)},
                {u"source"_s, Value(QString())},
                {u"var_bindings"_s, Value(Dict())}};
}

}  // namespace hmi::logic::sequence

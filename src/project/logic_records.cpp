/*
 * Builds new records for three lists of the project without changing those lists. Each function
 * asks lowest_free_id() for the id, derives the name from it and sets the keys in their stored
 * order. A caller that wants two records must append the first before asking for the second,
 * otherwise both get the same id.
 */
#include "project/logic_records.h"

#include "core/record.h"
#include "project/list_ids.h"
#include "project/system_routines.h"

namespace hmi {

Dict new_routine_record(const List& routines)
{
    const std::int64_t id = lowest_free_id(routines, u"routine_id");
    // Main goes to the new routine only while the list has none, so appending the record never
    // adds a second one.
    bool has_main = false;
    for (const Value& r : routines) {
        if (r.is_dict() && flag(r, u"is_main"))
            has_main = true;
    }
    Dict rec;
    rec.set(QStringLiteral("routine_id"), Value(id));
    rec.set(QStringLiteral("name"), Value(QStringLiteral("Routine") + QString::number(id)));
    rec.set(QStringLiteral("is_main"), Value(!has_main));
    rec.set(QStringLiteral("enabled"), Value(true));
    rec.set(QStringLiteral("source"), Value(QString::fromLatin1(DEFAULT_ROUTINE_SOURCE)));
    rec.set(QStringLiteral("var_bindings"), Value(Dict()));
    return rec;
}

Dict new_function_block_record(const List& function_blocks)
{
    const std::int64_t id = lowest_free_id(function_blocks, u"fb_id");
    // The name is formed once and used for both the record and the source's heading, so they
    // agree: fb_id 3 gives "FB3" and "FUNCTION_BLOCK FB3".
    const QString name = QStringLiteral("FB") + QString::number(id);
    Dict rec;
    rec.set(QStringLiteral("fb_id"), Value(id));
    rec.set(QStringLiteral("name"), Value(name));
    rec.set(QStringLiteral("source"), Value(QStringLiteral("FUNCTION_BLOCK ") + name
                             + QStringLiteral("\nVAR_INPUT\n\nEND_VAR\nVAR_OUTPUT\n\nEND_VAR\nVAR\n\nEND_VAR\n\n"
                                              "END_FUNCTION_BLOCK")));
    return rec;
}

Dict new_udt_record(const List& udt_defs)
{
    const std::int64_t id = lowest_free_id(udt_defs, u"udt_id");
    const QString name = QStringLiteral("Type") + QString::number(id);
    Dict rec;
    rec.set(QStringLiteral("udt_id"), Value(id));
    rec.set(QStringLiteral("name"), Value(name));
    rec.set(QStringLiteral("source"), Value(QStringLiteral("TYPE ") + name
                             + QStringLiteral(" : STRUCT\n  Member1 : BOOL;\nEND_STRUCT END_TYPE")));
    return rec;
}

}  // namespace hmi

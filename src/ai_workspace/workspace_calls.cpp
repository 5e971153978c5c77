// Main's call order: the Main routine and the CALL statements that run the
// other routines, in the order they run in a scan.
#include "ai_workspace/workspace.h"

#include "core/record.h"
#include "project/system_routines.h"

namespace hmi::ai_workspace {

// Finds the routine marked as Main and edits the CALL statements in its source text. The other
// methods here go through main(), which returns the first marked routine or throws, and whose
// record is the project's own, so setting its source changes the project.
Dict Workspace::main() const
{
    for (const Value& r : list_of(p, u"logic_routines")) {
        if (flag(r, u"is_main"))
            return r.as_dict();
    }
    throw ToolError(QStringLiteral("The project has no Main routine: mark one routine as Main first."));
}

QStringList Workspace::main_calls() const
{
    QStringList out;
    for (const logic::CallSite& call : routine_calls(str(main(), u"source")))
        out.append(call.routine);
    return out;
}

void Workspace::add_call(const QString& name, const QString& before)
{
    Dict m = main();
    QString source = str(m, u"source");
    // A routine that Main already calls is left where it is, even if that is not in front of the
    // wanted routine.
    if (source_calls(source, name))
        return;
    if (!before.isEmpty()) {
        // Reached at the end without a match, this loop falls through to appending the call.
        for (const logic::CallSite& call : routine_calls(source)) {
            if (call.routine != before)
                continue;
            source.insert(call.start, QStringLiteral("CALL ") + name + QStringLiteral(";\n"));
            m.set(QStringLiteral("source"), source);
            return;
        }
    }
    // Trailing line ends are cut first, so the appended CALL follows the last line without blank
    // lines between.
    while (source.endsWith(u'\n') || source.endsWith(u'\r'))
        source.chop(1);
    m.set(QStringLiteral("source"), source + QStringLiteral("\nCALL ") + name + QStringLiteral(";\n"));
}

void Workspace::remove_call(const QString& name)
{
    Dict m = main();
    m.set(QStringLiteral("source"), delete_main_calls(str(m, u"source"), name));
}

}  // namespace hmi::ai_workspace

// The services around the project's logic that features offer each other
// through the registry (kit/services.h): the routine editors, the two PLC
// exports the ladder and sequence designers write, and the AI chat panels of
// the routine editor and the Ladder Designer. Until a feature publishes one,
// looking it up answers that it is not available.
#pragma once

#include "ai/ai_panel_hooks.h"
#include "core/value.h"
#include "project/system_routines.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QWidget;

namespace hmi {

// The window's routine editors (at most one per routine_id).
class RoutineEditors {
public:
    static QString feature_title() { return QStringLiteral("The routine editor"); }
    virtual ~RoutineEditors() = default;

    // A routine a generator has just written: its editor opens, or the open
    // one is brought up to date (asking first when it holds unsaved text).
    virtual void show_routine_editor(const Dict& routine) = 0;
    // A generator's edit of Main's CALL lines in `routines`, carried to
    // Main's open editor (see LogicWindowContext::edit_main_call); true
    // when Main's source changed. Without editors it edits the list only.
    virtual bool edit_main_call(List& routines, const MainCallEdit& edit)
    {
        return apply_main_call_edit(routines, edit);
    }
};

// How a generator has its edits of Main's CALL lines made: through the
// routine editors, so Main's open editor follows them and its next Save
// keeps them; without editors, on the records alone.
inline MainCallEditor main_call_editor(RoutineEditors* editors)
{
    if (!editors)
        return {};
    return [editors](List& list, const MainCallEdit& edit) { return editors->edit_main_call(list, edit); };
}

// What a logic export wrote: the file, and the problems the user should
// review before importing it, in the order found.
struct LogicExportResult {
    QString path;
    QStringList warnings;
};

// The Studio 5000 export of a designer's routine.
class L5xExport {
public:
    static QString feature_title() { return QStringLiteral("The Studio 5000 export"); }
    virtual ~L5xExport() = default;

    // Writes `project_name` + ".L5X" into `output_dir` (created when missing;
    // a file of that name is replaced): one routine with the data types,
    // tags and add-on instructions it needs, for Import Routine into an
    // existing program. `project` holds the lists the export reads ("tags",
    // "logic_routines", "logic_function_blocks", "ladder_routines"; a
    // missing one counts as empty): its routine marked is_main, or else
    // each ladder routine, is the target. Throws with a message ready to
    // show when the file cannot be written; findings about the content are
    // warnings.
    virtual LogicExportResult export_routine(const Dict& project, const QString& output_dir,
                                             const QString& project_name) = 0;
};

// The TIA Portal export of a designer's logic.
class TiaExport {
public:
    static QString feature_title() { return QStringLiteral("The TIA Portal export"); }
    virtual ~TiaExport() = default;

    // Writes `project_name` + ".scl" (one SCL external source) into
    // `output_dir` (created when missing; a file of that name is replaced)
    // from the lists of `project` as L5xExport reads them. Throws with a
    // message ready to show when the file cannot be written; findings about
    // the content are warnings.
    virtual LogicExportResult export_scl(const Dict& project, const QString& output_dir,
                                         const QString& project_name) = 0;
};

// The AI chat panels, built into the windows that use them.
class AiPanels {
public:
    static QString feature_title() { return QStringLiteral("The AI chat panel"); }
    virtual ~AiPanels() = default;

    // A new chat panel child of `parent` for a Structured Text routine.
    virtual QWidget* make_logic_panel(LogicAiPanelHooks hooks, QWidget* parent) = 0;
    // A new chat panel child of `parent` for a ladder routine.
    virtual QWidget* make_ladder_panel(LadderAiPanelHooks hooks, QWidget* parent) = 0;
};

}  // namespace hmi

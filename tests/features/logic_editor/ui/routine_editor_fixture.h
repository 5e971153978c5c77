// A routine editor window on a record, with a recording prompter and the
// fixture routine: inputs Start and Levels[1..3], outputs Done, Motor (a
// user-defined type) and Delay (a timer), the in-out Stamp and a local.
#pragma once

#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "widgets/st/st_completing_editor.h"

#include <QTableWidget>

#include <memory>

namespace hmi::test {

// MotorT is used here but declared only in fixture_udts(), so the type name has to stay the same
// in both places.
inline const QString kFixtureSource = QStringLiteral(
    "VAR_INPUT\n"
    "  Start : BOOL;\n"
    "  Levels : ARRAY[1..3] OF REAL;\n"
    "END_VAR\n"
    "VAR_OUTPUT\n"
    "  Done : BOOL;\n"
    "  Motor : MotorT;\n"
    "  Delay : TON;\n"
    "END_VAR\n"
    "VAR_IN_OUT\n"
    "  Stamp : DT;\n"
    "END_VAR\n"
    "VAR\n"
    "  Count : INT;\n"
    "END_VAR\n"
    "Done := Start;\n");

inline List fixture_udts()
{
    return List{Dict{{"name", "MotorT"}, {"source", "TYPE MotorT : STRUCT Run : BOOL; Speed : INT; END_STRUCT END_TYPE"}}};
}

// The names are read as UTF-8, and each tag gets the type BOOL whatever its name, so a test that
// needs another type has to build its own records.
inline List tags_named(std::initializer_list<const char*> names)
{
    List out;
    for (const char* n : names)
        out.append(Dict{{"name", QString::fromUtf8(n)}, {"data_type", "BOOL"}});
    return out;
}

struct RoutineEditorFixture {
    explicit RoutineEditorFixture(Dict record, RoutineEditorServices services = {}, List udts = fixture_udts())
        : routine(std::move(record))
    {
        make(std::move(services), std::move(udts));
    }
    // Can be called again to reopen the editor on the same routine with other services: the new
    // window is built first, then the assignment destroys the old one.
    void make(RoutineEditorServices services, List udts)
    {
        window = std::make_unique<LogicRoutineEditorDialog>(routine, std::move(udts), std::move(services), prompter);
    }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = window->table()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < window->table()->rowCount(); ++r)
            out << cell(r, c);
        return out;
    }
    void set_source(const QString& text) { window->editor()->setPlainText(text); }

    Dict routine;
    widgets::RecordingPrompter prompter;
    // Declared last so that it is destroyed first, while the routine and the prompter handed to it
    // still exist.
    std::unique_ptr<LogicRoutineEditorDialog> window;
};

}  // namespace hmi::test

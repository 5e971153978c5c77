// LadderManagerDialog: the list of the project's ladder routines with Add,
// Edit and Delete, and the exchanges of single routines (".hmiladder"
// bundles, the Studio 5000 L5X import).
//
// It edits the project's list in place: what it adds or deletes is in the
// project at once, and `changed` tells the caller, which runs it modally.
// It also hosts the non-modal Auto-Generate Output Program form, one at a
// time, and stores what that form generates when it closes.
// Designers open through the window's one registry (the context's
// open_ladder_designer), so a routine never has two designers whoever opened
// them; a designer's own `changed` is taken over when it closes. GUI thread.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <tuple>

class QPushButton;
class QTableWidget;

namespace hmi {

class AutoOutputLadderDialog;

namespace widgets {
class Prompter;
}

// The Studio 5000 reader of RLL routines. Each throws with a message ready
// to show when the file cannot be read or the entry is not in it.
struct RllReader {
    // "Program/Routine" (or a bare routine name) per RLL routine, in file order.
    std::function<QStringList(const QString& path)> list_rll_routines;
    // The routine record (ladder_id null, name, rungs), the file's tag
    // records and the conversion warnings.
    std::function<std::tuple<Dict, List, QStringList>(const QString& path, const QString& entry)> import_rll_routine;
};

class LadderManagerDialog : public LogicWindow {
    Q_OBJECT
public:
    // context: the project's lists and the window's callables (tag source,
    // add-tags, the designer opener and closer). rll: the L5X import; its
    // button is not available without it.
    LadderManagerDialog(LogicWindowContext context, widgets::Prompter& prompter, RllReader rll = {},
                        QWidget* parent = nullptr);

    bool changed() const override { return changed_; }
    // An open generator form closes first, as Cancel: the caller reads
    // `changed` when the list ends, so nothing may change after that.
    void done(int result) override;

    void _refresh();
    std::optional<int> _selected_row() const;
    void _add();
    void _edit();
    void _delete();
    void _export();
    void _import();
    void _import_l5x();
    void _open_designer(const Dict& routine);

    // "⚙ Auto-Generate Output Program…": raises the open generator form, or
    // opens one non-modally, preloaded with the selected routine's
    // `auto_output_source` when it has one. Nothing changes until it closes.
    void _auto_generate();
    // The form has closed: after a Generate, overwrites the rungs and inputs
    // of the first routine of the result's name (asking first when the
    // generator did not make it) or appends a new routine, and opens its
    // designer. Emits auto_generate_finished in every case, once.
    void _finish_auto_generate(AutoOutputLadderDialog* dialog, int result_code);
    // The generator form open now; null when none is.
    AutoOutputLadderDialog* auto_output_dialog() const;
    // The application's output-row clipboard (shared by every form); until
    // set, the manager keeps one of its own.
    void set_output_row_clipboard(List clipboard) { row_clipboard_ = std::move(clipboard); }

    QTableWidget* table() const { return _table; }
    QPushButton* button(const QString& text) const;

signals:
    void auto_generate_finished();

private:
    // Names, ids and the tag merge of an imported routine; false when the
    // user cancelled or the name was refused (nothing changed then).
    bool place_imported(Dict routine, const List& tags, const QString& title, QStringList& created,
                        QString& final_name);
    Dict routine_at(int row) const;

    LogicWindowContext context_;
    List ladder_routines_;
    widgets::Prompter& prompter_;
    RllReader rll_;
    bool changed_ = false;
    QTableWidget* _table = nullptr;
    QPointer<AutoOutputLadderDialog> auto_output_dlg_;
    List row_clipboard_;
};

}  // namespace hmi

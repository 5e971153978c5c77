// LogicDiagnosisDialog: the live watch of the soft PLC. One filterable table
// of every engine variable with its value, a status line with the last scan
// time and the engine's errors, and pickers that ask for a read-only live
// view of a sequence, a routine or a ladder.
//
// The owner calls refresh after every scan (every 50 ms by default). The
// table is rewritten in place: a row keeps its cells, and a cell's text is
// set only where it changed, so selection, current cell and scroll position
// carry over and an unchanged variable costs one comparison.
//
// It never changes the project, a tag or the engine. GUI thread only.
#pragma once

#include "core/value.h"
#include "kit/diagnosis_windows.h"
#include "logic/engine/engine.h"

#include <QString>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace hmi {

class LogicDiagnosisDialog : public LogicDiagnosisWindow {
    Q_OBJECT
public:
    // The project's lists are kept by reference (the same list objects), so
    // a view request emits the project's own record.
    LogicDiagnosisDialog(const logic::LogicSnapshot& snapshot, double scan_ms, const Dict& errors,
                         const List& sequences = List(), const List& routines = List(),
                         const List& ladder_routines = List(), QWidget* parent = nullptr);

    void refresh(const logic::LogicSnapshot& snapshot, double scan_ms, const Dict& errors) override;

    // The status line's text for a scan time and an error map.
    static QString status_text(double scan_ms, const Dict& errors);

    QTableWidget* table() const { return _table; }
    QLineEdit* filter_edit() const { return _filter; }
    QLabel* status_label() const { return _lbl_status; }
    QComboBox* sequence_combo() const { return _combo_seq; }
    QComboBox* routine_combo() const { return _combo_routine; }
    QComboBox* ladder_combo() const { return _combo_ladder; }
    QPushButton* view_sequence_button() const { return _btn_seq; }
    QPushButton* view_routine_button() const { return _btn_routine; }
    QPushButton* view_ladder_button() const { return _btn_ladder; }

private slots:
    void _on_view_sequence_clicked();
    void _on_view_routine_clicked();
    void _on_view_ladder_clicked();
    void _apply_filter(const QString& text);

private:
    void _populate(const logic::LogicSnapshot& snapshot);
    // The first record of `list` whose `id_key` equals the chosen entry's id.
    static std::optional<Value> _chosen(const QComboBox* combo, const List& list, QStringView id_key);
    void _set_cell(int row, int column, const QString& text);

    List _sequences;
    List _routines;
    List _ladder_routines;
    QComboBox* _combo_seq = nullptr;
    QComboBox* _combo_routine = nullptr;
    QComboBox* _combo_ladder = nullptr;
    QPushButton* _btn_seq = nullptr;
    QPushButton* _btn_routine = nullptr;
    QPushButton* _btn_ladder = nullptr;
    QLineEdit* _filter = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _lbl_status = nullptr;
    logic::LogicSnapshot _snapshot;
};

}  // namespace hmi

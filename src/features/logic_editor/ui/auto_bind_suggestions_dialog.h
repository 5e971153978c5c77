// The review of Auto-bind by Name's similar-name suggestions: one row per
// suggestion with a check box that starts unticked. Nothing is bound here;
// the ticked suggestions go back to the caller through accepted_bindings().
#pragma once

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QTableWidget;

namespace hmi {

struct AutoBindSuggestion {
    int row_index = 0;    // the binding table's row
    QString path;         // the variable path as the table shows it
    QString type_label;
    QString tag;          // the suggested tag
    double score = 0.0;   // similarity, at least the threshold and below 1
};

// The similarity as the dialog shows it: the score in percent, no decimals,
// halves to even ("62%" for 0.625).
QString similarity_text(double score);

class LogicAutoBindSuggestionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogicAutoBindSuggestionsDialog(std::vector<AutoBindSuggestion> suggestions, QWidget* parent = nullptr);

    void _set_all(Qt::CheckState state);
    void _apply();

    // (row_index, tag) of the ticked suggestions, in list order; empty until
    // Apply Selected.
    const std::vector<std::pair<int, QString>>& accepted_bindings() const { return _accepted; }
    QTableWidget* table() const { return _table; }

private:
    std::vector<AutoBindSuggestion> _suggestions;
    QTableWidget* _table;
    std::vector<std::pair<int, QString>> _accepted;
};

}  // namespace hmi

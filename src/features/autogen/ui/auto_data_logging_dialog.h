// The "Auto Data Logging Generation" wizard: one sequence with steps, the
// steps to log (check boxes in the sequence's order) and the data log's
// name. It only collects the choice; `choice()` is set when Generate passes
// its checks, just before the dialog is accepted. GUI thread only.
#pragma once

#include "core/value.h"
#include "features/autogen/core/settings_commands.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace hmi::widgets {
class Prompter;
}

namespace hmi::autogen {

class AutoDataLoggingDialog : public QDialog {
    Q_OBJECT
public:
    // `data_logging_configs` changes nothing shown: Generate under an
    // existing entry's name refreshes that entry.
    AutoDataLoggingDialog(const List& sequences, const List& data_logging_configs, widgets::Prompter& prompter,
                          QWidget* parent = nullptr);

    const DataLoggingChoice& choice() const { return choice_; }

    void _on_sequence_changed(int idx);
    void _set_all_steps_checked(bool checked);
    void _on_generate();

    QComboBox* combo() const { return combo_; }
    QLineEdit* name_edit() const { return name_edit_; }
    QListWidget* steps_list() const { return steps_list_; }
    QPushButton* generate_button() const { return generate_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    List sequences_;
    widgets::Prompter& prompter_;
    QComboBox* combo_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QListWidget* steps_list_ = nullptr;
    QPushButton* generate_ = nullptr;
    QPushButton* cancel_ = nullptr;
    DataLoggingChoice choice_;
};

}  // namespace hmi::autogen

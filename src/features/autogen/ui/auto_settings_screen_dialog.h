// The "Auto Settings Screen" wizard: one sequence with steps, the steps that
// get a Grid View in the order dragged into the list, the new screen's name,
// the Grid View's column widths, height and font size, the first zone and
// the bottom row (shown 1-based as Grid Nr, returned 0-based), and whether to
// build a matching recipe. It only collects and checks; `choice()` keeps its
// initial values until Generate passes its checks. GUI thread only.
#pragma once

#include "core/value.h"
#include "features/autogen/core/settings_commands.h"

#include <QDialog>
#include <QSet>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace hmi::widgets {
class Prompter;
}

namespace hmi::autogen {

class AutoSettingsScreenDialog : public QDialog {
    Q_OBJECT
public:
    // `screens` are read once, for the names the proposal avoids;
    // `grid_settings` for its `zone_rows` (17 when missing).
    AutoSettingsScreenDialog(const List& sequences, const List& screens, const Dict& grid_settings,
                             widgets::Prompter& prompter, QWidget* parent = nullptr);

    const SettingsScreenChoice& choice() const { return choice_; }

    // `base`, or the first "base (n)" from 2 that no screen had at opening.
    QString _unique_name(const QString& base) const;
    void _on_sequence_changed(int idx);
    void _set_all_steps_checked(bool checked);
    void _on_generate();

    QComboBox* combo() const { return combo_; }
    QLineEdit* name_edit() const { return name_edit_; }
    QCheckBox* recipe_check() const { return recipe_check_; }
    QSpinBox* start_col_spin() const { return start_col_spin_; }
    QSpinBox* start_row_spin() const { return start_row_spin_; }
    QSpinBox* bottom_row_spin() const { return bottom_row_spin_; }
    QSpinBox* col_spin(int column) const;  // 1, 2 or 3
    QSpinBox* rows_spin() const { return rows_spin_; }
    QSpinBox* font_spin() const { return font_spin_; }
    QListWidget* steps_list() const { return steps_list_; }
    QPushButton* generate_button() const { return generate_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void refuse(const QString& text);

    List sequences_;
    QSet<QString> existing_names_;
    int zone_rows_ = 17;
    widgets::Prompter& prompter_;
    QComboBox* combo_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QCheckBox* recipe_check_ = nullptr;
    QSpinBox* start_col_spin_ = nullptr;
    QSpinBox* start_row_spin_ = nullptr;
    QSpinBox* bottom_row_spin_ = nullptr;
    QSpinBox* col1_spin_ = nullptr;
    QSpinBox* col2_spin_ = nullptr;
    QSpinBox* col3_spin_ = nullptr;
    QSpinBox* rows_spin_ = nullptr;
    QSpinBox* font_spin_ = nullptr;
    QListWidget* steps_list_ = nullptr;
    QPushButton* generate_ = nullptr;
    QPushButton* cancel_ = nullptr;
    SettingsScreenChoice choice_;
};

}  // namespace hmi::autogen

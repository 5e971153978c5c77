// The analog scaling window: one row per analog input (Include, Raw Input
// Tag, Raw Min/Max, EU Min/Max, Scaled Output Tag). Generate && Save checks
// the included rows in table order, the first fault shown alone, and on
// success accepts with `result` set to the configuration; it changes no
// project record. GUI thread only.
#pragma once

#include "core/value.h"
#include "dialogs/tag_browser_dialog.h"
#include "widgets/st/tag_source.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace hmi::widgets {
class Prompter;
class TagField;
}  // namespace hmi::widgets

namespace hmi::autogen {

class AutoAnalogScaleDialog : public QDialog {
    Q_OBJECT
public:
    // `existing_source`: the stored configuration to load (none or empty:
    // an empty table).
    AutoAnalogScaleDialog(widgets::TagSource tag_source, widgets::AddTagsFn add_tags,
                          const std::optional<Dict>& existing_source, widgets::Prompter& prompter,
                          QWidget* parent = nullptr);

    // The configuration after a successful Generate && Save.
    const std::optional<Dict>& result() const { return result_; }

    // Appends a row and returns its index.
    int _add_row(const QString& raw_tag = {}, double raw_min = 0.0, double raw_max = 100.0, double eu_min = 0.0,
                 double eu_max = 100.0, const QString& scaled_tag = {}, bool include = false);
    bool _row_included(int row) const;
    void _delete_rows();
    void _load_existing_source(const Dict& source);
    void _generate();

    QLineEdit* name_edit() const { return name_edit_; }
    QTableWidget* table() const { return table_; }
    QPushButton* generate_button() const { return generate_; }
    QCheckBox* include_box(int row) const;
    widgets::TagField* raw_field(int row) const;
    QDoubleSpinBox* spin(int row, int column) const;
    QLineEdit* scaled_edit(int row) const;

private:
    void refuse(const QString& text);

    widgets::TagSource tag_source_;
    widgets::AddTagsFn add_tags_;
    widgets::Prompter& prompter_;
    QLineEdit* name_edit_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* generate_ = nullptr;
    std::optional<Dict> result_;
};

}  // namespace hmi::autogen

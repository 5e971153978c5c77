// The settings of one recipe entry: enabled, the recipe tags with their
// optional column headings, the Save, Load and Edit triggers, the Recipe ID
// tag, the acknowledge tags, the database file and the Database File Tag.
// Every control writes into the live record the moment its value changes;
// there is no Apply and no Cancel. changed() says whether anything was edited.
#pragma once

#include "core/value.h"
#include "dialogs/tag_field_rows.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

class RecipeConfigDialog : public QDialog {
    Q_OBJECT
public:
    // The tags the pickers offer, asked anew each time one opens.
    using TagSource = std::function<List()>;
    RecipeConfigDialog(Dict recipe, widgets::Prompter& prompter, TagSource tag_source = {},
                       QWidget* parent = nullptr);

    bool changed() const noexcept { return changed_; }
    QCheckBox* enabled_box() const noexcept { return cb_enabled_; }
    QLineEdit* db_edit() const noexcept { return e_db_; }
    QTableWidget* table() const noexcept { return table_; }
    // The tag field of a key ("save_trigger_tag"…), and its "…" button.
    QLineEdit* field(const QString& key) const;
    QPushButton* browse_button(const QString& key) const;

    void add_tag();
    void delete_tag();
    void browse_db_path();

private:
    void trigger_row(QFormLayout* form, const QString& label, const QString& key, const QString& tooltip);
    void refresh_table();
    List tags() const;

    Dict r_;
    widgets::Prompter& prompter_;
    bool changed_ = false;
    widgets::TagFieldRows fields_;
    QCheckBox* cb_enabled_ = nullptr;
    QLineEdit* e_db_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace hmi

// ScreenSettingsDialog: the screens' settings that are not their layout, for
// all screens at once: ID, name, allowed user groups, background colour and
// master template, with the project's screen navigation tag.
//
// The dialog only collects: each row's pending values live in its cells and
// in three lists (groups, background, master), and nothing of the project
// changes while it is open. The window applies them on OK.
#pragma once

#include "core/value.h"

#include <QColor>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace hmi {

class ScreenSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // Runs a colour picker from a start colour: the chosen colour, or an
    // invalid one when cancelled.
    using ColorPicker = std::function<QColor(const QString& start)>;
    // Runs the group picker: the chosen names, or none when cancelled.
    using GroupPicker = std::function<std::optional<QStringList>(QWidget* parent, const QStringList& checked,
                                                                 const QStringList& offered)>;

    struct Inputs {
        List screens;
        List masters;
        QString screen_nav_tag;
        int current_screen = -1;
        // The live canvas's background, shown for the current screen.
        QString current_background;
        QStringList groups;  // the project's user groups
        ColorPicker pick_color;
        GroupPicker pick_groups;
    };

    ScreenSettingsDialog(Inputs inputs, QWidget* parent);

    // Pending state, row by row.
    QLineEdit* nav_edit() const { return _nav_edit; }
    QTableWidget* table() const { return _table; }
    QString nav_text() const;
    QString id_text(int row) const;
    QString name_text(int row) const;
    QStringList allowed_groups(int row) const { return _allowed_groups_by_row[row]; }
    QString background(int row) const { return _bg_by_row[row]; }
    Value master_id(int row) const { return _master_id_by_row[row]; }

    QPushButton* _bg_button(int row) const;
    QComboBox* _master_combo(int row) const;
    QString _groups_text(int row) const;
    void _pick(int row);
    void _edit_groups(int row, int col);

private:
    void _fit_to_columns();
    QString _screen_bg(int row, const Dict& screen) const;

    Inputs _in;
    QLineEdit* _nav_edit = nullptr;
    QTableWidget* _table = nullptr;
    std::vector<QStringList> _allowed_groups_by_row;
    std::vector<QString> _bg_by_row;
    std::vector<Value> _master_id_by_row;
};

}  // namespace hmi

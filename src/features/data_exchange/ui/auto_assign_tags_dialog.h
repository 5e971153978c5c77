// AutoAssignTagsDialog: the modal "Auto Assign Tags" dialog. One row per
// whole field, bit or element of the device's byte maps; the user names a
// bridge tag for each row and picks which way the copy runs. Apply writes
// the table back into the device's own field records and leaves the list of
// mappings in `mappings`; creating the bridge tags is the opener's job.
#pragma once

#include "core/value.h"
#include "features/data_exchange/core/auto_assign.h"

#include <QDialog>
#include <QSet>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

class QTableWidget;

namespace hmi::widgets {
class Prompter;
}

namespace hmi::data_exchange {

// The Mapped Tag column's editor: a line edit whose completer matches the
// typed text anywhere in a tag name, ignoring case. It only suggests; any
// text can be committed.
class MappedTagCompleterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MappedTagCompleterDelegate(const QSet<QString>& tag_names, QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    const QStringList& tag_names() const { return _tag_names; }

private:
    QStringList _tag_names;
};

class AutoAssignTagsDialog : public QDialog {
    Q_OBJECT
public:
    // `available_tags`: the records the picker offers; without them, one
    // record per existing name.
    AutoAssignTagsDialog(const Dict& module, const QSet<QString>& existing_tag_names, widgets::Prompter& prompter,
                         QWidget* parent = nullptr, std::optional<List> available_tags = std::nullopt);

    List mappings;  // the result, set only by an accepted Apply

    QTableWidget* table() const { return _table; }
    const std::vector<AutoAssignRow>& rows() const { return _rows; }
    const List& available_tags() const { return _available_tags; }
    bool had_mappings_on_open() const { return _had_mappings_on_open; }

    QString _row_mapped_tag(int row) const;
    QString _row_assign_direction(int row) const;
    std::vector<int> _selected_rows() const;

    void _auto_fill_unassigned();
    void _apply();
    void _open_tag_browser(int row, int col);
    void _clear_selected_mapped_tags();
    void _show_table_context_menu(const QPoint& pos);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void _populate();
    void _set_mapped_tag(int row, const QString& name);

    Dict _module;
    QSet<QString> _existing_tag_names;
    List _available_tags;
    widgets::Prompter& _prompter;
    QTableWidget* _table = nullptr;
    MappedTagCompleterDelegate* _tag_completer_delegate = nullptr;
    std::vector<AutoAssignRow> _rows;
    bool _had_mappings_on_open = false;
};

}  // namespace hmi::data_exchange

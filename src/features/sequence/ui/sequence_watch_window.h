// The Sequence Designer's watch window: any tags typed or browsed into its
// rows, with their live values refreshed every 500 ms. The names are the
// sequence's `watch_tags` (replaced by a new list at every edit), so they
// come back when the window or the sequence opens again; a blank row is
// always kept last to type the next name into. It only reads tag values.
// GUI thread.
#pragma once

#include "core/value.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace hmi {

namespace widgets {
class Prompter;
}

class PasteableTableWidget;

class SequenceWatchWindowDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 500;

    SequenceWatchWindowDialog(Dict sequence, std::function<List()> tag_source,
                              std::function<Value(const QString&)> live_tag_value,
                              std::function<QStringList(const List&)> add_tags,
                              std::function<QString()> name_prefix_source, widgets::Prompter& prompter,
                              QWidget* parent = nullptr);

    static QTableWidgetItem* _new_value_item();
    void _append_blank_row();
    void _load_rows();
    QStringList _current_names() const;
    void _ensure_trailing_blank_row();
    void _on_item_changed(QTableWidgetItem* item);
    void _add_row();
    void _delete_row();
    void _on_cell_double_clicked(int row, int col);
    void _refresh_values();

    PasteableTableWidget* _table = nullptr;
    QTimer* _timer = nullptr;

signals:
    // The sequence's watch_tags were replaced by an edit of the rows.
    void watch_tags_changed();

private:
    Dict _sequence;
    std::function<List()> _tag_source;
    std::function<Value(const QString&)> _live_tag_value;
    std::function<QStringList(const List&)> _add_tags;
    std::function<QString()> _name_prefix_source;
    widgets::Prompter& _prompter;
};

}  // namespace hmi

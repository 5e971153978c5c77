// The settings of one data log entry: enabled, the Log / Report / Get Data
// triggers, the acknowledge tags, the database file and its STRING tag, the
// five tags of the PLC's single-cell access, and the Tags to Log table (name,
// description, decimals, the Unique mark). Every control writes into the live
// record the moment its value changes; there is no Apply and no Cancel, and
// closing the window in any way keeps every edit. changed() says whether
// anything was written.
#pragma once

#include "core/value.h"
#include "dialogs/tag_field_rows.h"

#include <QDialog>
#include <QSet>
#include <QTableWidget>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSplitter;

namespace hmi {

namespace widgets {
class Prompter;
}

// The Tags to Log table. Its own internal move would drop the dragged name
// items over the target row's cells and leave the row editors behind,
// reporting no move at all; so it takes every drop itself: column 0 is
// rewritten to name each tag once in the new order and rows_dropped() is
// emitted once, for the dialog to take over that order.
class TagsToLogTable : public QTableWidget {
    Q_OBJECT
public:
    explicit TagsToLogTable(QWidget* parent = nullptr);

signals:
    void rows_dropped();

protected:
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A drag of this table's own rows: its source is this table, or its
    // data was made by this table (a drop replayed without the drag).
    bool own_drag(const QDropEvent* event) const;
    QByteArray marker() const;
    // The row the dragged rows go in front of (rowCount() for the end).
    int drop_row(const QPoint& pos) const;
};

class DataLoggerConfigDialog : public QDialog {
    Q_OBJECT
public:
    // The tags the pickers offer, asked anew each time one opens.
    using TagSource = std::function<List()>;
    // The tags that have or will have a column in the file the entry (as
    // edited) names, besides its own (DataLogService::columns_beside).
    using FileColumns = std::function<QSet<QString>(const Dict& entry)>;
    DataLoggerConfigDialog(Dict entry, widgets::Prompter& prompter, TagSource tag_source = {},
                           QWidget* parent = nullptr, FileColumns file_columns = {});

    bool changed() const noexcept { return changed_; }
    QCheckBox* enabled_box() const noexcept { return cb_enabled_; }
    QLineEdit* db_edit() const noexcept { return e_db_; }
    TagsToLogTable* table() const noexcept { return table_; }
    QSplitter* top_splitter() const noexcept { return split_top_; }
    QSplitter* main_splitter() const noexcept { return split_main_; }
    // The tag field of a key ("log_trigger_tag"…), and its "…" button.
    QLineEdit* field(const QString& key) const;
    QPushButton* browse_button(const QString& key) const;
    QPushButton* duplicate_button() const noexcept { return duplicate_; }

    void browse_db_path();
    void add_tag();
    void insert_tag_at(int index);
    void duplicate_tag();
    void delete_tag();
    void on_tag_cell_double_clicked(int row, int col);
    void show_row_context_menu(const QPoint& pos);
    void on_unique_toggled(const QString& tag, bool checked);
    void on_tag_rows_moved();

    // The initial size on a screen whose free area is `available` (none:
    // 1220 by 900): 92 % of it, truncated, at most 1220 by 900.
    static QSize initial_size(const QRect& available);
    // The heights handed to the main splitter: the taller of the two upper
    // sections, and the rest of the initial height, at least 260.
    static QList<int> main_split_sizes(int initial_height, int section1_height, int section2_height);

    static QLabel* hint(const QString& text);
    static QLabel* sub_heading(const QString& text);
    static QGroupBox* section(const QString& title, QLayout* layout, bool scroll = true);

private:
    void trigger_row(QFormLayout* form, const QString& label, const QString& key, const QString& tooltip);
    QLayout* build_tags_section();
    void refresh_table();
    List browsable() const;
    std::vector<qsizetype> selected_rows() const;
    // The single-pick browser: the chosen name, or empty when cancelled.
    QString pick_one(const List& tags, const QString& current, const QString& title);
    void already_added(const QString& tag);
    // Whether the tags `joining` can join the log: its file's table must
    // take every distinct tag of the log and of what else it holds. When
    // they cannot, says why.
    bool room_for(const QStringList& joining);
    // The same for the log listing `tags` in place of its own.
    bool room_with(const QStringList& tags);

    Dict dl_;
    widgets::Prompter& prompter_;
    FileColumns file_columns_;
    bool changed_ = false;
    widgets::TagFieldRows fields_;
    QCheckBox* cb_enabled_ = nullptr;
    QLineEdit* e_db_ = nullptr;
    TagsToLogTable* table_ = nullptr;
    QPushButton* duplicate_ = nullptr;
    QSplitter* split_top_ = nullptr;
    QSplitter* split_main_ = nullptr;
};

}  // namespace hmi

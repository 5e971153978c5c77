// The run-time window that shows one data log's rows, newest first, with a
// filter box under every column heading, copy to the clipboard and CSV
// export of the matching rows. Bound to one entry and its own database file.
#pragma once

#include "core/value.h"
#include "features/datalog/core/data_logger.h"

#include <QDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTimer>

#include <span>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

// A horizontal header with one filter box under each heading, kept aligned
// with its column through resizes and scrolling.
class FilterHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kPad = 4;
    explicit FilterHeader(QTableWidget* table);

    const std::vector<QLineEdit*>& editors() const noexcept { return editors_; }
    // Exactly `count` boxes (new ones empty), each watched by `event_filter`.
    void set_editor_count(int count, QObject* event_filter = nullptr);

    QSize sizeHint() const override;

signals:
    void filtersChanged();

protected:
    void updateGeometries() override;

private:
    int editor_height() const;
    void adjust_positions();

    std::vector<QLineEdit*> editors_;
};

class DataLogViewerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDisplayLimit = 1000;

    DataLogViewerDialog(const Dict& entry, const QString& db_path, DataLogger& store, widgets::Prompter& prompter,
                        QWidget* parent = nullptr);

    // Re-reads the log and runs the typed filters again.
    void refresh();

    // The pieces a caller (and a test) works with.
    QTableWidget* table() const noexcept { return table_; }
    FilterHeader* filter_header() const noexcept { return header_; }
    QLabel* count_label() const noexcept { return lbl_count_; }
    QPushButton* export_button() const noexcept { return btn_export_; }
    QCheckBox* keyboard_box() const noexcept { return kb_box_; }
    QTimer& filter_timer() noexcept { return filter_timer_; }
    // The log as last read, and the numbers of its rows that pass the filters.
    const TextTable& rows() const noexcept { return all_rows_; }
    const std::vector<qsizetype>& filtered() const noexcept { return filtered_; }
    int filter_passes() const noexcept { return passes_; }

    void apply_filter();
    void clear_filters();
    void copy_selection();
    void export_csv();

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void set_columns(const QStringList& cols);
    void show_rows(std::span<const qsizetype> rows);
    void show_table_menu(const QPoint& pos);
    void do_export();

    Dict entry_;
    QString db_path_;
    DataLogger& store_;
    widgets::Prompter& prompter_;
    QStringList cols_;
    TextTable all_rows_;
    std::vector<qsizetype> filtered_;
    bool kb_enabled_ = false;
    int passes_ = 0;
    QCheckBox* kb_box_ = nullptr;
    QLabel* lbl_count_ = nullptr;
    QTableWidget* table_ = nullptr;
    FilterHeader* header_ = nullptr;
    QTimer filter_timer_;
    QPushButton* btn_export_ = nullptr;
};

}  // namespace hmi

// The Report Manager: the project's reports, one row each, edited in place
// (names, Name Tag and Trigger Tag by typing or by the tag picker, page size
// and orientation by combo box). "Export Now" hands the selected report to
// the caller's export; "Design…" records which report to design and closes,
// and the caller opens its page on the canvas.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QTableWidget;
class QTableWidgetItem;

namespace hmi {

namespace widgets {
class Prompter;
}

class ReportManagerDialog : public QDialog {
    Q_OBJECT
public:
    using TagSource = std::function<List()>;
    using ExportCallback = std::function<void(Dict& report)>;

    ReportManagerDialog(List reports, widgets::Prompter& prompter, TagSource tag_source = {},
                        ExportCallback export_callback = {}, QWidget* parent = nullptr);

    bool changed() const noexcept { return changed_; }
    std::optional<std::int64_t> design_report_id() const noexcept { return design_report_id_; }
    QTableWidget* table() const noexcept { return table_; }

    void add();
    void remove_selected();
    void design();
    void export_now();
    void on_cell_double_clicked(int row, int column);

private:
    void refresh_table();
    void on_item_changed(QTableWidgetItem* item);
    QComboBox* make_combo(int row, const QString& key, const QStringList& options);
    std::vector<int> selected_rows() const;
    // The one selected row, or none after saying so under `title`.
    std::optional<int> single_selected(const QString& title, const QString& text);

    List reports_;
    widgets::Prompter& prompter_;
    TagSource tag_source_;
    ExportCallback export_callback_;
    bool changed_ = false;
    std::optional<std::int64_t> design_report_id_;
    QTableWidget* table_ = nullptr;
};

}  // namespace hmi

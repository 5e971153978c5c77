// The report list: every PDF file in the open project's folder, newest
// first, relisted every 3000 ms outside Edit mode; the operator opens one
// by double-click or with Open. In Edit mode it is a passive box, and
// presses on its table and buttons move and select the widget.
//
// The folder and the opener come from the canvas's ProjectFiles store, so a
// list on a popup shows the same project's reports as one on a screen.
#pragma once

#include "widgets/base/hmi_widget.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace hmi::widgets {

inline constexpr int REPORT_LIST_REFRESH_MS = 3000;

struct ReportFileEntry {
    QString fname;  // as the folder listing gave it
    QString full;
    std::int64_t mtime_ns = 0;  // last modified, since the epoch
    bool operator==(const ReportFileEntry& other) const = default;
};

// The ".pdf" files (any case) of `folder`, newest first; files of one time
// keep the listing's order. Empty for an empty or missing folder.
std::vector<ReportFileEntry> list_report_files(const QString& folder);

class ReportListWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ReportListWidget";

    explicit ReportListWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    void from_dict(const Dict& d) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override;
    void refresh_labels();

    QString _project_folder() const;
    void _refresh_list();
    void _open_file(const QString& path);
    void _on_open_clicked();
    void _on_row_double_clicked(const QModelIndex& index);

    const std::vector<ReportFileEntry>& files() const { return _files; }
    QTableWidget* table() const { return _table; }
    QLabel* empty_label() const { return _lbl_empty; }
    QPushButton* open_button() const { return _btn_open; }
    QTimer& refresh_timer() { return _refresh_timer; }
    // How often a pass found the folder changed and rebuilt the table.
    int table_rebuilds() const { return _rebuilds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_files();

    std::vector<ReportFileEntry> _files;
    QTimer _refresh_timer;
    QLabel* _lbl_title = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _lbl_empty = nullptr;
    QPushButton* _btn_open = nullptr;
    QPushButton* _btn_refresh = nullptr;
    int _rebuilds = 0;
    bool _listed = false;  // the first pass shows its result, whatever it is
};

}  // namespace hmi::widgets

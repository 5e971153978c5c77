/*
 * Shows the PDF files of the project folder, newest first, and asks the project's file service to
 * open the chosen one. The timer and the Refresh button share one path: list the folder, compare
 * with the stored list, and rebuild the table only on a difference. Table row i shows _files[i],
 * which is how a row leads back to a path, so the two must change together. The timer is started
 * on leaving Edit mode and stopped on entering it.
 */
#include "widgets/types/report_list.h"

#include "runtime/project_files.h"
#include "widgets/base/canvas_interface.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

#include <sys/stat.h>

namespace hmi::widgets {

std::vector<ReportFileEntry> list_report_files(const QString& folder)
{
    std::vector<ReportFileEntry> out;
    // QDir takes an empty path as the current directory, so without this test a widget with no
    // project would list whatever folder the program runs in.
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    if (!dir.exists())
        return out;
    // The name filter ignores case: "a.PDF" is listed, "a.pdf.bak" is not.
    const QFileInfoList infos = dir.entryInfoList({QStringLiteral("*.pdf")},
                                                  QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                  QDir::NoSort);
    for (const QFileInfo& info : infos) {
        const QString name = info.fileName();
        // stat() itself: the time in nanoseconds, without a time zone
        // conversion per file (only the rows shown are converted).
        struct stat st {};
        const QString full = info.filePath();
        // stat() follows links, so a link whose target is gone is skipped here as well.
        if (::stat(QFile::encodeName(full).constData(), &st) != 0)
            continue;  // gone since the listing, or not readable
        // The seconds are widened to 64 bits before multiplying, as the product does not fit in
        // 32. 2 s and 5 ns give 2'000'000'005.
        out.push_back(ReportFileEntry{name, full, std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
    }
    // Newest first; files with equal times keep the order in which the directory listed them.
    std::stable_sort(out.begin(), out.end(),
                     [](const ReportFileEntry& a, const ReportFileEntry& b) { return a.mtime_ns > b.mtime_ns; });
    return out;
}

ReportListWidget::ReportListWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Reports");
    set_font_size(9);
    resize(300, 220);

    // Only the interval is set here; set_edit_mode(false) starts the timer.
    _refresh_timer.setInterval(REPORT_LIST_REFRESH_MS);
    connect(&_refresh_timer, &QTimer::timeout, this, &ReportListWidget::_refresh_list);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    _lbl_title = new QLabel(widget_label, this);
    _lbl_title->setTextFormat(Qt::PlainText);
    _lbl_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(_lbl_title);

    _table = new QTableWidget(0, 2, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("Report"), QStringLiteral("Modified")});
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A double click on a cell opens the report, so it must not start editing the cell's text.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    connect(_table, &QTableWidget::doubleClicked, this, &ReportListWidget::_on_row_double_clicked);
    layout->addWidget(_table, 1);

    _lbl_empty = new QLabel(QStringLiteral("No reports found yet."), this);
    _lbl_empty->setAlignment(Qt::AlignCenter);
    _lbl_empty->setStyleSheet(QStringLiteral("color:#8899bb;"));
    _lbl_empty->hide();
    layout->addWidget(_lbl_empty);

    auto* buttons = new QHBoxLayout;
    _btn_open = new QPushButton(QStringLiteral("Open"), this);
    _btn_open->setToolTip(QStringLiteral("Open the selected report (double-click a row does the same)."));
    connect(_btn_open, &QPushButton::clicked, this, &ReportListWidget::_on_open_clicked);
    buttons->addWidget(_btn_open);
    _btn_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    connect(_btn_refresh, &QPushButton::clicked, this, &ReportListWidget::_refresh_list);
    buttons->addWidget(_btn_refresh);
    layout->addLayout(buttons);

    // The table's viewport is watched separately because clicks on cells arrive there and not at
    // the table itself. The casts give the braced list a single element type.
    for (QObject* watched : {static_cast<QObject*>(_table), static_cast<QObject*>(_table->viewport()),
                             static_cast<QObject*>(_table->horizontalHeader()), static_cast<QObject*>(_btn_open),
                             static_cast<QObject*>(_btn_refresh)})
        watched->installEventFilter(this);
    setStyleSheet(QStringLiteral("background:#f8faff; border:1px solid #b0bcd4;"));
    _update_fonts();
}

void ReportListWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    // The title still holds the label from construction; it has to be set again once the record
    // has been read.
    refresh_labels();
}

void ReportListWidget::_update_fonts()
{
    const QFont common = _make_font();
    _lbl_title->setFont(_make_font(std::nullopt, true));
    _lbl_title->setStyleSheet(QStringLiteral("color:") + text_color + QLatin1Char(';'));
    _table->setFont(common);
    _btn_open->setFont(common);
    _btn_refresh->setFont(common);
    _lbl_empty->setFont(common);
}

void ReportListWidget::refresh_labels()
{
    _lbl_title->setText(widget_label);
}

void ReportListWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (on) {
        _refresh_timer.stop();
        return;
    }
    // The timer first fires after a full interval, so the list is read once right away.
    _refresh_list();
    _refresh_timer.start();
}

QString ReportListWidget::_project_folder() const
{
    CanvasInterface* canvas = CanvasInterface::of(this);
    ProjectFiles* files = canvas ? canvas->store<ProjectFiles>() : nullptr;
    // Without a canvas or a file service the folder is empty, which leads to an empty list and the
    // "No reports" text.
    return files ? files->project_folder() : QString();
}

void ReportListWidget::_refresh_list()
{
    std::vector<ReportFileEntry> found = list_report_files(_project_folder());
    // _listed makes the first call go through even when the folder is empty. Both lists would then
    // be equal, and show_files() would never swap the bare table for the "No reports" label.
    if (_listed && found == _files)
        return;  // nothing changed: the table, and what is selected in it, stays
    _files = std::move(found);
    _listed = true;
    show_files();
}

void ReportListWidget::show_files()
{
    // The chosen file stays chosen by its path, wherever it moved to.
    QString chosen_path;
    // Has to be read before the rows are refilled below. There is no item when no row is current,
    // and the path then stays empty.
    if (QTableWidgetItem* item = _table->item(_table->currentRow(), 0))
        chosen_path = item->data(Qt::UserRole).toString();

    ++_rebuilds;
    // Qt keeps a selection by position, so an old highlight would otherwise end up on whichever
    // file moves into that row.
    _table->clearSelection();
    _table->setRowCount(int(_files.size()));
    int chosen_row = -1;
    for (int i = 0; i < int(_files.size()); ++i) {
        const ReportFileEntry& f = _files[std::size_t(i)];
        auto* name = new QTableWidgetItem(f.fname);
        name->setData(Qt::UserRole, f.full);
        // The table owns its items and deletes the one it replaces, so nothing is freed here.
        _table->setItem(i, 0, name);
        // Whole milliseconds are enough for a display in seconds: 1'500'000'000 ns becomes 1500
        // ms. The full nanoseconds stay in _files for sorting and comparing.
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(f.mtime_ns / 1'000'000);
        _table->setItem(i, 1, new QTableWidgetItem(modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        // If b.pdf was chosen in row 0 and a newer c.pdf arrives above it, b.pdf is found in row 1
        // and becomes current there.
        if (!chosen_path.isEmpty() && f.full == chosen_path)
            chosen_row = i;
    }
    if (chosen_row >= 0)
        _table->setCurrentCell(chosen_row, 0);
    else
        _table->setCurrentCell(-1, -1);
    // Exactly one of the table and the label is shown.
    _table->setVisible(!_files.empty());
    _lbl_empty->setVisible(_files.empty());
}

void ReportListWidget::_open_file(const QString& path)
{
    CanvasInterface* canvas = CanvasInterface::of(this);
    // Does nothing without a canvas or a file service.
    if (ProjectFiles* files = canvas ? canvas->store<ProjectFiles>() : nullptr)
        files->open_file(path);
}

void ReportListWidget::_on_open_clicked()
{
    if (edit_mode())
        return;
    const int row = _table->currentRow();
    // currentRow() is -1 when nothing is chosen.
    if (row >= 0 && row < int(_files.size()))
        _open_file(_files[std::size_t(row)].full);
}

void ReportListWidget::_on_row_double_clicked(const QModelIndex& index)
{
    if (edit_mode())
        return;
    // Takes the row that was clicked from the index and does not depend on the current row.
    const int row = index.row();
    if (row >= 0 && row < int(_files.size()))
        _open_file(_files[std::size_t(row)].full);
}

// In Edit mode, presses, moves and releases on the children go to this widget's own mouse
// handlers, and returning true keeps the child from reacting, so no row is selected and no button
// clicked. Double clicks are not diverted; _on_row_double_clicked() ignores them in Edit mode.
bool ReportListWidget::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours = watched == _table || watched == _table->viewport() || watched == _table->horizontalHeader() ||
                      watched == _btn_open || watched == _btn_refresh;
    if (ours && edit_mode()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            mousePressEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            mouseMoveEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return HMIWidget::eventFilter(watched, event);
}

}  // namespace hmi::widgets

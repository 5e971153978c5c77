#include "widgets/types/alarm_banner.h"

#include "core/dict_changes.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "runtime/alarm_banners.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/alarm_log_model.h"
#include "widgets/types/alarm_log_view.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace hmi::widgets {

namespace {

constexpr int FLASH_MS = 500;

// Sets up a log table on its model: its columns, and the paint that keeps
// its drawn cells and paces its repaints (returned).
PacedRepaints* set_up_log_view(QTableView* table, AlarmLogModel* model, const std::vector<int>& widths)
{
    table->setHorizontalHeader(new AlarmLogHeader(Qt::Horizontal, table));
    table->setVerticalHeader(new AlarmLogHeader(Qt::Vertical, table));
    table->setModel(model);
    table->setItemDelegate(new AlarmLogDelegate(table));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setCascadingSectionResizes(false);
    header->setStretchLastSection(false);
    for (std::size_t i = 0; i < widths.size() && int(i) < header->count(); ++i)
        table->setColumnWidth(int(i), widths[i]);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    return new PacedRepaints(table, model);
}

QString html_escape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

std::vector<int> default_widths()
{
    return {ALARM_LOG_COL_DEFAULT_WIDTHS.begin(), ALARM_LOG_COL_DEFAULT_WIDTHS.end()};
}

}  // namespace

AlarmBannerWidget::AlarmBannerWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Alarms");
    alarms = default_alarm_rows();
    column_widths = default_widths();

    _flash_timer = new QTimer(this);
    _flash_timer->setInterval(FLASH_MS);
    connect(_flash_timer, &QTimer::timeout, this, &AlarmBannerWidget::_on_flash_tick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    _fixed_toolbar = new QWidget(this);
    auto* bar = new QHBoxLayout(_fixed_toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch();
    _btn_export_fixed = new QPushButton(QStringLiteral("Export PDF\u2026"), _fixed_toolbar);
    _btn_export_fixed->setStyleSheet(QStringLiteral(
        "background:#2563ab; color:white; padding:2px 10px; border-radius:3px; font-size:8pt;"));
    connect(_btn_export_fixed, &QPushButton::clicked, this, &AlarmBannerWidget::_export_pdf);
    bar->addWidget(_btn_export_fixed);
    _fixed_toolbar->hide();
    layout->addWidget(_fixed_toolbar);

    _fixed_table = new QTableView(this);
    _fixed_model = new AlarmLogModel(_fixed_table);
    _fixed_model->set_log(_alarm_log);
    _fixed_repaints = set_up_log_view(_fixed_table, _fixed_model, column_widths);
    connect(_fixed_table->horizontalHeader(), &QHeaderView::sectionResized, this,
            &AlarmBannerWidget::_on_column_resized);
    _fixed_table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a; font-size:8pt;"));
    _fixed_table->hide();
    layout->addWidget(_fixed_table);

    _fixed_table->viewport()->installEventFilter(this);
    _fixed_table->horizontalHeader()->installEventFilter(this);
    _fixed_table->installEventFilter(this);
    _btn_export_fixed->installEventFilter(this);

    resize(320, 40);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

AlarmBannerWidget::~AlarmBannerWidget()
{
    // Edits in an open rows editor would go to a list no widget holds.
    if (_alarm_config_dialog)
        _alarm_config_dialog->close();
    if (_list_dialog)
        _list_dialog->close();
}

// ------------------------------------------------------------------ record

Dict AlarmBannerWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    List rows;
    for (const Value& row : alarms)
        rows.append(row.is_dict() ? Value(Dict(row.as_dict().deep_copy())) : row.deep_copy());
    d.set(QStringLiteral("alarms"), Value(rows));
    d.set(QStringLiteral("color_active"), Value(color_active));
    d.set(QStringLiteral("color_idle"), Value(color_idle));
    d.set(QStringLiteral("display_mode"), Value(_display_mode));
    d.set(QStringLiteral("max_log_entries"), max_log_entries);
    List widths;
    for (int w : column_widths)
        widths.append(Value(w));
    d.set(QStringLiteral("column_widths"), Value(widths));
    d.set(QStringLiteral("config_column_widths"), Value(config_column_widths.deep_copy()));
    d.set(QStringLiteral("active_message_out_tag"), Value(active_message_out_tag));
    return d;
}

void AlarmBannerWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const Value* stored = d.find(u"alarms");
    if (!stored) {
        alarms = default_alarm_rows();
    } else if (stored->is_list()) {
        alarms = stored->as_list();
    } else {
        // Kept for saving; a banner without usable rows.
        alarms = List{*stored};
    }
    for (Value& row : alarms) {
        if (!alarm_row_usable(row))
            continue;  // kept as it came, skipped in evaluation
        Dict r = row.as_dict();
        r.set(QStringLiteral("priority"), Value(migrate_priority(r.get(u"priority", Value(QStringLiteral("Med"))))));
    }
    color_active = str(Value(d), u"color_active", QStringLiteral("#c53030"));
    color_idle = str(Value(d), u"color_idle", QStringLiteral("#334155"));
    set_display_mode(str(Value(d), u"display_mode", QStringLiteral("Popup")));
    max_log_entries = d.get(u"max_log_entries", Value(ALARM_MAX_LOG_ENTRIES));
    active_message_out_tag = str(Value(d), u"active_message_out_tag");
    const Value widths = d.get(u"column_widths");
    column_widths = default_widths();
    if (widths.is_list() && widths.as_list().size() == qsizetype(ALARM_LOG_COLS.size())) {
        const List l = widths.as_list();
        for (qsizetype i = 0; i < l.size(); ++i)
            column_widths[std::size_t(i)] = int(l[i].to_double().value_or(ALARM_LOG_COL_DEFAULT_WIDTHS[std::size_t(i)]));
    }
    const std::vector<int> apply = column_widths;
    for (std::size_t i = 0; i < apply.size(); ++i)
        _fixed_table->setColumnWidth(int(i), apply[i]);
    const Value config = d.get(u"config_column_widths");
    config_column_widths = config.is_list() ? config.as_list().deep_copy() : List();
}

void AlarmBannerWidget::set_max_log_entries(int n)
{
    n = std::clamp(n, ALARM_MIN_CAP, ALARM_MAX_CAP);
    max_log_entries = Value(n);
    trim_alarm_log(_alarm_log, n);
    _sync_fixed_rows();
}

QStringList AlarmBannerWidget::_active_messages() const
{
    QStringList out;
    for (const Value& row : alarms) {
        if (!alarm_row_usable(row))
            continue;
        const auto it = _tag_values.constFind(str(row, u"tag"));
        if (alarm_row_matches(row, it == _tag_values.cend() ? nullptr : &*it))
            out << str(row, u"message");
    }
    return out;
}

// ------------------------------------------------------------- evaluation

QSet<QString> AlarmBannerWidget::all_tags() const
{
    const QStringList tags = alarm_row_tags(alarms);
    return QSet<QString>(tags.begin(), tags.end());
}

bool AlarmBannerWidget::adopt_shared_log()
{
    // Only the main window's canvas (one with a host) shares the store; a
    // banner in a popup keeps its own log.
    auto* canvas = dynamic_cast<Canvas*>(parentWidget());
    if (!canvas || !canvas->host())
        return false;
    AlarmBanners* store = canvas->store<AlarmBanners>();
    if (!store || widget_id.isEmpty())
        return false;
    _alarm_log = store->log_for(widget_id);
    return true;
}

void AlarmBannerWidget::receive_tag(const QString& tag_name, const Value& value)
{
    _tag_values.insert(tag_name, value);
    if (!adopt_shared_log())
        _check_alarm_transitions();
    _sync_timers();
    // In Fixed mode the banner paints nothing of its own: a repaint would
    // only redraw the table it covers.
    if (_display_mode != u"Fixed")
        update();
    _refresh_alarm_list();
    _sync_fixed_rows();
}

void AlarmBannerWidget::set_value(const Value&)
{
    update();
}

void AlarmBannerWidget::_ensure_tracking()
{
    const std::size_t n = std::size_t(alarms.size());
    if (_prev_active.size() != n) {
        _prev_active.assign(n, false);
        _current_log_entry.assign(n, Value());
    }
}

void AlarmBannerWidget::_check_alarm_transitions()
{
    _ensure_tracking();
    QString stamp;
    const qsizetype cap = alarm_log_cap(max_log_entries);
    for (qsizetype i = 0; i < alarms.size(); ++i) {
        const Value& row = alarms[i];
        bool active = false;
        if (alarm_row_usable(row) && !str(row, u"tag").isEmpty()) {
            const auto it = _tag_values.constFind(str(row, u"tag"));
            active = alarm_row_matches(row, it == _tag_values.cend() ? nullptr : &*it);
        }
        const std::size_t k = std::size_t(i);
        if (active && !_prev_active[k]) {
            if (stamp.isEmpty())
                stamp = QDateTime::currentDateTime().toString(ALARM_TIME_FORMAT.toString());
            const Dict rec = make_alarm_occurrence(row, stamp);
            _alarm_log.append(Value(rec));
            _current_log_entry[k] = Value(rec);
            if (_alarm_log.size() > cap)
                erase_front(_alarm_log, 1);
        } else if (!active && _prev_active[k]) {
            if (_current_log_entry[k].is_dict())
                _current_log_entry[k].as_dict().set(QStringLiteral("active"), Value(false));
            _current_log_entry[k] = Value();
        }
        _prev_active[k] = active;
    }
}

bool AlarmBannerWidget::flashing() const
{
    return _flash_timer->isActive();
}

void AlarmBannerWidget::_sync_timers()
{
    if (!_active_messages().isEmpty() && !edit_mode()) {
        if (!_flash_timer->isActive())
            _flash_timer->start();
    } else {
        _flash_timer->stop();
        _flash_on = true;
    }
}

void AlarmBannerWidget::_on_flash_tick()
{
    _flash_on = !_flash_on;
    // Only the icon flashes: a Fixed banner's repaint would only redraw the
    // table it covers.
    if (_display_mode != u"Fixed")
        update();
}

void AlarmBannerWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    _sync_timers();
    if (!on) {
        if (adopt_shared_log())
            _sync_fixed_rows();
    } else if (_list_dialog) {
        _list_dialog->close();
    }
}

void AlarmBannerWidget::set_display_mode(const QString& mode)
{
    _display_mode = mode;
    _sync_fixed_table();
    update();
}

void AlarmBannerWidget::_sync_fixed_table()
{
    const bool fixed = _display_mode == u"Fixed";
    _fixed_table->setVisible(fixed);
    _fixed_toolbar->setVisible(fixed);
    _sync_fixed_rows();
}

void AlarmBannerWidget::_sync_fixed_rows()
{
    if (_display_mode == u"Fixed")
        _fixed_model->set_log(_alarm_log);
}

// ---------------------------------------------------------------- painting

AlarmBannerWidget::IconGeometry AlarmBannerWidget::icon_geometry(int w, int h)
{
    const int m = std::min(w, h);
    const int inset = std::max(2, int(std::nearbyint(0.1 * m)));  // ties to even
    const int size = std::max(6, m - inset);
    const double cx = w / 2.0, cy = h / 2.0, half = size / 2.0;
    IconGeometry g;
    g.apex = QPointF(cx, cy - half);
    g.right = QPointF(cx + half, cy + 0.8 * half);
    g.left = QPointF(cx - half, cy + 0.8 * half);
    g.outline = std::max(1.0, 0.06 * size);
    const double mark_h = 0.55 * size;
    g.mark_font_pt = std::max(6, int(std::nearbyint(0.9 * mark_h)));
    g.mark = QRectF(cx - half, cy - 0.15 * half, size, mark_h);
    return g;
}

void AlarmBannerWidget::paint_content(QPainter& painter)
{
    if (_display_mode == u"Fixed")
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    _apply_rotation(painter);
    const IconGeometry g = icon_geometry(width(), height());
    const bool active = !_active_messages().isEmpty();
    QColor fill = QColor::fromString(active ? color_active : color_idle);
    if (active && !_flash_on)
        fill = fill.darker(150);
    painter.setPen(QPen(fill.darker(160), g.outline));
    painter.setBrush(fill);
    const QPointF pts[3] = {g.apex, g.right, g.left};
    painter.drawPolygon(pts, 3);
    painter.setPen(QColor(QStringLiteral("#ffffff")));
    painter.setFont(_make_font(g.mark_font_pt, true));
    painter.drawText(g.mark, Qt::AlignCenter, QStringLiteral("!"));
    painter.restore();
}

// ------------------------------------------------------------------ events

bool AlarmBannerWidget::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours = watched == _fixed_table || watched == _fixed_table->viewport() ||
                      watched == _fixed_table->horizontalHeader() || watched == _btn_export_fixed;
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

void AlarmBannerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const bool moving = !_resize_handle.isEmpty() || _dragging;
    HMIWidget::mouseReleaseEvent(event);
    if (!edit_mode() && !moving && event->button() == Qt::LeftButton)
        _open_alarm_list();
}

void AlarmBannerWidget::hideEvent(QHideEvent* event)
{
    close_windows();
    HMIWidget::hideEvent(event);
}

void AlarmBannerWidget::close_windows()
{
    if (_list_dialog)
        _list_dialog->close();
    if (_alarm_config_dialog)
        _alarm_config_dialog->close();
}

void AlarmBannerWidget::_on_column_resized(int index, int, int new_size)
{
    if (index >= 0 && index < int(column_widths.size()))
        column_widths[std::size_t(index)] = new_size;
}

// ------------------------------------------------------------- list window

void AlarmBannerWidget::_open_alarm_list()
{
    if (_list_dialog) {
        _list_dialog->raise();
        _list_dialog->activateWindow();
        return;
    }
    auto* dlg = new QDialog(window());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(widget_label.isEmpty() ? QStringLiteral("Alarms") : widget_label);
    dlg->setModal(false);
    dlg->setMinimumSize(560, 260);
    const int n = int(_alarm_log.size());
    dlg->resize(760, std::min(600, 140 + 32 * std::max(1, n)));
    dlg->setStyleSheet(QStringLiteral("background:#f5f6fa; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(dlg);
    auto* table = new QTableView(dlg);
    auto* model = new AlarmLogModel(table);
    model->set_log(_alarm_log);
    set_up_log_view(table, model, column_widths);
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, &AlarmBannerWidget::_on_column_resized);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    layout->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, dlg);
        b->setObjectName(text);
        if (!tip.isEmpty())
            b->setToolTip(tip);
        buttons->addWidget(b);
        return b;
    };
    connect(button(QStringLiteral("Acknowledge"),
                   QStringLiteral("Mark the selected alarm occurrence(s) as acknowledged.")),
            &QPushButton::clicked, this, &AlarmBannerWidget::_acknowledge_selected);
    connect(button(QStringLiteral("Export PDF\u2026"), QStringLiteral("Save this alarm report as a PDF file.")),
            &QPushButton::clicked, this, &AlarmBannerWidget::_export_pdf);
    connect(button(QStringLiteral("Delete"), QStringLiteral("Remove the selected alarm occurrence(s) from the log.")),
            &QPushButton::clicked, this, &AlarmBannerWidget::_delete_selected);
    buttons->addStretch();
    QPushButton* close = button(QStringLiteral("Close"), QString());
    close->setStyleSheet(QStringLiteral("background:#2563ab; color:white; padding:5px 16px; border-radius:4px;"));
    connect(close, &QPushButton::clicked, dlg, &QDialog::accept);
    layout->addLayout(buttons);
    connect(dlg, &QDialog::finished, this, [this] {
        _list_dialog = nullptr;
        _list_table = nullptr;
        _list_model = nullptr;
    });
    _list_dialog = dlg;
    _list_table = table;
    _list_model = model;
    dlg->show();
}

void AlarmBannerWidget::_refresh_alarm_list()
{
    // The model reports only what changed, so the selection and scroll
    // position follow their entries.
    if (_list_dialog && _list_model)
        _list_model->set_log(_alarm_log);
}

std::vector<Value> AlarmBannerWidget::selected_entries() const
{
    std::vector<Value> out;
    if (!_list_table || !_list_model)
        return out;
    std::set<int> rows;
    for (const QModelIndex& index : _list_table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    for (int r : rows)
        if (r >= 0 && r < _list_model->rowCount())
            out.push_back(_list_model->entry_at(r));
    return out;
}

void AlarmBannerWidget::_acknowledge_selected()
{
    if (!_list_dialog || !_list_table)
        return;
    for (const Value& e : selected_entries())
        if (e.is_dict() && _alarm_log.index_of_object(e) >= 0)
            e.as_dict().set(QStringLiteral("ack"), Value(true));
    _refresh_alarm_list();
    _sync_fixed_rows();
    // The models read again only the flags the evaluation changes; an
    // acknowledge they are told of.
    if (_list_model)
        _list_model->recheck_flags();
    if (_display_mode == u"Fixed")
        _fixed_model->recheck_flags();
}

void AlarmBannerWidget::_delete_selected()
{
    if (!_list_dialog || !_list_table)
        return;
    const std::vector<Value> chosen = selected_entries();
    if (chosen.empty())
        return;
    if (prompter().question(_list_dialog, QStringLiteral("Delete Alarm"),
                            QStringLiteral("Delete the selected alarm occurrence(s) from the log?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    std::vector<qsizetype> positions;
    for (const Value& e : chosen) {
        const qsizetype pos = _alarm_log.index_of_object(e);
        if (pos >= 0)
            positions.push_back(pos);
    }
    std::sort(positions.rbegin(), positions.rend());
    for (qsizetype pos : positions)
        _alarm_log.remove_at(pos);
    _refresh_alarm_list();
    _sync_fixed_rows();
}

// ------------------------------------------------------------------ report

QString AlarmBannerWidget::_build_alarm_report_html() const
{
    const QString title = widget_label.isEmpty() ? QStringLiteral("Alarms") : widget_label;
    const QString generated = QDateTime::currentDateTime().toString(ALARM_TIME_FORMAT.toString());
    QString header;
    for (QStringView c : ALARM_LOG_COLS)
        header += QStringLiteral("<th>%1</th>").arg(html_escape(c.toString()));
    QString rows;
    for (qsizetype i = _alarm_log.size() - 1; i >= 0; --i) {
        const AlarmOccurrenceView v = view_alarm_occurrence(_alarm_log[i]);
        const QString bg = v.active ? alarm_priority_color(v.priority) : QStringLiteral("#ffffff");
        const QString fg = v.active ? alarm_priority_text_color(v.priority) : QStringLiteral("#556677");
        QString cells;
        for (const QString& c : {v.occurred_at, v.message, v.priority, v.group, v.status(), v.ack_text()})
            cells += QStringLiteral("<td>%1</td>").arg(html_escape(c));
        rows += QStringLiteral("      <tr style=\"background:%1; color:%2;\">%3</tr>\n").arg(bg, fg, cells);
    }
    if (rows.isEmpty())
        rows = QStringLiteral("      <tr><td colspan=\"6\" style=\"text-align:center; color:#8899bb;\">"
                              "No alarm occurrences recorded.</td></tr>\n");
    return QStringLiteral("<html>\n  <body style=\"font-family:Arial, sans-serif;\">\n"
                          "    <h2 style=\"color:#1e2d4a; margin-bottom:2px;\">Alarm Report \u2014 %1</h2>\n"
                          "    <p style=\"color:#556677; margin-top:0;\">Generated: %2</p>\n"
                          "    <table border=\"1\" cellspacing=\"0\" cellpadding=\"5\" "
                          "style=\"border-collapse:collapse; width:100%; font-size:9pt;\">\n"
                          "      <tr style=\"background:#1e2d4a; color:#ffffff;\">%3</tr>\n"
                          "%4    </table>\n  </body>\n</html>\n")
        .arg(html_escape(title), generated, header, rows);
}

QString AlarmBannerWidget::_write_pdf(const QString& path) const
{
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        return QStringLiteral("The folder %1 does not exist.").arg(target.absolutePath());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageOrientation(QPageLayout::Landscape);
    QTextDocument doc;
    doc.setHtml(_build_alarm_report_html());
    doc.setPageSize(printer.pageRect(QPrinter::Point).size());
    QFile::remove(path);
    doc.print(&printer);
    if (!printer.isValid())
        return QStringLiteral("The printer could not be set up.");
    const QFileInfo written(path);
    if (!written.exists() || written.size() == 0)
        return QStringLiteral("Nothing was written to %1.").arg(path);
    return QString();
}

void AlarmBannerWidget::_export_pdf()
{
    const QString title = widget_label.isEmpty() ? QStringLiteral("Alarms") : widget_label;
    QString default_name = title;
    default_name.replace(QLatin1Char(' '), QLatin1Char('_'));
    default_name += QStringLiteral("_Report.pdf");
    QString path = prompter().get_save_file_name(window(), QStringLiteral("Export Alarm Report"), default_name,
                                                 QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.toLower().endsWith(QStringLiteral(".pdf")))
        path += QStringLiteral(".pdf");
    const QString error = _write_pdf(path);
    if (!error.isEmpty()) {
        prompter().critical(window(), QStringLiteral("Export Failed"),
                            QStringLiteral("Could not save the PDF:\n") + error);
        return;
    }
    prompter().information(window(), QStringLiteral("Export Complete"),
                           QStringLiteral("Alarm report saved to:\n") + path);
}

}  // namespace hmi::widgets

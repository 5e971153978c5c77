// AlarmBannerWidget ("AlarmBannerWidget"): watches the tags of its alarm rows
// and shows the occurrence log.
//
// "Popup" mode paints a warning triangle, idle or flashing while a row is
// active, and a Run-mode click opens the Alarm List window. "Fixed" mode
// shows the log table itself under an "Export PDF…" button.
//
// On the main window's canvas the banner adopts the list that the session's
// AlarmBanners keeps for its widget id and evaluates nothing itself: that
// list is the one the project saves. Elsewhere (a popup window, no parent)
// it evaluates its own rows into a log of its own, which is never saved.
// Every change to a log is made in place, as the store holds the same list.
#pragma once

#include "core/value.h"
#include "project/alarm_records.h"
#include "widgets/base/hmi_widget.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <vector>

class QPushButton;
class QTableView;
class QTimer;

namespace hmi::widgets {

class AlarmLogModel;
class PacedRepaints;

class AlarmBannerWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"AlarmBannerWidget";

    explicit AlarmBannerWidget(QWidget* parent = nullptr);
    ~AlarmBannerWidget() override;

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }

    QString display_mode() const { return _display_mode; }
    void set_display_mode(const QString& mode);
    void set_max_log_entries(int n);
    // The properties panel's hooks (it reaches the banner by name only).
    Q_INVOKABLE void apply_max_log_entries(double n) { set_max_log_entries(int(std::clamp(n, -1e9, 1e9))); }
    Q_INVOKABLE void set_alarm_config_dialog(QWidget* dialog) { _alarm_config_dialog = dialog; }
    Q_INVOKABLE QWidget* alarm_config_dialog() const { return _alarm_config_dialog; }
    QStringList _active_messages() const;

    // The log shown: the store's list once adopted, else the banner's own.
    const List& alarm_log() const { return _alarm_log; }

    // --- list window, export --------------------------------------------------
    void _open_alarm_list();
    // Brings the window's rows in line with the log (when it is open).
    void _refresh_alarm_list();
    void _acknowledge_selected();
    void _delete_selected();
    QString _build_alarm_report_html() const;
    // Writes the report to `path` (landscape PDF); an error text, or empty.
    QString _write_pdf(const QString& path) const;
    void _export_pdf();
    QDialog* list_dialog() const { return _list_dialog; }
    QTableView* list_table() const { return _list_table; }
    AlarmLogModel* list_model() const { return _list_model; }
    QTableView* fixed_table() const { return _fixed_table; }
    AlarmLogModel* fixed_model() const { return _fixed_model; }
    // The Fixed table's repaints, held for a frame after its rows change.
    PacedRepaints* fixed_repaints() const { return _fixed_repaints; }
    QWidget* fixed_toolbar() const { return _fixed_toolbar; }

    // --- icon -------------------------------------------------------------------
    struct IconGeometry {
        QPointF apex, right, left;
        double outline = 1.0;
        QRectF mark;
        int mark_font_pt = 6;
    };
    static IconGeometry icon_geometry(int w, int h);
    bool flash_on() const { return _flash_on; }
    bool flashing() const;
    void _on_flash_tick();

    // The rows editor open for this banner (set by the properties section);
    // closed when the banner is hidden or destroyed.
    QPointer<QWidget> _alarm_config_dialog;

    List alarms;
    QString color_active = QStringLiteral("#c53030");
    QString color_idle = QStringLiteral("#334155");
    Value max_log_entries = Value(ALARM_MAX_LOG_ENTRIES);
    QString active_message_out_tag;
    std::vector<int> column_widths;
    List config_column_widths;

protected:
    void paint_content(QPainter& painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool adopt_shared_log();
    void _check_alarm_transitions();
    void _ensure_tracking();
    void _sync_timers();
    void _sync_fixed_table();
    // Brings the Fixed table's rows in line with the log (in Fixed mode).
    void _sync_fixed_rows();
    void _on_column_resized(int index, int old_size, int new_size);
    // The log entries the selected rows of the window's table show (as at
    // its last sync: an occurrence logged since moves no selection).
    std::vector<Value> selected_entries() const;
    void close_windows();

    QHash<QString, Value> _tag_values;
    bool _flash_on = true;
    QPointer<QDialog> _list_dialog;
    QTableView* _list_table = nullptr;
    AlarmLogModel* _list_model = nullptr;
    List _alarm_log;
    std::vector<bool> _prev_active;
    std::vector<Value> _current_log_entry;
    QTimer* _flash_timer = nullptr;
    QString _display_mode = QStringLiteral("Popup");
    QWidget* _fixed_toolbar = nullptr;
    QPushButton* _btn_export_fixed = nullptr;
    QTableView* _fixed_table = nullptr;
    AlarmLogModel* _fixed_model = nullptr;
    PacedRepaints* _fixed_repaints = nullptr;
};

}  // namespace hmi::widgets

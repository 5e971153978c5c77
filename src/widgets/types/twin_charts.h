// TwinChartsWidget ("TwinChartsWidget"): the stored history of one digital
// twin placed elsewhere in the project, chosen by its `widget_id` in
// `source_widget_id`. A viewer only: it binds no tags and computes nothing.
// In Run mode it reads, once right after the mode switch and then every
// second, what the twin service has stored for the source in its history
// file (a second in which the store wrote nothing for the source and its
// record stayed the same reads nothing again), and hands it to its chart
// panels: page "Trend History" holds the
// history panels, page "Curve Overlay" the within-cycle curve panels; which
// panels exist follows the source's saved type.
//
// The twin host (the twin service's session part) gives the list of twins,
// each twin's file and the read-only history; without one the widget says no
// source is selected.
#pragma once

#include "runtime/twin_host.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/twin_chart_panels.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <map>
#include <optional>

class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace hmi::widgets {

// The curve under `key` of a stored curve record ("mean", "std" or
// "values"): empty when there is no record, no such key, or a list holding
// anything but numbers.
std::vector<double> stored_curve_list(const std::optional<Value>& record, QStringView key);

// The series of a history panel from one column of rows (oldest first).
HistorySeries history_series(const std::vector<Dict>& rows, QStringView column, QStringView color, QStringView label,
                             QStringView style, std::optional<double> ref);

class TwinChartsWidget : public HMIWidget {
    Q_OBJECT
public:
    static constexpr QStringView TYPE = u"TwinChartsWidget";
    static constexpr int REFRESH_MS = 1000;
    // Rows a refresh reads per table.
    static constexpr int ROW_LIMIT = 500;

    explicit TwinChartsWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    QSet<QString> all_tags() const override { return {}; }
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override { (void)value; }
    void set_edit_mode(bool on) override;
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;

    // Builds the panel set for a source type, unless it is built for it.
    void _ensure_panels(const QString& twin_type);
    // The refresh timer's slot: one read of the source's history. An error
    // ends the refresh where it happened; it is logged once per message.
    void refresh();

    QString source_widget_id;

    const std::optional<QString>& charts_built_for_type() const { return _charts_built_for_type; }
    const std::map<QString, HistoryPanel*>& trend_charts() const { return _trend_charts; }
    const std::map<QString, CurvePanel*>& curve_charts() const { return _curve_charts; }
    QLabel* summary_label() const { return _lbl_summary; }
    QTabWidget* tabs() const { return _tabs; }
    QWidget* trend_tab() const { return _trend_tab; }
    QWidget* curve_tab() const { return _curve_tab; }
    const QTimer& refresh_timer() const { return _refresh_timer; }

private:
    void _refresh_once(const TwinHost& host);
    void _set_summary(const QString& text);

    std::optional<QString> _charts_built_for_type;
    std::map<QString, HistoryPanel*> _trend_charts;
    std::map<QString, CurvePanel*> _curve_charts;
    QLabel* _lbl_summary = nullptr;
    QTabWidget* _tabs = nullptr;
    QWidget* _trend_tab = nullptr;
    QVBoxLayout* _trend_layout = nullptr;
    QWidget* _curve_tab = nullptr;
    QVBoxLayout* _curve_layout = nullptr;
    QTimer _refresh_timer;
    QSet<QString> _logged_errors;
    // What the panels were last handed in full: from this source, record
    // and file at this write stamp. A refresh finding the same reads
    // nothing; most seconds nothing was written.
    struct ReadKey {
        QString id;
        QString path;
        Value source;
        std::uint64_t stamp = 0;
        bool operator==(const ReadKey&) const = default;
    };
    std::optional<ReadKey> _shown_read;
};

}  // namespace hmi::widgets

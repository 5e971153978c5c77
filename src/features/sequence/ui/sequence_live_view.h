// The sequence live view: the read-only Sequence Designer that Logic
// Diagnosis opens in Run mode, refreshed after every scan. It shows the
// executing step (status line, green card, blinking red while its timeout is
// exceeded), the live Time/TimeOut badges, the step override banner, and a
// live tags popup per clicked box; right-clicks offer the cross reference of
// the box's tags. It never writes the sequence. GUI thread.
#pragma once

#include "features/sequence/ui/sequence_designer_dialog.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QTableWidget;
class QTimer;

namespace hmi {

// A box's tags with their live values, refreshed every 500 ms, under the
// box's programmed condition or actions.
class LiveTagsPopup : public QDialog {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 500;

    LiveTagsPopup(const QString& title, const QStringList& tag_names, std::function<Value(const QString&)> live_tag_value,
                  QWidget* parent = nullptr, const QString& condition_text = QString(),
                  const QString& actions_text = QString(),
                  std::function<void(const QString&)> on_cross_reference = {},
                  widgets::Prompter* prompter = nullptr);

    void _refresh_values();
    void _on_table_context_menu(const QPoint& pos);

    QStringList _tag_names;
    QTableWidget* _table = nullptr;
    QTimer* _timer = nullptr;

private:
    std::function<Value(const QString&)> _live_tag_value;
    std::function<void(const QString&)> _on_cross_reference;
    widgets::Prompter* _prompter;
};

// The cross-reference menu of a box's tags over `parent` (nothing without
// tags or without a reference finder), and the menus of a step card and of
// a "T1"/"T2" connector of `sequence` ("A" has none). Both designer modes
// offer them.
void show_cross_reference_menu(QWidget* parent, const LogicWindowContext& context, widgets::Prompter& prompter,
                               const QStringList& tag_names, const QPoint& global_pos);
void show_step_cross_reference_menu(QWidget* parent, const LogicWindowContext& context, widgets::Prompter& prompter,
                                    const Dict& step, const QPoint& global_pos);
void show_waypoint_cross_reference_menu(QWidget* parent, const LogicWindowContext& context,
                                        widgets::Prompter& prompter, const Dict& sequence, std::int64_t step_number,
                                        const QString& kind, const QPoint& global_pos);
// Opens the Cross Reference window on one tag; nothing for an empty name or
// without a finder.
void open_cross_reference(QWidget* parent, const LogicWindowContext& context, const QString& tag_name);

class SequenceLiveView : public SequenceDesignerDialog {
    Q_OBJECT
public:
    SequenceLiveView(Dict sequence, const LogicWindowContext& context, widgets::Prompter& prompter,
                     QWidget* parent = nullptr);

    void refresh_live(const std::shared_ptr<const LiveLogicState>& state) override;
    void select_step(std::int64_t step_number) override;

    void _open_live_tags_for_step(const Dict& step);
    void _open_live_tags_for_waypoint(std::int64_t step_number, const QString& kind);
    void _open_live_popup(const QString& key, const QString& title, const QStringList& tag_names,
                          const QString& condition_text = QString(), const QString& actions_text = QString());
    void _open_cross_reference(const QString& tag_name);
    void _show_cross_reference_menu(const QStringList& tag_names, const QPoint& global_pos);
    void _on_step_context_menu(const Dict& step, const QPoint& global_pos);
    void _on_waypoint_context_menu(std::int64_t step_number, const QString& kind, const QPoint& global_pos);

    // Open popups by box: "step:<n>" or "waypoint:<n>:<kind>".
    QHash<QString, QPointer<LiveTagsPopup>> _live_popups;

private:
    QString status_style_;
    // Where the variables read stood in the last snapshot.
    qsizetype step_hint_ = -1;
    qsizetype mirror_hint_ = -1;
    qsizetype timer_hint_ = -1;
    qsizetype last_step_hint_ = -1;
    std::vector<qsizetype> override_hints_;  // per override flag
};

}  // namespace hmi

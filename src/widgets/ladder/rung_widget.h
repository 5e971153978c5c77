// The widget of one rung: header (number label, comment), left rail, the
// condition on one row or wrapped over several, the wire arrow, the output
// bus and the outputs column. Built anew on every canvas rebuild that changes
// its record, place, selection or wrap width; only its live colours change in
// place. GUI thread only.
#pragma once

#include "widgets/ladder/rung_elements.h"

#include <QFrame>
#include <QLabel>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QSpacerItem;

namespace hmi::widgets::ladder {

class ContinuationMarker;
class OutputsBusRail;
class PowerRail;
class WireArrowWidget;

// A root series too wide for the canvas, over several rows of one items
// list, with continuation markers between them; rows sit at the bottom.
class WrappedConditionWidget : public QWidget {
    Q_OBJECT
public:
    WrappedConditionWidget(const Dict& node, const List& items, qsizetype index, Ctx& ctx,
                           const std::vector<std::pair<int, int>>& breaks, QWidget* parent = nullptr);

    int wire_from_bottom() const { return wfb_; }
    int realign();
    bool live_eval(const logic::ladder::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot);
    bool live_eval(const logic::ladder::LiveTags& tags, const logic::LogicSnapshot* snapshot);
    const std::vector<BranchGroupWidget*>& rows() const { return rows_; }
    const std::vector<ContinuationMarker*>& in_markers() const { return in_markers_; }
    const std::vector<ContinuationMarker*>& out_markers() const { return out_markers_; }
    const std::vector<std::vector<std::pair<ContinuationMarker*, QSpacerItem*>>>& row_markers() const
    {
        return row_markers_;
    }

private:
    std::vector<BranchGroupWidget*> rows_;
    std::vector<std::vector<std::pair<ContinuationMarker*, QSpacerItem*>>> row_markers_;
    std::vector<ContinuationMarker*> in_markers_;
    std::vector<ContinuationMarker*> out_markers_;
    int wfb_ = SYMBOL_H / 2;
};

// The number label: a drag handle for reordering and, clicked, the rung's
// selection.
class RungDragLabel : public QLabel {
    Q_OBJECT
public:
    RungDragLabel(const QString& text, int index, const Ctx* ctx, QWidget* parent = nullptr);
    std::function<void()> select_callback;
    void set_index(int index) { index_ = index; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int index_;
    const Ctx* ctx_;
    std::optional<QPoint> drag_start_;
};

// The one style sheet of a canvas's tree: the tree's own colours, the rung
// frame (its "selected" property picks the selected look), the number label
// and the comment (by these object names), and the element rules.
const QString& ladder_style_sheet();
inline constexpr QStringView RUNG_NUMBER_NAME = u"ladder_rung_number";
inline constexpr QStringView RUNG_COMMENT_NAME = u"ladder_rung_comment";

// The canvas context of the rung drag in flight (rung moves are taken only
// from a drag of the same canvas); null while none runs.
const Ctx* rung_drag_context();

class RungWidget : public QFrame {
    Q_OBJECT
public:
    static constexpr int FIXED_W = 48;

    RungWidget(const Dict& rung, const List& rungs, qsizetype index, Ctx& ctx, QWidget* parent = nullptr);

    void refresh_live(const logic::ladder::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot);
    void refresh_live(const logic::ladder::LiveTags& tags, const logic::LogicSnapshot* snapshot);
    int natural_width() const { return natural_width_; }
    qsizetype index() const { return index_; }
    // Moves the widget to another place in the rung list: its number and
    // everything that acts on "this rung" follow. Nothing else it shows
    // depends on its place.
    void set_index(qsizetype index);
    bool selected() const { return selected_; }
    QWidget* condition_widget() const { return condition_; }
    BranchGroupWidget* single_row() const { return single_; }
    WrappedConditionWidget* wrapped() const { return wrapped_; }
    OutputsColumn* outputs_column() const { return outputs_col_; }
    PowerRail* rail() const { return rail_; }
    WireArrowWidget* arrow() const { return arrow_; }
    QSpacerItem* arrow_spacer() const { return arrow_spacer_; }
    OutputsBusRail* outputs_bus() const { return outputs_bus_; }
    QLabel* number_label() const { return num_lbl_; }
    QLineEdit* comment_edit() const { return comment_; }
    // Whether its wires match its widgets' sizes as styled now: false after
    // a font or style change until it is shown again.
    bool aligned() const { return aligned_; }
    // The part of the rung highlighted as where the dragged element can go
    // (its condition or its outputs column), while a drag it refuses is
    // over the rung; null otherwise.
    QWidget* drop_hint_target() const { return hint_target_; }
    QWidget* drop_hint_overlay() const { return hint_overlay_; }
    // Takes the highlight and the hint away (the drag left or ended).
    void end_drop_hint();

signals:
    // The comment's text changed (the record holds it already).
    void comment_changed();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Shows where an element of this payload can go in this rung; false for
    // a payload that no part of a rung takes.
    bool show_drop_hint(const QString& text);
    QWidget* build_condition(const Dict& rung);
    void realign();
    bool takes(const QString& text) const;
    // Whether the last pass's inputs are those of now: tags through the same
    // table with nothing stored since, and every block member read as then.
    bool inputs_unchanged(const logic::ladder::LiveTags& tags, std::uint64_t stores,
                          const logic::LogicSnapshot* snapshot) const;
    void collect_snapshot_reads();
    void refresh_live_pass(const logic::ladder::LiveTags& tags, const logic::LogicSnapshot* snapshot);

    Dict rung_;
    List rungs_;
    qsizetype index_;
    Ctx* ctx_;
    bool selected_;
    PowerRail* rail_ = nullptr;
    OutputsColumn* outputs_col_ = nullptr;
    QWidget* condition_ = nullptr;
    BranchGroupWidget* single_ = nullptr;
    WrappedConditionWidget* wrapped_ = nullptr;
    WireArrowWidget* arrow_ = nullptr;
    QSpacerItem* arrow_spacer_ = nullptr;
    OutputsBusRail* outputs_bus_ = nullptr;
    QLabel* num_lbl_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QWidget* hint_target_ = nullptr;
    QWidget* hint_overlay_ = nullptr;
    int natural_width_ = 0;
    bool aligned_ = false;  // the wires match the widgets' sizes as styled now
    // The last live pass: the table it read tags through (null: a reader,
    // whose values have no change count, so every pass evaluates), the
    // table's stores() then, and the answers of the tests that read block
    // members from the snapshot (which has no change count either).
    // A test that reads the snapshot, and the element that shows its answer.
    struct SnapshotRead {
        const logic::ladder::LiveTest* test;
        const LeafElementWidget* leaf;      // or
        const OutputElementWidget* output;  // the other
        bool shown() const { return leaf ? leaf->live() : output->live(); }
    };
    bool snapshot_reads_found_ = false;
    std::vector<SnapshotRead> snapshot_reads_;
    std::vector<bool> snapshot_answers_;
    const logic::ladder::LiveTagTable* live_table_ = nullptr;
    std::uint64_t live_stores_ = 0;
};

}  // namespace hmi::widgets::ladder

// The element widgets of a rung: condition leaves, series rows and parallel
// groups with their wire alignment, output elements and the outputs column.
//
// Every widget here is built from the rung records and never changes its
// structure: an edit, a drop or a selection changes the records in place and
// asks the canvas for a rebuild (Ctx::refresh), which replaces every rung
// whose record, place or selection changed, the widget that asked included
// (rungs built alike are kept, as the same tree). The canvas releases the old
// widgets only back in the event loop, so a handler may return through its
// own frames, but it touches nothing of itself after asking for the refresh.
// The live view
// recolours in place; nothing is rebuilt and nothing emits. GUI thread only.
#pragma once

#include "core/value.h"
#include "logic/ladder/live_eval.h"
#include "widgets/ladder/ladder_context.h"
#include "widgets/ladder/ladder_style.h"

#include <QFrame>
#include <QPoint>

#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QMenu;
class QSpacerItem;
class QVBoxLayout;
class QDropEvent;

namespace hmi::widgets::ladder {

class ContactSymbolWidget;
class CoilSymbolWidget;
class RungWidget;

// The element-move drag in flight: the zone ("condition" or "outputs"), the
// very list that holds the dragged record, its position there and the canvas
// context it started in. One per process; set only while a drag runs.
struct ElementDragSource {
    QString zone;
    List items;
    qsizetype index = 0;
    const Ctx* ctx = nullptr;
};
const std::optional<ElementDragSource>& element_drag_source();
// How element and rung drags run (tests deliver drops from inside it). An
// empty runner restores the real one.
void set_element_drag_runner(DragStart runner);
const DragStart& element_drag_runner();

// The type selector of a style sheet for one of these widgets: its class as
// Qt's style engine names it ("::" written "--").
QString style_type(const QObject* widget);
QString style_type(const QMetaObject& meta);

// The look of the element widgets as rules of the one sheet the canvas sets
// on its tree (every rung's widgets read it from there rather than each
// carrying a sheet of its own). Dynamic properties select the states:
// "ladder_box" on leaves and outputs, "live" and "selected" on a leaf's box
// frame (named LEAF_BOX_NAME) and on an output box.
QString element_style_sheet();
inline constexpr QStringView LEAF_BOX_NAME = u"ladder_leaf_box";
// The rule of a bordered box: live first, then selected, then plain.
QString box_style(const QString& selector, bool live, bool selected, QStringView plain_bg);

// Appends to `row` a vertical cell that sits `child` on its bottom edge,
// raised by the returned fixed-height spacer.
QSpacerItem* add_bottom_cell(QBoxLayout* row, QWidget* child);

// The dashed selection mark over a symbol element.
void paint_selection_outline(QWidget* widget);

// Turns presses into clicked / double_clicked / delete_requested, starts
// the element-move drag past 6 px, and offers the generic menu.
class ClickableFrame : public QFrame {
    Q_OBJECT
public:
    explicit ClickableFrame(bool read_only = false, QWidget* parent = nullptr);

    bool interactive() const { return interactive_; }
    // The generic menu ("Delete" when interactive, then the cross-reference
    // entries); the caller runs it. Subclasses build their own.
    virtual void fill_context_menu(QMenu& menu);

signals:
    void clicked();
    void double_clicked();
    void delete_requested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // A subclass makes itself movable and gives its cross references.
    void set_move_source(const QString& zone, const List& items, qsizetype index);
    void set_xref(const Ctx* ctx, const Value& record);

private:
    // Whether the press that may become a drag was on this widget's record.
    bool holds_armed_press() const;

    bool interactive_;
    QString move_zone_;  // empty: not movable
    List move_items_;
    qsizetype move_index_ = 0;
    std::optional<QPoint> press_global_;  // where the press that may become a drag was
    const Ctx* xref_ctx_ = nullptr;
    Value xref_obj_;
};

// One leaf of a condition: a contact symbol with its label (contacts, block
// bits, unknown types) or a bordered box with wire stubs (compare, raw).
class LeafElementWidget : public ClickableFrame {
    Q_OBJECT
public:
    LeafElementWidget(const Dict& node, const List& items, qsizetype index, Ctx& ctx, QWidget* parent = nullptr);

    bool live_eval(const logic::ladder::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot);
    bool live_eval(const logic::ladder::LiveTags& tags, const logic::LogicSnapshot* snapshot);
    void set_live(bool active);
    void set_selected(bool active);
    bool live() const { return live_; }
    bool selected() const { return selected_; }
    bool is_box() const { return is_box_; }
    // What its live pass evaluates; live() is the last answer.
    const logic::ladder::LiveTest& live_test() const { return test_; }
    QLabel* label() const { return lbl_; }
    QFrame* box() const { return box_; }
    ContactSymbolWidget* symbol() const { return symbol_; }
    void fill_context_menu(QMenu& menu) override;
    // Offset 0 puts a new two-leg parallel branch before the leaf, 1 after.
    void insert_branch(int offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply_box_style();
    void edit();
    void remove();

    Dict node_;
    List items_;
    qsizetype index_;
    Ctx* ctx_;
    bool live_ = false;
    bool selected_;
    bool is_box_;
    ContactSymbolWidget* symbol_ = nullptr;
    QFrame* box_ = nullptr;
    QLabel* lbl_ = nullptr;
    logic::ladder::LiveTest test_;
};

// A series row (a rung's root row, a row of a wrapped root, a leg, a nested
// series) or a parallel group of legs. Wires sit `wire_from_bottom` px above
// the bottom edge; `realign` lifts children so a row's wires meet.
class BranchGroupWidget : public QFrame {
    Q_OBJECT
public:
    BranchGroupWidget(const Dict& node, const List& items, qsizetype index, Ctx& ctx, bool is_root = false,
                      QWidget* parent = nullptr,
                      std::optional<std::pair<List, qsizetype>> parallel_removal = std::nullopt,
                      std::optional<std::pair<int, int>> item_range = std::nullopt);

    int wire_from_bottom() const { return wfb_; }
    int realign();
    bool live_eval(const logic::ladder::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot);
    bool live_eval(const logic::ladder::LiveTags& tags, const logic::LogicSnapshot* snapshot);
    bool is_parallel_leg() const { return !is_parallel_ && parallel_removal_.has_value(); }
    bool is_parallel() const { return is_parallel_; }
    bool is_root() const { return is_root_; }
    // An empty series that is not a rung's own row: drawn as a plain wire.
    bool draws_wire() const { return is_series_ && !is_root_ && child_widgets_.empty(); }
    bool live() const { return live_; }
    int range_start() const { return range_start_; }
    const std::vector<QWidget*>& child_widgets() const { return child_widgets_; }
    const std::vector<QSpacerItem*>& spacers() const { return spacers_; }
    // Appends every leaf under the group, in the order its live pass goes.
    void collect_leaves(std::vector<const LeafElementWidget*>& out) const;
    // The insertion position in the node's items for a drop at x.
    qsizetype drop_index(double drop_x) const;
    // Offset 0: a new empty leg above this leg, 1: below.
    void add_sibling_branch(int offset);
    // Deletes this leg, and the group with it when it was the last.
    void delete_self();
    // The branch menu's entries; false when this row has none.
    bool fill_context_menu(QMenu& menu);
    // A rung's root row (or group) now at another place in the rung list.
    void set_rung_index(qsizetype index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool takes(const QString& text) const;
    void handle_move_drop(QDropEvent* event);
    void insert_dropped_element(const QString& kind, qsizetype index);

    Dict node_;
    List items_;
    qsizetype index_;
    Ctx* ctx_;
    bool is_root_;
    int range_start_ = 0;
    int range_end_ = 0;
    std::optional<std::pair<List, qsizetype>> parallel_removal_;
    std::vector<QWidget*> child_widgets_;
    // The children again, by kind, for the live pass after every scan.
    struct LiveChild {
        BranchGroupWidget* group;
        LeafElementWidget* leaf;
    };
    std::vector<LiveChild> live_children_;
    std::vector<QSpacerItem*> spacers_;
    int wfb_ = SYMBOL_H / 2;
    bool live_ = false;
    bool is_parallel_ = false;
    bool is_series_ = false;
};

// A leaf widget, or a group for a "series" or "parallel" record.
QWidget* build_condition_widget(const Dict& node, const List& items, qsizetype index, Ctx& ctx,
                                QWidget* parent = nullptr);

// One output of a rung: a coil symbol with its label, or a box with a caption.
class OutputElementWidget : public ClickableFrame {
    Q_OBJECT
public:
    OutputElementWidget(const Dict& out, const List& outputs, qsizetype index, Ctx& ctx, QWidget* parent = nullptr);

    void refresh_live(const logic::ladder::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot);
    void refresh_live(const logic::ladder::LiveTags& tags, const logic::LogicSnapshot* snapshot);
    void set_live(bool active);
    void set_selected(bool active);
    bool live() const { return live_; }
    bool selected() const { return selected_; }
    bool is_box() const { return is_box_; }
    // What its live pass evaluates; live() is the last answer.
    const logic::ladder::LiveTest& live_test() const { return test_; }
    QLabel* label() const { return lbl_; }
    CoilSymbolWidget* symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply_box_style();

    Dict out_;
    List outputs_;
    qsizetype index_;
    Ctx* ctx_;
    bool live_ = false;
    bool selected_;
    bool is_box_;
    CoilSymbolWidget* symbol_ = nullptr;
    QLabel* lbl_ = nullptr;
    logic::ladder::LiveTest test_;
};

// The column of a rung's outputs, bottom-anchored; a drop target for outputs.
class OutputsColumn : public QFrame {
    Q_OBJECT
public:
    OutputsColumn(const Dict& rung, Ctx& ctx, QWidget* parent = nullptr);

    void set_wire_lift(int lift);
    void refresh_live(const logic::ladder::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot);
    void refresh_live(const logic::ladder::LiveTags& tags, const logic::LogicSnapshot* snapshot);
    const std::vector<OutputElementWidget*>& output_widgets() const { return output_widgets_; }
    qsizetype drop_index(double drop_y) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool takes(const QString& text) const;
    void handle_move_drop(QDropEvent* event);

    Dict rung_;
    List outputs_;
    Ctx* ctx_;
    QVBoxLayout* layout_;
    std::vector<OutputElementWidget*> output_widgets_;
};

// Held over a rung's live pass: the layouts a box's border change touches
// are redone once when it ends, not after every box.
class LiveRelayoutBatch {
public:
    explicit LiveRelayoutBatch(QWidget* rung);
    ~LiveRelayoutBatch();
    LiveRelayoutBatch(const LiveRelayoutBatch&) = delete;
    LiveRelayoutBatch& operator=(const LiveRelayoutBatch&) = delete;

private:
    QWidget* rung_;
    QWidget* outer_;
    std::vector<QWidget*> outer_boxes_;
};

// Whether a move payload may land here: a drag of this very canvas, whose
// source position still exists. Moves from another canvas, and prefixed text
// from another program, are refused.
bool move_source_valid(const Ctx& ctx);

}  // namespace hmi::widgets::ladder

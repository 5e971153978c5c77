// The canvas of one ladder routine: a column of rung widgets, rebuilt after
// every change and selection, keeping the vertical scroll position. An
// editable canvas keeps the rung widgets whose record, place, selection and
// wrap width are those they were built from, and replaces only the others
// (a click changes one or two rungs); the tree is the one a whole rebuild
// would give. Editable, it sits in the scroll area with "+ Add Rung" and takes
// Delete, Copy and Paste on the selection; read-only (the Run-mode monitor)
// the same tree sits in a QGraphicsView through a proxy and zooms as one.
// The live refresh recolours in place after every scan. GUI thread only.
#pragma once

#include "logic/ladder/live_eval.h"
#include "widgets/ladder/ladder_context.h"

#include <QScrollArea>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QTimer;
class QVBoxLayout;

namespace hmi::widgets::ladder {

class RungWidget;

// The process's two ladder clipboards (not the system clipboard): a deep copy
// of one rung, and of one element with the zone it was copied from.
struct ElementClip {
    QString zone;
    Value node;
};
std::optional<Value>& rung_clipboard();
std::optional<ElementClip>& element_clipboard();

class LadderCanvas : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double ZOOM_MIN = 0.4;
    static constexpr double ZOOM_MAX = 3.0;
    static constexpr double ZOOM_STEP = 1.15;
    static constexpr int RELAYOUT_MS = 120;

    LadderCanvas(Dict routine, Prompter& prompter, TagSource tag_source = {}, AddTagsFn add_tags = {},
                 bool read_only = false, logic::ladder::LiveTagReader live_tag_value = {},
                 FindTagReferences find_tag_references = {}, JumpToTagReference jump_to_tag_reference = {},
                 QWidget* parent = nullptr);
    ~LadderCanvas() override;

    Dict routine() const { return routine_; }
    Ctx& context() { return *ctx_; }
    bool read_only() const { return read_only_; }
    const std::vector<RungWidget*>& rung_widgets() const { return rung_widgets_; }
    QWidget* content() const { return content_; }
    QGraphicsView* view() const { return view_; }
    QGraphicsProxyWidget* proxy() const { return proxy_; }

    double zoom() const { return zoom_; }
    void set_zoom(double z);
    void zoom_in();
    void zoom_out();
    void zoom_fit_width();

    std::optional<int> wrap_width();
    std::optional<int> built_wrap_width() const { return built_wrap_w_; }
    // Rebuild after a change: keeps the vertical scroll position, emits changed.
    void refresh();
    // Recolours every rung from live values; never rebuilds, never emits.
    void refresh_live(const logic::LogicSnapshot* snapshot);
    // Tags read in place from `table` (it outlives the canvas, or is set
    // back to null first) instead of through the reader; null: the reader.
    void set_live_tag_table(const logic::ladder::LiveTagTable* table) { live_tag_table_ = table; }

signals:
    void changed();
    void zoom_changed(double zoom);
    // Where a dragged element can go, while it is over a part of a rung that
    // refuses it (that part of the rung is highlighted too); the empty text
    // when the hint ends.
    void drop_hint(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What a rung widget was built from: every value of its record in order
    // (records and lists as the very objects, with their sizes), the list
    // it sits in and its place there, the selection when it points into the
    // rung, and the wrap width.
    struct RungKey {
        struct Node {
            QString key;
            Value value;
            qsizetype size = 0;
        };
        std::vector<Node> nodes;
        List rungs;
        qsizetype index = 0;
        std::optional<std::pair<const void*, qsizetype>> selection;
        std::optional<int> wrap;
    };
    RungKey rung_key(const List& rungs, qsizetype index, std::optional<int> wrap) const;
    static bool same_key(const RungKey& a, const RungKey& b);
    // The key less the comment's text (the record's own comment field).
    static RungKey without_comment(RungKey key);

    void build();
    void build_tree();
    // Replaces, in the editable tree in place, the rungs whose keys moved;
    // false when none of them could stay (the whole tree is built anew).
    bool update_tree();
    // A rung widget for rungs[index] in `content`, with its key recorded.
    RungWidget* add_rung_widget(const List& rungs, qsizetype index, QWidget* content);
    void fit_proxy();
    std::optional<int> current_wrap_width() const;
    void schedule_relayout();
    void relayout();
    void add_rung();
    QScrollBar* vertical_bar() const;

    Dict routine_;
    bool read_only_;
    logic::ladder::LiveTagReader live_tag_value_;
    const logic::ladder::LiveTagTable* live_tag_table_ = nullptr;
    std::unique_ptr<Ctx> ctx_;
    std::vector<RungWidget*> rung_widgets_;
    std::vector<RungKey> rung_keys_;  // one per rung widget (editable only)
    // A live pass recoloured the rungs: a fresh build shows no live state,
    // so the next build keeps none of them.
    bool live_shown_ = false;
    QWidget* content_ = nullptr;
    QWidget* holder_ = nullptr;
    QVBoxLayout* holder_layout_ = nullptr;
    double zoom_ = 1.0;
    QGraphicsView* view_ = nullptr;
    QGraphicsScene* scene_ = nullptr;
    QGraphicsProxyWidget* proxy_ = nullptr;
    std::optional<int> built_wrap_w_;
    QTimer* relayout_timer_ = nullptr;
};

}  // namespace hmi::widgets::ladder

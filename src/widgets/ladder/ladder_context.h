// The one object a ladder canvas threads through its widget tree and element
// editors: the callbacks, the read-only flag, the one selection, and the
// questions about the whole routine that a small widget cannot answer from
// its own record. Rebuilding the tree keeps it, so the selection survives
// every rebuild. GUI thread only.
#pragma once

#include "core/value.h"
#include "widgets/ladder/condition_fields.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace hmi::widgets {
class Prompter;
}

namespace hmi::widgets::ladder {

using FindTagReferences = std::function<List(const QString& tag_name)>;
using JumpToTagReference = std::function<void(const Value& target)>;
// Opens the non-modal cross-reference list of one tag's hits.
using CrossReferenceViewer =
    std::function<void(const QString& tag_name, const List& hits, JumpToTagReference on_jump, QWidget* parent)>;

// What is selected: an element of a condition series or of a rung's outputs,
// or a whole rung. `items` is the very list of the routine holding it.
struct Selection {
    QString kind;  // "element" or "rung"
    QString zone;  // "condition", "outputs" or "rungs"
    List items;
    qsizetype index = 0;
};

class Ctx {
public:
    // The canvas's side of the context: a full rebuild (which emits its
    // change), the row width before a condition wraps (none: no wrapping
    // yet), keyboard focus and the top-level window.
    struct Canvas {
        std::function<void()> refresh;
        std::function<std::optional<int>()> wrap_width;
        std::function<void()> take_focus;
        std::function<QWidget*()> window;
    };

    Ctx(Dict routine, Canvas canvas, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
        QWidget* parent_widget, bool read_only = false, FindTagReferences find_tag_references = {},
        JumpToTagReference jump_to_tag_reference = {}, CrossReferenceViewer cross_reference_viewer = {});

    Dict routine;
    Canvas canvas;
    TagSource tag_source;
    AddTagsFn add_tags;
    FindTagReferences find_tag_references;
    JumpToTagReference jump_to_tag_reference;
    CrossReferenceViewer cross_reference_viewer;
    // Told where a dragged element can go, while it is over a place that
    // refuses it; the empty text when the drag leaves.
    std::function<void(const QString& text)> drop_hint_sink;
    // The parent of every element editor: the canvas.
    QWidget* parent_widget;
    bool read_only;
    std::optional<Selection> selection;
    Prompter& prompter;

    void refresh() const;
    std::optional<int> wrap_width() const;
    void drop_hint(const QString& text) const;
    QSet<QString> known_tag_names() const;
    // Whether `name` (trimmed) is a tag of the project: the names are taken
    // once per build of the tree (forget_known_tags() at its start), not
    // once per element.
    bool names_a_tag(const QString& name) const;
    void forget_known_tags() const { known_names_.reset(); }
    bool can_cross_reference() const;
    // Whether a cross-reference list can be shown as well (a viewer given).
    bool can_show_cross_reference() const;
    void open_cross_reference(const QString& tag_name) const;
    // Stores the selection, focuses the canvas and rebuilds it.
    void select(const QString& kind, const QString& zone, const List& items, qsizetype index);
    // Whether the selection is this position of this very list object.
    bool is_selected(const List& items, qsizetype index) const;
    QStringList instance_names() const;
    QStringList axis_names() const;
    // The axis's merged register tags; `exclude` leaves the edited record out.
    Dict axis_tags_for(const QString& axis_name, const std::optional<Dict>& exclude = std::nullopt) const;

private:
    mutable std::optional<QSet<QString>> known_names_;
};

}  // namespace hmi::widgets::ladder

/*
 * Passes a widget's actions on to the canvas and answers its questions about the whole routine
 * through the shared routine queries. The canvas callbacks may be empty, so they are tested before
 * a call. A new selection is stored first and the canvas rebuilt after, which lets the new tree
 * find it through is_selected.
 */
#include "widgets/ladder/ladder_context.h"

#include "core/error_log.h"
#include "logic/ladder/routine_queries.h"

#include <QWidget>

namespace hmi::widgets::ladder {

namespace lad = hmi::logic::ladder;

Ctx::Ctx(Dict routine_, Canvas canvas_, TagSource tag_source_, AddTagsFn add_tags_, Prompter& prompter_,
         QWidget* parent_widget_, bool read_only_, FindTagReferences find_tag_references_,
         JumpToTagReference jump_to_tag_reference_, CrossReferenceViewer cross_reference_viewer_)
    : routine(std::move(routine_))
    , canvas(std::move(canvas_))
    , tag_source(std::move(tag_source_))
    , add_tags(std::move(add_tags_))
    , find_tag_references(std::move(find_tag_references_))
    , jump_to_tag_reference(std::move(jump_to_tag_reference_))
    , cross_reference_viewer(std::move(cross_reference_viewer_))
    , parent_widget(parent_widget_)
    , read_only(read_only_)
    , prompter(prompter_)
{
}

void Ctx::refresh() const
{
    if (canvas.refresh)
        canvas.refresh();
}

std::optional<int> Ctx::wrap_width() const
{
    return canvas.wrap_width ? canvas.wrap_width() : std::nullopt;
}

QSet<QString> Ctx::known_tag_names() const
{
    return lad::known_tag_names(resolve_tags(tag_source));
}

bool Ctx::names_a_tag(const QString& name) const
{
    // The first question after forget_known_tags() fills the set, and an empty set counts as
    // filled. A tag added later stays unknown here until the next reset.
    if (!known_names_)
        known_names_ = known_tag_names();
    return known_names_->contains(name.trimmed());
}

bool Ctx::can_cross_reference() const
{
    return static_cast<bool>(find_tag_references);
}

bool Ctx::can_show_cross_reference() const
{
    return can_cross_reference() && static_cast<bool>(cross_reference_viewer);
}

void Ctx::open_cross_reference(const QString& tag_name) const
{
    if (tag_name.isEmpty() || !can_show_cross_reference())
        return;
    // A std::exception from the lookup or from the viewer ends here in the log, so the calling
    // widget carries on as if nothing had opened.
    try {
        const List hits = find_tag_references(tag_name);
        QWidget* parent = canvas.window ? canvas.window() : (parent_widget ? parent_widget->window() : nullptr);
        cross_reference_viewer(tag_name, hits, jump_to_tag_reference, parent);
    } catch (const std::exception& e) {
        get_logger(u"ladder").error("Cross Reference of %s failed: %s", tag_name, QString::fromUtf8(e.what()));
    }
}

void Ctx::select(const QString& kind, const QString& zone, const List& items, qsizetype index)
{
    selection = Selection{kind, zone, items, index};
    if (canvas.take_focus)
        canvas.take_focus();
    // Comes last: the rebuild may replace the very widget whose handler called this, so the
    // arguments are not touched after it.
    refresh();
}

bool Ctx::is_selected(const List& items, qsizetype index) const
{
    // Compares the list by identity, not by content: index 2 of one branch must not light up index
    // 2 of another branch holding equal elements.
    return selection && selection->items.same_object(items) && selection->index == index;
}

void Ctx::drop_hint(const QString& text) const
{
    if (drop_hint_sink)
        drop_hint_sink(text);
}

QStringList Ctx::instance_names() const
{
    return lad::instance_names(routine);
}

QStringList Ctx::axis_names() const
{
    return lad::axis_names(routine);
}

Dict Ctx::axis_tags_for(const QString& axis_name, const std::optional<Dict>& exclude) const
{
    return lad::axis_tags_for(routine, axis_name, exclude);
}

}  // namespace hmi::widgets::ladder

/*
 * Keeps the list of open recipe editors and matches them to entries by record identity, not by
 * content. open() adds a dialog to the list, and the dialog's finished signal takes it out again
 * through forget(). The closing methods empty the list themselves before they close a dialog,
 * because that signal comes back into the same list.
 */
#include "recipe_editors.h"

#include "dialogs/prompter.h"
#include "features/recipes/ui/recipe_editor_dialog.h"

#include <algorithm>
#include <exception>

namespace hmi {

WindowRecipeEditors::WindowRecipeEditors(std::function<RecipeDb&()> store, widgets::Prompter& prompter,
                                         QWidget* parent)
    : store_(std::move(store)), prompter_(prompter), parent_(parent)
{
}

WindowRecipeEditors::~WindowRecipeEditors()
{
    close_all();
}

RecipeEditorDialog* WindowRecipeEditors::editor(const Dict& entry) const
{
    for (const Open& o : open_) {
        if (o.entry.same_object(entry))
            return o.editor.data();
    }
    return nullptr;
}

std::optional<bool> WindowRecipeEditors::open_mode(const Dict& entry) const
{
    // An empty result means no editor is open; false means one is open for editing.
    if (const RecipeEditorDialog* e = editor(entry))
        return e->read_only;
    return std::nullopt;
}

void WindowRecipeEditors::refresh_and_raise(const Dict& entry)
{
    RecipeEditorDialog* e = editor(entry);
    if (!e)
        return;
    e->refresh();
    e->show();
    e->raise();
    e->activateWindow();
}

void WindowRecipeEditors::open(const Dict& entry, const QString& path, bool read_only)
{
    close(entry);
    // The store is asked for here and not in the constructor, so it must exist by the first
    // open().
    auto* e = new RecipeEditorDialog(entry, path, store_(), prompter_, read_only, parent_);
    e->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(e, &QDialog::finished, e, [this, e] { forget(e); });
    open_.push_back(Open{entry, e});
    e->show();
}

void WindowRecipeEditors::forget(const RecipeEditorDialog* editor)
{
    open_.erase(std::remove_if(open_.begin(), open_.end(), [&](const Open& o) { return o.editor == editor; }),
                open_.end());
}

void WindowRecipeEditors::close(const Dict& entry)
{
    const auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.entry.same_object(entry); });
    if (it == open_.end())
        return;
    QPointer<RecipeEditorDialog> e = it->editor;
    // Erased before close(), whose finished signal runs forget() and would invalidate the
    // iterator.
    open_.erase(it);
    if (e)
        e->close();
}

void WindowRecipeEditors::close_all()
{
    // Moved out first, so that forget() changes open_ and not the vector being looped over.
    auto all = std::move(open_);
    open_.clear();
    for (Open& o : all) {
        if (o.editor)
            o.editor->close();
    }
}

}  // namespace hmi

// The window's recipe editors: at most one per entry record, not modal,
// forgotten when they close. An editor belongs to its entry record, not to
// the entry's id, so a new entry that reuses a deleted entry's id never gets
// the old editor.
#pragma once

#include "features/recipes/core/recipe_service.h"

#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

namespace hmi {

namespace widgets {
class Prompter;
}
class RecipeEditorDialog;

class WindowRecipeEditors : public RecipeEditors {
public:
    // `store` is asked for lazily: the service that owns it is built after us.
    WindowRecipeEditors(std::function<RecipeDb&()> store, widgets::Prompter& prompter, QWidget* parent);
    ~WindowRecipeEditors() override;

    std::optional<bool> open_mode(const Dict& entry) const override;
    void refresh_and_raise(const Dict& entry) override;
    void open(const Dict& entry, const QString& path, bool read_only) override;
    void close(const Dict& entry) override;
    void close_all() override;

    RecipeEditorDialog* editor(const Dict& entry) const;

private:
    struct Open {
        Dict entry;
        QPointer<RecipeEditorDialog> editor;
    };
    void forget(const RecipeEditorDialog* editor);

    std::function<RecipeDb&()> store_;
    widgets::Prompter& prompter_;
    QPointer<QWidget> parent_;
    std::vector<Open> open_;
};

}  // namespace hmi

// Recipes in the real window: in Run mode a Save trigger stores the live
// values, "Recipes…" → Edit Data… shows the row in the editor, a cell edited
// there is what the Load trigger writes back; the editor closes with Run mode.
#include "features/recipes/core/recipe_service.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/recipes/ui/recipe_config_dialog.h"
#include "features/recipes/ui/recipe_editor_dialog.h"
#include "features/recipes/ui/recipe_manager_dialog.h"
#include "shell/window_fixture.h"
#include "support/dialog_answer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QPointer>
#include <QStatusBar>
#include <QTableWidget>

namespace hmi::test {
namespace {

// Adds nothing to the window fixture, because each test needs a project of its own.
class RecipesModuleTest : public WindowTest {};

Value internal_tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

// Returns nullptr when no editor is visible. A closed editor that still exists is skipped, so the
// result tells open from closed.
RecipeEditorDialog* shown_editor()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* e = qobject_cast<RecipeEditorDialog*>(top); e && e->isVisible())
            return e;
    }
    return nullptr;
}

TEST_F(RecipesModuleTest, ATriggeredSaveIsEditedInTheEditorAndLoadedBack)
{
    ProjectDocument project = blank_project(List());
    // SaveBit, LoadBit and EditBit are plain BOOL tags; the recipe below ties each of them to one
    // action.
    project.set(u"tags", List{internal_tag("Speed", "REAL"), internal_tag("Batch", "STRING"),
                              internal_tag("SaveBit", "BOOL"), internal_tag("LoadBit", "BOOL"),
                              internal_tag("EditBit", "BOOL")});
    project.set(u"recipes", List{Value(Dict{{"recipe_id", Value(1)},
                                            {"name", Value("Mix")},
                                            {"enabled", Value(true)},
                                            {"tags", Value(List{Value("Speed")})},
                                            {"save_trigger_tag", Value("SaveBit")},
                                            {"load_trigger_tag", Value("LoadBit")},
                                            {"edit_trigger_tag", Value("EditBit")},
                                            {"unique_tag", Value("Batch")}})});
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    // The path is set before Run mode starts, since the name and folder of the database come from
    // the project file.
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    w->_act_edit->setChecked(true);
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("Line_Mix_recipe.db"))));

    // The live values have to be in place before the trigger, because a save stores what the tags
    // hold at that moment.
    w->session().write_tag(QStringLiteral("Speed"), Value(1.5));
    w->session().write_tag(QStringLiteral("Batch"), Value("B7"));
    // The change to true stores Speed 1.5 under the key B7.
    w->session().write_tag(QStringLiteral("SaveBit"), Value(true));
    w->session().write_tag(QStringLiteral("SaveBit"), Value(false));

    // The answer is queued before the action: the manager dialog opens inside trigger(), and this
    // function then drives it.
    prompter_.answer(on_dialog<RecipeManagerDialog>([](RecipeManagerDialog& d) {
        // The current row decides which recipe edit_data() opens.
        d.table()->setCurrentCell(0, 1);
        d.edit_data();
    }));
    w->_act_recipe->trigger();
    EXPECT_FALSE(w->_unsaved);  // Edit Data… is no edit of the project
    RecipeEditorDialog* editor = shown_editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->table()->rowCount(), 1);
    EXPECT_EQ(editor->table()->item(0, 0)->text(), "1.5");
    EXPECT_EQ(editor->table()->item(0, 1)->text(), "B7");
    // This changes the stored row and not the live Speed tag, so a load is needed to bring 2.25 to
    // the session.
    editor->table()->item(0, 0)->setText("2.25");

    // Asked again, the same editor comes back refreshed.
    prompter_.answer(on_dialog<RecipeManagerDialog>([](RecipeManagerDialog& d) {
        d.table()->setCurrentCell(0, 1);
        d.edit_data();
    }));
    w->_act_recipe->trigger();
    // Comparing the pointers shows that a second request reuses the open editor; a second window
    // on the same rows could show older values.
    EXPECT_EQ(shown_editor(), editor);

    // Speed is moved to 9.0 first, so 2.25 can come from the stored row alone. Batch still holds
    // B7, which picks that row, and the typed text "2.25" arrives as a number.
    w->session().write_tag(QStringLiteral("Speed"), Value(9.0));
    w->session().write_tag(QStringLiteral("LoadBit"), Value(true));
    EXPECT_EQ(w->session().tag_cache().value(QStringLiteral("Speed")), Value(2.25));

    // The Edit trigger opens the editor again once it was closed.
    editor->close();
    EXPECT_EQ(shown_editor(), nullptr);
    w->session().write_tag(QStringLiteral("EditBit"), Value(true));
    editor = shown_editor();
    ASSERT_NE(editor, nullptr);
    // An editor opened by the trigger allows edits, and its cell shows that the change was stored.
    EXPECT_FALSE(editor->read_only);
    EXPECT_EQ(editor->table()->item(0, 0)->text(), "2.25");

    // The guarded pointer turns null if the editor is deleted, so the check below holds whether
    // leaving Run mode deletes the editor or hides it.
    QPointer<RecipeEditorDialog> watched(editor);
    w->_act_edit->setChecked(false);
    EXPECT_TRUE(watched.isNull() || !watched->isVisible());
}

TEST_F(RecipesModuleTest, EditDataOutsideRunModeSaysTheRecipeIsNotActive)
{
    ProjectDocument project = blank_project(List());
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    prompter_.answer(on_dialog<RecipeManagerDialog>([](RecipeManagerDialog& d) {
        // A new recipe is named "Recipe 1", the name the status message quotes.
        d.add();
        d.table()->setCurrentCell(0, 1);
        d.edit_data();
    }));
    w->_act_recipe->trigger();
    // Adding the recipe did change the project, so it counts as unsaved even though the editor was
    // refused.
    EXPECT_TRUE(w->_unsaved);
    EXPECT_EQ(w->session().document().list(u"recipes").size(), 1);
    EXPECT_EQ(shown_editor(), nullptr);
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QString::fromUtf16(u"Recipe \"Recipe 1\" is not active — start Run mode (with the recipe Enabled) to "
                                 u"edit its data."));
}

TEST_F(RecipesModuleTest, AConfiguredNewRecipeOpensItsDatabaseAtRunEntry)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", List{internal_tag("Speed", "REAL"), internal_tag("Batch", "STRING")});
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    prompter_.answer(on_dialog<RecipeManagerDialog>([](RecipeManagerDialog& d) {
        d.add();
        // Column 1 holds the recipe's name, which later becomes part of the database file's name.
        d.table()->item(0, 1)->setText("Mix");
        d.table()->setCurrentCell(0, 1);
        d.configure();
    }));
    // Answers are queued in the order the dialogs open. configure() runs inside the manager's
    // answer and opens this dialog next; the picker's answer is queued from in here, just before
    // add_tag() needs it.
    prompter_.answer(on_dialog<RecipeConfigDialog>([this](RecipeConfigDialog& d) {
        d.enabled_box()->setChecked(true);
        d.field(QStringLiteral("unique_tag"))->setText("Batch");
        // The picker offers the project's tags.
        prompter_.answer(on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& picker) {
            QAbstractItemModel* model = picker.view()->model();
            // Rows are matched by how their text begins, so whatever may follow the tag's name
            // does not matter. Select adds the row to the selection, and the confirm button takes
            // what is selected.
            for (int r = 0; r < model->rowCount(); ++r) {
                if (model->index(r, 0).data().toString().startsWith(QStringLiteral("Speed")))
                    picker.view()->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select);
            }
            picker.confirm_button()->click();
        }));
        d.add_tag();
    }));
    w->_act_recipe->trigger();
    EXPECT_TRUE(w->_unsaved);
    const List recipes = w->session().document().list(u"recipes");
    ASSERT_EQ(recipes.size(), 1);
    // The picked tag has passed through the picker and both dialogs into the project's own recipe
    // record.
    EXPECT_EQ(Value(list_of(recipes[0], u"tags")), Value(List{Value("Speed")}));

    // The recipe was enabled and given its key in the dialog, so entering Run mode now creates the
    // database.
    w->_act_edit->setChecked(true);
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("Line_Mix_recipe.db"))));
}

}  // namespace
}  // namespace hmi::test

// The Recipes list and the configuration dialog on live records: the list
// is edited in place (lowest free id, trimmed names, confirmed deletes,
// Configure always a change, Edit Data never); the configuration writes
// every control into the entry as it changes and completes a sparse entry
// without counting that as an edit.
#include "features/recipes/ui/recipe_config_dialog.h"
#include "features/recipes/ui/recipe_manager_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/recipes/core/recipe_editing.h"
#include "support/dialog_answer.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using namespace hmi;

// Makes exactly these rows the selection. The old one is cleared first because the Select flag
// adds to what is there, which is also what lets rows that are not neighbours, such as 0 and 2, be
// selected together.
void select_rows(QTableWidget* t, std::initializer_list<int> rows)
{
    t->clearSelection();
    for (const int r : rows)
        t->selectionModel()->select(t->model()->index(r, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

TEST(RecipeManager, AddRenameAndDeleteEditTheListInPlace)
{
    List recipes;
    for (int i = 0; i < 3; ++i)
        recipe_entry::add_entry(recipes);
    EXPECT_EQ(str(recipes[2], u"name"), "Recipe 3");
    EXPECT_TRUE(list_of(recipes[0], u"tags").empty());
    // A tags list shared between new entries would make a tag added to one recipe appear in the
    // others.
    EXPECT_FALSE(list_of(recipes[0], u"tags").same_object(list_of(recipes[1], u"tags")));

    widgets::RecordingPrompter prompts;
    RecipeManagerDialog dialog(recipes, prompts);
    EXPECT_EQ(dialog.table()->rowCount(), 3);
    // Filling the table from the records must not count as an edit.
    EXPECT_FALSE(dialog.changed());

    dialog.table()->item(1, 1)->setText("  Mixer  ");
    EXPECT_EQ(str(recipes[1], u"name"), "Mixer");
    EXPECT_TRUE(dialog.changed());

    // Rows that are not neighbours test the deletion order: taking out row 0 first moves the old
    // row 2 to index 1. Ids 1 and 3 have to go and id 2 has to stay.
    select_rows(dialog.table(), {0, 2});
    // The answer is queued before the call that asks the question. After No the list and the
    // selection stay as they are, so the second remove_selected() works on the same rows.
    prompts.answer(QMessageBox::No);
    dialog.remove_selected();
    EXPECT_EQ(recipes.size(), 3);
    prompts.answer(QMessageBox::Yes);
    dialog.remove_selected();
    EXPECT_EQ(prompts.calls().back().text, "Delete the selected recipe profile(s)?");
    ASSERT_EQ(recipes.size(), 1);
    EXPECT_EQ(integer(recipes[0], u"recipe_id"), 2);

    // The freed id 1 is given again, in the last row.
    dialog.add();
    ASSERT_EQ(recipes.size(), 2);
    EXPECT_EQ(integer(recipes[1], u"recipe_id"), 1);
    EXPECT_EQ(dialog.table()->item(1, 1)->text(), "Recipe 1");
    EXPECT_FALSE(dialog.table()->item(1, 0)->flags() & Qt::ItemIsEditable);
}

TEST(RecipeManager, ConfigureCountsAsAChangeAndEditDataNever)
{
    List recipes;
    for (int i = 0; i < 2; ++i)
        recipe_entry::add_entry(recipes);
    widgets::RecordingPrompter prompts;
    std::vector<std::int64_t> configured;
    std::vector<std::int64_t> edited;
    // The two callbacks stand in for the configuration dialog and the data editor. They note the
    // id of the record they receive and change nothing in it.
    RecipeManagerDialog dialog(
        recipes, prompts, [&](Dict& e) { configured.push_back(integer(e, u"recipe_id")); },
        [&](Dict& e) { edited.push_back(integer(e, u"recipe_id")); });

    select_rows(dialog.table(), {0, 1});
    dialog.configure();
    dialog.edit_data();
    EXPECT_TRUE(configured.empty());
    EXPECT_TRUE(edited.empty());
    ASSERT_EQ(prompts.calls().size(), 2u);
    EXPECT_EQ(prompts.calls()[0].text, "Select exactly one recipe to configure.");
    EXPECT_EQ(prompts.calls()[1].text, "Select exactly one recipe to edit.");

    // Edit Data runs first because changed() has to be seen false after it; Configure then sets
    // it, even though its callback left the record untouched.
    select_rows(dialog.table(), {1});
    dialog.edit_data();
    EXPECT_EQ(edited, std::vector<std::int64_t>{2});
    EXPECT_FALSE(dialog.changed());
    dialog.configure();
    EXPECT_EQ(configured, std::vector<std::int64_t>{2});
    EXPECT_TRUE(dialog.changed());
}

List browsable(std::initializer_list<const char*> names)
{
    List out;
    for (const char* n : names)
        out.append(Dict{{"name", Value(n)}, {"data_type", Value("REAL")}});
    return out;
}

// Picks these names in the multiple-selection picker and confirms.
widgets::RecordingPrompter::DialogAction picks(QStringList names)
{
    // The names are captured by value because the action runs later, when the dialog is shown and
    // picks() has long returned.
    return test::on_dialog<widgets::TagBrowserDialog>([names](widgets::TagBrowserDialog& d) {
        QAbstractItemModel* model = d.view()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            // The text up to the first space is taken as the tag name, so anything a row shows
            // after it is ignored. A name that contains a space would not match.
            if (names.contains(model->index(r, 0).data().toString().section(u' ', 0, 0)))
                d.view()->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select);
        }
        d.confirm_button()->click();
    });
}

TEST(RecipeConfig, CompletesASparseEntryAndWritesEveryControlAsItChanges)
{
    // The number 7 as unique_tag is a deliberate misfit: completing the entry adds missing keys
    // but must not repair one that is present.
    Dict entry{{"recipe_id", Value(1)}, {"name", Value("Mix")}, {"unique_tag", Value(7)}};
    widgets::RecordingPrompter prompts;
    RecipeConfigDialog dialog(entry, prompts, [] { return browsable({"Speed", "Temp", "Batch"}); });
    // Eleven keys added in their order; a present key keeps its odd value.
    EXPECT_EQ(entry.keys(), (QStringList{"recipe_id", "name", "unique_tag", "enabled", "tags", "save_trigger_tag",
                                         "load_trigger_tag", "edit_trigger_tag", "db_path", "tag_descriptions",
                                         "db_file_tag", "write_ack_tag", "read_ack_tag"}));
    EXPECT_EQ(entry.get(u"unique_tag"), Value(7));
    EXPECT_FALSE(dialog.changed());
    EXPECT_EQ(dialog.windowTitle(), "Recipe");
    EXPECT_EQ(dialog.minimumSize(), QSize(480, 620));

    dialog.field("save_trigger_tag")->setText("  SaveBit ");
    EXPECT_EQ(entry.get(u"save_trigger_tag"), Value("SaveBit"));
    EXPECT_TRUE(dialog.changed());
    dialog.enabled_box()->setChecked(true);
    EXPECT_EQ(entry.get(u"enabled"), Value(true));
    dialog.db_edit()->setText(" /data/mix.db ");
    EXPECT_EQ(entry.get(u"db_path"), Value("/data/mix.db"));

    // "…" picks one tag into its field.
    prompts.answer(test::on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& d) {
        d.view()->setCurrentIndex(d.view()->model()->index(0, 0));
        d.confirm_button()->click();
    }));
    dialog.browse_button("unique_tag")->click();
    // The old value was the number 7, so a string here shows that the picked name has replaced it.
    EXPECT_TRUE(entry.get(u"unique_tag").is_string());

    // Two new tags, then one new and one present: the present one is skipped
    // after the table shows the new one.
    prompts.answer(picks({"Speed", "Temp"}));
    dialog.add_tag();
    prompts.answer(picks({"Temp", "Batch"}));
    dialog.add_tag();
    // Temp was picked twice but is listed once, and Batch is still added: a name already present
    // does not stop the rest of the selection.
    EXPECT_EQ(recipe_entry::tag_names(entry), (QStringList{"Speed", "Temp", "Batch"}));
    EXPECT_EQ(prompts.calls().back().title, "Already Added");
    EXPECT_EQ(prompts.calls().back().text, "Already recipe tags (skipped):\nTemp");
    ASSERT_EQ(dialog.table()->rowCount(), 3);

    // Descriptions are kept trimmed; blank removes them.
    auto* description = qobject_cast<QLineEdit*>(dialog.table()->cellWidget(0, 1));
    ASSERT_NE(description, nullptr);
    // The description editor is a widget in column 1, not a table item. Row 0 belongs to Speed, so
    // the text is filed under that tag name.
    description->setText("  Line speed ");
    EXPECT_EQ(dict_of(Value(entry), u"tag_descriptions").get(u"Speed"), Value("Line speed"));
    description->setText("   ");
    EXPECT_FALSE(dict_of(Value(entry), u"tag_descriptions").contains(u"Speed"));
    // Row 2 is Batch. It gets a description so that the deletion below has one to take away.
    qobject_cast<QLineEdit*>(dialog.table()->cellWidget(2, 1))->setText("Lot");

    // Deleting rows 0 and 2 takes their descriptions and leaves the control
    // keys alone, even one that names a removed tag.
    dialog.field("load_trigger_tag")->setText("Batch");
    select_rows(dialog.table(), {0, 2});
    dialog.delete_tag();
    EXPECT_EQ(recipe_entry::tag_names(entry), QStringList{"Temp"});
    // The blank text above had already removed the one for Speed; "Lot" goes with Batch, so
    // nothing is left.
    EXPECT_TRUE(dict_of(Value(entry), u"tag_descriptions").empty());
    EXPECT_EQ(entry.get(u"load_trigger_tag"), Value("Batch"));
}

TEST(RecipeConfig, TheDatabaseFileDialogProposesRecipeDbAndCancelChangesNothing)
{
    Dict entry{{"recipe_id", Value(1)}, {"name", Value("Mix")}};
    widgets::RecordingPrompter prompts;
    RecipeConfigDialog dialog(entry, prompts);
    // An empty answer stands for a cancelled file dialog. It must not be written as a path, which
    // would wipe the entry's db_path.
    prompts.answer(QString());
    dialog.browse_db_path();
    EXPECT_EQ(prompts.calls().back().text, "recipe.db");
    EXPECT_EQ(prompts.calls().back().filter, "SQLite Database (*.db)");
    EXPECT_FALSE(dialog.changed());
    prompts.answer(QStringLiteral("/data/new.db"));
    dialog.browse_db_path();
    EXPECT_EQ(entry.get(u"db_path"), Value("/data/new.db"));
    // The chosen path has to reach the edit field as well as the record, or the dialog would show
    // an old value.
    EXPECT_EQ(dialog.db_edit()->text(), "/data/new.db");
}

}  // namespace

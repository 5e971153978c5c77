/*
 * Drives the panel-model dialog through its widgets on a freshly seeded database, with a recording
 * prompter that notes each message and supplies the answers. The form at the bottom of these
 * tests' flow either adds a model or, after a double click on a row, edits the one whose id is
 * held in _editing_id. The Save button's text shows which of the two applies. In select mode the
 * same dialog picks a model instead. The last tests go through the free functions that wrap the
 * dialog and report a database that cannot be used.
 */
#include "features/panel_models/ui/hmi_model_manager_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/touch/touch_test_helpers.h"
#include "features/panel_models/core/hmi_model_db.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

class ModelManager : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("hmi_model_authority/hmi_models.db")); }
    // Rows are looked up by name because adding, renaming and deleting shift their positions.
    // Returns -1 when the name is not listed.
    int row_of(HMIModelManagerDialog& d, const QString& name)
    {
        for (int r = 0; r < d._table->rowCount(); ++r)
            if (d._table->item(r, 0)->text() == name)
                return r;
        return -1;
    }
    // Only fills in the form; nothing is stored until the test clicks Save.
    void fill(HMIModelManagerDialog& d, const QString& name, const QString& size, int w, int h)
    {
        d._e_name->setText(name);
        d._e_size->setText(size);
        d._s_width->setValue(w);
        d._s_height->setValue(h);
    }

    // Must be declared before db: members are built in this order and path() needs the folder.
    // Destruction runs the other way, so db goes before its folder is removed.
    QTemporaryDir dir;
    PanelModelDatabase db{path()};
    RecordingPrompter prompter;
};

TEST_F(ModelManager, TableButtonsAndResolutionText)
{
    HMIModelManagerDialog d(db, prompter);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("HMI Model Database"));
    // The button for picking a model exists in select mode only.
    EXPECT_EQ(d._btn_use, nullptr);
    ASSERT_EQ(d._table->rowCount(), 4);
    const int marwen = row_of(d, QStringLiteral("Marwen 7"));
    EXPECT_EQ(d._table->item(marwen, 1)->text(), QStringLiteral("7 Inches"));
    EXPECT_EQ(d._table->item(marwen, 2)->text(), QStringLiteral("1024 x 600"));
    EXPECT_FALSE(d._btn_delete->isEnabled());
    d._table->selectRow(marwen);
    EXPECT_TRUE(d._btn_delete->isEnabled());
    // Delete works on exactly one row, so selecting all four disables it again.
    d._table->selectAll();
    EXPECT_FALSE(d._btn_delete->isEnabled());
}

TEST_F(ModelManager, AddingTrimsAndRefusesMissingAndTakenNames)
{
    HMIModelManagerDialog d(db, prompter);
    // A name of spaces trims to nothing and counts as missing.
    fill(d, QStringLiteral("   "), QString(), 800, 480);
    d._btn_save->click();
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].title, QStringLiteral("Missing Name"));
    EXPECT_EQ(prompter.calls()[0].text, QStringLiteral("Enter a model name."));

    // The clash appears only after trimming, and the message quotes the trimmed name while the
    // form keeps the text as typed.
    fill(d, QStringLiteral("  Marwen 7 "), QStringLiteral("7"), 640, 480);
    d._btn_save->click();
    ASSERT_EQ(prompter.calls().size(), 2u);
    EXPECT_EQ(prompter.calls()[1].title, QStringLiteral("Duplicate Name"));
    EXPECT_EQ(prompter.calls()[1].text, QStringLiteral("A model named \"Marwen 7\" already exists."));
    EXPECT_EQ(d._e_name->text(), QStringLiteral("  Marwen 7 "));  // the form is kept
    EXPECT_EQ(d._s_width->value(), 640);

    fill(d, QStringLiteral(" Kiosk "), QStringLiteral("  "), 1920, 1080);
    d._btn_save->click();
    // Still two calls: a successful add shows no message.
    EXPECT_EQ(prompter.calls().size(), 2u);
    const int kiosk = row_of(d, QStringLiteral("Kiosk"));
    ASSERT_GE(kiosk, 0);
    EXPECT_EQ(d._table->item(kiosk, 1)->text(), QString());
    EXPECT_EQ(d._table->item(kiosk, 2)->text(), QStringLiteral("1920 x 1080"));
    // The form is back to adding.
    EXPECT_EQ(d._e_name->text(), QString());
    // 800 x 480 is the form's starting resolution, not a leftover of the 1920 x 1080 just saved.
    EXPECT_EQ(d._s_width->value(), 800);
    EXPECT_EQ(d._s_height->value(), 480);
    EXPECT_EQ(d._btn_save->text(), QStringLiteral("Add Model"));
}

TEST_F(ModelManager, EditingRenamesAndDeletionOfTheEditedModelEndsTheEdit)
{
    HMIModelManagerDialog d(db, prompter);
    const int tessik = row_of(d, QStringLiteral("Tessik 10"));
    d._table->selectRow(tessik);
    // Calls the slot directly in place of a mouse double click. It works on the selected row, so
    // the row has to be selected first.
    d._on_row_double_clicked();
    EXPECT_EQ(d._btn_save->text(), QStringLiteral("Save Changes"));
    EXPECT_EQ(d._e_name->text(), QStringLiteral("Tessik 10"));
    EXPECT_EQ(d._s_width->value(), 1280);

    // Onto another model's name: refused, still editing with the typed values.
    d._e_name->setText(QStringLiteral("Dravel 17"));
    // The database refuses the rename, so _editing_id has to stay set; otherwise the next Save
    // would add a second model instead of renaming this one.
    d._btn_save->click();
    EXPECT_EQ(prompter.calls().back().title, QStringLiteral("Duplicate Name"));
    EXPECT_EQ(d._btn_save->text(), QStringLiteral("Save Changes"));
    EXPECT_EQ(d._e_name->text(), QStringLiteral("Dravel 17"));

    d._e_name->setText(QStringLiteral("Tessik 10 B"));
    d._btn_save->click();
    EXPECT_GE(row_of(d, QStringLiteral("Tessik 10 B")), 0);
    EXPECT_EQ(d._btn_save->text(), QStringLiteral("Add Model"));

    // Deleting another model keeps an edit; deleting the edited one ends it.
    d._table->selectRow(row_of(d, QStringLiteral("Dravel 15")));
    // Puts Dravel 15 into the form. The selection then moves to Dravel 17, so the selected row and
    // the edited model differ during the first deletion.
    d._on_row_double_clicked();
    d._table->selectRow(row_of(d, QStringLiteral("Dravel 17")));
    // The answer has to be queued before the click, because the question is asked and answered
    // while the click is handled.
    prompter.answer(QMessageBox::Yes);
    d._btn_delete->click();
    EXPECT_EQ(prompter.calls().back().title, QStringLiteral("Delete Model"));
    EXPECT_EQ(prompter.calls().back().text, QStringLiteral("Delete \"Dravel 17\" from the database?"));
    EXPECT_EQ(d._btn_save->text(), QStringLiteral("Save Changes"));
    d._table->selectRow(row_of(d, QStringLiteral("Dravel 15")));
    prompter.answer(QMessageBox::No);
    d._btn_delete->click();
    // Answering No leaves the row in the table, and the same selection serves for the next click.
    EXPECT_GE(row_of(d, QStringLiteral("Dravel 15")), 0);
    prompter.answer(QMessageBox::Yes);
    d._btn_delete->click();
    EXPECT_EQ(row_of(d, QStringLiteral("Dravel 15")), -1);
    EXPECT_EQ(d._btn_save->text(), QStringLiteral("Add Model"));
    EXPECT_FALSE(d._editing_id);
}

TEST_F(ModelManager, AnEditOfAModelGoneMeanwhileChangesNothing)
{
    HMIModelManagerDialog d(db, prompter);
    d._table->selectRow(row_of(d, QStringLiteral("Marwen 7")));
    d._on_row_double_clicked();
    // Removes the row behind the dialog's back, while the form still holds its id.
    db.delete_model(*d._editing_id);
    d._btn_save->click();
    // Updating an id that no longer exists is not an error, so no message appears. The table is
    // reloaded without the model and the form returns to adding.
    EXPECT_TRUE(prompter.calls().empty());
    EXPECT_EQ(row_of(d, QStringLiteral("Marwen 7")), -1);
    EXPECT_EQ(d._btn_save->text(), QStringLiteral("Add Model"));
}

TEST_F(ModelManager, SelectModePicksOrSkips)
{
    {
        // The last argument turns on select mode.
        HMIModelManagerDialog d(db, prompter, nullptr, true);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select HMI Model"));
        ASSERT_NE(d._btn_use, nullptr);
        EXPECT_FALSE(d._btn_use->isEnabled());
        d._table->selectRow(row_of(d, QStringLiteral("Tessik 10")));
        EXPECT_TRUE(d._btn_use->isEnabled());
        d._on_row_double_clicked();  // picks, never edits
        EXPECT_EQ(d.result(), QDialog::Accepted);
        ASSERT_TRUE(d.selected_model);
        EXPECT_EQ(integer(Value(*d.selected_model), u"width"), 1280);
        EXPECT_FALSE(d._editing_id);
    }
    // Through the picker of New Project.
    prompter.answer(RecordingPrompter::DialogAction([](QDialog* dialog) {
        // The action receives the dialog the picker is about to run, works its buttons and returns
        // the result in place of a user. The cast relies on the picker showing this dialog type.
        auto* d = static_cast<HMIModelManagerDialog*>(dialog);
        test::find_button(*d, QStringLiteral("Skip"))->click();
        return d->result();
    }));
    // Skip closes the dialog without a choice, so the picker returns no value.
    EXPECT_FALSE(pick_panel_model(db, prompter, nullptr));
    prompter.answer(RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* d = static_cast<HMIModelManagerDialog*>(dialog);
        // The table is sorted by name, which makes row 0 Dravel 15.
        d->_table->selectRow(0);
        d->_btn_use->click();
        return d->result();
    }));
    const std::optional<Dict> picked = pick_panel_model(db, prompter, nullptr);
    ASSERT_TRUE(picked);
    EXPECT_EQ(str(Value(*picked), u"name"), QStringLiteral("Dravel 15"));
}

TEST_F(ModelManager, ADatabaseThatCannotBeUsedIsReportedAndNothingIsPicked)
{
    // A separate file, so the fixture's own database stays usable.
    const QString bad = dir.filePath(QStringLiteral("broken.db"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    PanelModelDatabase broken(bad);
    EXPECT_FALSE(pick_panel_model(broken, prompter, nullptr));
    EXPECT_FALSE(manage_panel_models(broken, prompter, nullptr));
    EXPECT_TRUE(list_panel_models(broken, prompter, nullptr).empty());
    // One warning for each of the three calls and nothing else: no dialog is shown when the models
    // cannot be read.
    ASSERT_EQ(prompter.calls().size(), 3u);
    for (const auto& call : prompter.calls()) {
        EXPECT_EQ(call.kind, PromptKind::Warning);
        EXPECT_EQ(call.title, QStringLiteral("HMI Model Database"));
        // Only the start of the text is compared, since what follows the line break is the detail
        // of the particular error.
        EXPECT_TRUE(call.text.startsWith(QStringLiteral("The panel-model database could not be used:\n")));
    }
}

}  // namespace
}  // namespace hmi

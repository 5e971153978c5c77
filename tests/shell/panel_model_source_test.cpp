// New Project and the Grid dialog on the installation's panel-model database.
#include "shell/panel_model_source.h"

#include "features/panel_models/ui/hmi_model_manager_dialog.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>

namespace hmi::test {
namespace {

// Selects one whole row whatever keyboard modifiers earlier tests of the
// process left behind (selectRow honours them).
inline void select_row(QTableWidget* table, int row)
{
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

class PanelModelsInWindowTest : public WindowTest {
protected:
    QString db_path() const { return dir_.filePath(QStringLiteral("app/hmi_model_authority/hmi_models.db")); }
    // A window whose context holds a model database in the test's folder.
    std::unique_ptr<MainWindow> make_model_window()
    {
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.power_command_runner = power_.runner();
        options.panel_models_db_path = db_path();
        return std::make_unique<MainWindow>(std::move(options));
    }
};

TEST_F(PanelModelsInWindowTest, NewProjectOffersTheModelsAndFitsTheGridToThePick)
{
    std::unique_ptr<MainWindow> w = make_model_window();
    QStringList offered;
    prompter_.answer(widgets::RecordingPrompter::DialogAction([&offered](QDialog* dialog) {
        auto* d = static_cast<HMIModelManagerDialog*>(dialog);
        for (int r = 0; r < d->_table->rowCount(); ++r) {
            offered << d->_table->item(r, 0)->text();
            if (offered.back() == u"Marwen 7")
                select_row(d->_table, r);
        }
        d->_btn_use->click();
        return d->result();
    }));
    w->_files.new_project();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Dravel 15"), QStringLiteral("Dravel 17"), QStringLiteral("Marwen 7"),
                                    QStringLiteral("Tessik 10")}));
    EXPECT_EQ(str(Value(w->_doc().grid_settings()), u"hmi_model_name"), QStringLiteral("Marwen 7"));
    // 1024 x 600 less the Run-mode window's bands, bar and power corner
    // (984 x 482), in whole zones of 35 x 25.
    EXPECT_EQ(w->_canvas->zone_cols, 28);
    EXPECT_EQ(w->_canvas->zone_rows, 19);

    // Skipped: the default grid, no model.
    prompter_.answer(widgets::RecordingPrompter::Cancel{});
    w->_files.new_project();
    EXPECT_EQ(str(Value(w->_doc().grid_settings()), u"hmi_model_name"), QString());

    // The Grid dialog lists the same models after its custom entry.
    GridDialog grid(w->_canvas, w.get(), QStringLiteral("Marwen 7"), w->_panel_models);
    ASSERT_EQ(grid._model_combo->count(), 5);
    EXPECT_EQ(grid._model_combo->currentText(), QStringLiteral("Marwen 7 (1024 x 600)"));
}

TEST_F(PanelModelsInWindowTest, AModelDatabaseThatCannotBeUsedLeavesNewProjectOnTheDefaultGrid)
{
    const QString blocker = dir_.filePath(QStringLiteral("app"));
    QFile f(blocker);  // a file where the database's folder should be
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    std::unique_ptr<MainWindow> w = make_model_window();
    w->_files.new_project();
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("HMI Model Database"));
    EXPECT_EQ(str(Value(w->_doc().grid_settings()), u"hmi_model_name"), QString());
    EXPECT_FALSE(w->_unsaved);
}

}  // namespace
}  // namespace hmi::test

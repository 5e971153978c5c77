/*
 * Checks the grid settings dialog on a bare canvas first, then through the main window. A fit runs
 * from the device size through the zone size to column and row counts, which land in the dialog's
 * boxes and result label. The window tests follow accepted values on into the document's grid
 * settings, the canvas, the toolbar boxes and the grid label. Dialogs opened by the window are
 * answered through the recording prompter, so an answer has to be queued before the action that
 * opens the dialog is triggered.
 */
#include "window_fixture.h"

#include "core/json.h"
#include "shell/grid_dialog.h"
#include "support/canvas_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>

namespace hmi::test {
namespace {

using widgets::Canvas;
using widgets::CanvasTestAccess;
using widgets::RecordingPrompter;

Dict model(std::int64_t id, const QString& name, int width, int height)
{
    return Dict{{QStringLiteral("id"), id},
                {QStringLiteral("name"), name},
                {QStringLiteral("size"), QStringLiteral("7\"")},
                {QStringLiteral("width"), width},
                {QStringLiteral("height"), height}};
}

// An in-memory model database whose manager the test edits.
struct FakeModels {
    // The callbacks from source() capture this object, so it must outlive the dialog or window
    // that holds them; the tests declare it first for that reason.
    List models;
    std::function<void()> on_manage;

    PanelModelSource source()
    {
        PanelModelSource source;
        // A deep copy keeps whatever the dialog does with its list away from the records the test
        // edits.
        source.list_models = [this] { return models.deep_copy(); };
        source.manage_models = [this](QWidget*) {
            // Read when the manager is opened, not when source() is called, so a test can set or
            // replace on_manage after the dialog exists. An empty std::function would throw if
            // called.
            if (on_manage)
                on_manage();
        };
        return source;
    }
};

// Gives the stored grid settings as one line of JSON, so a single comparison covers values, key
// order and the difference between 1.0 and 1.
QString grid_json(const MainWindow& w)
{
    return QString::fromUtf8(json_dump(Value(w._doc().grid_settings()), -1));
}

TEST(GridDialog, FitsColumnsAndRowsToTheDevice)
{
    Canvas canvas;
    struct Row {
        int zw, zh, dw, dh;
        int cols, rows;
        QString label;
    };
    // Counts are whole zones that fit, held within the limits of the boxes. For 1024x600 with
    // 35x25 zones, 1024 / 35 = 29.26 gives 29 columns covering 1015 pixels, and 600 / 25 gives
    // exactly 24 rows. An empty label means the expected text comes from grid_fit_text.
    const Row rows[] = {
        {40, 25, 1280, 800, 32, 32, QStringLiteral("Exact fit: 1280\u00D7800px")},
        {35, 25, 1024, 600, 29, 24,
         QStringLiteral("Nearest fit: 1015\u00D7600px (target was 1024\u00D7600px \u2014 adjust Column/Row width to "
                        "close the gap)")},
        {30, 20, 75, 50, 2, 2, {}},    // whole zones only: the third would stick out
        {30, 20, 105, 70, 3, 3, {}},   // 3.5 as well
        {30, 20, 8000, 2000, 52, 100, {}},  // the boxes clamp: 1560 wide, 2000 high covered
        {800, 600, 10, 10, 1, 1, {}},  // none fits: raised to 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dw);
        GridDialog dialog(&canvas);
        // A new dialog starts with both device sizes at 0, so nothing is fitted until the height,
        // set last, completes the pair.
        dialog._zone_w->setValue(r.zw);
        dialog._zone_h->setValue(r.zh);
        dialog._device_w->setValue(r.dw);
        dialog._device_h->setValue(r.dh);
        EXPECT_EQ(dialog._cols->value(), r.cols);
        EXPECT_EQ(dialog._rows->value(), r.rows);
        EXPECT_EQ(dialog._lbl_fit_result->text(),
                  r.label.isEmpty() ? grid_fit_text(r.cols, r.rows, r.zw, r.zh, r.dw, r.dh) : r.label);
    }
    // Rows without a literal label compare the dialog with grid_fit_text itself, so the covered
    // size is pinned here for the two clamped cases: 52 * 30 = 1560 wide, and one 800x600 zone on
    // a 10x10 device.
    EXPECT_EQ(grid_fit_text(52, 100, 30, 20, 8000, 2000).left(28), QStringLiteral("Nearest fit: 1560\u00D72000px (ta"));
    EXPECT_EQ(grid_fit_text(1, 1, 800, 600, 10, 10).left(25), QStringLiteral("Nearest fit: 800\u00D7600px (t"));
}

TEST(GridDialog, TheFitLeavesRoomForTheRunModeWindow)
{
    Canvas canvas;
    GridDialog dialog(&canvas);
    // The window's share comes off the device size before dividing: 1280 - 40 = 1240 gives 35
    // columns of 35, and 800 - 118 = 682 gives 27 rows of 25. The label then names 1240x682 as its
    // target.
    dialog.set_display_chrome({40, 118});
    dialog._device_w->setValue(1280);
    dialog._device_h->setValue(800);
    EXPECT_EQ(std::pair(dialog._cols->value(), dialog._rows->value()), std::pair(35, 27));
    EXPECT_EQ(dialog._lbl_fit_result->text(), grid_fit_text(35, 27, 35, 25, 1240, 682));
}

TEST(GridDialog, NoFitWithoutBothDeviceSizesAndNoneFromTheCounts)
{
    Canvas canvas;
    GridDialog dialog(&canvas);
    dialog._device_w->setValue(1280);
    EXPECT_EQ(dialog._cols->value(), 21);
    EXPECT_TRUE(dialog._lbl_fit_result->text().isEmpty());
    dialog._device_h->setValue(800);
    EXPECT_EQ(dialog._cols->value(), 36);  // 1280 / 35 = 36.57: 36 whole zones
    // A new column width refits at once; counts typed by hand never do.
    dialog._zone_w->setValue(40);
    EXPECT_EQ(dialog._cols->value(), 32);
    dialog._cols->setValue(10);
    // The label still describes the last fit of 32 columns, although the box now says 10. Clearing
    // one device size below empties the label but leaves the typed count alone.
    EXPECT_EQ(dialog._lbl_fit_result->text(), QStringLiteral("Exact fit: 1280\u00D7800px"));
    dialog._device_w->setValue(0);
    EXPECT_TRUE(dialog._lbl_fit_result->text().isEmpty());
    EXPECT_EQ(dialog._cols->value(), 10);
}

TEST(GridDialog, ShowsTheCanvasGridClampedAndAScaleOfZeroAsOne)
{
    Canvas canvas;
    // Three values lie outside what the dialog can show: 60 columns come back as 52, a zone width
    // of 900 as 800, and the scale of 0.0 as 1.0. The 5 rows and the height of 30 pass unchanged.
    canvas.apply_grid(60, 5, 900, 30, true, 0.0);
    canvas.show_zones = true;
    GridDialog dialog(&canvas);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zone Grid Settings"));
    const GridDialogValues v = dialog.values();
    EXPECT_EQ(std::tuple(v.cols, v.rows, v.zone_w, v.zone_h), std::tuple(52, 5, 800, 30));
    EXPECT_TRUE(v.auto_display_sizing);
    EXPECT_EQ(v.manual_scale, 1.0);
    EXPECT_TRUE(v.show_zones);
    EXPECT_TRUE(v.model_name.isEmpty());
    EXPECT_EQ(dialog._device_w->value(), 0);
    EXPECT_EQ(dialog._model_combo->count(), 1);  // no model database: the custom entry only
    EXPECT_EQ(dialog._model_combo->itemText(0), QStringLiteral("\u2014 Custom (enter below) \u2014"));
}

TEST(GridDialog, ModelPickerPreselectsByNameThenFollowsTheId)
{
    Canvas canvas;
    FakeModels db;
    // Entry 0 of the picker is the custom one, so model 1 stands at index 1 and model 2 at index
    // 2.
    db.models = List{Value(model(1, QStringLiteral("Dravel 15"), 1024, 768)),
                     Value(model(2, QStringLiteral("Marwen 7"), 1024, 600))};
    GridDialog dialog(&canvas, nullptr, QStringLiteral("Marwen 7"), db.source());
    ASSERT_EQ(dialog._model_combo->count(), 3);
    EXPECT_EQ(dialog._model_combo->itemText(2), QStringLiteral("Marwen 7 (1024 x 600)"));
    EXPECT_EQ(dialog._model_combo->currentIndex(), 2);
    // Preselected without a fit: its resolution shows, the counts stay.
    EXPECT_EQ(std::pair(dialog._device_w->value(), dialog._device_h->value()), std::pair(1024, 600));
    EXPECT_EQ(std::pair(dialog._cols->value(), dialog._rows->value()), std::pair(canvas.zone_cols, canvas.zone_rows));
    EXPECT_EQ(dialog._lbl_fit_result->text(), grid_fit_text(canvas.zone_cols, canvas.zone_rows, 35, 25, 1024, 600));
    EXPECT_EQ(dialog.values().model_name, QStringLiteral("Marwen 7"));

    // Choosing a model fills the device fields and fits.
    dialog._model_combo->setCurrentIndex(1);
    EXPECT_EQ(std::pair(dialog._device_w->value(), dialog._device_h->value()), std::pair(1024, 768));
    EXPECT_EQ(std::pair(dialog._cols->value(), dialog._rows->value()), std::pair(29, 30));
    // The custom entry leaves everything as it is.
    dialog._model_combo->setCurrentIndex(0);
    EXPECT_EQ(dialog._device_w->value(), 1024);
    EXPECT_TRUE(dialog.values().model_name.isEmpty());

    // After the manager the selection follows the id, also across a rename
    // that moves the model in the name order; a deleted model falls back to
    // the custom entry.
    dialog._model_combo->setCurrentIndex(1);
    // The rename swaps the two models, so keeping either the old index or the old name would lose
    // model 1. Its resolution changes as well, which lets the width check below tell a restored
    // selection from a fresh choice.
    db.on_manage = [&db] {
        db.models = List{Value(model(2, QStringLiteral("Marwen 7"), 1024, 600)),
                         Value(model(1, QStringLiteral("Zeta 15"), 1280, 800))};
    };
    dialog._on_manage_models();
    EXPECT_EQ(dialog._model_combo->currentIndex(), 2);
    EXPECT_EQ(dialog.values().model_name, QStringLiteral("Zeta 15"));
    EXPECT_EQ(dialog._device_w->value(), 1024);  // not refilled
    db.on_manage = [&db] { db.models = List{Value(model(2, QStringLiteral("Marwen 7"), 1024, 600))}; };
    dialog._on_manage_models();
    EXPECT_EQ(dialog._model_combo->currentIndex(), 0);

    // A saved name that matches no model (case differs) selects the custom entry.
    GridDialog other(&canvas, nullptr, QStringLiteral("marwen 7"), db.source());
    EXPECT_EQ(other._model_combo->currentIndex(), 0);
}

TEST_F(WindowTest, GridLabelAndToolbarBoxes)
{
    auto w = make_window();
    EXPECT_EQ(w->_lbl_grid->text(), QStringLiteral("Grid: 21\u00D717  (35\u00D725px)"));
    // The toolbar has no box for the model name, so this entry shows whether a column or row edit
    // keeps the settings it does not handle itself.
    w->_doc().grid_settings().set(QStringLiteral("hmi_model_name"), QStringLiteral("Marwen 7"));
    const qsizetype undo = w->_canvas->undo_stack().size();

    w->_spin_cols->setValue(30);
    w->_spin_rows->setValue(12);
    EXPECT_EQ(grid_json(*w), QStringLiteral(R"({"zone_cols": 30, "zone_rows": 12, "zone_w": 35, "zone_h": 25, )"
                                            R"("auto_display_sizing": false, "manual_scale": 1.0, )"
                                            R"("hmi_model_name": "Marwen 7"})"));
    EXPECT_EQ(w->_lbl_grid->text(), QStringLiteral("Grid: 30\u00D712  (35\u00D725px)"));
    // A grid change is a change of the project (the close autosave keeps it);
    // it is not an undo step.
    EXPECT_TRUE(w->_unsaved);
    EXPECT_EQ(w->_canvas->undo_stack().size(), undo);
}

// Zone visibility is a matter of view: it reaches the canvas in both directions but must not make
// the window ask about saving.
TEST_F(WindowTest, ShowGridZonesIsNotAChangeOfTheProject)
{
    auto w = make_window();
    w->_act_grid_toggle->setChecked(true);
    EXPECT_TRUE(w->_canvas->show_zones);
    w->_act_grid_toggle->setChecked(false);
    EXPECT_FALSE(w->_canvas->show_zones);
    EXPECT_FALSE(w->_unsaved);
}

TEST_F(WindowTest, ConfigureGridAppliesTheDialogAndMarksUnsaved)
{
    FakeModels db;
    db.models = List{Value(model(7, QStringLiteral("Marwen 7"), 1024, 600))};
    auto w = make_window(db.source());
    w->_doc().grid_settings().set(QStringLiteral("hmi_model_name"), QStringLiteral("Gone 5"));

    // Cancel changes nothing.
    const QString before = grid_json(*w);
    // No answer is queued for this first run, and it counts as Cancel.
    w->_act_grid_cfg->trigger();
    EXPECT_EQ(grid_json(*w), before);
    EXPECT_FALSE(w->_unsaved);

    prompter_.answer(RecordingPrompter::DialogAction([](QDialog* d) {
        auto* dialog = static_cast<GridDialog*>(d);
        EXPECT_EQ(dialog->_model_combo->currentIndex(), 0);  // the saved model no longer exists
        // Choosing the model fills in 1024x600 and fits with the old zone width of 35; the new
        // width of 40 then fits again, so the final counts rest on 40.
        dialog->_model_combo->setCurrentIndex(1);
        dialog->_zone_w->setValue(40);
        dialog->_auto_size->setChecked(true);
        dialog->_manual_scale->setValue(1.5);
        dialog->_show_zones->setChecked(true);
        return int(QDialog::Accepted);
    }));
    w->_act_grid_cfg->trigger();
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Zone Grid Settings"));
    // 1024 x 600 less what the Run-mode window takes, in whole zones.
    EXPECT_EQ(grid_json(*w), QStringLiteral(R"({"zone_cols": 24, "zone_rows": 19, "zone_w": 40, "zone_h": 25, )"
                                            R"("auto_display_sizing": true, "manual_scale": 1.5, )"
                                            R"("hmi_model_name": "Marwen 7"})"));
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(w->_act_grid_toggle->isChecked());
    EXPECT_TRUE(w->_canvas->show_zones);
    EXPECT_EQ(std::pair(w->_spin_cols->value(), w->_spin_rows->value()), std::pair(24, 19));
    EXPECT_EQ(w->_lbl_grid->text(), QStringLiteral("Grid: 24\u00D719  (40\u00D725px)"));
}

// The dialog, the toolbar and the document work in logical sizes, while the canvas draws zoomed
// ones. Reading a drawn size back as a logical one would shrink the grid with every edit made at
// half zoom.
TEST_F(WindowTest, GridEditedAtHalfZoomKeepsItsLogicalSize)
{
    auto w = make_window();
    CanvasTestAccess::set_zoom(*w->_canvas, 0.5);
    w->_canvas->apply_grid(21, 17, 35, 25);
    EXPECT_EQ(w->_lbl_grid->text(), QStringLiteral("Grid: 21\u00D717  (35\u00D725px)"));  // until a caller rewrites it

    // Accepting the dialog unchanged, then changing the columns on the toolbar.
    prompter_.answer(RecordingPrompter::DialogAction([](QDialog* d) {
        auto* dialog = static_cast<GridDialog*>(d);
        // At this zoom the zones are drawn 17.5x12.5, yet the dialog has to offer 35x25, or
        // accepting it untouched would store the smaller size.
        EXPECT_EQ(std::pair(dialog->_zone_w->value(), dialog->_zone_h->value()), std::pair(35, 25));
        return int(QDialog::Accepted);
    }));
    w->_act_grid_cfg->trigger();
    w->_spin_cols->setValue(22);

    EXPECT_EQ(std::pair(w->_canvas->logical_zone_w(), w->_canvas->logical_zone_h()), std::pair(35.0, 25.0));
    EXPECT_EQ(integer(Value(w->_doc().grid_settings()), u"zone_w"), 35);
    EXPECT_EQ(integer(Value(w->_doc().grid_settings()), u"zone_h"), 25);
    // The label shows what is drawn: 17.5 and 12.5 pixels, halves to even.
    EXPECT_EQ(w->_lbl_grid->text(), QStringLiteral("Grid: 22\u00D717  (18\u00D712px)"));
}

}  // namespace
}  // namespace hmi::test

// The tool blocks of a camera's "Vision Processing" group: what each enable
// box and counting method shows, the status texts, the Clear buttons, and
// which edits reach the other selected cameras.
#include "panel_fixture.h"

#include "core/json.h"
#include "properties/camera_vision_rows.h"
#include "widgets/types/camera_widget.h"

#include <QDoubleSpinBox>

namespace hmi::test {
namespace {

// Drives the tool rows of a camera's "Vision Processing" group through the panel and compares what
// is visible with what the camera stores. A test makes cameras with camera(), shows one with
// build(), then operates boxes and buttons found by their labels and reads the result through
// key(). build() has to run before visible(), because it sets the form layout that visible()
// reads. The `changes` counter tells whether the panel reported an edit. The status text functions
// are also called directly, without a form.
class CameraVisionRowsTest : public PanelTest {
protected:
    // The extra keys are set after source_type, so an entry for that key in `keys` would replace
    // the USB default.
    HMIWidget* camera(std::initializer_list<Dict::Entry> keys = {}, QPoint pos = {100, 100})
    {
        HMIWidget* w = adopt(new widgets::CameraWidget, pos);
        set_key(w, QStringLiteral("source_type"), QStringLiteral("USB Camera"));
        for (const auto& [k, v] : keys)
            set_key(w, k, v);
        return w;
    }
    // Shows `w`: the camera section's "Vision Processing" group holds the rows.
    void build(HMIWidget* w)
    {
        show(w);
        QGroupBox* g = group(QStringLiteral("Vision Processing"));
        // A failed ASSERT returns from build() alone. The test body would go on with gf still null
        // or left from an earlier call.
        ASSERT_NE(g, nullptr);
        gf = qobject_cast<QFormLayout*>(g->layout());
    }
    // The labels of the visible tool rows ("*" for a full-width row), between
    // the group's hint line and its processing rows.
    QStringList visible() const
    {
        QStringList out;
        const QStringList labels = row_labels(group(QStringLiteral("Vision Processing")));
        // Without a "Process:" row indexOf() gives -1, the loop does not run and the result is
        // empty, so comparisons with a row list fail.
        const int end = static_cast<int>(labels.indexOf(QStringLiteral("Process:")));
        // The same i indexes the labels and the form rows, so row_labels() has to list hidden rows
        // too, in form order.
        for (int i = 1; i < end; ++i) {
            if (gf->isRowVisible(i))
                out << labels[i];
        }
        return out;
    }
    QLabel* status(const QString& label) const
    {
        QWidget* f = field<QWidget>(QStringLiteral("Vision Processing"), label);
        auto* l = qobject_cast<QLabel*>(f);
        // A status text is either the field itself or a label inside a container that also holds
        // buttons or the like. `label` must name an existing row, because f is used without a
        // check.
        return l ? l : f->findChild<QLabel*>();
    }
    QCheckBox* box(const QString& text) const { return check(QStringLiteral("Vision Processing"), text); }
    // Null until build() has found the group.
    QFormLayout* gf = nullptr;
};

TEST_F(CameraVisionRowsTest, BuildingWritesNothingAndEachBoxShowsItsRows)
{
    HMIWidget* w = camera();
    // Taken before the form exists, so a default written into the camera while the rows are made
    // shows up as a difference.
    const QString before = json_dump(Value(w->to_dict()), -1);
    build(w);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(json_dump(Value(w->to_dict()), -1), before);
    EXPECT_EQ(visible(), (QStringList{"*", "*", "*", "*", "*"}));  // the five check boxes alone

    struct Case {
        const char* box;
        const char* key;
        // Tool rows the box adds while it is ticked, without the five boxes: 6 for colour means 11
        // visible rows.
        int rows;
    };
    for (const Case& c : {Case{"Enable Color Detection", "vision_color_enabled", 6},
                          Case{"Enable Distance Measurement", "vision_distance_enabled", 8},
                          Case{"Enable OCR (Text/Number Reading)", "vision_ocr_enabled", 10},
                          Case{"Enable Barcode / QR Code Reading", "vision_barcode_enabled", 4}}) {
        changes = 0;
        box(c.box)->setChecked(true);
        EXPECT_EQ(key(w, c.key), Value(true)) << c.box;
        EXPECT_EQ(visible().size(), 5 + c.rows) << c.box;
        EXPECT_EQ(changes, 1) << c.box;
        // Unticking restores the five boxes before the next case, so each count belongs to a
        // single tool.
        box(c.box)->setChecked(false);
        EXPECT_EQ(visible().size(), 5) << c.box;
    }
}

TEST_F(CameraVisionRowsTest, CountingRowsFollowTheMethod)
{
    HMIWidget* w = camera({{"vision_count_enabled", true}});
    build(w);
    const QString sym = QString::fromUtf16(u"Symbol match \u2265 (%):");
    const QString area = QString::fromUtf16(u"Min. area (px\u00b2):");
    struct Case {
        const char* source;
        // Labels expected between the counting box and the next box, in form order. An empty
        // string is a row without label text.
        QStringList rows;
    };
    const std::vector<Case> cases{
        {"By Target Color", {"Detect by:", area, "Count tag:", "Region:", ""}},
        {"By Contrast", {"Detect by:", "*", area, "Count tag:", "Region:", ""}},
        {"By Shape", {"Detect by:", "Shape:", "*", area, "Count tag:", "Region:", ""}},
        {"By Symbol", {"Detect by:", area, "Count tag:", "Region:", "", "Symbol:", "", sym}},
    };
    auto* source = field<QComboBox>("Vision Processing", "Detect by:");
    // One combo box runs through all the cases, so each step also checks that the previous
    // method's rows are hidden again. The first method is what a new camera already holds, so that
    // step checks the starting state.
    for (const Case& c : cases) {
        source->setCurrentText(c.source);
        EXPECT_EQ(key(w, "count_source"), Value(c.source));
        // The colour box, the counting box and its rows, then the three other boxes.
        EXPECT_EQ(visible(), (QStringList{"*", "*"} + c.rows + QStringList{"*", "*", "*"})) << c.source;
    }
    // Hiding the rows must not reset the method. The loop ended on "By Symbol", so ticking the box
    // again brings back its 8 rows.
    box("Enable Object Counting")->setChecked(false);
    EXPECT_EQ(visible().size(), 5);
    box("Enable Object Counting")->setChecked(true);
    EXPECT_EQ(visible().size(), 5 + 8);  // the symbol rows again, for "By Symbol"
    EXPECT_EQ(status("Symbol:")->text(), "Not taught yet");
}

TEST_F(CameraVisionRowsTest, StatusTexts)
{
    const QString region = QString::fromUtf16(u"320\u00d7240px at (10, 20)");
    // Stored keys with the two texts expected from them. The scale 0.123456 is rounded to five
    // decimals, 0.12346. In the second case the width is 320 but the height 0, which counts as
    // unset, and a scale of -1 counts as no calibration. The third case sets no region keys.
    for (const auto& [keys, expected_region, expected_calibration] :
         std::vector<std::tuple<Dict, QString, QString>>{
             {Dict{{"count_roi_x", 10}, {"count_roi_y", 20}, {"count_roi_w", 320}, {"count_roi_h", 240},
                   {"distance_mm_per_px", 0.123456}},
              region, "Calibrated: 0.12346 mm/px"},
             {Dict{{"count_roi_x", 10}, {"count_roi_w", 320}, {"count_roi_h", 0}, {"distance_mm_per_px", -1}},
              "Whole frame (unset)", "Not calibrated yet"},
             {Dict{{"distance_mm_per_px", 0.5}}, "Whole frame (unset)", "Calibrated: 0.50000 mm/px"},
         }) {
        HMIWidget* w = camera();
        for (const auto& [k, v] : keys)
            set_key(w, k, v);
        EXPECT_EQ(camera_region_status_text(*w, "count_roi_"), expected_region);
        EXPECT_EQ(camera_calibration_status_text(*w), expected_calibration);
    }
    HMIWidget* w = camera({{"distance_symbol_a_image", "QUJD"}});
    EXPECT_EQ(camera_taught_status_text(*w, "distance_symbol_a_image"), "Taught");
    EXPECT_EQ(camera_taught_status_text(*w, "distance_symbol_b_image"), "Not taught yet");
}

TEST_F(CameraVisionRowsTest, ClearButtonsAndWhatReachesTheOtherCameras)
{
    // Both cameras start from the same keys, so a difference between them at the end comes from an
    // edit that stayed on the shown one.
    const std::initializer_list<Dict::Entry> keys{{"vision_count_enabled", true},  {"vision_ocr_enabled", true},
                                                  {"vision_distance_enabled", true}, {"count_roi_x", 10},
                                                  {"count_roi_y", 20},              {"count_roi_w", 320},
                                                  {"count_roi_h", 240},             {"ocr_roi_w", 120},
                                                  {"ocr_roi_h", 40},                {"distance_mm_per_px", 0.5},
                                                  {"distance_symbol_a_image", "QUJD"}};
    HMIWidget* w = camera(keys);
    HMIWidget* other = camera(keys, {400, 100});
    select({w, other});
    build(w);
    // The language box turns editable once shown.
    panel.show();
    settle();
    // "xyz" below needs an editable box: otherwise setCurrentText() ignores a text that is not in
    // the list.
    ASSERT_TRUE(field<QComboBox>("Vision Processing", "Language:")->isEditable());

    // Value rows reach every selected camera.
    field<QSpinBox>("Vision Processing", "Tolerance (%):")->setValue(35);
    type_and_finish(field<QLineEdit>("Vision Processing", "Count tag:"), "Parts");
    field<QComboBox>("Vision Processing", "Language:")->setCurrentText("deu");
    field<QComboBox>("Vision Processing", "Language:")->setCurrentText("xyz");  // typed, outside the list
    type_and_finish(field<QLineEdit>("Vision Processing", "Allowed chars:"), " 0123 ");
    for (HMIWidget* c : {w, other}) {
        EXPECT_EQ(key(c, "color_tolerance"), Value(35));
        EXPECT_EQ(key(c, "count_tag"), Value("Parts"));
        EXPECT_EQ(key(c, "ocr_language"), Value("xyz"));
        EXPECT_EQ(key(c, "ocr_whitelist"), Value(" 0123 "));
    }

    // Enable boxes, the method, the shape and Clear stay on the shown one.
    box("Enable Barcode / QR Code Reading")->setChecked(true);
    field<QComboBox>("Vision Processing", "Detect by:")->setCurrentText("By Shape");
    field<QComboBox>("Vision Processing", "Shape:")->setCurrentText("Circle");
    QList<QPushButton*> clears;
    // The region buttons share one caption and are told apart by their order. Comparing the whole
    // text keeps "Clear Calibration" out.
    for (QPushButton* b : group("Vision Processing")->findChildren<QPushButton*>()) {
        if (b->text() == "Clear")
            clears << b;
    }
    ASSERT_EQ(clears.size(), 2);  // count region, OCR region
    clears[0]->click();
    clears[1]->click();
    button("Vision Processing", "Clear Calibration")->click();
    EXPECT_EQ(key(w, "vision_barcode_enabled"), Value(true));
    EXPECT_EQ(key(w, "count_source"), Value("By Shape"));
    EXPECT_EQ(key(w, "count_shape"), Value("Circle"));
    for (const char* k : {"count_roi_x", "count_roi_y", "count_roi_w", "count_roi_h", "ocr_roi_w", "ocr_roi_h"})
        EXPECT_EQ(key(w, k), Value(0)) << k;
    EXPECT_EQ(key(w, "distance_mm_per_px"), Value(0.0));
    // Clearing the calibration resets the scale but leaves the taught symbol image in place.
    EXPECT_EQ(key(w, "distance_symbol_a_image"), Value("QUJD"));
    EXPECT_EQ(panel.findChild<QLabel*>("lbl_ocr_region")->text(), "Whole frame (unset)");
    EXPECT_EQ(panel.findChild<QLabel*>("lbl_distance_calibration")->text(), "Not calibrated yet");
    EXPECT_EQ(status("Region:")->text(), "Whole frame (unset)");
    // The values 320 and 0.5 come from the starting keys. The barcode box and the method were not
    // among those keys, so here the camera's defaults are expected.
    EXPECT_EQ(key(other, "vision_barcode_enabled"), Value(false));
    EXPECT_EQ(key(other, "count_source"), Value("By Target Color"));
    EXPECT_EQ(key(other, "count_roi_w"), Value(320));
    EXPECT_EQ(key(other, "distance_mm_per_px"), Value(0.5));
}

}  // namespace
}  // namespace hmi::test

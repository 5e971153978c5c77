/*
 * Builds the check boxes, fields and status rows of the five vision tools and switches rows on and
 * off as the boxes are ticked. One shared Section holds the panel, the widget, the form and each
 * block's row places; the handlers that need it keep it alive by capturing the shared pointer.
 * Every block appends its rows and records their places, and visibility is set only after all five
 * exist. Fields made by the panel's row helpers get their key there, while the handlers written
 * here store the value first and then announce it through apply_nothing().
 */
#include "properties/camera_vision_rows.h"

#include "core/pycompat.h"
#include "properties/camera_sections.h"
#include "properties/properties_panel.h"
#include "properties/widget_record_access.h"
#include "vision/shapes.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/camera_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <QEvent>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace hmi {

using widgets::HMIWidget;

namespace {

const QString CLEAR_SS = QStringLiteral(
    "background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; border-radius:3px; padding:1px 6px; "
    "font-size:9pt;");
const QString STATUS_SS = QStringLiteral("color:#1e2d4a; font-size:9pt;");

// A missing or non-numeric value counts as 0.0, which the calibration text then reports as not
// calibrated.
double number(const HMIWidget& w, const QString& key)
{
    return record_value(w, key).to_double().value_or(0.0);
}

// The rows of one block, by their place in the form (rows are only ever
// appended, so a place stays the row's).
struct Rows {
    // Must be set before the first take_last(); each block does so before it adds any row.
    QFormLayout* form = nullptr;
    std::vector<int> places;
    // Records only the form's last row, so it has to follow each append at once. With 12 rows in
    // the form it stores 11. A row appended without this call stays visible when the block is
    // switched off.
    void take_last() { places.push_back(form->rowCount() - 1); }
    void show(bool v) const
    {
        for (int row : places)
            form->setRowVisible(row, v);
    }
};

// What the handlers of one section share: the widget, the panel and the
// form, the row lists and the rows that follow the counting method.
struct Section {
    // Also the context object of the connections made through this struct, so those handlers stop
    // when the panel is destroyed.
    PropertiesPanel* panel = nullptr;
    // Turns null when the widget is destroyed. Handlers run long after the build, so they test it
    // before use, while the building code dereferences it directly and needs a live widget.
    QPointer<HMIWidget> w;
    QFormLayout* form = nullptr;
    Rows color, count, distance, ocr, barcode;
    // Places of the two single rows that depend on the counting method; -1 until add_count_block()
    // has added them, so update_count_method_rows() may run only after that.
    int shape_row = -1, invert_row = -1;
    // Rows shown for "By Symbol" alone: the taught status, its hint and the match threshold. They
    // are in `count` as well, so unticking the block hides them too.
    std::vector<int> symbol_rows;

    // Changes the record only. The caller follows up with apply_nothing(), once after all its keys
    // are written, so four region keys make one announced change.
    void set_directly(const QString& key, const Value& v) const
    {
        if (w)
            set_record_value(*w, key, v);
    }
    // Refreshes the widget and announces the change without copying
    // anything to the other selected widgets.
    void apply_nothing() const { panel->_apply([] {}); }

    void update_count_method_rows() const
    {
        if (!w)
            return;
        // Reads the record and not the combo box, so a handler must store the new method before
        // calling this. For "By Contrast" the invert row shows while the shape and symbol rows
        // hide; "By Shape" shows shape and invert; "By Symbol" shows only the symbol rows.
        const QString source = record_value(*w, QStringLiteral("count_source")).to_text();
        form->setRowVisible(shape_row, source == u"By Shape");
        form->setRowVisible(invert_row, source == u"By Contrast" || source == u"By Shape");
        for (int row : symbol_rows)
            form->setRowVisible(row, source == u"By Symbol");
    }
    void show_count_rows(bool v) const
    {
        // Shows every row first and then hides those the current method does not use. When the
        // block is switched off the second step is skipped, since it would bring method rows back
        // under an unticked box.
        count.show(v);
        if (v)
            update_count_method_rows();
    }
};

// `show` is a plain function pointer, so the lambdas passed in capture nothing and work on the
// Section they are given. That lets counting pass show_count_rows() where the other blocks pass a
// simple Rows::show().
QCheckBox* enable_box(const std::shared_ptr<Section>& s, const QString& text, const QString& key,
                      void (*show)(const Section&, bool))
{
    auto* box = new QCheckBox(text, s->form->parentWidget());
    // Set before the signal is connected, so showing the stored state does not write it back. The
    // box itself is not put in a row list: it has to stay visible to switch the block on again.
    box->setChecked(s->w && record_value(*s->w, key).truthy());
    s->form->addRow(box);
    QObject::connect(box, &QCheckBox::toggled, s->panel, [s, key, show](bool v) {
        s->set_directly(key, v);
        show(*s, v);
        s->apply_nothing();
    });
    return box;
}

// Adds a tag field that starts with the stored name and writes through the panel's key setter. It
// dereferences the widget, so it is for build time only.
void tag_row(const std::shared_ptr<Section>& s, Rows& rows, const QString& label, const QString& key)
{
    PropertiesPanel& p = *s->panel;
    p._tag_row(s->form, label, value_text(record_value(*s->w, key)),
               [set = p._key_setter(s->w, key)](const QString& text) { set(text); }, p.browse_fn());
    rows.take_last();
}

// With a null `rows` the hint belongs to no block and stays visible whatever is ticked.
void hint_row(const std::shared_ptr<Section>& s, Rows* rows, const QString& text)
{
    s->form->addRow(QString(), s->panel->_hint_label(text, s->form->parentWidget()));
    if (rows)
        rows->take_last();
}

// A status label with a red "Clear" button beside it.
QLabel* region_row(const std::shared_ptr<Section>& s, Rows& rows, const QString& label, const QString& text)
{
    // The label and the button share one field widget, so the pair takes a single form row and one
    // recorded place hides both. Only the label is returned; the caller fetches the button with
    // last_button() before it appends another row.
    auto* row = new QWidget(s->form->parentWidget());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto* status = new QLabel(text, row);
    status->setStyleSheet(STATUS_SS);
    status->setWordWrap(true);
    // Ignored makes the layout disregard the text's own width, so a long status wraps instead of
    // widening the panel.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(status, 1);
    auto* clear = new QPushButton(QStringLiteral("Clear"), row);
    clear->setStyleSheet(CLEAR_SS);
    h->addWidget(clear);
    PropertiesPanel::_add_row(s->form, label, row);
    rows.take_last();
    return status;
}

// Runs `make` on the combo box when it is first shown.
class EditableOnShow : public QObject {
public:
    // The combo box becomes the parent, so the filter is deleted with it. The caller still has to
    // install the filter, and on this combo box only, because eventFilter() casts the watched
    // object without checking.
    EditableOnShow(QComboBox* combo, std::function<void(QComboBox*)> make) : QObject(combo), make_(std::move(make))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && make_) {
            auto* combo = static_cast<QComboBox*>(watched);
            combo->removeEventFilter(this);
            // Empties make_ before the call, so if making the box editable causes another show
            // event, the work does not run twice. The function taken out lives until the call has
            // returned.
            std::exchange(make_, {})(combo);
        }
        // The show event goes on to the combo box in every case; the filter only uses it as a
        // trigger.
        return false;
    }

private:
    std::function<void(QComboBox*)> make_;
};

// Looks in the field of the form's last row and returns the first button inside it, or null when
// that row has no field widget or no button child. A row appended in between would make it search
// the wrong place.
QPushButton* last_button(QFormLayout* form)
{
    QLayoutItem* item = form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole);
    QWidget* field = item ? item->widget() : nullptr;
    return field ? field->findChild<QPushButton*>() : nullptr;
}

// Zeroes the four keys of one region: "count_roi_" gives count_roi_x, count_roi_y, count_roi_w and
// count_roi_h. A width or height of 0 is what the status text reads as unset, so the label is
// refreshed after the writes and falls back to "Whole frame (unset)".
void clear_region(const std::shared_ptr<Section>& s, const QString& prefix, QLabel* status)
{
    for (const char* k : {"x", "y", "w", "h"})
        s->set_directly(prefix + QLatin1String(k), 0);
    if (s->w)
        status->setText(camera_region_status_text(*s->w, prefix));
    s->apply_nothing();
}

// Each append is followed by its own take_last(), except for the tag rows, where tag_row() does
// it. A new row needs one or the other to follow the check box.
void add_color_block(const std::shared_ptr<Section>& s)
{
    PropertiesPanel& p = *s->panel;
    QFormLayout* g = s->form;
    HMIWidget* w = s->w;
    s->color.form = g;
    enable_box(s, QStringLiteral("Enable Color Detection"), QStringLiteral("vision_color_enabled"),
               [](const Section& sec, bool v) { sec.color.show(v); });
    PropertiesPanel::_add_row(g, QStringLiteral("Target color:"),
                              p._color_button(w, QStringLiteral("color_target"), [](HMIWidget& t) { t.update(); },
                                              QStringLiteral("#ff0000"), g->parentWidget()));
    s->color.take_last();
    p._int_row(g, QStringLiteral("Tolerance (%):"), w, QStringLiteral("color_tolerance"), 20, 0, 100);
    s->color.take_last();
    p._double_row(g, QStringLiteral("Match \u2265 (%):"), w, QStringLiteral("color_match_threshold"), 10.0, 0, 100,
                  1.0);
    s->color.take_last();
    tag_row(s, s->color, QStringLiteral("Coverage tag:"), QStringLiteral("color_coverage_tag"));
    tag_row(s, s->color, QStringLiteral("Match tag:"), QStringLiteral("color_match_tag"));
    tag_row(s, s->color, QStringLiteral("Color name tag:"), QStringLiteral("color_name_tag"));
}

// Adds the rows shared by all counting methods along with those of single methods, and notes the
// places of the latter. The form keeps all of them at all times; changing the method only alters
// which are visible.
void add_count_block(const std::shared_ptr<Section>& s)
{
    PropertiesPanel& p = *s->panel;
    QFormLayout* g = s->form;
    HMIWidget* w = s->w;
    s->count.form = g;
    enable_box(s, QStringLiteral("Enable Object Counting"), QStringLiteral("vision_count_enabled"),
               [](const Section& sec, bool v) { sec.show_count_rows(v); });

    QComboBox* source = p._styled_combo(widgets::COUNT_SOURCES, g->parentWidget());
    // findText() gives -1 for a text that is not in the list, and max() turns that into the first
    // entry. The change handlers are connected at the end of this function, so this selection does
    // not overwrite the stored text.
    source->setCurrentIndex(std::max(0, source->findText(record_value(*w, QStringLiteral("count_source")).to_text())));
    PropertiesPanel::_add_row(g, QStringLiteral("Detect by:"), source);
    s->count.take_last();

    // "Any" comes before the known shapes, so an empty or unknown stored shape also shows as "Any"
    // through the index 0 fallback below.
    QStringList shapes{QStringLiteral("Any")};
    for (QLatin1StringView k : vision::SHAPE_KINDS)
        shapes << QString(k);
    QComboBox* shape = p._styled_combo(shapes, g->parentWidget());
    shape->setCurrentIndex(std::max(0, shape->findText(record_value(*w, QStringLiteral("count_shape")).to_text())));
    shape->setToolTip(QStringLiteral(
        "Classifies each detected blob by its geometric form (vertex count + circularity) and keeps only the ones "
        "matching this shape -- \"Any\" counts every blob regardless of shape."));
    PropertiesPanel::_add_row(g, QStringLiteral("Shape:"), shape);
    s->count.take_last();
    // Taken right after take_last(), while the shape row is still the last recorded place; the
    // invert and symbol rows are picked out the same way.
    s->shape_row = s->count.places.back();

    p._check_row(g, QString(), QStringLiteral("Invert (light objects on dark background)"), w,
                 QStringLiteral("count_invert"), false);
    s->count.take_last();
    s->invert_row = s->count.places.back();
    p._int_row(g, QStringLiteral("Min. area (px\u00b2):"), w, QStringLiteral("count_min_area"), 200, 1, 500000);
    s->count.take_last();
    tag_row(s, s->count, QStringLiteral("Count tag:"), QStringLiteral("count_tag"));

    QLabel* region = region_row(s, s->count, QStringLiteral("Region:"),
                                camera_region_status_text(*w, QStringLiteral("count_roi_")));
    // Has to come before the hint row below, because last_button() searches whichever row is last
    // in the form.
    QObject::connect(last_button(g), &QPushButton::clicked, s->panel,
                     [s, region] { clear_region(s, QStringLiteral("count_roi_"), region); });
    hint_row(s, &s->count,
             QStringLiteral("Set by dragging on the live feed -- click \"\U0001F536 Count Region\u2026\" on the widget "
                            "itself in Run mode. Leave unset to count across the whole frame."));

    // The status is worked out once, while the form is built. No handler here changes this label,
    // unlike the region label, which its Clear button updates.
    PropertiesPanel::_add_row(
        g, QStringLiteral("Symbol:"),
        p._hint_label(camera_taught_status_text(*w, QStringLiteral("count_symbol_image")), g->parentWidget()));
    s->count.take_last();
    s->symbol_rows.push_back(s->count.places.back());
    hint_row(s, &s->count,
             QStringLiteral("Set by dragging tightly around the symbol/icon/logo on the live feed -- click "
                            "\"\U0001F537 Teach Symbol\u2026\" on the widget itself in Run mode."));
    s->symbol_rows.push_back(s->count.places.back());
    QDoubleSpinBox* symbol_match = p._double_row(g, QStringLiteral("Symbol match \u2265 (%):"), w,
                                                 QStringLiteral("count_symbol_threshold"), 70.0, 0, 100, 1.0);
    symbol_match->setToolTip(QStringLiteral(
        "Minimum match % (normalized cross-correlation) for a position to count as an instance of the taught "
        "symbol."));
    s->count.take_last();
    s->symbol_rows.push_back(s->count.places.back());

    // The order matters: store the method, let update_count_method_rows() read it back, then
    // announce the change.
    QObject::connect(source, &QComboBox::currentTextChanged, s->panel, [s](const QString& text) {
        s->set_directly(QStringLiteral("count_source"), text);
        s->update_count_method_rows();
        s->apply_nothing();
    });
    QObject::connect(shape, &QComboBox::currentTextChanged, s->panel, [s](const QString& text) {
        s->set_directly(QStringLiteral("count_shape"), text);
        s->apply_nothing();
    });
}

// The two symbols use separate image keys but share one match threshold. Calibration is a single
// factor in mm per pixel, and the button here can only reset it, not set it.
void add_distance_block(const std::shared_ptr<Section>& s)
{
    PropertiesPanel& p = *s->panel;
    QFormLayout* g = s->form;
    HMIWidget* w = s->w;
    s->distance.form = g;
    QCheckBox* box = enable_box(s, QStringLiteral("Enable Distance Measurement"),
                                QStringLiteral("vision_distance_enabled"),
                                [](const Section& sec, bool v) { sec.distance.show(v); });
    box->setToolTip(QStringLiteral(
        "Measures the real-world distance between two INDEPENDENTLY taught reference features (Symbol A, Symbol B) "
        "-- e.g. two marks on a part -- not two instances of the same Object Counting symbol."));
    // Both status rows come from one loop over label and key, so they cannot drift apart in how
    // they are built or recorded.
    for (const auto& [label, key] : {std::pair{"Symbol A:", "distance_symbol_a_image"},
                                     std::pair{"Symbol B:", "distance_symbol_b_image"}}) {
        PropertiesPanel::_add_row(
            g, QString::fromLatin1(label),
            p._hint_label(camera_taught_status_text(*w, QString::fromLatin1(key)), g->parentWidget()));
        s->distance.take_last();
    }
    hint_row(s, &s->distance,
             QStringLiteral("Set by dragging tightly around each reference feature on the live feed -- click "
                            "\"\U0001F537 Teach Symbol A\u2026\" / \"Teach Symbol B\u2026\" on the widget itself in "
                            "Run mode."));
    QDoubleSpinBox* match = p._double_row(g, QStringLiteral("Match \u2265 (%):"), w,
                                          QStringLiteral("distance_symbol_threshold"), 70.0, 0, 100, 1.0);
    match->setToolTip(QStringLiteral(
        "Minimum match % (normalized cross-correlation) for either symbol's single BEST match anywhere in the frame "
        "to count as \"found\" this frame."));
    s->distance.take_last();
    QLabel* calibration = p._hint_label(camera_calibration_status_text(*w), g->parentWidget());
    calibration->setObjectName(QStringLiteral("lbl_distance_calibration"));
    PropertiesPanel::_add_row(g, QStringLiteral("Calibration:"), calibration);
    s->distance.take_last();
    hint_row(s, &s->distance,
             QStringLiteral("Set by clicking two points a known distance apart on the live feed -- click "
                            "\"\U0001F4CF Calibrate Distance\u2026\" on the widget itself in Run mode."));
    auto* clear = new QPushButton(QStringLiteral("Clear Calibration"), g->parentWidget());
    clear->setStyleSheet(CLEAR_SS);
    g->addRow(QString(), clear);
    s->distance.take_last();
    // Writes 0.0, which camera_calibration_status_text() reports as "Not calibrated yet". The
    // label is set from the record after the write, so it shows what is stored.
    QObject::connect(clear, &QPushButton::clicked, s->panel, [s, calibration] {
        s->set_directly(QStringLiteral("distance_mm_per_px"), 0.0);
        if (s->w)
            calibration->setText(camera_calibration_status_text(*s->w));
        s->apply_nothing();
    });
    tag_row(s, s->distance, QStringLiteral("Distance tag:"), QStringLiteral("distance_tag"));
}

// Fields use the panel's row helpers, apart from the language box, which starts as a plain list
// and becomes editable when first shown, and the region row with its Clear button.
void add_ocr_block(const std::shared_ptr<Section>& s)
{
    PropertiesPanel& p = *s->panel;
    QFormLayout* g = s->form;
    HMIWidget* w = s->w;
    s->ocr.form = g;
    enable_box(s, QStringLiteral("Enable OCR (Text/Number Reading)"), QStringLiteral("vision_ocr_enabled"),
               [](const Section& sec, bool v) { sec.ocr.show(v); });
    hint_row(s, &s->ocr,
             QStringLiteral("Requires Tesseract-OCR installed separately (not bundled) -- see the on-widget overlay "
                            "for a clear error if it's missing."));
    QComboBox* language = p._styled_combo(widgets::OCR_LANGUAGES, g->parentWidget());
    // A record without the key reads as "eng". The text is also captured for the deferred step
    // below, because the list may not contain it.
    const QString stored = record_value(*w, QStringLiteral("ocr_language"), QStringLiteral("eng")).to_text();
    // An unlisted language shows the first entry for now. Nothing is connected yet, so the record
    // keeps its own text.
    language->setCurrentIndex(std::max(0, language->findText(stored)));
    PropertiesPanel::_add_row(g, QStringLiteral("Language:"), language);
    s->ocr.take_last();
    // Making a combo box editable builds its list; that waits until the row
    // is first shown, so a form that never shows it builds none.
    auto* lazy = new EditableOnShow(language, [stored, set = p._key_setter(w, QStringLiteral("ocr_language"))](
                                                  QComboBox* combo) {
        // Editable comes first, since only then can setCurrentText() show a text that is not in
        // the list. The signal is connected last, so restoring the stored language is not taken
        // for an edit and written back.
        combo->setEditable(true);
        combo->setCurrentText(stored);
        QObject::connect(combo, &QComboBox::currentTextChanged, combo, [set](const QString& text) { set(text); });
    });
    // Installed while the row is being built, so the first show event, whether at once or after
    // the block is ticked later, does trigger the change.
    language->installEventFilter(lazy);
    p._text_row(g, QStringLiteral("Allowed chars:"), w, QStringLiteral("ocr_whitelist"))
        ->setPlaceholderText(QStringLiteral("blank = any character"));
    s->ocr.take_last();
    p._int_row(g, QStringLiteral("Min. confidence (%):"), w, QStringLiteral("ocr_min_confidence"), 60, 0, 100);
    s->ocr.take_last();
    tag_row(s, s->ocr, QStringLiteral("Text tag:"), QStringLiteral("ocr_text_tag"));
    p._text_row(g, QStringLiteral("Match text contains:"), w, QStringLiteral("ocr_match_text"))
        ->setPlaceholderText(QStringLiteral("blank = don't check"));
    s->ocr.take_last();
    tag_row(s, s->ocr, QStringLiteral("Match tag:"), QStringLiteral("ocr_match_tag"));
    p._text_row(g, QStringLiteral("Tesseract path:"), w, QStringLiteral("ocr_tesseract_path"))
        ->setPlaceholderText(QStringLiteral("blank = use PATH, e.g. C:\\Program Files\\Tesseract-OCR\\tesseract.exe"));
    s->ocr.take_last();
    QLabel* region =
        region_row(s, s->ocr, QStringLiteral("Region:"), camera_region_status_text(*w, QStringLiteral("ocr_roi_")));
    region->setObjectName(QStringLiteral("lbl_ocr_region"));
    QObject::connect(last_button(g), &QPushButton::clicked, s->panel,
                     [s, region] { clear_region(s, QStringLiteral("ocr_roi_"), region); });
    hint_row(s, &s->ocr,
             QStringLiteral("Set by dragging on the live feed -- click \"\U0001F50D OCR Region\u2026\" on the widget "
                            "itself in Run mode. Strongly recommended over leaving it unset (whole frame): Tesseract "
                            "almost never finds text reliably in a normal busy camera scene."));
}

// Has no field of its own besides three tags, so hint_row() and tag_row() record every place and
// no take_last() is needed here.
void add_barcode_block(const std::shared_ptr<Section>& s)
{
    s->barcode.form = s->form;
    enable_box(s, QStringLiteral("Enable Barcode / QR Code Reading"), QStringLiteral("vision_barcode_enabled"),
               [](const Section& sec, bool v) { sec.barcode.show(v); });
    hint_row(s, &s->barcode,
             QStringLiteral("Needs the barcode reader, built on the ZBar library: on Windows it comes with the panel, "
                            "on a Linux panel install the ZBar shared library with the distribution's package "
                            "manager. Several codes in one frame are all detected, but the Data and Type tags show "
                            "only the first one; both tags are cleared to empty text once no code is in the frame."));
    tag_row(s, s->barcode, QStringLiteral("Data tag:"), QStringLiteral("barcode_data_tag"));
    tag_row(s, s->barcode, QStringLiteral("Type tag:"), QStringLiteral("barcode_type_tag"));
    tag_row(s, s->barcode, QStringLiteral("Count tag:"), QStringLiteral("barcode_count_tag"));
}

}  // namespace

QString camera_region_status_text(const HMIWidget& w, const QString& prefix)
{
    const Value rw = record_value(w, prefix + u'w');
    const Value rh = record_value(w, prefix + u'h');
    // Both sizes must be above 0, so a width of 320 with a height of 0 still reads as the whole
    // frame. With x 10, y 20, width 320 and height 240 the text is "320×240px at (10, 20)".
    if (!(rw.to_double().value_or(0) > 0 && rh.to_double().value_or(0) > 0))
        return QStringLiteral("Whole frame (unset)");
    return value_text(rw) + u'\u00d7' + value_text(rh) + QStringLiteral("px at (") +
           value_text(record_value(w, prefix + u'x')) + QStringLiteral(", ") +
           value_text(record_value(w, prefix + u'y')) + u')';
}

QString camera_taught_status_text(const HMIWidget& w, const QString& image_key)
{
    // Tests only whether an image text is stored. It does not decode it, so "Taught" does not
    // prove that the image can be read.
    return record_value(w, image_key).to_text().isEmpty() ? QStringLiteral("Not taught yet") : QStringLiteral("Taught");
}

QString camera_calibration_status_text(const HMIWidget& w)
{
    const double f = number(w, QStringLiteral("distance_mm_per_px"));
    // Written as a negated comparison so that NaN, like zero and negative factors, also counts as
    // not calibrated.
    if (!(f > 0))
        return QStringLiteral("Not calibrated yet");
    return QStringLiteral("Calibrated: ") + format_fixed(f, 5) + QStringLiteral(" mm/px");
}

// `w` must be a live widget, and `gf_vis` needs a parent widget for the fields. Row places are
// absolute, so rows may be appended to the form afterwards, but inserting one above these would
// make the recorded places point at the wrong rows.
void add_camera_vision_rows(PropertiesPanel& panel, QFormLayout* gf_vis, HMIWidget* w)
{
    auto s = std::make_shared<Section>();
    s->panel = &panel;
    s->w = w;
    s->form = gf_vis;
    add_color_block(s);
    add_count_block(s);
    add_distance_block(s);
    add_ocr_block(s);
    add_barcode_block(s);
    const auto on = [w](const char* key) { return record_value(*w, QString::fromLatin1(key)).truthy(); };
    // Runs after the blocks are complete, since a row added later would miss it. Counting goes
    // through show_count_rows() because a plain show would reveal the rows of every method.
    s->color.show(on("vision_color_enabled"));
    s->show_count_rows(on("vision_count_enabled"));
    s->distance.show(on("vision_distance_enabled"));
    s->ocr.show(on("vision_ocr_enabled"));
    s->barcode.show(on("vision_barcode_enabled"));
}

void install_camera_vision_rows()
{
    // The lambda only adapts the type: the section hands over a CameraWidget, while the rows work
    // on the HMIWidget base and its record.
    set_camera_vision_rows(
        [](PropertiesPanel& panel, QFormLayout* gf_vis, widgets::CameraWidget* w) { add_camera_vision_rows(panel, gf_vis, w); });
}

}  // namespace hmi

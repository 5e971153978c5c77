/*
 * Builds a program record from one frozen camera picture: capture keeps a copy of the mirrored
 * frame, each drag on it becomes a region dict in _regions, and saving packs those regions with a
 * JPEG of the same frame into result_program. _frozen gates both adding and saving, so capture has
 * to come first. Regions are held in frame pixels and turned into preview pixels only for drawing.
 * Code that changes _regions then calls _refresh_region_list, which rebuilds the row list and the
 * canvas rectangles from it.
 */
#include "dialogs/vision/teach_dialog.h"

#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "project/graphics_widget_records.h"
#include "vision/colour.h"
#include "vision/image_codec.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace hmi::widgets {

namespace {

const QString TITLE = QStringLiteral("Teach Program");
const QString GROUP_SS = QStringLiteral("QGroupBox{color:#2563ab; border:1px solid #c8d0e0; margin-top:6px; "
                                        "border-radius:4px;} QGroupBox::title{subcontrol-origin:margin; left:6px;}");

// The placeholder shows only while the field is empty and is never part of text(), so an optional
// tag left alone is saved as an empty string.
QLineEdit* edit(const QString& text, QWidget* parent, const QString& placeholder = QString())
{
    auto* e = new QLineEdit(text, parent);
    e->setStyleSheet(QLatin1String(C_EDIT));
    e->setPlaceholderText(placeholder);
    return e;
}

// Numbers from the count of regions held, not from their names: an empty list gives "Region 1",
// two regions give "Region 3".
QString region_number_name(qsizetype count)
{
    return QStringLiteral("Region %1").arg(count + 1);
}

}  // namespace

QString threshold_text(double threshold)
{
    return format_fixed(threshold, 0);
}

// Reads the dict by the same keys _on_add_region writes, so a renamed key has to change in both. A
// threshold that does not convert to a number shows as 0.
QString teach_region_row_text(const Dict& region)
{
    QString row = region.get(u"name").to_text() + QStringLiteral(": ") + region.get(u"w").to_text() +
                  QChar(0x00D7) + region.get(u"h").to_text() + QStringLiteral("px, ") +
                  region.get(u"detect").to_text() + QStringLiteral(", ") + QChar(0x2265) +
                  threshold_text(region.get(u"match_threshold").to_double().value_or(0.0)) + u'%';
    // A margin of 0 stands for the exact position and adds nothing to the row, while 15 adds ",
    // ±15px". A value that is not an exact integer is treated as 0.
    const std::int64_t margin = region.get(u"search_margin").to_int_exact().value_or(0);
    if (margin != 0)
        row += QStringLiteral(", ") + QChar(0x00B1) + QString::number(margin) + QStringLiteral("px");
    return row;
}

TeachDialog::TeachDialog(TeachFrameSource* camera_widget, Prompter& prompter, QWidget* parent)
    : LiveTeachDialog(camera_widget, prompter, parent)
{
    setWindowTitle(TITLE);
    resize(760, 620);
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout();
    _canvas = new RoiCanvas(this);
    left->addWidget(_canvas, 1);
    auto* hint = new QLabel(
        QStringLiteral("1) Frame the part, click Capture Master.  2) Drag a rectangle, configure it, click Add "
                       "Region.  Repeat for more regions.  3) Name the program, click Save Program.\n"
                       "Recapturing the master (Back to Live -> Capture Master again) clears any regions added "
                       "this session -- start over once you have a good shot."),
        this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QLatin1String(TEACH_HINT_SS));
    left->addWidget(hint);
    auto* capture_row = new QHBoxLayout();
    _btn_capture = new QPushButton(QStringLiteral("Capture Master"), this);
    _btn_live = new QPushButton(QStringLiteral("Back to Live"), this);
    // The two capture buttons follow _frozen: this one is enabled only while a master is held.
    // _on_capture and _on_back_to_live swap both together with the flag.
    _btn_live->setEnabled(false);
    capture_row->addWidget(_btn_capture);
    capture_row->addWidget(_btn_live);
    left->addLayout(capture_row);
    root->addLayout(left, 2);

    auto* right = new QVBoxLayout();
    auto* new_region = new QGroupBox(QStringLiteral("New Region"), this);
    new_region->setStyleSheet(GROUP_SS);
    auto* nf = new QFormLayout(new_region);
    _e_name = edit(QStringLiteral("Region 1"), new_region);
    nf->addRow(QStringLiteral("Name:"), _e_name);
    _cb_detect = new QComboBox(new_region);
    // The item text itself is stored as the region's "detect" value, so rewording an item here
    // also changes what new records contain.
    _cb_detect->addItems({QStringLiteral("Color"), QStringLiteral("Shape")});
    _cb_detect->setToolTip(QStringLiteral(
        "Color: does the region's average color still match the master.\n"
        "Shape: does the region still structurally look like the master (catches a missing/misaligned/wrong "
        "part)."));
    nf->addRow(QStringLiteral("Compare by:"), _cb_detect);
    _s_tolerance = new QSpinBox(new_region);
    _s_tolerance->setRange(0, 100);
    _s_tolerance->setValue(20);
    _s_tolerance->setStyleSheet(QLatin1String(C_EDIT));
    nf->addRow(QStringLiteral("Color tolerance (%):"), _s_tolerance);
    _s_threshold = new QDoubleSpinBox(new_region);
    _s_threshold->setRange(0.0, 100.0);
    _s_threshold->setValue(60.0);
    _s_threshold->setStyleSheet(QLatin1String(C_EDIT));
    nf->addRow(QStringLiteral("Match \u2265 (%):"), _s_threshold);
    _s_search_margin = new QSpinBox(new_region);
    _s_search_margin->setRange(0, 500);
    _s_search_margin->setStyleSheet(QLatin1String(C_EDIT));
    _s_search_margin->setToolTip(QStringLiteral(
        "Shape mode only. Camera fixed, but the OBJECT can land anywhere within this many pixels of where you "
        "drew the region (e.g. a part that stops somewhere within a zone on a conveyor, not always precisely "
        "aligned) -- 0 keeps the default exact-position comparison, which scores a genuinely-present-but-shifted "
        "object low.\n\n"
        "Keep this SMALLER than the distance to any other similar-looking feature nearby (e.g. a neighboring "
        "icon/badge in a row) -- if the search window can reach one, it can lock onto the wrong one and report "
        "a confidently high score, since matching is purely visual similarity, not identification. If two "
        "features are too similar to tell apart even up close, draw the region tighter around just what's "
        "actually different between them, not their shared background/border."));
    nf->addRow(QStringLiteral("Position tolerance (px):"), _s_search_margin);
    _e_score_tag = edit(QString(), new_region, QStringLiteral("(optional)"));
    nf->addRow(QStringLiteral("Score tag:"), _e_score_tag);
    _e_match_tag = edit(QString(), new_region, QStringLiteral("(optional)"));
    nf->addRow(QStringLiteral("Match tag:"), _e_match_tag);
    _btn_add = new QPushButton(QStringLiteral("Add Region"), new_region);
    _btn_add->setStyleSheet(QStringLiteral("background:") + QLatin1String(C_ACCENT) +
                            QStringLiteral("; color:white; padding:4px 10px; border-radius:4px;"));
    nf->addRow(QString(), _btn_add);
    right->addWidget(new_region);
    right->addWidget(new QLabel(QStringLiteral("Regions added this session:"), this));
    _list_regions = new QListWidget(this);
    right->addWidget(_list_regions, 1);
    _btn_remove = new QPushButton(QStringLiteral("Remove Selected"), this);
    right->addWidget(_btn_remove);

    auto* program = new QGroupBox(QStringLiteral("Program"), this);
    program->setStyleSheet(new_region->styleSheet());
    auto* pf = new QFormLayout(program);
    // Only a suggestion for the name field: with three programs stored it reads "Program 4", and
    // without a camera the count is 0 and it reads "Program 1".
    const qsizetype programs = camera_widget ? camera_widget->teach_program_list().size() : 0;
    _e_prog_name = edit(QStringLiteral("Program %1").arg(programs + 1), program);
    _e_prog_name->setToolTip(QStringLiteral("Saving under an EXISTING program's name replaces it."));
    pf->addRow(QStringLiteral("Program name:"), _e_prog_name);
    _e_result_tag = edit(QString(), program, QStringLiteral("(optional) BOOL -- AND of every region's match"));
    pf->addRow(QStringLiteral("Result tag:"), _e_result_tag);
    _e_prog_score_tag =
        edit(QString(), program, QStringLiteral("(optional) REAL -- average of every region's score"));
    pf->addRow(QStringLiteral("Score tag:"), _e_prog_score_tag);
    right->addWidget(program);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _btn_save = new QPushButton(QStringLiteral("Save Program"), this);
    _btn_save->setStyleSheet(QStringLiteral("background:") + QLatin1String(C_ACCENT) +
                             QStringLiteral("; color:white; padding:4px 14px; border-radius:4px;"));
    _btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(_btn_save);
    buttons->addWidget(_btn_cancel);
    right->addLayout(buttons);
    root->addLayout(right, 1);

    connect(_btn_capture, &QPushButton::clicked, this, &TeachDialog::_on_capture);
    connect(_btn_live, &QPushButton::clicked, this, &TeachDialog::_on_back_to_live);
    connect(_btn_add, &QPushButton::clicked, this, &TeachDialog::_on_add_region);
    connect(_btn_remove, &QPushButton::clicked, this, &TeachDialog::_on_remove_region);
    connect(_btn_save, &QPushButton::clicked, this, &TeachDialog::_on_save);
    // Cancel goes straight to reject() and never touches result_program, so the caller finds no
    // value there.
    connect(_btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Called last because it needs the canvas, which exists only once this constructor body has
    // built it.
    start_mirror(_canvas);
}

void TeachDialog::warn(const QString& text)
{
    prompter().warning(this, TITLE, text);
}

void TeachDialog::_on_capture()
{
    // _frame has no value until a picture has arrived. Returning here leaves _frozen false and the
    // buttons as they were, so the operator can simply click again.
    if (!_frame) {
        prompter().information(this, TITLE, QStringLiteral("No live frame yet -- wait a moment and try again."));
        return;
    }
    // The master is a frame of its own, whatever the capture does with its
    // buffers afterwards.
    _frame = _frame->clone();
    // Set only after the clone is in place, so a frozen dialog holds its own master. frozen()
    // passes this flag to the base class, and adding and saving both test it.
    _frozen = true;
    _btn_capture->setEnabled(false);
    _btn_live->setEnabled(true);
}

// The regions go together with the master: their positions and average colours were taken from
// that frame and would not describe the next one.
void TeachDialog::_on_back_to_live()
{
    _frozen = false;
    _btn_capture->setEnabled(true);
    _btn_live->setEnabled(false);
    _canvas->clear_drag();
    _regions = List();
    // Has to follow the reset of _regions, because it reads the list again; with the list empty it
    // also removes the committed rectangles from the canvas.
    _refresh_region_list();
}

// Turns the current drag and the form into one region dict. Each check returns before anything is
// changed, so a refused click keeps the drag, the form and the regions already added.
void TeachDialog::_on_add_region()
{
    if (!_frozen || !_frame) {
        warn(QStringLiteral("Click Capture Master first."));
        return;
    }
    const std::optional<QRect> rect = _canvas->region_rect();
    // The minimum is measured in preview pixels, before scaling: a 3 by 40 drag is refused and a 4
    // by 4 one is accepted. This keeps a plain click or a slip of the mouse from becoming a
    // region.
    if (!rect || rect->width() < 4 || rect->height() < 4) {
        warn(QStringLiteral("Drag a rectangle on the image first."));
        return;
    }
    // From here on the rectangle is in frame pixels, so the stored region does not depend on the
    // preview size. At a scale of 0.5, a drag 100 wide and 50 high covers 200 by 100 frame pixels.
    const QRect r = preview_to_frame(*rect, scale_or_one());
    const vision::BgrFrame crop = vision::crop_frame(*_frame, r.x(), r.y(), r.width(), r.height());
    if (crop.empty()) {
        warn(QStringLiteral("That region is empty -- try again."));
        return;
    }
    QString name = _e_name->text().trimmed();
    if (name.isEmpty())
        name = region_number_name(_regions.size());
    // Averaged for Shape regions as well, since nothing here looks at the compare mode. The crop
    // itself is not stored; the record keeps the box, and the pixels stay in the master picture.
    const vision::ColorTriple bgr = vision::average_color_bgr(crop);
    List colour;
    for (const int c : bgr)
        colour.append(Value(c));
    // x, y, w and h are stored as integers, which _refresh_region_list relies on when it reads
    // them back with as_int.
    Dict region;
    region.set(QStringLiteral("name"), Value(name));
    region.set(QStringLiteral("x"), Value(r.x()));
    region.set(QStringLiteral("y"), Value(r.y()));
    region.set(QStringLiteral("w"), Value(r.width()));
    region.set(QStringLiteral("h"), Value(r.height()));
    region.set(QStringLiteral("detect"), Value(_cb_detect->currentText()));
    region.set(QStringLiteral("color_bgr"), Value(colour));
    region.set(QStringLiteral("tolerance"), Value(_s_tolerance->value()));
    region.set(QStringLiteral("match_threshold"), Value(_s_threshold->value()));
    region.set(QStringLiteral("score_tag"), Value(_e_score_tag->text().trimmed()));
    region.set(QStringLiteral("match_tag"), Value(_e_match_tag->text().trimmed()));
    region.set(QStringLiteral("search_margin"), Value(_s_search_margin->value()));
    _regions.append(Value(region));
    _canvas->clear_drag();
    // Runs after the append, so the count includes the new region: after the first one the field
    // suggests "Region 2". Only the name and the margin are reset; compare mode, tolerance,
    // threshold and tags carry over to the next region.
    _e_name->setText(region_number_name(_regions.size()));
    _s_search_margin->setValue(0);
    _refresh_region_list();
}

void TeachDialog::_on_remove_region()
{
    // Rows are filled in the order of _regions, so the row number is also the region's index. With
    // nothing selected currentRow() is -1 and the click does nothing.
    const int row = _list_regions->currentRow();
    if (row < 0 || row >= _regions.size())
        return;
    _regions.remove_at(row);
    _refresh_region_list();
}

// Rebuilds both views from scratch instead of patching them, so rows and rectangles cannot drift
// apart. It must run after every change to _regions.
void TeachDialog::_refresh_region_list()
{
    _list_regions->clear();
    const double s = scale_or_one();
    RoiCanvas::Committed committed;
    for (const Value& v : _regions) {
        const Dict region = v.as_dict();
        _list_regions->addItem(teach_region_row_text(region));
        // The reverse of the conversion in _on_add_region: at a scale of 0.5 a region 200 frame
        // pixels wide is drawn 100 wide.
        committed.append({region.get(u"name").to_text(),
                          frame_to_preview(int(region.get(u"x").as_int()), int(region.get(u"y").as_int()),
                                           int(region.get(u"w").as_int()), int(region.get(u"h").as_int()), s)});
    }
    _canvas->set_committed_regions(committed);
}

// Checks master, regions, name and encoding in turn. A failure warns and returns with the dialog
// still open and its contents kept, so result_program is filled only when all four have passed.
void TeachDialog::_on_save()
{
    if (!_frozen || !_frame) {
        warn(QStringLiteral("Click Capture Master first."));
        return;
    }
    if (_regions.empty()) {
        warn(QStringLiteral("Add at least one region first."));
        return;
    }
    const QString name = _e_prog_name->text().trimmed();
    if (name.isEmpty()) {
        warn(QStringLiteral("Enter a program name."));
        return;
    }
    // Encodes the whole frozen frame, the one the regions were drawn on. Their average colours
    // came from the raw pixels, not from this JPEG, so they can differ slightly from what the
    // decoded picture gives.
    const std::optional<QByteArray> jpeg = vision::encode_jpeg(*_frame);
    if (!jpeg) {
        warn(QStringLiteral("Couldn't encode the master image -- try again."));
        return;
    }
    // Deep copies give the record region dicts of its own, apart from the ones _regions keeps.
    List regions;
    for (const Value& v : _regions)
        regions.append(v.deep_copy());
    Dict program;
    program.set(QStringLiteral("name"), Value(name));
    program.set(QStringLiteral("master_image"), Value(encode_picture(*jpeg)));
    program.set(QStringLiteral("regions"), Value(regions));
    program.set(QStringLiteral("result_tag"), Value(_e_result_tag->text().trimmed()));
    program.set(QStringLiteral("score_tag"), Value(_e_prog_score_tag->text().trimmed()));
    // Must be set before accept(), which ends the dialog and emits accepted(): a caller reading
    // the result at that point has to find it there.
    result_program = program;
    accept();
}

}  // namespace hmi::widgets

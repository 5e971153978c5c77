/*
 * Shows the stored master picture of a chosen program with its regions drawn on it and listed
 * below. The combo box is filled once in the constructor, and its row number serves as the program
 * index. Each selection runs _show_program, which asks the camera again for the programs and the
 * decoded master, scales the picture to the label and maps the regions by the same factor. Nothing
 * here changes a program.
 */
#include "dialogs/vision/view_master_dialog.h"

#include "dialogs/vision/frame_canvases.h"
#include "dialogs/vision/live_teach_dialog.h"
#include "dialogs/vision/teach_dialog.h"
#include "vision/vision_pipeline.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi::widgets {

namespace {

// Tests only that the four keys are present, not what they hold; int_of deals with the values.
bool has_box(const Dict& region)
{
    return region.contains(u"x") && region.contains(u"y") && region.contains(u"w") && region.contains(u"h");
}

// Goes through double so that whole and fractional numbers are both accepted; a value that does
// not convert counts as 0.
int int_of(const Dict& region, QStringView key)
{
    return vision::pixel_int(region.get(key).to_double().value_or(0.0));
}

}  // namespace

// Gives, for example, "Lid: Shape, 120×80px, ≥72%". A missing name or compare mode leaves its
// place empty, and the search margin is not shown.
QString view_master_region_line(const Dict& region)
{
    return region.get(u"name", Value(QString())).to_text() + QStringLiteral(": ") +
           region.get(u"detect", Value(QString())).to_text() + QStringLiteral(", ") + region.get(u"w").to_text() +
           QChar(0x00D7) + region.get(u"h").to_text() + QStringLiteral("px, ") + QChar(0x2265) +
           threshold_text(region.get(u"match_threshold").to_double().value_or(0.0)) + u'%';
}

ViewMasterDialog::ViewMasterDialog(TeachFrameSource* camera_widget, QWidget* parent,
                                   std::optional<int> initial_program_index)
    : QDialog(parent), _camera(camera_widget),
      _camera_object(camera_widget ? camera_widget->frame_source_object() : nullptr)
{
    setWindowTitle(QStringLiteral("View Master Image"));
    setStyleSheet(teach_dialog_ss());
    resize(640, 560);
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Program:"), this));
    _cb_program = new QComboBox(this);
    _cb_program->setStyleSheet(QLatin1String(C_EDIT));
    row->addWidget(_cb_program, 1);
    lay->addLayout(row);
    const List list = programs();
    for (const Value& p : list) {
        // An entry that is not a dict still gets a row, because skipping it would shift the later
        // rows away from their program indices.
        const Dict program = p.is_dict() ? p.as_dict() : Dict();
        _cb_program->addItem(program.contains(u"name") ? program.get(u"name").to_text()
                                                       : QStringLiteral("(unnamed)"));
    }
    _image_label = new QLabel(this);
    _image_label->setAlignment(Qt::AlignCenter);
    _image_label->setMinimumSize(480, 360);
    _image_label->setStyleSheet(QStringLiteral("background:#101418; border:1px solid #444;"));
    lay->addWidget(_image_label, 1);
    _lbl_regions = new QLabel(this);
    _lbl_regions->setWordWrap(true);
    _lbl_regions->setStyleSheet(QStringLiteral("color:#1e2d4a; font-size:9pt;"));
    lay->addWidget(_lbl_regions);
    _btn_close = new QPushButton(QStringLiteral("Close"), this);
    lay->addWidget(_btn_close, 0, Qt::AlignRight);
    connect(_btn_close, &QPushButton::clicked, this, &QDialog::accept);
    // Connected after the items are added: the first addItem makes row 0 current and emits this
    // signal, which would run _show_program before the labels exist.
    connect(_cb_program, &QComboBox::currentIndexChanged, this, &ViewMasterDialog::_show_program);
    if (list.empty()) {
        _image_label->setText(QStringLiteral("No programs taught yet."));
        return;
    }
    const int start = initial_program_index.value_or(0);
    // Clamps the requested index: with three programs, 7 becomes 2 and -2 becomes 0.
    _cb_program->setCurrentIndex(std::max(0, std::min(start, int(list.size()) - 1)));
    // Needed because setCurrentIndex emits nothing when the row is already current, as row 0 is
    // after filling; without this call the first program would open with no picture.
    _show_program(_cb_program->currentIndex());
}

List ViewMasterDialog::programs() const
{
    TeachFrameSource* source = camera();
    return source ? source->teach_program_list() : List();
}

void ViewMasterDialog::_show_program(int index)
{
    // Read anew at each call, so the index is checked against the present list and not against the
    // combo box, which may hold more rows by then.
    const List list = programs();
    TeachFrameSource* source = camera();
    if (!source || index < 0 || index >= list.size())
        return;
    const std::optional<vision::BgrFrame> frame = source->get_teach_master_frame(index);
    if (!frame) {
        _image_label->setText(QStringLiteral("Couldn't decode this program's master image."));
        // Cleared so that the lines of the program shown before do not stay under the error text.
        _lbl_regions->setText(QString());
        return;
    }
    const QPixmap master = QPixmap::fromImage(source->frame_image(*frame));
    QPixmap scaled = master.scaled(_image_label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // One factor serves both axes because the aspect ratio is kept. A 1920 by 1080 master in a 480
    // by 360 label becomes 480 by 270, a factor of 0.25, and a region at 400, 200 is drawn at 100,
    // 50. A width of 0 would divide by zero, hence the 1.0.
    const double factor = master.width() == 0 ? 1.0 : double(scaled.width()) / double(master.width());
    const Value program = list[index];
    const List regions = program.is_dict() && program.as_dict().get(u"regions").is_list()
                             ? program.as_dict().get(u"regions").as_list()
                             : List();
    QStringList lines;
    {
        // The inner block ends the painter before the pixmap goes to the label; a pixmap should
        // not be copied while it is being painted on.
        QPainter painter(&scaled);
        for (const Value& v : regions) {
            if (!v.is_dict() || !has_box(v.as_dict()))
                continue;  // not a region the teach dialog writes: neither drawn nor listed
            const Dict region = v.as_dict();
            const QRect rect = frame_to_preview(int_of(region, u"x"), int_of(region, u"y"), int_of(region, u"w"),
                                                int_of(region, u"h"), factor);
            draw_named_region(painter, rect, region.get(u"name", Value(QString())).to_text(), QColor(0xf0, 0xa0, 0x20));
            lines << view_master_region_line(region);
        }
    }
    _image_label->setPixmap(scaled);
    _lbl_regions->setText(lines.isEmpty() ? QStringLiteral("No regions in this program.") : lines.join(u'\n'));
}

}  // namespace hmi::widgets

/*
 * Opens the camera's teach dialogs and copies what an accepted dialog returns into the widget's
 * fields. A button name reaches CameraWidget::_open_tool, which picks an opener; the opener passes
 * a TeachDialogRequest to run_tool, along with a callback that stores the result. run_tool gets
 * the dialog from a process-wide replaceable factory, or from make_teach_dialog when none is set,
 * and runs it modally through the prompter. The callbacks work on the camera handed to them, which
 * run_tool has checked to be alive. New symbol crops also have to be announced to the vision pass.
 */
#include "widgets/types/camera_teach_tools.h"

#include "dialogs/prompter.h"
#include "dialogs/vision/pick_dialogs.h"
#include "dialogs/vision/teach_dialog.h"
#include "dialogs/vision/view_master_dialog.h"
#include "project/graphics_widget_records.h"
#include "vision/image_codec.h"
#include "vision/vision_pipeline.h"
#include "widgets/types/camera_vision_pass.h"
#include "widgets/types/camera_widget.h"

#include <QPointer>

#include <memory>

namespace hmi::widgets {

namespace {

// A function-local static exists from the first call on, whatever the start-up order of other
// globals. An empty function stands for make_teach_dialog.
TeachDialogFactory& factory()
{
    static TeachDialogFactory f;
    return f;
}

// Turns the four stored values into the start rectangle of a region picker. A value that does not
// convert to a number counts as 0, and a box without positive width and height means no region:
// 10, 20, 0, 50 gives nullopt. The zeros store_region writes for the whole frame therefore come
// back as no rectangle.
std::optional<vision::PixelBox> region_of(const Value& x, const Value& y, const Value& w, const Value& h)
{
    const auto px = [](const Value& v) { return vision::pixel_int(v.to_double().value_or(0.0)); };
    const vision::PixelBox box{px(x), px(y), px(w), px(h)};
    if (box.w > 0 && box.h > 0)
        return box;
    return std::nullopt;
}

// An accepted region: its four values, or 0 four times after "Clear (use
// whole frame)" (the whole frame again).
void store_region(CameraWidget& w, const RegionPickDialog& d, Value& x, Value& y, Value& width, Value& height)
{
    const vision::PixelBox r = d.result_rect.value_or(vision::PixelBox{});
    x = Value(r.x);
    y = Value(r.y);
    width = Value(r.w);
    height = Value(r.h);
    w.update();
}

// Runs the requested dialog modally and hands it to `take` when it was
// accepted and the camera is still there. The dialog is deleted afterwards
// (a live one holds a whole frame); one deleted while it ran, or whose
// camera went, gives nothing.
template <class D, class Take>
void run_tool(CameraWidget* camera, Prompter& prompter, const TeachDialogRequest& request, Take take)
{
    // The modal run processes events, so the camera or the dialog can be destroyed before exec
    // returns. Both are held by QPointer, which turns null when its object dies.
    const QPointer<CameraWidget> self(camera);
    const QPointer<QDialog> dialog = (factory() ? factory() : make_teach_dialog)(request, *camera, prompter,
                                                                                 camera->window());
    if (!dialog)
        return;
    const int code = prompter.exec(dialog);
    // Takes ownership before the early return below, so a rejected dialog is deleted too. If the
    // dialog is already gone the pointer is null and nothing is deleted twice.
    const std::unique_ptr<QDialog> owned(dialog.data());
    if (!self || code != QDialog::Accepted)
        return;
    // A replaced factory may return another dialog type, whose result is then ignored. The
    // callback runs while `owned` still holds the dialog, so it may read the dialog's fields.
    if (auto* d = qobject_cast<D*>(dialog.data()))
        take(*self, *d);
}

}  // namespace

QDialog* make_teach_dialog(const TeachDialogRequest& request, CameraWidget& camera, Prompter& prompter,
                           QWidget* parent)
{
    switch (request.tool) {
    case TeachTool::Teach:
        return new TeachDialog(&camera, prompter, parent);
    case TeachTool::ViewMaster:
        return new ViewMasterDialog(&camera, parent);
    case TeachTool::OcrRegion:
        return new OcrRegionDialog(&camera, request.initial_rect, prompter, parent);
    case TeachTool::CountRegion:
        return new CountRegionDialog(&camera, request.initial_rect, prompter, parent);
    case TeachTool::Symbol:
        // An empty title selects the dialog's own texts, as for the count symbol; the distance
        // symbols bring a title and a hint.
        return request.title.isEmpty() ? new SymbolTemplateDialog(&camera, prompter, parent)
                                       : new SymbolTemplateDialog(&camera, prompter, parent, request.title,
                                                                  request.hint);
    case TeachTool::Calibration:
        return new DistanceCalibrationDialog(&camera, prompter, parent);
    }
    // Reached only by a value outside the enumerators; run_tool treats null as nothing to run.
    return nullptr;
}

void set_teach_dialog_factory(TeachDialogFactory f)
{
    factory() = std::move(f);
}

// Finds the program by its position in teach_programs and decodes its master picture. An index out
// of range, an entry that is not a dict, a picture that is not text and text that yields no bytes
// all end in nullopt.
std::optional<vision::BgrFrame> CameraWidget::get_teach_master_frame(int index)
{
    // Decoded here, not through the vision pass: its one master slot is the
    // running program's, and asking it would build a whole pipeline in Edit
    // mode or evict the active master in Run mode.
    if (index < 0 || index >= teach_programs.size() || !teach_programs[index].is_dict())
        return std::nullopt;
    const Value text = teach_programs[index].as_dict().get(u"master_image", Value(QString()));
    if (!text.is_string())
        return std::nullopt;
    const std::optional<QByteArray> bytes = decode_picture(text.as_string());
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return vision::decode_image(*bytes);
}

QImage CameraWidget::frame_image(const vision::BgrFrame& frame) const
{
    return frame_to_qimage(frame);
}

// Saves by name: the first entry with the same name is replaced in place, otherwise the program is
// appended, and the active index follows it. With programs A and B, saving B replaces entry 1 and
// makes 1 active; saving C appends it and makes 2 active.
void CameraWidget::_save_teach_program(const Dict& program)
{
    const Value name_value = program.get(u"name");
    const QString name = name_value.is_string() ? name_value.as_string() : QString();
    for (qsizetype i = 0; i < teach_programs.size(); ++i) {
        const Value& entry = teach_programs[i];
        if (!entry.is_dict())
            continue;
        const Value entry_name = entry.as_dict().get(u"name");
        // An entry without a name matches no named program.
        if (entry_name.is_string() && entry_name.as_string() == name) {
            teach_programs[i] = Value(program);
            teach_active_program_index = Value(std::int64_t(i));
            return;
        }
    }
    teach_programs.append(Value(program));
    teach_active_program_index = Value(std::int64_t(teach_programs.size() - 1));
}

void CameraWidget::_open_teach_dialog()
{
    run_tool<TeachDialog>(this, prompter(), {TeachTool::Teach, {}, {}, {}}, [](CameraWidget& w, TeachDialog& d) {
        if (d.result_program) {
            w._save_teach_program(*d.result_program);
            w.update();
        }
    });
}

void CameraWidget::_open_view_master_dialog()
{
    // Read-only: nothing to take over.
    run_tool<ViewMasterDialog>(this, prompter(), {TeachTool::ViewMaster, {}, {}, {}},
                               [](CameraWidget&, ViewMasterDialog&) {});
}

void CameraWidget::_open_ocr_region_dialog()
{
    run_tool<OcrRegionDialog>(
        this, prompter(), {TeachTool::OcrRegion, region_of(ocr_roi_x, ocr_roi_y, ocr_roi_w, ocr_roi_h), {}, {}},
        [](CameraWidget& w, OcrRegionDialog& d) {
            store_region(w, d, w.ocr_roi_x, w.ocr_roi_y, w.ocr_roi_w, w.ocr_roi_h);
        });
}

void CameraWidget::_open_count_region_dialog()
{
    run_tool<CountRegionDialog>(
        this, prompter(),
        {TeachTool::CountRegion, region_of(count_roi_x, count_roi_y, count_roi_w, count_roi_h), {}, {}},
        [](CameraWidget& w, CountRegionDialog& d) {
            store_region(w, d, w.count_roi_x, w.count_roi_y, w.count_roi_w, w.count_roi_h);
        });
}

void CameraWidget::_open_symbol_teach_dialog()
{
    const TeachDialogRequest request{TeachTool::Symbol, {}, {}, {}};
    run_tool<SymbolTemplateDialog>(this, prompter(), request, [](CameraWidget& w, SymbolTemplateDialog& d) {
        // An empty crop keeps the symbol taught before.
        if (!d.result_symbol_b64 || d.result_symbol_b64->isEmpty())
            return;
        w.count_symbol_image = *d.result_symbol_b64;
        // The vision pass decodes through its own slot for this symbol, which has to be told that
        // the crop changed.
        camera_vision_pass().taught_images_of(w).forget_count_symbol();
        w.update();
    });
}

void CameraWidget::_open_distance_symbol_teach_dialog(const QString& which)
{
    const QString letter = which.toUpper();
    const QString label = QStringLiteral("Symbol ") + letter;
    const TeachDialogRequest request{
        TeachTool::Symbol, {}, QStringLiteral("Teach ") + label,
        QStringLiteral("Drag a rectangle tightly around ") + label +
            QStringLiteral(" -- Distance Measurement will look for THIS exact crop's single best match anywhere in "
                           "each processed frame as reference point ") +
            letter + u'.'};
    // Anything but "a", in either case, means symbol B.
    const bool a = which.toLower() == u"a";
    run_tool<SymbolTemplateDialog>(this, prompter(), request, [a](CameraWidget& w, SymbolTemplateDialog& d) {
        if (!d.result_symbol_b64 || d.result_symbol_b64->isEmpty())
            return;
        (a ? w.distance_symbol_a_image : w.distance_symbol_b_image) = *d.result_symbol_b64;
        camera_vision_pass().taught_images_of(w).forget_distance_symbol(a ? 'a' : 'b');
        w.update();
    });
}

void CameraWidget::_open_distance_calibration_dialog()
{
    run_tool<DistanceCalibrationDialog>(this, prompter(), {TeachTool::Calibration, {}, {}, {}},
                                        [](CameraWidget& w, DistanceCalibrationDialog& d) {
                                            if (!d.result_mm_per_px)
                                                return;
                                            w.distance_mm_per_px = Value(*d.result_mm_per_px);
                                            w.update();
                                        });
}

// Dispatches the name sent by on_feed_button, to which the constructor connects this slot. A name
// not listed here does nothing, so a new button needs a branch of its own.
void CameraWidget::_open_tool(const QString& which)
{
    if (which == u"teach")
        _open_teach_dialog();
    else if (which == u"view")
        _open_view_master_dialog();
    else if (which == u"ocr_region")
        _open_ocr_region_dialog();
    else if (which == u"count_region")
        _open_count_region_dialog();
    else if (which == u"symbol_teach")
        _open_symbol_teach_dialog();
    else if (which == u"distance_symbol_a")
        _open_distance_symbol_teach_dialog(QStringLiteral("a"));
    else if (which == u"distance_symbol_b")
        _open_distance_symbol_teach_dialog(QStringLiteral("b"));
    else if (which == u"distance_calibrate")
        _open_distance_calibration_dialog();
}

}  // namespace hmi::widgets

/*
 * Draws stored screens and sequences on canvases that never appear on the display, grabs them and
 * saves them as PNG files. export_pictures makes the folder, renders and saves one screen after
 * another, then hands each sequence that has steps to the context's renderer, for which
 * render_sequence can serve. Both render functions build a canvas, show it off-screen, run pending
 * events so that layouts settle, and only then grab. A CanvasRelease in each disposes of the
 * canvas on return or exception, while the returned image holds its own pixels.
 */
#include "features/screen_pictures/ui/screen_pictures.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "features/screen_pictures/core/picture_names.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_picture.h"
#include "widgets/sequence/sequence_canvas.h"
#include "widgets/types/image_widget.h"
#include "widgets/types/static_label.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>
#include <QSet>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace hmi {

namespace {

using widgets::Canvas;
using widgets::HMIWidget;

// Hides and releases the throwaway canvas however the drawing ends.
class CanvasRelease {
public:
    explicit CanvasRelease(QWidget* canvas) : canvas_(canvas) {}
    ~CanvasRelease()
    {
        canvas_->hide();
        canvas_->deleteLater();
    }
    CanvasRelease(const CanvasRelease&) = delete;
    CanvasRelease& operator=(const CanvasRelease&) = delete;

private:
    QWidget* canvas_;
};

int grid_int(const Dict& grid, QStringView key, int fallback)
{
    // Clamping comes before the narrowing to int, so a stored 5000000000 becomes 2147483647
    // instead of wrapping to an unrelated number.
    return int(std::clamp<std::int64_t>(integer(Value(grid), key, fallback), INT_MIN, INT_MAX));
}

// Texts meant for the designer would look like a fault in a document.
void clear_design_placeholders(HMIWidget* widget)
{
    // An image with no picture to show would draw its "No Image" hint.
    if (auto* image = qobject_cast<widgets::ImageWidget*>(widget)) {
        if (image->_active_pixmap().isNull())
            image->hide();
    }
    if (auto* label = qobject_cast<widgets::StaticLabel*>(widget)) {
        // All three tests must hold: the label is bound to a tag, has no value, and its caption is
        // exactly "Label". A caption the user wrote is kept, and so is that of a label whose tag
        // has a value.
        if (!label->tag_name.isEmpty() && label->tag_value().is_null() &&
            label->widget_label == QStringLiteral("Label")) {
            label->widget_label.clear();
            label->refresh_labels();
        }
    }
}

void make_folder(const QString& folder)
{
    std::error_code error;
    const std::filesystem::path path(folder.toStdString());
    std::filesystem::create_directories(path, error);
    // create_directories may report no error when the path already exists as a file, so what is
    // there is checked as well.
    if (!error && !std::filesystem::is_directory(path, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw PictureIoError(
            QStringLiteral("%1: %2").arg(QString::fromStdString(error.message()), folder).toStdString());
}

}  // namespace

QImage render_screen(const Dict& screen, const std::optional<Dict>& master, const Dict& grid, const List& tags,
                     const PictureContext& context)
{
    auto* canvas = new Canvas();
    CanvasRelease release(canvas);
    if (context.prompter)
        canvas->set_prompter(context.prompter);
    canvas->set_operator_session(context.operator_session);
    canvas->set_combo_items(context.combo_items);
    canvas->set_store_session(context.store_session);

    const Value layout = screen.get(u"canvas");
    canvas->load_dict(layout.is_dict() ? layout.as_dict() : Dict());
    // The project's grid wins over the one the screen was stored with; its
    // display sizing alone gives the zoom.
    canvas->apply_grid(grid_int(grid, u"zone_cols", canvas->zone_cols), grid_int(grid, u"zone_rows", canvas->zone_rows),
                       grid_int(grid, u"zone_w", qRound(canvas->logical_zone_w())),
                       grid_int(grid, u"zone_h", qRound(canvas->logical_zone_h())),
                       flag(Value(grid), u"auto_display_sizing"), num(Value(grid), u"manual_scale", 1.0));
    if (master) {
        const Value master_layout = master->get(u"canvas");
        widgets::load_picture_master(*canvas, master_layout.is_dict() ? master_layout.as_dict() : Dict());
    }
    widgets::set_picture_run_look(*canvas);
    if (canvas->auto_display_sizing)
        canvas->_set_zoom(canvas->manual_scale);

    const QSet<QString> used = canvas->all_tags();
    for (const Value& tag : tags) {
        if (!tag.is_dict())
            continue;
        const QString name = str(tag, u"name");
        const Value value = picture_initial_value(tag.as_dict());
        // A tag without an initial value is not sent at all, so its widgets stay without a value,
        // which is what clear_design_placeholders looks for below.
        if (used.contains(name) && !value.is_null())
            canvas->update_tag(name, value);
    }
    // The master's widgets come in a list of their own. The clearing has to follow the tag
    // updates, since it depends on which labels still have no value.
    QList<HMIWidget*> all = canvas->widgets();
    all += canvas->master_widgets();
    for (HMIWidget* widget : std::as_const(all))
        clear_design_placeholders(widget);

    // The attribute must be set before show(), or a window would appear; show() itself is needed
    // so that layouts and polishing happen.
    canvas->setAttribute(Qt::WA_DontShowOnScreen);
    canvas->show();
    // Layouts, polishing and deferred updates take effect before the grab.
    QApplication::processEvents();
    return canvas->grab().toImage();
}

namespace {

// Each label's font a little smaller (4%), fractional sizes kept.
void shrink(std::initializer_list<QLabel*> labels)
{
    for (QLabel* label : labels) {
        QFont f = label->font();
        f.setPointSizeF(label->font().pointSizeF() * 0.96);
        label->setFont(f);
    }
}

}  // namespace

void fit_card_text(widgets::StepCardWidget* card)
{
    QVBoxLayout* layout = card->_layout;
    const QMargins margins = layout->contentsMargins();
    const QRect contents = card->contentsRect();
    const int room = contents.width() - margins.left() - margins.right();
    constexpr double floor_pt = 5.0;
    // The size is tested before each step, so the last step can end just under the floor: 5.1 pt
    // still shrinks, to about 4.9 pt.
    while (QFontMetrics(card->_lbl_name->font()).horizontalAdvance(card->_lbl_name->text()) > room &&
           card->_lbl_name->font().pointSizeF() > floor_pt)
        shrink({card->_lbl_name});
    const auto too_tall = [&] { return layout->totalHeightForWidth(contents.width()) > contents.height(); };
    if (too_tall()) {
        layout->setContentsMargins(margins.left(), 1, margins.right(), 1);
        layout->setSpacing(0);
    }
    while (too_tall() && card->_lbl_desc->font().pointSizeF() > floor_pt)
        shrink({card->_lbl_desc});
    // Only the number's size ends this loop; the other three labels shrink along with it, even
    // those already at the floor.
    while (too_tall() && card->_lbl_num->font().pointSizeF() > floor_pt)
        shrink({card->_lbl_num, card->_lbl_name, card->_lbl_desc, card->_lbl_time});
}

QImage render_sequence(const Dict& sequence)
{
    auto* canvas = new widgets::SequenceCanvas(sequence.deep_copy(), nullptr, true);
    const CanvasRelease release(canvas);
    canvas->setAttribute(Qt::WA_DontShowOnScreen);
    canvas->show();
    QApplication::processEvents();
    for (const auto& [n, card] : canvas->_cards)
        fit_card_text(card);
    // The first pass settled the fonts and sizes that the fitting measures; this one lays out the
    // changed texts before the geometry is read and the canvas grabbed.
    QApplication::processEvents();
    QRect area;
    for (const auto& [n, card] : canvas->_cards)
        area = area.united(card->geometry());
    for (const auto& [k, handle] : canvas->_waypoints)
        area = area.united(handle->geometry());
    // The margin is cut at the canvas edge: a card at x = 10 would start the area at -6, which
    // becomes 0.
    area = area.adjusted(-DIAGRAM_MARGIN, -DIAGRAM_MARGIN, DIAGRAM_MARGIN, DIAGRAM_MARGIN).intersected(canvas->rect());
    return crop_picture(canvas->grab().toImage(), area);
}

QImage crop_picture(const QImage& image, const QRect& area)
{
    const double ratio = image.devicePixelRatio();
    // At a ratio of 1.5, x = 11 gives 16.5 and so 16, while a width of 40 gives 60.
    const auto scaled = [ratio](int v) { return int(round_half_even(v * ratio)); };
    return image.copy(QRect(scaled(area.x()), scaled(area.y()), scaled(area.width()), scaled(area.height())));
}

PictureExport export_pictures(const List& screens, const List& masters, const Dict& grid, const List& tags,
                              const List& sequences, const QString& folder, const PictureContext& context)
{
    make_folder(folder);
    QHash<std::int64_t, Dict> masters_by_id;
    for (const Value& m : masters) {
        // Masters without an exact integer id are left out, and of two with the same id the later
        // one replaces the earlier.
        if (const std::optional<std::int64_t> id = m.is_dict() ? m.as_dict().get(u"master_id").to_int_exact()
                                                                 : std::nullopt)
            masters_by_id.insert(*id, m.as_dict());
    }

    PictureExport result;
    // Shared by screens and sequences, so no picture of this export overwrites another. It starts
    // empty, so a file left by an earlier export is replaced rather than numbered.
    QSet<QString> taken;
    const QDir dir(folder);
    const auto save = [&](const QImage& image, const Value& name) {
        const QString file_name = picture_file_name(name, taken);
        if (!image.save(dir.filePath(file_name), "PNG"))
            throw PictureIoError(("Could not write " + file_name).toStdString());
        result.written.append(file_name);
    };

    for (const Value& s : screens) {
        const Dict screen = s.is_dict() ? s.as_dict() : Dict();
        std::optional<Dict> master;
        if (const std::optional<std::int64_t> id = screen.get(u"master_id").to_int_exact()) {
            if (const auto it = masters_by_id.constFind(*id); it != masters_by_id.cend())
                master = *it;
        }
        save(render_screen(screen, master, grid, tags, context), screen.get(u"name"));
    }
    for (const Value& s : sequences) {
        const Value steps = s.is_dict() ? s.as_dict().get(u"steps") : Value();
        // Sequences without steps are skipped before the renderer is tested, so they do not count
        // as not drawn.
        if (!steps.is_list() || steps.as_list().empty())
            continue;
        if (!context.render_sequence) {
            ++result.sequences_not_drawn;
            continue;
        }
        const Dict sequence = s.as_dict().deep_copy();
        const Value name = sequence.get(u"name");
        const QString title = SEQUENCE_PICTURE_PREFIX.toString() + (name.is_null() ? QString() : py_str(name));
        save(context.render_sequence(sequence), title);
    }
    return result;
}

}  // namespace hmi

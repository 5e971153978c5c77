/*
 * Turns the stored picture texts into decoded pixmaps, picks the one that fits the current tag
 * value and draws it. A changed text goes through _decode_into into a slot, _active_pixmap chooses
 * among the slots, and _show_again prepares _shown, which paint_content merely draws. Two things
 * must hold: _state_decoded runs parallel to states by index, and a change of picture, size or
 * mode has to be followed by _show_again, or the old picture stays on screen. Loading and saving
 * keep unknown keys and malformed entries, so a record survives a round trip.
 */
#include "widgets/types/image_widget.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "project/display_value_rules.h"
#include "project/graphics_widget_records.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/display_common.h"
#include "widgets/types/graphics_geometry.h"

#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace hmi::widgets {

namespace {

// state_pixmap returns a reference, so the null case needs an object that outlives the call. A
// local static is built on first use, when the GUI application that QPixmap needs already exists.
const QPixmap& null_pixmap()
{
    static const QPixmap pm;
    return pm;
}

// The whole file, or nullopt when it cannot be opened or read.
std::optional<QByteArray> read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // readAll cannot report a failure itself; without this check a read that breaks off halfway
    // would pass for a complete file. An empty file is no error and gives empty bytes.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

constexpr std::size_t SCALED_CACHE_SIZE = 4;

}  // namespace

// ------------------------------------------------------------- ImageState

ImageState ImageState::from_value(const Value& v)
{
    ImageState s;
    if (!v.is_dict()) {
        s.not_a_record = stored_copy(v);
        return s;
    }
    const Dict d = v.as_dict();
    const KeyTable& t = image_state_keys();
    s.trigger = read_key(d, t, u"trigger");
    s.image_data = read_key(d, t, u"image_data");
    s.image_name = read_key(d, t, u"image_name");
    // Keys other than the three known ones are copied deep, so the state shares no nested data
    // with the record it came from.
    for (const auto& [key, value] : d) {
        if (key != u"trigger" && key != u"image_data" && key != u"image_name")
            s.extra.set(key, value.deep_copy());
    }
    return s;
}

// An entry that was not a record goes back exactly as it came, and the other fields are ignored
// while not_a_record is set. Otherwise the known keys are written first and the extra ones after
// them.
Value ImageState::to_value() const
{
    if (not_a_record)
        return stored_copy(*not_a_record);
    Dict d;
    d.set(QStringLiteral("trigger"), trigger);
    d.set(QStringLiteral("image_data"), image_data);
    d.set(QStringLiteral("image_name"), image_name);
    for (const auto& [key, value] : extra)
        d.set(key, value.deep_copy());
    return d;
}

// ------------------------------------------------------------ ImageWidget

ImageWidget::ImageWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Image");
    resize(160, 120);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setStyleSheet(QStringLiteral("background:transparent;"));
    // Qt holds back the resize event of a widget that is not yet shown, so _shown is prepared here
    // for the initial 160 x 120.
    _show_again();
}

// Writes the stored texts, not the decoded pixmaps, so a picture that could not be decoded is
// still saved unchanged.
Dict ImageWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("image_data"), stored_copy(image_data));
    d.set(QStringLiteral("image_name"), stored_copy(image_name));
    d.set(QStringLiteral("scale_mode"), stored_copy(scale_mode));
    if (_states_not_a_list) {
        d.set(QStringLiteral("states"), stored_copy(*_states_not_a_list));
    } else {
        List list;
        list.reserve(qsizetype(states.size()));
        for (const ImageState& s : states)
            list.append(s.to_value());
        d.set(QStringLiteral("states"), list);
    }
    return d;
}

void ImageWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = image_keys();
    image_data = read_key(d, t, u"image_data");
    image_name = read_key(d, t, u"image_name");
    scale_mode = read_key(d, t, u"scale_mode");
    states.clear();
    _states_not_a_list.reset();
    // A missing key counts as an empty list. A value of another type leaves states empty and is
    // set aside for to_dict to write back.
    const Value list = d.get(u"states", List());
    if (list.is_list()) {
        for (const Value& v : list.as_list())
            states.push_back(ImageState::from_value(v));
    } else {
        _states_not_a_list = stored_copy(list);
    }
    _reload_pixmap();
    // Resizing keeps the slots already decoded, so reloading a record with the same text at the
    // same index decodes nothing again. It also drops slots beyond the new number of states.
    _state_decoded.resize(states.size());
    for (int i = 0; i < int(states.size()); ++i)
        _reload_state_pixmap(i);
    _show_again();
}

void ImageWidget::_decode_into(Decoded& slot, const Value& text)
{
    const QString& t = text_of(text);
    // The done flag tells a fresh slot from one whose text is empty. It is set before decoding, so
    // a corrupt text is tried and logged once, not on each reload.
    if (slot.done && slot.text == t)
        return;
    slot.text = t;
    slot.done = true;
    slot.pixmap = QPixmap();
    if (t.isEmpty())
        return;
    ++_decodes;
    const std::optional<QByteArray> bytes = decode_picture(t);
    if (!bytes) {
        // The text stays as stored (and is saved back); the placeholder shows.
        get_logger(u"widgets.image")
            .warning("Image widget %s: the embedded picture is not valid base64 text; it is kept but not shown",
                     widget_id);
        return;
    }
    // Valid base64 that holds no readable image leaves the pixmap null, without a warning.
    slot.pixmap.loadFromData(*bytes);
}

void ImageWidget::_reload_pixmap()
{
    _decode_into(_base, image_data);
}

void ImageWidget::_reload_state_pixmap(int index)
{
    if (index < 0 || index >= int(states.size()))
        return;
    // states is public and may have grown without its slot; the missing slots are added before one
    // is used.
    if (int(_state_decoded.size()) <= index)
        _state_decoded.resize(std::size_t(index) + 1);
    _decode_into(_state_decoded[std::size_t(index)], states[std::size_t(index)].image_data);
}

const QPixmap& ImageWidget::state_pixmap(int index) const
{
    if (index < 0 || index >= int(_state_decoded.size()))
        return null_pixmap();
    return _state_decoded[std::size_t(index)].pixmap;
}

// List order decides between equal triggers, and a matching state without a picture is passed
// over. With value 1 and two states triggered by 1, the first without a picture, the second one is
// shown.
const QPixmap& ImageWidget::_active_pixmap() const
{
    for (int i = 0; i < int(states.size()); ++i) {
        const ImageState& s = states[std::size_t(i)];
        if (s.not_a_record || !value_matches(_value, s.trigger))
            continue;
        const QPixmap& pm = state_pixmap(i);
        if (!pm.isNull())
            return pm;
    }
    return _base.pixmap;
}

void ImageWidget::set_value(const Value& value)
{
    // Must be stored first, because _active_pixmap matches the triggers against _value.
    _value = value;
    _repaint_if_changed();
}

void ImageWidget::_repaint_if_changed()
{
    const QPixmap& pm = _active_pixmap();
    // Compares the picture and not the value: if 5 and 6 both match no state, going from one to
    // the other keeps the base picture's key and costs no repaint.
    if ((pm.isNull() ? 0 : pm.cacheKey()) != _shown.source_key)
        _show_again();
}

void ImageWidget::_show_again()
{
    const QPixmap& pm = _active_pixmap();
    Shown shown;
    if (!pm.isNull()) {
        const QRect r = rect();
        const ImagePlacement place = image_placement(text_of(scale_mode), r.size(), pm.size());
        shown.source_key = pm.cacheKey();
        // The pixmap is copied out of the cache (cheap, as Qt shares the data), so a later
        // eviction cannot affect what is drawn.
        shown.pixmap = place.scaled ? _scaled(pm, r.size(), place.aspect) : pm;
        shown.at = place.target.topLeft();
        shown.clip = place.clip;
        // Both conditions are needed. In a 160 x 120 widget an alpha-free picture of 160 x 160 at
        // (0, -20) covers everything; one of 160 x 80 at (0, 20) leaves strips where the canvas
        // must still be painted.
        shown.opaque = !shown.pixmap.hasAlphaChannel() &&
                       QRect(shown.at, shown.pixmap.deviceIndependentSize().toSize()).contains(r);
    }
    _shown = std::move(shown);
    // Qt leaves the pixels below an opaque widget unpainted; set before the
    // repaint it affects.
    if (testAttribute(Qt::WA_OpaquePaintEvent) != _shown.opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, _shown.opaque);
    update();
}

bool ImageWidget::load_from_file(const QString& path)
{
    const std::optional<QByteArray> bytes = read_file(path);
    if (!bytes)
        return false;
    image_data = encode_picture(*bytes);
    image_name = QFileInfo(path).fileName();
    _reload_pixmap();
    _show_again();
    return true;
}

bool ImageWidget::load_state_from_file(int index, const QString& path)
{
    if (index < 0 || index >= int(states.size()))
        return false;
    const std::optional<QByteArray> bytes = read_file(path);
    if (!bytes)
        return false;
    ImageState& s = states[std::size_t(index)];
    // Done only after the file was read, so a failure leaves the entry as it was. From here on
    // to_value writes the fields instead of the kept value.
    s.not_a_record.reset();
    s.image_data = encode_picture(*bytes);
    s.image_name = QFileInfo(path).fileName();
    _reload_state_pixmap(index);
    _show_again();
    return true;
}

QString ImageWidget::_pick_file()
{
    return prompter().get_open_file_name(this, QStringLiteral("Select Image"), QString(), IMAGE_FILTER.toString());
}

void ImageWidget::_report_unreadable(const QString& path)
{
    prompter().warning(this, QStringLiteral("Select Image"),
                       QStringLiteral("The file could not be read:\n%1").arg(path));
}

void ImageWidget::browse_image()
{
    const QString path = _pick_file();
    if (path.isEmpty())
        return;
    if (!load_from_file(path)) {
        _report_unreadable(path);
        return;
    }
    if (CanvasInterface* c = canvas())
        c->save_snapshot();
}

void ImageWidget::browse_state_image(int index)
{
    const QString path = _pick_file();
    if (path.isEmpty())
        return;
    // load_state_from_file returns false for a bad index too; checking here keeps that from being
    // reported as an unreadable file.
    if (index < 0 || index >= int(states.size()))
        return;
    if (!load_state_from_file(index, path)) {
        _report_unreadable(path);
        return;
    }
    if (CanvasInterface* c = canvas())
        c->save_snapshot();
}

void ImageWidget::clear_image()
{
    image_data = QString();
    image_name = QString();
    _reload_pixmap();
    _show_again();
}

void ImageWidget::clear_state_image(int index)
{
    if (index < 0 || index >= int(states.size()))
        return;
    ImageState& s = states[std::size_t(index)];
    s.image_data = QString();
    s.image_name = QString();
    _reload_state_pixmap(index);
    _show_again();
}

// With three states present the new trigger is "3". No repaint is needed, since a state without a
// picture cannot become the active one.
void ImageWidget::add_state()
{
    ImageState s;
    s.trigger = QString::number(states.size());
    states.push_back(std::move(s));
    _state_decoded.resize(states.size());
}

void ImageWidget::remove_state(int index)
{
    if (index < 0 || index >= int(states.size()))
        return;
    states.erase(states.begin() + index);
    // Erasing the same index in both vectors keeps the later states paired with their pixmaps, so
    // nothing is decoded again.
    if (index < int(_state_decoded.size()))
        _state_decoded.erase(_state_decoded.begin() + index);
    _show_again();
}

void ImageWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The picture dialog takes the place of the tag picker here.
    if (edit_mode() && event->button() == Qt::LeftButton && _handle_at(event->position().toPoint()).isEmpty())
        browse_image();
}

// The most recently used copy stays in front. With entries A, B, C, D a hit on C rotates them to
// C, A, B, D; a miss drops the last one and inserts the new copy first. A replaced picture has a
// new cache key, so its old copies are no longer found and age out. The returned reference holds
// only until the next call.
const QPixmap& ImageWidget::_scaled(const QPixmap& pm, QSize size, Qt::AspectRatioMode aspect)
{
    const qint64 key = pm.cacheKey();
    for (std::size_t i = 0; i < _scaled_cache.size(); ++i) {
        const Scaled& s = _scaled_cache[i];
        if (s.key == key && s.size == size && s.aspect == aspect) {
            if (i != 0)
                std::rotate(_scaled_cache.begin(), _scaled_cache.begin() + qsizetype(i),
                            _scaled_cache.begin() + qsizetype(i) + 1);
            return _scaled_cache.front().pixmap;
        }
    }
    if (_scaled_cache.size() >= SCALED_CACHE_SIZE)
        _scaled_cache.pop_back();
    _scaled_cache.insert(_scaled_cache.begin(),
                         Scaled{key, size, aspect, pm.scaled(size, aspect, Qt::SmoothTransformation)});
    return _scaled_cache.front().pixmap;
}

void ImageWidget::resizeEvent(QResizeEvent* event)
{
    HMIWidget::resizeEvent(event);
    _show_again();
}

void ImageWidget::paint_content(QPainter& p)
{
    if (_shown.pixmap.isNull()) {
        // The hint tells the designer what to do; a running screen shows
        // nothing where no picture is.
        if (!edit_mode())
            return;
        const QRect r = rect();
        p.setPen(QPen(QColor(0xa0, 0xaa, 0xbb), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the rectangle's width and height. At 160 wide
        // the rectangle is 157 wide from x = 1, so the line covers columns 1 to 158 and leaves a
        // pixel free on either side.
        p.drawRect(r.adjusted(1, 1, -2, -2));
        p.setPen(QColor(0x88, 0x99, 0xbb));
        p.drawText(r, Qt::AlignCenter, PLACEHOLDER.toString());
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_shown.clip)
        p.setClipRect(rect());
    p.drawPixmap(_shown.at, _shown.pixmap);
}

}  // namespace hmi::widgets

#include "widgets/types/alarm_log_view.h"

#include "widgets/types/alarm_log_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <QTableView>
#include <QStyleOptionHeaderV2>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace hmi::widgets {

QImage::Format PixelStore::target_format(const QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image)
        return static_cast<const QImage*>(device)->format();
    return QImage::Format_ARGB32_Premultiplied;
}

bool PixelStore::copyable(const QPainter& painter)
{
    // A copy is only ever put in by whole pixels.
    const QTransform& t = painter.worldTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy())
           && painter.opacity() == 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

bool PixelStore::stale_after(QEvent::Type type)
{
    switch (type) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ScreenChangeInternal:
        return true;
    default:
        return false;
    }
}

int PixelStore::id_of(const QPalette& palette, const QFont& font)
{
    // A piece's palette is the view's with its own text colour, so a view
    // shows a handful of palettes and fonts; most of their brushes are
    // shared with the view's, which compares quickly.
    const auto find = [](auto& seen, const auto& v) {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == v)
                return int(i);
        seen.push_back(v);
        return int(seen.size() - 1);
    };
    const int p = find(_palettes, palette), f = find(_fonts, font);
    if (_palettes.size() > 64 || _fonts.size() > 64) {
        forget();
        return id_of(palette, font);
    }
    return p * 65 + f;
}

void PixelStore::forget()
{
    _kept.clear();
    _palettes.clear();
    _fonts.clear();
}

bool PixelStore::paint(QPainter& painter, const QRect& rect, const QByteArray& key,
                       const std::function<void(QPainter&)>& draw)
{
    if (key.isEmpty()) {
        draw(painter);
        return true;
    }
    if (const QImage* kept = _kept.object(key)) {
        if (kept->isNull()) {
            draw(painter);
            return true;
        }
        painter.drawImage(rect.topLeft(), *kept);
        return false;
    }
    // The piece is drawn over black and over white: a copy can stand in for
    // it only where the two agree, i.e. where nothing shows through it.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage::Format format = target_format(painter);
    const auto drawn = [&](Qt::GlobalColor under) {
        QImage image(rect.size() * ratio, format);
        image.setDevicePixelRatio(ratio);
        image.fill(under);
        QPainter p(&image);
        p.setRenderHints(painter.renderHints());
        p.setFont(painter.font());
        p.setPen(painter.pen());
        p.setBrush(painter.brush());
        p.setLayoutDirection(painter.layoutDirection());
        p.translate(-rect.topLeft());
        draw(p);
        return image;
    };
    auto image = std::make_unique<QImage>(drawn(Qt::black));
    if (*image != drawn(Qt::white)) {
        draw(painter);
        _kept.insert(key, new QImage(), 1);
        return true;
    }
    painter.drawImage(rect.topLeft(), *image);
    const auto bytes = qsizetype(image->sizeInBytes());
    _kept.insert(key, image.release(), bytes);
    return true;
}

AlarmLogDelegate::AlarmLogDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), _view(view), _viewport(view->viewport())
{
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

bool AlarmLogDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The base class reads the events of an item editor (keys, focus); the
    // view and its viewport are no editors.
    if (watched != _view && watched != _viewport)
        return QStyledItemDelegate::eventFilter(watched, event);
    if (PixelStore::stale_after(event->type()))
        _cells.forget();
    return false;
}

QByteArray AlarmLogDelegate::key_of(const QStyleOptionViewItem& opt, const QPainter& painter) const
{
    if (!PixelStore::copyable(painter))
        return QByteArray();
    if (opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator))
        return QByteArray();
    // Laid out without padding, so that equal cells give equal bytes.
    struct Fixed {
        qreal ratio;
        const void* style;
        QRgba64 background;
        unsigned background_style, state, width, height, alignment, elide, features, position, direction, format,
            hints, looks;
    };
    static_assert(sizeof(Fixed) == 3 * 8 + 12 * sizeof(unsigned));
    const Fixed fixed{painter.device() ? painter.device()->devicePixelRatioF() : 1.0,
                      opt.widget ? static_cast<const void*>(opt.widget->style()) : nullptr,
                      opt.backgroundBrush.color().rgba64(),
                      unsigned(opt.backgroundBrush.style()),
                      opt.state.toInt(),
                      unsigned(opt.rect.width()),
                      unsigned(opt.rect.height()),
                      opt.displayAlignment.toInt(),
                      unsigned(opt.textElideMode),
                      opt.features.toInt(),
                      unsigned(opt.viewItemPosition),
                      unsigned(opt.direction),
                      unsigned(PixelStore::target_format(painter)),
                      painter.renderHints().toInt(),
                      unsigned(_cells.id_of(opt.palette, opt.font))};
    return PixelStore::key(fixed, opt.text);
}

void AlarmLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QByteArray key = opt.rect.isEmpty() ? QByteArray() : key_of(opt, *painter);
    if (_cells.paint(*painter, opt.rect, key,
                     [&](QPainter& p) { style->drawControl(QStyle::CE_ItemViewItem, &opt, &p, widget); }))
        ++_drawn;
}

AlarmLogHeader::AlarmLogHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent)
{
    // As a table's own headers are.
    setSectionsClickable(true);
    setHighlightSections(true);
    // A row given a height of its own (by a drag, or a new default) makes
    // the records differ.
    connect(this, &QHeaderView::sectionResized, this, [this] { _alike = -1; });
}

void AlarmLogHeader::setModel(QAbstractItemModel* model)
{
    if (model == this->model())
        return;
    own_rows(false);
    // Connected ahead of the header's own reactions to the model, where
    // Qt's handling of the records stands.
    auto* log = orientation() == Qt::Vertical ? qobject_cast<AlarmLogModel*>(model) : nullptr;
    if (log)
        connect_rows(log);
    QHeaderView::setModel(model);
    _pending = 0;
    _alike = -1;
    if (log)
        own_rows(true);
}

void AlarmLogHeader::reset()
{
    _pending = 0;
    _alike = -1;
    QHeaderView::reset();
}

void AlarmLogHeader::own_rows(bool on)
{
    // The general handling's connections, as the header makes them.
    struct Link {
        const char* signal;
        const char* slot;
    };
    static const Link links[] = {
        {SIGNAL(rowsInserted(QModelIndex, int, int)), SLOT(sectionsInserted(QModelIndex, int, int))},
        {SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)), SLOT(sectionsAboutToBeRemoved(QModelIndex, int, int))},
        {SIGNAL(rowsRemoved(QModelIndex, int, int)), SLOT(_q_sectionsRemoved(QModelIndex, int, int))},
    };
    if (!on) {
        for (const QMetaObject::Connection& c : _own)
            disconnect(c);
        _own.clear();
        if (_owned) {
            for (const Link& l : links)
                connect(_owned, l.signal, this, l.slot);
            _owned = nullptr;
        }
        return;
    }
    QAbstractItemModel* m = model();
    // Where the header's own connections are not found as expected, it
    // keeps them all.
    std::size_t cut = 0;
    while (cut < std::size(links) && disconnect(m, links[cut].signal, this, links[cut].slot))
        ++cut;
    if (cut < std::size(links)) {
        for (std::size_t i = 0; i < cut; ++i)
            connect(m, links[i].signal, this, links[i].slot);
        for (const QMetaObject::Connection& c : _own)
            disconnect(c);
        _own.clear();
        return;
    }
    _owned = m;
}

void AlarmLogHeader::connect_rows(AlarmLogModel* m)
{
    _own = {connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this, &AlarmLogHeader::rows_about_to_be_removed),
            connect(m, &QAbstractItemModel::rowsRemoved, this, &AlarmLogHeader::rows_removed),
            connect(m, &QAbstractItemModel::rowsAboutToBeInserted, this, &AlarmLogHeader::rows_about_to_be_inserted),
            connect(m, &QAbstractItemModel::rowsInserted, this, &AlarmLogHeader::rows_inserted),
            connect(m, &AlarmLogModel::settled, this, &AlarmLogHeader::settle)};
}

bool AlarmLogHeader::alike() const
{
    // Rows hidden, moved, stretched or sorted are told apart by the header.
    if (count() == 0 || hiddenSectionCount() > 0 || sectionsMoved() || stretchLastSection() || isSortIndicatorShown())
        return false;
    if (_alike < 0) {
        // A record added takes the default height and the header's resize
        // mode, which the table's rows share (none is given a mode of its
        // own); modes that size a row by its label are left to Qt.
        const ResizeMode mode = sectionResizeMode(0);
        bool same = mode == Interactive || mode == Fixed;
        const int size = defaultSectionSize();
        for (int i = 0; same && i < count(); ++i)
            same = sectionSize(i) == size && sectionResizeMode(i) == mode;
        _alike = same ? 1 : 0;
    }
    return _alike == 1;
}

bool AlarmLogHeader::in_step(const QModelIndex& parent) const
{
    // Asked before the model changes: the header's records then stand for
    // the model's rows and those removed but kept (asking makes the header
    // do a layout it put off, which it must not do between a change and its
    // handling of it).
    return parent == rootIndex() && count() == model()->rowCount() + _pending;
}

void AlarmLogHeader::rows_about_to_be_removed(const QModelIndex& parent, int first, int last)
{
    _deferring = in_step(parent) && alike();
    if (!_deferring) {
        settle();
        sectionsAboutToBeRemoved(parent, first, last);
    }
}

void AlarmLogHeader::rows_removed(const QModelIndex& parent, int first, int last)
{
    if (_deferring) {
        // The records stay until the sync ends: an insert may give them back.
        _deferring = false;
        _pending += last - first + 1;
        return;
    }
    remove_sections(parent, first, last);
    // The records left may now be alike.
    _alike = -1;
}

void AlarmLogHeader::rows_about_to_be_inserted(const QModelIndex& parent, int, int)
{
    _inserting = in_step(parent) && alike();
    if (!_inserting)
        settle();
    _records = count();
}

void AlarmLogHeader::rows_inserted(const QModelIndex& parent, int first, int last)
{
    if (!_inserting) {
        ++_general;
        sectionsInserted(parent, first, last);
        return;
    }
    _inserting = false;
    int added = last - first + 1;
    const int back = std::min(added, _pending);
    _pending -= back;
    added -= back;
    if (back > 0)
        repaint_rows();
    if (added > 0) {
        // Records added at the end: nothing to move.
        ++_general;
        sectionsInserted(parent, _records, _records + added - 1);
    }
}

void AlarmLogHeader::settle()
{
    // Called before a change, or once the sync has ended.
    if (_pending == 0)
        return;
    const int n = count(), gone = std::min(_pending, n - model()->rowCount());
    _pending = 0;
    if (gone <= 0)
        return;
    sectionsAboutToBeRemoved(rootIndex(), n - gone, n - 1);
    remove_sections(rootIndex(), n - gone, n - 1);
}

void AlarmLogHeader::remove_sections(const QModelIndex& parent, int first, int last)
{
    ++_general;
    static const QMetaMethod removed = [] {
        const QMetaObject& meta = QHeaderView::staticMetaObject;
        return meta.method(meta.indexOfSlot("_q_sectionsRemoved(QModelIndex,int,int)"));
    }();
    removed.invoke(this, Qt::DirectConnection, Q_ARG(QModelIndex, parent), Q_ARG(int, first), Q_ARG(int, last));
}

void AlarmLogHeader::repaint_rows()
{
    // Every row shows another entry, while the labels and the rows' places
    // stay: the labels (their highlight follows the selection) and the
    // cells repaint, and nothing is laid out again.
    viewport()->update();
    if (auto* view = qobject_cast<QAbstractItemView*>(parentWidget()))
        view->viewport()->update();
}

void AlarmLogHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        _sizes.clear();
        _hint_count = -1;
    }
    if (PixelStore::stale_after(event->type()))
        _labels.forget();
    QHeaderView::changeEvent(event);
}

void AlarmLogHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const auto draw = [&](QPainter& p) { QHeaderView::paintSection(&p, rect, logicalIndex); };
    // The label as the header's drawing sees it: the header's option, and
    // the section's own (its text, state, place among the sections and the
    // selected ones, sort indicator, and the model's colours for it).
    QStyleOptionHeaderV2 opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    if (!PixelStore::copyable(*painter) || !opt.icon.isNull()) {
        ++_drawn;
        draw(*painter);
        return;
    }
    // Laid out without padding, so that equal labels give equal bytes.
    struct Fixed {
        qreal ratio;
        const void* style;
        QRgba64 pen, brush;
        qreal pen_width;
        unsigned pen_style, brush_style, state, width, height, text_alignment, icon_alignment, position, selected,
            sort, orientation, elide, drag_target, direction, format, hints, looks, painter_looks;
    };
    static_assert(sizeof(Fixed) == 5 * 8 + 18 * sizeof(unsigned));
    const Fixed fixed{painter->device() ? painter->device()->devicePixelRatioF() : 1.0,
                      style(),
                      painter->pen().color().rgba64(),
                      painter->brush().color().rgba64(),
                      painter->pen().widthF(),
                      unsigned(painter->pen().style()),
                      unsigned(painter->brush().style()),
                      opt.state.toInt(),
                      unsigned(rect.width()),
                      unsigned(rect.height()),
                      opt.textAlignment.toInt(),
                      opt.iconAlignment.toInt(),
                      unsigned(opt.position),
                      unsigned(opt.selectedPosition),
                      unsigned(opt.sortIndicator),
                      unsigned(opt.orientation),
                      unsigned(opt.textElideMode),
                      unsigned(opt.isSectionDragTarget),
                      unsigned(opt.direction),
                      unsigned(PixelStore::target_format(*painter)),
                      painter->renderHints().toInt(),
                      unsigned(_labels.id_of(opt.palette, font())),
                      unsigned(_labels.id_of(opt.palette, painter->font()))};
    if (_labels.paint(*painter, rect, PixelStore::key(fixed, opt.text), draw))
        ++_drawn;
}

QSize AlarmLogHeader::sizeHint() const
{
    // Anything but the plain numbering (hidden rows, labels of the model's
    // own) is measured as the header always does.
    const QAbstractItemModel* m = model();
    const bool numbered = m && orientation() == Qt::Vertical && hiddenSectionCount() == 0
                          && m->headerData(0, orientation(), Qt::DisplayRole) == QVariant(1);
    if (!numbered)
        return QHeaderView::sizeHint();
    if (count() != _hint_count || !(font() == _font)) {
        _hint = QHeaderView::sizeHint();
        _hint_count = count();
    }
    return _hint;
}

QSize AlarmLogHeader::sectionSizeFromContents(int logicalIndex) const
{
    // A label's measure is its text's in the header's font, unless the
    // model sizes, decorates or sets the font of the section itself.
    const QAbstractItemModel* m = model();
    if (!m || m->headerData(logicalIndex, orientation(), Qt::SizeHintRole).isValid()
        || m->headerData(logicalIndex, orientation(), Qt::DecorationRole).isValid()
        || m->headerData(logicalIndex, orientation(), Qt::FontRole).isValid()) {
        ++_measured;
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    }
    if (!(font() == _font) || _font_key.isEmpty()) {
        _font = font();
        _font_key = _font.toString();
        _sizes.clear();
    }
    // The sort indicator widens every label alike.
    const QString key = m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                        + (isSortIndicatorShown() ? QChar(u'\x1') : QChar(u'\x0'));
    if (const auto it = _sizes.constFind(key); it != _sizes.cend())
        return *it;
    ++_measured;
    const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Row numbers: far fewer than this are ever sampled.
    if (_sizes.size() >= 4096)
        _sizes.clear();
    _sizes.insert(key, size);
    return size;
}

PacedRepaints::PacedRepaints(QAbstractItemView* view, AlarmLogModel* model) : QObject(view), _view(view)
{
    _frame.setSingleShot(true);
    _frame.setInterval(FRAME_MS);
    connect(&_frame, &QTimer::timeout, this, &PacedRepaints::flush);
    connect(model, &AlarmLogModel::changing, this, &PacedRepaints::hold);
}

void PacedRepaints::hold()
{
    // A hidden view paints nothing, and one whose updates someone else holds
    // is left to them.
    if (_held || !_view->isVisible() || !_view->viewport()->updatesEnabled())
        return;
    _held = true;
    for (QWidget* w : rows_shown())
        w->setUpdatesEnabled(false);
    _frame.start();
}

std::vector<QWidget*> PacedRepaints::rows_shown() const
{
    std::vector<QWidget*> out{_view->viewport()};
    if (auto* table = qobject_cast<QTableView*>(_view))
        out.push_back(table->verticalHeader());
    return out;
}

void PacedRepaints::flush()
{
    if (!_held)
        return;
    _held = false;
    _frame.stop();
    // Marks the cells and row labels for one paint.
    for (QWidget* w : rows_shown())
        w->setUpdatesEnabled(true);
}

}  // namespace hmi::widgets

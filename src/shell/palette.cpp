/*
 * Builds a scrolling column of category headers and lists from palette_categories(), then turns
 * mouse input on those lists into drags and signals. The constructor makes the lists empty;
 * _fill_rows() adds their rows later, on the polish event or on the first call that needs them.
 * Every row carries its type name as item data, and both input paths read that name back: the
 * event filter to start a drag, the click handler to emit a signal. The armed look of the pipe row
 * is set from outside through set_connect_pipe_active(), not by the click itself.
 */
#include "shell/palette.h"

#include <QDrag>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace hmi {

namespace {

constexpr QLatin1StringView C_HDR_BG{"#dce4f0"};
constexpr QLatin1StringView C_HDR_FG{"#2a3f63"};
constexpr QLatin1StringView C_ACCENT{"#2563ab"};

// True for the rows that stand for a command instead of a widget. _fill_rows() uses it to set them
// in bold accent colour, and the event filter to keep them from being dragged.
bool is_action(QStringView type_name)
{
    return type_name == ACTION_OPEN_DIALOGS || type_name == ACTION_CONNECT_PIPE;
}

QString list_style_sheet()
{
    return QStringLiteral("QListWidget { background:#ffffff; border:none; border-bottom:1px solid #d0d8ea; "
                          "color:#1e2d4a; font-size:9pt; }"
                          "QListWidget::item { padding:5px 8px; border-bottom:1px solid #eef1f8; }"
                          "QListWidget::item:hover { background:#dce8f8; color:%1; }"
                          "QListWidget::item:selected { background:%1; color:#ffffff; }")
        .arg(C_ACCENT);
}

// The default drag starter. The QDrag takes ownership of the mime data, hence release(), and
// exec() returns only when the drag has ended.
void run_qt_drag(QListWidget* source, std::unique_ptr<QMimeData> data)
{
    auto* drag = new QDrag(source);
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction);
}

}  // namespace

CategoryHeader::CategoryHeader(const QString& name, QWidget* parent) : QLabel(QStringLiteral("  ") + name, parent)
{
    setFixedHeight(22);
    setStyleSheet(QStringLiteral("background:%1; color:%2; font-size:8pt; font-weight:bold; "
                                 "border-top:1px solid #b0bcd4;")
                      .arg(C_HDR_BG, C_HDR_FG));
}

Palette::Palette(QWidget* parent) : QWidget(parent), _drag_starter(&run_qt_drag)
{
    setStyleSheet(QStringLiteral("background:#f0f2f7;"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea;
    // The container follows the width of the scroll area, which matters because the horizontal
    // scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("border:none; background:#f0f2f7;"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* container = new QWidget;
    container->setStyleSheet(QStringLiteral("background:#f0f2f7;"));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The lists start empty: their rows are filled once the palette is in
    // place (see _fill_rows), because every style sheet an ancestor gets
    // while the window is assembled lays out every row's text again, and the
    // glyphs' colour bitmaps make that costly.
    const QString style = list_style_sheet();
    // _lists gets one list per category in this order; _fill_rows() pairs lists and categories by
    // index and relies on it.
    for (const PaletteCategory& category : palette_categories()) {
        layout->addWidget(new CategoryHeader(category.name.toString()));
        auto* list = new QListWidget;
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setStyleSheet(style);
        // An item view receives its mouse events on the viewport, so a filter on the list itself
        // would not see them.
        list->viewport()->installEventFilter(this);
        connect(list, &QListWidget::itemClicked, this, &Palette::_on_item_clicked);
        layout->addWidget(list);
        _lists.append(list);
    }
    // Takes up the spare height, so the lists stay together at the top.
    layout->addStretch();
    scroll->setWidget(container);
    outer->addWidget(scroll);
}

void Palette::_fill_rows() const
{
    if (_rows_filled)
        return;
    // Set before the work starts, so a nested call returns at once instead of adding the rows
    // twice.
    _rows_filled = true;
    const auto categories = palette_categories();
    for (std::size_t c = 0; c < categories.size(); ++c) {
        QListWidget* list = _lists[qsizetype(c)];
        for (const PaletteEntry& entry : categories[c].entries) {
            auto* item = new QListWidgetItem(QStringLiteral("  ") + entry.icon.toString() + QStringLiteral("  ") +
                                             entry.display_name.toString());
            // Drags and clicks identify the row by this value, so the visible text can change
            // without affecting them.
            item->setData(Qt::UserRole, entry.type_name.toString());
            if (is_action(entry.type_name)) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setForeground(QColor(C_ACCENT));
            }
            if (entry.type_name == ACTION_OPEN_DIALOGS) {
                item->setToolTip(QStringLiteral("Manage popup Dialog windows (click to open)"));
            } else if (entry.type_name == ACTION_CONNECT_PIPE) {
                item->setToolTip(QStringLiteral("Click to arm the pipe tool, then click one P&ID symbol then "
                                                "another (or drag between them) to draw a pipe. Esc or click "
                                                "this again to stop."));
                // The list owns the item; this pointer only refers to it, and stays null if no
                // category has this entry.
                _connect_pipe_item = item;
            }
            list->addItem(item);
        }
        // Tall enough for every row, so only the palette scrolls.
        int row_height = 0;
        for (int row = 0; row < list->count(); ++row)
            row_height = std::max(row_height, list->sizeHintForRow(row));
        if (list->count() == 0)
            row_height = 30;
        // The tallest row counts for all: 7 rows of at most 26 px give 7 * 26 + 2 = 184 px.
        list->setFixedHeight(row_height * list->count() + 2);
    }
}

const QList<QListWidget*>& Palette::lists() const
{
    _fill_rows();
    return _lists;
}

QListWidgetItem* Palette::connect_pipe_item() const
{
    _fill_rows();
    return _connect_pipe_item;
}

bool Palette::event(QEvent* event)
{
    // Polished just before it is first shown, with every ancestor in place.
    if (event->type() == QEvent::Polish)
        _fill_rows();
    return QWidget::event(event);
}

// Follows one press at a time: a press stores its point and list, a move beyond the threshold uses
// the point up, and a release clears both. Events from anything but a list's viewport go straight
// to the base class.
bool Palette::eventFilter(QObject* source, QEvent* event)
{
    QListWidget* list = nullptr;
    for (QListWidget* l : _lists) {
        if (l->viewport() == source) {
            list = l;
            break;
        }
    }
    if (!list)
        return QWidget::eventFilter(source, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        _drag_start = static_cast<QMouseEvent*>(event)->position().toPoint();
        _drag_list = list;
        break;
    case QEvent::MouseMove: {
        if (!_drag_start || _drag_list != list)
            break;
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The distance must exceed the limit: a move of 4 right and 2 down is 6 and does nothing,
        // 4 right and 3 down is 7 and goes on.
        if ((pos - *_drag_start).manhattanLength() <= PALETTE_DRAG_DISTANCE)
            break;
        // The row under the press decides, not the one under the pointer.
        QListWidgetItem* item = list->itemAt(*_drag_start);
        if (!item)
            break;  // the press stays pending
        const QString type_name = item->data(Qt::UserRole).toString();
        if (!is_action(type_name))
            _start_drag(list, type_name);
        // The press is used up, for an action row as well, so further moves start nothing until
        // the next press.
        _drag_start.reset();
        break;
    }
    case QEvent::MouseButtonRelease:
        _drag_start.reset();
        _drag_list = nullptr;
        break;
    default:
        break;
    }
    // Never swallowed: a press still selects, a release still clicks.
    return QWidget::eventFilter(source, event);
}

// Hands the mime data over to the starter, which must be callable: an empty std::function would
// throw here.
void Palette::_start_drag(QListWidget* source, const QString& type_name)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(type_name);
    _drag_starter(source, std::move(data));
}

// A click on a widget row emits nothing; it only selects the row.
void Palette::_on_item_clicked(QListWidgetItem* item)
{
    const QString type_name = item->data(Qt::UserRole).toString();
    if (type_name == ACTION_OPEN_DIALOGS)
        emit open_dialogs_requested();
    else if (type_name == ACTION_CONNECT_PIPE)
        emit connect_pipe_toggled();
}

void Palette::set_connect_pipe_active(bool active)
{
    // The state can be set before the palette is first shown. Without the rows the item pointer
    // would still be null and the armed look would be lost.
    _fill_rows();
    if (!_connect_pipe_item)
        return;
    _connect_pipe_item->setBackground(QColor(active ? C_ACCENT : QLatin1StringView("#ffffff")));
    // Disarmed restores the accent text colour that _fill_rows() gave the row; armed swaps to
    // white on accent.
    _connect_pipe_item->setForeground(QColor(active ? QLatin1StringView("#ffffff") : C_ACCENT));
}

}  // namespace hmi

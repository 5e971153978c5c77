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

constexpr std::array<PaletteEntry, 14> DISPLAY{{
    {u"Numeric Display", u"NumericDisplay", u"\U0001F522"},
    {u"Gauge", u"Gauge", u"\U0001F7E1"},
    {u"Ruler", u"RulerWidget", u"\U0001F4CF"},
    {u"Indicator", u"Indicator", u"\U0001F7E2"},
    {u"Label", u"StaticLabel", u"\U0001F524"},
    {u"Trend Chart", u"TrendChart", u"\U0001F4C8"},
    {u"Dual-Axis Trend", u"DualAxisTrendChart", u"\U0001F4C8"},
    {u"Bar Chart", u"BarChartWidget", u"\U0001F4CA"},
    {u"X-Y Chart", u"XYChartWidget", u"\U0001F4C9"},
    {u"Stored X-Y Chart", u"StoredXYChartWidget", u"\U0001F4C9"},
    {u"Shape", u"ShapeWidget", u"\u2B1B"},
    {u"Image", u"ImageWidget", u"\U0001F5BC\uFE0F"},
    {u"Camera / Video", u"CameraWidget", u"\U0001F3A5"},
    {u"Dialogs\u2026", u"__open_dialogs__", u"\U0001F5D4"},
}};
constexpr std::array<PaletteEntry, 11> CONTROLS{{
    {u"Push Button", u"PushButton", u"\U0001F532"},
    {u"Grid View", u"GridView", u"\u229E"},
    {u"Combo Box", u"ComboBoxWidget", u"\U0001F53D"},
    {u"Date/Time Entry", u"DateTimeEntryWidget", u"\U0001F4C5"},
    {u"Toggle Switch", u"ToggleSwitchWidget", u"\U0001F39A\uFE0F"},
    {u"Slider / Setpoint", u"SliderWidget", u"\U0001F39B\uFE0F"},
    {u"Multi-State Lamp", u"MultiStateLampWidget", u"\U0001F6A6"},
    {u"Rotary Switch", u"RotarySwitchWidget", u"\U0001F39A\uFE0F"},
    {u"Alarm Banner", u"AlarmBannerWidget", u"\u26A0\uFE0F"},
    {u"Recipe", u"RecipeWidget", u"\U0001F4CB"},
    {u"Report List", u"ReportListWidget", u"\U0001F4C4"},
}};
constexpr std::array<PaletteEntry, 7> PROCESS{{
    {u"Tank / Level", u"TankWidget", u"\U0001F6E2\uFE0F"},
    {u"Valve", u"ValveWidget", u"\u23DA"},
    {u"Motor / Pump", u"MotorWidget", u"\u2699\uFE0F"},
    {u"Pipe / Flow", u"PipeWidget", u"\u2796"},
    {u"Conveyor Belt", u"ConveyorWidget", u"\U0001F7EB"},
    {u"Piston", u"PistonWidget", u"\U0001F527"},
    {u"Scale", u"ScaleWidget", u"\u2696\uFE0F"},
}};
constexpr std::array<PaletteEntry, 2> PID{{
    {u"P&ID Symbol", u"PIDSymbolWidget", u"\U0001F3ED"},
    {u"Connect Pipe", u"__connect_pipe__", u"\U0001F517"},
}};
constexpr std::array<PaletteEntry, 3> ANALYTICS{{
    {u"Digital Twin (Pump Health)", u"DigitalTwinWidget", u"\U0001F9EC"},
    {u"Leak Test Twin", u"LeakTestTwinWidget", u"\U0001F4A7"},
    {u"Twin Charts", u"TwinChartsWidget", u"\U0001F4C8"},
}};
constexpr std::array<PaletteCategory, 5> CATEGORIES{{
    {u"Display", DISPLAY},
    {u"Controls", CONTROLS},
    {u"Process", PROCESS},
    {u"P&ID Symbols", PID},
    {u"Analytics", ANALYTICS},
}};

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

void run_qt_drag(QListWidget* source, std::unique_ptr<QMimeData> data)
{
    auto* drag = new QDrag(source);
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction);
}

}  // namespace

std::span<const PaletteCategory> palette_categories()
{
    return CATEGORIES;
}

QString palette_display_name(QStringView type_name)
{
    for (const PaletteCategory& category : CATEGORIES) {
        for (const PaletteEntry& entry : category.entries) {
            if (entry.type_name == type_name)
                return entry.display_name.toString();
        }
    }
    return type_name.toString();
}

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
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("border:none; background:#f0f2f7;"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* container = new QWidget;
    container->setStyleSheet(QStringLiteral("background:#f0f2f7;"));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString style = list_style_sheet();
    for (const PaletteCategory& category : CATEGORIES) {
        layout->addWidget(new CategoryHeader(category.name.toString()));
        auto* list = new QListWidget;
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setStyleSheet(style);
        for (const PaletteEntry& entry : category.entries) {
            auto* item = new QListWidgetItem(QStringLiteral("  ") + entry.glyph.toString() + QStringLiteral("  ") +
                                             entry.display_name.toString());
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
        list->setFixedHeight(row_height * list->count() + 2);
        list->viewport()->installEventFilter(this);
        connect(list, &QListWidget::itemClicked, this, &Palette::_on_item_clicked);
        layout->addWidget(list);
        _lists.append(list);
    }
    layout->addStretch();
    scroll->setWidget(container);
    outer->addWidget(scroll);
}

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
        if ((pos - *_drag_start).manhattanLength() <= PALETTE_DRAG_DISTANCE)
            break;
        // The row under the press decides, not the one under the pointer.
        QListWidgetItem* item = list->itemAt(*_drag_start);
        if (!item)
            break;  // the press stays pending
        const QString type_name = item->data(Qt::UserRole).toString();
        if (!is_action(type_name))
            _start_drag(list, type_name);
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

void Palette::_start_drag(QListWidget* source, const QString& type_name)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(type_name);
    _drag_starter(source, std::move(data));
}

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
    if (!_connect_pipe_item)
        return;
    _connect_pipe_item->setBackground(QColor(active ? C_ACCENT : QLatin1StringView("#ffffff")));
    _connect_pipe_item->setForeground(QColor(active ? QLatin1StringView("#ffffff") : C_ACCENT));
}

}  // namespace hmi

// The two toolbar rows of the toolbar table: "Main" (file commands,
// Edit/Run, AI Assistant, zone grid, alignment, full screen, connection
// controls) and "Project / Tools" (the setup and tool commands folded into
// dropdown buttons). Each row has a line of its own so that nothing moves
// into Qt's overflow menu.
#include "shell/main_window.h"

#include "shell/command_table.h"
#include "shell/deferred_icon.h"
#include "dialogs/not_available.h"
#include "dialogs/spin_arrows.h"
#include "widgets/base/canvas.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>


namespace hmi {

namespace {

constexpr int SPIN_WIDTH = 54;
constexpr int MAX_ZONE_COLS = 52;
constexpr int MAX_ZONE_ROWS = 100;

const char* const SIM_TOGGLE_STYLE =
    "QPushButton { background:#2563ab; color:#ffffff; border:none; padding:4px 12px; border-radius:4px;"
    " font-size:9pt; font-weight:bold; }QPushButton:hover { background:#1d4f8f; }"
    "QPushButton:checked { background:#d97706; }QPushButton:checked:hover { background:#b45f04; }";

}  // namespace

QIcon _tinted_icon(QStyle* style, QStyle::StandardPixmap pixmap, QLatin1StringView color, int size)
{
    // Made when first drawn: the runtime's toolbars are hidden in Run mode,
    // and decoding the style's image is most of the cost.
    return deferred_icon([style = QPointer<QStyle>(style), pixmap, tint = QColor(QString(color)), size] {
        // The standard icons are drawn for light backgrounds; only their
        // colour changes, their outline and transparency stay.
        QStyle* drawn_by = style ? style.data() : QApplication::style();
        const QPixmap rendered = drawn_by->standardIcon(pixmap).pixmap(size, size);
        QPixmap tinted(rendered.size());
        tinted.fill(Qt::transparent);
        QPainter painter(&tinted);
        painter.drawPixmap(0, 0, rendered);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), tint);
        painter.end();
        return QIcon(tinted);
    });
}

QIcon full_screen_icon(const QColor& color, int size)
{
    // The four corners of a frame: the full-screen mark, drawn because few
    // fonts have its character.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.5, size / 10.0));
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    const double m = size * 0.12;    // margin
    const double l = size * 0.25;    // corner arm
    const double e = size - m;       // far edge
    const QPointF corners[4][3] = {
        {{m, m + l}, {m, m}, {m + l, m}},
        {{e - l, m}, {e, m}, {e, m + l}},
        {{e, e - l}, {e, e}, {e - l, e}},
        {{m + l, e}, {m, e}, {m, e - l}},
    };
    for (const auto& corner : corners)
        painter.drawPolyline(corner, 3);
    painter.end();
    return QIcon(pixmap);
}

QString toolbar_style_sheet()
{
    return QStringLiteral(
               "QToolBar { background:%1; border-bottom:2px solid #0d1829; padding:3px 6px; spacing:2px; }"
               "QToolButton { color:%2; background:transparent; padding:4px 10px; border-radius:4px;"
               " font-size:9pt; }"
               "QToolButton:hover { background:#2a4a7a; color:#ffffff; }"
               "QToolButton:checked { background:%3; color:#ffffff; }"
               "QToolButton:pressed { background:#1a3060; }"
               // A command that cannot be used looks so: dimmed, no hover.
               "QToolButton:disabled { color:#5d6f8f; background:transparent; }"
               "QToolButton#qt_toolbar_ext_button { padding:0px; }"
               // The group buttons' texts end in their own marker.
               "QToolButton::menu-indicator { image:none; width:0px; }"
               "QLabel { color:#8ab0d8; padding:0 4px; font-size:9pt; }"
               "QSpinBox { background:#2a3f63; color:%2; border:1px solid #3a5a8a; padding:2px 4px;"
               " border-radius:3px; font-size:9pt; }"
               "QSpinBox::up-button, QSpinBox::down-button { background:#3a5a8a; border:none; width:14px; }"
               // Styled buttons lose the native arrows: add_spin_arrows paints them.
               "QMenu { background:#ffffff; color:#1e2d4a; border:1px solid %4; font-size:9pt; }"
               "QMenu::item { padding:5px 24px 5px 20px; }"
               "QMenu::item:selected { background:%3; color:#ffffff; }"
               // Disabled entries keep the grey of disabled text; the menu's
               // own colour would otherwise paint them as enabled.
               "QMenu::item:disabled { color:#a0aabb; }"
               "QMenu::separator { height:1px; background:%4; margin:3px 6px; }")
        .arg(QString(C_TITLE_BG), QString(C_TITLE_FG), QString(C_ACCENT), QString(C_BORDER));
}

void MainWindow::_build_toolbar(bool runtime)
{
    const QString tb_qss = toolbar_style_sheet();
    bool first_row = true;
    for (const ToolbarRow& spec : toolbar_table()) {
        if (!first_row)
            addToolBarBreak(Qt::TopToolBarArea);
        first_row = false;
        auto* row = new QToolBar(spec.title, this);
        row->setObjectName(spec.object_name.toString());
        row->setMovable(false);
        row->setIconSize(QSize(16, 16));
        row->setStyleSheet(tb_qss);
        addToolBar(Qt::TopToolBarArea, row);
        if (spec.object_name == u"_toolbar")
            _toolbar = row;
        else
            _toolbar2 = row;
        // The row shows the short label; menus keep the action's text.
        for (const ToolbarItem& item : spec.items) {
            if (item.kind == ToolbarItemKind::Action && !item.text.isEmpty())
                action(item.id.toString())->setIconText(item.text);
        }
    }
    // The rows' widgets that the rest of the window drives (the grid boxes,
    // the PLC and Connect buttons) exist from the start, wherever the rows
    // stand.
    // The runtime's wait off the window until its rows are first shown;
    // each is made in its place (a widget with a sheet of its own is
    // restyled whole each time it moves).
    QWidget* const waiting_room = runtime ? _late_chrome.holder() : nullptr;
    _spin_cols = _make_zone_spin(true, waiting_room);
    _spin_rows = _make_zone_spin(false, waiting_room);
    _connection_group = _make_connection_group(waiting_room);

    _act_edit->setIcon(_tinted_icon(style(), QStyle::SP_MediaPlay, QLatin1StringView("#3ddc73"), 20));
    // On a screen narrower than a row, the rest of the row is behind the row's
    // extension button, whose standard icon is dark on the dark rows.
    for (QToolBar* row : {_toolbar, _toolbar2}) {
        if (auto* more = row->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            more->setIcon(_tinted_icon(style(), QStyle::SP_ToolBarHorizontalExtensionButton));
    }
    // The full-screen mark is drawn as the icon, beside the button's text.
    _act_fullscreen->setIcon(full_screen_icon(QColor(QString(C_TITLE_FG)), 16));
    // Enabled by the selection.
    for (QAction* a : {_act_align_l, _act_align_r, _act_align_t, _act_align_b, _act_align_ch, _act_align_cv,
                       _act_space_h, _act_space_v})
        a->setEnabled(false);

    // A row builds a button, and styles and measures it, for each item it
    // is given: the runtime gives them when the rows are first shown.
    if (runtime) {
        for (QWidget* waiting : std::initializer_list<QWidget*>{_spin_cols, _spin_rows, _connection_group})
            _late_chrome.hold(waiting);
    }
    _late_chrome.add(runtime, [this] { _place_toolbar_items(); });
}

void MainWindow::_place_toolbar_items()
{
    for (const ToolbarRow& spec : toolbar_table()) {
        QToolBar* row = spec.object_name == u"_toolbar" ? _toolbar : _toolbar2;
        for (const ToolbarItem& item : spec.items)
            _add_toolbar_item(row, item);
    }
    if (auto* button = qobject_cast<QToolButton*>(_toolbar->widgetForAction(_act_fullscreen)))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each alignment command shows one glyph: a narrower padding keeps the
    // whole main row, connection group included, on a screen 1280 pixels
    // wide.
    for (QAction* a : {_act_align_l, _act_align_r, _act_align_t, _act_align_b, _act_align_ch, _act_align_cv,
                       _act_space_h, _act_space_v}) {
        if (QWidget* button = _toolbar->widgetForAction(a))
            button->setStyleSheet(QStringLiteral("QToolButton { padding:4px 6px; }"));
    }
}

QSpinBox* MainWindow::_make_zone_spin(bool cols, QWidget* parent)
{
    const ToolbarItemKind kind = cols ? ToolbarItemKind::ColumnsSpin : ToolbarItemKind::RowsSpin;
    const ToolbarItem* item = nullptr;
    for (const ToolbarRow& spec : toolbar_table()) {
        for (const ToolbarItem& candidate : spec.items) {
            if (candidate.kind == kind)
                item = &candidate;
        }
    }
    auto* spin = new QSpinBox(parent);
    spin->setRange(1, cols ? MAX_ZONE_COLS : MAX_ZONE_ROWS);
    spin->setValue(cols ? _canvas->zone_cols : _canvas->zone_rows);
    spin->setFixedWidth(SPIN_WIDTH);
    if (item) {
        spin->setObjectName(item->id.toString());
        spin->setToolTip(item->tooltip);
    }
    widgets::add_spin_arrows(spin);
    return spin;
}

void MainWindow::_add_toolbar_item(QToolBar* bar, const ToolbarItem& item)
{
    switch (item.kind) {
    case ToolbarItemKind::Action:
        bar->addAction(action(item.id.toString()));
        break;
    case ToolbarItemKind::Separator: {
        // A vertical line, not a toolbar separator.
        auto* line = new QFrame;
        line->setFrameShape(QFrame::VLine);
        line->setStyleSheet(QStringLiteral("color:#3a5070; max-height:20px; margin:0 4px;"));
        bar->addWidget(line);
        break;
    }
    case ToolbarItemKind::Label:
        bar->addWidget(new QLabel(item.text));
        break;
    case ToolbarItemKind::ColumnsSpin:
        bar->addWidget(_spin_cols);
        break;
    case ToolbarItemKind::RowsSpin:
        bar->addWidget(_spin_rows);
        break;
    case ToolbarItemKind::Dropdown: {
        auto* btn = new QToolButton;
        btn->setText(item.text);
        btn->setToolTip(item.tooltip);
        btn->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(btn);
        menu->setToolTipsVisible(true);
        for (const QString& id : item.ids) {
            // A development-build command is missing from a packaged build.
            if (QAction* a = action(id))
                menu->addAction(a);
        }
        btn->setMenu(menu);
        // A group none of whose commands can be used is itself disabled; it
        // follows its commands as they are enabled and disabled.
        const auto follow = [btn, menu, tooltip = item.tooltip] {
            const QList<QAction*> entries = menu->actions();
            const bool any = std::any_of(entries.begin(), entries.end(), [](QAction* a) { return a->isEnabled(); });
            btn->setEnabled(any);
            btn->setToolTip(any ? tooltip : not_available_tooltip(tooltip));
        };
        for (QAction* a : menu->actions())
            connect(a, &QAction::changed, btn, follow);
        follow();
        bar->addWidget(btn);
        break;
    }
    case ToolbarItemKind::Spacer: {
        auto* spacer = new QWidget;
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        spacer->setStyleSheet(QStringLiteral("background:transparent;"));
        bar->addWidget(spacer);
        break;
    }
    case ToolbarItemKind::ConnectionGroup:
        bar->addWidget(_connection_group);
        break;
    }
}

QWidget* MainWindow::_make_connection_group(QWidget* parent)
{
    auto* group = new QWidget(parent);
    group->setObjectName(QStringLiteral("connection_group"));
    group->setStyleSheet(QStringLiteral("background:#0d1829; border:1px solid #2a4a7a; border-radius:5px;"));
    auto* group_layout = new QHBoxLayout(group);
    group_layout->setContentsMargins(3, 2, 3, 2);
    group_layout->setSpacing(3);
    _btn_sim_toggle = new QPushButton(QStringLiteral("\U0001F50C  PLC"), group);
    _btn_sim_toggle->setObjectName(QStringLiteral("_btn_sim_toggle"));
    _btn_sim_toggle->setCheckable(true);
    _btn_sim_toggle->setToolTip(QStringLiteral(
        "Switch between the project's programmed PLC connection and Simulation mode. Simulation loads every "
        "known tag at 0/False \u2014 values only change when a widget writes to one, same as a real PLC would."));
    _btn_sim_toggle->setStyleSheet(QString::fromLatin1(SIM_TOGGLE_STYLE));
    connect(_btn_sim_toggle, &QPushButton::toggled, _run_ctl.get(), &RunModeController::toggle_sim_mode);
    group_layout->addWidget(_btn_sim_toggle);
    _btn_comms = new QPushButton(QStringLiteral("\u26A1  Connect"), group);
    _btn_comms->setObjectName(QStringLiteral("_btn_comms"));
    _btn_comms->setStyleSheet(QStringLiteral(
        "QPushButton { background:#c0392b; color:#ffffff; border:none; padding:4px 12px; border-radius:4px;"
        " font-size:9pt; font-weight:bold; }QPushButton:hover { background:#a93226; }"));
    connect(_btn_comms, &QPushButton::clicked, this, &MainWindow::_on_connect_btn);
    group_layout->addWidget(_btn_comms);
    return group;
}

void MainWindow::_on_connect_btn()
{
    // Decided by whether a driver object exists, not by what the button
    // shows: a driver that lost its link is dropped, not reconnected.
    if (session().main_driver())
        _on_disconnect();
    else
        _on_connect();
}

}  // namespace hmi

#include "shell/screen_bar.h"

#include "core/record.h"
#include "dialogs/prompter.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace hmi {

namespace {

constexpr int BAR_HEIGHT = 34;
constexpr int ADD_BTN_WIDTH = 28;
constexpr int DIALOG_BTN_MAX_WIDTH = 260;
constexpr int DIALOG_TEXT_WIDTH = 236;
constexpr int STRIP_MIN_WIDTH = 60;
constexpr int SCROLL_MARGIN_X = 20;

constexpr QLatin1StringView TAB_BASE{
    "QPushButton { padding: 4px 14px; border: none; border-bottom: 3px solid transparent; background: transparent; "
    "color: #5577aa; font-size: 9pt; } QPushButton:hover { color: #2563ab; background: #dce8f8; } "};
constexpr QLatin1StringView TAB_ACTIVE{
    "QPushButton { padding: 4px 14px; border: none; border-bottom: 3px solid #2563ab; background: #dce8f8; "
    "color: #2563ab; font-size: 9pt; font-weight: bold; } "};
constexpr QLatin1StringView ADD_BTN{
    "QPushButton { padding: 3px 10px; border: 1px solid #c8d0e0; border-radius: 3px; background: #eef1f8; "
    "color: #5577aa; font-size: 10pt; } QPushButton:hover { background: #dce8f8; color: #2563ab; } "};
constexpr QLatin1StringView MASTER_BTN{
    "QPushButton { padding: 3px 10px; border: 1px solid #8e24aa; border-radius: 3px; background: #f3e5f5; "
    "color: #8e24aa; font-size: 9pt; font-weight: bold; } QPushButton:hover { background: #e1bee7; } "
    "QPushButton:checked { background: #8e24aa; color: white; border-color: #6a1b9a; } "};
constexpr QLatin1StringView DIALOG_BTN{
    "QPushButton { padding: 3px 10px; border: 1px solid #00897b; border-radius: 3px; background: #00897b; "
    "color: white; font-size: 9pt; font-weight: bold; } QPushButton:hover { background: #00695c; } "};
constexpr QLatin1StringView MENU_STYLE{
    "QMenu { background:#ffffff; border:1px solid #c8d0e0; color:#1e2d4a; } QMenu::item { padding:5px 20px; } "
    "QMenu::item:selected { background:#dce8f8; color:#2563ab; } QMenu::item:disabled { color:#a0aabb; }"};

}  // namespace

// ---------------------------------------------------------------------------
// TabStrip

TabStrip::TabStrip(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(STRIP_MIN_WIDTH);
    setStyleSheet(QStringLiteral("QScrollArea { border:none; background:transparent; }"));
    viewport()->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

QSize TabStrip::minimumSizeHint() const
{
    QSize hint = QScrollArea::minimumSizeHint();
    hint.setWidth(STRIP_MIN_WIDTH);
    return hint;
}

void TabStrip::wheelEvent(QWheelEvent* event)
{
    // A tilt wheel or a touchpad gives only a horizontal component.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - delta);
    event->accept();
}

// ---------------------------------------------------------------------------
// ScreenBar

ScreenBar::ScreenBar(QWidget* parent, widgets::Prompter* prompter) : QWidget(parent)
{
    set_prompter(prompter);
    setFixedHeight(BAR_HEIGHT);
    setStyleSheet(QStringLiteral("background:#eef1f8; border-bottom:1px solid #c8d0e0;"));

    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(6, 2, 6, 0);
    _layout->setSpacing(2);

    _tabs_host = new QWidget;
    _tabs_host->setStyleSheet(QStringLiteral("border:none;"));
    _tabs_layout = new QHBoxLayout(_tabs_host);
    _tabs_layout->setContentsMargins(0, 0, 0, 0);
    _tabs_layout->setSpacing(2);
    _tabs_layout->addStretch();

    _tabs_scroll = new TabStrip;
    _tabs_scroll->setWidget(_tabs_host);
    _layout->addWidget(_tabs_scroll, 1);

    _dialog_btn = new QPushButton;
    _dialog_btn->setToolTip(QStringLiteral("Finish editing this Dialog and return to the screen"));
    _dialog_btn->setStyleSheet(QString(DIALOG_BTN));
    _dialog_btn->setMaximumWidth(DIALOG_BTN_MAX_WIDTH);
    _dialog_btn->hide();
    connect(_dialog_btn, &QPushButton::clicked, this, &ScreenBar::dialog_exit_requested);
    _layout->addWidget(_dialog_btn);

    _master_btn = new QPushButton(QStringLiteral("\u229f Master"));
    _master_btn->setToolTip(QStringLiteral("Edit master template (shown on every screen)"));
    _master_btn->setStyleSheet(QString(MASTER_BTN));
    _master_btn->setCheckable(true);
    connect(_master_btn, &QPushButton::clicked, this, &ScreenBar::master_requested);
    _layout->addWidget(_master_btn);

    _add_btn = new QPushButton(QStringLiteral("+"));
    _add_btn->setToolTip(QStringLiteral("Add new screen"));
    _add_btn->setStyleSheet(QString(ADD_BTN));
    _add_btn->setFixedWidth(ADD_BTN_WIDTH);
    connect(_add_btn, &QPushButton::clicked, this, &ScreenBar::screen_add_requested);
    _layout->addWidget(_add_btn);
}

ScreenBar::~ScreenBar() = default;

void ScreenBar::set_prompter(widgets::Prompter* prompter)
{
    _prompter = prompter ? prompter : &widgets::unset_prompter();
}

void ScreenBar::refresh(const List& screens, int current_idx)
{
    _screens = screens;
    _current = current_idx;
    // Deferred: refresh may run inside a handler that one of these buttons
    // or its menu started.
    for (QPushButton* button : std::as_const(_tab_buttons)) {
        _tabs_layout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    _tab_buttons.clear();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const Value& rec = screens[i];
        const int idx = int(i);
        // Made in its place and styled there: styling a button and then
        // moving it under the styled bar resolves its style twice.
        auto* tab = new QPushButton(QStringLiteral("[") + rec.as_dict().get(u"screen_id").to_text() +
                                        QStringLiteral("] ") + str(rec, u"name"),
                                    _tabs_host);
        tab->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tab, &QWidget::customContextMenuRequested, this, [this, idx] { _tab_context(idx); });
        connect(tab, &QPushButton::clicked, this, [this, idx] { emit screen_selected(idx); });
        _tabs_layout->insertWidget(idx, tab);
        tab->setStyleSheet(QString(idx == _current && !_dialog_active ? TAB_ACTIVE : TAB_BASE));
        _tab_buttons.append(tab);
    }
    _scroll_to_current();
}

void ScreenBar::set_current(int idx)
{
    _current = idx;
    _restyle_tabs();
    _scroll_to_current();
}

void ScreenBar::set_edit_mode(bool edit)
{
    _edit_mode = edit;
    _add_btn->setVisible(edit);
    _master_btn->setVisible(edit);
}

void ScreenBar::set_master_active(bool active)
{
    const QSignalBlocker quiet(_master_btn);
    _master_btn->setChecked(active);
}

void ScreenBar::set_dialog_active(const std::optional<QString>& dialog_name, const QString& kind)
{
    _dialog_active = dialog_name.has_value();
    if (_dialog_active) {
        const QString text = QStringLiteral("\u2715  Editing ") + kind + QStringLiteral(" \"") + *dialog_name +
                             QStringLiteral("\" \u2014 Done");
        _dialog_btn->setText(QFontMetrics(_dialog_btn->font()).elidedText(text, Qt::ElideMiddle, DIALOG_TEXT_WIDTH));
        _dialog_btn->setToolTip(QStringLiteral("Editing ") + kind + QStringLiteral(" \"") + *dialog_name +
                                QStringLiteral("\" \u2014 click to finish and return to the screen"));
    }
    _dialog_btn->setVisible(_dialog_active);
    _restyle_tabs();
}

void ScreenBar::_restyle_tabs()
{
    // Only the tabs whose look changes: setting a style sheet repolishes the
    // button even when the text is the same.
    for (qsizetype i = 0; i < _tab_buttons.size(); ++i) {
        const QLatin1StringView wanted = i == _current && !_dialog_active ? TAB_ACTIVE : TAB_BASE;
        if (_tab_buttons[i]->styleSheet() != wanted)
            _tab_buttons[i]->setStyleSheet(QString(wanted));
    }
}

void ScreenBar::_scroll_to_current()
{
    // After the pending layout work, so the tab has its final place.
    QTimer::singleShot(0, this, [this] {
        if (_current >= 0 && _current < _tab_buttons.size())
            _tabs_scroll->ensureWidgetVisible(_tab_buttons[_current], SCROLL_MARGIN_X, 0);
    });
}

void ScreenBar::_tab_context(int idx)
{
    if (idx < 0 || idx >= _tab_buttons.size())
        return;
    QPushButton* tab = _tab_buttons[idx];
    auto menu = std::make_unique<QMenu>(this);
    menu->setStyleSheet(QString(MENU_STYLE));
    // In Run mode the operator may export a screen but not change the
    // project's screen list.
    if (_edit_mode) {
        menu->addAction(QStringLiteral("Rename\u2026"), this, [this, idx] { _rename(idx); });
        QAction* del = menu->addAction(QStringLiteral("Delete"), this, [this, idx] { emit screen_delete_requested(idx); });
        del->setEnabled(_screens.size() > 1);
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Export\u2026"), this, [this, idx] { emit screen_export_requested(idx); });
    if (_edit_mode)
        menu->addAction(QStringLiteral("Import\u2026"), this, [this] { emit screen_import_requested(); });
    _prompter->exec_menu(menu.get(), tab->mapToGlobal(QPoint(0, tab->height())));
}

void ScreenBar::_rename(int idx)
{
    if (idx < 0 || idx >= _screens.size())
        return;
    const std::optional<QString> text = _prompter->get_text(this, QStringLiteral("Rename Screen"),
                                                            QStringLiteral("Screen name:"), str(_screens[idx], u"name"));
    if (!text)
        return;
    const QString name = text->trimmed();
    if (!name.isEmpty())
        emit screen_rename_requested(idx, name);
}

}  // namespace hmi

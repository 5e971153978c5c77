#include "shell/screen_bar.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "project/screen_names.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace hmi {

namespace {

constexpr int ADD_BTN_WIDTH = 28;
constexpr int DIALOG_BTN_MAX_WIDTH = 260;
constexpr int DIALOG_TEXT_WIDTH = 236;
// The dialog button's padding and border, both sides together.
constexpr int DIALOG_BTN_FRAME = 24;
constexpr int STRIP_MIN_WIDTH = 60;
constexpr int SCROLL_MARGIN_X = 20;

constexpr int TAB_SPACING = 2;
// Tabs made beyond each side of the view, so a short scroll shows ready tabs.
constexpr int REALIZE_MARGIN_X = 200;
const char* const CURRENT_PROPERTY = "current";

// One sheet for every tab: the marked tab is the one whose "current"
// property is true (it has no hover look of its own).
constexpr QLatin1StringView TAB_STYLE{
    "* { border:none; } "
    "QPushButton { padding: 4px 14px; border: none; border-bottom: 3px solid transparent; background: transparent; "
    "color: #5577aa; font-size: 9pt; } QPushButton:hover { color: #2563ab; background: #dce8f8; } "
    "QPushButton[current=\"true\"], QPushButton[current=\"true\"]:hover { padding: 4px 14px; border: none; "
    "border-bottom: 3px solid #2563ab; background: #dce8f8; color: #2563ab; font-size: 9pt; font-weight: bold; } "};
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
// TabRow

void TabRow::set_content_size(QSize size)
{
    if (size == _size)
        return;
    _size = size;
    updateGeometry();
}

bool TabRow::focusNextPrevChild(bool next)
{
    if (_step_focus && _step_focus(next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void TabRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::StyleChange || type == QEvent::FontChange || type == QEvent::LayoutDirectionChange)
        emit restyled();
}

// ---------------------------------------------------------------------------
// ScreenBar

ScreenBar::ScreenBar(QWidget* parent, widgets::Prompter* prompter, const QString& sheet) : QWidget(parent)
{
    set_prompter(prompter);
    setFixedHeight(SCREEN_BAR_HEIGHT);
    // Every part is made in its place, its sheet set before anything goes
    // into it: Qt restyles the whole of a part that is moved, or whose
    // parts have sheets when it is given its first, each time.
    setStyleSheet(sheet.isEmpty() ? QStringLiteral("background:#eef1f8; border-bottom:1px solid #c8d0e0;") : sheet);

    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(6, 2, 6, 0);
    _layout->setSpacing(2);

    _tabs_scroll = new TabStrip(this);
    _tabs_host = new TabRow(_tabs_scroll->viewport());
    _tabs_host->setStyleSheet(QString(TAB_STYLE));
    _tabs_host->_step_focus = [this](bool next) { return _step_focus(next); };
    _tabs_host->installEventFilter(this);
    connect(_tabs_host, &TabRow::restyled, this, [this] {
        // Another font or sheet above the bar: measure again before placing.
        _styles_measured = false;
        if (_tab_texts.isEmpty())
            return;
        _measure_styles();
        _measured = 0;
        _place_tabs();
    });

    _tabs_scroll->setWidget(_tabs_host);
    _tabs_scroll->viewport()->installEventFilter(this);
    connect(_tabs_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The first scroll of a row not measured to its end (the wheel, the
        // keys, a tab brought into view): its true width takes over, and the
        // scroll stops where that width lets it.
        if (!_all_measured())
            _measure_all();
        _realize_visible();
    });
    _layout->addWidget(_tabs_scroll, 1);

    _dialog_btn = new QPushButton(this);
    _dialog_btn->setToolTip(QStringLiteral("Finish editing this Dialog and return to the screen"));
    _dialog_btn->setStyleSheet(QString(DIALOG_BTN));
    _dialog_btn->setMaximumWidth(DIALOG_BTN_MAX_WIDTH);
    _dialog_btn->hide();
    connect(_dialog_btn, &QPushButton::clicked, this, &ScreenBar::dialog_exit_requested);
    _layout->addWidget(_dialog_btn);

    _master_btn = new QPushButton(QStringLiteral("\u229f Master"), this);
    _master_btn->setToolTip(QStringLiteral("Edit master template (shown on every screen)"));
    _master_btn->setStyleSheet(QString(MASTER_BTN));
    _master_btn->setCheckable(true);
    connect(_master_btn, &QPushButton::clicked, this, &ScreenBar::master_requested);
    _layout->addWidget(_master_btn);

    _add_btn = new QPushButton(QStringLiteral("+"), this);
    _add_btn->setToolTip(QStringLiteral("Add new screen"));
    _add_btn->setStyleSheet(QString(ADD_BTN));
    _add_btn->setFixedWidth(ADD_BTN_WIDTH);
    connect(_add_btn, &QPushButton::clicked, this, &ScreenBar::screen_add_requested);
    _layout->addWidget(_add_btn);
}

ScreenBar::~ScreenBar()
{
    // The strip and its tabs are destroyed after this bar's own members:
    // nothing of theirs may call back into it then.
    _tabs_host->_step_focus = nullptr;
    _tabs_host->removeEventFilter(this);
    _tabs_scroll->viewport()->removeEventFilter(this);
    disconnect(_tabs_host, nullptr, this, nullptr);
    disconnect(_tabs_scroll->horizontalScrollBar(), nullptr, this, nullptr);
}

void ScreenBar::set_prompter(widgets::Prompter* prompter)
{
    _prompter = prompter ? prompter : &widgets::unset_prompter();
}

const QList<QPushButton*>& ScreenBar::tab_buttons() const
{
    auto* self = const_cast<ScreenBar*>(this);
    for (qsizetype i = 0; i < _tab_buttons.size(); ++i)
        self->_realize(int(i));
    return _tab_buttons;
}

void ScreenBar::refresh(const List& screens, int current_idx)
{
    _screens = screens;
    _current = current_idx;
    // Deferred: refresh may run inside a handler that one of these buttons
    // or its menu started. Taken out of the list first: hiding a focused
    // button moves the focus on, and the old tabs take no part in that.
    const QList<QPushButton*> old_buttons = std::exchange(_tab_buttons, {});
    _tab_texts.clear();
    for (QPushButton* button : old_buttons) {
        if (!button)
            continue;
        button->hide();
        button->deleteLater();
    }
    const qsizetype count = screens.size();
    _tab_texts.reserve(count);
    _last_odd_text = -1;
    for (const Value& rec : screens) {
        _tab_texts.append(QStringLiteral("[") + rec.as_dict().get(u"screen_id").to_text() + QStringLiteral("] ") +
                          str(rec, u"name"));
        const QString& text = _tab_texts.back();
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() > 0x7e; }))
            _last_odd_text = int(_tab_texts.size()) - 1;
    }
    _tab_buttons = QList<QPushButton*>(count, nullptr);
    _tab_sizes.assign(size_t(count), QSize());
    _tab_x.assign(size_t(count), 0);
    _measured = 0;
    if (count > 0 && !_styles_measured)
        _measure_styles();
    _sized_marked = _marked(_current) && _current < count ? _current : -1;
    _place_tabs();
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
        // Measured in the font the style sheet gives the button, and never
        // squeezed below that width, so no letter is cut at its edge.
        _dialog_btn->ensurePolished();
        const QFontMetrics metrics(_dialog_btn->font());
        const QString shown = metrics.elidedText(text, Qt::ElideMiddle, DIALOG_TEXT_WIDTH);
        _dialog_btn->setText(shown);
        _dialog_btn->setMinimumWidth(std::min(DIALOG_BTN_MAX_WIDTH, metrics.horizontalAdvance(shown) + DIALOG_BTN_FRAME));
        _dialog_btn->setToolTip(QStringLiteral("Editing ") + kind + QStringLiteral(" \"") + *dialog_name +
                                QStringLiteral("\" \u2014 click to finish and return to the screen"));
    }
    _dialog_btn->setVisible(_dialog_active);
    _restyle_tabs();
}

void ScreenBar::_restyle_tabs()
{
    // Only the tabs whose look changes: a repolish restyles the button even
    // when nothing differs. A marked tab is bold, so its size changes too.
    bool resized = false;
    for (const int idx : {_sized_marked, _marked(_current) ? _current : -1}) {
        if (idx < 0 || idx >= _tab_texts.size())
            continue;
        // A marked tab is always measured (its bold text may be taller); one
        // measured only now is measured bold, and the row takes its size.
        const bool fresh = idx >= _measured;
        _measure_to(idx);
        const QSize size = _tab_size(idx);
        if (fresh || size != _tab_sizes[size_t(idx)]) {
            _tab_sizes[size_t(idx)] = size;
            resized = true;
        }
        QPushButton* tab = _tab_buttons.at(idx);
        if (tab && tab->property(CURRENT_PROPERTY).toBool() != _marked(idx)) {
            tab->setProperty(CURRENT_PROPERTY, _marked(idx));
            tab->style()->unpolish(tab);
            tab->style()->polish(tab);
            tab->update();
        }
    }
    _sized_marked = _marked(_current) && _current < _tab_texts.size() ? _current : -1;
    if (resized)
        _place_tabs();
}

void ScreenBar::_measure_styles()
{
    // The sheet gives every plain tab one font and padding, and every marked
    // tab another; a tab's size is its text's size in that font plus that
    // padding, as the button's own size hint would work it out.
    for (int marked = 0; marked < 2; ++marked) {
        QPushButton sample(QStringLiteral("[0] Screen"), _tabs_host);
        sample.hide();
        sample.setProperty(CURRENT_PROPERTY, marked == 1);
        sample.ensurePolished();
        _fonts[marked] = sample.font();
        _pads[marked] = sample.sizeHint() - sample.fontMetrics().size(Qt::TextShowMnemonic, sample.text());
    }
    _plain_height = QFontMetrics(_fonts[0], _tabs_host).size(Qt::TextShowMnemonic, QStringLiteral("[0] Screen")).height() +
                    _pads[0].height();
    _styles_measured = true;
}

QSize ScreenBar::_tab_size(int idx) const
{
    const int kind = _marked(idx) ? 1 : 0;
    return QFontMetrics(_fonts[kind], _tabs_host).size(Qt::TextShowMnemonic, _tab_texts[idx]) + _pads[kind];
}

void ScreenBar::_place_tabs()
{
    // As a row layout with this spacing would place them: side by side from
    // the start, each at its own size, centred in the row's height.
    for (int i = 1; i < _measured; ++i)
        _tab_x[size_t(i)] = _tab_x[size_t(i - 1)] + _tab_sizes[size_t(i - 1)].width() + TAB_SPACING;
    const int count = int(_tab_texts.size());
    if (_tabs_host->layoutDirection() == Qt::RightToLeft) {
        // Mirrored, every tab's place depends on the row's true width.
        _measure_all();
    } else {
        // The tabs whose height may differ from a plain one's, and the ones
        // in view and beyond it by the margin; and enough for the strip's
        // size hint, which stops growing at 36 lines' height, to come out as
        // it would for every tab.
        _measure_to(std::max(_last_odd_text, _sized_marked));
        const int needed = std::max(36 * _tabs_scroll->fontMetrics().height(),
                                    -_tabs_host->x() + _tabs_scroll->viewport()->width() + REALIZE_MARGIN_X);
        while (_measured < count && _measured_right() <= needed)
            _measure_to(_measured);
    }
    _update_row_size();
    _move_buttons();
}

int ScreenBar::_measured_right() const
{
    return _measured == 0 ? -TAB_SPACING : _tab_x[size_t(_measured - 1)] + _tab_sizes[size_t(_measured - 1)].width();
}

void ScreenBar::_measure_to(int idx)
{
    const int last = std::min(idx, int(_tab_texts.size()) - 1);
    if (last < _measured)
        return;
    for (int i = _measured; i <= last; ++i) {
        _tab_sizes[size_t(i)] = _tab_size(i);
        _tab_x[size_t(i)] = _measured_right() + TAB_SPACING;
        _measured = i + 1;
    }
    if (_all_measured())
        _update_row_size();
}

void ScreenBar::_update_row_size()
{
    int height = 0;
    for (int i = 0; i < _measured; ++i)
        height = std::max(height, _tab_sizes[size_t(i)].height());
    QSize size(_tab_texts.isEmpty() ? 0 : _measured_right(), height);
    if (!_all_measured()) {
        // Every tab not measured yet is a plain one of printable ASCII.
        size = QSize(QWIDGETSIZE_MAX, std::max(height, _plain_height));
    }
    if (size != _tabs_host->sizeHint()) {
        _tabs_host->set_content_size(size);
        // The strip sizes the row to the view or to its content, whichever
        // is larger, and sets its scroll range.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(_tabs_scroll, &request);
    }
}

void ScreenBar::_move_buttons()
{
    for (int i = 0; i < _tab_buttons.size(); ++i) {
        if (QPushButton* tab = _tab_buttons.at(i)) {
            _measure_to(i);
            tab->setGeometry(_tab_rect(i));
        }
    }
    _realize_visible();
}

QRect ScreenBar::_tab_rect(int idx) const
{
    const QSize row = _tabs_host->size();
    QSize size = _tab_sizes[size_t(idx)];
    size.setHeight(std::min(size.height(), row.height()));
    const QRect rect(_tab_x[size_t(idx)], (row.height() - size.height()) / 2, size.width(), size.height());
    return QStyle::visualRect(_tabs_host->layoutDirection(), QRect(QPoint(0, 0), row), rect);
}

void ScreenBar::_realize_visible()
{
    const QRect view = QRect(-_tabs_host->pos(), _tabs_scroll->viewport()->size())
                           .adjusted(-REALIZE_MARGIN_X, 0, REALIZE_MARGIN_X, 0);
    for (int i = 0; i < _tab_texts.size(); ++i) {
        if (i >= _measured) {
            // Left to right, every tab not measured yet starts past the view.
            if (_measured_right() + TAB_SPACING > view.right())
                break;
            _measure_to(i);
        }
        const QRect rect = _tab_rect(i);
        if (rect.left() <= view.right() && rect.right() >= view.left())
            _realize(i);
    }
}

QPushButton* ScreenBar::_realize(int idx)
{
    if (QPushButton* made = _tab_buttons.at(idx))
        return made;
    _measure_to(idx);
    // Measuring the last tab sizes the row, which may have made this one.
    if (QPushButton* made = _tab_buttons.at(idx))
        return made;
    // Made in its place and styled there: styling a button and then moving
    // it under the styled bar resolves its style twice.
    auto* tab = new QPushButton(_tab_texts[idx], _tabs_host);
    _tab_buttons[idx] = tab;
    tab->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tab, &QWidget::customContextMenuRequested, this, [this, idx] { _tab_context(idx); });
    connect(tab, &QPushButton::clicked, this, [this, idx] { emit screen_selected(idx); });
    if (_marked(idx))
        tab->setProperty(CURRENT_PROPERTY, true);
    tab->setGeometry(_tab_rect(idx));
    tab->installEventFilter(this);
    // The keyboard walks the tabs in their order, whichever were made first.
    for (int before = idx - 1; before >= 0; --before) {
        if (QPushButton* other = _tab_buttons.at(before)) {
            QWidget::setTabOrder(other, tab);
            return _show_tab(tab);
        }
    }
    for (qsizetype after = idx + 1; after < _tab_buttons.size(); ++after) {
        if (QPushButton* other = _tab_buttons.at(after)) {
            QWidget* previous = other->previousInFocusChain();
            if (previous != tab)
                QWidget::setTabOrder(previous, tab);
            break;
        }
    }
    return _show_tab(tab);
}

QPushButton* ScreenBar::_show_tab(QPushButton* tab)
{
    // A child added to a shown row stays hidden until shown; one added to a
    // hidden row shows with it.
    if (_tabs_host->isVisible())
        tab->show();
    return tab;
}

bool ScreenBar::_step_focus(bool next)
{
    const int idx = int(_tab_buttons.indexOf(_tabs_host->focusWidget()));
    const int to = next ? idx + 1 : idx - 1;
    if (idx < 0 || to < 0 || to >= _tab_texts.size())
        return false;
    QPushButton* tab = _realize(to);
    _focus_moving = true;
    tab->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    _focus_moving = false;
    _tabs_scroll->ensureWidgetVisible(tab);
    return true;
}

bool ScreenBar::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == _tabs_host) {
        if (type == QEvent::Resize)
            _move_buttons();
    } else if (watched == _tabs_scroll->viewport()) {
        if (type == QEvent::Resize)
            _realize_visible();
    } else if (type == QEvent::FocusIn && !_focus_moving && _tab_buttons.contains(watched)) {
        // Tabbing in from outside the bar starts at the first tab (backwards:
        // the last), even when its button was not made yet.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            const int to = reason == Qt::TabFocusReason ? 0 : int(_tab_texts.size()) - 1;
            if (watched != _tab_buttons.at(to)) {
                QPushButton* tab = _realize(to);
                _focus_moving = true;
                tab->setFocus(reason);
                _focus_moving = false;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenBar::_scroll_to_current()
{
    // After the pending layout work, so the tab has its final place.
    QTimer::singleShot(0, this, [this] {
        if (_current >= 0 && _current < _tab_texts.size())
            _tabs_scroll->ensureWidgetVisible(_realize(_current), SCROLL_MARGIN_X, 0);
    });
}

void ScreenBar::_tab_context(int idx)
{
    if (idx < 0 || idx >= _tab_texts.size())
        return;
    QPushButton* tab = _realize(idx);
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
    if (name.isEmpty())
        return;
    if (const QString problem = screen_name_problem(name); !problem.isEmpty()) {
        _prompter->warning(this, QStringLiteral("Rename Screen"), problem);
        return;
    }
    emit screen_rename_requested(idx, name);
}

}  // namespace hmi

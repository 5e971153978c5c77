// The panel's shell, its sources and the edit path.
#include "properties/properties_panel.h"

#include "core/error_log.h"
#include "dialogs/check_box_style.h"
#include "dialogs/prompter.h"
#include "project/palette_categories.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/value_list_rows.h"
#include "properties/wheel_guard.h"
#include "properties/widget_record_access.h"
#include "widgets/base/canvas.h"

#include <QApplication>
#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QMetaMethod>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace hmi {

using widgets::HMIWidget;

namespace {

// The header's separator: two blanks, a middle dot, two blanks.
constexpr QStringView SUBTITLE_SEPARATOR = u"  \u00b7  ";

bool same_type(const HMIWidget* a, const HMIWidget* b)
{
    return a->metaObject() == b->metaObject() && a->typeName() == b->typeName();
}

bool never_propagated(const HMIWidget* w, const QString& key)
{
    auto listed = [&key](const auto& fields) {
        for (std::string_view k : fields) {
            if (key == QLatin1StringView(k.data(), qsizetype(k.size())))
                return true;
        }
        return false;
    };
    // A camera's taught programs are its own pictures: editing one program
    // of the shown camera must not replace the other cameras' programs, nor
    // point theirs at a program they may not have.
    constexpr std::array<std::string_view, 2> camera_program_fields{"teach_programs", "teach_active_program_index"};
    return listed(NO_PROPAGATE_FIELDS) || (w->typeName() == u"GridView" && listed(GRID_TABLE_FIELDS)) ||
           (w->typeName() == u"CameraWidget" && listed(camera_program_fields));
}

}  // namespace

QString _palette_display_name(QStringView type_name)
{
    return palette_display_name(type_name).toString();
}

PropertiesPanel::PropertiesPanel(QWidget* parent, const SectionRegistry* sections)
    : QWidget(parent), _sections(sections ? sections : &default_sections())
{
    _own_prompter = std::make_unique<widgets::QtPrompter>();
    _prompter = _own_prompter.get();
    // One dialog for every colour choice, so its "Add to Custom Colors"
    // button fills the grid slot after slot across uses. The widget-based
    // dialog keeps the process-wide custom-colour grid that is saved with
    // the project; a platform dialog would not.
    _shared_color_dialog = new QColorDialog(this);
    _shared_color_dialog->setOption(QColorDialog::DontUseNativeDialog);

    setFixedWidth(PROPERTIES_PANEL_WIDTH);
    setStyleSheet(QStringLiteral("* { ") + QLatin1StringView(PANEL_SS) + QStringLiteral(" } ") +
                  QLatin1StringView(widgets::CHECK_BOX_SS));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    auto* title = new QLabel(QStringLiteral("Properties"));
    title->setStyleSheet(QLatin1StringView(TITLE_SS));
    root->addWidget(title);
    _subtitle = new QLabel;
    _subtitle->setStyleSheet(QLatin1StringView(SUBTITLE_SS));
    _subtitle->setWordWrap(true);
    _subtitle->hide();
    root->addWidget(_subtitle);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QLatin1StringView(SEPARATOR_SS));
    root->addWidget(line);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background:transparent;"));
    _form_container = new QWidget;
    // Below the scroll area's sheet, so that the form's looks win over its
    // transparent background as each part's own sheet did.
    _form_container->setStyleSheet(form_style_sheet());
    WheelGuard::guard(_form_container);
    _form_layout = new QVBoxLayout(_form_container);
    _form_layout->setContentsMargins(0, 0, 0, 0);
    _placeholder = new QLabel(QStringLiteral("Select a widget\nto edit its properties"));
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setStyleSheet(QLatin1StringView(FIRST_PLACEHOLDER_SS));
    _form_layout->addWidget(_placeholder);
    _form_layout->addStretch();
    scroll->setWidget(_form_container);
    root->addWidget(scroll, 1);

    _retired_backstop = new QTimer(this);
    _retired_backstop->setSingleShot(true);
    _retired_backstop->setInterval(500);
    connect(_retired_backstop, &QTimer::timeout, this, [this] { _delete_retired(); });
}

PropertiesPanel::~PropertiesPanel()
{
    // The watched widget may go while the panel's own parts are taken down.
    if (_geometry_watched)
        _geometry_watched->removeEventFilter(this);
}

void PropertiesPanel::set_prompter(widgets::Prompter* prompter)
{
    _prompter = prompter ? prompter : _own_prompter.get();
}

void PropertiesPanel::set_canvas(widgets::Canvas* canvas)
{
    _canvas = canvas;
}

widgets::Canvas* PropertiesPanel::canvas() const
{
    return _canvas;
}

void PropertiesPanel::set_widget(HMIWidget* widget)
{
    _guarded("showing a widget", [&] {
        _commit_focused_editor();
        _widget = widget;
        _rebuild();
    });
}

void PropertiesPanel::refresh()
{
    _guarded("refreshing the form", [&] { _rebuild(); });
}

void PropertiesPanel::_commit_focused_editor()
{
    // A line edit commits on losing focus: let it do so while the panel
    // still shows the widget it was built for, before its form goes.
    QWidget* focused = QApplication::focusWidget();
    if (focused && _form_container->isAncestorOf(focused))
        focused->clearFocus();
}

void PropertiesPanel::_guarded(const char* what, const std::function<void()>& body) const
{
    try {
        body();
    } catch (...) {
        get_logger(u"properties").error("Properties panel: %s failed: %s", what, describe_current_exception());
    }
}

// ------------------------------------------------------------ edit path

void PropertiesPanel::_apply(const std::function<void()>& fn, EditKind kind)
{
    // _widget reads as null once its widget has been destroyed.
    const QPointer<HMIWidget> w = _widget;
    std::optional<Dict> before;
    if (w)
        before = w->to_dict().deep_copy();
    try {
        fn();
    } catch (...) {
        get_logger(u"properties").error("Properties panel: an edit failed: %s", describe_current_exception());
        // What the edit did before it failed is kept: shown, saved and
        // undoable, but not copied to other widgets.
        bool changed = false;
        _guarded("checking a failed edit", [&] {
            if (w && before && Value(w->to_dict()) != Value(*before)) {
                changed = true;
                _refresh_widget(w);
                _subtitle->setText(_subtitle_text(w));
            }
        });
        if (changed)
            emit properties_changed();
        return;
    }
    if (w && w == _widget) {
        _guarded("re-rendering the widget", [&] { _refresh_widget(w); });
        if (before && edit_propagates(kind)) {
            _guarded("copying an edit to the selected widgets", [&] { _propagate_to_selection_siblings(*before); });
        }
        _subtitle->setText(_subtitle_text(w));
    }
    emit properties_changed();
}

void PropertiesPanel::_apply_to(HMIWidget* w, const Hook& fn, EditKind kind)
{
    const QPointer<HMIWidget> target = w;
    _apply(
        [target, &fn, this] {
            if (target && target == _widget)
                fn(*target);
        },
        kind);
}

bool PropertiesPanel::_still_shows(const HMIWidget* w, std::uint64_t form_generation) const
{
    return w && _widget == w && form_generation == _form_generation;
}

void PropertiesPanel::_refresh_labels(HMIWidget* w) const
{
    // Only the types whose texts depend on their properties have it.
    const QMetaObject* mo = w->metaObject();
    auto it = _refresh_labels_index.constFind(mo);
    if (it == _refresh_labels_index.cend())
        it = _refresh_labels_index.insert(mo, mo->indexOfMethod("refresh_labels()"));
    if (*it >= 0)
        mo->method(*it).invoke(w, Qt::DirectConnection);
}

void PropertiesPanel::_refresh_widget(HMIWidget* w)
{
    _refresh_labels(w);
    w->_update_fonts();
    w->update();
}

void PropertiesPanel::_call_refresh()
{
    if (HMIWidget* w = _widget)
        _refresh_labels(w);
}

void PropertiesPanel::_propagate_to_selection_siblings(const Dict& before)
{
    HMIWidget* w = _widget;
    if (!_canvas || !w)
        return;
    QList<QPointer<HMIWidget>> siblings;
    for (HMIWidget* s : _canvas->selected_widgets()) {
        if (s != w && same_type(s, w))
            siblings.append(s);
    }
    if (siblings.isEmpty())
        return;
    const Dict after = w->to_dict();
    Dict changed;
    for (const auto& [key, value] : after) {
        if (never_propagated(w, key))
            continue;
        const Value* old = before.find(key);
        if (!old || *old != value)
            changed.set(key, value);
    }
    if (changed.empty())
        return;
    for (const QPointer<HMIWidget>& s : siblings) {
        if (!s)
            continue;
        Dict record = s->to_dict();
        for (const auto& [key, value] : changed)
            record.set(key, value.deep_copy());
        apply_record(*s, record);
        _refresh_widget(s);
    }
}

QString PropertiesPanel::_subtitle_text(const HMIWidget* w) const
{
    const QString label = w->widget_label.isEmpty() ? QStringLiteral("Widget") : w->widget_label;
    return label + SUBTITLE_SEPARATOR.toString() + _palette_display_name(w->typeName());
}

void PropertiesPanel::_clear()
{
    while (_form_layout->count() > 1) {
        QLayoutItem* item = _form_layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            silence_and_hide(w);
            _retired_forms.append(w);
            if (w == _placeholder)
                _placeholder = nullptr;
        }
        delete item;
    }
    _form = nullptr;
}

void PropertiesPanel::_delete_retired_after_paint(QWidget* shown)
{
    if (_retired_forms.isEmpty())
        return;
    if (!isVisible()) {
        _delete_retired();
        return;
    }
    if (_paint_watched)
        _paint_watched->removeEventFilter(this);
    _paint_watched = shown;
    shown->installEventFilter(this);
    _retired_backstop->start();
}

void PropertiesPanel::_delete_retired()
{
    if (_paint_watched)
        _paint_watched->removeEventFilter(this);
    _paint_watched = nullptr;
    _retired_backstop->stop();
    // deleteLater, not delete: a handler of one of their controls may still
    // be running below a nested event loop.
    for (const QPointer<QWidget>& w : std::exchange(_retired_forms, {})) {
        if (w)
            w->deleteLater();
    }
}

List PropertiesPanel::_tags() const
{
    return _tag_source ? _tag_source() : List();
}

}  // namespace hmi

// The form rebuild and the common groups: General, Visibility (Run Mode),
// Authorization (Run Mode), Rotation, Font and Geometry.
#include "properties/properties_panel.h"
#include "properties/range_spin_box.h"

#include "core/pycompat.h"
#include "dialogs/spin_arrows.h"
#include "project/widget_records.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"
#include "widgets/base/canvas.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QScopeGuard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi {

using widgets::HMIWidget;

namespace {

// Compares by content, case included. The array's size is a template parameter, so one scan serves
// the type lists of every length used here.
template <std::size_t N>
bool listed(const std::array<QStringView, N>& names, QStringView type)
{
    return std::find(names.begin(), names.end(), type) != names.end();
}

// Types whose own section carries their label row.
constexpr std::array<QStringView, 5> kNoGeneral{u"GridView", u"AlarmBannerWidget", u"DigitalTwinWidget",
                                                u"LeakTestTwinWidget", u"TwinChartsWidget"};
// Types whose frame follows the angle (90° and 270° swap width and height).
constexpr std::array<QStringView, 2> kRotationResizes{u"PistonWidget", u"RulerWidget"};

// Zone letters and digits longer than this are refused: no grid has that
// many zones, and the arithmetic stays far from overflowing.
constexpr int kMaxZoneLetters = 6;
// The largest label that passes, ZZZZZZ999999999, gives column 321272406 and row 999999999, so
// both still fit the int pair that _parse_zone returns.
constexpr int kMaxZoneDigits = 9;

}  // namespace

// _fit_common_groups asks this before it plans a Rotation group, so a type left out of ROTATABLE
// gets no angle box at all.
bool is_rotatable(QStringView type)
{
    return listed(ROTATABLE, type);
}

// Refusing the group drops its tag and range rows along with the label, so a type listed in
// kNoGeneral has to offer in its own section whatever it needs of them.
bool shows_general_group(QStringView type)
{
    return !listed(kNoGeneral, type);
}

// The list names the exceptions: a type that is not in it gets its tag_browse_requested connected
// at the end of _rebuild.
bool answers_tag_browse(QStringView type)
{
    return !listed(NO_TAG_BROWSE, type);
}

// ------------------------------------------------------------------ rebuild

void PropertiesPanel::_rebuild()
{
    // No widget of an earlier form stays connected to the panel.
    if (_connected_grid)
        QObject::disconnect(_connected_grid, nullptr, this, nullptr);
    _connected_grid = nullptr;
    // The connection made at the end of a rebuild goes to a lambda, which Qt cannot recognise as a
    // duplicate. Without this disconnect, showing the same widget twice would open the tag picker
    // twice for one request.
    if (_tag_widget)
        disconnect(_tag_widget, &HMIWidget::tag_browse_requested, this, nullptr);
    _tag_widget = nullptr;

    // The filter is installed anew for the widget shown next. Taken off here, the earlier widget's
    // moves and resizes no longer pass through the panel.
    if (_geometry_watched)
        _geometry_watched->removeEventFilter(this);
    _geometry_watched = nullptr;

    // Code that opens a dialog notes this number first and hands it to _still_shows afterwards. It
    // tells a form rebuilt in the meantime from the one the dialog was opened for, even when the
    // same widget is on show again.
    ++_form_generation;
    HMIWidget* w = _widget;
    // With no widget or no source the list is empty, and the Authorization group then shows its
    // hint in place of check boxes.
    const List groups = w && _groups_source ? _groups_source() : List();
    QFormLayout* form = nullptr;
    if (_keeps_common_groups(w, groups)) {
        // The type's section goes (into the stash when it is kept for its
        // type); the common groups that `w`'s type shares stay, for `w`.
        form = _form;
        // For a widget of its type, the one shown again included, a kept
        // section stays where it is and its loaders fill it anew.
        const bool in_place = _common.section.type == w->typeName();
        // A section that may be kept goes into the stash and leaves no rows behind. One that has
        // no type recorded is passed over by _stash_section, and its rows are then retired by the
        // second call.
        if (!in_place) {
            _stash_section(form);
            _retire_section_rows();
        }
        *_common.target = w;
        // The shared target already points to the new widget here, and it has to: the handlers of
        // the kept editors write through it, and _bind registers loaders of newly built groups
        // only if the target and the widget agree.
        _fit_common_groups(form, w, groups);
    } else {
        // Emptied before the form goes, so that _sync_geometry_fields finds no box of it. The
        // other branch leaves them alone because its Geometry group stays on show.
        _geo_boxes = {};
        _geo_zone = nullptr;
        _clear();
        _common = {};
    }
    // A null widget is refused by _keeps_common_groups, so the old form has been cleared by the
    // time the placeholder goes in.
    if (!w) {
        _subtitle->hide();
        auto* placeholder = new QLabel(QStringLiteral("Select a widget\nto edit its properties"));
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setStyleSheet(QLatin1StringView(PLACEHOLDER_SS));
        // Inserted before the column's last item, which therefore stays last. The form's container
        // goes in at the same place.
        _form_layout->insertWidget(_form_layout->count() - 1, placeholder);
        _delete_retired_after_paint(placeholder);
        return;
    }
    _subtitle->setText(_subtitle_text(w));
    _subtitle->show();

    const QString type = w->typeName();
    const bool kept = form != nullptr;
    if (!kept) {
        // Made inside the panel, so every editor takes the panel's style
        // once, as it is added, and not again when the form goes into the
        // column.
        auto* container = new QWidget(_form_container);
        form = new QFormLayout(container);
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form->setSpacing(6);
        _form = form;
        // The target has to exist before the groups are built, since each builder copies it into
        // its handlers. The three values after it record what the build depended on, for
        // _keeps_common_groups to compare at the next rebuild.
        _common.target = std::make_shared<QPointer<HMIWidget>>(w);
        _common.groups = groups;
        _common.zone = _canvas != nullptr;
        _common.browse = bool(_tag_picker);
        _fit_common_groups(form, w, groups);
    }
    // A drag, a resize or a nudge on the canvas moves the widget without the
    // panel: the Geometry group follows it.
    w->installEventFilter(this);
    _geometry_watched = w;
    QWidget* container = form->parentWidget();
    // False means that the widget was destroyed while its section was being built. The container
    // is dropped and the record emptied, so that the next rebuild starts from nothing and does not
    // try to keep this form.
    if (!_fit_section(form, w)) {
        _common = {};
        container->deleteLater();
        _delete_retired();
        return;
    }
    // A new container enters the column only once all its rows are in. A kept one is there
    // already.
    if (!kept)
        _form_layout->insertWidget(_form_layout->count() - 1, container);
    _delete_retired_after_paint(container);

    if (answers_tag_browse(type)) {
        connect(w, &HMIWidget::tag_browse_requested, this, [this, wp = QPointer<HMIWidget>(w)] {
            if (wp)
                _guarded("picking a tag", [&] { _on_tag_browse_requested(wp); });
        });
        // Remembered so that the next rebuild can undo the connection.
        _tag_widget = w;
    }
}

// Tells whether the common groups on show can serve w. Group names, the canvas and the tag picker
// each decide which rows exist: a project that goes from one user group to two, for example, needs
// another check box, which reloading values cannot supply.
bool PropertiesPanel::_keeps_common_groups(const HMIWidget* w, const List& groups) const
{
    if (!w || !_form || !_common.target)
        return false;
    if (Value(_common.groups) != Value(groups) || _common.zone != (_canvas != nullptr) || _common.browse != bool(_tag_picker))
        return false;
    // An editor being typed in is not rewritten under the cursor: the form
    // is built anew, as it always was.
    const QWidget* focused = QApplication::focusWidget();
    // Focus on any editor inside the form counts, a spin box or check box included. Focus
    // elsewhere in the application does not stand in the way.
    return !(focused && _form_container->isAncestorOf(focused));
}

// While a kept section or group is being built for w, its editors share one pointer, and
// re-pointing that sends all their edits to the next widget. Otherwise, or for a different widget,
// the editor gets a pointer of its own that stays with w.
PropertiesPanel::Target PropertiesPanel::_target_of(HMIWidget* w) const
{
    if (_bind_into && _bind_target && *_bind_target == w)
        return _bind_target;
    return std::make_shared<QPointer<HMIWidget>>(w);
}

// Runs the loader at once to show w's value and, during a kept build for w, stores it for later
// widgets. A stored loader must read from the widget passed to it and not capture w, and the
// editor it captures must live as long as the list does.
void PropertiesPanel::_bind(HMIWidget& w, Loader load)
{
    {
        // Run unbound, as it runs when the section is filled again: what a
        // loader builds (a value list's rows) goes with the next fill, so
        // its editors must not leave loaders in the section.
        std::vector<Loader>* const into = std::exchange(_bind_into, nullptr);
        // Restores the list even when the loader throws, so that the editors built next still
        // register theirs.
        const auto rebind = qScopeGuard([this, into] { _bind_into = into; });
        load(w);
    }
    // Stored after its first run, so a loader that throws is not kept.
    if (_bind_into && _bind_target && *_bind_target == &w)
        _bind_into->push_back(std::move(load));
}

namespace {

// Binds the editors built while it lives to `target`, into `loaders`.
class Binding {
public:
    // Swaps in the new target and list and remembers the old ones, so bindings can nest. The list
    // is held by pointer and must neither move nor die before the binding does.
    Binding(PropertiesPanel::Target& target, std::vector<PropertiesPanel::Loader>*& into,
            PropertiesPanel::Target with, std::vector<PropertiesPanel::Loader>* loaders)
        : _target(target), _into(into), _old_target(std::exchange(target, std::move(with))),
          _old_into(std::exchange(into, loaders))
    {
    }
    // Being a destructor, this also runs when a builder throws. Otherwise later editors would
    // register in a list that may be gone.
    ~Binding()
    {
        _target = std::move(_old_target);
        _into = _old_into;
    }
    // A copy would put the old values back a second time, possibly over a newer binding.
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    // References to the panel's own members, so that the destructor can write to them.
    PropertiesPanel::Target& _target;
    std::vector<PropertiesPanel::Loader>*& _into;
    PropertiesPanel::Target _old_target;
    std::vector<PropertiesPanel::Loader>* _old_into;
};

}  // namespace

// Runs a kept section's loaders for `w`; false when one failed.
bool PropertiesPanel::_fill_section(const KeptSection& section, HMIWidget* w) const
{
    // Set after the last loader has run. If one throws, the flag stays false and the caller knows
    // that the editors show a mixture of two widgets.
    bool filled = false;
    _guarded("filling the widget's section", [&] {
        *section.target = w;
        for (const Loader& load : section.loaders)
            load(*w);
        filled = true;
    });
    return filled;
}

// Tries the cheapest way first: refill the section in place, then bring one back from the stash,
// then build. False is returned only if w was destroyed during a build. A builder that merely
// failed, or a type without one, still gives true.
bool PropertiesPanel::_fit_section(QFormLayout* form, HMIWidget* w)
{
    const QString type = w->typeName();
    if (_common.section.type == type) {
        if (_fill_section(_common.section, w))
            return true;
        // Its editors show part of another widget: built anew.
        _retire_section_rows();
    }
    // Drops the loaders of a section whose rows have left the form, as they hold pointers to its
    // editors.
    _common.section = {};
    const auto stashed = std::find_if(_common.stashed.begin(), _common.stashed.end(),
                                      [&type](const KeptSection& k) { return k.type == type; });
    if (stashed != _common.stashed.end()) {
        // Moved out before the erase, which invalidates the iterator. From here on the section
        // belongs to this call, and if it proves unusable it does not return to the stash.
        KeptSection section = std::move(*stashed);
        _common.stashed.erase(stashed);
        // A field destroyed while stashed leaves a null pointer, and one such row is enough to
        // reject the section. A missing label is allowed, since a row may have none.
        const bool whole = std::all_of(section.rows.begin(), section.rows.end(),
                                       [](const StashedRow& row) { return !row.field.isNull(); });
        // Unblocked first, so that what a loader retires (a value list's
        // old rows) stays silent; each loader blocks its own editor's
        // signals. Filled while hidden, so that each row is laid out once,
        // as it comes back.
        if (whole) {
            for (const QPointer<QObject>& o : section.silenced) {
                if (o)
                    o->blockSignals(false);
            }
        }
        if (whole && _fill_section(section, w)) {
            // Spanning rows are put back as such. Added with an empty label instead, they would be
            // squeezed into the field column.
            for (const StashedRow& row : section.rows) {
                if (row.spanning)
                    form->addRow(row.field);
                else
                    form->addRow(row.label.data(), row.field.data());
            }
            // A row its builder hid stays hidden.
            for (const StashedRow& row : section.rows) {
                // _stash_section hid every part, so the visibility has to be set from the recorded
                // flags. Showing everything would reveal rows that the builder had hidden.
                if (row.label)
                    row.label->setVisible(row.label_visible);
                row.field->setVisible(row.field_visible);
            }
            // These lists describe a stashed section. On show it needs just its type, target and
            // loaders, and the next stashing fills the lists again.
            section.rows.clear();
            section.silenced.clear();
            _common.section = std::move(section);
            return true;
        }
        // The parts are in no row but are still children of the container, so they would linger
        // there, hidden, unless handed over for deletion.
        for (const StashedRow& row : section.rows) {
            for (QWidget* part : {row.label.data(), row.field.data()}) {
                if (part)
                    _retired_forms.append(part);
            }
        }
    }
    const SectionBuilder* builder = _sections->find(type);
    // A type without a builder has the common groups alone, which is a complete form.
    if (!builder)
        return true;
    // The builder is outside code that may lead to the widget's destruction. The guarded pointer
    // makes that visible in the return value.
    const QPointer<HMIWidget> guard(w);
    const int first_row = form->rowCount();
    if (_sections->reuse(type) == SectionReuse::Kept) {
        KeptSection section;
        section.type = type;
        // A target of its own, apart from the one of the common groups: a stashed section waits
        // while the common target moves on to widgets of other types.
        section.target = std::make_shared<QPointer<HMIWidget>>(w);
        bool built = false;
        {
            // The inner block ends the binding before the section is moved below, because the
            // binding points into this local section's loader list.
            const Binding binding(_bind_target, _bind_into, section.target, &section.loaders);
            _guarded("building the widget's section", [&] {
                (*builder)(*this, form, w);
                built = true;
            });
        }
        // A build that failed half-way lacks loaders; only rows of widgets
        // can be taken out and put back.
        bool whole = built;
        // Looks at the rows the builder added, from first_row on. An item that holds a layout has
        // no widget and makes the section unfit for keeping.
        for (int row = first_row; row < form->rowCount(); ++row) {
            for (QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
                const QLayoutItem* item = form->itemAt(row, role);
                whole = whole && (!item || item->widget());
            }
        }
        // If the section is not recorded, its rows still show for this widget. With no type noted,
        // the next rebuild that keeps the common groups retires them instead of stashing them.
        if (whole)
            _common.section = std::move(section);
    } else {
        // No binding here, so _bind just runs each loader once and _target_of gives every editor a
        // pointer of its own.
        _guarded("building the widget's section", [&] { (*builder)(*this, form, w); });
    }
    return !guard.isNull();
}

// Moves every row below the common groups out of the form without destroying its widgets, so that
// _fit_section can put them back for the next widget of the type.
void PropertiesPanel::_stash_section(QFormLayout* form)
{
    KeptSection section = std::exchange(_common.section, {});
    if (section.type.isEmpty())
        return;
    // The row taken is at the same index each time, because the rows below it move up. With 5
    // common rows and 8 in all, row 5 is taken three times.
    while (form->rowCount() > _common.rows) {
        // Asked before the row is taken: the result of takeRow holds a spanning widget as a plain
        // field and no longer tells the difference.
        const bool spanning = form->itemAt(_common.rows, QFormLayout::SpanningRole) != nullptr;
        const QFormLayout::TakeRowResult taken = form->takeRow(_common.rows);
        QWidget* label = taken.labelItem ? taken.labelItem->widget() : nullptr;
        QWidget* field = taken.fieldItem ? taken.fieldItem->widget() : nullptr;
        const QWidget* container = form->parentWidget();
        // Visibility relative to the container gives the builder's own choice even while the panel
        // itself is hidden. It must be read before hide() below.
        const bool label_visible = label && label->isVisibleTo(container);
        const bool field_visible = field && field->isVisibleTo(container);
        // Deletes the layout items only. The widgets remain children of the container.
        delete taken.labelItem;
        delete taken.fieldItem;
        for (QWidget* part : {label, field}) {
            if (!part)
                continue;
            // Silent as a retired form is, so that nothing mistakes it for
            // an editor on show; only what the stash blocked is unblocked.
            if (!part->signalsBlocked()) {
                part->blockSignals(true);
                section.silenced.append(part);
            }
            for (QObject* child : part->findChildren<QObject*>()) {
                if (!child->signalsBlocked()) {
                    child->blockSignals(true);
                    section.silenced.append(child);
                }
            }
            part->hide();
        }
        if (field)
            section.rows.push_back({label, field, spanning, label_visible, field_visible});
    }
    // A type has at most one entry, since _fit_section takes the entry out before a section of
    // that type is shown or built again.
    _common.stashed.push_back(std::move(section));
}

// Turns the common groups on show into those that w's type needs, in three steps: list the wanted
// keys, retire groups whose key is not among them, then go through the list, reloading what is
// there and building what is missing. On a new form everything is built.
void PropertiesPanel::_fit_common_groups(QFormLayout* form, HMIWidget* w, const List& groups)
{
    // Each group's key names every choice its build makes from the type:
    // two types with the same key get the same rows, tooltips and handlers.
    const QString type = w->typeName();
    std::vector<std::pair<QString, std::function<void()>>> plan;
    if (shows_general_group(type)) {
        // Its Label row is fitted to the type apart (_fit_general_label).
        QString key = QStringLiteral("general");
        // The suffix stands for the Min and Max rows. Going from a DateTimeEntryWidget to another
        // type thus changes the key, and the group is built anew with them.
        if (type != u"DateTimeEntryWidget")
            key += QStringLiteral(" range");
        plan.emplace_back(key, [&] { _build_general(form, w); });
    }
    plan.emplace_back(QStringLiteral("visibility"), [&] { _build_visibility(form, w); });
    plan.emplace_back(QStringLiteral("authorization"), [&] { _build_authorization(form, w, groups); });
    if (is_rotatable(type)) {
        // The two kinds differ in tooltip and handler, so one must not be reused for the other.
        plan.emplace_back(listed(kRotationResizes, type) ? QStringLiteral("rotation frame") : QStringLiteral("rotation"),
                          [&] { _build_rotation(form, w); });
    }
    if (type != u"GridView")
        plan.emplace_back(QStringLiteral("font"), [&] { _build_font(form, w); });
    plan.emplace_back(QStringLiteral("geometry"), [&] { _build_geometry(form, w); });

    const auto planned = [&plan](const QString& key) {
        return std::any_of(plan.begin(), plan.end(), [&key](const auto& p) { return p.first == key; });
    };
    // A kept section left in place stays below the groups.
    const int below = form->rowCount() - _common.rows;
    // The list is emptied and refilled in plan order, so that its size gives the row where the
    // next group belongs.
    std::vector<CommonGroup> had = std::exchange(_common.parts, {});
    for (CommonGroup& group : had) {
        if (!group.box || planned(group.key))
            continue;
        _retire_row_of(form, group.box);
        group.box = nullptr;
    }
    // The keys come in one order for every type, so the groups kept are in
    // order already; each one built goes in between them.
    for (const auto& [key, build] : plan) {
        // Each common group takes one row, so the number already placed is also the index of the
        // next.
        const int row = int(_common.parts.size());
        const auto kept = std::find_if(had.begin(), had.end(),
                                       [&key](const CommonGroup& g) { return g.box && g.key == key; });
        if (kept != had.end()) {
            for (const Loader& load : kept->loaders)
                load(*w);
            _common.parts.push_back(std::move(*kept));
            if (key.startsWith(u"general"))
                _fit_general_label(_common.parts.back(), w);
            continue;
        }
        // The reference and the loader list bound below stay valid only while no further element
        // is added to the parts. Builders may change the last part but must not append one.
        CommonGroup& built = _common.parts.emplace_back();
        built.key = key;
        {
            const Binding binding(_bind_target, _bind_into, _common.target, &built.loaders);
            build();
        }
        // The group's builder adds its box as the form's last row, below any section that stayed
        // in place or any kept groups that follow. If that is not its planned row, it is taken out
        // and inserted there.
        const int last = form->rowCount() - 1;
        QLayoutItem* item = form->itemAt(last, QFormLayout::SpanningRole);
        QWidget* box = item ? item->widget() : nullptr;
        if (box && last != row) {
            const QFormLayout::TakeRowResult taken = form->takeRow(last);
            delete taken.labelItem;
            delete taken.fieldItem;
            form->insertRow(row, box);
        }
        _common.parts.back().box = box;
    }
    // Whatever is not a section row is a common one. With 5 groups above 3 section rows, losing
    // one group leaves 7 rows in the form, and 7 - 3 = 4 are common.
    _common.rows = form->rowCount() - below;
}

namespace {

// Hides and silences the widgets of a layout item, and collects them.
void retire_item(QLayoutItem* item, QList<QPointer<QWidget>>& retired)
{
    // A field may be a nested layout, which has no widget of its own. Its items are visited in
    // turn, so that none of its editors stays visible.
    if (QWidget* w = item->widget()) {
        silence_and_hide(w);
        retired.append(w);
    } else if (QLayout* inner = item->layout()) {
        for (int i = 0; i < inner->count(); ++i)
            retire_item(inner->itemAt(i), retired);
    }
}

}  // namespace

// Works from the bottom up until just the common rows remain. It relies on _common.rows being up
// to date and on a form being present.
void PropertiesPanel::_retire_section_rows()
{
    QFormLayout* form = _form;
    while (form->rowCount() > _common.rows)
        _retire_row(form, form->rowCount() - 1);
}

void PropertiesPanel::_retire_row_of(QFormLayout* form, QWidget* w)
{
    int row = -1;
    QFormLayout::ItemRole role{};
    form->getWidgetPosition(w, &row, &role);
    // The row stays -1 when the widget is not in this form, and nothing is removed.
    if (row >= 0)
        _retire_row(form, row);
}

// takeRow hands the items over and leaves the widgets alive, where removeRow would delete them on
// the spot. That matters because the editor whose signal led here may be among them.
void PropertiesPanel::_retire_row(QFormLayout* form, int row)
{
    const QFormLayout::TakeRowResult taken = form->takeRow(row);
    for (QLayoutItem* item : {taken.labelItem, taken.fieldItem}) {
        if (!item)
            continue;
        retire_item(item, _retired_forms);
        delete item;
    }
}

// ------------------------------------------------------------------ General

void PropertiesPanel::_build_general(QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = _add_group(form, QStringLiteral("General"));
    const Target target = _common.target;
    const QString type = w->typeName();
    // This type is left without a Label row, and _fit_general_label makes the same exception when
    // the group is reused.
    if (type != u"NumericDisplay")
        _build_general_label(g, w);
    QLineEdit* tag = _tag_row(
        g, QStringLiteral("Tag:"), QString(), [this, target](const QString& text) { _on_tag_changed(*target, text); },
        browse_fn(), false);
    _bind(*w, [tag](HMIWidget& t) {
        // Blocked, so that showing a widget's tag is not taken for an edit of it. The other
        // loaders block their editors for the same reason.
        const QSignalBlocker block(tag);
        tag->setText(t.tag_name);
    });
    if (type == u"DateTimeEntryWidget")
        return;
    // Reads through the numeric getter but writes the stored member, which is a general Value. The
    // stored limit stays as it is until the box is changed.
    const auto range_box = [&](const QString& label, double (HMIWidget::*shown)() const, Value HMIWidget::*member) {
        // The range first, so that the value is not clamped by the box's initial one.
        auto* box = new RangeSpinBox(g->parentWidget());
        box->set_whole_range();
        _bind(*w, [box, shown](HMIWidget& t) {
            const QSignalBlocker block(box);
            box->setValue(RangeSpinBox::clamp_finite((t.*shown)()));
        });
        set_look(box, Look::Spin);
        widgets::add_spin_arrows(box);
        box->setSingleStep(1.0);
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, target, member](double v) {
            _apply_to(*target, [&](HMIWidget& t) { t.*member = v; });
        });
        _add_row(g, label, box);
    };
    range_box(QStringLiteral("Min:"), &HMIWidget::tag_min_value, &HMIWidget::tag_min);
    range_box(QStringLiteral("Max:"), &HMIWidget::tag_max_value, &HMIWidget::tag_max);
}

// The General group must be the last of _common.parts. That holds for both callers: one runs while
// the group is being built, the other right after it was put back in the list.
void PropertiesPanel::_build_general_label(QFormLayout* g, HMIWidget* w)
{
    const Target target = _common.target;
    QLineEdit* label = _styled_edit(QString(), g->parentWidget());
    // Applied on Return or when the field loses focus, not at each key.
    connect(label, &QLineEdit::editingFinished, this, [this, target, label] {
        const QString text = label->text();
        _apply_to(*target, [&](HMIWidget& t) {
            t.widget_label = text;
            _call_refresh();
        });
    });
    _add_row(g, QStringLiteral("Label:"), label);
    // Made last, shown first.
    const int last = g->rowCount() - 1;
    // In a new group the label is the first row, so last is 0 and nothing moves. Added later below
    // Tag, Min and Max, it is row 3 and is moved to row 0.
    if (last > 0) {
        const QFormLayout::TakeRowResult taken = g->takeRow(last);
        QWidget* text = taken.labelItem ? taken.labelItem->widget() : nullptr;
        delete taken.labelItem;
        delete taken.fieldItem;
        g->insertRow(0, text, label);
    }
    CommonGroup& general = _common.parts.back();
    general.label_row = label;
    // Held apart from the group's other loaders, because the label row can be retired while the
    // rest of the group stays.
    general.label_loader = [label](HMIWidget& t) {
        const QSignalBlocker block(label);
        label->setText(t.widget_label);
    };
    general.label_loader(*w);
}

// Adds, removes or reloads the Label row of a reused General group. Its key does not mention the
// label, so a NumericDisplay and another type with a range share the group and differ in this row
// alone.
void PropertiesPanel::_fit_general_label(CommonGroup& general, HMIWidget* w)
{
    const bool wanted = w->typeName() != u"NumericDisplay";
    auto* g = general.box ? qobject_cast<QFormLayout*>(general.box->layout()) : nullptr;
    if (!g)
        return;
    if (wanted && !general.label_row) {
        _build_general_label(g, w);
        return;
    }
    if (!wanted && general.label_row) {
        _retire_row_of(g, general.label_row);
        general.label_row = nullptr;
        // The loader holds a pointer to the retired field and must not run again once that is
        // deleted.
        general.label_loader = {};
        return;
    }
    if (general.label_loader)
        general.label_loader(*w);
}

void PropertiesPanel::_on_tag_changed(HMIWidget* w, const QString& text)
{
    const QPointer<HMIWidget> wp(w);
    // The tag field's handler passes on whatever its target holds, which is null once the widget
    // has been destroyed.
    if (!wp)
        return;
    // Return on an unchanged tag keeps a range set by hand: the range
    // follows the tag's type only when the tag itself changes.
    const bool changed = wp->tag_name != text;
    _apply_to(wp, [&](HMIWidget& t) { t.tag_name = text; }, EditKind::TagPick);
    // The pointer is tested again after the edit, before it is used to read the type.
    if (!wp || !changed || wp->typeName() != u"NumericDisplay")
        return;
    // Without a range for the tag, the limits already set are kept.
    const std::optional<std::pair<double, double>> range = _type_range_for_tag(text);
    if (!range)
        return;
    _apply_to(
        wp,
        [&](HMIWidget& t) {
            t.tag_min = range->first;
            t.tag_max = range->second;
        },
        EditKind::TagPick);
    // After the field's own signal handling has finished.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Runs the picker and stores its answer. Everything needed to judge that answer is noted
// beforehand, because the panel, the widget or the form may change while the picker is open.
void PropertiesPanel::_on_tag_browse_requested(HMIWidget* w)
{
    if (!_tag_picker)
        return;
    const QPointer<PropertiesPanel> self(this);
    const QPointer<HMIWidget> wp(w);
    const std::uint64_t generation = _form_generation;
    const std::optional<QString> picked = _tag_picker(this, _tags(), _add_tags_source, w->tag_name);
    // The panel is tested first, since _still_shows is one of its members. No answer and an empty
    // tag both leave the widget as it was.
    if (!self || !picked || picked->isEmpty() || !_still_shows(wp, generation))
        return;
    // Looked up before the edit, so that the tag and its limits go in together as one edit.
    std::optional<std::pair<double, double>> range;
    if (wp->typeName() == u"NumericDisplay")
        range = _type_range_for_tag(*picked);
    _apply_to(
        wp,
        [&](HMIWidget& t) {
            t.tag_name = *picked;
            if (range) {
                t.tag_min = range->first;
                t.tag_max = range->second;
            }
        },
        EditKind::TagPick);
    // The new tag and limits were written to the widget directly, so the form has to be refreshed
    // to show them.
    _rebuild();
}

// --------------------------------------------------------------- Visibility

void PropertiesPanel::_build_visibility(QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = _add_group(form, QStringLiteral("Visibility (Run Mode)"));
    const Target target = _common.target;
    // Builds one check box tied to a bool member. Passing the member as a pointer lets the loader
    // and the handler work on whichever widget is current.
    const auto flag_box = [&](const QString& text, const QString& tip, bool HMIWidget::*member) {
        auto* box = new QCheckBox(text, g->parentWidget());
        _bind(*w, [box, member](HMIWidget& t) {
            const QSignalBlocker block(box);
            box->setChecked(t.*member);
        });
        box->setToolTip(tip);
        connect(box, &QCheckBox::toggled, this, [this, target, member](bool on) {
            _apply_to(*target, [&](HMIWidget& t) { t.*member = on; });
        });
        _add_row(g, QString(), box);
    };
    flag_box(QStringLiteral("Visible"),
             QStringLiteral("Uncheck to always hide this widget when running\n(it stays visible here in the designer "
                            "for editing)."),
             &HMIWidget::visibility_enabled);
    QLineEdit* tag = _tag_row(
        g, QStringLiteral("Visibility Tag:"), QString(),
        [this, target](const QString& text) {
            _apply_to(*target, [&](HMIWidget& t) { t.visibility_tag = text; }, EditKind::TagPick);
        },
        browse_fn(), true);
    _bind(*w, [tag](HMIWidget& t) {
        const QSignalBlocker block(tag);
        tag->setText(t.visibility_tag);
    });
    flag_box(QStringLiteral("Invert"), QStringLiteral("Hide the widget when the tag is TRUE (instead of when it's FALSE)."),
             &HMIWidget::visibility_invert);
}

// ------------------------------------------------------------ Authorization

void PropertiesPanel::_group_access_rows(QFormLayout* g, HMIWidget* w, const GroupList& groups_of, bool keep_unknown)
{
    // The pointer made here is not the common target, so _group_access_boxes does not register
    // these boxes for another widget. They stay with w.
    _group_access_boxes(g, std::make_shared<QPointer<HMIWidget>>(w), _groups_source ? _groups_source() : List(),
                        groups_of, keep_unknown);
}

void PropertiesPanel::_group_access_boxes(QFormLayout* g, const Target& target, const List& groups,
                                          const GroupList& groups_of, bool keep_unknown)
{
    HMIWidget* w = *target;
    const List chosen = groups_of(*w);
    QStringList defined;
    for (const Value& group : groups)
        defined.append(value_text(group));
    // Chosen names the project no longer defines, offered for removal: none
    // ticked would read as "everyone" while nobody may.
    QStringList unknown;
    // With Operators defined and Operators and Old chosen, Old is collected here and offered as
    // "Old (undefined)". A name chosen twice gets one box.
    if (keep_unknown) {
        for (const Value& name : chosen) {
            const QString text = value_text(name);
            if (!defined.contains(text) && !unknown.contains(text))
                unknown.append(text);
        }
    }
    if (defined.isEmpty() && unknown.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No groups defined.\nSee Project \u2192 User Management\u2026"));
        none->setStyleSheet(QLatin1StringView(NO_GROUPS_SS));
        g->addRow(none);
        return;
    }
    // Boxes kept for the next widget show its choice (the unknown names of
    // one widget are never kept: their forms are not).
    const bool kept = !keep_unknown && target == _common.target;
    const auto add_box = [&](const QString& name, const QString& text) {
        auto* box = new QCheckBox(text, g->parentWidget());
        // Set before the handler is connected, so that the initial state makes no edit.
        box->setChecked(chosen.contains(name));
        if (kept) {
            // The last part is the Authorization group being built. The loader asks groups_of
            // again for each widget, as the list read above belongs to the first one.
            _common.parts.back().loaders.push_back([box, name, groups_of](HMIWidget& t) {
                const QSignalBlocker block(box);
                box->setChecked(groups_of(t).contains(name));
            });
        }
        connect(box, &QCheckBox::toggled, this, [this, target, name, groups_of](bool checked) {
            HMIWidget* wp = *target;
            if (!wp)
                return;
            // A new list object, in the order names were checked; names
            // without a box here are kept.
            List allowed = groups_of(*wp).deep_copy();
            // Adding only what is missing and removing only what is there keeps the list free of
            // duplicates. With B and A allowed, ticking C gives B, A, C.
            const bool present = allowed.contains(name);
            if (checked && !present)
                allowed.append(name);
            else if (!checked && present)
                allowed.remove_one(name);
            _apply_to(wp, [&](HMIWidget& t) { groups_of(t) = allowed; });
        });
        _add_row(g, QString(), box);
    };
    for (const QString& name : defined)
        add_box(name, name);
    for (const QString& name : unknown)
        add_box(name, name + QStringLiteral(" (undefined)"));
}

void PropertiesPanel::_build_authorization(QFormLayout* form, HMIWidget* w, const List& groups)
{
    QFormLayout* g = _add_group(form, QStringLiteral("Authorization (Run Mode)"));
    const Target target = _common.target;
    _group_access_boxes(g, target, groups, [](HMIWidget& t) -> List& { return t.allowed_groups; }, false);
    // Without groups there is nobody to be unauthorized, so the mode row is left out. A change in
    // the group list makes _rebuild build the form anew, which brings the row in.
    if (groups.empty())
        return;
    QComboBox* mode = _styled_combo(auth_modes(), g->parentWidget());
    _bind(*w, [mode](HMIWidget& t) {
        const QSignalBlocker block(mode);
        // An unknown mode gives index -1 and is shown as the first entry. The signals are blocked,
        // so the widget keeps its own value until the user picks one.
        mode->setCurrentIndex(std::max(int(auth_modes().indexOf(t.auth_mode)), 0));
    });
    mode->setToolTip(QStringLiteral(
        "Hidden: disappears entirely for unauthorized groups.\nRead-only: stays visible but locked against interaction."));
    connect(mode, &QComboBox::currentTextChanged, this, [this, target](const QString& text) {
        _apply_to(*target, [&](HMIWidget& t) { t.auth_mode = text; });
    });
    _add_row(g, QStringLiteral("If unauthorized:"), mode);
}

// ----------------------------------------------------------------- Rotation

void PropertiesPanel::_build_rotation(QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = _add_group(form, QStringLiteral("Rotation"));
    QSpinBox* angle = _ispin(0, 0, 359, g->parentWidget());
    _bind(*w, [angle](HMIWidget& t) {
        const std::optional<std::int64_t> whole = round_half_even_int(t.rotation_degrees());
        // Without the block, showing another widget's angle would come back as an edit and, for
        // the types that turn their frame, start a second rebuild inside the first.
        const QSignalBlocker block(angle);
        // Values outside the box's range show its nearest end: 360 shows as 359 and -90 as 0. If
        // rounding gives no number the box shows 0. The widget's own angle is not touched.
        angle->setValue(whole ? int(std::clamp<std::int64_t>(*whole, 0, 359)) : 0);
    });
    angle->setSingleStep(1);
    angle->setSuffix(QStringLiteral("\u00b0"));
    const Target target = _common.target;
    // Only types whose frame follows the angle need a rebuild after a turn. For the others a
    // repaint is enough, as their size stays the same.
    if (listed(kRotationResizes, w->typeName())) {
        angle->setToolTip(QStringLiteral(
            "Rotates the widget's drawing around its center.\n90\u00b0/270\u00b0 also resizes the frame to fit (long "
            "and short axes swap) -- no manual resize needed there.\nResize manually first for other angles to avoid "
            "clipping."));
        connect(angle, &QSpinBox::valueChanged, this, [this, target](int v) {
            _apply_to(*target, [&](HMIWidget& t) {
                // The type turns its frame; a type not built yet keeps the angle.
                if (!call_hook(t, "set_rotation(double)", double(v)))
                    t.rotation = double(v);
            });
            // At once, so that W and H show the new frame; the box that is
            // sending stays alive until its signal has returned.
            _guarded("rebuilding after a rotation", [&] { _rebuild(); });
        });
    } else {
        angle->setToolTip(QStringLiteral(
            "Rotates the widget's drawing around its center.\nResize non-square widgets first to avoid clipping at some "
            "angles."));
        connect(angle, &QSpinBox::valueChanged, this, [this, target](int v) {
            _apply_to(*target, [&](HMIWidget& t) {
                t.rotation = double(v);
                t.update();
            });
        });
    }
    _add_row(g, QStringLiteral("Angle:"), angle);
}

// --------------------------------------------------------------------- Font

void PropertiesPanel::_build_font(QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = _add_group(form, QStringLiteral("Font"));
    const Target target = _common.target;
    QStringList families;
    for (QStringView f : FONT_FAMILIES)
        families.append(f.toString());
    QComboBox* family = _styled_combo(families, g->parentWidget());
    _bind(*w, [family, families](HMIWidget& t) {
        const QSignalBlocker block(family);
        // A family that is not in the list shows as the first one, while the widget keeps the name
        // it has.
        family->setCurrentIndex(std::max(int(families.indexOf(t.font_family)), 0));
    });
    connect(family, &QComboBox::currentTextChanged, this, [this, target](const QString& text) {
        _apply_to(*target, [&](HMIWidget& t) { t.font_family = text; });
    });
    _add_row(g, QStringLiteral("Family:"), family);

    QSpinBox* size = _ispin(6, 6, 96, g->parentWidget());
    _bind(*w, [size](HMIWidget& t) {
        const QSignalBlocker block(size);
        // A size outside the range is clamped for display: 120 shows as 96 and stays 120 in the
        // widget until the box is changed.
        size->setValue(std::clamp(t.font_size(), 6, 96));
    });
    size->setSingleStep(1);
    connect(size, &QSpinBox::valueChanged, this, [this, target](int v) {
        _apply_to(*target, [&](HMIWidget& t) { t.set_font_size(v); });
    });
    _add_row(g, QStringLiteral("Size:"), size);

    // Both check boxes sit in one widget, as the form row takes a single field.
    auto* style = new QWidget(g->parentWidget());
    auto* h = new QHBoxLayout(style);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    const auto style_box = [&](const QString& text, bool HMIWidget::*member) {
        auto* box = new QCheckBox(text, style);
        _bind(*w, [box, member](HMIWidget& t) {
            const QSignalBlocker block(box);
            box->setChecked(t.*member);
        });
        connect(box, &QCheckBox::toggled, this, [this, target, member](bool on) {
            _apply_to(*target, [&](HMIWidget& t) { t.*member = on; });
        });
        h->addWidget(box);
    };
    style_box(QStringLiteral("Bold"), &HMIWidget::font_bold);
    style_box(QStringLiteral("Italic"), &HMIWidget::font_italic);
    h->addStretch();
    _add_row(g, QStringLiteral("Style:"), style);

    // Given the common target itself, the button registers its loader with this group and its
    // clicks follow the widget shown. The hook refreshes the fonts before the repaint, so that the
    // new colour is drawn.
    _add_row(g, QStringLiteral("Text color:"),
             _color_button_for(
                 target, QStringLiteral("text_color"),
                 [](HMIWidget& t) {
                     t._update_fonts();
                     t.update();
                 },
                 QString(), g->parentWidget()));
}

// ----------------------------------------------------------------- Geometry

std::optional<std::pair<int, int>> PropertiesPanel::_parse_zone(const QString& text)
{
    // The whole text must be letters followed by digits, so "3B", "B-3" and "B" are refused. Being
    // static, the pattern is compiled once.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z]+)([0-9]+)$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString letters = m.captured(1).toUpper();
    const QString digits = m.captured(2);
    if (letters.size() > kMaxZoneLetters || digits.size() > kMaxZoneDigits)
        return std::nullopt;
    // Letters count in base 26 without a zero, A being 1 and Z 26. AA is 1 * 26 + 1 = 27, so
    // "AA10" gives column 26 and row 9, both counted from 0.
    std::int64_t col = 0;
    for (QChar c : letters)
        col = col * 26 + (c.unicode() - u'A' + 1);
    const std::int64_t row = digits.toLongLong();
    // "A0" passes the pattern and gives row -1. Callers have to check the range, as _apply_zone
    // does.
    return std::pair<int, int>(int(col - 1), int(row - 1));
}

QString zone_label_at(QPoint pos, int zone_w, int zone_h)
{
    // The divisor is at least 1, so the division has a result to dereference. A widget that lies
    // over the header gives a negative number and counts as the first column. With zones 100 wide,
    // 250 past the header gives column 2, counted from 0.
    const int c = std::max(0, int(*floor_div(std::int64_t(pos.x() - widgets::ROW_HEADER_W), std::int64_t(std::max(1, zone_w)))));
    const int r = std::max(0, int(*floor_div(std::int64_t(pos.y() - widgets::COL_HEADER_H), std::int64_t(std::max(1, zone_h)))));
    return widgets::_col_label(c) + QString::number(r + 1);
}

void PropertiesPanel::_build_geometry(QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = _add_group(form, QStringLiteral("Geometry"));
    const Target target = _common.target;
    QLineEdit* zone = nullptr;
    // Without a canvas there are no zones to name. _keeps_common_groups compares this choice, so
    // the row comes or goes with the canvas.
    if (_canvas) {
        zone = _styled_edit(QString(), g->parentWidget());
        _bind(*w, [this, zone](HMIWidget& t) {
            const QSignalBlocker block(zone);
            // The canvas is asked for at each load, as the loader runs again long after the group
            // was built.
            zone->setText(_canvas ? zone_label_at(t.pos(), _canvas->zone_w, _canvas->zone_h) : QString());
        });
        zone->setPlaceholderText(QStringLiteral("e.g. B3"));
        zone->setFixedWidth(70);
        _add_row(g, QStringLiteral("Grid:"), zone);
    }
    // The boxes move and resize the widget directly; each change is one
    // edit, so it marks the project changed and a burst of them becomes one
    // undo step. Geometry is never copied to other widgets.
    using Measure = int (QWidget::*)() const;
    // Builds one spin box from a getter and a setter. A measure outside the range is shown
    // clamped, so a widget 20 wide shows 40 but keeps its width until the box is changed.
    const auto box = [&](const QString& label, Measure value, int mn, int mx, void (*set)(HMIWidget&, int)) {
        QSpinBox* s = _ispin(mn, mn, mx, g->parentWidget());
        _bind(*w, [s, value, mn, mx](HMIWidget& t) {
            const QSignalBlocker block(s);
            s->setValue(std::clamp((t.*value)(), mn, mx));
        });
        connect(s, &QSpinBox::valueChanged, this, [this, target, set](int v) {
            _apply_to(*target, [&](HMIWidget& t) { set(t, v); }, EditKind::Geometry);
        });
        _add_row(g, label, s);
        return s;
    };
    // Each setter takes the other coordinate from the widget at that moment, so changing X cannot
    // bring back an outdated Y. Width and height work alike.
    QSpinBox* sx = box(QStringLiteral("X:"), &QWidget::x, 0, 4000, [](HMIWidget& t, int v) { t.move(v, t.y()); });
    QSpinBox* sy = box(QStringLiteral("Y:"), &QWidget::y, 0, 4000, [](HMIWidget& t, int v) { t.move(t.x(), v); });
    QSpinBox* sw = box(QStringLiteral("W:"), &QWidget::width, 40, 2000,
                       [](HMIWidget& t, int v) { t.resize(v, t.height()); });
    QSpinBox* sh = box(QStringLiteral("H:"), &QWidget::height, 30, 2000,
                       [](HMIWidget& t, int v) { t.resize(t.width(), v); });
    // The order X, Y, W, H has to match the values array in _sync_geometry_fields, which pairs the
    // two by index.
    _geo_boxes = {sx, sy, sw, sh};
    _geo_zone = zone;
    if (zone) {
        connect(zone, &QLineEdit::editingFinished, this, [this, target, zone, sx, sy] {
            // The field may finish editing after its widget has gone, in which case nothing is
            // moved.
            if (HMIWidget* t = *target)
                _guarded("moving to a zone", [&] { _apply_zone(t, zone, sx, sy); });
        });
    }
}

void PropertiesPanel::_apply_zone(HMIWidget* w, QLineEdit* zone, QSpinBox* sx, QSpinBox* sy)
{
    const std::optional<std::pair<int, int>> parsed = _parse_zone(zone->text());
    if (!parsed || !_canvas)
        return;
    const auto [c, r] = *parsed;
    // Row 0 and zones beyond the grid are no zones: the field keeps the
    // text and nothing moves.
    if (c < 0 || r < 0 || c >= _canvas->zone_cols || r >= _canvas->zone_rows)
        return;
    // The reverse of zone_label_at: "B3" is column 1 and row 2, so x is the row header's width
    // plus one zone and y the column header's height plus two zones.
    const int x = widgets::ROW_HEADER_W + c * _canvas->zone_w;
    const int y = widgets::COL_HEADER_H + r * _canvas->zone_h;
    // Both coordinates go into one edit, so that a zone change is not split into two moves.
    _apply_to(w, [&](HMIWidget& t) { t.move(x, y); }, EditKind::Geometry);
    for (auto [spin, v] : {std::pair{sx, x}, std::pair{sy, y}}) {
        // The widget has moved already. Unblocked, each box would report its new value as another
        // geometry edit.
        const QSignalBlocker block(spin);
        spin->setValue(v);
    }
}

bool PropertiesPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the paint event before its widget does, so retired editors are deleted when
    // the widget that replaces them is about to be drawn.
    if (event->type() == QEvent::Paint && watched == _paint_watched)
        _delete_retired();
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched == _geometry_watched)
        _guarded("showing the geometry", [&] { _sync_geometry_fields(); });
    // The events are only observed here. Passing them on lets the watched widget still handle its
    // own move, resize or paint.
    return QWidget::eventFilter(watched, event);
}

void PropertiesPanel::_sync_geometry_fields()
{
    const QWidget* w = _geometry_watched;
    if (!w)
        return;
    // Shown only: the move is the canvas's edit, already marked and
    // undoable; the boxes' own signals would make it a second one. A box
    // that already shows the value (the box that made the move) is left as
    // it is, mid-typing included.
    const int values[] = {w->x(), w->y(), w->width(), w->height()};
    for (std::size_t i = 0; i < _geo_boxes.size(); ++i) {
        QSpinBox* box = _geo_boxes[i];
        if (!box)
            continue;
        // Clamped before the comparison. A widget 20 wide is compared as 40, which the box already
        // shows, so it is not set again at every move.
        const int v = std::clamp(values[i], box->minimum(), box->maximum());
        if (box->value() != v) {
            const QSignalBlocker block(box);
            box->setValue(v);
        }
    }
    // A zone being typed is not overwritten. No blocker is needed here, because setText does not
    // emit editingFinished, the signal that moves the widget.
    if (_geo_zone && _canvas && !_geo_zone->hasFocus())
        _geo_zone->setText(zone_label_at(w->pos(), _canvas->zone_w, _canvas->zone_h));
}

}  // namespace hmi

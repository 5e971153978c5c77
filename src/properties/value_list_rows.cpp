/*
 * Keeps a column of row widgets in step with a list that is stored elsewhere. Rows are not patched
 * in place: a rebuild retires them all and asks the row maker for new ones by index. The function
 * bound to the panel, the add button and the callback handed to each row all lead to that same
 * rebuild. Retired rows are muted and hidden at once but deleted later, and the muted state is
 * what is_live() tests.
 */
#include "properties/value_list_rows.h"

#include "properties/property_style.h"

#include <QFormLayout>
#include <QLayoutItem>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace hmi {

void silence_and_hide(QWidget* w)
{
    // blockSignals() acts on one object only, so the children, found at every depth, are muted one
    // by one. This has to come before hide(), which can take the focus from a line edit.
    w->blockSignals(true);
    for (QObject* child : w->findChildren<QObject*>())
        child->blockSignals(true);
    w->hide();
}

void retire_widget(QWidget* w)
{
    silence_and_hide(w);
    w->deleteLater();
}

bool is_live(const QWidget* w)
{
    // Blocked signals serve as the mark of a retired control, so a live one whose signals are
    // blocked for a moment also reads as retired. A deleted control is recognized only if the
    // caller's pointer has become null, as a QPointer does.
    return w && !w->signalsBlocked();
}

// The column starts empty; rows appear with the first refresh().
ValueListRows::ValueListRows(CountFn count, RowFn make_row, QWidget* parent)
    : QWidget(parent), _count(std::move(count)), _make_row(std::move(make_row)), _vbox(new QVBoxLayout(this))
{
    _vbox->setContentsMargins(0, 0, 0, 0);
    _vbox->setSpacing(4);
}

void ValueListRows::refresh()
{
    while (QLayoutItem* item = _vbox->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget is retired separately.
        if (QWidget* w = item->widget())
            retire_widget(w);
        delete item;
    }
    const int n = _count();
    const std::function<void()> again = [this] { refresh(); };
    for (int i = 0; i < n; ++i) {
        if (QWidget* row = _make_row(i, again))
            _vbox->addWidget(row);
    }
}

QList<QWidget*> ValueListRows::rows() const
{
    QList<QWidget*> out;
    for (int i = 0; i < _vbox->count(); ++i) {
        if (QWidget* w = _vbox->itemAt(i)->widget())
            out.append(w);
    }
    return out;
}

ValueListRows* add_value_list(PropertiesPanel& panel, QFormLayout* group, widgets::HMIWidget* w,
                              const PropertiesPanel::ListRef& list, ValueListRows::RowFn make_row,
                              const QString& add_text, NewEntryFn new_entry, const std::function<void()>& apply)
{
    auto* rows = new ValueListRows([list] { return int(list.read().size()); }, std::move(make_row));
    group->addRow(rows);
    const QPointer<ValueListRows> guard(rows);
    // Rows kept for the next widget are built again for its list.
    panel._bind(*w, [guard](widgets::HMIWidget&) {
        if (guard)
            guard->refresh();
    });
    auto* add = new QPushButton(add_text);
    add->setStyleSheet(QLatin1StringView(ADD_BUTTON_SS));
    group->addRow(add);
    QObject::connect(add, &QPushButton::clicked, &panel,
                     [panel = &panel, target = panel._target_of(w), list, guard, new_entry, apply] {
                         panel->_apply_to(
                             *target,
                             [&](widgets::HMIWidget&) {
                                 // The list is read at the click and written back before the
                                 // refresh, which counts it again. new_entry gets the count before
                                 // the append: with 3 records it is given 3, the new record's
                                 // index.
                                 List l = list.read();
                                 l.append(new_entry(l.size()));
                                 list.write(l);
                                 if (guard)
                                     guard->refresh();
                                 if (apply)
                                     apply();
                             },
                             EditKind::ListAddRemove);
                     });
    return rows;
}

ValueListRows* add_value_list(PropertiesPanel& panel, QFormLayout* group, widgets::HMIWidget* w,
                              const PropertiesPanel::ListRef& list, ValueListRows::RowFn make_row,
                              const QString& add_text, const Dict& new_entry, const std::function<void()>& apply)
{
    // Copies of a Dict share their content, so without the deep copy an edit to one added record
    // would show in the others.
    return add_value_list(
        panel, group, w, list, std::move(make_row), add_text, [new_entry](qsizetype) { return new_entry.deep_copy(); },
        apply);
}

}  // namespace hmi

// The rows of one value list in the properties form (gauge zones, background
// ranges, label colours and messages, grid cell colours): a container whose
// rows are all built again from the list after every add and remove, so a
// row's index always equals its record's position.
#pragma once

#include "properties/properties_panel.h"

#include <QWidget>

#include <functional>

class QFormLayout;
class QVBoxLayout;

namespace hmi {

class ValueListRows : public QWidget {
    Q_OBJECT

public:
    // How many records the list holds now.
    using CountFn = std::function<int()>;
    // The row of record `idx`; `refresh` rebuilds every row of this list.
    using RowFn = std::function<QWidget*(int idx, const std::function<void()>& refresh)>;

    ValueListRows(CountFn count, RowFn make_row, QWidget* parent = nullptr);

    // Takes the old rows out (hidden and silenced at once, deleted when
    // control returns to the event loop: the click that asked for the
    // refresh may come from one of them) and builds one row per record.
    void refresh();
    // The rows on show, in list order.
    QList<QWidget*> rows() const;

private:
    CountFn _count;
    RowFn _make_row;
    QVBoxLayout* _vbox;
};

// The new record an "+ Add …" button appends, given how many the list holds.
using NewEntryFn = std::function<Dict(qsizetype count)>;

// Adds the rows of a value list to `group` (built at once) and its "+ Add …"
// button, which appends new_entry(count) inside one edit, rebuilds the rows
// and then runs `apply` (which re-renders the list's owner).
ValueListRows* add_value_list(PropertiesPanel& panel, QFormLayout* group, widgets::HMIWidget* w,
                              const PropertiesPanel::ListRef& list, ValueListRows::RowFn make_row,
                              const QString& add_text, NewEntryFn new_entry, const std::function<void()>& apply);
// The same with one fixed new record, copied on every add.
ValueListRows* add_value_list(PropertiesPanel& panel, QFormLayout* group, widgets::HMIWidget* w,
                              const PropertiesPanel::ListRef& list, ValueListRows::RowFn make_row,
                              const QString& add_text, const Dict& new_entry, const std::function<void()>& apply);

// Hides a widget that leaves a form, silences it and its children (a focused
// line edit that is hidden would otherwise report a finished edit) and
// deletes it when control returns to the event loop.
void retire_widget(QWidget* w);
// The same without the deletion, which the caller arranges.
void silence_and_hide(QWidget* w);
// False once the control has been retired or deleted: a handler that waited
// on a modal prompt checks its control before it goes on.
bool is_live(const QWidget* w);

}  // namespace hmi

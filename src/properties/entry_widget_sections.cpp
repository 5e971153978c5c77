// The sections of the operator entry widgets: the combo box (Item Text,
// Items) and the date-time entry (Date / Time). They read and write the
// widgets' record keys, so they serve the types' own classes and the
// placeholders that keep their records alike.
#include "properties/builtin_sections.h"

#include "core/datetime_value.h"
#include "core/record.h"
#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/widget_record_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace hmi {

using widgets::HMIWidget;

namespace {

namespace dtv = datetime_value;

// Names the method by text, so this code does not depend on the class that has it. Used for edits
// that change what the widget displays.
void refresh_hook(HMIWidget& t)
{
    call_hook(t, "refresh_labels()");
}

// ---------------------------------------------------------------- combo box

void build_item_text(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    // Adds the optional text tag and the run-time adding switch. The tag name is trimmed before it
    // is stored, so a field holding only blanks stores an empty name.
    QFormLayout* g = panel._add_group(form, QStringLiteral("Item Text"));
    panel._tag_row(
        g, QStringLiteral("Text tag:"), value_text(record_value(*w, u"text_tag_name", QString())),
        [set = panel._key_setter(w, QStringLiteral("text_tag_name"), {}, EditKind::TagPick)](const QString& text) {
            set(text.trimmed());
        },
        panel.browse_fn(), false);
    g->addRow(panel._hint_label(QStringLiteral(
        "STRING tag, optional. Receives the selected item's text (the General Tag still receives its value). Works "
        "both ways: when this tag changes, the item with that exact text is selected.")));
    panel._check_row(g, QString(), QStringLiteral("Allow adding items at run time"), w,
                     QStringLiteral("runtime_add_enabled"), false, refresh_hook);
    g->addRow(panel._hint_label(QStringLiteral(
        "Shows + / \u2212 buttons in Run mode. Added items are saved in <project>_combo_items.db next to the project, "
        "not in the project file; \u2212 removes only run-time added items.")));
}

// The "Items" rows. Item edits change the list before the edit path runs,
// so they stay on the combo box shown and are never copied to the other
// selected ones.
struct ItemRows {
    // The handlers hold this struct through a shared pointer and may run after the widget or the
    // rows are gone. They therefore check the list or the container first, and read the list
    // afresh for every edit instead of keeping a copy.
    PropertiesPanel* panel = nullptr;
    PropertiesPanel::ListRef list;
    // The rows' parent widget, owned by the form. `layout` belongs to it, so a null container
    // means that the layout pointer must not be used either.
    QPointer<QWidget> container;
    QVBoxLayout* layout = nullptr;

    void commit()
    {
        // The callback is empty because the list has already been written; the call is only there
        // to run the panel's edit path.
        panel->_apply([] {}, EditKind::ListRow);
    }

    // Changes one key of one item and leaves the rows as they are. Rebuilding here would delete
    // the very field that the focus may just have moved to.
    void set_field(int idx, const QString& key, const QString& text)
    {
        if (!list.alive())
            return;
        List items = list.read();
        // The index was fixed when the row was built, so it is checked against the list as it is
        // now. An item that is not a dictionary is left untouched.
        if (idx < 0 || idx >= items.size() || !items[idx].is_dict())
            return;
        items[idx].as_dict().set(key, text);
        list.write(items);
        commit();
    }

    // Builds the label field, value field and delete button of one item. The index is baked into
    // the handlers, so adding or removing an item has to be followed by refresh(), or later rows
    // would edit the wrong item. An item that is not a dictionary shows two empty fields.
    QWidget* build_row(const std::shared_ptr<ItemRows>& self, int idx, const Value& item)
    {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(3);
        for (const auto& [key, placeholder] :
             {std::pair{QStringLiteral("label"), QStringLiteral("label")},
              std::pair{QStringLiteral("value"), QStringLiteral("value")}}) {
            QLineEdit* edit = panel->_styled_edit(item.is_dict() ? item.as_dict().get(key) : Value(QString()));
            edit->setPlaceholderText(placeholder);
            QObject::connect(edit, &QLineEdit::editingFinished, row, [self, idx, key, edit] {
                self->set_field(idx, key, edit->text());
            });
            h->addWidget(edit, 1);
        }
        auto* del = new QPushButton(QStringLiteral("\u00D7"));
        del->setFixedWidth(22);
        del->setStyleSheet(QStringLiteral("background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; "
                                          "border-radius:3px; font-weight:bold;"));
        // The last remaining item cannot be deleted. With two items both buttons work; after one
        // is deleted, refresh() builds the other row again with its button disabled.
        del->setEnabled(list.read().size() > 1);
        QObject::connect(del, &QPushButton::clicked, row, [self, idx] {
            if (!self->list.alive())
                return;
            List items = self->list.read();
            if (idx >= items.size())
                return;
            // The shortened list is written before refresh(), which reads it to build the new rows
            // with new indexes. Removing item 0 of three turns the old items 1 and 2 into 0 and 1.
            items.remove_at(idx);
            self->list.write(items);
            self->refresh(self);
            self->commit();
        });
        h->addWidget(del);
        return row;
    }

    // Throws all rows away and builds them again from the stored list. It does not commit, so it
    // also serves for the first fill.
    void refresh(const std::shared_ptr<ItemRows>& self)
    {
        if (!container)
            return;
        while (QLayoutItem* it = layout->takeAt(0)) {
            // Deletion is postponed to the event loop because the click being handled may come
            // from a button inside this very row. The layout item is not a QObject and is deleted
            // here directly.
            if (QWidget* old = it->widget())
                old->deleteLater();
            delete it;
        }
        const List items = list.read();
        for (int i = 0; i < int(items.size()); ++i)
            layout->addWidget(build_row(self, i, items[i]));
    }
};

// The form takes over the body, which holds the rows above the add button. The rows sit in a
// container of their own, so refresh() can empty that layout without touching the button.
void build_items(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Items"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    auto rows = std::make_shared<ItemRows>();
    rows->panel = &panel;
    rows->list = PropertiesPanel::record_list(w, QStringLiteral("items"));
    rows->container = new QWidget;
    rows->layout = new QVBoxLayout(rows->container);
    rows->layout->setContentsMargins(0, 0, 0, 0);
    rows->layout->setSpacing(4);
    v->addWidget(rows->container);

    auto* add = new QPushButton(QStringLiteral("+ Add Item"));
    add->setStyleSheet(QStringLiteral("background:#dce8f8; color:#2563ab; border:1px solid #c8d0e0; "
                                      "border-radius:3px; padding:3px 8px; font-size:9pt;"));
    QObject::connect(add, &QPushButton::clicked, body, [rows] {
        if (!rows->list.alive())
            return;
        List items = rows->list.read();
        // Taken before the append, so labels count from 1 and values from 0: a list of two gains
        // "Option 3" with the value "2". The numbers follow the length of the list, not the values
        // in use.
        const qsizetype n = items.size();
        items.append(Dict{{QStringLiteral("label"), QStringLiteral("Option %1").arg(n + 1)},
                          {QStringLiteral("value"), QString::number(n)}});
        rows->list.write(items);
        rows->refresh(rows);
        rows->commit();
    });
    v->addWidget(add);
    g->addRow(body);
    // Fills the rows without a commit, so opening the section announces no change.
    rows->refresh(rows);
}

void build_combo_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    build_item_text(panel, form, w);
    build_items(panel, form, w);
}

// ------------------------------------------------------------ date / time

template <std::size_t N>
QList<std::pair<QString, Value>> format_items(const std::array<dtv::DisplayFormat, N>& formats)
{
    // Each name is both the text shown and the value stored, so renaming a format would leave
    // records holding a name that is no longer offered.
    QList<std::pair<QString, Value>> items;
    for (const dtv::DisplayFormat& f : formats)
        items.append({f.name.toString(), f.name.toString()});
    return items;
}

// A limit field: the stored text as typed; a text parse() cannot read gets a
// red border and is not stored.
QLineEdit* limit_edit(PropertiesPanel& panel, HMIWidget* w, const QString& key)
{
    // Starts with the stored text as it is, without parsing it, so the red border appears only
    // once an edit has been finished.
    QLineEdit* edit = panel._styled_edit(record_value(*w, key, QString()));
    edit->setPlaceholderText(QStringLiteral("no limit"));
    edit->setToolTip(
        QStringLiteral("Optional. Type a date like 01/01/2020 or 2030-12-31 23:59;\nblank = no limit."));
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, set = panel._key_setter(w, key)] {
        const QString text = edit->text().trimmed();
        // A blank field is valid and is stored as an empty text, which removes the limit.
        bool ok = text.isEmpty();
        if (!ok) {
            try {
                ok = dtv::parse(Value(text)).has_value();
            } catch (const std::exception&) {
                // An exception from parse() counts as unreadable text, the same as an empty
                // result, and does not leave the signal handler.
                ok = false;
            }
        }
        // Sets the whole style anew each time, so the red border goes away after the next readable
        // entry. With unreadable text the field keeps what was typed while the record keeps the
        // previous limit.
        edit->setStyleSheet(ok ? QString::fromLatin1(EDIT_SS)
                               : QString::fromLatin1(EDIT_SS) + QStringLiteral(" border:1px solid #c0392b;"));
        if (ok)
            set(text);
    });
    return edit;
}

void build_datetime_entry_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Date / Time"));
    // The mode names serve as both shown text and stored value, and the first one is the default
    // passed for the row.
    QList<std::pair<QString, Value>> modes;
    for (QStringView m : dtv::MODES)
        modes.append({m.toString(), m.toString()});
    QComboBox* mode = panel._combo_row(g, QStringLiteral("Mode:"), w, QStringLiteral("mode"), modes,
                                       dtv::MODES[0].toString(), refresh_hook);
    mode->setToolTip(QStringLiteral("Date only writes midnight of the picked day; Time only keeps\nthe tag's current "
                                    "date and changes just the time of day."));
    panel._combo_row(g, QStringLiteral("Date format:"), w, QStringLiteral("date_format"),
                     format_items(dtv::DATE_FORMATS), dtv::DEFAULT_DATE_FORMAT.toString(), refresh_hook);
    panel._combo_row(g, QStringLiteral("Time format:"), w, QStringLiteral("time_format"),
                     format_items(dtv::TIME_FORMATS), dtv::DEFAULT_TIME_FORMAT.toString(), refresh_hook);
    QCheckBox* write = panel._check_row(g, QStringLiteral(""), QStringLiteral("Enable write"), w,
                                        QStringLiteral("write_enabled"), true, [](HMIWidget& t) { t.update(); });
    write->setToolTip(QStringLiteral("When enabled, a click in Run mode opens the date/time picker\nand Enter writes "
                                     "the picked value to Tag."));
    g->addRow(QStringLiteral("Earliest:"), limit_edit(panel, w, QStringLiteral("min_text")));
    g->addRow(QStringLiteral("Latest:"), limit_edit(panel, w, QStringLiteral("max_text")));
    // Shared by the switch and the colour button, so either edit makes the widget apply its
    // background again.
    const auto bg_hook = [](HMIWidget& t) { call_hook(t, "_apply_bg_color()"); };
    panel._check_row(g, QStringLiteral(""), QStringLiteral("Background"), w, QStringLiteral("background_enabled"),
                     true, bg_hook);
    g->addRow(QStringLiteral("Background color:"),
              panel._color_button(w, QStringLiteral("bg_color"), bg_hook, QStringLiteral("#f8faff")));
    QLabel* hint = panel._hint_label(QStringLiteral("Bind to a DATE_TIME tag (or _Now to show the clock)."));
    hint->setStyleSheet(QStringLiteral("color:#6680aa; font-size:8pt; font-style:italic;"));
    g->addRow(hint);
}

}  // namespace

// Registers each section under a widget type's name. The text has to match the name the type is
// looked up by, since nothing here ties it to a class.
void add_entry_widget_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("ComboBoxWidget"), build_combo_section);
    registry.add(QStringLiteral("DateTimeEntryWidget"), build_datetime_entry_section);
}

}  // namespace hmi

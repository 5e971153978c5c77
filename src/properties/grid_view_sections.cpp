// The grid view's section: "Grid Config" (counts, title, header colours,
// base font) and "Cell Editor" (a row and column picker over the form of the
// picked cell, with its colours and background colour rules).
//
// A cell edit changes the grid's cell table, and the edit path would copy a
// changed table whole to the other selected grids: the panel never copies
// the table keys of a grid (see never_propagated), so a cell edit stays on
// the grid shown.
#include "dialogs/prompter.h"
#include "project/grid_view_records.h"
#include "properties/builtin_sections.h"
#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "widgets/types/grid_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace hmi {

namespace {

using widgets::GridView;
using widgets::HMIWidget;

// The widest finite range a double can hold, used with its negative for the Min and Max boxes so
// the form sets no narrower limit of its own.
constexpr double LREAL_MAX = std::numeric_limits<double>::max();
// Starts with a semicolon because it is appended directly after the colour and has to end the
// background declaration.
const char* const SWATCH_SS_END = "; border:1px solid #c8d0e0;";

// For "#fff3b0" this gives "background:#fff3b0; border:1px solid #c8d0e0;". The build and the
// colour pickers both go through it, so a swatch looks the same before and after a pick.
QString swatch_sheet(const QString& colour)
{
    return QStringLiteral("background:") + colour + QLatin1StringView(SWATCH_SS_END);
}

// The cell a handler of a form edits: the one at its build's row and column,
// while the grid is alive and still that large.
GridCell* cell_of(const QPointer<GridView>& g, int r, int c)
{
    // The range check comes before cell(), so a position dropped by a smaller row or column count
    // gives null. The result points at the grid's own cell: use it at once, and look it up again
    // after a dialog or an edit.
    return g && g->table.in_grid(r, c) ? &g->cell(r, c) : nullptr;
}

// Handlers capture this by value. The guarded pointers turn null when Qt deletes the grid or the
// form's widgets, so a late handler can notice it; the panel is a plain pointer and has to outlive
// the handlers.
struct CellForm {
    PropertiesPanel* panel = nullptr;
    QPointer<GridView> grid;
    QPointer<QVBoxLayout> vbox;
    QPointer<QSpinBox> row_sp;
    QPointer<QSpinBox> col_sp;
};

// Declared ahead because the two depend on each other: the rebuild creates the handlers, and some
// handlers ask for a rebuild.
void rebuild_cell_editor(const CellForm& f);

void schedule_rebuild(const CellForm& f)
{
    // A rebuild replaces the very combo or edit whose signal is being handled, so it waits for the
    // event loop to come round again. With the panel as context, the call is dropped if the panel
    // is deleted first.
    QTimer::singleShot(0, f.panel, [f] { rebuild_cell_editor(f); });
}

// A row widget with a horizontal layout.
QWidget* row_of(QHBoxLayout*& h, int spacing)
{
    // Created without a parent; the form layout takes ownership when the caller adds the row.
    auto* row = new QWidget;
    h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    return row;
}

// The colour exists only in the style sheet, so code that changes the stored colour has to set the
// sheet again as well.
QPushButton* swatch_button(const QString& colour)
{
    auto* b = new QPushButton;
    b->setFixedHeight(22);
    b->setStyleSheet(swatch_sheet(colour));
    return b;
}

// One edit of a key of the bound cell, inside the edit path.
void set_in_edit(const CellForm& f, int r, int c, const QString& key, const Value& v, bool repaint = true)
{
    const QPointer<GridView> g = f.grid;
    // The closure carries the grid, position, key and value rather than a cell pointer, and finds
    // the cell when it runs. If the grid is gone or the position has been dropped, it changes
    // nothing.
    f.panel->_apply([g, r, c, key, v, repaint] {
        if (GridCell* cell = cell_of(g, r, c)) {
            cell->set(key, v);
            // Callers may leave the repaint out; the Write Mode row does.
            if (repaint)
                g->update();
        }
    });
}

// A tag key typed or picked: stored as typed, outside the edit path (so it
// stays on this grid), then one edit; the cell's tag index follows.
void store_tag(const CellForm& f, int r, int c, const QString& key, const QString& text)
{
    GridCell* cell = cell_of(f.grid, r, c);
    if (!cell)
        return;
    // The key is set before cells_edited(), which therefore works on the new tag. An empty text is
    // stored too, so clearing the field clears the tag.
    cell->set(key, text);
    f.grid->cells_edited();
    const QPointer<GridView> g = f.grid;
    // The value is already in the cell at this point, so the action has only the repaint left to
    // do.
    f.panel->_apply([g] {
        if (g)
            g->update();
    }, EditKind::TagPick);
}

// Typing and browsing both end in the same handler, so they store a tag in the same way. Only the
// Tag row passes range_rule as true; the Background Tag and Color Tag rows just store their text.
QWidget* tag_edit_row(const CellForm& f, int r, int c, const QString& key, const QString& placeholder,
                      bool range_rule)
{
    GridCell* cell = cell_of(f.grid, r, c);
    QHBoxLayout* h = nullptr;
    QWidget* row = row_of(h, 4);
    QLineEdit* edit = f.panel->_styled_edit(cell ? cell->text(key) : QString());
    edit->setPlaceholderText(placeholder);
    auto* browse = new QPushButton(QStringLiteral("\u2026"));
    browse->setStyleSheet(QLatin1StringView(BROWSE_SS));
    browse->setFixedWidth(24);
    h->addWidget(edit, 1);
    h->addWidget(browse);
    // The browse handler reads the edit again after the tag browser has closed, and the form may
    // have been replaced by then.
    const QPointer<QLineEdit> ep(edit);
    auto set = [f, r, c, key, ep, range_rule] {
        if (!ep)
            return;
        store_tag(f, r, c, key, ep->text());
        if (!range_rule)
            return;
        // Looked up afresh, because store_tag has just run the edit path.
        if (GridCell* cell = cell_of(f.grid, r, c)) {
            Dict rec = cell->rec;
            if (f.panel->_maybe_default_cell_value_range(rec)) {
                f.grid->update();
                // The Min and Max fields are filled only while the form is built, so a range set
                // by this rule needs a rebuild to show.
                schedule_rebuild(f);
            }
        }
    };
    QObject::connect(edit, &QLineEdit::editingFinished, edit, set);
    QObject::connect(browse, &QPushButton::clicked, browse, [f, ep, set] {
        if (!ep)
            return;
        // What follows runs whether or not a tag was picked: closing the browser without a choice
        // stores the text the field already has.
        f.panel->_open_tag_browser(ep);
        set();
    });
    return row;
}

// The click handler reads the colour from the cell, not from the button, so the dialog opens with
// the stored value even if it has changed since the build.
QPushButton* cell_colour_button(const CellForm& f, int r, int c, const QString& key)
{
    GridCell* cell = cell_of(f.grid, r, c);
    QPushButton* b = swatch_button(cell ? cell->text(key) : QString());
    const QPointer<QPushButton> bp(b);
    QObject::connect(b, &QPushButton::clicked, b, [f, r, c, key, bp] {
        GridCell* cell = cell_of(f.grid, r, c);
        if (!cell)
            return;
        // Events go on being handled while the dialog is open. The generation noted here lets the
        // check below drop a pick that was made for a form or grid no longer shown.
        const std::uint64_t gen = f.panel->form_generation();
        const QColor picked = f.panel->_get_color(cell->text(key));
        if (!picked.isValid() || !f.panel->_still_shows(f.grid, gen))
            return;
        // The pointer from before the dialog may be stale, as the table can have changed
        // meanwhile, so the cell is found again.
        cell = cell_of(f.grid, r, c);
        if (!cell)
            return;
        // name() gives the "#rrggbb" form, without alpha. The colour is stored before _apply,
        // whose action then only repaints.
        cell->set(key, picked.name());
        if (bp)
            bp->setStyleSheet(swatch_sheet(picked.name()));
        const QPointer<GridView> g = f.grid;
        f.panel->_apply([g] {
            if (g)
                g->update();
        }, EditKind::ColorPick);
    });
    return b;
}

// Builds the hint, a container for the rule rows and the add button. The row builder belongs to
// the panel and knows nothing of cells: it reaches the list through the read, write and alive
// closures bound here to one row and column.
void add_rule_rows(const CellForm& f, int r, int c, QFormLayout* form)
{
    form->addRow(f.panel->_hint_label(
        QStringLiteral("When Background Tag is set, the cell's background uses the\n"
                       "first row below whose Value matches the tag's current value\n"
                       "(checked in order). No match keeps the normal background.")));
    auto* rules = new QWidget;
    auto* rules_v = new QVBoxLayout(rules);
    rules_v->setContentsMargins(0, 0, 0, 0);
    rules_v->setSpacing(4);
    form->addRow(rules);

    const QPointer<GridView> g = f.grid;
    PropertiesPanel::ListRef list;
    list.read = [g, r, c] {
        const GridCell* cell = cell_of(g, r, c);
        const Value map = cell ? cell->get(u"color_map") : Value();
        // A missing cell, or a color_map that is not a list, reads as an empty list, so the form
        // shows no rows.
        return map.is_list() ? map.as_list() : List();
    };
    list.write = [g, r, c](const List& l) {
        if (GridCell* cell = cell_of(g, r, c))
            cell->set(QStringLiteral("color_map"), l);
    };
    list.alive = [g, r, c] { return cell_of(g, r, c) != nullptr; };
    const QPointer<QVBoxLayout> vp(rules_v);
    auto repaint = [g] {
        if (g)
            g->update();
    };
    // Held in a shared function because the rows must be able to call the code that builds them.
    // It captures itself weakly: a strong capture would be a cycle, and the function would never
    // be freed.
    auto refresh = std::make_shared<std::function<void()>>();
    *refresh = [f, vp, list, repaint, weak = std::weak_ptr<std::function<void()>>(refresh)] {
        if (!vp)
            return;
        // takeAt hands back the layout item but does not delete its widget, so both are released
        // here. The widget goes through deleteLater, since the call may come from a button inside
        // that row.
        while (QLayoutItem* item = vp->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
        // Handed to each row. Once the container is destroyed the weak pointer is empty and the
        // call does nothing.
        const std::function<void()> again = [weak] {
            if (auto s = weak.lock())
                (*s)();
        };
        const qsizetype n = list.read().size();
        for (qsizetype i = 0; i < n; ++i)
            vp->addWidget(f.panel->_build_color_map_row(list, int(i), again, repaint));
    };
    (*refresh)();
    // The refresh lives as long as the rows' container.
    QObject::connect(rules, &QObject::destroyed, rules, [refresh] {});

    auto* add = new QPushButton(QStringLiteral("+ Add Color"));
    add->setStyleSheet(QStringLiteral("background:#dce8f8; color:#2563ab; border:1px solid #c8d0e0; "
                                      "border-radius:3px; padding:3px 8px; font-size:9pt;"));
    QObject::connect(add, &QPushButton::clicked, add, [f, g, r, c, refresh] {
        GridCell* cell = cell_of(g, r, c);
        if (!cell)
            return;
        const Value map = cell->get(u"color_map");
        List l = map.is_list() ? map.as_list() : List();
        // A cell without a list gets an empty one first, so there is a stored list for the new
        // entry.
        if (!map.is_list())
            cell->set(QStringLiteral("color_map"), l);
        // The value is the number of entries before the append: with two rules present, the new
        // one starts with "2".
        l.append(Dict{{QStringLiteral("value"), QString::number(l.size())}, {QStringLiteral("color"), QStringLiteral("#fff3b0")}});
        (*refresh)();
        f.panel->_apply([g] {
            if (g)
                g->update();
        }, EditKind::ListAddRemove);
    });
    form->addRow(add);
}

// Fits the pickers to the grid's size, empties the holder and builds the form for the picked cell.
// The fields depend on the cell's type, so a type change comes through here as well.
void rebuild_cell_editor(const CellForm& f)
{
    // A delayed call can arrive after the grid or the form is gone.
    if (!f.grid || !f.vbox || !f.row_sp || !f.col_sp)
        return;
    GridView* grid = f.grid;
    // Lowering a maximum can move the value, and setValue signals a change; each would call this
    // function again through the pickers' handlers.
    const QSignalBlocker rb(f.row_sp.data());
    const QSignalBlocker cb(f.col_sp.data());
    f.row_sp->setMaximum(grid->grid_rows() - 1);
    f.col_sp->setMaximum(grid->grid_cols() - 1);
    // With the picker on row 5 and the grid cut to 4 rows, the maximum becomes 3 and so does r.
    // This keeps the cell() call below inside the grid.
    const int r = std::min(f.row_sp->value(), grid->grid_rows() - 1);
    const int c = std::min(f.col_sp->value(), grid->grid_cols() - 1);
    f.row_sp->setValue(r);
    f.col_sp->setValue(c);
    // The reference serves this build only. Handlers capture r and c and look the cell up
    // themselves, since it may be gone when they run.
    GridCell& cell = grid->cell(r, c);

    while (QLayoutItem* item = f.vbox->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater leaves the old form alive until the event loop runs; hiding it keeps it
            // from showing together with the new one.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* container = new QWidget;
    auto* form = new QFormLayout(container);
    form->setSpacing(5);
    form->setContentsMargins(0, 4, 0, 0);
    f.vbox->addWidget(container);

    const QString type = cell.cell_type();
    // A cell whose cell_type is not a string counts as untyped: the three flags below stay false,
    // and it gets only the rows common to the types, plus Access.
    const bool typed = cell.get(u"cell_type").is_string();
    const bool is_button = typed && type == u"Button";
    const bool is_text = typed && type == u"Text";
    const bool has_value = typed && (type == u"Value" || type == u"Indicator" || type == u"Bar");
    PropertiesPanel& panel = *f.panel;

    QComboBox* type_box = panel._styled_combo(grid_cell_types(), container);
    {
        const QSignalBlocker block(type_box);
        // indexOf gives -1 for an unknown or empty type, which max turns into 0, the first entry.
        // That only sets what is displayed; the cell is not written.
        type_box->setCurrentIndex(std::max(0, int(grid_cell_types().indexOf(typed ? type : QString()))));
    }
    QObject::connect(type_box, &QComboBox::currentTextChanged, type_box, [f, r, c](const QString& v) {
        set_in_edit(f, r, c, QStringLiteral("cell_type"), v);
        schedule_rebuild(f);
    });
    form->addRow(QStringLiteral("Type:"), type_box);

    // The row helpers capture by reference and may be called only during this build. The handlers
    // they connect outlive it, so those capture by value.
    auto combo_row = [&](const QString& label, const QStringList& items, const QString& key, bool repaint) {
        QComboBox* box = panel._styled_combo(items, container);
        {
            const QSignalBlocker block(box);
            // A stored text that is not in the list shows as the first item and stays in the cell
            // until the user picks another.
            box->setCurrentIndex(std::max(0, int(items.indexOf(cell.text(key)))));
        }
        QObject::connect(box, &QComboBox::currentTextChanged, box, [f, r, c, key, repaint](const QString& v) {
            set_in_edit(f, r, c, key, v, repaint);
        });
        form->addRow(label, box);
    };
    auto text_row = [&](const QString& label, const QString& key) {
        QLineEdit* edit = panel._styled_edit(cell.text(key));
        const QPointer<QLineEdit> ep(edit);
        // editingFinished comes on Enter or on loss of focus, so a text makes one edit and not one
        // per keystroke.
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [f, r, c, key, ep] {
            if (ep)
                set_in_edit(f, r, c, key, ep->text());
        });
        form->addRow(label, edit);
    };
    // The value is set before the signal is connected, so building the row makes no edit. The box
    // is returned for callers that adjust it further.
    auto int_row = [&](const QString& label, const QString& key, int value, int mn, int mx) {
        QSpinBox* spin = panel._ispin(value, mn, mx);
        QObject::connect(spin, &QSpinBox::valueChanged, spin,
                         [f, r, c, key](int v) { set_in_edit(f, r, c, key, v); });
        form->addRow(label, spin);
        return spin;
    };

    // A button has no Access row; it gets Write Mode below instead.
    if (!is_button)
        combo_row(QStringLiteral("Access:"), grid_access_modes(), QStringLiteral("access"), true);
    {
        QWidget* tag = tag_edit_row(f, r, c, QStringLiteral("tag_name"), QStringLiteral("tag name"), true);
        form->addRow(QStringLiteral("Tag:"), tag);
    }
    if (is_button)
        combo_row(QStringLiteral("Write Mode:"), grid_write_modes(), QStringLiteral("write_mode"), false);
    text_row(QStringLiteral("Label:"), QStringLiteral("label"));
    QSpinBox* font = int_row(QStringLiteral("Font size:"), QStringLiteral("font_size"), cell.font_size(), 0, 72);
    // Qt shows the special text in place of the minimum, so 0 reads as "Auto".
    font->setSpecialValueText(QStringLiteral("Auto"));
    font->setToolTip(QStringLiteral("0 = inherit widget font size"));
    {
        QHBoxLayout* h = nullptr;
        QWidget* style = row_of(h, 12);
        for (const auto& kv : {std::pair{QStringLiteral("Bold"), QStringLiteral("font_bold")},
                               std::pair{QStringLiteral("Italic"), QStringLiteral("font_italic")}}) {
            auto* box = new QCheckBox(kv.first);
            box->setChecked(cell.boolean(kv.second));
            const QString key = kv.second;
            QObject::connect(box, &QCheckBox::toggled, box, [f, r, c, key](bool on) { set_in_edit(f, r, c, key, on); });
            h->addWidget(box);
        }
        h->addStretch();
        form->addRow(QStringLiteral("Style:"), style);
    }
    if (is_text)
        combo_row(QStringLiteral("Text Align:"),
                  {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")},
                  QStringLiteral("text_align"), true);

    // Both captions edit the same key, color; a button has color_on besides, further down.
    form->addRow(is_button ? QStringLiteral("Color (Off):") : QStringLiteral("Color:"),
                 cell_colour_button(f, r, c, QStringLiteral("color")));
    form->addRow(QStringLiteral("Background Tag:"),
                 tag_edit_row(f, r, c, QStringLiteral("bg_color_tag"), QStringLiteral("tag driving background"), false));
    add_rule_rows(f, r, c, form);
    if (is_button) {
        form->addRow(QStringLiteral("Color Tag:"),
                     tag_edit_row(f, r, c, QStringLiteral("color_tag"), QStringLiteral("tag driving colour"), false));
        form->addRow(QStringLiteral("Color (On):"), cell_colour_button(f, r, c, QStringLiteral("color_on")));
        form->addRow(QStringLiteral("Text Color:"), cell_colour_button(f, r, c, QStringLiteral("text_color")));
    }
    if (has_value) {
        text_row(QStringLiteral("Unit:"), QStringLiteral("unit"));
        // Clamped for display only: a stored 9 shows as 6 and stays 9 until the box is changed.
        int_row(QStringLiteral("Decimals:"), QStringLiteral("decimals"), std::clamp(cell.decimals(), 0, 6), 0, 6);
        for (const auto& kv : {std::pair{QStringLiteral("Min:"), QStringLiteral("value_min")},
                               std::pair{QStringLiteral("Max:"), QStringLiteral("value_max")}}) {
            QDoubleSpinBox* spin = panel._dspin(cell.number(kv.second), -LREAL_MAX, LREAL_MAX);
            spin->setMaximumWidth(100);
            const QString key = kv.second;
            QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin,
                             [f, r, c, key](double v) { set_in_edit(f, r, c, key, v); });
            form->addRow(kv.first, spin);
        }
    }
    auto* del = new QPushButton(QStringLiteral("Delete Cell"));
    del->setToolTip(QStringLiteral("Clear this cell's content and reset all its properties"));
    del->setStyleSheet(QStringLiteral("QPushButton{background:#fee2e2; color:#b91c1c; border:1px solid #fca5a5; "
                                      "padding:3px 8px; border-radius:3px;}QPushButton:hover{background:#fecaca;}"));
    const QPointer<GridView> g = f.grid;
    QObject::connect(del, &QPushButton::clicked, del, [g, r, c, panel_ptr = f.panel] {
        // The cell is cleared after the click has been dealt with, so the button is not affected
        // in the middle of its own signal. Only the grid and the position are captured, and the
        // grid is checked again.
        QTimer::singleShot(0, panel_ptr, [g, r, c] {
            if (g)
                g->clear_cell(r, c);
        });
    });
    form->addRow(del);
}

// Builds both groups once for the grid, then leaves the cell form to rebuild_cell_editor. Picking
// another cell replaces only the content of the holder, while the count boxes and the pickers
// stay.
void build_grid_view_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    // A widget that is not a real GridView gets no rows at all.
    auto* grid = qobject_cast<GridView*>(w);
    if (!grid)
        return;
    const QPointer<GridView> g(grid);
    PropertiesPanel* p = &panel;

    QFormLayout* cfg = panel._add_group(form, QStringLiteral("Grid Config"));
    QSpinBox* rows = panel._ispin(grid->grid_rows(), 1, GRID_MAX_COUNT);
    QSpinBox* cols = panel._ispin(grid->grid_cols(), 1, GRID_MAX_COUNT);
    // A count typed digit by digit applies when the entry is finished (or by
    // a step), never the 1 on the way to 12: a passing count would cost the
    // cells of the rows it drops.
    rows->setKeyboardTracking(false);
    cols->setKeyboardTracking(false);
    cfg->addRow(QStringLiteral("Rows:"), rows);
    cfg->addRow(QStringLiteral("Cols:"), cols);
    QLineEdit* title = panel._styled_edit(grid->widget_label);
    cfg->addRow(QStringLiteral("Title:"), title);
    auto* show = new QCheckBox(QStringLiteral("Show title bar"));
    show->setChecked(grid->show_label);
    cfg->addRow(QString(), show);
    QPushButton* hdr = swatch_button(grid->header_color);
    cfg->addRow(QStringLiteral("Header color:"), hdr);
    QPushButton* hdr_text = swatch_button(grid->header_text_color);
    cfg->addRow(QStringLiteral("Header text color:"), hdr_text);
    QSpinBox* font = panel._ispin(grid->font_size(), 6, 72);
    cfg->addRow(QStringLiteral("Default font:"), font);

    QFormLayout* cell_group = panel._add_group(form, QStringLiteral("Cell Editor"));
    auto* picker = new QWidget;
    auto* ph = new QHBoxLayout(picker);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->setSpacing(6);
    const std::optional<GridPos> sel = grid->table._selected_cell;
    // Opens on the grid's selected cell, or on row 0, column 0 when none is selected.
    QSpinBox* row_sp = panel._ispin(sel ? sel->first : 0, 0, grid->grid_rows() - 1);
    QSpinBox* col_sp = panel._ispin(sel ? sel->second : 0, 0, grid->grid_cols() - 1);
    row_sp->setMaximumWidth(55);
    col_sp->setMaximumWidth(55);
    ph->addWidget(new QLabel(QStringLiteral("Row:")));
    ph->addWidget(row_sp);
    ph->addWidget(new QLabel(QStringLiteral("Col:")));
    ph->addWidget(col_sp);
    ph->addStretch();
    cell_group->addRow(picker);
    // This widget and its layout stay for the life of the section; CellForm points to the layout
    // so that a rebuild can empty and refill it.
    auto* holder = new QWidget;
    auto* cell_vbox = new QVBoxLayout(holder);
    cell_vbox->setContentsMargins(0, 0, 0, 0);
    cell_vbox->setSpacing(0);
    cell_group->addRow(holder);

    const CellForm f{p, g, QPointer<QVBoxLayout>(cell_vbox), QPointer<QSpinBox>(row_sp), QPointer<QSpinBox>(col_sp)};
    auto repaint_only = [g] {
        if (g)
            g->update();
    };

    // The grid is resized first, the edit action repaints, and the rebuild then fits the pickers
    // to the new size. The rebuild can run at once because the count boxes lie outside the holder
    // it empties.
    auto set_count = [f, repaint_only](bool rows_count, int v) {
        if (!f.grid)
            return;
        if (rows_count)
            f.grid->set_grid_rows(v);
        else
            f.grid->set_grid_cols(v);
        f.panel->_apply(repaint_only);
        rebuild_cell_editor(f);
    };
    QObject::connect(rows, &QSpinBox::valueChanged, rows, [set_count](int v) { set_count(true, v); });
    QObject::connect(cols, &QSpinBox::valueChanged, cols, [set_count](int v) { set_count(false, v); });
    const QPointer<QLineEdit> tp(title);
    QObject::connect(title, &QLineEdit::editingFinished, title, [p, g, tp] {
        if (!tp)
            return;
        const QString text = tp->text();
        p->_apply([g, text] {
            if (g) {
                g->widget_label = text;
                g->update();
            }
        });
    });
    QObject::connect(show, &QCheckBox::toggled, show, [p, g](bool on) {
        p->_apply([g, on] {
            if (g) {
                g->show_label = on;
                g->update();
            }
        });
    });
    // Takes a pointer to member so that both header colours share one handler. As with the cell
    // colours, a pick is dropped if the form has changed while the dialog was open.
    auto header_pick = [p, g, repaint_only](QString GridView::*field, QPushButton* button) {
        const QPointer<QPushButton> bp(button);
        QObject::connect(button, &QPushButton::clicked, button, [p, g, repaint_only, field, bp] {
            if (!g)
                return;
            const std::uint64_t gen = p->form_generation();
            const QColor picked = p->_get_color(g.data()->*field);
            if (!picked.isValid() || !p->_still_shows(g, gen))
                return;
            g.data()->*field = picked.name();
            if (bp)
                bp->setStyleSheet(swatch_sheet(picked.name()));
            p->_apply(repaint_only, EditKind::ColorPick);
        });
    };
    header_pick(&GridView::header_color, hdr);
    header_pick(&GridView::header_text_color, hdr_text);
    QObject::connect(font, &QSpinBox::valueChanged, font, [p, g](int v) {
        p->_apply([g, v] {
            if (g) {
                g->set_font_size(v);
                g->update();
            }
        });
    });

    // The pickers are outside the holder, so the rebuild may run directly within their signal.
    auto on_pick = [f] { rebuild_cell_editor(f); };
    QObject::connect(row_sp, &QSpinBox::valueChanged, row_sp, on_pick);
    QObject::connect(col_sp, &QSpinBox::valueChanged, col_sp, on_pick);
    auto on_clicked = [f](int r, int c) {
        if (!f.row_sp || !f.col_sp)
            return;
        {
            // Without the blockers, setting the row would first build a form for the new row and
            // the old column, and setting the column would build another.
            const QSignalBlocker rb(f.row_sp.data());
            const QSignalBlocker cb(f.col_sp.data());
            f.row_sp->setValue(r);
            f.col_sp->setValue(c);
        }
        rebuild_cell_editor(f);
    };
    // Tied to the panel, not to a form widget, so the connection can outlast this form; the check
    // on the pickers then ends the handler.
    QObject::connect(grid, &GridView::cell_clicked, p, on_clicked);
    QObject::connect(grid, &GridView::cell_double_clicked, p, [f, on_clicked](int r, int c) {
        // Brings the form to the clicked cell before any dialog opens.
        on_clicked(r, c);
        GridCell* cell = cell_of(f.grid, r, c);
        if (!cell)
            return;
        const std::uint64_t gen = f.panel->form_generation();
        const QPointer<GridView> g = f.grid;
        if (cell->is(u"cell_type", u"Text")) {
            const std::optional<QString> text = f.panel->prompter().get_text(
                f.panel, QStringLiteral("Edit Label"), QStringLiteral("Label:"), cell->text(u"label"));
            // Cancelling gives no text and changes nothing. The form and the cell are checked
            // again because both can change while the prompt is open.
            if (!text || !f.panel->_still_shows(g, gen) || !cell_of(g, r, c))
                return;
            cell_of(g, r, c)->set(QStringLiteral("label"), *text);
            f.panel->_apply([g] {
                if (g)
                    g->update();
            });
        } else {
            const PropertiesPanel::TagPicker& pick = f.panel->tag_picker();
            if (!pick)
                return;
            const List tags = f.panel->tag_source() ? f.panel->tag_source()() : List();
            const std::optional<QString> tag = pick(f.panel, tags, f.panel->add_tags_source(), cell->tag_name());
            // An empty tag is ignored here, so a double click cannot clear a tag; emptying the Tag
            // field can.
            if (!tag || tag->isEmpty() || !f.panel->_still_shows(g, gen) || !cell_of(g, r, c))
                return;
            store_tag(f, r, c, QStringLiteral("tag_name"), *tag);
            Dict rec = cell_of(g, r, c)->rec;
            f.panel->_maybe_default_cell_value_range(rec);
        }
        rebuild_cell_editor(f);
    });
    panel._set_connected_grid(grid);
    // Fills the holder for the first time; until this call the group has only its pickers.
    rebuild_cell_editor(f);
}

}  // namespace

void add_grid_view_sections(SectionRegistry& registry)
{
    // Registered without SectionReuse::Kept: the handlers hold this one grid, so the form cannot
    // serve another.
    registry.add(QStringLiteral("GridView"), build_grid_view_section);
}

}  // namespace hmi

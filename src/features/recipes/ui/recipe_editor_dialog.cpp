/*
 * Shows stored recipes in a non-modal grid and sends edits back to the store by row id. refresh
 * and do_lookup fetch rows and hand them to show_rows, which stamps the row id on the cells;
 * on_item_changed, delete_selected and others depend on that stamp or on the column order used
 * there. Store calls mostly run through guarded, which logs and reports an exception, while cell
 * edits catch their own so that a duplicate key gets its own message. Added, deleted and copied
 * rows appear by reloading from the store, not by patching the grid. The store and prompter are
 * held by reference and must outlive the window.
 */
#include "recipe_editor_dialog.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/touch/text_keyboard.h"
#include "dialogs/touch/touch_file_dialog.h"
#include "features/recipes/core/recipe_db.h"
#include "features/recipes/core/recipe_editing.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <set>

namespace hmi {

namespace {

const QString HINT_EDIT = QStringLiteral("Double-click a cell to edit it — changes save immediately.");
const QString HINT_KEYBOARD =
    QStringLiteral("Click a cell to edit it via the on-screen keyboard — changes save immediately.");
const QString HINT_READ_ONLY = QStringLiteral("View only — this operator isn't authorized to edit this recipe.");

QString text_of(const Dict& r, QStringView key)
{
    const Value v = r.get(key);
    return v.is_null() ? QString() : v.to_text();
}

// A RecipeDbError supplies its own message; for other exceptions the what() bytes are read as
// UTF-8. The pointer form of dynamic_cast yields null for a different type, so the test itself
// cannot throw.
QString message_of(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const RecipeDbError*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

}  // namespace

RecipeEditorDialog::RecipeEditorDialog(Dict recipe, QString db_path, RecipeDb& store, widgets::Prompter& prompter,
                                       bool read_only_mode, QWidget* parent)
    : QDialog(parent), read_only(read_only_mode), r_(std::move(recipe)), db_path_(std::move(db_path)),
      store_(store), prompter_(prompter)
{
    setWindowTitle(QStringLiteral("Recipe Editor — ") + text_of(r_, u"name") +
                   (read_only ? QStringLiteral(" (Read Only)") : QString()));
    // The rest of the program stays usable while the window is open, so the stored data can change
    // behind it. The grid is a snapshot from its last fill.
    setModal(false);
    setMinimumSize(640, 360);
    setStyleSheet(QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);

    // In a read-only window cb_keyboard_ stays null and kb_enabled_ stays false, so the lookup box
    // and the export dialog work there without the on-screen keyboard.
    if (!read_only) {
        auto* kb_row = new QHBoxLayout;
        cb_keyboard_ = new QCheckBox(QStringLiteral("On-Screen Keyboard"), this);
        cb_keyboard_->setToolTip(QStringLiteral(
            "When enabled, clicking the lookup box or any editable cell opens the on-screen keyboard instead of "
            "typing directly -- for touchscreen panels with no physical keyboard attached."));
        connect(cb_keyboard_, &QCheckBox::toggled, this, &RecipeEditorDialog::on_kb_toggled);
        kb_row->addWidget(cb_keyboard_);
        kb_row->addStretch();
        layout->addLayout(kb_row);
    }

    const QString unique_tag = text_of(r_, u"unique_tag");
    // Without a unique tag there is no column to search, so e_lookup_ stays null; do_lookup and
    // eventFilter both allow for that.
    if (!unique_tag.isEmpty()) {
        auto* lookup_row = new QHBoxLayout;
        lookup_row->addWidget(new QLabel(QStringLiteral("Look up by ") + unique_tag + QStringLiteral(":"), this));
        e_lookup_ = new QLineEdit(this);
        e_lookup_->setStyleSheet(QStringLiteral("background:#ffffff; padding:3px;"));
        connect(e_lookup_, &QLineEdit::returnPressed, this, &RecipeEditorDialog::do_lookup);
        // The filter lets eventFilter see a mouse press before the line edit does, which is how a
        // click can open the on-screen keyboard instead.
        e_lookup_->installEventFilter(this);
        lookup_row->addWidget(e_lookup_, 1);
        auto* find = new QPushButton(QStringLiteral("Find"), this);
        connect(find, &QPushButton::clicked, this, &RecipeEditorDialog::do_lookup);
        lookup_row->addWidget(find);
        auto* all = new QPushButton(QStringLiteral("Show All"), this);
        connect(all, &QPushButton::clicked, this, &RecipeEditorDialog::refresh);
        lookup_row->addWidget(all);
        layout->addLayout(lookup_row);
    }

    lbl_hint_ = new QLabel(read_only ? HINT_READ_ONLY : HINT_EDIT, this);
    lbl_hint_->setStyleSheet(QStringLiteral("color:#6680aa; font-size:8pt;"));
    layout->addWidget(lbl_hint_);

    table_ = new QTableWidget(0, 0, this);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    if (read_only) {
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        // A single click is left out of the triggers, so it just selects the row. cellClicked
        // stays connected all the time, and its handler returns at once while the keyboard option
        // is off.
        table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        connect(table_, &QTableWidget::itemChanged, this, &RecipeEditorDialog::on_item_changed);
        connect(table_, &QTableWidget::cellClicked, this, &RecipeEditorDialog::on_cell_clicked);
    }
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    // Returns the new button so that a caller can go on configuring it, as Duplicate does with its
    // tooltip.
    const auto button = [this, buttons](const QString& text, void (RecipeEditorDialog::*slot)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    if (!read_only) {
        button(QStringLiteral("+ Add Recipe"), &RecipeEditorDialog::add_row);
        button(QStringLiteral("Delete"), &RecipeEditorDialog::delete_selected);
        button(QStringLiteral("Duplicate"), &RecipeEditorDialog::duplicate_selected)
            ->setToolTip(QStringLiteral(
                "Adds a new row with the same values as the selected recipe.\nIf a Unique tag is configured, the new "
                "row gets its own\n\"<name>_Copy\" value (\"_Copy2\", \"_Copy3\", ... if that's\nalready taken) so it "
                "doesn't collide with the original --\ndouble-click that cell afterward to rename it."));
    }
    button(QStringLiteral("Refresh"), &RecipeEditorDialog::refresh);
    button(QStringLiteral("Export CSV…"), &RecipeEditorDialog::export_csv);
    buttons->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("Close"), this);
    close_button->setStyleSheet(
        QStringLiteral("background:#2563ab; color:white; padding:5px 16px; border-radius:4px;"));
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    // Needs table_, so it runs at the end. If the first load fails, the error box appears during
    // construction and the window opens with an empty grid.
    refresh();
}

// Only exceptions derived from std::exception are caught. Callers fill local variables inside op,
// and on false those may still hold their initial values, so the result has to be tested before
// they are used.
template <class F>
bool RecipeEditorDialog::guarded(const QString& title, F&& op)
{
    try {
        op();
        return true;
    } catch (const std::exception& e) {
        const QString error = message_of(e);
        get_logger(u"recipe").error("Recipe editor (%s): %s", title, error);
        prompter_.warning(this, title, error);
        return false;
    }
}

// The rows go into a local vector first, so a failed fetch leaves the grid as it was. A successful
// one also replaces a lookup result with the full list.
void RecipeEditorDialog::refresh()
{
    std::vector<Dict> rows;
    if (guarded(QStringLiteral("Refresh"), [&] { rows = store_.fetch_rows(db_path_, SHOWN_ROWS); }))
        show_rows(rows);
}

// Takes the columns from the store and picks each value by column name, so grid column c matches
// entry c of column_names. An empty vector gives the headings with no rows; if the columns cannot
// be read, the old grid stays.
void RecipeEditorDialog::show_rows(const std::vector<Dict>& rows)
{
    QStringList columns;
    if (!guarded(QStringLiteral("Refresh"), [&] { columns = store_.column_names(db_path_); }))
        return;
    const Dict descriptions = dict_of(Value(r_), u"tag_descriptions");
    QStringList headings;
    for (const QString& c : columns) {
        // find tells a missing key from a null value. With columns T1 and T2 and only T1 described
        // as "Speed", the headings are "Speed" and "T2"; a key present with a null value gives an
        // empty heading.
        const Value* d = descriptions.find(c);
        headings.append(d ? (d->is_null() ? QString() : d->to_text()) : c);
    }
    // Placing an item makes the table emit itemChanged. Without the blocker, filling the grid
    // would run on_item_changed for the cells and write the values just read back to the store.
    const QSignalBlocker block(table_);
    table_->setColumnCount(static_cast<int>(headings.size()));
    table_->setHorizontalHeaderLabels(headings);
    // The modes are set again on each fill because the last column may have moved. With three
    // columns, 0 and 1 can be dragged and 2 takes the remaining width.
    for (int c = 0; c < table_->columnCount(); ++c)
        table_->horizontalHeader()->setSectionResizeMode(c, c + 1 == table_->columnCount() ? QHeaderView::Stretch
                                                                                           : QHeaderView::Interactive);
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Dict& row = rows[i];
        const Value* id = row.find(u"_recipe_row_id");
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            const Value v = row.get(columns[c]);
            auto* item = new QTableWidgetItem(v.is_null() ? QString() : v.to_text());
            // A row without an id leaves its cells unstamped, and the edit and delete handlers
            // skip such cells.
            if (id)
                item->setData(ROW_ID_ROLE, QVariant::fromValue<qlonglong>(id->to_int_exact().value_or(0)));
            table_->setItem(i, c, item);
        }
    }
}

// --- lookup and keyboard ------------------------------------------------------------

void RecipeEditorDialog::do_lookup()
{
    const QString unique_tag = text_of(r_, u"unique_tag");
    // Surrounding whitespace is dropped, so " 42 " looks up "42". A blank box leaves the grid as
    // it is.
    const QString key = e_lookup_ ? py_strip(e_lookup_->text()) : QString();
    if (unique_tag.isEmpty() || key.isEmpty())
        return;
    std::optional<RecipeRow> row;
    if (!guarded(QStringLiteral("Look up Recipe"), [&] { row = store_.fetch_by_key(db_path_, unique_tag, Value(key)); }))
        return;
    // Three endings are kept apart: a store error has already returned with the grid unchanged, a
    // missing recipe empties the grid below its headings, and a hit shows that single row, stamped
    // with its id if it has one and so editable as usual.
    if (!row) {
        prompter_.information(this, QStringLiteral("Not Found"),
                              QStringLiteral("No recipe found for %1 = \"%2\".").arg(unique_tag, key));
        show_rows({});
        return;
    }
    show_rows({*row});
}

void RecipeEditorDialog::on_kb_toggled(bool on)
{
    kb_enabled_ = on;
    if (read_only)
        return;
    // With the keyboard on, the in-cell editor is switched off so that a double-click does not
    // open it alongside the keyboard dialog. Clicks still reach on_cell_clicked.
    table_->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                               : QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked |
                                                                 QAbstractItemView::EditKeyPressed));
    if (lbl_hint_)
        lbl_hint_->setText(on ? HINT_KEYBOARD : HINT_EDIT);
}

bool RecipeEditorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only mouse presses are taken over; physical typing in the box still works.
    if (watched == e_lookup_ && e_lookup_ && kb_enabled_ && event->type() == QEvent::MouseButtonPress) {
        const auto [text, ok] = widgets::TextKeyboardDialog::get_text(prompter_, this,
                                                                      QStringLiteral("Look up Recipe"),
                                                                      e_lookup_->text());
        if (ok)
            e_lookup_->setText(text);
        // The press is swallowed even when the keyboard is cancelled, so the line edit does not
        // react to it as well. Accepting just fills in the text; the search still waits for Enter
        // or Find.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RecipeEditorDialog::on_cell_clicked(int row, int column)
{
    if (!kb_enabled_)
        return;
    QTableWidgetItem* item = table_->item(row, column);
    if (!item)
        return;
    // The column heading serves as the keyboard's title, so the user sees which value is being
    // edited.
    const QTableWidgetItem* header = table_->horizontalHeaderItem(column);
    const auto [text, ok] = widgets::TextKeyboardDialog::get_text(prompter_, this,
                                                                  header ? header->text() : QString(), item->text());
    if (ok)
        item->setText(text);  // itemChanged saves it; an equal text is no change
}

// --- edits ------------------------------------------------------------------------------

void RecipeEditorDialog::on_item_changed(QTableWidgetItem* item)
{
    // The id stamped by show_rows ties the cell to its stored row, whatever grid row it occupies.
    const QVariant id = item->data(ROW_ID_ROLE);
    if (!id.isValid())
        return;
    try {
        // The grid shows headings, which may be descriptions, so the real column name is found by
        // position. With columns A, B, C, an edit in column 2 updates C alone in that row. An
        // index beyond the current columns is not written.
        const QStringList columns = store_.column_names(db_path_);
        if (item->column() >= columns.size())
            return;
        store_.update_row(db_path_, id.toLongLong(), Dict{{columns[item->column()], Value(item->text())}});
    } catch (const DatabaseError& e) {
        // A clash in the unique column gets a message naming the rejected text; other database
        // errors show their own wording.
        if (is_unique_violation(e)) {
            prompter_.warning(
                this, QStringLiteral("Cannot Save"),
                QStringLiteral("\"%1\" is already used by another recipe in the Unique column.").arg(item->text()));
        } else {
            prompter_.warning(this, QStringLiteral("Cannot Save"), QString::fromUtf8(e.what()));
        }
        // The cell already displays the rejected text, so the stored value has to be loaded again.
        // This also returns from a lookup result to the full list. After a successful save no
        // reload is needed.
        refresh();
    } catch (const std::exception& e) {
        prompter_.warning(this, QStringLiteral("Cannot Save"), message_of(e));
        refresh();
    }
}

// Returns distinct rows in ascending order. Selecting rows 4 and 1 in a three-column grid gives
// six cell indexes but the result {1, 4}.
std::vector<int> RecipeEditorDialog::selected_rows() const
{
    std::set<int> rows;
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes())
        rows.insert(idx.row());
    return {rows.begin(), rows.end()};
}

void RecipeEditorDialog::add_row()
{
    // Starts negative, so the reload happens only if the store call succeeded and returned an id
    // of 0 or more.
    std::int64_t id = -1;
    if (guarded(QStringLiteral("Add Recipe"), [&] { id = store_.insert_blank_row(db_path_); }) && id >= 0)
        refresh();
}

void RecipeEditorDialog::delete_selected()
{
    const std::vector<int> rows = selected_rows();
    if (rows.empty())
        return;
    if (prompter_.question(this, QStringLiteral("Delete Recipe(s)"),
                           QStringLiteral("Delete the selected recipe(s)? This cannot be undone."),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // One guard covers the whole loop, so the first failure ends it and the remaining rows are not
    // attempted. Rows are addressed by id and the grid is not touched meanwhile, so a deletion
    // does not shift the others.
    guarded(QStringLiteral("Delete Recipe(s)"), [&] {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            // Column 0 is enough, since show_rows puts the same id on every cell of a row.
            const QTableWidgetItem* item = table_->item(*it, 0);
            const QVariant id = item ? item->data(ROW_ID_ROLE) : QVariant();
            if (id.isValid())
                store_.delete_row(db_path_, id.toLongLong());
        }
    });
    // Runs after a failure too, because some rows may already be gone by then.
    refresh();
}

void RecipeEditorDialog::duplicate_selected()
{
    const std::vector<int> rows = selected_rows();
    const QString title = QStringLiteral("Duplicate Recipe");
    if (rows.empty()) {
        prompter_.information(this, title, QStringLiteral("Select a recipe row first."));
        return;
    }
    if (rows.size() > 1) {
        prompter_.information(this, title, QStringLiteral("Select a single recipe row to duplicate."));
        return;
    }
    DuplicateResult result;
    // Failures arrive in two ways: an exception has already been shown by guarded and ends the
    // method below, while the expected outcomes come back in result and are handled by the switch.
    const bool ran = guarded(title, [&] {
        const QStringList columns = store_.column_names(db_path_);
        // The copy is made from the texts in the grid, keyed by real column names. A null value is
        // displayed as empty text and therefore goes into the copy as an empty string.
        Dict texts;
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            const QTableWidgetItem* item = table_->item(rows.front(), c);
            texts.set(columns[c], Value(item ? item->text() : QString()));
        }
        result = duplicate_recipe(store_, db_path_, texts, text_of(r_, u"unique_tag"));
    });
    if (!ran)
        return;
    // Only a completed copy reloads the grid; the other outcomes explain themselves in a box and
    // leave it alone.
    switch (result.outcome) {
    case DuplicateOutcome::Copied:
        refresh();
        return;
    case DuplicateOutcome::NoRow:
        prompter_.warning(this, title, QStringLiteral("Could not create a new row."));
        return;
    case DuplicateOutcome::NameTaken:
        prompter_.warning(this, title,
                          QStringLiteral("Could not duplicate — the generated name is already in use. Try again."));
        return;
    case DuplicateOutcome::Failed:
        prompter_.warning(this, title, result.error);
        return;
    }
}

void RecipeEditorDialog::export_csv()
{
    const QString chosen = widgets::get_save_file_name(prompter_, this, QStringLiteral("Export Recipes"),
                                                       QStringLiteral("recipes.csv"),
                                                       QStringLiteral("CSV Files (*.csv)"), kb_enabled_);
    if (chosen.isEmpty())
        return;
    // The derived path is used for both the writing and the closing message, so the box names the
    // file that was written and not the name as typed.
    const QString path = csv_export_path(chosen);
    if (guarded(QStringLiteral("Export CSV"), [&] {
            // The export reads from the store, not from the grid, so a lookup that currently shows
            // one row does not narrow it.
            store_.export_csv(db_path_, path, 0, dict_of(Value(r_), u"tag_descriptions"));
        }))
        prompter_.information(this, QStringLiteral("Export Complete"),
                              QStringLiteral("Recipes exported to:\n") + path);
}

}  // namespace hmi

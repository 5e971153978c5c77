/*
 * Builds a form over one recipe record and writes each edit straight back into it. Text fields go
 * through fields_, whose callback stores the value under its key, while the checkbox and the
 * description boxes write through their own lambdas; each of these paths also raises changed_. The
 * tag table is a view of the record: add_tag and delete_tag alter the record first and then call
 * refresh_table to rebuild the rows. That rebuild keeps table row i equal to entry i of the tag
 * list, which delete_tag relies on.
 */
#include "recipe_config_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/recipes/core/recipe_editing.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace hmi {

namespace {

const QString EDIT_SS = QStringLiteral("background:#ffffff; border:1px solid #c8d0e0; padding:4px;");

// Turns a null value into an empty string, so a key without a value starts as an empty field and
// not as whatever text a null would convert to.
QString text_at(const Dict& r, QStringView key)
{
    const Value v = r.get(key);
    return v.is_null() ? QString() : v.to_text();
}

}  // namespace

RecipeConfigDialog::RecipeConfigDialog(Dict recipe, widgets::Prompter& prompter, TagSource tag_source,
                                       QWidget* parent)
    : QDialog(parent),
      r_(std::move(recipe)),
      prompter_(prompter),
      fields_(this, prompter, std::move(tag_source), [this](const QString& key, const Value& value) {
          // Shared sink for the fields that fields_ manages: the key given to trigger_row comes
          // back here with the new value. r_ and changed_ are declared before fields_ in the
          // class, so both are already constructed when this callback is handed over; keep that
          // order.
          r_.set(key, value);
          changed_ = true;
      })
{
    // Runs before any control reads the record, so the fields below start from the completed
    // entry. changed_ stays false here, so the completion itself does not count as an edit.
    recipe_entry::complete_entry(r_);
    setWindowTitle(QStringLiteral("Recipe"));
    setMinimumSize(480, 620);
    setStyleSheet(QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);

    cb_enabled_ = new QCheckBox(QStringLiteral("Enable Recipe"), this);
    // The state is set before the signal is connected; the other way round, opening an enabled
    // recipe would already mark it as changed.
    cb_enabled_->setChecked(flag(Value(r_), u"enabled"));
    connect(cb_enabled_, &QCheckBox::toggled, this, [this](bool on) {
        r_.set(QStringLiteral("enabled"), on);
        changed_ = true;
    });
    layout->addWidget(cb_enabled_);

    auto* form = new QFormLayout;
    form->setSpacing(8);
    trigger_row(form, QStringLiteral("Save Trigger Tag:"), QStringLiteral("save_trigger_tag"),
                QStringLiteral("Rising edge (0 -> nonzero) of this tag saves one recipe row, recording the current "
                               "value of every tag listed below."));
    trigger_row(form, QStringLiteral("Load Trigger Tag:"), QStringLiteral("load_trigger_tag"),
                QStringLiteral("Rising edge of this tag looks up the row whose Unique tag matches\nits current value, "
                               "and writes every other stored value back out\nto its matching live tag — loading a "
                               "saved recipe."));
    trigger_row(form, QStringLiteral("Edit Trigger Tag:"), QStringLiteral("edit_trigger_tag"),
                QStringLiteral("Rising edge of this tag opens (or refreshes) the Recipe Editor,\nwhere existing "
                               "recipes can be viewed and directly edited."));
    // The editor window reads this same key: with an empty value there it builds no lookup row,
    // otherwise it searches by the column of that name.
    trigger_row(form, QStringLiteral("Recipe ID Tag:"), QStringLiteral("unique_tag"),
                QStringLiteral("This tag's current value identifies a single recipe row (e.g. a\nbatch/product ID) — "
                               "saving with the same value again updates that\nrow instead of adding a new one, and "
                               "it's what Load Trigger and\nthe Recipe Editor look records up by. A standalone "
                               "control field,\nsame as the trigger tags above — it does NOT need to also be\nlisted "
                               "in Recipe Tags below."));
    trigger_row(form, QStringLiteral("Write ACK Tag (BOOL):"), QStringLiteral("write_ack_tag"),
                QStringLiteral("Set TRUE when a Save Trigger's recipe write to the database\nsucceeds. Reset FALSE "
                               "when the Save Trigger goes back to FALSE."));
    trigger_row(form, QStringLiteral("Read ACK Tag (BOOL):"), QStringLiteral("read_ack_tag"),
                QStringLiteral("Set TRUE when a Load Trigger's recipe read from the database\nsucceeds and its values "
                               "are written to the tags. Reset FALSE\nwhen the Load Trigger goes back to FALSE."));

    e_db_ = fields_.add_db_path(form, text_at(r_, u"db_path"), QStringLiteral("recipe.db"));

    trigger_row(form, QStringLiteral("Database File Tag (STRING):"), QStringLiteral("db_file_tag"),
                QStringLiteral("Loaded with the current database file name at Run start.\nWrite a different name/path "
                               "to it from the PLC to switch this\nrecipe to that file (created if it doesn't exist). "
                               "A bare name goes\nin the project's data folder; \".db\" is added if no extension is "
                               "given."));
    layout->addLayout(form);

    // Appends to the layout at the moment of the call, so the place of each call among the
    // addWidget lines decides where the text appears.
    const auto hint = [this, layout](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color:#6680aa; font-size:8pt;"));
        layout->addWidget(label);
    };
    hint(QStringLiteral("Leave the database file blank to store recipes next to the saved project file "
                        "(<project>_recipe.db) — a separate file from the Data Logging database. No timestamp is "
                        "recorded; a recipe row is just its tag values. The project must be saved at least once "
                        "before saving/loading can start."));
    auto* tags_label = new QLabel(QStringLiteral("Recipe Tags:"), this);
    tags_label->setStyleSheet(QStringLiteral("font-weight:bold; margin-top:6px;"));
    layout->addWidget(tags_label);
    hint(QStringLiteral("Each tag becomes its own column. Tag Description is optional — when set, it's used as that "
                        "column's heading in the Recipe Editor and CSV export instead of the raw tag name."));

    table_ = new QTableWidget(0, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Tag Name"), QStringLiteral("Tag Description")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 180);
    table_->setColumnWidth(1, 180);
    // Names change only through add and delete. Descriptions are still editable because column 1
    // holds real line edits, which these triggers do not affect.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    layout->addWidget(table_, 1);

    auto* edit_row = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+ Add Tag"), this);
    connect(add, &QPushButton::clicked, this, &RecipeConfigDialog::add_tag);
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    connect(remove, &QPushButton::clicked, this, &RecipeConfigDialog::delete_tag);
    edit_row->addWidget(add);
    edit_row->addWidget(remove);
    edit_row->addStretch();
    layout->addLayout(edit_row);

    auto* close_row = new QHBoxLayout;
    close_row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(
        QStringLiteral("background:#2563ab; color:white; padding:5px 16px; border-radius:4px;"));
    // Close has nothing left to save. Leaving with Escape gives a rejected result but keeps the
    // edits in the record too, so a caller has to ask changed() and not the dialog result.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    close_row->addWidget(close);
    layout->addLayout(close_row);

    // Comes last because it fills table_, which must exist by then.
    refresh_table();
}

// The key does double duty: it picks the starting text from the record and names the entry that
// later edits are written to.
void RecipeConfigDialog::trigger_row(QFormLayout* form, const QString& label, const QString& key,
                                     const QString& tooltip)
{
    fields_.add(form, label, key, text_at(r_, key), tooltip);
}

QLineEdit* RecipeConfigDialog::field(const QString& key) const
{
    return fields_.field(key);
}

QPushButton* RecipeConfigDialog::browse_button(const QString& key) const
{
    return fields_.browse_button(key);
}

// The tag source was moved into fields_ by the constructor, so the list for add_tag has to be
// fetched from there.
List RecipeConfigDialog::tags() const
{
    return fields_.tags();
}

void RecipeConfigDialog::browse_db_path()
{
    fields_.browse_db_path();
}

// Rebuilds every row from the record. Shrinking the row count drops surplus rows with their
// contents, and setting an item or cell widget replaces the one already there, so repeated calls
// leave no stale rows.
void RecipeConfigDialog::refresh_table()
{
    const QSignalBlocker block(table_);
    const QStringList names = recipe_entry::tag_names(r_);
    const Dict descriptions = dict_of(Value(r_), u"tag_descriptions");
    table_->setRowCount(static_cast<int>(names.size()));
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const QString& name = names[i];
        auto* item = new QTableWidgetItem(name);
        item->setToolTip(name);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table_->setItem(i, 0, item);
        const Value d = descriptions.get(name);
        // The text is passed in before textChanged is connected, so filling the table does not
        // write descriptions back or set changed_.
        auto* edit = new QLineEdit(d.is_null() ? QString() : d.to_text());
        edit->setStyleSheet(EDIT_SS);
        edit->setPlaceholderText(name);
        edit->setToolTip(name);
        // The tag name is captured by value, not the row number, so the box stays tied to its tag.
        // The signal fires on each change of the text, so the record follows every keystroke.
        connect(edit, &QLineEdit::textChanged, this, [this, name](const QString& text) {
            recipe_entry::set_description(r_, name, text);
            changed_ = true;
        });
        table_->setCellWidget(i, 1, edit);
    }
}

void RecipeConfigDialog::add_tag()
{
    // The pointer turns null if the picker is destroyed while exec is running. The selection is
    // therefore read only through a checked pointer, and before the delete; deleting null does
    // nothing.
    QPointer<widgets::TagBrowserDialog> picker =
        new widgets::TagBrowserDialog(tags(), this, prompter_, {}, QString(), QString(), true);
    const int result = prompter_.exec(picker);
    const QStringList picked = picker && result == QDialog::Accepted ? picker->selected_names() : QStringList();
    delete picker.data();
    if (picked.isEmpty())
        return;
    // One pick can give both results: with A already listed and A and B picked, B is added and A
    // is named in the box. The table is refreshed first, so B is visible behind the message.
    const recipe_entry::AddOutcome out = recipe_entry::add_tags(r_, picked);
    if (!out.added.isEmpty()) {
        changed_ = true;
        refresh_table();
    }
    if (!out.skipped.isEmpty())
        prompter_.information(this, QStringLiteral("Already Added"),
                              QStringLiteral("Already recipe tags (skipped):\n") + out.skipped.join(QLatin1Char('\n')));
}

void RecipeConfigDialog::delete_tag()
{
    // The selection lists cells, not rows: selecting row 2 yields an index for each of its two
    // columns. The set reduces them to one row number and puts several rows in ascending order.
    std::set<qsizetype> rows;
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes())
        rows.insert(idx.row());
    if (rows.empty())
        return;
    // Table row numbers serve as positions in the tag list, which holds because the rows are
    // filled in list order and not sorted. The refresh below restores that match before the next
    // deletion.
    recipe_entry::delete_rows(r_, {rows.begin(), rows.end()});
    changed_ = true;
    refresh_table();
}

}  // namespace hmi

/*
 * Builds form rows of a text field with a browse button and reports each change as a key and a
 * text through one write callback. Typing reaches the callback through textChanged, while browsing
 * fills the field and also calls it directly. Tag rows are kept by key for later lookup; the
 * database path row is held separately. The connections capture `this` and end only with the owner
 * or the field widgets, so this object must outlive any signal they can still send.
 */
#include "tag_field_rows.h"

#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace hmi::widgets {

namespace {
const QString EDIT_SS = QStringLiteral("background:#ffffff; border:1px solid #c8d0e0; padding:4px;");
}  // namespace

// The field and the button are children of the box, so they are deleted with it and the returned
// pointers own nothing.
FieldRow field_row(QWidget* parent, const QString& text)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(text, box);
    edit->setStyleSheet(EDIT_SS);
    auto* button = new QPushButton(QStringLiteral("…"), box);
    button->setFixedWidth(28);
    row->addWidget(edit, 1);
    row->addWidget(button);
    return {box, edit, button};
}

TagFieldRows::TagFieldRows(QWidget* owner, Prompter& prompter, TagSource tag_source, Write write)
    : owner_(owner), prompter_(prompter), tag_source_(std::move(tag_source)), write_(std::move(write))
{
}

void TagFieldRows::add(QFormLayout* form, const QString& label, const QString& key, const QString& text,
                       const QString& tooltip)
{
    const FieldRow row = field_row(owner_, text);
    QLineEdit* edit = row.edit;
    edit->setToolTip(tooltip);
    // Connected after field_row has set the initial text, so filling the form does not call
    // write_.
    QObject::connect(edit, &QLineEdit::textChanged, owner_,
                     [this, key](const QString& typed) { write_(key, py_strip(typed)); });
    QObject::connect(row.button, &QPushButton::clicked, owner_, [this, key, edit] { browse(key, edit); });
    fields_.emplace_back(key, row);
    form->addRow(label, row.box);
}

// This row is not entered in fields_, so field() and browse_button() do not find it through this
// call.
QLineEdit* TagFieldRows::add_db_path(QFormLayout* form, const QString& text, const QString& default_file)
{
    const FieldRow row = field_row(owner_, text);
    db_edit_ = row.edit;
    db_default_ = default_file;
    db_edit_->setPlaceholderText(QStringLiteral("(default: next to the project file)"));
    QObject::connect(db_edit_, &QLineEdit::textChanged, owner_,
                     [this](const QString& typed) { write_(QStringLiteral("db_path"), py_strip(typed)); });
    QObject::connect(row.button, &QPushButton::clicked, owner_, [this] { browse_db_path(); });
    form->addRow(QStringLiteral("Database file:"), row.box);
    return db_edit_;
}

void TagFieldRows::browse_db_path()
{
    if (!db_edit_)
        return;
    const QString current = db_edit_->text();
    const QString path = prompter_.get_save_file_name(owner_, QStringLiteral("Choose Database File"),
                                                      current.isEmpty() ? db_default_ : current,
                                                      QStringLiteral("SQLite Database (*.db)"));
    // An empty path means the file dialog was cancelled, and the field keeps its text.
    if (path.isEmpty())
        return;
    db_edit_->setText(path);
    // Choosing the path already shown emits no textChanged, so it is written here as well. A
    // different path reaches write_ twice, first stripped and then as chosen, so the callback must
    // bear repeats.
    write_(QStringLiteral("db_path"), path);
}

// The first row added under a key wins, and an unknown key gives nullptr, which callers must
// check.
QLineEdit* TagFieldRows::field(const QString& key) const
{
    for (const auto& f : fields_) {
        if (f.first == key)
            return f.second.edit;
    }
    return nullptr;
}

QPushButton* TagFieldRows::browse_button(const QString& key) const
{
    for (const auto& f : fields_) {
        if (f.first == key)
            return f.second.button;
    }
    return nullptr;
}

// Asked anew at each browse, so the picker lists the tags of that moment; without a source the
// list is empty.
List TagFieldRows::tags() const
{
    return tag_source_ ? tag_source_() : List();
}

// The empty callback leaves the picker without its new-tag button. An empty result covers a
// cancelled picker and one destroyed while it ran.
QString TagFieldRows::pick_one(const List& tags, const QString& current, const QString& title)
{
    QPointer<TagBrowserDialog> picker = new TagBrowserDialog(tags, owner_, prompter_, {}, current);
    if (!title.isEmpty())
        picker->setWindowTitle(title);
    const int result = prompter_.exec(picker);
    const QString chosen = picker && result == QDialog::Accepted ? picker->selected() : QString();
    delete picker.data();
    return chosen;
}

void TagFieldRows::browse(const QString& key, QLineEdit* edit)
{
    const QString chosen = pick_one(tags(), edit->text(), QString());
    if (chosen.isEmpty())
        return;
    edit->setText(chosen);
    // As with the database path, a newly picked tag is written twice and an unchanged one once.
    write_(key, chosen);
}

}  // namespace hmi::widgets

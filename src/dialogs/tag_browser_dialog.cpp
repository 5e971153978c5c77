/*
 * Lets the user pick tags from a filtered list and create new ones on the way. The model owns the
 * tag rows and a second list of pointers to those that pass the filter, and the view sees only the
 * second. Filter text runs from the line edit through apply_filter into the model and the count
 * label. Confirming stores the chosen names before the dialog closes, and closing saves the filter
 * text. The New Tag form and the one-tag picker are free functions that run their dialogs through
 * the Prompter and check afterwards that the dialog still exists.
 */
#include "dialogs/tag_browser_dialog.h"

#include "dialogs/prompter.h"
#include "project/tag_database.h"
#include "project/tag_types.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace hmi::widgets {

namespace {

// A record that is not a dict, a missing key and a value that is not a string all give an empty
// string, so an odd record shows blank text instead of failing.
QString text_of(const Value& record, QStringView key)
{
    if (!record.is_dict())
        return QString();
    const Value* v = record.as_dict().find(key);
    return v && v->is_string() ? v->as_string() : QString();
}

}  // namespace

// ---------------------------------------------------------------- model

TagPickerModel::Tag TagPickerModel::make_tag(const Value& record)
{
    Tag tag;
    tag.name = text_of(record, u"name");
    const QString type = text_of(record, u"data_type");
    // Name "Motor" with type "BOOL" reads "Motor  [BOOL]". The label is for display only:
    // filtering and row_of work on the bare name.
    tag.label = type.isEmpty() ? tag.name : tag.name + QStringLiteral("  [") + type + u']';
    tag.description = text_of(record, u"description");
    // Worked out once per tag and handed to the filter, so refiltering on each keystroke does not
    // scan the names for it again.
    tag.ascii = is_ascii_text(tag.name);
    return tag;
}

void TagPickerModel::set_tags(const List& tags)
{
    beginResetModel();
    tags_.clear();
    tags_.reserve(std::size_t(tags.size()));
    for (const Value& t : tags)
        tags_.push_back(make_tag(t));
    // Clearing tags_ left the pointers in rows_ dangling, so they are rebuilt before endResetModel
    // lets the view read rows again.
    refilter();
    endResetModel();
}

void TagPickerModel::append_tag(const Value& tag)
{
    beginResetModel();
    // push_back may move the whole vector and invalidate every pointer in rows_. That is why one
    // added tag takes a full reset and refilter instead of a row insertion.
    tags_.push_back(make_tag(tag));
    refilter();
    endResetModel();
}

// The reset also drops the view's selection, so a choice does not survive a change of the filter
// text.
void TagPickerModel::set_filter(const QString& text)
{
    beginResetModel();
    filter_ = TagFilterText(text);
    refilter();
    endResetModel();
}

// Call between beginResetModel and endResetModel, after any change to tags_ or filter_. With tags
// A, B, C and a filter that passes A and C, rows_ holds two pointers and row 1 is C.
void TagPickerModel::refilter()
{
    rows_.clear();
    rows_.reserve(tags_.size());
    for (const Tag& t : tags_)
        if (filter_.matches(t.name, t.ascii))
            rows_.push_back(&t);
}

int TagPickerModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant TagPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Tag& t = *rows_[std::size_t(index.row())];
    if (role == Qt::DisplayRole)
        return t.label;
    if (role == Qt::ToolTipRole)
        return t.description.isEmpty() ? QVariant() : QVariant(t.description);
    if (role == Qt::UserRole)
        return t.name;
    return {};
}

// The result is a row among the filtered ones, not an index into tags_. Of duplicate names the
// first shown is found.
int TagPickerModel::row_of(const QString& name) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->name == name)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------- dialog

TagBrowserDialog::TagBrowserDialog(const List& tags, QWidget* parent, Prompter& prompter, AddTagsFn add_tags,
                                   const QString& current, const QString& name_prefix, bool multi_select)
    : QDialog(parent), prompter_(prompter), add_tags_(std::move(add_tags)), name_prefix_(name_prefix)
{
    setWindowTitle(QStringLiteral("Browse Tags"));
    setMinimumSize(380, 420);
    model_.set_tags(tags);

    auto* layout = new QVBoxLayout(this);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Filter tags..."));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);

    view_ = new QListView(this);
    view_->setModel(&model_);
    view_->setUniformItemSizes(true);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(multi_select ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    layout->addWidget(view_, 1);

    count_ = new QLabel(this);
    layout->addWidget(count_);
    if (multi_select)
        layout->addWidget(new QLabel(QStringLiteral("Ctrl+click / Shift+click to select several tags."), this));

    auto* buttons = new QHBoxLayout;
    if (add_tags_) {
        new_tag_ = new QPushButton(QString::fromUtf8("+ New Tag\u2026"), this);
        // Push buttons in a dialog are auto-default, and one with the focus would take Enter away
        // from the confirm button.
        new_tag_->setAutoDefault(false);
        buttons->addWidget(new_tag_);
        connect(new_tag_, &QPushButton::clicked, this, &TagBrowserDialog::new_tag);
    }
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    confirm_ = new QPushButton(multi_select ? QStringLiteral("Add Selected") : QStringLiteral("Select"), this);
    confirm_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &TagBrowserDialog::confirm);
    connect(view_, &QListView::doubleClicked, this, &TagBrowserDialog::confirm);
    connect(filter_, &QLineEdit::textChanged, this, &TagBrowserDialog::apply_filter);

    // The remembered filter applies before `current` is looked for.
    const QString remembered = QSettings().value(QString(TAG_PICKER_FILTER_KEY)).toString();
    filter_->setText(remembered);
    // setText emits textChanged only when the text differs, so an empty remembered filter would
    // leave the count label blank without this call. For other text it repeats the same filtering.
    apply_filter(remembered);
    if (!current.isEmpty())
        select_row(model_.row_of(current));
    filter_->setFocus();
}

void TagBrowserDialog::apply_filter(const QString& text)
{
    model_.set_filter(text);
    // Tested on the unfiltered total: a filter that hides all of 40 tags reads "0 of 40 tag(s)",
    // not the message about having no tags.
    if (model_.total() == 0)
        count_->setText(QStringLiteral("No tags available. Connect to a PLC or import an L5X file."));
    else if (model_.rowCount() == model_.total())
        count_->setText(QStringLiteral("%1 tag(s)").arg(model_.total()));
    else
        count_->setText(QStringLiteral("%1 of %2 tag(s)").arg(model_.rowCount()).arg(model_.total()));
}

// Takes the result of row_of as it is: -1 leaves the selection alone, any other row replaces it.
void TagBrowserDialog::select_row(int row)
{
    if (row < 0)
        return;
    const QModelIndex index = model_.index(row);
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
}

QStringList TagBrowserDialog::chosen_in_list_order() const
{
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    // selectedRows promises no order. Sorting makes the first name the topmost row, which
    // selected() relies on: rows 5 and 2 clicked in that order give row 2 first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList names;
    for (const QModelIndex& i : rows)
        names.append(model_.name_at(i.row()));
    return names;
}

void TagBrowserDialog::confirm()
{
    const QStringList chosen = chosen_in_list_order();
    if (chosen.isEmpty())
        return;  // nothing chosen: the picker stays open
    // Set before accept(), because accept() runs done(), which keeps the names only for an
    // accepted result.
    selected_names_ = chosen;
    accept();
}

void TagBrowserDialog::new_tag()
{
    // The picker may be destroyed while the form is open, so `self` is tested before any member is
    // touched.
    QPointer<TagBrowserDialog> self(this);
    const std::optional<Dict> record = prompt_new_tag(this, prompter_, add_tags_, name_prefix_);
    if (!self || !record)
        return;
    model_.append_tag(Value(*record));
    const QString name = record->get(u"name").to_text();
    // clear() emits textChanged, which runs apply_filter at once, so the second row_of below
    // searches the full list.
    if (model_.row_of(name) < 0)
        filter_->clear();  // the new tag is offered even when the filter hides it
    select_row(model_.row_of(name));
}

// accept() and reject() both end here, so the filter text is remembered after a cancel too.
void TagBrowserDialog::done(int result)
{
    QSettings().setValue(QString(TAG_PICKER_FILTER_KEY), filter_->text());
    if (result != QDialog::Accepted)
        selected_names_.clear();
    QDialog::done(result);
}

// ---------------------------------------------------------------- new tag form

std::optional<Dict> prompt_new_tag(QWidget* parent, Prompter& prompter, const AddTagsFn& add_tags,
                                   const QString& name_prefix, const QString& initial_name)
{
    // The parent owns the dialog and may delete it while it runs. The QPointer then turns null,
    // while the plain pointers to the fields below would dangle.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("New Tag"));
    auto* form = new QFormLayout(dialog);
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("name"));
    if (!initial_name.isEmpty()) {
        name->setText(initial_name);
        name->selectAll();
    }
    if (name_prefix.isEmpty()) {
        form->addRow(QStringLiteral("Name:"), name);
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(name_prefix, dialog));
        row->addWidget(name, 1);
        form->addRow(QStringLiteral("Name:"), row);
    }
    auto* type = new QComboBox(dialog);
    type->setObjectName(QStringLiteral("data_type"));
    for (QLatin1StringView t : TAG_DATA_TYPES)
        type->addItem(QString(t));
    form->addRow(QStringLiteral("Data Type:"), type);
    auto* address = new QLineEdit(dialog);
    address->setObjectName(QStringLiteral("plc_address"));
    address->setPlaceholderText(QString::fromUtf8("optional \u2014 defaults to Name"));
    form->addRow(QStringLiteral("PLC Address:"), address);
    auto* description = new QLineEdit(dialog);
    description->setObjectName(QStringLiteral("description"));
    description->setPlaceholderText(QStringLiteral("optional"));
    form->addRow(QStringLiteral("Description:"), description);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    const int result = prompter.exec(dialog);
    // The fields died with the dialog, so this must come before any of them is read.
    if (!dialog)
        return std::nullopt;
    const QString typed = name->text().trimmed();
    // Prefix "Line1." and typed " Run " give the name "Line1.Run". The blank test below uses
    // `typed`, since the prefix alone would make the full name look filled in.
    Dict record{{QStringLiteral("name"), name_prefix + typed},
                {QStringLiteral("data_type"), type->currentText()},
                {QStringLiteral("plc_address"), address->text().trimmed()},
                {QStringLiteral("description"), description->text().trimmed()}};
    // Everything needed has been copied out of the fields, and the warnings below open over
    // `parent` instead.
    delete dialog.data();
    if (result != QDialog::Accepted || typed.isEmpty() || !add_tags)
        return std::nullopt;
    const QString full = record.get(u"name").as_string();
    // The Tags panel's Add Tag verdict: a name no routine can use is not made.
    if (const std::optional<QString> problem = tag_name_problem(full)) {
        prompter.warning(parent, QStringLiteral("Invalid Tag Name"),
                         shown_tag_name(full) + QStringLiteral(" cannot be a tag name: ") + *problem + u'.');
        return std::nullopt;
    }
    // One entry goes in, so an empty list of created names means that this name was skipped as
    // taken.
    if (add_tags(List{Value(record)}).isEmpty()) {
        prompter.warning(parent, QStringLiteral("Duplicate Tag"),
                         QStringLiteral("A tag named \"") + full + QStringLiteral("\" already exists."));
        return std::nullopt;
    }
    return record;
}

// The picker is built without multi-select, so at most one name is chosen. A picker destroyed
// while it ran counts as cancelled, and the name is copied out before the dialog is deleted.
std::optional<QString> pick_tag(Prompter& prompter, QWidget* parent, const List& tags, const AddTagsFn& add_tags,
                                const QString& current, const QString& name_prefix)
{
    QPointer<TagBrowserDialog> dialog = new TagBrowserDialog(tags, parent, prompter, add_tags, current, name_prefix);
    const int result = prompter.exec(dialog);
    if (!dialog)
        return std::nullopt;
    const QString chosen = dialog->selected();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return chosen;
}

}  // namespace hmi::widgets

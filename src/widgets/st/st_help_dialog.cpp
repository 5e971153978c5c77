/*
 * Builds the instruction list once and from then on hides or shows its rows, so a row's number
 * stays its key in the list's maps; inserting, removing or sorting rows would break them. Search
 * text drives the filter, and a change of the current row fills the detail pane from the
 * catalogue's help texts. The owner holds a pointer to the window in a dynamic property, so a
 * second call brings the same window forward.
 */
#include "widgets/st/st_help_dialog.h"

#include "logic/editing/instruction_catalogue.h"
#include "widgets/st/function_palette.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace hmi::widgets {

StHelpList::StHelpList(QWidget* parent) : QListWidget(parent)
{
    setStyleSheet(QString::fromLatin1(ST_LIST_STYLE));
    for (const logic::CatalogueGroup& group : logic::instruction_catalogue().groups) {
        // Read before adding, count() is the number the new row will get. A first group with two
        // entries takes rows 0 to 2, and the next header is row 3.
        const int header = count();
        addItem(new_st_header_row(group.name));
        header_rows_.push_back(header);
        group_name_of_header_.insert(header, group.name.toLower());
        for (const logic::CatalogueEntry& entry : group.entries) {
            group_of_row_.insert(count(), header);
            auto* item = new QListWidgetItem(QStringLiteral("  ") + entry.name);
            // The bare name, without the blanks shown before it. Header rows carry none, and an
            // empty name is how the filter and the selection tell them apart.
            item->setData(Qt::UserRole, entry.name);
            addItem(item);
        }
    }
}

void StHelpList::apply_filter(const QString& text)
{
    const QString needle = text.trimmed().toLower();
    QHash<int, bool> group_matches;
    for (int h : header_rows_)
        group_matches.insert(h, !needle.isEmpty() && group_name_of_header_.value(h).contains(needle));
    // Starts from the matching groups, so their headers stay whatever their rows do; a visible row
    // then adds its own header.
    QHash<int, bool> group_has_visible = group_matches;
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* it = item(row);
        const QString name = it->data(Qt::UserRole).toString();
        if (name.isEmpty())
            continue;
        const int header = group_of_row_.value(row);
        // In a group called "Timers", "tim" shows every instruction, while "ton" leaves just the
        // names that contain it, such as TON.
        const bool match = needle.isEmpty() || group_matches.value(header) || name.toLower().contains(needle);
        it->setHidden(!match);
        if (match)
            group_has_visible.insert(header, true);
    }
    for (int h : header_rows_)
        item(h)->setHidden(!group_has_visible.value(h));
}

StHelpDialog::StHelpDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ST Instruction Help"));
    setWindowFlag(Qt::Window, true);
    resize(780, 500);

    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search instructions..."));
    search_->setStyleSheet(QStringLiteral("background:#ffffff; padding:4px;"));
    layout->addWidget(search_);

    auto* body = new QHBoxLayout;
    list_ = new StHelpList(this);
    list_->setFixedWidth(220);
    body->addWidget(list_);
    detail_ = new QTextEdit(this);
    detail_->setReadOnly(true);
    detail_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0;"));
    body->addWidget(detail_, 1);
    layout->addLayout(body, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    footer->addWidget(close);
    layout->addLayout(footer);

    // Connected before the first instruction is chosen below, so that choice already fills the
    // detail pane.
    connect(search_, &QLineEdit::textChanged, list_, &StHelpList::apply_filter);
    connect(list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current, QListWidgetItem*) { on_selected(current); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // With a catalogue error the message stays in the detail pane, since returning here skips the
    // first selection.
    if (!logic::catalogue_error().isEmpty()) {
        detail_->setPlainText(logic::catalogue_error());
        list_->setEnabled(false);
        search_->setEnabled(false);
        return;
    }
    for (int row = 0; row < list_->count(); ++row) {
        if (!list_->item(row)->data(Qt::UserRole).toString().isEmpty()) {
            list_->setCurrentRow(row);
            break;
        }
    }
}

// A header or no current row leaves the detail pane with what it last showed.
void StHelpDialog::on_selected(QListWidgetItem* current)
{
    if (!current)
        return;
    const QString name = current->data(Qt::UserRole).toString();
    if (name.isEmpty())
        return;
    const auto& help = logic::instruction_catalogue().help_text;
    const auto it = help.constFind(name);
    detail_->setHtml(QStringLiteral("<h3 style='margin:0'>") + name + QStringLiteral("</h3>")
                     + (it != help.constEnd() ? *it : QStringLiteral("<i>No help available.</i>")));
}

StHelpDialog* open_help_dialog(QObject* owner, QWidget* parent)
{
    static constexpr char kProperty[] = "_st_help_dialog";
    auto* dialog = qobject_cast<StHelpDialog*>(owner->property(kProperty).value<QObject*>());
    if (!dialog) {
        dialog = new StHelpDialog(parent);
        // The property refers to the window without owning it. The owner is also the context of
        // the connection below, so if the owner goes first the handler is dropped and does not
        // touch it.
        owner->setProperty(kProperty, QVariant::fromValue<QObject*>(dialog));
        // A help window that goes before its owner is forgotten, not reused.
        QObject::connect(dialog, &QObject::destroyed, owner, [owner] { owner->setProperty(kProperty, QVariant()); });
    }
    dialog->setModal(false);
    dialog->show();
    // show() does not bring forward a window that is already visible behind others; these two
    // calls do that.
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

}  // namespace hmi::widgets

/*
 * Builds the widgets the sequence wizards have in common: hint label, sequence picker entries,
 * checkable step list and button row. The add_ functions create their widgets as children of the
 * owner, which deletes them, and put them into the caller's layout. A wizard first calls
 * add_step_list, then fill_step_items with the chosen sequence, and reads the user's selection
 * back through checked_step_texts. The check state lives in the list items alone, so no separate
 * selection has to be kept in step.
 */
#include "features/autogen/ui/sequence_step_list.h"

#include "features/autogen/core/settings_commands.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/settings_screen_gen.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace hmi::autogen {

namespace {

constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};
constexpr QLatin1StringView C_ACCENT{"#2563ab"};

QString wizard_generate_style()
{
    return QStringLiteral("QPushButton{background:") + C_ACCENT +
           QStringLiteral(";color:white;font-weight:bold;padding:5px 14px;}");
}

}  // namespace

QString wizard_panel_style()
{
    return QStringLiteral("background:") + C_PANEL_BG + QStringLiteral("; color:#1e2d4a;");
}

void add_wizard_hint(QWidget* owner, QBoxLayout* layout, const QString& text)
{
    auto* hint = new QLabel(text, owner);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(hint);
}

void fill_sequence_picker(QComboBox* combo, const List& sequences)
{
    for (const Value& s : sequences)
        combo->addItem(sequence_choice_text(s.as_dict()));
}

void fill_step_items(QListWidget* list, const Dict& sequence)
{
    // Emptied first, so a refill after another sequence was picked does not keep the former steps.
    list->clear();
    for (const Dict& step : logic::codegen::records_of(sequence.get(u"steps"))) {
        // Passing the list as parent already appends the item, so no addItem call follows.
        auto* item = new QListWidgetItem(logic::codegen::step_display_name(step), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

// The result carries names, not row numbers: two checked steps with the same display name give the
// same text twice.
QStringList checked_step_texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

void set_all_step_items_checked(QListWidget* list, bool checked)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QListWidget* add_step_list(QWidget* owner, QBoxLayout* layout, const QString& title)
{
    auto* header = new QHBoxLayout();
    header->addWidget(new QLabel(title, owner));
    header->addStretch();
    auto* all = new QPushButton(QStringLiteral("Select All"), owner);
    auto* none = new QPushButton(QStringLiteral("Select None"), owner);
    header->addWidget(all);
    header->addWidget(none);
    layout->addLayout(header);
    auto* list = new QListWidget(owner);
    list->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    layout->addWidget(list, 1);
    // The list is the context object of both connections: they end with it, so the lambdas cannot
    // run on a deleted list.
    QObject::connect(all, &QPushButton::clicked, list, [list] { set_all_step_items_checked(list, true); });
    QObject::connect(none, &QPushButton::clicked, list, [list] { set_all_step_items_checked(list, false); });
    return list;
}

// Only Cancel is wired here. The caller connects the returned Generate button, which lets it check
// its input before accepting the dialog.
WizardButtons add_wizard_buttons(QDialog* owner, QBoxLayout* layout)
{
    auto* row = new QHBoxLayout();
    row->addStretch();
    WizardButtons b{new QPushButton(QStringLiteral("Cancel"), owner), new QPushButton(QStringLiteral("Generate"), owner)};
    b.generate->setStyleSheet(wizard_generate_style());
    row->addWidget(b.cancel);
    row->addWidget(b.generate);
    layout->addLayout(row);
    QObject::connect(b.cancel, &QPushButton::clicked, owner, &QDialog::reject);
    return b;
}

}  // namespace hmi::autogen

#include "features/autogen/ui/sequence_step_list.h"

#include "features/autogen/core/settings_commands.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/settings_screen_gen.h"

#include <QComboBox>
#include <QListWidget>

namespace hmi::autogen {

namespace {

constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};
constexpr QLatin1StringView C_ACCENT{"#2563ab"};

}  // namespace

QString wizard_panel_style()
{
    return QStringLiteral("background:") + C_PANEL_BG + QStringLiteral("; color:#1e2d4a;");
}

QString wizard_generate_style()
{
    return QStringLiteral("QPushButton{background:") + C_ACCENT +
           QStringLiteral(";color:white;font-weight:bold;padding:5px 14px;}");
}

void fill_sequence_picker(QComboBox* combo, const List& sequences)
{
    for (const Value& s : sequences)
        combo->addItem(sequence_choice_text(s.as_dict()));
}

void fill_step_items(QListWidget* list, const Dict& sequence)
{
    list->clear();
    for (const Dict& step : logic::codegen::records_of(sequence.get(u"steps"))) {
        auto* item = new QListWidgetItem(logic::codegen::step_display_name(step), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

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

}  // namespace hmi::autogen

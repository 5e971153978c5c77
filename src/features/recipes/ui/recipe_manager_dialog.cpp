#include "recipe_manager_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/recipes/core/recipe_editing.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace hmi {

namespace {
constexpr int kColName = 1;
}

RecipeManagerDialog::RecipeManagerDialog(List recipes, widgets::Prompter& prompter, EntryFactory config_factory,
                                         EntryFactory editor_factory, QWidget* parent)
    : QDialog(parent), recipes_(std::move(recipes)), prompter_(prompter),
      config_factory_(std::move(config_factory)), editor_factory_(std::move(editor_factory))
{
    setWindowTitle(QStringLiteral("Recipes"));
    setMinimumSize(480, 380);
    setStyleSheet(QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("Each Recipe is its own separate database of named parameter sets (no timestamp — just the "
                       "values). Configure a profile's tags and Save/Load/Edit trigger tags, or open its data "
                       "directly to view and edit existing recipes."),
        this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(hint);

    table_ = new QTableWidget(0, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name")});
    table_->horizontalHeader()->setSectionResizeMode(kColName, QHeaderView::Stretch);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    connect(table_, &QTableWidget::itemChanged, this, &RecipeManagerDialog::on_item_changed);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const QString& text, void (RecipeManagerDialog::*slot)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button(QStringLiteral("+ Add Recipe"), &RecipeManagerDialog::add);
    button(QStringLiteral("Delete"), &RecipeManagerDialog::remove_selected);
    button(QStringLiteral("Configure…"), &RecipeManagerDialog::configure)
        ->setStyleSheet(QStringLiteral("QPushButton{background:#2563ab;color:white;padding:4px 12px;border-radius:4px;}"));
    button(QStringLiteral("Edit Data…"), &RecipeManagerDialog::edit_data);
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    refresh_table();
}

void RecipeManagerDialog::refresh_table()
{
    const QSignalBlocker block(table_);
    table_->setRowCount(static_cast<int>(recipes_.size()));
    for (int i = 0; i < static_cast<int>(recipes_.size()); ++i) {
        const Value& entry = recipes_[i];
        // An entry without an id (only a hand-edited file has one) shows an
        // empty ID cell.
        const Value* id = entry.is_dict() ? entry.as_dict().find(u"recipe_id") : nullptr;
        auto* id_item = new QTableWidgetItem(id ? id->to_text() : QString());
        id_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(i, 0, id_item);
        table_->setItem(i, kColName, new QTableWidgetItem(str(entry, u"name")));
    }
}

void RecipeManagerDialog::on_item_changed(QTableWidgetItem* item)
{
    const int row = item->row();
    if (row < 0 || row >= recipes_.size() || item->column() != kColName || !recipes_[row].is_dict())
        return;
    recipes_[row].as_dict().set(QStringLiteral("name"), py_strip(item->text()));
    changed_ = true;
}

std::vector<int> RecipeManagerDialog::selected_rows() const
{
    std::set<int> rows;
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes())
        rows.insert(idx.row());
    return {rows.begin(), rows.end()};
}

std::optional<Dict> RecipeManagerDialog::single_selection(const QString& title, const QString& message)
{
    const std::vector<int> rows = selected_rows();
    if (rows.size() != 1 || rows.front() >= recipes_.size() || !recipes_[rows.front()].is_dict()) {
        prompter_.information(this, title, message);
        return std::nullopt;
    }
    return recipes_[rows.front()].as_dict();
}

void RecipeManagerDialog::add()
{
    recipe_entry::add_entry(recipes_);
    changed_ = true;
    refresh_table();
}

void RecipeManagerDialog::remove_selected()
{
    const std::vector<int> rows = selected_rows();
    if (rows.empty())
        return;
    if (prompter_.question(this, QStringLiteral("Delete Recipe(s)"),
                           QStringLiteral("Delete the selected recipe profile(s)?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < recipes_.size())
            recipes_.remove_at(*it);
    }
    changed_ = true;
    refresh_table();
}

void RecipeManagerDialog::configure()
{
    std::optional<Dict> entry =
        single_selection(QStringLiteral("Configure Recipe"), QStringLiteral("Select exactly one recipe to configure."));
    if (!entry || !config_factory_)
        return;
    config_factory_(*entry);
    changed_ = true;
    refresh_table();
}

void RecipeManagerDialog::edit_data()
{
    std::optional<Dict> entry =
        single_selection(QStringLiteral("Edit Recipe Data"), QStringLiteral("Select exactly one recipe to edit."));
    if (entry && editor_factory_)
        editor_factory_(*entry);
}

}  // namespace hmi

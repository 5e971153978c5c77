/*
 * Shows near-match tag suggestions in a table and collects the ones the user ticks. The
 * constructor fills one table row per suggestion in list order, and _set_all and _apply both rely
 * on that order. The result is stored only by _apply, just before the dialog closes as accepted,
 * so a cancelled dialog returns no bindings.
 */
#include "features/logic_editor/ui/auto_bind_suggestions_dialog.h"

#include "core/pycompat.h"
#include "widgets/st/st_colors.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

using namespace widgets;

QString similarity_text(double score)
{
    // Rounding can reach the top: a score of 0.996 shows as "100%" although the names are not
    // identical.
    return format_fixed(score * 100, 0) + u'%';
}

namespace {

QTableWidgetItem* read_only(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Setting the flags outright drops the editable and checkable ones that a new item has by
    // default.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

LogicAutoBindSuggestionsDialog::LogicAutoBindSuggestionsDialog(std::vector<AutoBindSuggestion> suggestions,
                                                               QWidget* parent)
    : QDialog(parent), _suggestions(std::move(suggestions))
{
    setWindowTitle(QStringLiteral("Suggested Bindings"));
    setMinimumSize(540, 360);
    setStyleSheet(QStringLiteral("background:") + st::C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));
    auto* vl = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("These variable names are close to an existing tag but not an exact match. "
                                           "Review each one and check the box to apply it."),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    vl->addWidget(hint);

    _table = new QTableWidget(int(_suggestions.size()), 5, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("Bind?"), QStringLiteral("Variable"), QStringLiteral("Type"),
                                       QStringLiteral("Suggested Tag"), QStringLiteral("Similarity")});
    _table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // This stops text editing only; the check boxes in column 0 still react to clicks.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < int(_suggestions.size()); ++r) {
        const AutoBindSuggestion& s = _suggestions[std::size_t(r)];
        auto* check = new QTableWidgetItem;
        // The item needs the checkable flag to react to clicks and an explicit check state for the
        // box to be drawn at all.
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(Qt::Unchecked);
        _table->setItem(r, 0, check);
        _table->setItem(r, 1, read_only(s.path));
        _table->setItem(r, 2, read_only(s.type_label));
        _table->setItem(r, 3, read_only(s.tag));
        _table->setItem(r, 4, read_only(similarity_text(s.score)));
    }
    vl->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout;
    auto* btn_all = new QPushButton(QStringLiteral("Select All"), this);
    auto* btn_none = new QPushButton(QStringLiteral("Select None"), this);
    auto* btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* btn_apply = new QPushButton(QStringLiteral("Apply Selected"), this);
    btn_apply->setStyleSheet(QStringLiteral("QPushButton{background:") + st::C_ACCENT +
                             QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}"));
    buttons->addWidget(btn_all);
    buttons->addWidget(btn_none);
    buttons->addStretch();
    buttons->addWidget(btn_cancel);
    buttons->addWidget(btn_apply);
    vl->addLayout(buttons);
    // clicked carries a bool, so the lambdas supply the check state that _set_all expects.
    connect(btn_all, &QPushButton::clicked, this, [this] { _set_all(Qt::Checked); });
    connect(btn_none, &QPushButton::clicked, this, [this] { _set_all(Qt::Unchecked); });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_apply, &QPushButton::clicked, this, &LogicAutoBindSuggestionsDialog::_apply);
}

void LogicAutoBindSuggestionsDialog::_set_all(Qt::CheckState state)
{
    // Column 0 was filled for every row in the constructor, so item() is not null here.
    for (int r = 0; r < _table->rowCount(); ++r)
        _table->item(r, 0)->setCheckState(state);
}

void LogicAutoBindSuggestionsDialog::_apply()
{
    std::vector<std::pair<int, QString>> accepted;
    // Table row r is suggestion r, so the table must stay unsorted. What goes back is row_index,
    // the row in the caller's binding table: a tick in row 0 on a suggestion with row_index 7
    // yields 7 and its tag.
    for (std::size_t r = 0; r < _suggestions.size(); ++r)
        if (_table->item(int(r), 0)->checkState() == Qt::Checked)
            accepted.emplace_back(_suggestions[r].row_index, _suggestions[r].tag);
    // The result is replaced as a whole, so a repeated call does not add the same bindings twice.
    _accepted = std::move(accepted);
    accept();
}

}  // namespace hmi

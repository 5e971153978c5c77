/*
 * Shows the popup dialogs in a table and writes each edit straight into the matching record. Table
 * row and list index are the same number, so every change to the list's length is followed by
 * _refresh_table. Cell edits arrive through itemChanged, and code that fills cells itself blocks
 * the table's signals to keep them from counting as user edits. Handlers run inside guarded, and
 * those that change the list set `changed`. _design is the one handler that also closes the
 * window, leaving its answer in design_dialog_id.
 */
#include "features/dialog_list/ui/dialog_manager_dialog.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/dialog_list/ui/list_style.h"
#include "project/list_ids.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>

namespace hmi {

namespace {

// The order has to match enum Col, whose values index these columns. COL_AUTO_TAG comes to 4
// there, the same as the header's _COL_AUTO_TAG, which the double-click handler uses.
const QStringList COLS = {QStringLiteral("ID"),     QStringLiteral("Name"),
                          QStringLiteral("Width"),  QStringLiteral("Height"),
                          QStringLiteral("Auto-open Tag"), QStringLiteral("Auto-open Value")};

enum Col { COL_ID, COL_NAME, COL_WIDTH, COL_HEIGHT, COL_AUTO_TAG, COL_AUTO_VALUE };

constexpr int DEFAULT_WIDTH = 400;
constexpr int DEFAULT_HEIGHT = 300;

QTableWidgetItem* text_item(const QString& text)
{
    return new QTableWidgetItem(text);
}

}  // namespace

// With a minimum of 120, " 500 " gives 500, while "50" and "-5" both give 120. "12.5" fails the
// pattern and gives nullopt.
std::optional<int> parse_dialog_extent(const QString& text, int minimum)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    // "3000000000" passes the pattern and fits a qlonglong but not an int, so it has to be
    // rejected before the narrowing cast below.
    if (!ok || n > INT_MAX || n < INT_MIN)
        return std::nullopt;
    return std::max<int>(minimum, int(n));
}

DialogManagerDialog::DialogManagerDialog(List dialogs, widgets::Prompter& prompter, DialogManagerHooks hooks,
                                         QWidget* parent)
    : QDialog(parent), _dialogs(std::move(dialogs)), _prompter(prompter), _hooks(std::move(hooks))
{
    setWindowTitle(QStringLiteral("Dialogs"));
    setMinimumSize(640, 380);
    setStyleSheet(QStringLiteral("background:") + LIST_C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));

    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral(
        "Dialogs are popup windows, kept separate from your normal Screens.\n"
        "Open one at runtime with a Push Button's 'Open Dialog' mode, or set an Auto-open Tag/Value here so it pops "
        "up on its own (e.g. an alarm) -- and closes itself again the moment the tag no longer matches that value, "
        "however it was opened."));
    info->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    info->setWordWrap(false);
    layout->addWidget(info);

    _table = new QTableWidget(0, int(COLS.size()));
    _table->setHorizontalHeaderLabels(COLS);
    _table->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // Double-click is left out of the edit triggers because on the Auto-open Tag column it opens
    // the tag picker. Cells are edited by pressing the edit key or simply typing.
    _table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    layout->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+ Add Dialog"));
    auto* del = new QPushButton(QStringLiteral("Delete"));
    auto* design = new QPushButton(QStringLiteral("Design\u2026"));
    design->setStyleSheet(QStringLiteral("QPushButton{background:") + LIST_C_ACCENT +
                          QStringLiteral(";color:white;padding:4px 12px;border-radius:4px;}"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addWidget(design);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] { guarded("Add Dialog", [this] { _add(); }); });
    connect(del, &QPushButton::clicked, this, [this] { guarded("Delete Dialog", [this] { _delete(); }); });
    connect(design, &QPushButton::clicked, this, [this] { guarded("Design Dialog", [this] { _design(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(_table, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { guarded("Dialog edit", [&] { _on_item_changed(item); }); });
    connect(_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int col) { guarded("Auto-open tag", [&] { _on_cell_double_clicked(row, col); }); });

    _refresh_table();
}

void DialogManagerDialog::_refresh_table()
{
    // Filling the cells would otherwise emit itemChanged for each one, running _on_item_changed
    // and setting `changed` without any user edit. The constructor depends on this too, since it
    // connects the signal before the first fill.
    const QSignalBlocker block(_table);
    _table->setRowCount(int(_dialogs.size()));
    for (int row = 0; row < int(_dialogs.size()); ++row) {
        const Value& d = _dialogs[row];
        auto* id = text_item(QString::number(integer(d, u"dialog_id")));
        // Leaving out ItemIsEditable keeps the id read-only, as push buttons refer to a dialog by
        // it.
        id->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        _table->setItem(row, COL_ID, id);
        _table->setItem(row, COL_NAME, text_item(str(d, u"name")));
        _table->setItem(row, COL_WIDTH, text_item(QString::number(integer(d, u"width", DEFAULT_WIDTH))));
        _table->setItem(row, COL_HEIGHT, text_item(QString::number(integer(d, u"height", DEFAULT_HEIGHT))));
        auto* tag = text_item(str(d, u"auto_open_tag"));
        tag->setToolTip(QStringLiteral("Double-click to browse available tags"));
        _table->setItem(row, COL_AUTO_TAG, tag);
        _table->setItem(row, COL_AUTO_VALUE, text_item(str(d, u"auto_open_value")));
    }
}

// Stores one edited cell in the record of the same row. The text is trimmed first, so a name or
// tag never keeps surrounding blanks.
void DialogManagerDialog::_on_item_changed(QTableWidgetItem* item)
{
    const int row = item->row();
    if (row < 0 || row >= int(_dialogs.size()) || !_dialogs[row].is_dict())
        return;
    Dict entry = _dialogs[row].as_dict();
    const QString text = item->text().trimmed();
    switch (item->column()) {
    case COL_NAME:
        entry.set(QStringLiteral("name"), text);
        break;
    case COL_WIDTH:
        // Text that is not a whole number leaves the stored width as it was, and a small one is
        // raised: 50 is stored as 120.
        if (const std::optional<int> w = parse_dialog_extent(text, MIN_WIDTH))
            entry.set(QStringLiteral("width"), *w);
        break;
    case COL_HEIGHT:
        if (const std::optional<int> h = parse_dialog_extent(text, MIN_HEIGHT))
            entry.set(QStringLiteral("height"), *h);
        break;
    case COL_AUTO_TAG:
        entry.set(QStringLiteral("auto_open_tag"), text);
        break;
    case COL_AUTO_VALUE:
        entry.set(QStringLiteral("auto_open_value"), text);
        break;
    default:
        break;
    }
    changed = true;
}

void DialogManagerDialog::_on_cell_double_clicked(int row, int column)
{
    // Checked before the tag list is fetched, so a double-click on another column costs nothing.
    if (column != _COL_AUTO_TAG || row < 0 || row >= int(_dialogs.size()) || !_hooks.pick_tag)
        return;
    const List tags = _hooks.tag_source ? _hooks.tag_source() : List();
    const QString current = str(_dialogs[row], u"auto_open_tag");
    const std::optional<QString> picked = _hooks.pick_tag(this, tags, current);
    // The modal picker may have let the list change under it.
    if (!picked || picked->isEmpty() || row >= int(_dialogs.size()) || !_dialogs[row].is_dict())
        return;
    _dialogs[row].as_dict().set(QStringLiteral("auto_open_tag"), *picked);
    changed = true;
    // The record already holds the picked name. Without the block, setText would send the same
    // edit through _on_item_changed a second time.
    const QSignalBlocker block(_table);
    if (QTableWidgetItem* cell = _table->item(row, _COL_AUTO_TAG))
        cell->setText(*picked);
}

void DialogManagerDialog::_add()
{
    // Ids of deleted dialogs are handed out again, which is why _delete reports each removed id
    // through dialog_deleted before another dialog can be added.
    const std::int64_t id = lowest_free_id(_dialogs, u"dialog_id");
    _dialogs.append(Dict{{QStringLiteral("dialog_id"), id},
                         {QStringLiteral("name"), QStringLiteral("Dialog %1").arg(id)},
                         {QStringLiteral("width"), DEFAULT_WIDTH},
                         {QStringLiteral("height"), DEFAULT_HEIGHT},
                         {QStringLiteral("canvas"), Dict()},
                         {QStringLiteral("auto_open_tag"), QString()},
                         {QStringLiteral("auto_open_value"), QString()}});
    changed = true;
    _refresh_table();
}

QList<int> DialogManagerDialog::_selected_rows() const
{
    return selected_table_rows(_table);
}

void DialogManagerDialog::_delete()
{
    QList<int> rows = _selected_rows();
    if (rows.isEmpty())
        return;
    if (_prompter.question(this, QStringLiteral("Delete Dialog"), QStringLiteral("Delete the selected dialog(s)?")) !=
        QMessageBox::Yes)
        return;
    // Sorting through reverse iterators gives descending order, so removing a row never shifts one
    // still to be removed. With rows 1 and 3 selected, 3 goes first and 1 still names the same
    // dialog; the other way round, index 3 would by then hold the old row 4.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        // The rows were read before the modal question, so the list may have become shorter since.
        if (row >= int(_dialogs.size()))
            continue;
        // The record is kept after its removal because its id is still needed for the hook. A
        // record without a `dialog_id` is removed without calling the hook.
        const Value removed = _dialogs.take_at(row);
        if (_hooks.dialog_deleted && removed.is_dict() && removed.as_dict().contains(u"dialog_id"))
            _hooks.dialog_deleted(integer(removed, u"dialog_id"));
    }
    changed = true;
    _refresh_table();
}

void DialogManagerDialog::_design()
{
    const QList<int> rows = _selected_rows();
    if (rows.size() != 1 || rows.first() >= int(_dialogs.size())) {
        _prompter.information(this, QStringLiteral("Design Dialog"), QStringLiteral("Select exactly one dialog to design."));
        return;
    }
    // The id has to be stored before accept() ends exec(), as the caller reads it right
    // afterwards. It stays empty when the window is closed any other way.
    design_dialog_id = integer(_dialogs[rows.first()], u"dialog_id");
    accept();
}

}  // namespace hmi

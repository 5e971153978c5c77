/*
 * Builds a table with one row per screen and gathers the user's edits without writing to the
 * project. IDs and names stay in the table's items and are read back from there, while groups,
 * backgrounds and master ids stay in three lists indexed by the same row number. The constructor
 * fills those lists first, because the cells are drawn from them. After that the cell widgets'
 * signals and the double-click slot keep them current. The accessors hand out the pending state
 * row by row, so they need a live dialog but no particular moment.
 */
#include "shell/screen_settings_dialog.h"

#include "core/record.h"
#include "shell/main_window.h"
#include "widgets/base/sheet_color.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi {

namespace {

// The column numbers must follow the order of the header labels set in the constructor, which also
// fixes the column count at 5.
constexpr int COL_ID = 0;
constexpr int COL_NAME = 1;
constexpr int COL_GROUPS = 2;
constexpr int COL_BG = 3;
constexpr int COL_MASTER = 4;

// The screen's stored background reaches the sheet only as the colour it
// parses to.
QString bg_style(const QString& colour)
{
    return QStringLiteral("border:1px solid #c8d0e0; ") + widgets::sheet_decl(u"background:", Value(colour));
}

// A value that is not a list gives an empty result, which the table then shows as "(everyone)";
// items that are not text are converted, not dropped.
QStringList text_list(const Value& v)
{
    QStringList out;
    if (v.is_list()) {
        for (const Value& item : v.as_list())
            out.append(item.to_text());
    }
    return out;
}

}  // namespace

ScreenSettingsDialog::ScreenSettingsDialog(Inputs inputs, QWidget* parent) : QDialog(parent), _in(std::move(inputs))
{
    setWindowTitle(QStringLiteral("Screen Settings"));
    setMinimumWidth(420);
    // A style sheet set on the dialog also reaches its children, so the edit field and the table
    // set white backgrounds of their own.
    setStyleSheet(QStringLiteral("background:") + QString(C_PANEL_BG) + QStringLiteral("; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    form->setSpacing(8);
    _nav_edit = new QLineEdit(_in.screen_nav_tag);
    _nav_edit->setStyleSheet(QStringLiteral("background:#ffffff; border:1px solid #c8d0e0; padding:3px;"));
    _nav_edit->setPlaceholderText(QStringLiteral("e.g. HMI.ScreenSelect"));
    form->addRow(QStringLiteral("Screen Nav Tag:"), _nav_edit);
    layout->addLayout(form);

    auto* hint = new QLabel(QStringLiteral("When the PLC writes a value to this tag equal to a Screen ID,\n"
                                           "the HMI switches to that screen automatically."));
    hint->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(hint);

    const List& screens = _in.screens;
    // An entry that is not a dict still gets a place in each list, with empty groups and a null
    // master. Skipping it would shift the later entries away from their table rows.
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const Dict s = screens[i].is_dict() ? screens[i].as_dict() : Dict();
        _allowed_groups_by_row.push_back(text_list(s.get(u"allowed_groups")));
        _bg_by_row.push_back(_screen_bg(int(i), s));
        _master_id_by_row.push_back(s.get(u"master_id"));
    }

    _table = new QTableWidget(int(screens.size()), 5);
    _table->setHorizontalHeaderLabels({QStringLiteral("Screen ID"), QStringLiteral("Name"),
                                       QStringLiteral("Allowed Groups"), QStringLiteral("Background"),
                                       QStringLiteral("Master")});
    _table->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    _table->setStyleSheet(QStringLiteral("background:#ffffff;"));
    for (int row = 0; row < int(screens.size()); ++row) {
        const Dict s = screens[row].is_dict() ? screens[row].as_dict() : Dict();
        _table->setItem(row, COL_ID, new QTableWidgetItem(s.get(u"screen_id").to_text()));
        _table->setItem(row, COL_NAME, new QTableWidgetItem(str(Value(s), u"name")));
        auto* groups = new QTableWidgetItem(_groups_text(row));
        // Without the edit flag a double-click opens no text editor in this cell; it reaches
        // _edit_groups through cellDoubleClicked instead.
        groups->setFlags(groups->flags() & ~Qt::ItemIsEditable);
        groups->setToolTip(QStringLiteral("Double-click to choose which User Groups may view this screen."));
        _table->setItem(row, COL_GROUPS, groups);

        auto* bg = new QPushButton;
        bg->setFixedHeight(22);
        bg->setStyleSheet(bg_style(_bg_by_row[row]));
        // The slot captures the row by number, and that number is also the index into the pending
        // lists. Sorting, inserting or removing table rows would make the button change another
        // screen's colour.
        connect(bg, &QPushButton::clicked, this, [this, row] { _pick(row); });
        _table->setCellWidget(row, COL_BG, bg);

        auto* combo = new QComboBox;
        // "(None)" carries an invalid QVariant and stands at index 0, so the masters begin at
        // index 1 and choosing "(None)" stores the value converted from that invalid QVariant.
        combo->addItem(QStringLiteral("(None)"), QVariant());
        for (const Value& m : _in.masters) {
            const Value rec = m.is_dict() ? m : Value(Dict());
            combo->addItem(str(rec, u"name"), rec.as_dict().get(u"master_id").to_qvariant());
        }
        // With master ids 3 and 7 the combo holds them at indexes 1 and 2, so a stored 7 selects
        // index 2. A stored 9 is not found (-1) and shows "(None)", yet the pending id remains 9.
        const int found = _master_id_by_row[row].is_null() ? -1
                                                            : combo->findData(_master_id_by_row[row].to_qvariant());
        combo->setCurrentIndex(found > 0 ? found : 0);
        // Connected only now: setting the first index keeps the pending id.
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, row, combo] { _master_id_by_row[row] = Value::from_qvariant(combo->currentData()); });
        _table->setCellWidget(row, COL_MASTER, combo);
    }
    connect(_table, &QTableWidget::cellDoubleClicked, this, &ScreenSettingsDialog::_edit_groups);
    layout->addWidget(_table);
    _fit_to_columns();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setStyleSheet(QStringLiteral("QPushButton{background:") + QString(C_ACCENT) +
                           QStringLiteral(";color:white;padding:4px 14px;border-radius:4px;}"));
    // Accepting closes the dialog without checking any field, so blank names and repeated IDs are
    // still there for whoever reads the rows.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Runs after the rows are filled, since it measures their contents, and after the table has joined
// the layout, whose margins it adds.
void ScreenSettingsDialog::_fit_to_columns()
{
    // Every column as wide as its header and its cells (the Name column
    // stretches beyond that), and the dialog as wide as the table, within
    // the screen it opens on.
    QHeaderView* header = _table->horizontalHeader();
    // A stretched section takes whatever width is left over and says nothing about its contents,
    // so Name is measured by content here and goes back to stretching once the sum is taken.
    header->setSectionResizeMode(COL_NAME, QHeaderView::ResizeToContents);
    _table->resizeColumnsToContents();
    int width = _table->verticalHeader()->sizeHint().width() + 2 * _table->frameWidth() +
                _table->verticalScrollBar()->sizeHint().width();
    // The width is read back after each resize, so the sum counts what the header really applied.
    // A Background column measured at 60 asks for 100, a Name column of 150 for 162.
    for (int col = 0; col < _table->columnCount(); ++col) {
        // Room for the cell widgets' own frames and a little air.
        header->resizeSection(col, header->sectionSize(col) + (col == COL_BG ? 40 : 12));
        width += header->sectionSize(col);
    }
    header->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    const QMargins margins = layout()->contentsMargins();
    width += margins.left() + margins.right();
    if (const QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width());
    // The minimum is applied after the screen limit and therefore wins: a sum of 2500 on a screen
    // 1920 wide gives 1920, and a sum of 300 gives the 420 set in the constructor.
    resize(std::max(width, minimumWidth()), sizeHint().height());
}

QString ScreenSettingsDialog::_screen_bg(int row, const Dict& screen) const
{
    // The open screen's colour comes from the live canvas, because the stored record may be behind
    // it. The default index of -1 matches no row, so then each row uses its record.
    if (row == _in.current_screen)
        return _in.current_background;
    // A missing, malformed or empty canvas record counts as white, and so does a canvas without a
    // background_color.
    const Value canvas = screen.get(u"canvas");
    if (!canvas.is_dict() || canvas.as_dict().empty())
        return QStringLiteral("#ffffff");
    return str(canvas, u"background_color", QStringLiteral("#ffffff"));
}

QString ScreenSettingsDialog::_groups_text(int row) const
{
    const QStringList& groups = _allowed_groups_by_row[row];
    return groups.isEmpty() ? QStringLiteral("(everyone)") : groups.join(QStringLiteral(", "));
}

QPushButton* ScreenSettingsDialog::_bg_button(int row) const
{
    // The cast gives null when the cell holds no widget or one of another type; _pick tests for
    // that before restyling.
    return qobject_cast<QPushButton*>(_table->cellWidget(row, COL_BG));
}

QComboBox* ScreenSettingsDialog::_master_combo(int row) const
{
    return qobject_cast<QComboBox*>(_table->cellWidget(row, COL_MASTER));
}

QString ScreenSettingsDialog::nav_text() const
{
    return _nav_edit->text();
}

QString ScreenSettingsDialog::id_text(int row) const
{
    // The table returns null for a cell without an item, which reads here as empty text. Otherwise
    // the text is passed on as typed, untrimmed.
    const QTableWidgetItem* item = _table->item(row, COL_ID);
    return item ? item->text() : QString();
}

QString ScreenSettingsDialog::name_text(int row) const
{
    const QTableWidgetItem* item = _table->item(row, COL_NAME);
    return item ? item->text() : QString();
}

void ScreenSettingsDialog::_pick(int row)
{
    if (!_in.pick_color)
        return;
    // The picker may run its own event loop, in which this dialog can be destroyed. The guarded
    // pointer is tested before any member is touched again.
    const QPointer<ScreenSettingsDialog> self(this);
    const QColor chosen = _in.pick_color(_bg_by_row[row]);
    if (!self || !chosen.isValid())
        return;
    // The name has the form #rrggbb, so transparency is dropped: red at half opacity is kept as
    // #ff0000. The list changes first because the button's style is made from it.
    _bg_by_row[row] = chosen.name();
    if (QPushButton* button = _bg_button(row))
        button->setStyleSheet(bg_style(_bg_by_row[row]));
}

void ScreenSettingsDialog::_edit_groups(int row, int col)
{
    // The table reports double-clicks from all its columns, so the others are turned away here;
    // the bounds test protects the list access below.
    if (col != COL_GROUPS || row < 0 || row >= int(_allowed_groups_by_row.size()) || !_in.pick_groups)
        return;
    const QPointer<ScreenSettingsDialog> self(this);
    const std::optional<QStringList> chosen = _in.pick_groups(this, _allowed_groups_by_row[row], _in.groups);
    if (!self || !chosen)
        return;
    // An empty list is a real choice, unlike a cancelled picker, which returned above: it clears
    // the restriction and the cell turns to "(everyone)".
    _allowed_groups_by_row[row] = *chosen;
    _table->item(row, COL_GROUPS)->setText(_groups_text(row));
}

}  // namespace hmi

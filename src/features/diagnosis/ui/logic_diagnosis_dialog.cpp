/*
 * Fills and updates the table of engine variables and turns picker choices into view requests. The
 * constructor builds the widgets and ends with the same refresh the owner calls later. refresh
 * keeps the snapshot, and _populate writes the entries that pass the filter; typing in the filter
 * runs _populate again on the kept snapshot, without a new scan. For the view buttons, _chosen
 * finds the record behind the picker's entry and the slot emits it.
 */
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "features/diagnosis/ui/diagnosis_style.h"
#include "logic/engine/value_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

namespace {

// The order matters: _populate writes the name to column 0 and the value to column 1, and the
// constructor stretches column 1.
const QStringList COLS{QStringLiteral("Variable"), QStringLiteral("Value")};

// One picker row: label, combo box of the records' names (item data: the
// id), view button. None when the list is empty.
QComboBox* add_picker(QVBoxLayout* layout, QWidget* parent, const List& records, QStringView id_key,
                      const QString& label, const QString& button_text, const QString& tooltip,
                      QPushButton** button)
{
    // Returning early leaves *button untouched. The members start as nullptr, so an empty list
    // leaves both its combo and its button null, which the constructor and _chosen test for.
    if (records.empty())
        return nullptr;
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    for (const Value& rec : records) {
        // A record that is not a dict still gets an entry, with an empty name and a null id.
        const Value name = rec.is_dict() ? rec.as_dict().get(u"name") : Value();
        const Value id = rec.is_dict() ? rec.as_dict().get(id_key) : Value();
        combo->addItem(name.is_null() ? QString() : name.to_text(), id.to_qvariant());
    }
    row->addWidget(combo, 1);
    *button = new QPushButton(button_text, parent);
    (*button)->setToolTip(tooltip);
    row->addWidget(*button);
    layout->addLayout(row);
    return combo;
}

}  // namespace

LogicDiagnosisDialog::LogicDiagnosisDialog(const logic::LogicSnapshot& snapshot, double scan_ms, const Dict& errors,
                                           const List& sequences, const List& routines,
                                           const List& ladder_routines, QWidget* parent)
    : LogicDiagnosisWindow(parent),
      _sequences(sequences.empty() ? List() : sequences),
      _routines(routines.empty() ? List() : routines),
      _ladder_routines(ladder_routines.empty() ? List() : ladder_routines)
{
    setWindowTitle(QStringLiteral("Logic Diagnosis"));
    setModal(false);
    setMinimumSize(480, 420);
    setStyleSheet(panel_style());

    auto* layout = new QVBoxLayout(this);
    _combo_seq = add_picker(
        layout, this, _sequences, u"sequence_id", QStringLiteral("Sequence:"), QStringLiteral("View Sequence\u2026"),
        QStringLiteral("Opens the Sequence Designer for the selected sequence in a read-only live view: the "
                       "currently executing step highlights green, and blinks red while that step's own TimeOut "
                       "has been exceeded."),
        &_btn_seq);
    _combo_routine = add_picker(
        layout, this, _routines, u"routine_id", QStringLiteral("Routine:"), QStringLiteral("View Routine\u2026"),
        QStringLiteral("Opens the selected routine's ST source (read-only) alongside a self-refreshing live table "
                       "of every tag its variables are bound to."),
        &_btn_routine);
    _combo_ladder = add_picker(
        layout, this, _ladder_routines, u"ladder_id", QStringLiteral("Ladder:"), QStringLiteral("View Ladder\u2026"),
        QStringLiteral("Opens the Ladder Designer for the selected routine in a read-only live view: energized "
                       "contacts, coils, timers, and counters highlight green."),
        &_btn_ladder);

    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel(QStringLiteral("Filter:"), this));
    _filter = new QLineEdit(this);
    _filter->setStyleSheet(QStringLiteral("background:#ffffff; padding:3px;"));
    filter_row->addWidget(_filter);
    layout->addLayout(filter_row);

    _table = new QTableWidget(0, int(COLS.size()), this);
    _table->setHorizontalHeaderLabels(COLS);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    _table->setStyleSheet(table_style());
    layout->addWidget(_table, 1);

    _lbl_status = new QLabel(this);
    _lbl_status->setWordWrap(true);
    layout->addWidget(_lbl_status);

    if (_btn_seq)
        connect(_btn_seq, &QPushButton::clicked, this, &LogicDiagnosisDialog::_on_view_sequence_clicked);
    if (_btn_routine)
        connect(_btn_routine, &QPushButton::clicked, this, &LogicDiagnosisDialog::_on_view_routine_clicked);
    if (_btn_ladder)
        connect(_btn_ladder, &QPushButton::clicked, this, &LogicDiagnosisDialog::_on_view_ladder_clicked);
    connect(_filter, &QLineEdit::textChanged, this, &LogicDiagnosisDialog::_apply_filter);

    // Must stay last: refresh reads _filter and writes _table and _lbl_status, which are null
    // until the code above has run.
    refresh(snapshot, scan_ms, errors);
}

QString LogicDiagnosisDialog::status_text(double scan_ms, const Dict& errors)
{
    const QString scan = QStringLiteral("Last scan: ") + format_fixed(scan_ms, 1) + QStringLiteral(" ms");
    if (errors.empty())
        return scan + QStringLiteral("  \u2014  no errors");
    QStringList parts;
    // A key that starts with an underscore is dropped and only its message shown. With _scan:
    // "overrun" and Pump: "bad type" the tail reads "overrun; Pump: bad type", in the map's own
    // order.
    for (const auto& [key, message] : errors) {
        const QString text = message.to_text();
        parts.append(key.startsWith(u'_') ? text : key + QStringLiteral(": ") + text);
    }
    return scan + QStringLiteral("  \u2014  ") + parts.join(QStringLiteral("; "));
}

void LogicDiagnosisDialog::refresh(const logic::LogicSnapshot& snapshot, double scan_ms, const Dict& errors)
{
    // Kept so that _apply_filter can fill the table again between two refreshes.
    _snapshot = snapshot;
    _populate(_snapshot);
    _lbl_status->setStyleSheet(status_style(errors.empty()));
    _lbl_status->setText(status_text(scan_ms, errors));
}

void LogicDiagnosisDialog::_set_cell(int row, int column, const QString& text)
{
    QTableWidgetItem* item = _table->item(row, column);
    if (!item) {
        _table->setItem(row, column, new QTableWidgetItem(text));
        return;
    }
    // Only a changed text is set: an unchanged cell costs no repaint.
    if (item->text() != text)
        item->setText(text);
}

// Rows go by position, not by variable: row i shows the i-th entry that passes the filter. This
// relies on the table's sorting staying off, as it is by default; with sorting on, setting a text
// could move the row in mid-loop.
void LogicDiagnosisDialog::_populate(const logic::LogicSnapshot& snapshot)
{
    const QString filter = _filter->text();
    const auto& entries = snapshot.entries();
    // rows points into the snapshot's entries instead of copying them, so the snapshot must not
    // change before the loop below ends.
    std::vector<const std::pair<QString, logic::StValue>*> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries)
        if (filter.isEmpty() || entry.first.contains(filter, Qt::CaseInsensitive))
            rows.push_back(&entry);
    // Shrinking deletes the surplus rows with their items; growing adds rows without items, which
    // _set_cell then creates. From 5 matches to 2, rows 2 to 4 go and rows 0 and 1 are rewritten.
    if (_table->rowCount() != int(rows.size()))
        _table->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        _set_cell(i, 0, rows[std::size_t(i)]->first);
        _set_cell(i, 1, logic::_fmt_value(rows[std::size_t(i)]->second));
    }
}

void LogicDiagnosisDialog::_apply_filter(const QString& text)
{
    (void)text;
    _populate(_snapshot);
}

std::optional<Value> LogicDiagnosisDialog::_chosen(const QComboBox* combo, const List& list, QStringView id_key)
{
    // The combo is null when its list was empty at construction, and the index is -1 when nothing
    // is selected.
    if (!combo || combo->currentIndex() < 0)
        return std::nullopt;
    // The lookup goes by id and not by the combo's index, so an entry still finds its record if
    // the list was reordered after the picker was filled.
    const Value id = Value::from_qvariant(combo->itemData(combo->currentIndex()));
    for (const Value& rec : list) {
        const Value rec_id = rec.is_dict() ? rec.as_dict().get(id_key) : Value();
        if (rec_id == id)
            return rec;
    }
    return std::nullopt;
}

// Without a matching record nothing is emitted and the click has no effect. The two slots below
// work the same way with their own list and id key.
void LogicDiagnosisDialog::_on_view_sequence_clicked()
{
    if (const std::optional<Value> rec = _chosen(_combo_seq, _sequences, u"sequence_id"))
        emit view_sequence_requested(*rec);
}

void LogicDiagnosisDialog::_on_view_routine_clicked()
{
    if (const std::optional<Value> rec = _chosen(_combo_routine, _routines, u"routine_id"))
        emit view_routine_requested(*rec);
}

void LogicDiagnosisDialog::_on_view_ladder_clicked()
{
    if (const std::optional<Value> rec = _chosen(_combo_ladder, _ladder_routines, u"ladder_id"))
        emit view_ladder_requested(*rec);
}

}  // namespace hmi

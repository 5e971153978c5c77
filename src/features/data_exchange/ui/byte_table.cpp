/*
 * Turns byte-map records into table rows and rows back into records. add_row sends a record
 * through row_from_field and spreads the result over seven text cells and the Name cell's item
 * data; row_at gathers the same pieces and field_from_row makes a record of them or yields none.
 * Between the two the cells are the only store of field values, so delegate edits and values
 * written through set_role both show up in the next to_fields call. Because a row may yield no
 * record, record numbers and row numbers can differ: the mapping setters take a row, and
 * row_of_record translates.
 */
#include "features/data_exchange/ui/byte_table.h"

#include "features/data_exchange/core/byte_map_field.h"
#include "features/data_exchange/ui/typed_choice_combo.h"

#include "core/pycompat.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>

#include <algorithm>
#include <set>

namespace hmi::data_exchange {

namespace {

// The order must match BYTE_COLS, which supplies the header texts and the column count; these
// numbers are used directly as cell columns.
enum Column { COL_NAME, COL_OFFSET, COL_LENGTH, COL_TYPE, COL_KIND, COL_DIRECTION, COL_DESCRIPTION };

const QString REGISTER_KIND_TOOLTIP = QStringLiteral(
    "Which Modbus memory space this field lives in (Coil / Discrete Input / Holding Register / Input Register). "
    "Ignored for Raw TCP and EtherNet/IP (generic) devices, which address by byte offset instead -- for "
    "EtherNet/IP, Direction picks Input vs Output assembly instead of this column. Also ignored for Pfeiffer ASI 35 "
    "and OPC-UA, neither of which has byte addressing at all.");

const QString OFFSET_TOOLTIP = QStringLiteral(
    "Byte offset for Modbus/Raw TCP/EtherNet-IP fields.\n"
    "Pfeiffer ASI 35: the RS-232 command mnemonic, e.g. \"LE\" (helium leak signal), or an explicit \"?LE\", "
    "\"!AC\" or \"=XX\" -- see the Pfeiffer ASI 35 driver's documentation.\n"
    "Serial (RS-232 ASCII/Text): the ASCII command to send, e.g. \"P\", or \"SP{}\" on a writable field (the "
    "written value replaces \"{}\"); or the pseudo-addresses \"RX\", \"TX\", \"RX_COUNT\", \"LINK\"; add \":LINES\" "
    "to a command whose reply spans several lines -- the serial driver's documentation gives the full tag format.\n"
    "TCP ASCII/Text: \"RX\" (latest line received), \"RX_COUNT\" (lines received so far), \"TX\", or a command to "
    "send such as \"LON\" -- see the TCP ASCII driver's documentation.\n"
    "OPC-UA: the NodeId of the target node, e.g. \"ns=2;s=MyTag\"; the hint of the OPC-UA Server dialog gives the "
    "NodeId form under which another Tornelo device exposes its tags.");

// Edits a choice column's text with a combo box of its items; a text that
// is none of them is offered as one more item.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    ChoiceDelegate(const QStringList& items, QObject* parent) : QStyledItemDelegate(parent), items_(items) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* combo = new TypedChoiceCombo(parent);
        combo->addItems(items_);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // An unlisted text is added to this one editor only; items_ stays unchanged, so the next
        // editor starts from the standard choices again.
        select_or_add(static_cast<QComboBox*>(editor), index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The text is stored rather than the item index, so an added item is written back like a
        // listed one.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }

private:
    QStringList items_;
};

// Gives an empty map when the item is missing, the role was never set, or the value held there is
// no dict. The deep copy keeps changes to the returned map out of the grid.
Dict map_of(const QTableWidgetItem* item, int role)
{
    if (!item)
        return Dict();
    const QVariant v = item->data(role);
    if (!v.canConvert<Value>())
        return Dict();
    const Value value = v.value<Value>();
    return value.is_dict() ? value.as_dict().deep_copy() : Dict();
}

// Unlike map_of, hands back whatever Value the role holds without checking its type; only a
// missing item or an unset role becomes an empty string.
Value text_of(const QTableWidgetItem* item, int role)
{
    if (!item)
        return QString();
    const QVariant v = item->data(role);
    return v.canConvert<Value>() ? v.value<Value>() : Value(QString());
}

}  // namespace

void select_or_add(QComboBox* combo, const QString& text)
{
    // Case counts here: with "INT" in the list, a stored "int" finds no match and becomes an item
    // of its own instead of being changed to "INT".
    int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

ByteTable::ByteTable(QWidget* parent) : QTableWidget(0, int(BYTE_COLS.size()), parent)
{
    QStringList headers;
    for (const QLatin1StringView h : BYTE_COLS)
        headers << QString(h);
    // Has to come before the tooltips: a new table has no header items, and horizontalHeaderItem
    // returns null until the labels create them.
    setHorizontalHeaderLabels(headers);
    horizontalHeaderItem(COL_KIND)->setToolTip(REGISTER_KIND_TOOLTIP);
    horizontalHeaderItem(COL_OFFSET)->setToolTip(OFFSET_TOOLTIP);
    horizontalHeader()->setSectionResizeMode(COL_DESCRIPTION, QHeaderView::Stretch);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // setItemDelegateForColumn does not take ownership, so the table is passed as parent to delete
    // each delegate with it.
    for (const int column : {COL_TYPE, COL_KIND, COL_DIRECTION})
        setItemDelegateForColumn(column, new ChoiceDelegate(choices(column), this));
}

const QStringList& ByteTable::choices(int column)
{
    // Static because the function returns a reference, which must outlive the call.
    static const QStringList none;
    switch (column) {
    case COL_TYPE:
        return data_type_items();
    case COL_KIND:
        return register_kind_items();
    case COL_DIRECTION:
        return direction_items();
    default:
        return none;
    }
}

void ByteTable::set_kind_flags(QTableWidgetItem* item) const
{
    const Qt::ItemFlags live = Qt::ItemIsEnabled | Qt::ItemIsEditable;
    // Only the two bits in `live` change; the item's other flags stay as they were.
    item->setFlags(_register_kind_enabled ? item->flags() | live : item->flags() & ~live);
}

void ByteTable::add_row(const Dict& field)
{
    const ByteRow r = row_from_field(field);
    const int row = rowCount();
    // The cells are filled one by one under a fixed row number, which relies on sorting being off:
    // with it on, setting a Name item could move the row and send the remaining cells elsewhere.
    insertRow(row);
    auto* name = new QTableWidgetItem(r.name);
    name->setData(ROLE_MAPPED_TAG, QVariant::fromValue(r.mapped_tag));
    name->setData(ROLE_ASSIGN_DIRECTION, QVariant::fromValue(r.assign_direction));
    // The maps are wrapped in a Value because map_of looks for a Value in the item data and
    // unpacks the dict from that.
    name->setData(ROLE_BIT_MAPPED_TAGS, QVariant::fromValue(Value(r.bit_mapped_tags)));
    name->setData(ROLE_ARRAY_MAPPED_TAGS, QVariant::fromValue(Value(r.array_mapped_tags)));
    name->setData(ROLE_BIT_ASSIGN_DIRECTION, QVariant::fromValue(Value(r.bit_assign_direction)));
    name->setData(ROLE_ARRAY_ASSIGN_DIRECTION, QVariant::fromValue(Value(r.array_assign_direction)));
    setItem(row, COL_NAME, name);
    setItem(row, COL_OFFSET, new QTableWidgetItem(r.offset));
    setItem(row, COL_LENGTH, new QTableWidgetItem(r.length));
    setItem(row, COL_TYPE, new QTableWidgetItem(r.data_type));
    auto* kind = new QTableWidgetItem(r.register_kind);
    // Applied per new item, so rows added while the column is disabled start out greyed too.
    set_kind_flags(kind);
    setItem(row, COL_KIND, kind);
    setItem(row, COL_DIRECTION, new QTableWidgetItem(r.direction));
    setItem(row, COL_DESCRIPTION, new QTableWidgetItem(r.description));
}

void ByteTable::remove_selected()
{
    // Selecting a row yields an index for each of its cells; the set reduces them to one entry per
    // row, in ascending order.
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // Goes from the bottom up so that pending numbers stay valid: with rows 1 and 3 selected,
    // removing 1 first would turn 3 into 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        removeRow(*it);
}

void ByteTable::set_register_kind_enabled(bool enabled)
{
    _register_kind_enabled = enabled;
    for (int row = 0; row < rowCount(); ++row) {
        if (QTableWidgetItem* kind = item(row, COL_KIND))
            set_kind_flags(kind);
    }
}

// Cells without an item read as empty text, except the offset, which reads as "0".
ByteRow ByteTable::row_at(int row) const
{
    const auto text = [&](int column, const QString& missing) {
        const QTableWidgetItem* cell = item(row, column);
        return cell ? cell->text() : missing;
    };
    const auto combo_text = [&](int column) { return text(column, QString()); };
    ByteRow r;
    r.name = text(COL_NAME, QString());
    r.offset = text(COL_OFFSET, QStringLiteral("0"));
    r.length = text(COL_LENGTH, QString());
    r.data_type = combo_text(COL_TYPE);
    r.register_kind = combo_text(COL_KIND);
    r.direction = combo_text(COL_DIRECTION);
    r.description = text(COL_DESCRIPTION, QString());
    const QTableWidgetItem* name = item(row, COL_NAME);
    r.mapped_tag = text_of(name, ROLE_MAPPED_TAG);
    r.assign_direction = text_of(name, ROLE_ASSIGN_DIRECTION);
    r.bit_mapped_tags = map_of(name, ROLE_BIT_MAPPED_TAGS);
    r.array_mapped_tags = map_of(name, ROLE_ARRAY_MAPPED_TAGS);
    r.bit_assign_direction = map_of(name, ROLE_BIT_ASSIGN_DIRECTION);
    r.array_assign_direction = map_of(name, ROLE_ARRAY_ASSIGN_DIRECTION);
    return r;
}

List ByteTable::to_fields() const
{
    List out;
    for (int row = 0; row < rowCount(); ++row) {
        // A row that gives no record is skipped without a gap, so later records move up in the
        // list.
        if (std::optional<Dict> f = field_from_row(row_at(row)))
            out.append(*f);
    }
    return out;
}

void ByteTable::load_fields(const List& fields)
{
    setRowCount(0);
    // An entry that is no dict still gets a default row, which keeps one row per list entry.
    for (const Value& f : fields)
        add_row(f.is_dict() ? f.as_dict() : Dict());
}

// Counts only rows with a non-blank name, and must skip the same rows as to_fields. With the names
// "A", "" and "B", record 1 is row 2. A negative or too large n gives -1.
int ByteTable::row_of_record(int n) const
{
    int seen = 0;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* name = item(row, COL_NAME);
        if (!name || py_strip(name->text()).isEmpty())
            continue;
        // Compares before counting, so the first named row answers to n = 0.
        if (seen++ == n)
            return row;
    }
    return -1;
}

void ByteTable::set_role(int row, int role, const Value& value)
{
    if (QTableWidgetItem* name = item(row, COL_NAME); name && row >= 0 && row < rowCount())
        name->setData(role, QVariant::fromValue(value));
}

void ByteTable::set_mapped_tag(int row, const QString& tag) { set_role(row, ROLE_MAPPED_TAG, tag); }
// The new map replaces the old one whole; entries missing from it are gone, not merged.
void ByteTable::set_bit_mapped_tags(int row, const Dict& tags) { set_role(row, ROLE_BIT_MAPPED_TAGS, tags.deep_copy()); }
void ByteTable::set_array_mapped_tags(int row, const Dict& tags) { set_role(row, ROLE_ARRAY_MAPPED_TAGS, tags.deep_copy()); }
void ByteTable::set_assign_direction(int row, const QString& direction) { set_role(row, ROLE_ASSIGN_DIRECTION, direction); }
void ByteTable::set_bit_assign_direction(int row, const Dict& directions)
{
    set_role(row, ROLE_BIT_ASSIGN_DIRECTION, directions.deep_copy());
}
void ByteTable::set_array_assign_direction(int row, const Dict& directions)
{
    set_role(row, ROLE_ARRAY_ASSIGN_DIRECTION, directions.deep_copy());
}

}  // namespace hmi::data_exchange

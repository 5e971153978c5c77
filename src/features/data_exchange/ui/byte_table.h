// ByteTable: the editable grid of one byte map of a Data Exchange device
// (its process_bytes or config_bytes), one row per field, seven columns.
//
// Each row's six bridge-tag mapping values ride on the item of its Name
// cell (Qt::UserRole and the five roles after it), so they stay with the
// row through renames and the removal of other rows. The grid keeps its own
// copy of every map: it copies on the way in (add_row, the setters) and on
// the way out (to_fields). A stored data type, register kind or direction
// that is none of its combo's items is shown as an extra item and written
// back as it stands.
//
// The three choice columns (Data Type, Register Kind, Direction) are text
// items edited through a combo-box delegate, not a combo-box widget per
// cell: a device with hundreds of fields loads on every selection, and a
// widget per cell makes that take most of a second. A greyed Register Kind
// is an item that is neither enabled nor editable; it still shows and
// writes its value.
#pragma once

#include "core/value.h"

#include <QTableWidget>

class QComboBox;

namespace hmi::data_exchange {

struct ByteRow;

class ByteTable : public QTableWidget {
public:
    // The item-data roles of the Name cell.
    static constexpr int ROLE_MAPPED_TAG = Qt::UserRole;
    static constexpr int ROLE_BIT_MAPPED_TAGS = Qt::UserRole + 1;
    static constexpr int ROLE_ARRAY_MAPPED_TAGS = Qt::UserRole + 2;
    static constexpr int ROLE_ASSIGN_DIRECTION = Qt::UserRole + 3;
    static constexpr int ROLE_BIT_ASSIGN_DIRECTION = Qt::UserRole + 4;
    static constexpr int ROLE_ARRAY_ASSIGN_DIRECTION = Qt::UserRole + 5;

    explicit ByteTable(QWidget* parent = nullptr);

    // Appends a row for `field` (an empty record: the default row).
    void add_row(const Dict& field = Dict());
    // Removes every row with a selected cell.
    void remove_selected();
    void set_register_kind_enabled(bool enabled);
    bool register_kind_enabled() const { return _register_kind_enabled; }
    // One new record per row with a non-blank name, in row order.
    List to_fields() const;
    // Replaces every row by one per record.
    void load_fields(const List& fields);

    // Mapping values of one row (a row outside the grid is left alone).
    void set_mapped_tag(int row, const QString& tag);
    void set_bit_mapped_tags(int row, const Dict& tags);
    void set_array_mapped_tags(int row, const Dict& tags);
    void set_assign_direction(int row, const QString& direction);
    void set_bit_assign_direction(int row, const Dict& directions);
    void set_array_assign_direction(int row, const Dict& directions);

    // The row that holds the n-th record of to_fields, or -1.
    int row_of_record(int n) const;

    // The items a choice column offers (empty for the text columns).
    static const QStringList& choices(int column);

private:
    void set_role(int row, int role, const Value& value);
    ByteRow row_at(int row) const;
    void set_kind_flags(QTableWidgetItem* item) const;

    bool _register_kind_enabled = true;
};

// Sets a combo to `text`; a text that is no item becomes one more item.
void select_or_add(QComboBox* combo, const QString& text);

}  // namespace hmi::data_exchange

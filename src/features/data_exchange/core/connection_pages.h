// The connection pages of the Data Exchange window as one table: for each
// protocol the rows of its page, the key each field edits, its widget kind,
// range, items, default and the conversions that load and flush apply.
//
// Load fills every field of every page from one `connection` record (keys of
// the same name show on every page that has them); flush writes a new
// record with exactly the selected page's keys, in that page's key order.
// Both read this table only, so a page's keys, defaults and conversions are
// written once. The window turns a ShownValue into its widget and back;
// nothing here needs a widget.
//
// Loading never carries one device's value into another: a stored value
// that is no item of its (non-editable) combo is shown as an extra item of
// that combo and written back unchanged.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hmi::data_exchange {

enum class FieldKind : std::uint8_t {
    Text,        // single-line text, stored trimmed
    Url,         // like Text; blank stores the page's default
    PortCombo,   // editable serial port combo, stored as trimmed text
    IntCombo,    // baud rate, stop bits, data bits: the item's text as an integer
    TextCombo,   // parity, terminator, MELSEC series: the item's text
    ModeCombo,   // items with data; stores the selected item's data
    IntSpin,     // integer in [min, max]
    DoubleSpin,  // seconds in [min, max], two decimals
};

// A row of a page that is not a field of the record.
enum class RowKind : std::uint8_t {
    Field,
    UsbFinderButton,     // "Find USB Port Path…" for the port combo above
    AddressUtilityButton,
    ImportEdsButton,
    EdsInfoLabel,
    Note,
};

struct ComboItem {
    QString text;
    QString data;  // ModeCombo only
};

struct ConnField {
    QString attr;    // the window's attribute, e.g. "_tcp_host"
    QString label;   // form row label
    QString key;     // connection key
    FieldKind kind = FieldKind::Text;
    Value def;       // the value a missing key loads as
    Value initial;   // the value shown when the page is built
    double min = 0;
    double max = 0;
    std::vector<ComboItem> items;
    QString special_text;
    QString suffix;
    QString tooltip;
};

struct PageRow {
    RowKind kind = RowKind::Field;
    int field = -1;  // index into ConnPage::fields for Field rows
    QString text;    // button text or note text
    QString tooltip;
};

struct ConnPage {
    QString protocol;
    std::vector<ConnField> fields;  // in key order (the order flush writes)
    std::vector<PageRow> rows;      // in layout order
    // Notes of the PLC pages are rich text in another colour.
    bool install_note = false;
};

// The eleven connection pages in stack order (opcua before ascii_tcp).
const std::vector<ConnPage>& connection_pages();
// The page of a protocol, or null (profinet and unknown keys).
const ConnPage* page_for(const QString& protocol);
// The stack index of a protocol's page: the empty page (the number of
// pages) when it has none.
int page_index(const QString& protocol);

// The MELSEC series the page offers (the driver's, in order), and an older
// series name translated to its current one.
const QStringList& melsec_series();
QString translate_legacy_series(const QString& series);

// What a field shows. `value` is a text (texts, ports, the item text of a
// combo, the item data of a mode combo), an integer or a double; `extra`,
// for the non-editable item combos, is a stored value that is none of the
// items: the combo shows it as one more item, selected.
struct ShownValue {
    Value value;
    std::optional<Value> extra;
    friend bool operator==(const ShownValue& a, const ShownValue& b)
    {
        return a.value == b.value && a.extra.has_value() == b.extra.has_value() && (!a.extra || *a.extra == *b.extra);
    }
};

// What the field shows for this connection record (the key's default when
// the key is missing), with the conversions, clamps and extras applied.
ShownValue shown_value(const ConnField& field, const Dict& connection);
// What flush writes for what the field shows.
Value stored_value(const ConnField& field, const ShownValue& shown);
// The text an item combo shows for a stored value that is no item.
QString extra_item_text(const Value& stored);

// Shown values of every field of every page, by attribute.
using EditorValues = QHash<QString, ShownValue>;
EditorValues load_connection(const Dict& connection);
// The new connection record of `protocol`'s page (an empty record for a
// protocol without a page). Fields missing from `shown` write their initial
// value.
Dict flush_connection(const QString& protocol, const EditorValues& shown);

}  // namespace hmi::data_exchange

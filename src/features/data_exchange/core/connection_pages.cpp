/*
 * Describes the connection editor of each protocol as data, and converts between a device's
 * connection record and the values the editor shows. Each page builder fills a ConnPage with
 * fields, which name the record key, limits and defaults, and with rows, which give the layout and
 * point to fields by index. load_connection passes the fields of all pages through shown_value;
 * flush_connection passes those of one protocol through stored_value. The two sides meet on a
 * field's attr, so attr must be unique over all pages, while record keys such as "host" and "port"
 * repeat between them.
 */
#include "features/data_exchange/core/connection_pages.h"

#include "comms/melsec/melsec_series.h"
#include "core/pycompat.h"

#include <algorithm>
#include <cmath>

namespace hmi::data_exchange {

namespace {

// The pages copy this text when connection_pages is first called, so that call must come after the
// static initialisation of this file.
const QString DEFAULT_OPCUA_URL = QStringLiteral("opc.tcp://192.168.1.1:4840");

// These items have text but no data, since the combos built from them are matched and stored by
// their text. The mode combos, which store data, write out their items themselves.
std::vector<ComboItem> items_of(std::initializer_list<const char*> texts)
{
    std::vector<ComboItem> out;
    for (const char* t : texts)
        out.push_back({QString::fromLatin1(t), QString()});
    return out;
}

const QString SERIAL_PORT_TOOLTIP = QStringLiteral(
    "Use the port name of the machine the Runtime runs on:\n"
    "  Windows PC: COM1, COM2, ...\n"
    "  Linux touch panel: /dev/com1../dev/com4\n"
    "  USB adapter on a panel: use Find USB Port Path\u2026 for its stable path\n"
    "\"COM1\" does not exist on a Linux panel -- the device will never connect.");

// def stands in for a key that the record lacks; initial is used by flush_connection when the
// editor gave no value for the field. They can differ: on the Modbus TCP page a record without a
// host shows the loopback address, but a flush without a shown host stores an empty text.
ConnField text_field(const char* attr, const char* label, const char* key, const char* def, const char* initial)
{
    ConnField f;
    f.attr = QString::fromLatin1(attr);
    f.label = QString::fromLatin1(label);
    f.key = QString::fromLatin1(key);
    f.kind = FieldKind::Text;
    f.def = QString::fromLatin1(def);
    f.initial = QString::fromLatin1(initial);
    return f;
}

// shown_value forces a stored number into min to max, so a limit narrowed here changes what an
// existing record shows, and what is then flushed.
ConnField int_spin(const char* attr, const char* label, const char* key, int min, int max, int def, int initial)
{
    ConnField f;
    f.attr = QString::fromLatin1(attr);
    f.label = QString::fromLatin1(label);
    f.key = QString::fromLatin1(key);
    f.kind = FieldKind::IntSpin;
    f.min = min;
    f.max = max;
    f.def = def;
    f.initial = initial;
    return f;
}

ConnField timeout_spin(const char* attr, double def)
{
    ConnField f;
    f.attr = QString::fromLatin1(attr);
    f.label = QStringLiteral("Timeout (s):");
    f.key = QStringLiteral("timeout_s");
    f.kind = FieldKind::DoubleSpin;
    f.min = 0.1;
    f.max = 30.0;
    f.def = def;
    f.initial = def;
    return f;
}

// def has the type the record stores and initial the text the combo shows, which is why the baud
// rate passes the integer 9600 for one and "9600" for the other.
ConnField combo(const char* attr, const char* label, const char* key, FieldKind kind, std::vector<ComboItem> items,
                Value def, Value initial)
{
    ConnField f;
    f.attr = QString::fromLatin1(attr);
    f.label = QString::fromLatin1(label);
    f.key = QString::fromLatin1(key);
    f.kind = kind;
    f.items = std::move(items);
    f.def = std::move(def);
    f.initial = std::move(initial);
    return f;
}

// The item list stays empty here. shown_value returns the stored port name without looking for it
// in a list, so a port that this machine does not have is kept.
ConnField port_combo(const char* attr)
{
    ConnField f;
    f.attr = QString::fromLatin1(attr);
    f.label = QStringLiteral("Serial Port:");
    f.key = QStringLiteral("serial_port");
    f.kind = FieldKind::PortCombo;
    f.def = QStringLiteral("COM1");
    f.tooltip = SERIAL_PORT_TOOLTIP;
    return f;
}

// The five serial settings of the two serial pages, under the page's prefix.
std::vector<ConnField> serial_fields(const QString& prefix)
{
    // The lambda returns the byte array by value. The constData() pointers below stay valid
    // because each temporary lives to the end of its statement, and the builders copy the text
    // before that.
    const auto attr = [&](const char* name) { return (prefix + QString::fromLatin1(name)).toLatin1(); };
    std::vector<ConnField> out;
    out.push_back(port_combo(attr("port").constData()));
    out.push_back(combo(attr("baud").constData(), "Baud Rate:", "baudrate", FieldKind::IntCombo,
                        items_of({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}), 9600,
                        QStringLiteral("9600")));
    out.push_back(combo(attr("parity").constData(), "Parity:", "parity", FieldKind::TextCombo, items_of({"N", "E", "O"}),
                        QStringLiteral("N"), QStringLiteral("N")));
    out.push_back(combo(attr("stopbits").constData(), "Stop Bits:", "stopbits", FieldKind::IntCombo,
                        items_of({"1", "2"}), 1, QStringLiteral("1")));
    out.push_back(combo(attr("bytesize").constData(), "Data Bits:", "bytesize", FieldKind::IntCombo,
                        items_of({"7", "8"}), 8, QStringLiteral("8")));
    return out;
}

ConnField terminator_combo(const char* attr, const char* tooltip)
{
    ConnField f = combo(attr, "Line Terminator:", "terminator", FieldKind::TextCombo, items_of({"CR", "LF", "CRLF"}),
                        QStringLiteral("CR"), QStringLiteral("CR"));
    f.tooltip = QString::fromUtf8(tooltip);
    return f;
}

// The index refers to page.fields, not to the layout. Inserting notes or buttons among the rows
// leaves it right; reordering the fields after the rows are made does not.
PageRow field_row(int i) { return {RowKind::Field, i, {}, {}}; }
PageRow note_row(const QString& text) { return {RowKind::Note, -1, text, {}}; }

// Field rows for every field, in key order.
std::vector<PageRow> field_rows(const ConnPage& page)
{
    std::vector<PageRow> rows;
    for (int i = 0; i < int(page.fields.size()); ++i)
        rows.push_back(field_row(i));
    return rows;
}

// The match is exact. ascii_tcp_page puts the result straight into a row, so the names listed
// there must be those of its fields; -1 is otherwise the mark of a row without a field.
int field_index(const ConnPage& page, const char* attr)
{
    for (int i = 0; i < int(page.fields.size()); ++i) {
        if (page.fields[std::size_t(i)].attr == QLatin1StringView(attr))
            return i;
    }
    return -1;
}

PageRow usb_finder_row() { return {RowKind::UsbFinderButton, -1, QStringLiteral("Find USB Port Path\u2026"), {}}; }

ConnPage modbus_rtu_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("modbus_rtu");
    p.fields = serial_fields(QStringLiteral("_rtu_"));
    p.fields.push_back(int_spin("_rtu_unit", "Unit ID:", "unit_id", 1, 247, 1, 1));
    p.rows = field_rows(p);
    // The finder button goes directly below the port, which works because serial_fields puts the
    // port first. field_rows must come after the last push to fields, or the unit ID would have no
    // row.
    p.rows.insert(p.rows.begin() + 1, usb_finder_row());
    p.rows.push_back({RowKind::AddressUtilityButton, -1, QStringLiteral("Device Address Utility\u2026"),
                      QStringLiteral("Read/change this device's OWN slave address over the wire -- for devices that "
                                     "support it (see the dialog's own note). Vendor-specific, not standard Modbus.")});
    return p;
}

ConnPage modbus_tcp_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("modbus_tcp");
    p.fields = {text_field("_tcp_host", "Host / IP:", "host", "127.0.0.1", ""),
                int_spin("_tcp_port", "Port:", "port", 1, 65535, 502, 502),
                int_spin("_tcp_unit", "Unit ID:", "unit_id", 1, 247, 1, 1)};
    p.rows = field_rows(p);
    return p;
}

// Host, port and time-out: the Raw TCP and Pfeiffer pages.
ConnPage tcp_timeout_page(const char* protocol, const char* prefix, int port)
{
    // The prefix keeps the attr names of the two pages apart, although both use the record keys
    // host, port and timeout_s.
    const auto attr = [&](const char* name) { return QByteArray(prefix) + name; };
    ConnPage p;
    p.protocol = QString::fromLatin1(protocol);
    p.fields = {text_field(attr("host").constData(), "Host / IP:", "host", "127.0.0.1", ""),
                int_spin(attr("port").constData(), "Port:", "port", 1, 65535, port, port),
                timeout_spin(attr("timeout").constData(), 2.0)};
    p.rows = field_rows(p);
    return p;
}

ConnPage raw_tcp_page()
{
    return tcp_timeout_page("raw_tcp", "_raw_", 9000);
}

ConnPage pfeiffer_page()
{
    ConnPage p = tcp_timeout_page("pfeiffer_asi35", "_asi_", 2101);
    p.rows.push_back(note_row(QStringLiteral("Add Process Byte rows below with the RS-232 command mnemonic (e.g. "
                                             "\"LE\") in the Offset column -- see the tooltip on that column header.")));
    return p;
}

ConnPage raw_serial_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("raw_serial");
    p.fields = serial_fields(QStringLiteral("_ser_"));
    p.fields.push_back(timeout_spin("_ser_timeout", 1.0));
    p.fields.push_back(terminator_combo(
        "_ser_terminator", "Line ending the device expects after a sent command, and that marks the end of a line it "
                           "sends back. CR (\\r) is the most common for RS-232 ASCII command sets."));
    // Each item pairs the text on show with the data that goes into the record, so the wording can
    // change without touching saved projects, while the data cannot.
    ConnField mode = combo("_ser_mode", "Mode:", "mode", FieldKind::ModeCombo,
                           {{QStringLiteral("Request/Response"), QStringLiteral("request_response")},
                            {QStringLiteral("Continuous / Streaming"), QStringLiteral("streaming")}},
                           QStringLiteral("request_response"), QStringLiteral("request_response"));
    mode.tooltip = QStringLiteral(
        "Request/Response -- the device only replies when sent a command (like a printer or a leak detector): each "
        "Process Byte row's Offset is a command mnemonic, polled on its own schedule below.\n\n"
        "Continuous / Streaming -- the device pushes lines on its own (a scale, barcode scanner, etc. with no request "
        "at all): add one Process Byte row with Offset \"RX\" to receive the latest line as soon as it arrives, "
        "instead of waiting for a poll. Optionally add \"RX_COUNT\" (DINT, +1 on every line, even a repeat of the "
        "same barcode) and \"LINK\" (BOOL, port open and readable -- goes false when a USB scanner is unplugged).");
    // The tooltip has to be set before this line, as the field is moved into the page.
    p.fields.push_back(std::move(mode));
    p.rows = field_rows(p);
    p.rows.insert(p.rows.begin() + 1, usb_finder_row());
    p.rows.push_back(note_row(QStringLiteral(
        "Add Process Byte rows below with the ASCII command in the Offset column (e.g. \"P\"), or \"RX\"/\"TX\" for "
        "the raw receive/send pseudo-tags, \"RX_COUNT\" (DINT, lines received -- detects a repeat scan) and \"LINK\" "
        "(BOOL, port alive) -- see the tooltip on that column header and raw_serial_driver's module docstring.")));
    return p;
}

ConnPage ascii_tcp_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("ascii_tcp");
    ConnField host = text_field("_atcp_host", "Device IP:", "host", "192.168.1.1", "");
    host.tooltip = QStringLiteral("The device's own IP address. Server mode: only connections from this IP are "
                                  "accepted for this device (leave blank to accept any, one device per Port).");
    ConnField port = int_spin("_atcp_port", "Port:", "port", 1, 65535, 9004, 9004);
    port.tooltip = QStringLiteral("Client: the device's port. Server: the port the HMI listens on (must match the "
                                  "device's remote port, e.g. 9004 on a Keyence SR-X).");
    ConnField timeout = timeout_spin("_atcp_timeout", 2.0);
    timeout.tooltip = QStringLiteral("Client mode connect timeout -- a quiet device is never treated as a failure.");
    ConnField terminator = terminator_combo(
        "_atcp_terminator", "Line ending that marks the end of each line the device sends, and is appended to every "
                            "command sent. Keyence readers use CR by default.");
    ConnField mode = combo("_atcp_mode", "Mode:", "mode", FieldKind::ModeCombo,
                           {{QStringLiteral("Client -- HMI connects to the device"), QStringLiteral("client")},
                            {QStringLiteral("Server -- device connects to the HMI"), QStringLiteral("server")}},
                           QStringLiteral("client"), QStringLiteral("client"));
    mode.tooltip = QStringLiteral(
        "Client: the HMI connects to Device IP : Port on the device.\n\n"
        "Server: the HMI listens on Port and the device connects in. A Keyence SR-X set up in Web Navigator "
        "(Computer -> Ethernet -> TCP) works this way: set its \"IP address (Remote 1)\" to this HMI PC's IP and "
        "\"port (Remote 1)\" to Port here. Several devices can share one Port -- Device IP tells them apart.");
    // 0 is the lowest value and the default, and the special text gives it its meaning. A record
    // without the key therefore sends commands down the data connection.
    ConnField cmd = int_spin("_atcp_cmd_port", "Command Port:", "command_port", 0, 65535, 0, 0);
    cmd.special_text = QStringLiteral("Same connection");
    cmd.tooltip = QStringLiteral(
        "Where Write rows (e.g. LON / LOFF) are sent. \"Same connection\" sends them down the data connection. Set a "
        "port to send them to Device IP : that port instead -- a Keyence SR-X in Server mode only accepts commands "
        "on its own command port, 9013.");
    // Key order: host, port, timeout_s, terminator, mode, command_port.
    p.fields = {host, port, timeout, terminator, mode, cmd};
    // The layout starts with the mode, while the fields stay in the order in which
    // flush_connection writes their keys. The rows are therefore looked up by attr instead of
    // taken from field_rows.
    for (const char* attr : {"_atcp_mode", "_atcp_host", "_atcp_port", "_atcp_cmd_port", "_atcp_timeout",
                             "_atcp_terminator"})
        p.rows.push_back(field_row(field_index(p, attr)));
    p.rows.push_back(note_row(QStringLiteral(
        "The device pushes each line on its own (e.g. every barcode read). Add Process Byte rows with Offset \"RX\" "
        "(STRING, the latest line) and optionally \"RX_COUNT\" (DINT, increments on every line, even a repeat of the "
        "same barcode), \"LINK\" (BOOL, device socket open right now). A Write row with a command in Offset sends it "
        "on a true write (e.g. \"LON\"), or use \"ON|OFF\" for a toggle button (e.g. \"LON|LOFF\" starts/stops a "
        "Keyence reader). Put the written value into the command with a placeholder: \"BLOAD,{:02d}\" on an INT Write "
        "row sends \"BLOAD,01\" for 1 (Keyence bank switch) on every change -- map that row to a PLC tag with Auto "
        "Assign Tags to let the PLC pick the bank -- see ascii_tcp_driver.")));
    return p;
}

ConnPage opcua_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("opcua");
    ConnField url = text_field("_opcua_url", "Server URL:", "url", "", "");
    // The Url kind is shown like Text but stored differently: a blank entry goes back to def. Both
    // defaults are set here because text_field takes plain character strings.
    url.kind = FieldKind::Url;
    url.def = DEFAULT_OPCUA_URL;
    url.initial = DEFAULT_OPCUA_URL;
    p.fields = {url};
    p.rows = field_rows(p);
    p.rows.push_back(note_row(QStringLiteral(
        "Add Process Byte rows below with the target's OPC-UA NodeId (e.g. \"ns=2;s=MyTag\") in the Offset column "
        "-- see the tooltip on that column header. To reach another Tornelo device's own OPC-UA Server (Project \u2192 "
        "\"OPC-UA Server\u2026\" there), point Server URL at \"opc.tcp://<that device's IP>:<port>/tornelo/server/\".")));
    return p;
}

// The PLC pages end with what their driver needs installed.
PageRow install_row(const char* text) { return note_row(QString::fromUtf8(text)); }

ConnPage ab_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("ab_plc");
    p.install_note = true;
    p.fields = {text_field("_ab_host", "PLC IP Address:", "host", "192.168.1.1", "192.168.1.1"),
                int_spin("_ab_slot", "Processor Slot:", "slot", 0, 17, 0, 0)};
    p.rows = field_rows(p);
    p.rows.push_back(install_row("Requires: <code>nothing to install</code> -- the Logix (CIP) client is "
                                 "built into Tornelo."));
    return p;
}

ConnPage siemens_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("siemens");
    p.install_note = true;
    p.fields = {text_field("_s7_host", "PLC IP Address:", "host", "192.168.1.1", "192.168.1.1"),
                int_spin("_s7_rack", "Rack:", "rack", 0, 7, 0, 0), int_spin("_s7_slot", "Slot:", "slot", 0, 31, 1, 1)};
    p.rows = field_rows(p);
    p.rows.push_back(install_row("Requires: <code>nothing to install</code> -- the S7 (ISO-on-TCP) client is "
                                 "built into Tornelo."));
    return p;
}

ConnPage mitsubishi_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("mitsubishi");
    p.install_note = true;
    std::vector<ComboItem> series;
    // The items, the default and the initial text come from the same list, so the default is
    // always one of the items. first() needs that list to have at least one entry.
    for (const QString& s : melsec_series())
        series.push_back({s, QString()});
    p.fields = {text_field("_mits_host", "PLC IP Address:", "host", "192.168.1.1", "192.168.1.1"),
                int_spin("_mits_port", "Port:", "port", 1, 65535, 5007, 5007),
                combo("_mits_series", "PLC Series:", "series", FieldKind::TextCombo, series, melsec_series().first(),
                      melsec_series().first())};
    p.rows = field_rows(p);
    p.rows.push_back(install_row("Requires: <code>nothing to install</code> -- the MC protocol (SLMP 3E) "
                                 "client is built into Tornelo."));
    return p;
}

ConnPage ethernet_ip_page()
{
    ConnPage p;
    p.protocol = QStringLiteral("ethernet_ip");
    // 0 must stay inside the range, as it is the value that switches the watchdog off and the one
    // a record without the key shows.
    ConnField watchdog = int_spin("_ei_watchdog", "Device Watchdog (0 = off):", "watchdog_ms", 0, 65535, 0, 0);
    watchdog.suffix = QStringLiteral(" ms");
    watchdog.special_text = QStringLiteral("Off");
    watchdog.tooltip = QStringLiteral(
        "Set this to the device's own communication watchdog time, if it has one (e.g. ELCO: \"Watchdog actual "
        "time\", 1500 ms by default).\n"
        "If the device goes longer than this without a reply to the Runtime, it has probably faulted (e.g. ELCO's "
        "red BF LED) and only a new connection clears it, so the Runtime opens a fresh connection immediately.\n"
        "Must be longer than this device's Poll Interval. 0 = Off.");
    p.fields = {text_field("_ei_host", "Host / IP:", "host", "192.168.1.1", "192.168.1.1"),
                int_spin("_ei_in_instance", "Input Assembly Instance:", "input_instance", 0, 65535, 100, 100),
                int_spin("_ei_in_size", "Input Assembly Size (bytes):", "input_size", 0, 8192, 0, 0),
                int_spin("_ei_out_instance", "Output Assembly Instance (0 = none):", "output_instance", 0, 65535, 0, 0),
                int_spin("_ei_out_size", "Output Assembly Size (bytes):", "output_size", 0, 8192, 0, 0),
                int_spin("_ei_cfg_instance", "Configuration Assembly Instance (0 = none):", "config_instance", 0, 65535,
                         0, 0),
                int_spin("_ei_cfg_size", "Configuration Assembly Size (bytes):", "config_size", 0, 8192, 0, 0),
                watchdog};
    p.rows = field_rows(p);
    // Both rows go in directly after the host, the button above the label, so they stand over the
    // assembly fields that the import fills.
    p.rows.insert(p.rows.begin() + 1,
                  {{RowKind::ImportEdsButton, -1, QStringLiteral("Import EDS\u2026"),
                    QStringLiteral("Pre-fill the Assembly Instance/Size fields below from the device's .eds file, "
                                   "instead of typing them off the datasheet. Process/Configuration Byte rows still "
                                   "need to be added by hand -- most EDS files don't document per-bit meaning, only "
                                   "the printed datasheet does.")},
                   {RowKind::EdsInfoLabel, -1, {}, {}}});
    return p;
}

// Numbers written as text are accepted too. A null, a list or a text that is no number gives
// nullopt, and the spin boxes then show their default.
std::optional<double> to_number(const Value& v)
{
    if (v.is_bool() || v.is_number())
        return v.to_double();
    if (v.is_string())
        return parse_py_float(v.as_string());
    return std::nullopt;
}

// Compares the visible text exactly, including case; the data of an item plays no part.
bool has_item(const ConnField& f, const QString& text)
{
    for (const ComboItem& item : f.items) {
        if (item.text == text)
            return true;
    }
    return false;
}

}  // namespace

// The pages are built on the first call and not changed afterwards, so the pointers from page_for
// stay valid. The order here is the numbering that page_index returns, and whatever lays out the
// pages by that index must follow it.
const std::vector<ConnPage>& connection_pages()
{
    static const std::vector<ConnPage> pages{modbus_rtu_page(), modbus_tcp_page(),   raw_tcp_page(),
                                             ab_page(),         siemens_page(),      mitsubishi_page(),
                                             ethernet_ip_page(), pfeiffer_page(),     raw_serial_page(),
                                             opcua_page(),       ascii_tcp_page()};
    return pages;
}

const ConnPage* page_for(const QString& protocol)
{
    for (const ConnPage& p : connection_pages()) {
        if (p.protocol == protocol)
            return &p;
    }
    return nullptr;
}

// An unknown protocol gives the number of pages, which is one past the last: 11 for the list
// above. The result must be compared with the page count before it is used as an index into the
// pages.
int page_index(const QString& protocol)
{
    const std::vector<ConnPage>& pages = connection_pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].protocol == protocol)
            return int(i);
    }
    return int(pages.size());
}

const QStringList& melsec_series()
{
    static const QStringList series = comms::melsec::mitsubishi_series_names();
    return series;
}

QString translate_legacy_series(const QString& series)
{
    return comms::melsec::current_series_name(series);
}

QString extra_item_text(const Value& stored)
{
    return py_str(stored);
}

// Gives what the widget shows and, as the second part, a value to store in place of the shown
// text. That part is set when a number or text combo holds a value outside its items, so that
// loading and flushing does not replace it with a listed one.
ShownValue shown_value(const ConnField& f, const Dict& connection)
{
    const Value* found = connection.find(f.key);
    // The default applies when the key is missing. A key that is present with a null or an empty
    // text goes on to the switch with that value.
    const Value stored = found ? *found : f.def;
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Url:
    case FieldKind::PortCombo:
        return {py_str(stored), std::nullopt};
    case FieldKind::IntSpin: {
        // For the Modbus TCP port, "502.9" gives 502 and "abc" gives the default, 502. NaN is
        // ruled out first because clamp would let it through, and casting it to an integer is
        // undefined.
        const std::optional<double> n = to_number(stored);
        // int() truncates; a value that is no number shows the default.
        const double d = n && !std::isnan(*n) ? std::trunc(*n) : f.def.to_double().value_or(f.min);
        // Clamping comes before the cast, so even a huge or infinite number fits: a port of 70000
        // shows 65535.
        const double clamped = std::clamp(d, f.min, f.max);
        return {Value(std::int64_t(clamped)), std::nullopt};
    }
    case FieldKind::DoubleSpin: {
        const std::optional<double> n = to_number(stored);
        double d = n && !std::isnan(*n) ? *n : f.def.to_double().value_or(f.min);
        // A stored time-out of 45 shows 30.0, and 1.239 shows 1.24 after the rounding below. A
        // flush stores the number shown, not the one first read.
        d = std::clamp(d, f.min, f.max);
        // The spin box keeps two decimals.
        return {Value(round_ndigits(d, 2)), std::nullopt};
    }
    case FieldKind::IntCombo:
    case FieldKind::TextCombo: {
        // Items are texts, so a stored integer 9600 is turned into "9600" before it is looked up.
        QString text = py_str(stored);
        // The series field is singled out by its attr, so renaming it in mitsubishi_page would
        // send it down the general path, without the translation of old names.
        if (f.attr == u"_mits_series") {
            // A device without a series shows the first one, never the
            // previous device's.
            if (!stored.is_string() || stored.as_string().isEmpty())
                return {f.initial, std::nullopt};
            text = translate_legacy_series(text);
            if (has_item(f, text))
                return {text, std::nullopt};
            // The second part is the translated text, not the stored one, so a flush writes the
            // current name even when the list does not have it.
            return {text, Value(text)};
        }
        if (has_item(f, text))
            return {text, std::nullopt};
        // A stored baud rate of 250000 is not in the list. It shows as "250000" and the integer
        // goes along as the second part, from where stored_value writes it back unchanged.
        return {extra_item_text(stored), stored};
    }
    case FieldKind::ModeCombo: {
        const QString data = py_str(stored);
        for (const ComboItem& item : f.items) {
            if (item.data == data)
                return {data, std::nullopt};
        }
        // Unknown data falls back to the first item and is not carried along, so a flush replaces
        // it. front() requires a mode combo to have at least one item.
        return {f.items.front().data, std::nullopt};
    }
    }
    return {f.initial, std::nullopt};
}

// The way back from shown_value: gives each kind the type its record key holds, whatever type the
// widget delivered.
Value stored_value(const ConnField& f, const ShownValue& shown)
{
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::PortCombo:
        return py_strip(shown.value.to_text());
    case FieldKind::Url: {
        const QString url = py_strip(shown.value.to_text());
        // A blank URL becomes the default, so clearing the field does not store an empty text as
        // it does for a host.
        return url.isEmpty() ? f.def : Value(url);
    }
    case FieldKind::IntSpin:
        // A shown value that is no integer stores the minimum, not the default that shown_value
        // would pick.
        return shown.value.is_int() ? shown.value : Value(std::int64_t(f.min));
    case FieldKind::DoubleSpin:
        return shown.value.to_double().value_or(f.min);
    case FieldKind::IntCombo: {
        // The carried value comes before any parsing, so it keeps its own type. Whoever fills in
        // ShownValue must leave extra empty once another item is picked, or the old value would be
        // written again.
        if (shown.extra)
            return *shown.extra;
        // "9600" is stored as the integer 9600, the type that def has; text that does not read as
        // an integer is stored as it stands.
        if (const std::optional<std::int64_t> n = parse_plain_int(shown.value.to_text()))
            return *n;
        return shown.value;
    }
    case FieldKind::TextCombo:
        return shown.extra ? *shown.extra : Value(shown.value.to_text());
    case FieldKind::ModeCombo:
        return shown.value.to_text();
    }
    return {};
}

// Goes through all pages, not just the one of the device's protocol, so no widget keeps a value
// from the device shown before. As keys are shared, a Modbus TCP record with port 502 also shows
// 502 as the port on the Raw TCP page, in place of that page's own default.
EditorValues load_connection(const Dict& connection)
{
    EditorValues out;
    for (const ConnPage& page : connection_pages()) {
        for (const ConnField& f : page.fields)
            out.insert(f.attr, shown_value(f, connection));
    }
    return out;
}

// Builds a new record from the fields of one page, so keys that belong to other protocols are left
// out. An unknown protocol gives an empty Dict, which a caller should tell apart from a real
// connection before saving it over one.
Dict flush_connection(const QString& protocol, const EditorValues& shown)
{
    Dict out;
    const ConnPage* page = page_for(protocol);
    if (!page)
        return out;
    for (const ConnField& f : page->fields) {
        // A field missing from shown is stored from its initial value, so the record has each key
        // of its page even when the editor delivered just some of them.
        const auto it = shown.constFind(f.attr);
        out.set(f.key, stored_value(f, it != shown.constEnd() ? *it : ShownValue{f.initial, std::nullopt}));
    }
    return out;
}

}  // namespace hmi::data_exchange

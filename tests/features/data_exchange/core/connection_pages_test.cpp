// Load and flush of the connection pages without widgets: every page's
// record byte for byte, protocol switches, clamps, extras and the legacy
// MELSEC series.
#include "features/data_exchange/core/connection_pages.h"

#include "comms/builtin_drivers.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace hmi::data_exchange;

// The round trip the editor makes: stored values are loaded into what the page shows, and then
// written back for the given protocol. Comparing the text also checks the key order and whether a
// number is written as 2.0 or 2.
QString flushed(const QString& protocol, const Dict& stored)
{
    return json_dump_string(flush_connection(protocol, load_connection(stored)), -1);
}

Dict parse(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

// Starting from an empty record, the output consists of defaults alone, so a missing, extra or
// reordered key breaks the comparison.
TEST(ConnectionPages, EveryPageWritesExactlyItsKeysWithTheirDefaults)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"modbus_rtu",
         R"({"serial_port": "COM1", "baudrate": 9600, "parity": "N", "stopbits": 1, "bytesize": 8, "unit_id": 1})"},
        {"modbus_tcp", R"({"host": "127.0.0.1", "port": 502, "unit_id": 1})"},
        {"raw_tcp", R"({"host": "127.0.0.1", "port": 9000, "timeout_s": 2.0})"},
        {"ab_plc", R"({"host": "192.168.1.1", "slot": 0})"},
        {"siemens", R"({"host": "192.168.1.1", "rack": 0, "slot": 1})"},
        {"mitsubishi", R"j({"host": "192.168.1.1", "port": 5007, "series": "iQ-F / FX5 (3E)"})j"},
        {"ethernet_ip",
         R"({"host": "192.168.1.1", "input_instance": 100, "input_size": 0, "output_instance": 0, "output_size": 0, )"
         R"("config_instance": 0, "config_size": 0, "watchdog_ms": 0})"},
        {"pfeiffer_asi35", R"({"host": "127.0.0.1", "port": 2101, "timeout_s": 2.0})"},
        {"raw_serial",
         R"({"serial_port": "COM1", "baudrate": 9600, "parity": "N", "stopbits": 1, "bytesize": 8, )"
         R"("timeout_s": 1.0, "terminator": "CR", "mode": "request_response"})"},
        {"opcua", R"({"url": "opc.tcp://192.168.1.1:4840"})"},
        {"ascii_tcp",
         R"({"host": "192.168.1.1", "port": 9004, "timeout_s": 2.0, "terminator": "CR", "mode": "client", )"
         R"("command_port": 0})"},
        {"profinet", "{}"},
    };
    // The page without settings is covered too: "profinet" has to give an empty object, not the
    // keys of some other page.
    for (const auto& [protocol, expected] : cases)
        EXPECT_EQ(flushed(QString::fromLatin1(protocol), Dict()), QString::fromLatin1(expected)) << protocol;
}

// A PLC page's note must not send the user away for a driver this build
// already has: every such protocol is one a Data Exchange device may name.
TEST(ConnectionPages, ThePlcPagesNotesSayTheirClientIsBuiltIn)
{
    const auto registry = comms::builtin_driver_registry();
    int plc_pages = 0;
    for (const ConnPage& page : connection_pages()) {
        // Pages without a note are skipped, so a new page is checked here as soon as it carries
        // one.
        if (!page.install_note)
            continue;
        ++plc_pages;
        ASSERT_TRUE(registry->is_data_exchange_protocol(page.protocol)) << page.protocol.toStdString();
        ASSERT_FALSE(page.rows.empty());
        // The note is expected in the last row of the page, which is why the rows are checked for
        // being non-empty before back() is called.
        const QString note = page.rows.back().text;
        EXPECT_TRUE(note.startsWith(u"Requires: <code>nothing to install</code>")) << note.toStdString();
        EXPECT_TRUE(note.contains(u"built into Tornelo")) << note.toStdString();
        EXPECT_FALSE(note.contains(u"not supported")) << note.toStdString();
    }
    // Without this count the loop would pass even if no page had a note any more.
    EXPECT_EQ(plc_pages, 3);
}

// Loading fills values for the keys a record has, and flushing picks those the new page uses.
// Shared keys survive a switch, and the rest come from defaults or are dropped.
TEST(ConnectionPages, SwitchingProtocolKeepsSharedKeysAndDropsTheOthers)
{
    const Dict new_device = parse(R"({"host": "127.0.0.1", "port": 502, "unit_id": 1})");
    // Port 502 is carried over although this page would default to 9000; unit_id is dropped and
    // timeout_s is added.
    EXPECT_EQ(flushed(QStringLiteral("raw_tcp"), new_device), u"{\"host\": \"127.0.0.1\", \"port\": 502, \"timeout_s\": 2.0}");
    // The stored host wins over this page's own default of 192.168.1.1.
    EXPECT_EQ(flushed(QStringLiteral("ab_plc"), new_device), u"{\"host\": \"127.0.0.1\", \"slot\": 0}");
    const Dict rtu = parse(R"({"serial_port": "/dev/ttyUSB0", "baudrate": 19200, "parity": "E", "stopbits": 2,
                               "bytesize": 7, "unit_id": 5})");
    // The five serial settings go over unchanged, none of them at its default, and the Modbus
    // unit_id gives way to the three keys of the raw page.
    EXPECT_EQ(flushed(QStringLiteral("raw_serial"), rtu),
              u"{\"serial_port\": \"/dev/ttyUSB0\", \"baudrate\": 19200, \"parity\": \"E\", \"stopbits\": 2, "
              "\"bytesize\": 7, \"timeout_s\": 1.0, \"terminator\": \"CR\", \"mode\": \"request_response\"}");
    // The serial "streaming" mode is no item of the TCP ASCII mode combo: its first item.
    EXPECT_EQ(flushed(QStringLiteral("ascii_tcp"), parse(R"({"mode": "streaming"})")),
              u"{\"host\": \"192.168.1.1\", \"port\": 9004, \"timeout_s\": 2.0, \"terminator\": \"CR\", "
              "\"mode\": \"client\", \"command_port\": 0}");
}

// Values outside a range move to its nearest end: unit_id 0 becomes 1 and 248 becomes 247, port
// 70000 becomes 65535, and a timeout of 60 becomes 30.0. A number stored as text is read, so "3"
// gives 3, while "x" falls back to the default 0.
TEST(ConnectionPages, NumbersAreClampedIntoTheirRanges)
{
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"modbus_tcp", R"({"unit_id": 0, "port": 0})", R"({"host": "127.0.0.1", "port": 1, "unit_id": 1})"},
        {"modbus_tcp", R"({"unit_id": 248, "port": 70000})", R"({"host": "127.0.0.1", "port": 65535, "unit_id": 247})"},
        {"raw_tcp", R"({"timeout_s": 60})", R"({"host": "127.0.0.1", "port": 9000, "timeout_s": 30.0})"},
        {"raw_tcp", R"({"timeout_s": 0.05})", R"({"host": "127.0.0.1", "port": 9000, "timeout_s": 0.1})"},
        {"ab_plc", R"({"slot": 20})", R"({"host": "192.168.1.1", "slot": 17})"},
        {"ab_plc", R"({"slot": "3", "host": " 10.0.0.9 "})", R"({"host": "10.0.0.9", "slot": 3})"},
        {"ab_plc", R"({"slot": "x"})", R"({"host": "192.168.1.1", "slot": 0})"},
    };
    for (const auto& [protocol, stored, expected] : cases)
        EXPECT_EQ(flushed(QString::fromLatin1(protocol), parse(stored)), QString::fromLatin1(expected)) << stored;
}

// A combo shows its known items, but a stored value outside them is neither replaced nor rounded.
// It travels through the page and comes back with its own type.
TEST(ConnectionPages, AValueThatIsNoComboItemIsKeptAsAnExtraItem)
{
    const ConnPage& rtu = *page_for(QStringLiteral("modbus_rtu"));
    const Dict stored = parse(R"({"baudrate": 250000, "parity": "n", "stopbits": 1.5, "serial_port": " COM2 "})");
    const EditorValues shown = load_connection(stored);
    // A shown value pairs the text with the stored value. For an extra item the value is kept, so
    // 250000 is written back as a number and not as the text on screen.
    EXPECT_EQ(shown.value(QStringLiteral("_rtu_baud")), (ShownValue{QStringLiteral("250000"), Value(250000)}));
    EXPECT_EQ(shown.value(QStringLiteral("_rtu_parity")), (ShownValue{QStringLiteral("n"), Value("n")}));
    // The key is not in the record, so the default text is shown with no stored value behind it.
    EXPECT_EQ(shown.value(QStringLiteral("_rtu_bytesize")), (ShownValue{QStringLiteral("8"), std::nullopt}));
    // The lower-case "n" is not turned into the known item "N", and 1.5 stays a fraction. The port
    // name is trimmed, as free text is.
    EXPECT_EQ(json_dump_string(flush_connection(rtu.protocol, shown), -1),
              u"{\"serial_port\": \"COM2\", \"baudrate\": 250000, \"parity\": \"n\", \"stopbits\": 1.5, "
              "\"bytesize\": 8, \"unit_id\": 1}");
    EXPECT_EQ(flushed(QStringLiteral("raw_serial"), parse(R"({"terminator": "ETX"})")).contains(u"\"terminator\": \"ETX\""),
              true);
}

// One older name is mapped to a current item, a current name passes through, and a name that is
// neither stays as stored. An empty or absent series gives the page's default.
TEST(ConnectionPages, TheMelsecSeriesTranslatesLegacyNamesAndNeverCarriesOver)
{
    // Reduces the round trip to the one key under test, so each case below is a stored text and
    // its result.
    const auto series = [](const char* stored) {
        return flush_connection(QStringLiteral("mitsubishi"), load_connection(parse(stored))).get(u"series");
    };
    EXPECT_EQ(series(R"j({"series": "iQ-R / iQ-F (3E)"})j"), Value("iQ-R (3E)"));
    EXPECT_EQ(series(R"j({"series": "Q / L (3E)"})j"), Value("Q / L (3E)"));
    EXPECT_EQ(series(R"({"series": "FX3U"})"), Value("FX3U"));
    EXPECT_EQ(series(R"({"series": ""})"), Value("iQ-F / FX5 (3E)"));
    EXPECT_EQ(series("{}"), Value("iQ-F / FX5 (3E)"));
}

// Trimming comes first, so a URL of blanks counts as empty and yields the default address.
TEST(ConnectionPages, UrlsAndHostsAreTrimmedAndABlankUrlIsTheDefault)
{
    EXPECT_EQ(flushed(QStringLiteral("opcua"), parse(R"({"url": "   "})")), u"{\"url\": \"opc.tcp://192.168.1.1:4840\"}");
    EXPECT_EQ(flushed(QStringLiteral("opcua"), parse(R"({"url": " opc.tcp://h:4841 "})")), u"{\"url\": \"opc.tcp://h:4841\"}");
    // A TCP ASCII server accepting any device keeps its empty host.
    EXPECT_EQ(flush_connection(QStringLiteral("ascii_tcp"), load_connection(parse(R"({"host": "", "mode": "server"})")))
                  .get(u"host"),
              Value(""));
}

// The positions are fixed numbers, so adding or moving a page shows up here. An unknown protocol
// lands on the same page as "profinet", 11, rather than on an invalid index.
TEST(ConnectionPages, PagesAreFoundByKeyNotByComboOrder)
{
    EXPECT_EQ(page_index(QStringLiteral("opcua")), 9);
    EXPECT_EQ(page_index(QStringLiteral("ascii_tcp")), 10);
    EXPECT_EQ(page_index(QStringLiteral("profinet")), 11);
    EXPECT_EQ(page_index(QStringLiteral("nonsense")), 11);
}

}  // namespace
}  // namespace hmi::test

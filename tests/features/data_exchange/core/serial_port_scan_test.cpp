// The serial port scan's reading of a panel's output, its choice of the path
// to configure, and the scan of this PC from a port listing and a sysfs tree.
#include "features/data_exchange/core/serial_port_scan.h"

#include "core/record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::data_exchange {
namespace {

// Checks the reading of scan output, the local listing and the sysfs lookup on invented input, so
// no adapter or panel is needed. Panel tests build tab-separated NODE and LINK text, pass it to
// parse_scan_output and compare the summary, where one string per port covers the order, the
// chosen path and the note together. The local test hands scan_local a ready listing, and the
// sysfs test points the lookup at a temporary tree. No state is shared between tests.
QString node_line(const QString& node, const QString& vid = "0403", const QString& pid = "6001",
                  const QString& serial = "A1")
{
    // Eight fields, with maker, product and socket fixed. An empty serial still keeps its tab, so
    // the socket stays in the last place.
    return "NODE\t" + node + "\t" + vid + "\t" + pid + "\tFTDI\tFT232R\t" + serial + "\t1-1.3\n";
}

// node -> recommended | note, one line per record, in result order.
QStringList summary(const List& ports)
{
    // A port without a note ends in a bare bar, as in "/dev/ttyUSB10>/dev/serial/by-id/usb-Q|".
    QStringList out;
    for (const Value& p : ports)
        out << str(p, u"node") + u'>' + str(p, u"recommended") + u'|' + str(p, u"note");
    return out;
}

TEST(SerialPortScan, TheScriptIsTheOnePanelsRun)
{
    // The length catches an insertion or deletion anywhere in the script, including the parts not
    // compared below. A deliberate change of length has to change this number too.
    EXPECT_EQ(SCAN_SCRIPT.size(), 713);
    // When nothing matches, sh leaves a pattern such as /dev/ttyUSB* as it stands; the -e test
    // skips that literal name.
    EXPECT_TRUE(SCAN_SCRIPT.startsWith("\nfor n in /dev/ttyUSB* /dev/ttyACM*; do\n  [ -e \"$n\" ] || continue\n"));
    EXPECT_TRUE(SCAN_SCRIPT.contains("  printf 'NODE\\t%s\\t%s\\t%s\\t%s\\t%s\\t%s\\t%s\\n' \"$n\""));
    EXPECT_TRUE(SCAN_SCRIPT.endsWith("  printf 'LINK\\t%s\\t%s\\n' \"$l\" \"$(readlink -f \"$l\")\"\ndone\n"));
}

TEST(SerialPortScan, RecordsAndTheirLinks)
{
    EXPECT_TRUE(parse_scan_output("").empty());
    // A vendor id without a product id gives an empty pair, not "0403:".
    EXPECT_EQ(str(Value(new_found_port("/dev/ttyUSB0", "0403", "")), u"vid_pid"), u"");
    const Dict full = new_found_port("/dev/ttyUSB0", "0403", "6001", "M", "P", "S", "1-2");
    // The list comparison fixes the order of the keys as well as their names.
    EXPECT_EQ(full.keys(), QStringList({"node", "vid_pid", "manufacturer", "product", "serial", "usb_port", "by_id",
                                        "by_path", "recommended", "note"}));
    EXPECT_EQ(str(Value(full), u"vid_pid"), u"0403:6001");

    // The ttyACM0 line has eight fields only while its closing tabs are kept, and it ends in \r\n.
    // The ghost link points to a node that no NODE line named, and the garbage line has no known
    // tag.
    const QString text =
        node_line("/dev/ttyUSB2", "1a86", "7523", "") +
        "NODE\t/dev/ttyUSB0\t0403\t6001\tFT\tDI\tP\tX\t1-1\n"  // 9 fields: skipped
        + node_line("/dev/ttyUSB10", "aaaa", "bbbb", "Z") + node_line("/dev/ttyUSB10", "0403", "6001", "Q")  // replaced
        + "NODE\t/dev/ttyACM0\t\t\t\t\t\t\r\n"
          "LINK\t/dev/serial/by-path/z-port0\t/dev/ttyUSB2\n"
          "LINK\t/dev/serial/by-path/a-port0\t/dev/ttyUSB2\n"
          "LINK\t/dev/serial/by-id/usb-Q\t/dev/ttyUSB10\n"
          "LINK\t/dev/other/thing\t/dev/ttyUSB10\n"
          "LINK\t/dev/serial/by-id/ghost\t/dev/ttyUSB7\n"
          "garbage line\n";
    const List ports = parse_scan_output(text);
    // Nodes are sorted as text, so ttyUSB10 comes before ttyUSB2. The skipped ttyUSB0 is missing,
    // and the ghost link created no port for ttyUSB7. Of the two by-path links to ttyUSB2, a-port0
    // is the one kept.
    EXPECT_EQ(summary(ports),
              QStringList({"/dev/ttyACM0>/dev/ttyACM0|No stable path available -- this name can change after a reboot.",
                           "/dev/ttyUSB10>/dev/serial/by-id/usb-Q|",
                           "/dev/ttyUSB2>/dev/serial/by-path/a-port0|No adapter ID available -- keep this one in the "
                           "same USB socket."}));
    // The second NODE line for ttyUSB10 replaced the first, so the serial is Q and not Z.
    EXPECT_EQ(str(ports[1], u"serial"), u"Q");
    EXPECT_EQ(str(ports[1], u"by_path"), u"/dev/other/thing");  // not by-id: a socket path
    EXPECT_EQ(str(ports[0], u"vid_pid"), u"");
    EXPECT_EQ(str(ports[2], u"usb_port"), u"1-1.3");
}

TEST(SerialPortScan, IdenticalAdaptersGoBySocketAndChannelsKeepTheirIds)
{
    // Three adapters share 0403:6001 and have no serial. ttyUSB0 has a by-id link, but that name
    // cannot tell it from its twins, so its by-path link is expected. ttyUSB3 has no link and
    // falls back to its own node.
    QString text = node_line("/dev/ttyUSB0", "0403", "6001", "") + node_line("/dev/ttyUSB1", "0403", "6001", "") +
                   node_line("/dev/ttyUSB3", "0403", "6001", "") +
                   "LINK\t/dev/serial/by-id/usb-FTDI\t/dev/ttyUSB0\n"
                   "LINK\t/dev/serial/by-path/p0\t/dev/ttyUSB0\n"
                   "LINK\t/dev/serial/by-path/p1\t/dev/ttyUSB1\n";
    // The four channels share vendor, product and serial, yet each has its own by-id link, so
    // these stay usable. For ch = 2 the node is /dev/ttyUSB12 and the link ends in quad-if02.
    for (int ch = 0; ch < 4; ++ch)
        text += node_line(QStringLiteral("/dev/ttyUSB%1").arg(10 + ch), "0403", "6011", "QUAD") +
                QStringLiteral("LINK\t/dev/serial/by-id/quad-if0%1\t/dev/ttyUSB%2\n").arg(ch).arg(10 + ch);
    const QString same = "Same ID as another adapter -- keep each one in its own USB socket.";
    const QString none = "No stable path available -- this name can change after a reboot.";
    EXPECT_EQ(summary(parse_scan_output(text)),
              QStringList({"/dev/ttyUSB0>/dev/serial/by-path/p0|" + same, "/dev/ttyUSB1>/dev/serial/by-path/p1|" + same,
                           "/dev/ttyUSB10>/dev/serial/by-id/quad-if00|", "/dev/ttyUSB11>/dev/serial/by-id/quad-if01|",
                           "/dev/ttyUSB12>/dev/serial/by-id/quad-if02|", "/dev/ttyUSB13>/dev/serial/by-id/quad-if03|",
                           "/dev/ttyUSB3>/dev/ttyUSB3|" + none}));
}

TEST(SerialPortScan, ThisPcListsOnlyUsbPortsByName)
{
    std::vector<LocalPortInfo> listing(3);
    // The ids are numbers here: 1027 is 0x0403 and 24577 is 0x6001, and they must come back as
    // four hex digits each, "0403:6001". The product is empty, so the description takes its place.
    listing[0] = {"COM3", 1027, 24577, "FTDI", "", "USB Serial Port", "A9", "1-1.2"};
    // No vendor or product id, so this port is left out as not USB.
    listing[1] = {"COM1", std::nullopt, std::nullopt, "", "", "Communications Port", "", ""};
    listing[2] = {"COM10", 0x1a86, 0x7523, "", "CH340", "desc", "", ""};
    const List ports = scan_local(listing);
    ASSERT_EQ(ports.size(), 2);
    // Text order again: COM10 sorts before COM3.
    EXPECT_EQ(str(ports[0], u"node"), u"COM10");
    EXPECT_EQ(str(ports[0], u"product"), u"CH340");
    // A local port has no by-id or by-path link, so its own name is recommended, without a note.
    EXPECT_EQ(Value(ports[1]), Value(Dict{{"node", Value("COM3")}, {"vid_pid", Value("0403:6001")},
                                          {"manufacturer", Value("FTDI")}, {"product", Value("USB Serial Port")},
                                          {"serial", Value("A9")}, {"usb_port", Value("1-1.2")},
                                          {"by_id", Value("")}, {"by_path", Value("")},
                                          {"recommended", Value("COM3")}, {"note", Value("")}}));
}

TEST(SerialPortScan, TheUsbSocketComesFromTheSysfsTree)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Follows the shape of sysfs: 1-1.3 is the USB device and 1-1.3:1.0 one of its interfaces. The
    // socket is the name of the device directory, which holds idVendor, not that of the interface.
    const QString usb = root.path() + "/devices/pci0000:00/usb1/1-1/1-1.3";
    ASSERT_TRUE(QDir().mkpath(usb + "/1-1.3:1.0/ttyUSB0"));
    QFile vid(usb + "/idVendor");
    ASSERT_TRUE(vid.open(QIODevice::WriteOnly));
    vid.write("0403\n");
    vid.close();
    ASSERT_TRUE(QDir().mkpath(root.path() + "/class/tty/ttyUSB0"));
    // The class entry reaches the USB tree only through this link, so the lookup has to resolve it
    // before it looks at parent directories.
    ASSERT_TRUE(QFile::link(usb + "/1-1.3:1.0", root.path() + "/class/tty/ttyUSB0/device"));
    // A port with a device entry but no USB device above it must give an empty socket, just like a
    // name with no entry at all.
    ASSERT_TRUE(QDir().mkpath(root.path() + "/class/tty/ttyS0/device"));
    // The full /dev path and the bare name are both accepted.
    EXPECT_EQ(sysfs_usb_location("/dev/ttyUSB0", root.path()), u"1-1.3");
    EXPECT_EQ(sysfs_usb_location("ttyS0", root.path()), u"");
    EXPECT_EQ(sysfs_usb_location("ttyNONE", root.path()), u"");
}

}  // namespace
}  // namespace hmi::data_exchange

/*
 * Finds USB serial adapters and builds one record for each, either from a port listing of this PC
 * or from the text a shell script prints on a panel. The remote path runs SCAN_SCRIPT over SSH,
 * parses its NODE and LINK lines, joins links to nodes by resolved path, and then picks a
 * recommended path per adapter. The local path only converts and sorts, so its records keep the
 * node as the recommendation. PortScanThread runs one of the two scans and turns its result or
 * exception into a signal.
 */
#include "features/data_exchange/core/serial_port_scan.h"

#include "core/record.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace hmi::data_exchange {

// The parser depends on this output: NODE with seven tab-separated values, or LINK with a link and
// its resolved target. A glob without a match stays as literal text, which the -e tests skip. The
// while loop climbs from the tty's device directory until idVendor is found or the path is used
// up, in which case the USB values are printed empty.
const QString SCAN_SCRIPT = QStringLiteral(
    "\n"
    "for n in /dev/ttyUSB* /dev/ttyACM*; do\n"
    "  [ -e \"$n\" ] || continue\n"
    "  d=$(readlink -f \"/sys/class/tty/${n##*/}/device\")\n"
    "  while [ -n \"$d\" ] && [ ! -e \"$d/idVendor\" ]; do d=${d%/*}; done\n"
    "  vid=; pid=; mfr=; prod=; ser=; usb=\n"
    "  if [ -n \"$d\" ]; then\n"
    "    vid=$(cat \"$d/idVendor\" 2>/dev/null)\n"
    "    pid=$(cat \"$d/idProduct\" 2>/dev/null)\n"
    "    mfr=$(cat \"$d/manufacturer\" 2>/dev/null)\n"
    "    prod=$(cat \"$d/product\" 2>/dev/null)\n"
    "    ser=$(cat \"$d/serial\" 2>/dev/null)\n"
    "    usb=${d##*/}\n"
    "  fi\n"
    "  printf 'NODE\\t%s\\t%s\\t%s\\t%s\\t%s\\t%s\\t%s\\n' \"$n\" \"$vid\" \"$pid\" \"$mfr\" \"$prod\" \"$ser\" \"$usb\"\n"
    "done\n"
    "for l in /dev/serial/by-id/* /dev/serial/by-path/*; do\n"
    "  [ -e \"$l\" ] || continue\n"
    "  printf 'LINK\\t%s\\t%s\\n' \"$l\" \"$(readlink -f \"$l\")\"\n"
    "done\n");

namespace {

QString text_of(const Value& port, QStringView key)
{
    return str(port, key);
}

List sorted_by_node(std::vector<Dict> records)
{
    // Nodes compare as text, not by number, so /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::stable_sort(records.begin(), records.end(), [](const Dict& a, const Dict& b) {
        return text_of(Value(a), u"node") < text_of(Value(b), u"node");
    });
    List out;
    for (Dict& d : records)
        out.append(Value(std::move(d)));
    return out;
}

}  // namespace

Dict new_found_port(const QString& node, const QString& vid, const QString& pid, const QString& manufacturer,
                    const QString& product, const QString& serial, const QString& usb_port)
{
    return Dict{{QStringLiteral("node"), Value(node)},
                {QStringLiteral("vid_pid"), Value(!vid.isEmpty() && !pid.isEmpty() ? vid + u':' + pid : QString())},
                {QStringLiteral("manufacturer"), Value(manufacturer)},
                {QStringLiteral("product"), Value(product)},
                {QStringLiteral("serial"), Value(serial)},
                {QStringLiteral("usb_port"), Value(usb_port)},
                {QStringLiteral("by_id"), Value(QString())},
                {QStringLiteral("by_path"), Value(QString())},
                {QStringLiteral("recommended"), Value(node)},
                {QStringLiteral("note"), Value(QString())}};
}

List parse_scan_output(const QString& text)
{
    QMap<QString, Dict> by_node;
    std::vector<std::pair<QString, QString>> links;
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : text.split(line_break)) {
        const QStringList f = line.split(u'\t');
        // The counts include the keyword. Empty values still count, because split keeps empty
        // parts, while a tab inside a product name makes nine parts and the line is ignored. A
        // node reported twice keeps the later record.
        if (f.size() == 8 && f[0] == u"NODE")
            by_node.insert(f[1], new_found_port(f[1], f[2], f[3], f[4], f[5], f[6], f[7]));
        else if (f.size() == 3 && f[0] == u"LINK")
            links.emplace_back(f[1], f[2]);
    }
    // Sorting makes the choice repeatable: when several links of one kind lead to the same node,
    // the first in text order is kept by the isEmpty test below.
    std::sort(links.begin(), links.end());
    for (const auto& link : links) {
        auto it = by_node.find(link.second);
        // A link may point at a serial device that had no NODE line; it is dropped.
        if (it == by_node.end())
            continue;
        const QString key = link.first.startsWith(u"/dev/serial/by-id/") ? QStringLiteral("by_id")
                                                                          : QStringLiteral("by_path");
        if (text_of(Value(*it), key).isEmpty())
            it->set(key, Value(link.first));
    }
    std::vector<Dict> records(by_node.begin(), by_node.end());
    List out = sorted_by_node(std::move(records));
    choose_recommended(out);
    return out;
}

void choose_recommended(const List& ports)
{
    // Identical adapters share one by-id name that udev gives to only one of
    // them: a group with a missing by-id has to go by socket instead.
    QMap<std::pair<QString, QString>, std::vector<Dict>> groups;
    for (const Value& p : ports)
        if (p.is_dict())
            groups[{text_of(p, u"vid_pid"), text_of(p, u"serial")}].push_back(p.as_dict());
    for (auto g = groups.begin(); g != groups.end(); ++g) {
        std::vector<Dict>& members = g.value();
        // One member without a by-id link makes the whole group ambiguous. With two adapters of
        // equal ID and serial, where only the first has a link, both get their by-path name, since
        // the shared link could lead to either of them.
        const bool ambiguous = std::any_of(members.begin(), members.end(),
                                           [](const Dict& d) { return text_of(Value(d), u"by_id").isEmpty(); });
        for (Dict& d : members) {
            if (!ambiguous) {
                d.set(QStringLiteral("recommended"), d.get(u"by_id"));
                continue;
            }
            const QString by_path = text_of(Value(d), u"by_path");
            if (!by_path.isEmpty()) {
                d.set(QStringLiteral("recommended"), Value(by_path));
                d.set(QStringLiteral("note"),
                      Value(members.size() > 1
                                ? QStringLiteral("Same ID as another adapter -- keep each one in its own USB socket.")
                                : QStringLiteral("No adapter ID available -- keep this one in the same USB socket.")));
            } else {
                d.set(QStringLiteral("recommended"), d.get(u"node"));
                d.set(QStringLiteral("note"),
                      Value(QStringLiteral("No stable path available -- this name can change after a reboot.")));
            }
        }
    }
}

List scan_local(const std::vector<LocalPortInfo>& ports)
{
    // Pads to four lowercase hex digits, the form sysfs uses for idVendor, so 0x403 becomes
    // "0403".
    const auto hex4 = [](std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); };
    std::vector<Dict> records;
    for (const LocalPortInfo& p : ports) {
        // A port without a vendor ID is taken as not being on USB.
        if (!p.vendor_id)
            continue;
        records.push_back(new_found_port(p.port_name, hex4(*p.vendor_id),
                                         p.product_id ? hex4(*p.product_id) : QString(), p.manufacturer,
                                         !p.product.isEmpty() ? p.product : p.description, p.serial_number,
                                         p.location));
    }
    return sorted_by_node(std::move(records));
}

QString sysfs_usb_location(const QString& port_name, const QString& sysfs_root)
{
    const QString name = port_name.section(u'/', -1);
    if (name.isEmpty())
        return QString();
    // The canonical path resolves the class symlink into the real device tree, where parent
    // directories are the USB hierarchy. It is empty when the port does not exist, and the loop is
    // then skipped.
    QString dir = QFileInfo(sysfs_root + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
                      .canonicalFilePath();
    const QString root = QFileInfo(sysfs_root).canonicalFilePath();
    // Climbs one directory per turn and stops at the sysfs root. For .../1-2/1-2:1.0/ttyUSB0 the
    // first directory holding idVendor is 1-2, so "1-2" is returned.
    while (!dir.isEmpty() && dir != root && dir.startsWith(root)) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return dir.section(u'/', -1);
        dir = dir.section(u'/', 0, -2);
    }
    return QString();
}

}  // namespace hmi::data_exchange

namespace hmi::data_exchange {

List scan_remote(const QString& host, int port, const QString& username, const QString& password,
                 const comms::ssh::SshOptions& options)
{
    const QByteArray out = comms::ssh::run_remote_command({host, port, username, password}, SCAN_SCRIPT, options);
    return parse_scan_output(QString::fromUtf8(out));
}

PortScanThread::PortScanThread(std::optional<Dict> remote_args, LocalScan local, RemoteScan remote)
    : _remote_args(std::move(remote_args)), _local(std::move(local)), _remote(std::move(remote))
{
}

void PortScanThread::run()
{
    // An exception leaving run() would end the program, so every failure becomes a signal. An
    // empty scan function is covered too, since calling it throws std::bad_function_call.
    try {
        List ports;
        if (_remote_args && !_remote_args->empty()) {
            const Value a(*_remote_args);
            // The port falls back to 22, the standard SSH port, when the arguments do not give
            // one.
            ports = _remote(str(a, u"host"), int(integer(a, u"port", 22)), str(a, u"username"), str(a, u"password"));
        } else {
            ports = _local();
        }
        emit finished_ok(ports);
    } catch (const comms::ssh::HostKeyChangedError& e) {
        emit host_key_changed(QString::fromUtf8(e.what()));
    } catch (const comms::ssh::DeviceDeployError& e) {
        emit finished_err(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        emit finished_err(QStringLiteral("Scan failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        emit finished_err(QStringLiteral("Scan failed: unknown error"));
    }
}

}  // namespace hmi::data_exchange

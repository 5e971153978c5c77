// The serial port scan: the USB serial adapters of this PC or of a Linux
// panel, each with the device path a serial device should be configured
// with so that it still reaches the same adapter after a reboot or a move
// to another socket. Only what the system reports is read; no port is
// opened.
//
// A found port is a record of ten texts: node, vid_pid, manufacturer,
// product, serial, usb_port, by_id, by_path, recommended, note.
#pragma once

#include "core/value.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::data_exchange {

// The script a panel runs over SSH; it prints NODE and LINK lines.
extern const QString SCAN_SCRIPT;

Dict new_found_port(const QString& node, const QString& vid = QString(), const QString& pid = QString(),
                    const QString& manufacturer = QString(), const QString& product = QString(),
                    const QString& serial = QString(), const QString& usb_port = QString());

// The records of a panel's scan output, recommended paths chosen, sorted by node.
List parse_scan_output(const QString& text);
// Sets recommended and note of every record in place.
void choose_recommended(const List& ports);

// One entry of this PC's port listing.
struct LocalPortInfo {
    QString port_name;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    QString manufacturer;
    QString product;
    QString description;
    QString serial_number;
    QString location;
};

// The USB adapters of a port listing, sorted by node; ports not on USB are
// left out.
List scan_local(const std::vector<LocalPortInfo>& ports);

// The USB socket of a tty from sysfs: the name of the first directory above
// <sysfs_root>/class/tty/<name>/device that holds idVendor; empty when none.
QString sysfs_usb_location(const QString& port_name, const QString& sysfs_root = QStringLiteral("/sys"));

}  // namespace hmi::data_exchange

#include "comms/ssh/ssh_session.h"

#include <QThread>

#include <functional>

namespace hmi::data_exchange {

// The panel's adapters: one SSH connection, the scan script as its one
// command, the output read as UTF-8 (bad bytes become U+FFFD). Throws what
// the SSH session throws; the connection is closed either way.
List scan_remote(const QString& host, int port, const QString& username, const QString& password,
                 const comms::ssh::SshOptions& options = {});

// One scan away from the GUI thread; emits exactly one of its three result
// signals, then QThread::finished.
class PortScanThread : public QThread {
    Q_OBJECT
public:
    using LocalScan = std::function<List()>;
    using RemoteScan = std::function<List(const QString& host, int port, const QString& username,
                                          const QString& password)>;
    // `remote_args` (host, port, username, password) scans a panel; none or
    // an empty map scans this PC.
    PortScanThread(std::optional<Dict> remote_args, LocalScan local, RemoteScan remote);

signals:
    void finished_ok(const hmi::List& ports);
    void finished_err(const QString& text);
    void host_key_changed(const QString& text);

protected:
    void run() override;

private:
    std::optional<Dict> _remote_args;
    LocalScan _local;
    RemoteScan _remote;
};

}  // namespace hmi::data_exchange

// The tags every Data Exchange device offers without setup:
//
//   {Device}.Connected   BOOL  the device is healthy right now (read-only)
//   {Device}.Reconnect   BOOL  a written FALSE->TRUE edge drops and re-opens
//                              its connection; reads FALSE
//   {Device}.Status      DINT  EtherNet/IP devices: the Identity status word
//   {Device}.Faulted     BOOL  EtherNet/IP devices: that word reports a fault
//
// {Device} is the device's tag-name prefix (sanitize_device_prefix of its
// name, or of its id when it has no name). Values are pushed through the
// receive path only when they change; writes are taken by the write path
// before anything is cached or sent.
//
// Two devices whose names give the same prefix cannot both own its tags: the
// first in the list keeps them, the later one gets none, and conflicts()
// names both so the user can rename one.
//
// Runs on the owner's thread; the device manager's state is read without
// touching the network.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace hmi::comms {
class DeviceIOManager;
}

namespace hmi {

class TagRouter;

class DevicePseudoTags {
public:
    struct Device {
        QString device_id;
        QString label;   // the record's name, its id when it has none
        QString prefix;
        bool ethernet_ip = false;
        bool has_tags = true;  // false for the later device of a shared prefix
    };

    DevicePseudoTags(TagRouter& router, comms::DeviceIOManager* devices);

    // Reads the project's device list (every record, enabled or not).
    void set_devices(const List& modules);
    void set_device_io(comms::DeviceIOManager* devices) { devices_ = devices; }
    const std::vector<Device>& devices() const { return devices_list_; }
    // One warning per shared prefix, ready to show; empty when none.
    const QStringList& conflicts() const { return conflicts_; }
    // The label of a device id, the id itself when unknown.
    QString label(const QString& device_id) const;

    // The pseudo-tag records (name, data_type, plc_address, array_dim,
    // description) of every device that owns tags, in device-list order.
    List device_connection_tags() const;
    // Device id -> (status tag, faulted tag), EtherNet/IP devices only.
    QHash<QString, std::pair<QString, QString>> device_status_tag_names() const;

    // True for every pseudo-tag name of the configured devices.
    bool is_pseudo_tag(const QString& tag) const { return names_.contains(tag); }
    // The write path's gate: true when the write is taken here.
    bool handle_read_only_device_tag_write(const QString& tag) const;
    bool handle_device_reconnect_write(const QString& tag, const Value& value);

    // Pushes changed .Status/.Faulted values (every system-data tick).
    void sync_device_status_tags();
    // Pushes changed .Connected values; with `simulated`, every device
    // counts as connected.
    void sync_device_connection_tags(bool simulated);
    // True when any configured device is not healthy (no devices: false).
    bool any_disconnected() const;

    // Forget what was pushed, so the next sync pushes everything again.
    void forget_status_memory() { status_prev_.clear(); }
    void forget_connection_memory() { conn_prev_.clear(); }

private:
    enum class Kind : std::uint8_t { Connected, Reconnect, Status, Faulted };
    struct Name {
        Kind kind;
        int device;  // index into devices_list_
    };

    TagRouter& router_;
    comms::DeviceIOManager* devices_ = nullptr;
    std::vector<Device> devices_list_;
    QHash<QString, Name> names_;
    QHash<QString, QString> labels_;
    QStringList conflicts_;

    QHash<QString, bool> conn_prev_;           // device id -> .Connected last pushed
    QHash<QString, Value> status_prev_;        // tag -> .Status/.Faulted last pushed
    QHash<QString, bool> reconnect_cmd_prev_;  // .Reconnect tag -> truth last written
};

}  // namespace hmi

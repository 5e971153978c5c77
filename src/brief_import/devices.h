// Data Exchange devices from a project brief, in the record shape the Data
// Exchange dialog saves: a Modbus RTU remote I/O station carrying the
// brief's digital points, a fixed-mount barcode reader over ASCII TCP and an
// EtherNet/IP device with the caller's fields; their device tags and the
// project-wide "IO_Mapping" routine.
#pragma once

#include "brief_import/io_points.h"
#include "core/value.h"
#include "logic/codegen/known_tags.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace hmi::brief {

// "dev_" and the first 8 hexadecimal digits of the name's version-5 UUID in
// the DNS namespace: the same name always gives the same id, so a rebuild
// from a later brief revision keeps every device's id.
QString device_id_for(const QString& name);

// Whether a device row's `port_unit` is given: any number (0 as well), or a
// value that is not null, false or the empty text.
bool port_unit_given(const Value& port_unit);
// The Modbus unit id of a device row's `port_unit`: not given means "1";
// the text (a number's text form) after the last "/", trimmed, read as a
// whole number; 1 when that reading fails (so 3.0 gives 1, 0 and text "0"
// give 0).
std::int64_t port_unit(const Value& port_unit);

// What devices named `a` and `b` would share, as "tag prefix 'RIO_1'" or
// "device id 'dev_...'", or empty when they share neither: their tags would
// be one set (prefixes equal in any letter case), or their records one
// device.
QString shared_device_key(const QString& a, const QString& b);

// Whether a number is a TCP port a device can be reached on: 1 to 65535.
// The brief build and the AI builder's device tool both hold a device's
// port to it.
bool is_tcp_port(std::int64_t port);

// A ByteMapField with its 13 keys in order; an absent or empty bit map is a
// new empty map on every call, a given one is stored itself.
Dict pb(const QString& name, const Value& offset, std::int64_t length, const QString& dtype, const QString& kind,
        const QString& direction, const QString& desc = QString(), const Dict& bits = Dict(),
        const Dict& bit_dir = Dict());

// One Modbus RTU device for a brief device row (`name` required: BriefKeyError):
// its DI points as one packed Discrete Input field, its DO points as one
// packed Coil field, both from 0 in I/O-list order, each bit assigned to its
// point's tag. Points are the device's when their `device` equals the
// trimmed name exactly.
Dict modbus_rtu_module(const Dict& dev_row, const std::vector<IoPoint>& points, const QString& serial_port,
                       std::int64_t baudrate = 9600, std::int64_t poll_ms = 100);
// A barcode reader that dials the panel (server mode) on `port` and takes
// its trigger on `command_port`; the name is used as given.
Dict srx_module(const QString& name, const QString& reader_ip, std::int64_t port = 9004,
                std::int64_t command_port = 9013);
// An EtherNet/IP device holding `fields` itself as its process_bytes.
Dict ethernet_ip_module(const QString& name, const QString& host, std::int64_t in_size, std::int64_t out_size,
                        const List& fields, std::int64_t input_instance = 100, std::int64_t output_instance = 150,
                        std::int64_t poll_ms = 100);

// Moves the only bit or element mapping of each length-1 process field into
// mapped_tag / assign_direction (the array pair last), so the field's plain
// device tag is bridged. Changes the record in place and returns it.
Dict normalize_single_points(const Dict& module);

// The device tags of every module, in module order (generate_tags_for_module
// over the list so far: a later module with the same device_id replaces the
// earlier one's tags). Passes the generator's errors on.
List device_tags(const List& modules);

// The "IO_Mapping" routine of all modules (normalised in place first).
// Passes on the generator's error when no field is mapped.
Dict io_mapping_routine(const List& modules, const logic::codegen::KnownTags& known, std::int64_t routine_id);

}  // namespace hmi::brief

/*
 * Holds the default records of the process equipment widgets and the choice lists for their
 * shapes, directions and write modes. Tables and lists are built on first use as function-local
 * statics and returned by reference, so a caller must copy one before changing it. The tables
 * repeat some texts of the lists as defaults, so a renamed choice has to be changed in both
 * places. Reading a valve's write mode has a function of its own, because older records express it
 * through another key.
 */
#include "project/equipment_widget_records.h"

namespace hmi {

namespace {

// The conveyor, pipe and piston lists all return this one object, so a direction added here is
// offered for the three of them at once. Give a widget its own list before adding a direction that
// the others cannot take.
const QStringList& horizontal_vertical()
{
    static const QStringList list{QStringLiteral("Horizontal"), QStringLiteral("Vertical")};
    return list;
}

}  // namespace

const KeyTable& conveyor_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 180},
        {QStringLiteral("h"), 60},
        {QStringLiteral("label"), QStringLiteral("Conveyor")},
        {QStringLiteral("direction"), QStringLiteral("Horizontal")},
        {QStringLiteral("belt_width"), 30},
        {QStringLiteral("color_idle"), QStringLiteral("#94a3b8")},
        {QStringLiteral("color_running"), QStringLiteral("#3a4a63")},
        {QStringLiteral("color_chevron"), QStringLiteral("#fbbf24")},
    };
    return table;
}

const KeyTable& pipe_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 160},
        {QStringLiteral("h"), 40},
        {QStringLiteral("label"), QStringLiteral("Pipe")},
        {QStringLiteral("direction"), QStringLiteral("Horizontal")},
        {QStringLiteral("pipe_width"), 10},
        {QStringLiteral("color_idle"), QStringLiteral("#94a3b8")},
        {QStringLiteral("color_flowing"), QStringLiteral("#2ea8e8")},
    };
    return table;
}

const KeyTable& motor_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 100},
        {QStringLiteral("h"), 110},
        {QStringLiteral("label"), QStringLiteral("Motor")},
        {QStringLiteral("motor_shape"), QStringLiteral("Circular")},
        {QStringLiteral("color_stopped"), QStringLiteral("#94a3b8")},
        {QStringLiteral("color_running"), QStringLiteral("#22a855")},
        {QStringLiteral("color_fault"), QStringLiteral("#c53030")},
    };
    return table;
}

const KeyTable& piston_keys()
{
    // The numbers keep their kind in the record: move_speed is a float, while the sizes are
    // integers. The two direction tags start as empty texts.
    static const KeyTable table = {
        {QStringLiteral("w"), 160},
        {QStringLiteral("h"), 60},
        {QStringLiteral("label"), QStringLiteral("Piston")},
        {QStringLiteral("direction"), QStringLiteral("Horizontal")},
        {QStringLiteral("move_speed"), 0.15},
        {QStringLiteral("color_barrel"), QStringLiteral("#5c6b7a")},
        {QStringLiteral("color_rod"), QStringLiteral("#c9ced6")},
        {QStringLiteral("color_running"), QStringLiteral("#e0a72e")},
        {QStringLiteral("tag_forward"), QString()},
        {QStringLiteral("tag_reverse"), QString()},
    };
    return table;
}

const KeyTable& scale_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 140},
        {QStringLiteral("h"), 120},
        {QStringLiteral("label"), QStringLiteral("Scale")},
        {QStringLiteral("units"), QStringLiteral("kg")},
        {QStringLiteral("decimals"), 1},
        {QStringLiteral("capacity"), 100.0},
        {QStringLiteral("color_platform"), QStringLiteral("#5c6b7a")},
        {QStringLiteral("color_load"), QStringLiteral("#22a855")},
        {QStringLiteral("color_overload"), QStringLiteral("#c53030")},
    };
    return table;
}

const KeyTable& tank_keys()
{
    // There is no "w" here, unlike in the other tables of this group: a new tank keeps the width
    // of the common keys and changes the height alone.
    static const KeyTable table = {
        {QStringLiteral("h"), 160},
        {QStringLiteral("label"), QStringLiteral("Tank")},
        {QStringLiteral("units"), QStringLiteral("%")},
        {QStringLiteral("decimals"), 1},
        {QStringLiteral("fill_color"), QStringLiteral("#2ea8e8")},
        {QStringLiteral("tank_shape"), QStringLiteral("Rectangle")},
    };
    return table;
}

const KeyTable& valve_keys()
{
    // The write_mode default equals what read_valve_write_mode gives for a record with neither the
    // current nor the older key, so a new valve and such an old one agree.
    static const KeyTable table = {
        {QStringLiteral("w"), 110},
        {QStringLiteral("h"), 100},
        {QStringLiteral("label"), QStringLiteral("Valve")},
        {QStringLiteral("valve_shape"), QStringLiteral("Bowtie")},
        {QStringLiteral("color_open"), QStringLiteral("#22a855")},
        {QStringLiteral("color_closed"), QStringLiteral("#c53030")},
        {QStringLiteral("color_moving"), QStringLiteral("#f59e0b")},
        {QStringLiteral("write_mode"), QStringLiteral("none")},
        {QStringLiteral("write_tag_name"), QString()},
    };
    return table;
}

Value read_valve_write_mode(const Dict& record)
{
    // Presence decides, not content: a stored write_mode is returned even if it is empty or no
    // known mode, and click_to_toggle is then not looked at. A record with write_mode "momentary"
    // and click_to_toggle true therefore gives "momentary".
    if (const Value* mode = record.find(u"write_mode"))
        return *mode;
    const Value* legacy = record.find(u"click_to_toggle");
    // The flag counts by its truth, so a stored number 1 gives "toggle" just as true does. A
    // missing or false flag gives "none".
    return legacy && legacy->truthy() ? QStringLiteral("toggle") : QStringLiteral("none");
}

const QStringList& conveyor_directions()
{
    return horizontal_vertical();
}

const QStringList& pipe_directions()
{
    return horizontal_vertical();
}

const QStringList& piston_directions()
{
    return horizontal_vertical();
}

const QStringList& motor_shapes()
{
    // "Circular" is also the default in motor_keys and must stay spelled the same there.
    static const QStringList list{QStringLiteral("Circular"), QStringLiteral("Pump Skid")};
    return list;
}

const QStringList& tank_shapes()
{
    static const QStringList list{QStringLiteral("Rectangle"), QStringLiteral("Cylinder"), QStringLiteral("Dome Top"),
                                  QStringLiteral("Conical Bottom"), QStringLiteral("Horizontal Cylinder")};
    return list;
}

const QStringList& valve_shapes()
{
    static const QStringList list{QStringLiteral("Bowtie"), QStringLiteral("Electric Actuator")};
    return list;
}

const QStringList& valve_write_modes()
{
    // These are the stored texts themselves, and read_valve_write_mode produces the first two for
    // older records, so changing their spelling would separate old records from the offered
    // choices.
    static const QStringList list{QStringLiteral("none"), QStringLiteral("toggle"), QStringLiteral("momentary")};
    return list;
}

}  // namespace hmi

// The DS402 (CiA 402) motion blocks: MC_Power, MC_Reset, MC_Home,
// MC_MoveAbsolute, MC_MoveRelative, MC_MoveVelocity and MC_Stop.
//
// A block drives an axis only through the members of the caller's AXIS_REF
// structure, which it receives by reference; the project binds those members
// to the drive's objects. A block never fails outward: any failure (an Axis
// that is no structure, a member that holds no number, an unknown or missing
// input) sets its Error and ErrorID -1 and clears Busy and Active, and the
// scan goes on.
//
// Handshakes, as this system defines them:
//  - A position move is Done only after the drive acknowledged this
//    set-point and then reported Target Reached. New Set-point (bit 4) rises
//    only in a call whose status word shows Set-point Acknowledge (bit 12)
//    down; with the acknowledge still up at the Execute edge the block writes
//    its targets and waits for it to go down first. Seen up in a later call,
//    the acknowledge answers this set-point (tag values only move forward),
//    and the block clears New Set-point. The move is Done at the first status
//    word after that with the acknowledge down and Target Reached (bit 10)
//    set; the drive clears Target Reached when it takes a set-point that
//    moves, so a zero-length move, where it stays set, still completes. A
//    stale acknowledge or Target Reached never completes a new move.
//  - Dropping Execute clears the handshake bit the block holds set: New
//    Set-point of a move still waiting for its acknowledge, Homing
//    Start (bit 4) of a homing in progress, Fault Reset (bit 7) of MC_Reset.
//    It never restores the Quick Stop bit that MC_Stop cleared.
//  - MC_Reset keeps Error set until a reset succeeds (the drive has left
//    Fault).
#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace hmi::logic {
class Library;
}

namespace hmi::logic::stdlib {

// The members of AXIS_REF, in order.
inline constexpr std::array<QStringView, 10> AXIS_REF_MEMBERS{
    u"ControlWord",         u"StatusWord",          u"ModeOfOperation", u"TargetPosition", u"TargetVelocity",
    u"ProfileAcceleration", u"ProfileDeceleration", u"ActualPosition",  u"ActualVelocity", u"ErrorCode",
};

// The AXIS_REF type as Structured Text source, for registering it in a project.
QString axis_ref_udt_source();

// The motion block names, in the order the ladder's motion box offers them.
inline constexpr std::array<QStringView, 7> MOTION_FB_TYPES{
    u"MC_Power", u"MC_Reset", u"MC_Home", u"MC_MoveAbsolute", u"MC_MoveRelative", u"MC_MoveVelocity", u"MC_Stop",
};

// Motion blocks given a Position, a Velocity, and whose Acceleration and
// Deceleration fields the ladder's motion box looks at.
inline constexpr std::array<QStringView, 2> MOTION_POSITION_FB_TYPES{u"MC_MoveAbsolute", u"MC_MoveRelative"};
inline constexpr std::array<QStringView, 3> MOTION_VELOCITY_FB_TYPES{u"MC_MoveAbsolute", u"MC_MoveRelative",
                                                                     u"MC_MoveVelocity"};
inline constexpr std::array<QStringView, 4> MOTION_ACCEL_DECEL_FB_TYPES{u"MC_MoveAbsolute", u"MC_MoveRelative",
                                                                        u"MC_MoveVelocity", u"MC_Stop"};

// Which inputs of a motion block the motion box writes: the ladder's editor
// shows these fields and its generator writes these arguments.
constexpr bool motion_takes_position(QStringView fb_type)
{
    for (QStringView t : MOTION_POSITION_FB_TYPES)
        if (t == fb_type)
            return true;
    return false;
}
constexpr bool motion_takes_velocity(QStringView fb_type)
{
    for (QStringView t : MOTION_VELOCITY_FB_TYPES)
        if (t == fb_type)
            return true;
    return false;
}
constexpr bool motion_takes_deceleration(QStringView fb_type)
{
    for (QStringView t : MOTION_ACCEL_DECEL_FB_TYPES)
        if (t == fb_type)
            return true;
    return false;
}
// MC_Stop has a Deceleration input only: named, an Acceleration would make
// the block refuse every call with its Error set.
constexpr bool motion_takes_acceleration(QStringView fb_type)
{
    return motion_takes_deceleration(fb_type) && fb_type != u"MC_Stop";
}

// Control word bits.
inline constexpr int CW_SWITCH_ON = 1;
inline constexpr int CW_ENABLE_VOLTAGE = 2;
inline constexpr int CW_QUICK_STOP = 4;
inline constexpr int CW_ENABLE_OPERATION = 8;
inline constexpr int CW_NEW_SETPOINT = 16;
inline constexpr int CW_HOMING_START = 16;
inline constexpr int CW_CHANGE_SET_IMMEDIATELY = 32;
inline constexpr int CW_ABS_REL = 64;
inline constexpr int CW_FAULT_RESET = 128;
// Status word bits.
inline constexpr int SW_READY_TO_SWITCH_ON = 1;
inline constexpr int SW_SWITCHED_ON = 2;
inline constexpr int SW_OPERATION_ENABLED = 4;
inline constexpr int SW_FAULT = 8;
inline constexpr int SW_TARGET_REACHED = 1024;
inline constexpr int SW_SETPOINT_ACK = 4096;
inline constexpr int SW_HOMING_ATTAINED = 4096;
inline constexpr int SW_HOMING_ERROR = 8192;
// Modes of operation.
inline constexpr int MODE_PROFILE_POSITION = 1;
inline constexpr int MODE_PROFILE_VELOCITY = 3;
inline constexpr int MODE_HOMING = 6;

void register_motion_blocks(Library& library);

}  // namespace hmi::logic::stdlib

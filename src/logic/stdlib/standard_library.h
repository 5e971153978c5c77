// The Structured Text standard library: its registry tables and the one call
// that fills a Library with every standard function and block.
//
// Library::standard() (st_library.h) is the process-wide library, filled with
// register_standard_library on first use; the engine, the routine editor, the
// instruction palette and the exports all find the blocks and functions
// there by name. A test may fill a library of its own.
#pragma once

#include <QStringView>

#include <array>

namespace hmi::logic {
class Library;
}

namespace hmi::logic::stdlib {

// The built-in function block types, in the order the palette lists them.
// Names are matched exactly, letter case included.
inline constexpr std::array<QStringView, 17> FB_TYPES{
    u"TON",     u"TOF",      u"TP",      u"CTU",             u"CTD",             u"R_TRIG",
    u"F_TRIG",  u"PID",      u"MC_Power", u"MC_Reset",       u"MC_Home",         u"MC_MoveAbsolute",
    u"MC_MoveRelative", u"MC_MoveVelocity", u"MC_Stop", u"SQL_READ", u"SQL_WRITE",
};

// Timers, counters, edge detectors, PID and the motion blocks.
void register_function_blocks(Library& library);

// Every standard function and block, group by group: the text, numeric and
// date-time functions, the blocks above, then SQL_READ and SQL_WRITE.
void register_standard_library(Library& library);

}  // namespace hmi::logic::stdlib

// Feeds arbitrary text to the three Structured Text parse entry points. Each
// either returns a tree or throws ParseError; a routine it accepts parses
// again to an equal tree, and its call statements stand where they say.
#include "logic/st/parser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using namespace hmi::logic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const RoutineAst r = parse_routine(source);
        if (!(parse_routine(source) == r))
            __builtin_trap();  // parsing is a function of the text
        // Each call statement read stands where it says, its name spelled
        // there, inside the statement.
        for (const CallSite& c : routine_call_sites(source)) {
            if (c.start < 0 || c.start > c.name_start || c.name_start + c.name_length >= c.end || c.end > source.size()
                || source.mid(c.name_start, c.name_length) != c.routine || source.at(c.end - 1) != u';')
                __builtin_trap();
        }
    } catch (const ParseError&) {
    }
    try {
        (void)parse_udt(source);
    } catch (const ParseError&) {
    }
    try {
        (void)parse_function_block(source);
    } catch (const ParseError&) {
    }
    return 0;
}

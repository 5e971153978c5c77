// Feeds arbitrary text to the three Structured Text parse entry points. Each
// either returns a tree or throws ParseError; a routine it accepts parses
// again to an equal tree.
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

// Readable names of types and symbols, and names that are not mangled.
#include "core/demangle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace hmi {
namespace {

TEST(Demangle, TypesAndSymbolsReadableOthersUnchanged)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {typeid(std::runtime_error).name(), "std::runtime_error"},
        {"_ZN3hmi8demangleEPKc", "hmi::demangle(char const*)"},
        {"main", "main"},
        {"_Z", "_Z"},  // mangled in form only
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(demangle(c.name), c.expected);
    }
}

}  // namespace
}  // namespace hmi

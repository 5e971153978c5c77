// The readable name of a C++ symbol or type, as error reports and stack
// dumps show it.
#pragma once

#include <string>

namespace hmi {

// The demangled form of a mangled name (a typeid name or a symbol); the name
// itself when it is not one.
std::string demangle(const char* name);

}  // namespace hmi

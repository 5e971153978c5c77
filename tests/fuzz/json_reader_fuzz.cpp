// Feeds arbitrary bytes to the JSON reader. Whatever it accepts must write
// back and read again to an equal value (NaN aside, which equals nothing).
#include "core/json.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

bool holds_nan(const hmi::Value& v)
{
    if (v.is_float())
        return v.as_float() != v.as_float();
    if (v.is_list()) {
        for (const hmi::Value& e : v.as_list())
            if (holds_nan(e))
                return true;
    }
    if (v.is_dict()) {
        for (const auto& [k, e] : v.as_dict())
            if (holds_nan(e))
                return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    hmi::Value v;
    try {
        v = hmi::json_parse(bytes);
    } catch (const std::exception&) {
        return 0;  // refused with a message: fine
    }
    const hmi::Value again = hmi::json_parse(hmi::json_dump(v));
    if (!holds_nan(v) && !(again == v))
        __builtin_trap();  // what was read must survive a write and a read
    return 0;
}

// What the brief importer's tests share.
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace hmi::brief::test {

// The message the call fails with, or "" when it does not fail.
inline QString error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}

}  // namespace hmi::brief::test

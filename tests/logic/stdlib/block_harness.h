// Drives built-in blocks directly, as the engine's call statement does: a
// library of its own with the block types registered and a clock that moves
// only when a test advances it.
#pragma once

#include "core/clock.h"
#include "logic/st/st_library.h"
#include "logic/stdlib/standard_library.h"

#include <QString>

#include <chrono>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace hmi::logic::test {

using Inputs = std::vector<std::pair<QString, StValue>>;

inline StValue B(bool b) { return StValue::from_bool(b); }
inline StValue I(std::int64_t i) { return StValue::from_int(i); }
inline StValue R(double d) { return StValue::from_real(d); }
inline StValue S(const char* s) { return StValue::from_string(QString::fromUtf8(s)); }

class BlockHarness {
public:
    BlockHarness() : clock_(std::make_shared<ManualClock>())
    {
        stdlib::register_function_blocks(lib_);
        lib_.set_clock(clock_);
    }

    Ref<FbInstance> make(const QString& type) const { return lib_.create_block(type); }

    // One call; "" when it ran, else "TypeError: text" or "Fault: text".
    QString call(FbInstance& block, const Inputs& inputs)
    {
        std::vector<FbArgument> args;
        for (const auto& [name, value] : inputs)
            args.push_back({&name, &value});
        QString message;
        switch (static_cast<BuiltinFb&>(block).update(args, message)) {
        case FbStatus::Ok: return {};
        case FbStatus::TypeError: return QStringLiteral("TypeError: ") + message;
        case FbStatus::Fault: return QStringLiteral("Fault: ") + message;
        case FbStatus::Skipped: return QStringLiteral("Skipped");  // only the direct step declines
        }
        return {};
    }

    static StValue out(const FbInstance& block, const char* member)
    {
        const int i = block.find_member(QString::fromLatin1(member));
        return i < 0 ? StValue() : block.member(i);
    }

    void advance_ms(std::int64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }
    Library& library() { return lib_; }

private:
    Library lib_;
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace hmi::logic::test

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

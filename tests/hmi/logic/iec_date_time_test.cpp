// The reader of IEC date-and-time literals used by DT# literals.
#include "hmi/logic/iec_date_time.h"

#include <gtest/gtest.h>

#include <QString>

namespace hmi::logic {
namespace {

TEST(IecDateTime, ReadsTheLiteralFormAsLocalWallClockMillis) {
    const struct {
        const char* text;
        std::optional<std::int64_t> millis;
    } cases[] = {
        {"DT#1970-01-01-00:00:00", 0},
        {"dt#1970-1-2-3:04", 97440000},
        {"DATE_AND_TIME#1970-01-01-00:00:01.5", 1500},
        {"date_and_time#1970-01-01-00:00:01.05", 1050},
        {"DT#2026-10-25-14:30:00", 1792938600000},
        {"DT#2024-02-29-23:59:59.123", 1709251199123},
        {"DT#1969-12-31-23:59:59", -1000},
        {"DT#0001-01-01-00:00", -62135596800000},
        {"DT#9999-12-31-23:59:59.999", 253402300799999},
        // Dates and times that do not exist.
        {"DT#2026-13-01-00:00", std::nullopt},
        {"DT#2023-02-29-00:00", std::nullopt},
        {"DT#2026-04-31-00:00", std::nullopt},
        {"DT#0000-01-01-00:00", std::nullopt},
        {"DT#2026-01-01-24:00", std::nullopt},
        {"DT#2026-01-01-23:60", std::nullopt},
        {"DT#2026-01-01-23:59:60", std::nullopt},
        // Other shapes.
        {"DT#2026-01-01", std::nullopt},
        {"DT#26-01-01-00:00", std::nullopt},
        {"DT#2026-01-01-00:00:00.1234", std::nullopt},
        {"D#2026-01-01-00:00", std::nullopt},
        {"DT#2026-01-01-00:00 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_iec_date_time(QString::fromLatin1(c.text)), c.millis);
    }
}

}  // namespace
}  // namespace hmi::logic

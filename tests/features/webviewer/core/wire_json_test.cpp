#include "features/webviewer/core/wire_json.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace hmi::webviewer {
namespace {

// The update message is written straight into a buffer for plain tags and
// scalar values: every tag and value gives the bytes the general writer
// gives for the same map.
TEST(WireJson, UpdateMessageMatchesTheWriterForEveryTagAndValue)
{
    const QString tags[] = {QStringLiteral("Line1.Flow"), QString(), QStringLiteral(" ~"), QStringLiteral("a\"b"),
                            QStringLiteral("back\\slash"), QStringLiteral("tab\t"), QStringLiteral("del\x7f"),
                            QStringLiteral("Füll"), QStringLiteral("\U0001F600")};
    const Value values[] = {Value(),
                            Value(true),
                            Value(false),
                            Value(0),
                            Value(std::numeric_limits<std::int64_t>::min()),
                            Value(std::numeric_limits<std::int64_t>::max()),
                            Value(0.5),
                            Value(0.1),
                            Value(-0.0),
                            Value(1.0),
                            Value(1e16),
                            Value(1e-7),
                            Value(5e-324),
                            Value(std::numeric_limits<double>::max()),
                            Value(std::nan("")),
                            Value(-HUGE_VAL),
                            Value(QStringLiteral("q\"\\\n é €")),
                            Value(List{Value(1), Value(HUGE_VAL)}),
                            Value(Dict{{QStringLiteral("k"), Value(2.5)}})};
    // A snapshot written a tag at a time from the update messages' parts
    // is the snapshot message of the same tags.
    Dict all;
    QByteArray pieced = SNAPSHOT_HEAD;
    int members = 0;
    for (const QString& tag : tags) {
        for (const Value& value : values) {
            const QByteArray expected =
                json_dump(Value(Dict{{QStringLiteral("type"), Value(QStringLiteral("update"))},
                                     {QStringLiteral("tag"), Value(tag)},
                                     {QStringLiteral("value"), wire_value(value)}}),
                          -1);
            EXPECT_EQ(update_message(tag, value), expected) << expected.constData();
            // Appended after what a reused buffer holds, the same bytes.
            QByteArray appended("[]");
            append_update_message(appended, tag, value);
            EXPECT_EQ(appended, "[]" + expected) << expected.constData();
            const QString key = tag + QString::number(members);
            const QByteArray update = update_message(key, value);
            const UpdateParts parts = update_parts(update);
            pieced += (members++ > 0 ? ", " : "") + update.mid(parts.tag_begin, parts.tag_end - parts.tag_begin) + ": "
                      + update.mid(parts.value_begin, parts.value_end - parts.value_begin);
            all.set(key, value);
        }
    }
    EXPECT_EQ(pieced + SNAPSHOT_TAIL, snapshot_message(all));
    EXPECT_EQ(QByteArray(SNAPSHOT_HEAD) + SNAPSHOT_TAIL, snapshot_message(Dict()));
    EXPECT_EQ(update_message(QStringLiteral("Line1.Flow"), Value(1e16)),
              QByteArray(R"({"type": "update", "tag": "Line1.Flow", "value": 1e+16})"));
    EXPECT_EQ(update_message(QStringLiteral("x"), Value(-0.0)), QByteArray(R"({"type": "update", "tag": "x", "value": -0.0})"));
}

}  // namespace
}  // namespace hmi::webviewer

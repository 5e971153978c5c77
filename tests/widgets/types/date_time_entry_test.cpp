// The date-time entry: the pattern it shows before a value, the values it
// takes and ignores, its limits, and the one write a confirmed pick makes.
#include "types_fixture.h"

#include "core/datetime_value.h"
#include "core/json.h"
#include "dialogs/touch/touch_answers.h"
#include "project/widget_records.h"
#include "widgets/types/date_time_entry.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace hmi::widgets::test {
namespace {

namespace dtv = datetime_value;
using Write = std::pair<QString, Value>;

TEST(DateTimeEntry, ThePatternShowsUntilAValueArrives)
{
    ensure_widget_types();
    DateTimeEntryWidget w;
    Dict expected = default_widget_record(u"DateTimeEntryWidget");
    expected.set(QStringLiteral("widget_id"), w.widget_id);
    EXPECT_EQ(json_dump(Value(w.to_dict()), -1), json_dump(Value(expected), -1));

    const std::pair<const char*, const char*> modes[] = {
        {"Date & Time", "DD/MM/YYYY HH:MM:SS"}, {"Date", "DD/MM/YYYY"}, {"Time", "HH:MM:SS"}, {"Later", "DD/MM/YYYY HH:MM:SS"}};
    for (const auto& [mode, shown] : modes) {
        w.mode = QString::fromLatin1(mode);
        w.refresh_labels();
        EXPECT_EQ(w.value_label()->text(), QString::fromLatin1(shown)) << mode;
        EXPECT_TRUE(w.value_label()->styleSheet().contains(QStringLiteral("#8899bb")));
    }

    // No value, booleans, unreadable texts and non-finite numbers change
    // nothing (parse would raise for the last two).
    w.mode = QStringLiteral("Date & Time");
    const std::int64_t ms = *dtv::parse(Value(QStringLiteral("29/02/2024 13:05:09")));
    for (const Value& ignored : {Value(), Value(true), Value(QStringLiteral("31/02/2024")),
                                 Value(std::numeric_limits<double>::quiet_NaN()),
                                 Value(std::numeric_limits<double>::infinity())}) {
        w.set_value(ignored);
        EXPECT_FALSE(w.value().has_value()) << ignored.repr().toStdString();
    }
    w.set_value(ms);
    EXPECT_EQ(w.value_label()->text(), QStringLiteral("29/02/2024 13:05:09"));
    EXPECT_TRUE(w.value_label()->styleSheet().contains(QStringLiteral("#1a56b0")));
    w.set_value(std::numeric_limits<double>::infinity());
    w.set_value(QStringLiteral("not a date"));
    EXPECT_EQ(w.value(), ms);

    // The record never holds the value; a record without the colour keeps
    // the type's own.
    Dict rec = w.to_dict();
    EXPECT_FALSE(rec.contains(u"value"));
    rec.remove(u"text_color");
    rec.remove(u"font_bold");
    DateTimeEntryWidget again;
    again.from_dict(rec);
    EXPECT_EQ(again.text_color, QStringLiteral("#1a56b0"));
    EXPECT_TRUE(again.font_bold);
    EXPECT_FALSE(again.value().has_value());
}

TEST(DateTimeEntry, LimitsAreReadWhenThePickerOpens)
{
    DateTimeEntryWidget w;
    w.min_text = QStringLiteral("01/01/2020");
    w.max_text = QStringLiteral("soon");
    const auto [earliest, latest] = w.limits();
    EXPECT_EQ(earliest, dtv::parse(Value(QStringLiteral("2020-01-01 00:00:00"))));
    EXPECT_FALSE(latest.has_value());
}

TEST(DateTimeEntry, AConfirmedPickIsWrittenOnce)
{
    ensure_widget_types();
    FakeCanvas canvas;
    auto* w = canvas.add(new DateTimeEntryWidget);
    w->tag_name = QStringLiteral("Due");
    std::vector<Write> writes;
    QObject::connect(w, &DateTimeEntryWidget::write_tag, &canvas,
                     [&writes](const QString& t, const Value& v) { writes.push_back({t, v}); });

    // Edit mode: a press selects, nothing opens.
    QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_TRUE(canvas.prompts.calls().empty());

    w->set_edit_mode(false);
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
    canvas.prompts.answer(picker_enters(QStringLiteral("01/02/2024 10:00:00")));
    QTest::mouseClick(w, Qt::LeftButton);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], Write(QStringLiteral("Due"), Value(*dtv::parse(Value(QStringLiteral("01/02/2024 10:00:00"))))));
    EXPECT_EQ(canvas.prompts.calls().back().title, QStringLiteral("Date / Time"));
    EXPECT_FALSE(w->value().has_value());  // shown only when the tag's value comes back

    // Cancelled, a right press, or not writable: nothing.
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::mouseClick(w, Qt::RightButton);
    w->write_enabled = false;
    QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_EQ(canvas.prompts.calls().size(), 2u);
    EXPECT_TRUE(canvas.prompts.mismatches().isEmpty());
}

}  // namespace
}  // namespace hmi::widgets::test

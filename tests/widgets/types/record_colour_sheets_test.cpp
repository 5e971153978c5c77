// Record colours of the entry widgets reach their style sheets only as the
// colours they parse to: a stored text that is no colour adds nothing, so it
// cannot slip declarations or rules of its own into a sheet.
#include "types_fixture.h"

#include "core/datetime_value.h"
#include "widgets/types/combo_box.h"
#include "widgets/types/date_time_entry.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

TEST(RecordColourSheets, EntryWidgetsTakeStoredColoursOnlyAsColours)
{
    ensure_widget_types();
    const std::int64_t ms = *datetime_value::parse(Value(QStringLiteral("29/02/2024 13:05:09")));
    struct Case {
        const char* stored;
        const char* sheet_colour;  // as the sheet holds it; empty: left out
    };
    const Case cases[] = {
        {"red; background-image:url(/etc/passwd)", ""},
        {"red } QLabel { background:url(x)", ""},
        {"#1a56b0", "#1a56b0"},
        {"steelblue", "#4682b4"},
        {"#8000ff00", "#8000ff00"},
    };
    for (const Case& c : cases) {
        const QString stored = QString::fromLatin1(c.stored);
        const QString colour = QString::fromLatin1(c.sheet_colour);
        const auto decl = [&](const char* property) {
            return colour.isEmpty() ? QString() : QString::fromLatin1(property) + colour + u';';
        };

        DateTimeEntryWidget entry;
        Dict rec = entry.to_dict();
        rec.set(QStringLiteral("text_color"), stored);
        rec.set(QStringLiteral("bg_color"), stored);
        rec.set(QStringLiteral("background_enabled"), true);
        entry.from_dict(rec);
        entry.set_value(ms);
        EXPECT_EQ(entry.value_label()->styleSheet(), "background:transparent; border:none; " + decl("color:")) << c.stored;
        // A box background that names no colour is the blue-grey such a box
        // has always shown.
        const QString background = colour.isEmpty() ? QStringLiteral("background:#d8dce8;") : decl("background:");
        EXPECT_EQ(entry.styleSheet(), "color:#1e2d4a; border:1px solid #b0bcd4; border-radius:4px; " + background)
            << c.stored;
        EXPECT_EQ(entry.to_dict().get(u"bg_color"), Value(stored));  // the record keeps the text as it was

        ComboBoxWidget combo;
        Dict crec = combo.to_dict();
        crec.set(QStringLiteral("text_color"), stored);
        combo.from_dict(crec);
        EXPECT_EQ(combo.caption_label()->styleSheet(), "background:transparent; " + decl("color:")) << c.stored;
    }
}

}  // namespace
}  // namespace hmi::widgets::test

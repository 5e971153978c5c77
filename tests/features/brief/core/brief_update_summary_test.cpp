// The words of a brief update: change summaries, routine deltas and the
// wording of merge conflicts.
#include "features/brief/core/brief_update_summary.h"

#include "core/json.h"

#include "update_printers.h"

#include <gtest/gtest.h>

namespace hmi::brief::test {
namespace {

Dict doc(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

// The paths name list items by a key written as a tuple, such as (6,). The merged project is
// needed to turn such an id into a name the user knows.
TEST(ReadableConflict, Wordings)
{
    // The odd records are deliberate: id 7 has an empty name, id 8 occurs twice, and the last
    // routine has no id at all.
    const Dict merged = doc(R"({"logic_routines": [{"routine_id": 6, "name": "Alarms"}, {"routine_id": 7, "name": ""},
                                                   {"routine_id": 8, "name": "First"}, {"routine_id": 8, "name": "Second"},
                                                   {"name": "NoId"}],
                               "screens": [{"screen_id": 2, "name": "Overview"}],
                               "masters": [{"master_id": 1, "name": "Header"}]})");
    // For routines the field is dropped: .logic_routines[(6,)].source gives "routine Alarms". An
    // id without a record (9) or with an empty name (7) stays a number, a repeated id (8) takes
    // the last name, and None finds the record without an id. Tags are keyed by name, so no lookup
    // is needed, and the rest of the path follows in brackets. Paths outside any list lose only
    // their leading dot.
    const std::pair<const char*, const char*> cases[] = {
        {".logic_routines[(6,)].source", "routine Alarms"},
        {".logic_routines[(6,)].var_bindings", "routine Alarms"},
        {".logic_routines[(6,)]", "routine Alarms"},
        {".logic_routines[(6,)] removed in the brief but edited in the project -- kept", "routine Alarms"},
        {".logic_routines[(9,)].source", "routine 9"},
        {".logic_routines[(7,)].source", "routine 7"},
        {".logic_routines[(8,)].source", "routine Second"},
        {".logic_routines[(None,)].source", "routine NoId"},
        {".tags[('ALARMS.X',)].description", "tag ALARMS.X (description)"},
        {".tags[('ALARMS.X',)]", "tag ALARMS.X"},
        {".tags[('ALARMS.X',)] removed in the brief but edited in the project -- kept",
         "tag ALARMS.X ( removed in the brief but edited in the project -- kept)"},
        {".tags[(\"it's\",)]", "tag it's"},
        {".screens[(2,)].canvas.background_color", "screen Overview (canvas.background_color)"},
        {".screens[(2,)].canvas.widgets[('Label', 'A', None, None, None)].x",
         "screen Overview (canvas.widgets[('Label', 'A', None, None, None)].x)"},
        {".masters[(1,)].canvas", "masters Header (canvas)"},
        {".device_io_modules[('dev_0a1b2c3d',)].poll_interval_ms", "device dev_0a1b2c3d (poll_interval_ms)"},
        {"(root)", "(root)"},
        {".screen_nav_tag", "screen_nav_tag"},
        {".security.enabled", "security.enabled"},
    };
    for (const auto& [path, wording] : cases)
        EXPECT_EQ(readable_conflict(QString::fromUtf8(path), merged), QString::fromUtf8(wording)) << path;
}

// Builds the JSON text of a project with the tags T1 to Tn, used to hit the limit of 12 names from
// both sides.
QString names_list(int n)
{
    QStringList tags;
    for (int i = 1; i <= n; ++i)
        tags.append(QStringLiteral(R"({"name": "T%1"})").arg(i));
    return QStringLiteral(R"({"tags": [)") + tags.join(u',') + QStringLiteral("]}");
}

TEST(ChangeSummary, Lines)
{
    struct Case {
        const char* what;
        // Both are JSON texts: base is the older build and mine the newer one, so an item found
        // only in mine counts as added.
        QString base, mine;
        QStringList lines;
    };
    // Up to 12 names are listed; with 13 the line ends in "+1 more". Items are matched by name, so
    // the two nameless devices {"x": 1} and {"y": 2} count as one item called None. For the
    // repeated routine R the later source "b" is compared with "a", which makes it changed.
    // Masters are treated as a plain section, hence "masters changed" and no count. Section names
    // sort by character code, which puts Zed before beta.
    const Case cases[] = {
        {"identical builds", QStringLiteral(R"({"tags": [{"name": "A"}], "security": {"x": 1}})"),
         QStringLiteral(R"({"tags": [{"name": "A"}], "security": {"x": 1}})"), {}},
        {"12 names shown whole", QStringLiteral("{}"), names_list(12),
         {QStringLiteral("12 tags added: T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12")}},
        {"13 names: a tail", names_list(13), QStringLiteral("{}"),
         {QStringLiteral("13 tags removed: T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12 +1 more")}},
        {"one of each, in row order; a repeated name is one item, the later record compared",
         QStringLiteral(R"({"logic_routines": [{"name": "R", "source": "a"}, {"name": "Old"}], "tags": [{"name": "A"}]})"),
         QStringLiteral(R"({"tags": [{"name": "A"}], "logic_routines": [{"name": "R", "source": "a"},
                            {"name": "New"}, {"name": "R", "source": "b"}]})"),
         {QStringLiteral("1 routine added: New"), QStringLiteral("1 routine removed: Old"),
          QStringLiteral("1 routine changed: R")}},
        {"a device by its id; nameless items share None",
         QStringLiteral(R"({"device_io_modules": [{"device_id": "d1", "name": ""}]})"),
         QStringLiteral(R"({"device_io_modules": [{"device_id": "d1", "name": "", "poll": 2}, {"x": 1}, {"y": 2}]})"),
         {QStringLiteral("1 device added: None"), QStringLiteral("1 device changed: d1")}},
        {"widget ids, salts and hashes never count; version keys give no line",
         QStringLiteral(R"({"version": "1", "saved_by_devtool_version": "a", "screens": [{"name": "S", "w": [{"widget_id": "1"}]}],
                            "security": {"users": [{"username": "u", "salt": "1", "password_hash": "2"}]}})"),
         QStringLiteral(R"({"version": "2", "saved_by_devtool_version": "b", "screens": [{"name": "S", "w": [{"widget_id": "9"}]}],
                            "security": {"users": [{"username": "u", "salt": "3", "password_hash": "4"}]}})"),
         {}},
        {"section lines follow the collection lines, sorted; null equals missing",
         QStringLiteral(R"({"zeta": 1, "alpha": null, "masters": [{"name": "M"}]})"),
         QStringLiteral(R"({"beta": 2, "masters": [], "tags": [{"name": "A"}], "Zed": 1})"),
         {QStringLiteral("1 tag added: A"), QStringLiteral("Zed changed"), QStringLiteral("beta changed"),
          QStringLiteral("masters changed"), QStringLiteral("zeta changed")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary(json_parse(c.base).as_dict(), json_parse(c.mine).as_dict()), c.lines) << c.what;
}

// Wraps the source in the smallest project that routine_delta() can search: one routine named R.
Dict one_routine(const QString& source)
{
    return Dict{{QStringLiteral("logic_routines"),
                 List{Dict{{QStringLiteral("name"), QStringLiteral("R")}, {QStringLiteral("source"), source}}}}};
}

TEST(RoutineDelta, AddsAndRemovesByLineWithCutsInCharacters)
{
    // Lines are compared by content, not position, and joined by a space. In the second case the
    // added lines x; b2; x; end in their own semicolon and the separator adds another, which gives
    // the double one before "removes".
    const std::tuple<const char*, QString, QString, QString> cases[] = {
        {"moved, re-indented and blank lines are no change", QStringLiteral("a;\n  b;\n\nc;"),
         QStringLiteral("c;\r\n b;  \ra;\n\n"), QString()},
        {"an edited line is one removal and one addition; a new line twice is listed twice",
         QStringLiteral("a;\nb;"), QStringLiteral("a;\nx;\nb2;\nx;"), QStringLiteral("adds: x; b2; x;; removes: b;")},
        {"only lost lines", QStringLiteral("a;\nb;"), QStringLiteral("a;"), QStringLiteral("removes: b;")},
    };
    for (const auto& [what, base, mine, delta] : cases)
        EXPECT_EQ(routine_delta(one_routine(base), one_routine(mine), QStringLiteral("R")), delta) << what;

    // A routine missing on either side has no delta. The lookup is case-sensitive, so "r" does not
    // find R and gives the same empty result.
    EXPECT_EQ(routine_delta(one_routine(QStringLiteral("a")), Dict(), QStringLiteral("R")), QString());
    EXPECT_EQ(routine_delta(one_routine(QStringLiteral("a")), one_routine(QStringLiteral("b")), QStringLiteral("r")),
              QString());

    // 300 letters beyond U+FFFF: the cut counts characters, not UTF-16 units.
    QString wide;
    // Each of these characters takes two UTF-16 units, so the string is 600 units long but counts
    // as 300.
    for (int i = 0; i < 300; ++i)
        wide += QString::fromUcs4(U"\U0001F600", 1);
    const QString long_add = QString(500, u'a');
    // The two halves have different limits: added text is cut at 400 characters, removed text at
    // 200. The removed line "old" lies beyond that cut and does not show up.
    const QString delta = routine_delta(one_routine(wide + QStringLiteral("\nold")), one_routine(long_add), QStringLiteral("R"));
    // Neither routine text contains a semicolon, so the only place to split is between the two
    // halves.
    const QStringList parts = delta.split(QStringLiteral("; "));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], QStringLiteral("adds: ") + QString(400, u'a'));
    EXPECT_EQ(parts[1], QStringLiteral("removes: ") + wide.left(400));  // 200 characters, 400 units
    // Cutting at one character returns the whole surrogate pair; half of one would not be valid
    // text.
    EXPECT_EQ(left_code_points(wide, 1), QString::fromUcs4(U"\U0001F600", 1));
}

}  // namespace
}  // namespace hmi::brief::test

// Routine, security, widget and canvas records, and image data.
#include "brief_import/records.h"

#include "brief_import/brief_values.h"
#include "core/password_hash.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

// Checks the record builders by the order of their keys, the type of their values and whether
// nested containers are shared or fresh. A Value wraps a dictionary or list by reference, and
// same_object tells the same container from an equal copy. Routines and canvases must pass on the
// container they were given, while widgets must own theirs. Input errors are told apart by type: a
// missing key or unknown widget type raises BriefKeyError, and a position that is no number raises
// BriefValueError.
TEST(BriefRecords, RoutineKeysAndExtras)
{
    const Dict bind{{QStringLiteral("a"), QStringLiteral("A")}};
    const Dict plain = routine(6, QStringLiteral("Main"), QStringLiteral("x := 1;"), bind);
    EXPECT_EQ(plain.keys(), (QStringList{"routine_id", "name", "is_main", "enabled", "source", "var_bindings"}));
    EXPECT_TRUE(plain.get(u"var_bindings").same_object(Value(bind)));
    const Dict role = routine(1, QStringLiteral("S"), QString(), Dict(), false, QStringLiteral("startup"),
                              Dict{{QStringLiteral("enabled"), false}, {QStringLiteral("auto_alarm_source"), 1}});
    // Extras are applied last. "enabled" exists already, so it changes its value but keeps its
    // fourth place; "auto_alarm_source" is new and goes behind "system_role".
    EXPECT_EQ(role.keys(), (QStringList{"routine_id", "name", "is_main", "enabled", "source", "var_bindings",
                                        "system_role", "auto_alarm_source"}));
    EXPECT_EQ(role.get(u"enabled"), Value(false));
}

TEST(BriefRecords, SecurityHashesEveryPassword)
{
    // Three groups go in and one comes out: " Eng " is trimmed, while the empty name and the entry
    // without a "group" key are dropped.
    const Value brief = Dict{{QStringLiteral("security"),
                              Dict{{QStringLiteral("enabled"), true},
                                   {QStringLiteral("groups"), List{Dict{{QStringLiteral("group"), QStringLiteral(" Eng ")}},
                                                                   Dict{{QStringLiteral("group"), QString()}}, Dict()}}}}};
    const std::vector<BriefUser> users{{QStringLiteral("ann"), QStringLiteral("Eng"), QStringLiteral("pw")}};
    const Dict a = security(brief, users);
    // The same input a second time, to show that the salt is drawn anew for each call.
    const Dict b = security(brief, users);
    EXPECT_EQ(a.keys(), (QStringList{"enabled", "groups", "users"}));
    EXPECT_EQ(a.get(u"enabled"), Value(true));
    EXPECT_EQ(a.get(u"groups"), Value(List{QStringLiteral("Eng")}));
    const Dict ua = a.get(u"users").as_list()[0].as_dict();
    const Dict ub = b.get(u"users").as_list()[0].as_dict();
    EXPECT_EQ(ua.keys(), (QStringList{"username", "password_hash", "salt", "group", "enabled"}));
    EXPECT_NE(ua.get(u"salt"), ub.get(u"salt"));
    EXPECT_EQ(ua.get(u"salt").as_string().size(), 32);
    EXPECT_EQ(ua.get(u"password_hash").as_string().size(), 64);
    // With a random salt there is no fixed hash to compare with, so each hash is checked against
    // the password with the salt of its own record.
    for (const Dict& u : {ua, ub})
        EXPECT_TRUE(verify_password(QStringLiteral("pw"), u.get(u"password_hash").as_string(), u.get(u"salt").as_string()));

    // An empty security section is valid and means disabled; below, a brief without the section is
    // an error even though users are given.
    const Dict none = security(Dict{{QStringLiteral("security"), Dict()}}, {});
    EXPECT_EQ(none.get(u"enabled"), Value(false));
    EXPECT_TRUE(none.get(u"users").as_list().empty());
    EXPECT_THROW(security(Dict(), users), BriefKeyError);
}

TEST(BriefRecords, WidgetFromItsDefaults)
{
    // Positions may be whole numbers, text with blanks around it, floats or booleans; each ends up
    // as a float, and true becomes 1.0.
    const Dict a = W(QStringLiteral("PushButton"), 10, QStringLiteral(" 20.5 "), 30.0, true);
    const Dict b = W(QStringLiteral("PushButton"), 0, 0, 1, 1);
    EXPECT_EQ(a.get(u"type"), Value(QStringLiteral("PushButton")));
    EXPECT_TRUE(a.get(u"x").is_float());
    EXPECT_EQ(a.get(u"x"), Value(10.0));
    EXPECT_EQ(a.get(u"y"), Value(20.5));
    EXPECT_EQ(a.get(u"h"), Value(1.0));
    EXPECT_EQ(a.get(u"widget_id").as_string().size(), 32);
    // Ids are made per call, so two widgets with the same arguments still differ.
    EXPECT_NE(a.get(u"widget_id"), b.get(u"widget_id"));
    // No nested value is shared between two records.
    for (const auto& [key, v] : a) {
        // Changing a nested default of one widget would otherwise change it in the other as well.
        // Plain values cannot be shared in that way and are skipped.
        if (v.is_container()) {
            EXPECT_FALSE(v.same_object(b.get(key))) << key.toStdString();
        }
    }

    // The last argument overrides what was computed: the id is taken as given and x is 9, not the
    // 1 passed by position.
    const Dict kw = W(QStringLiteral("PushButton"), 1, 2, 3, 4,
                      Dict{{QStringLiteral("widget_id"), QStringLiteral("fixed")}, {QStringLiteral("x"), 9}});
    EXPECT_EQ(kw.get(u"widget_id"), Value(QStringLiteral("fixed")));
    EXPECT_EQ(kw.get(u"x"), Value(9));
    EXPECT_THROW(W(QStringLiteral("NoSuchWidget"), 0, 0, 0, 0), BriefKeyError);
    EXPECT_THROW(W(QStringLiteral("PushButton"), QStringLiteral("ten"), 0, 0, 0), BriefValueError);
    // A null position is an error and is not read as zero.
    EXPECT_THROW(W(QStringLiteral("PushButton"), Value(), 0, 0, 0), BriefValueError);
}

TEST(BriefRecords, CanvasAndImageData)
{
    const List widgets{Dict()};
    const Dict grid{{QStringLiteral("zone_cols"), 4}, {QStringLiteral("zone_rows"), 3},
                    {QStringLiteral("zone_w"), 320}, {QStringLiteral("zone_h"), 200}};
    const Dict c = canvas(widgets, grid);
    // The grid's own keys come first, followed by the fixed ones.
    EXPECT_EQ(c.keys(), (QStringList{"zone_cols", "zone_rows", "zone_w", "zone_h", "auto_display_sizing",
                                     "manual_scale", "background_color", "widgets", "connections"}));
    EXPECT_EQ(c.get(u"auto_display_sizing"), Value(false));
    EXPECT_TRUE(c.get(u"manual_scale").is_float());
    EXPECT_EQ(c.get(u"background_color"), Value(QStringLiteral("#ffffff")));
    // The canvas holds the caller's list itself, so widgets appended later would show up in it.
    EXPECT_TRUE(c.get(u"widgets").same_object(Value(widgets)));
    // The deep copy keeps the removal away from the grid used above.
    Dict short_grid = grid.deep_copy();
    short_grid.remove(u"zone_h");
    EXPECT_THROW(canvas(widgets, short_grid), BriefKeyError);

    QTemporaryDir dir;
    auto file_of = [&](const QByteArray& bytes) {
        // Files are named by their size, so contents of 0, 3 and 4 bytes get separate files; two
        // contents of equal length would overwrite each other.
        const QString path = dir.filePath(QString::number(bytes.size()));
        QFile f(path);
        // EXPECT, not ASSERT, because the lambda returns a value and ASSERT_* needs a void
        // function.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    EXPECT_EQ(image_data(file_of(QByteArray())), QString());
    EXPECT_EQ(image_data(file_of("abc")), QStringLiteral("YWJj"));
    // Base64 turns three bytes into four characters, so "abc" needs no padding; the fourth byte
    // starts a new group that is filled up with two "=".
    EXPECT_EQ(image_data(file_of("abcd")), QStringLiteral("YWJjZA=="));
    EXPECT_THROW(image_data(dir.filePath(QStringLiteral("missing.png"))), std::runtime_error);
}

}  // namespace
}  // namespace hmi::brief

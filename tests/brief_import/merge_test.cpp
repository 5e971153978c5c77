// The three-way merge of a project with a new brief build.
#include "brief_import/merge.h"

#include "core/json.h"
#include "core/password_hash.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

// Lets the cases state their trees as JSON text, so that key order and the difference between 1
// and 1.0 are visible in the test.
Value J(const char* text)
{
    return json_parse(QByteArray(text));
}

// Holds both results of one merge, so a case can check the merged value together with the
// conflicts it reported.
struct Merged {
    Value value;
    QStringList conflicts;
};

// Argument order decides who wins: base is the earlier build, theirs the project as edited, mine
// the new build. When both sides changed a value differently, theirs is kept. The empty path makes
// reported paths start at the top of the tree.
Merged merge(const Value& base, const Value& theirs, const Value& mine)
{
    Merged m;
    m.value = three_way_merge(base, theirs, mine, QString(), &m.conflicts);
    return m;
}

TEST(BriefMerge, UnchangedSidesAndRootConflicts)
{
    const Value base = J(R"({"a": 1, "b": [1, 2]})");
    // Differs from base only in 1.0 against 1. Numbers compare by value, so this side counts as
    // unchanged.
    const Value same = J(R"({"a": 1.0, "b": [1, 2]})");
    // The deep copy is another object with equal content, which shows that changes are found by
    // comparing content, not identity.
    Merged m = merge(base, same, base.deep_copy());
    EXPECT_TRUE(m.conflicts.isEmpty());
    EXPECT_EQ(m.value, base);

    const Value changed = J(R"({"a": 2, "b": [1, 2]})");
    const Value mine_changed = J(R"({"a": 1, "b": [3]})");
    // When only one side changed, that side's own object is returned, not a copy. A caller that
    // then edits the result would edit the input as well.
    EXPECT_TRUE(merge(base, base.deep_copy(), mine_changed).value.same_object(mine_changed));
    EXPECT_TRUE(merge(base, changed, base.deep_copy()).value.same_object(changed));
    m = merge(base, changed, mine_changed);
    // Both sides changed, but under different keys, so the merge goes key by key: "a" comes from
    // theirs, "b" from mine, and nothing is reported.
    EXPECT_EQ(m.value, J(R"({"a": 2, "b": [3]})"));
    EXPECT_TRUE(m.conflicts.isEmpty());

    m = merge(Value(1), Value(2), Value(3));
    EXPECT_EQ(m.value, Value(2));
    // With an empty path there is no key to name, so the conflict is listed as "(root)".
    EXPECT_EQ(m.conflicts, QStringList{QStringLiteral("(root)")});
    // A path given by the caller prefixes every conflict; without a list the
    // conflicts are dropped.
    QStringList at_path;
    three_way_merge(J(R"({"k": 1})"), J(R"({"k": 2})"), J(R"({"k": 3})"), QStringLiteral(".doc"), &at_path);
    EXPECT_EQ(at_path, QStringList{QStringLiteral(".doc.k")});
    // No list is passed here, and the value still follows the same rule: theirs, 2.
    EXPECT_EQ(three_way_merge(Value(1), Value(2), Value(3)), Value(2));
    // Values of different kinds: a conflict, theirs whole.
    m = merge(J(R"({"k": 1})"), J(R"({"k": [1]})"), J(R"({"k": "1"})"));
    // A list and a string can't be merged into each other, so neither is opened up and the path
    // stops at the key.
    EXPECT_EQ(m.value, J(R"({"k": [1]})"));
    EXPECT_EQ(m.conflicts, QStringList{QStringLiteral(".k")});
    // The same change on both sides is taken once, without a conflict.
    m = merge(Value(1), Value(5), Value(5.0));
    // 5 and 5.0 are equal, so both sides made the same change.
    EXPECT_EQ(m.value, Value(5));
    EXPECT_TRUE(m.conflicts.isEmpty());
}

TEST(BriefMerge, MapRules)
{
    // Each key name tells what happens to it. "base_only" is missing on both other sides and so
    // disappears quietly.
    const Value base = J(R"({"kept": 1, "mine_drops": 1, "mine_drops_edited": 1, "theirs_drops": 1, "base_only": 1})");
    const Value theirs = J(R"({"theirs_adds": 1, "kept": 1, "mine_drops": 1, "mine_drops_edited": 2,
                               "both_add": {"x": 1}, "widget_id": "t", "base_only_gone": 0})");
    // Here "mine_drops" and "mine_drops_edited" are missing. The first is unchanged in theirs and
    // goes; the second was edited there from 1 to 2 and stays. "theirs_drops" goes even though
    // mine changed it from 1 to 5. None of these is reported as a conflict in a map.
    const Value mine = J(R"({"kept": 1, "theirs_drops": 5, "mine_adds": 1, "both_add": {"x": 2}, "widget_id": "m",
                             "base_only_gone": 0})");
    const Merged m = merge(base, theirs, mine);
    // Comparing the dumped text also fixes the key order: the keys of theirs in their order, then
    // those that only mine adds.
    EXPECT_EQ(json_dump_compact(m.value),
              QByteArray(R"({"theirs_adds":1,"kept":1,"mine_drops_edited":2,"both_add":{"x":1},"widget_id":"t",)"
                         R"("base_only_gone":0,"mine_adds":1})"));
    // With no base value to compare against, "both_add" is one conflict as a whole, not one at
    // ".both_add.x". The differing "widget_id" is not reported, since the merge ignores ids when
    // it looks for changes.
    EXPECT_EQ(m.conflicts, QStringList{QStringLiteral(".both_add")});
}

TEST(BriefMerge, ListsPairItemsByIdentity)
{
    // Two tags share the name A, so the name alone can't pair them. Their occurrence in the list
    // does: first A with first A, second with second.
    const Value base = J(R"({"tags": [
        {"name": "A", "data_type": "BOOL", "plc_address": "A", "description": "a"},
        {"name": "A", "data_type": "BOOL", "plc_address": "A", "description": "a2"},
        {"name": "Dropped", "data_type": "BOOL", "plc_address": "D", "description": "d"},
        {"name": "Edited", "data_type": "BOOL", "plc_address": "E", "description": "e"},
        {"name": "Gone", "data_type": "BOOL", "plc_address": "G"}]})");
    // The project edits the second A and "Edited", loses "Gone", and adds "Mine" and "Theirs".
    const Value theirs = J(R"({"tags": [
        {"name": "A", "data_type": "BOOL", "plc_address": "A", "description": "a"},
        {"name": "A", "data_type": "BOOL", "plc_address": "A", "description": "designer"},
        {"name": "Dropped", "data_type": "BOOL", "plc_address": "D", "description": "d"},
        {"name": "Edited", "data_type": "BOOL", "plc_address": "E", "description": "by hand"},
        {"name": "Mine", "data_type": "BOOL", "plc_address": "T"},
        {"name": "Theirs", "data_type": "BOOL", "plc_address": "T"}]})");
    // The build edits the first A, no longer has "Dropped" or "Edited", and adds "Mine" and "New".
    // "Mine" is thus new on both sides, with different fields.
    const Value mine = J(R"({"tags": [
        {"name": "A", "data_type": "BOOL", "plc_address": "A", "description": "brief"},
        {"name": "A", "data_type": "BOOL", "plc_address": "A", "description": "a2"},
        {"name": "Mine", "data_type": "DINT", "plc_address": "M"},
        {"name": "New", "data_type": "BOOL", "plc_address": "N"}]})");
    const Merged m = merge(base, theirs, mine);
    QStringList got;
    // Each item is turned into text, so field order is checked too and a failure shows the whole
    // item.
    for (const Value& t : m.value.as_dict().get(u"tags").as_list())
        got << QString::fromUtf8(json_dump_compact(t));
    // The list follows the order of mine, then come the items only theirs still has. Each A takes
    // the one edit made to it. "Mine" comes from theirs, without a conflict. "Dropped" was
    // untouched in the project and goes, while "Edited" was changed there and survives its
    // removal.
    EXPECT_EQ(got, (QStringList{
                       R"({"name":"A","data_type":"BOOL","plc_address":"A","description":"brief"})",
                       R"({"name":"A","data_type":"BOOL","plc_address":"A","description":"designer"})",
                       R"({"name":"Mine","data_type":"BOOL","plc_address":"T"})",
                       R"({"name":"New","data_type":"BOOL","plc_address":"N"})",
                       R"({"name":"Edited","data_type":"BOOL","plc_address":"E","description":"by hand"})",
                       R"({"name":"Theirs","data_type":"BOOL","plc_address":"T"})",
                   }));
    EXPECT_EQ(m.conflicts,
              QStringList{QStringLiteral(".tags[('Edited',)] removed in the brief but edited in the project -- kept")});

    // Items without identity: the list is one value.
    const Merged texts = merge(J(R"({"l": ["a"]})"), J(R"({"l": ["b"]})"), J(R"({"l": ["c"]})"));
    // Plain strings have no identity to pair by, so "b" and "c" are two versions of one value and
    // theirs wins whole.
    EXPECT_EQ(texts.value, J(R"({"l": ["b"]})"));
    EXPECT_EQ(texts.conflicts, QStringList{QStringLiteral(".l")});
}

TEST(BriefMerge, ConflictPaths)
{
    const Value base = J(R"({"logic_routines": [{"routine_id": 6, "name": "Main", "source": "a"}]})");
    const Value theirs = J(R"({"logic_routines": [{"routine_id": 6, "name": "Main", "source": "b"}]})");
    const Value mine = J(R"({"logic_routines": [{"routine_id": 6, "name": "Main", "source": "c"}]})");
    Merged m = merge(base, theirs, mine);
    // The routines pair by routine_id 6, so the conflict narrows to the one field that differs.
    // The identity appears in the path as a tuple, with a comma even after a single element.
    EXPECT_EQ(m.conflicts, QStringList{QStringLiteral(".logic_routines[(6,)].source")});
    EXPECT_EQ(m.value, theirs);

    auto tag = [](const char* name, const char* desc) {
        return Value(Dict{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                          {QStringLiteral("plc_address"), QString()}, {QStringLiteral("description"), QString::fromUtf8(desc)}});
    };
    // Here the lists are the top of the tree, so the path begins with the bracket and has no key
    // before it.
    m = merge(List{tag("ALARMS.X", "a")}, List{tag("ALARMS.X", "b")}, List{tag("ALARMS.X", "c")});
    EXPECT_EQ(m.conflicts, QStringList{QStringLiteral("[('ALARMS.X',)].description")});

    struct Case {
        // The first element names the rule that produced the identity. identity_text() leaves it
        // out and prints only the rest.
        Identity id;
        const char* text;
    };
    // Text is written like a Python tuple. Single quotes are the default; a text with only a
    // single quote in it gets double quotes, and one with both kinds gets single quotes with the
    // inner one escaped. Unprintable characters are escaped, while a printable accented letter
    // stays. A double keeps its mark, so 3.0 does not become 3.
    const Case cases[] = {
        {{QStringLiteral("routine_id"), 6}, "(6,)"},
        {{QStringLiteral("tag"), QStringLiteral("ALARMS.X")}, "('ALARMS.X',)"},
        {{QStringLiteral("tag"), QStringLiteral("it's")}, "(\"it's\",)"},
        {{QStringLiteral("tag"), QStringLiteral("it's \"x\"")}, "('it\\'s \"x\"',)"},
        {{QStringLiteral("tag"), QStringLiteral("a\tb\u00e9\u200b\u007f")}, "('a\\tb\u00e9\\u200b\\x7f',)"},
        {{QStringLiteral("udt_id"), 3.0}, "(3.0,)"},
        {{QStringLiteral("udt_id"), 1e-05}, "(1e-05,)"},
        {{QStringLiteral("udt_id"), 1e16}, "(1e+16,)"},
        {{QStringLiteral("udt_id"), -7}, "(-7,)"},
        {{QStringLiteral("udt_id"), Value()}, "(None,)"},
        {{QStringLiteral("udt_id"), true}, "(True,)"},
        {{QStringLiteral("w"), QStringLiteral("PushButton"), QStringLiteral("Start"), Value(), Value(), Value()},
         "('PushButton', 'Start', None, None, None)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(identity_text(c.id), QString::fromUtf8(c.text));
}

TEST(BriefMerge, ItemIdentityRules)
{
    // The result is empty when the item has no identity, so the cases below dereference it only
    // where they expect one.
    auto key = [](const char* json) { return item_key(J(json)); };
    EXPECT_FALSE(key("1"));
    EXPECT_FALSE(key(R"({"description": "x"})"));
    // A record with name, data_type and plc_address is a tag, and that rule comes before
    // routine_id.
    EXPECT_EQ(*key(R"({"name": "T", "data_type": "BOOL", "plc_address": "T", "routine_id": 1})"),
              (Identity{QStringLiteral("tag"), QStringLiteral("T")}));
    // The target screen counts only for a button whose mode uses it. With "toggle" the 4 is left
    // out and the last place stays null, so changing the target doesn't make it another widget.
    EXPECT_EQ(*key(R"({"type": "PushButton", "x": 1, "label": "Go", "target_screen_id": 4, "button_mode": "toggle"})"),
              (Identity{QStringLiteral("w"), QStringLiteral("PushButton"), QStringLiteral("Go"), Value(), Value(), Value()}));
    // With mode "screen" the target 4 is part of the identity. A missing label leaves a null in
    // its place, so the positions don't shift.
    EXPECT_EQ(*key(R"({"type": "PushButton", "canvas": {}, "target_screen_id": 4, "button_mode": "screen"})"),
              (Identity{QStringLiteral("w"), QStringLiteral("PushButton"), Value(), Value(), Value(), 4}));
    // Several id fields are present and device_id wins over both username and name.
    EXPECT_EQ(*key(R"({"username": "u", "device_id": "d", "name": "n"})"),
              (Identity{QStringLiteral("device_id"), QStringLiteral("d")}));
    // "type" alone doesn't make a widget; without a position or canvas the item falls back to its
    // name.
    EXPECT_EQ(*key(R"({"type": "x", "name": "n"})"), (Identity{QStringLiteral("name"), QStringLiteral("n")}));

    const auto k = keyed(J(R"([{"name": "a"}, {"name": "b"}, {"name": "a"}, {"name": "a"}])").as_list());
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(k);
    // Occurrences count from 0 per identity, not per position: the entries a, b, a, a get 0, 0, 1,
    // 2.
    EXPECT_EQ((*k)[2].occurrence, 1);
    EXPECT_EQ((*k)[3].occurrence, 2);
    EXPECT_EQ((*k)[1].occurrence, 0);
    // One item without identity makes the whole list unkeyed; the merge then treats such a list as
    // a single value.
    EXPECT_FALSE(keyed(J(R"([{"name": "a"}, 3])").as_list()));
    // An empty list is still keyed, with no entries, which is different from the empty result
    // above.
    EXPECT_TRUE(keyed(List())->empty());

    // Salt, password hash and widget id are removed at every depth, so records that differ only in
    // these compare as equal.
    EXPECT_EQ(norm(J(R"({"a": [{"salt": 1, "b": 2}], "widget_id": 3, "password_hash": 4})")), J(R"({"a": [{"b": 2}]})"));
}

// A brief update rebuilds every user with a new temporary password's hash and
// a new salt, and every widget with a new id. Where the project is taken from
// the new build, the accounts and widgets it already had keep their salt,
// hash and id: the designer's password still logs in.
TEST(BriefMerge, RebuildsKeepTheProjectsPasswordsAndWidgetIds)
{
    // Three passwords give three unrelated pairs of hash and salt, so the check further down can
    // tell which side the merged pair came from.
    const auto [base_hash, base_salt] = hash_password(QStringLiteral("temporary-1"));
    const auto [designer_hash, designer_salt] = hash_password(QStringLiteral("designer's own"));
    const auto [new_hash, new_salt] = hash_password(QStringLiteral("temporary-2"));
    // Builds a whole project with one user and one widget. The arguments are just the values a
    // rebuild or a designer may change; everything else is equal on all sides.
    auto project = [](const QString& hash, const QString& salt, const QString& group, const QString& wid) {
        return Value(Dict{
            {QStringLiteral("security"),
             Dict{{QStringLiteral("enabled"), true},
                  {QStringLiteral("users"), List{Dict{{QStringLiteral("username"), QStringLiteral("op")},
                                                      {QStringLiteral("password_hash"), hash},
                                                      {QStringLiteral("salt"), salt},
                                                      {QStringLiteral("group"), group},
                                                      {QStringLiteral("enabled"), true}}}}}},
            {QStringLiteral("screens"),
             List{Dict{{QStringLiteral("screen_id"), 1},
                       {QStringLiteral("widgets"), List{Dict{{QStringLiteral("type"), QStringLiteral("PushButton")},
                                                             {QStringLiteral("x"), 1.0},
                                                             {QStringLiteral("widget_id"), wid}}}}}}},
        });
    };
    const Value base = project(base_hash, base_salt, QStringLiteral("Operator"), QStringLiteral("w-base"));
    // The designer changed only the password: no change the merge can see.
    const Value theirs = project(designer_hash, designer_salt, QStringLiteral("Operator"), QStringLiteral("w-base"));
    // With "Operator" the build differs only in values the merge ignores. With "Engineer" it has a
    // real change, so the user record is taken from the build and the old salt and hash have to be
    // carried over into it.
    for (const QString& group : {QStringLiteral("Operator"), QStringLiteral("Engineer")}) {
        SCOPED_TRACE(group.toStdString());
        const Value mine = project(new_hash, new_salt, group, QStringLiteral("w-new"));
        const Merged m = merge(base, theirs, mine);
        EXPECT_TRUE(m.conflicts.isEmpty());
        const Dict user = m.value.as_dict().get(u"security").as_dict().get(u"users").as_list()[0].as_dict();
        EXPECT_EQ(user.get(u"group"), Value(group));
        // Hash and salt must come from the same side. A salt from the project with a hash from the
        // build would fail here, as would the build's own pair.
        EXPECT_TRUE(verify_password(QStringLiteral("designer's own"), user.get(u"password_hash").as_string(),
                                    user.get(u"salt").as_string()));
        const Dict widget =
            m.value.as_dict().get(u"screens").as_list()[0].as_dict().get(u"widgets").as_list()[0].as_dict();
        // The widget keeps the project's id although the build made a new one, so anything that
        // refers to it by id still finds it.
        EXPECT_EQ(widget.get(u"widget_id"), Value(QStringLiteral("w-base")));
        // The build's own records are not changed.
        EXPECT_EQ(mine.as_dict().get(u"security").as_dict().get(u"users").as_list()[0].as_dict().get(u"salt"),
                  Value(new_salt));
    }
    // A record the new build adds keeps its own values.
    const Value mine = project(new_hash, new_salt, QStringLiteral("Operator"), QStringLiteral("w-new"));
    // Although mine is const, the append reaches it: as_dict(), get() and as_list() hand out
    // handles to the same storage, not copies. The same sharing is why the merge must not write
    // into the build's records.
    mine.as_dict().get(u"screens").as_list()[0].as_dict().get(u"widgets").as_list().append(
        Dict{{QStringLiteral("type"), QStringLiteral("Gauge")}, {QStringLiteral("x"), 2.0}, {QStringLiteral("widget_id"), QStringLiteral("g")}});
    const Value merged = merge(base, theirs, mine).value;
    const List widgets = merged.as_dict().get(u"screens").as_list()[0].as_dict().get(u"widgets").as_list();
    // The second widget is read by index below, so a wrong size has to end the test here.
    ASSERT_EQ(widgets.size(), 2);
    // The gauge has no partner in the project, so there is no older id to carry over.
    EXPECT_EQ(widgets[1].as_dict().get(u"widget_id"), Value(QStringLiteral("g")));
}

}  // namespace
}  // namespace hmi::brief

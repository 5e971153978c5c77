// The users and groups of a brief build, its security record and the
// access rule of its screens.
#include "brief_import/build_security.h"

#include "brief_test_util.h"
#include "build_phase_fixture.h"
#include "core/password_hash.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// Setup runs on the cell brief without the security text, and build_security alone is given it, so
// the accounts a test sees come from that one call. The text is a bare JSON member, "security":
// {...}, with no braces around it.
BuildState secured(const char* security)
{
    BuildState s = build_setup(cell_brief());
    build_security(s, cell_brief(security));
    return s;
}

// Of the five rows, " Engineer " is trimmed, and the blank name and the row without a group are
// dropped, which leaves three groups in the order of the brief.
TEST(BriefBuildSecurity, OneUserPerGroupWithAFreshPassword)
{
    const char* brief = R"("security": {"enabled": true, "groups": [{"group": "Admin"}, {"group": " Engineer "},
                                                                       {"group": "  "}, {}, {"group": "Operator"}]})";
    const BuildState s = secured(brief);
    EXPECT_EQ(s.groups, QStringList({"Admin", "Engineer", "Operator"}));
    // The size must hold before the loop below indexes users and accounts with the same i, hence
    // ASSERT and not EXPECT.
    ASSERT_EQ(s.report.users.size(), 3u);
    const Dict sec = s.security;
    // This compares lists, so the order of the keys counts as well as their names.
    EXPECT_EQ(sec.keys(), QStringList({"enabled", "groups", "users"}));
    EXPECT_EQ(sec.get(u"enabled"), Value(true));
    EXPECT_EQ(sec.get(u"groups"), Value(List{u"Admin"_s, u"Engineer"_s, u"Operator"_s}));
    const List accounts = sec.get(u"users").as_list();
    ASSERT_EQ(accounts.size(), 3);
    QSet<QString> salts;
    // The class leaves out i, l, o, 0 and 1, which are easily misread when a password is copied by
    // hand, and asks for at least ten characters.
    static const QRegularExpression typeable(u"^[a-hjkmnp-z2-9]{10,}$"_s);
    for (std::size_t i = 0; i < 3; ++i) {
        const BriefUser& u = s.report.users[i];
        const Dict a = accounts[qsizetype(i)].as_dict();
        EXPECT_EQ(a.keys(), QStringList({"username", "password_hash", "salt", "group", "enabled"}));
        // Groups, report users and accounts run in parallel: entry i of each belongs to the same
        // group, and the user name is the group in lower case.
        EXPECT_EQ(u.username, s.groups[qsizetype(i)].toLower());
        EXPECT_EQ(u.group, s.groups[qsizetype(i)]);
        EXPECT_EQ(a.get(u"username"), Value(u.username));
        EXPECT_EQ(a.get(u"group"), Value(u.group));
        EXPECT_EQ(a.get(u"enabled"), Value(true));
        EXPECT_TRUE(typeable.match(u.password).hasMatch()) << u.password.toStdString();
        // The report carries the password in plain text and the account carries its hash and salt;
        // this check ties the two together.
        EXPECT_TRUE(verify_password(u.password, a.get(u"password_hash").as_string(), a.get(u"salt").as_string()));
        salts.insert(a.get(u"salt").as_string());
    }
    // A set drops duplicates, so a size of 3 proves that no two accounts share a salt.
    EXPECT_EQ(salts.size(), 3);

    // Another build of the same brief: other passwords and salts, both verify.
    const BuildState again = secured(brief);
    const Dict other = again.security.get(u"users").as_list()[0].as_dict();
    EXPECT_NE(again.report.users[0].password, s.report.users[0].password);
    EXPECT_NE(other.get(u"salt"), accounts[0].as_dict().get(u"salt"));
    EXPECT_TRUE(verify_password(again.report.users[0].password, other.get(u"password_hash").as_string(),
                                other.get(u"salt").as_string()));
    EXPECT_FALSE(verify_password(s.report.users[0].password, other.get(u"password_hash").as_string(),
                                 other.get(u"salt").as_string()));
}

// Logins ignore letter case: groups that differ only in case (or blanks)
// must not give two accounts of one name.
TEST(BriefBuildSecurity, GroupsOfOneUserNameGetNumberedUsersAndATodo)
{
    // Setup may leave to-dos of its own. Their number is taken here so that the ones
    // build_security appends can be cut off below.
    const BuildState before = build_setup(cell_brief());
    const BuildState s = secured(R"("security": {"groups": [{"group": "Operator"}, {"group": "operator "},
                                                            {"group": "OPERATOR"}, {"group": "operator_2"}]})");
    QStringList names;
    for (const BriefUser& u : s.report.users)
        names.append(u.username);
    // Traced by row: Operator takes operator; "operator " is trimmed and moves on to operator_2;
    // OPERATOR finds both taken and gets operator_3; the group operator_2 finds its own name taken
    // and becomes operator_2_2.
    EXPECT_EQ(names, QStringList({"operator", "operator_2", "operator_3", "operator_2_2"}));
    const List accounts = s.security.get(u"users").as_list();
    ASSERT_EQ(accounts.size(), 4);
    EXPECT_EQ(accounts[1].as_dict().get(u"username"), Value(u"operator_2"_s));
    // Only the user name is numbered; the account still points to its group as the brief spells
    // it, less the blanks.
    EXPECT_EQ(accounts[1].as_dict().get(u"group"), Value(u"operator"_s));
    // One to-do for each of the three renamed users, none for the first Operator.
    const QStringList added = s.report.todo.mid(before.report.todo.size());
    ASSERT_EQ(added.size(), 3) << added.join(u" | "_s).toStdString();
    EXPECT_EQ(added[0], u"Groups 'Operator' and 'operator' give the same user name 'operator' -- the user of "
                        u"'operator' is named 'operator_2'; rename one of the groups in the brief."_s);
}

TEST(BriefBuildSecurity, NoGroupsNoUsers)
{
    // The three briefs have no security section, a section without groups, and one whose only
    // group is blank.
    for (const char* brief : {"", R"("security": {"enabled": true})", R"("security": {"groups": [{"group": " "}]})"}) {
        const BuildState s = secured(brief);
        EXPECT_TRUE(s.groups.isEmpty()) << brief;
        EXPECT_TRUE(s.report.users.empty()) << brief;
        // Without a group, enabled comes out false even where the brief says true, and all three
        // keys are still written.
        EXPECT_EQ(json_dump_compact(s.security), QByteArray(R"({"enabled":false,"groups":[],"users":[]})")) << brief;
    }
    // A missing enabled counts as false, yet the group still gets its user.
    const BuildState off = secured(R"("security": {"groups": [{"group": "Operator"}]})");
    EXPECT_EQ(off.security.get(u"enabled"), Value(false));
    EXPECT_EQ(off.report.users.size(), 1u);
}

TEST(BriefBuildSecurity, AccessRule)
{
    const QStringList groups{u"Admin"_s, u"Engineer"_s, u"Operator"_s};
    // A bare group name gives that group and those listed before it, so the order of the groups is
    // their rank. With "only" after the name it gives that group alone. An empty result means no
    // restriction.
    const std::pair<const char*, QStringList> cases[] = {
        {"Engineer", {"Admin", "Engineer"}},
        {"OPERATOR and above", {"Admin", "Engineer", "Operator"}},
        {"  operator only ", {"Operator"}},
        {"Only operator", {}},             // the group must begin the text
        {"Admin", {"Admin"}},
        {"All", {}},
        {"all users", {}},
        {"", {}},
        {"Visitors", {}},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(access_groups(groups, QLatin1String(text)), want) << text;
    // The first group that begins the text wins, not the longest: "operator" starts with Op, so
    // Operator is never reached.
    EXPECT_EQ(access_groups({u"Op"_s, u"Operator"_s}, u"operator"_s), QStringList({"Op"}));
    // A text beginning with "all" is taken as open before the group names are tried, even if a
    // group has that very name.
    EXPECT_EQ(access_groups({u"Allrounder"_s}, u"Allrounder"_s), QStringList());
    EXPECT_EQ(access_groups({}, u"Operator"_s), QStringList());

    // A text that names no group of the brief stays open, with a to-do.
    BuildState s = secured(R"("security": {"groups": [{"group": "Admin"}, {"group": "Operator"}]})");
    EXPECT_EQ(access(s, u"Maintenance only"_s, u"Service"_s), QStringList());
    // "all" and an empty text leave the screen open on purpose, so neither adds a to-do; the full
    // list compared below holds the one for Service.
    EXPECT_EQ(access(s, u"all"_s, u"Alarms"_s), QStringList());
    EXPECT_EQ(access(s, QString(), u"Main"_s), QStringList());
    EXPECT_EQ(access(s, u"operator"_s, u"Main"_s), QStringList({"Admin", "Operator"}));
    EXPECT_EQ(s.report.todo, QStringList({"Screen 'Service': access 'Maintenance only' names no user group of the "
                                          "brief (Admin, Operator) -- the screen is open to every user; set its "
                                          "allowed groups by hand."}));
    // With no groups in the brief there is nothing a text could name, so the same access text
    // gives no to-do here.
    BuildState open = secured("");
    EXPECT_EQ(access(open, u"Maintenance only"_s, u"Service"_s), QStringList());
    EXPECT_TRUE(open.report.todo.isEmpty());
}

}  // namespace
}  // namespace hmi::brief

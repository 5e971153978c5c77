#include "features/users/core/login.h"

#include "core/clock.h"
#include "core/error_log.h"
#include "core/record.h"
#include "features/users/core/login_throttle.h"
#include "features/users/core/security.h"
#include "runtime/operator_session.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace std::chrono_literals;

// error.log of this test process.
QString log_file()
{
    static QTemporaryDir dir;
    static const bool ready = (setup_logging(dir.path(), QStringLiteral("test")), true);
    (void)ready;
    return dir.filePath(QStringLiteral("error.log"));
}

Value account(const QString& name, const QString& password, const Value& group, const Value& enabled = Value())
{
    const auto [hash, salt] = hash_password(password);
    Dict a;
    a.set(QStringLiteral("username"), name);
    a.set(QStringLiteral("password_hash"), hash);
    a.set(QStringLiteral("salt"), salt);
    if (!group.is_null())
        a.set(QStringLiteral("group"), group);
    if (!enabled.is_null())
        a.set(QStringLiteral("enabled"), enabled);
    return Value(a);
}

class LoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        log_file();
        List users;
        users.append(account("ann", "pw-ann-7Q", "Operators"));  // no `enabled`: enabled
        users.append(account("Ann", "pw-Ann-8R", "Admins", true));
        users.append(account("dis", "pw-dis-9S", "Ops", false));
        users.append(account("dup", "pw-dup-1", "G1", true));
        users.append(account("dup", "pw-dup-2", "G2", true));
        Value bad = account("bad", "pw-bad-3", "Broken");
        bad.as_dict().set(QStringLiteral("salt"), QStringLiteral("zz-not-hex"));
        users.append(bad);
        users.append(account("bad", "pw-bad-3", "Good"));  // the walk goes on past the damaged one
        users.append(account("nogroup", "pw-ng-4", Value()));
        Value upper = account("upper", "pw-up-5", "G");
        upper.as_dict().set(QStringLiteral("password_hash"), str(upper, u"password_hash").toUpper());
        users.append(upper);
        Value nohash = account("nohash", "", "G");
        nohash.as_dict().set(QStringLiteral("password_hash"), QString());
        users.append(nohash);
        users.append(account("sp", "pw-sp ", "G"));
        users.append(Value(5));  // not a record: skipped
        security_ = new Dict;
        security_->set(QStringLiteral("enabled"), true);
        security_->set(QStringLiteral("users"), users);
    }
    static void TearDownTestSuite() { delete security_; }

    static std::optional<LoginResult> login(const char* name, const char* password)
    {
        return try_login(Value(*security_), QString::fromUtf8(name), QString::fromUtf8(password));
    }

    static Dict* security_;
};
Dict* LoginTest::security_ = nullptr;

TEST_F(LoginTest, LoginTable)
{
    struct Case {
        const char* name;
        const char* password;
        std::optional<QString> group;  // none: refused
    };
    const Case cases[] = {
        {"  ann\t", "pw-ann-7Q", "Operators"},  // the typed name is trimmed
        {"ANN", "pw-ann-7Q", std::nullopt},     // letter case counts
        {"ann", "pw-Ann-8R", std::nullopt},
        {"Ann", "pw-Ann-8R", "Admins"},
        {"dis", "pw-dis-9S", std::nullopt},  // disabled
        {"dup", "pw-dup-1", "G1"},           // the record whose password was typed
        {"dup", "pw-dup-2", "G2"},
        {"bad", "pw-bad-3", "Good"},  // a damaged salt does not stop the walk
        {"nogroup", "pw-ng-4", ""},
        {"upper", "pw-up-5", std::nullopt},  // a stored hash in upper case never matches
        {"nohash", "", std::nullopt},
        {"sp", "pw-sp ", "G"},  // the password as typed, trailing blank included
        {"sp", "pw-sp", std::nullopt},
        {"nobody", "pw-ann-7Q", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<LoginResult> r = login(c.name, c.password);
        ASSERT_EQ(r.has_value(), c.group.has_value()) << c.name << " / " << c.password;
        if (r) {
            EXPECT_EQ(r->username, QString::fromUtf8(c.name).trimmed());
            EXPECT_EQ(r->group, *c.group);
        }
    }
}

// Counts the key derivations of one attempt; each still derives the key.
int derivations = 0;
bool counting_check(const QString& password, const QString& hash, const QString& salt)
{
    ++derivations;
    return verify_password(password, hash, salt);
}

// A refusal costs as many key derivations whether or not the name exists, so
// its time does not tell an unknown user name from a wrong password.
TEST_F(LoginTest, EveryAttemptDerivesAKey)
{
    const struct {
        const char* name;
        const char* password;
        int keys;
        bool accepted;
    } cases[] = {
        {"ann", "pw-wrong-0", 1, false},
        {"ann", "pw-ann-7Q", 1, true},
        {"nobody", "pw-ann-7Q", 1, false},  // no such account
        {"", "", 1, false},
        {"dis", "pw-dis-9S", 1, false},     // disabled
        {"nohash", "x", 1, false},          // no password set
        {"upper", "x", 1, false},           // damaged hash
        {"dup", "pw-dup-2", 2, true},       // two accounts of that name, the second matches
    };
    for (const auto& c : cases) {
        derivations = 0;
        const std::optional<LoginResult> r =
            try_login(Value(*security_), QString::fromUtf8(c.name), QString::fromUtf8(c.password), counting_check);
        EXPECT_EQ(derivations, c.keys) << c.name;
        EXPECT_EQ(r.has_value(), c.accepted) << c.name;
    }
}

TEST_F(LoginTest, OutcomesAreLoggedWithoutSecrets)
{
    login("ann", "pw-ann-7Q");
    login("ann", "pw-wrong-0");
    login("dis", "pw-dis-9S");
    login("pw-typed-into-name", "x");  // a password typed into the name field
    login("bad", "pw-wrong-1");
    const QString text = QString::fromUtf8(test::read_file(log_file()));
    EXPECT_TRUE(text.contains("Login accepted for user ann"));
    EXPECT_TRUE(text.contains("Login refused for user ann: wrong password"));
    EXPECT_TRUE(text.contains("Login refused for user dis: the account is disabled"));
    EXPECT_TRUE(text.contains("Login refused: no account has the name typed"));
    EXPECT_TRUE(text.contains("stored password of user bad is damaged"));
    for (const char* secret : {"pw-ann-7Q", "pw-wrong", "pw-dis-9S", "pw-typed-into-name", "zz-not-hex"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << secret;
    for (const Value& u : list_of(Value(*security_), u"users")) {
        if (!str(u, u"password_hash").isEmpty()) {
            EXPECT_FALSE(text.contains(str(u, u"password_hash"), Qt::CaseInsensitive));
        }
    }
}

// The session a login records, and what the authorization rule then allows.
TEST_F(LoginTest, LoginFeedsTheAuthorizationRule)
{
    const List none;
    const List ops{QStringLiteral("Operators"), QStringLiteral("Admins")};
    const List other{QStringLiteral("operators")};
    struct Case {
        bool security;
        const char* name;  // nullptr: nobody logged in
        const char* password;
        const List* allowed;
        bool expected;
    };
    const Case cases[] = {
        {false, nullptr, nullptr, &ops, true},  // security off: everything
        {false, "dis", "pw-dis-9S", &ops, true},
        {true, nullptr, nullptr, &none, true},  // an empty list: everyone
        {true, nullptr, nullptr, &ops, false},  // nobody logged in
        {true, "ann", "pw-ann-7Q", &ops, true},
        {true, "ann", "pw-ann-7Q", &other, false},  // group names compare exactly
        {true, "Ann", "pw-Ann-8R", &ops, true},
        {true, "nogroup", "pw-ng-4", &ops, false},
        {true, "nogroup", "pw-ng-4", &none, true},
    };
    for (const Case& c : cases) {
        OperatorSession session;
        session.set_security_enabled(c.security);
        if (c.name) {
            const std::optional<LoginResult> r = login(c.name, c.password);
            if (r)
                session.log_in(r->username, r->group);
        }
        EXPECT_EQ(session.is_authorized(*c.allowed), c.expected) << c.security << " " << (c.name ? c.name : "-");
        // The flag and the session are independent.
        session.set_security_enabled(!c.security);
        EXPECT_EQ(session.logged_in(), c.name && std::string(c.name) != "dis");
    }
}

TEST(LoginThrottle, PausesGrowToTheCapAndASuccessStartsOver)
{
    LoginThrottle t(500ms, 4000ms);
    EXPECT_EQ(t.record_failure(), 500ms);
    EXPECT_EQ(t.record_failure(), 1000ms);
    EXPECT_EQ(t.record_failure(), 2000ms);
    EXPECT_EQ(t.record_failure(), 4000ms);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(t.record_failure(), 4000ms);  // capped, never a lockout
    t.record_success();
    EXPECT_EQ(t.failures(), 0);
    EXPECT_EQ(t.record_failure(), 500ms);

    // The pause runs on the clock from the failure that began it.
    const auto clock = std::make_shared<ManualClock>();
    LoginThrottle timed(500ms, 4000ms, clock);
    EXPECT_EQ(timed.remaining(), 0ms);
    timed.record_failure();
    clock->advance(200ms);
    EXPECT_EQ(timed.remaining(), 300ms);
    clock->advance(300ms);
    EXPECT_EQ(timed.remaining(), 0ms);
    timed.record_failure();
    EXPECT_EQ(timed.remaining(), 1000ms);
    timed.record_success();
    EXPECT_EQ(timed.remaining(), 0ms);

    ProjectSession session{ProjectDocument{}};
    LoginThrottle& mine = LoginThrottle::of(session);
    mine.record_failure();
    EXPECT_EQ(&LoginThrottle::of(session), &mine);  // one per session
    EXPECT_EQ(LoginThrottle::of(session).failures(), 1);
}

}  // namespace
}  // namespace hmi

// Popups that open and close by themselves: the match rule, and the rule
// driven by a real router on both of its paths (a received value and a
// written one, an internal tag included).
#include "runtime/dialog_auto_open.h"

#include "runtime/internal_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace hmi {
namespace {

TEST(DialogValueMatches, NumbersTextsAndTheEmptyTarget)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Value value;
        Value target;
        bool match;
    };
    const std::vector<Case> cases{
        // Numbers: a number, a boolean and a number text all read as 1.
        {Value(1), Value("1"), true},
        {Value(1.0), Value("1"), true},
        {Value(true), Value("1"), true},
        {Value("1.0"), Value("1"), true},
        {Value(" 1e0 "), Value("1"), true},
        {Value(false), Value("0"), true},
        {Value(2), Value("1"), false},
        {Value(1.0000001), Value("1"), false},  // no tolerance
        // A boolean's text form is "True"/"False", letter case included.
        {Value(true), Value("True"), true},
        {Value(true), Value("true"), false},
        {Value(false), Value("False"), true},
        // Texts compare exactly.
        {Value("Alarm"), Value("Alarm"), true},
        {Value("Alarm"), Value("alarm"), false},
        {Value("Alarm "), Value("Alarm"), false},
        // The words for infinity and not-a-number, in any case.
        {Value(inf), Value("inf"), true},
        {Value("INFINITY"), Value("inf"), true},
        {Value(nan), Value("nan"), false},
        {Value("nan"), Value("NaN"), false},
        // Digit-group underscores do not make a number: compared as text.
        {Value(1000), Value("1_000"), false},
        {Value("1_000"), Value("1000"), false},
        {Value("1_000"), Value("1_000"), true},
        // The empty target, and none, match nothing.
        {Value(""), Value(""), false},
        {Value(), Value(""), false},
        {Value(0), Value(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialog_value_matches(c.value, c.target), c.match)
            << c.value.repr().toStdString() << " against " << c.target.repr().toStdString();
}

Dict dialog(std::int64_t id, const QString& tag, Value value)
{
    Dict d{{QStringLiteral("dialog_id"), id}, {QStringLiteral("auto_open_tag"), tag}};
    if (!value.is_null())
        d.set(QStringLiteral("auto_open_value"), value);
    return d;
}

Dict tag(const QString& name, bool internal)
{
    return Dict{{QStringLiteral("name"), name},
                {QStringLiteral("data_type"), QStringLiteral("INT")},
                {QStringLiteral("internal"), internal},
                {QStringLiteral("plc_address"), internal ? QString() : QStringLiteral("HR:1")}};
}

class AutoOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        router.set_internal_retention(&internal);
        router.set_tags(List{Value(tag("Alarm", false)), Value(tag("Step", true))});
        router.mark_relevant(QStringList{"Alarm"});
        router.set_trigger(TriggerSlot::DialogAutoOpen, &trigger);
    }

    List dialogs{Value(dialog(1, "Alarm", "1")), Value(dialog(2, "Step", "3")), Value(dialog(3, "Step", "4")),
                 Value(dialog(4, "Alarm", Value()))};
    QSet<std::int64_t> open;
    QStringList journal;
    DialogAutoOpen trigger{DialogAutoOpen::Hooks{
        [this] { return dialogs; },
        [this](std::int64_t id) { return open.contains(id); },
        [this](std::int64_t id) {
            open.insert(id);
            journal << QStringLiteral("open %1").arg(id);
        },
        [this](std::int64_t id) {
            open.remove(id);
            journal << QStringLiteral("close %1").arg(id);
        },
    }};
    TagRouter router;
    InternalTagRetention internal{router, RetentionStore{}};
};

TEST_F(AutoOpen, AReceivedValueOpensAndAMismatchClosesWhateverOpenedIt)
{
    EXPECT_EQ(trigger.watched_tags(), (QSet<QString>{"Alarm", "Step"}));
    router.receive(QStringLiteral("Alarm"), Value(1));
    EXPECT_EQ(journal, QStringList{"open 1"});
    // Held: nothing more happens while the condition holds.
    router.receive(QStringLiteral("Alarm"), Value(1.0));
    EXPECT_EQ(journal, QStringList{"open 1"});
    router.receive(QStringLiteral("Alarm"), Value(0));
    EXPECT_EQ(journal, (QStringList{"open 1", "close 1"}));
    // Closed by the operator while the tag still holds the value: the next
    // value opens it again.
    router.receive(QStringLiteral("Alarm"), Value(1));
    open.clear();
    router.receive(QStringLiteral("Alarm"), Value(1));
    EXPECT_EQ(journal.last(), "open 1");
    // Opened by a button while the tag holds another value: the next value
    // closes it; dialog 4 (no auto-open value) is closed the same way.
    open.insert(4);
    router.receive(QStringLiteral("Alarm"), Value(1));
    EXPECT_EQ(journal.last(), "close 4");
    EXPECT_EQ(open, QSet<std::int64_t>{1});
}

TEST_F(AutoOpen, AWrittenValueOpensAndClosesToo)
{
    // An internal tag is never received: only its writes can move a popup.
    EXPECT_EQ(router.write(QStringLiteral("Step"), Value(3), WriteOrigin::Logic).status, WriteStatus::Stored);
    EXPECT_EQ(journal, QStringList{"open 2"});
    // Two dialogs on one tag: each follows its own value, in list order.
    router.write(QStringLiteral("Step"), Value("4"), WriteOrigin::Operator);
    EXPECT_EQ(journal, (QStringList{"open 2", "close 2", "open 3"}));
    // An operator write of a device tag, not sent anywhere, still counts.
    router.write(QStringLiteral("Alarm"), Value(1), WriteOrigin::Operator);
    EXPECT_EQ(journal.last(), "open 1");
    // A refused write changes nothing.
    EXPECT_EQ(router.write(QStringLiteral("Step"), Value("x"), WriteOrigin::Operator).status, WriteStatus::Refused);
    EXPECT_EQ(open, (QSet<std::int64_t>{1, 3}));
}

TEST_F(AutoOpen, TheDialogListIsReadAsItIsNow)
{
    router.set_tags(List{Value(tag("Alarm", false)), Value(tag("Step", true)), Value(tag("Level", true))});
    dialogs.append(Value(dialog(5, "Level", "7")));
    router.triggers_changed();
    router.write(QStringLiteral("Level"), Value(7), WriteOrigin::Logic);
    EXPECT_EQ(journal, QStringList{"open 5"});
    // A dialog taken off the list opens no more.
    dialogs.remove_at(dialogs.size() - 1);
    open.clear();
    router.write(QStringLiteral("Level"), Value(7), WriteOrigin::Logic);
    EXPECT_EQ(journal, QStringList{"open 5"});
}

}  // namespace
}  // namespace hmi

#include "support/fake_canvas.h"

#include "runtime/operator_session.h"

#include <gtest/gtest.h>

#include <limits>

namespace hmi::widgets::test {
namespace {

// The canvas's operator session is the login the widgets read.
class Visibility : public ::testing::Test {
protected:
    void log_in(const char* group)
    {
        OperatorSession& s = canvas.operator_login;
        s.set_security_enabled(true);
        if (group)
            s.log_in(QStringLiteral("user"), QString::fromUtf8(group));
        else
            s.log_out();
    }

    FakeCanvas canvas;
};

TEST_F(Visibility, VisibilityTagValues)
{
    auto* w = canvas.add(new TestWidget);
    w->visibility_tag = QStringLiteral("Show");
    w->set_edit_mode(false);
    EXPECT_TRUE(w->isVisible());  // before the first value

    const Value on[] = {Value("1"), Value("TRUE"), Value("On"), Value(1), Value(2.5), Value(true),
                        Value(List{0}), Value(std::numeric_limits<double>::quiet_NaN())};
    const Value off[] = {Value("0"), Value("false"), Value("off"), Value("yes"), Value(" on"), Value(""),
                         Value(0), Value(0.0), Value(false), Value(), Value(List())};
    for (const bool invert : {false, true}) {
        w->visibility_invert = invert;
        for (const Value& v : on) {
            w->set_visibility_tag_value(v);
            EXPECT_EQ(w->isVisible(), !invert) << v;
        }
        for (const Value& v : off) {
            w->set_visibility_tag_value(v);
            EXPECT_EQ(w->isVisible(), invert) << v;
        }
    }

    // Edit mode shows it whatever the tag said; the value is kept for Run mode.
    w->visibility_invert = false;
    w->set_visibility_tag_value(Value(0));
    w->set_edit_mode(true);
    EXPECT_TRUE(w->isVisible());
    w->set_edit_mode(false);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Visibility, AuthorizationMatrix)
{
    struct Case {
        const char* what;
        bool security;
        const char* group;  // nullptr: nobody logged in
        QStringList allowed;
        const char* mode;
        bool visibility_enabled;
        bool tag_says_show;
        bool shown, enabled, overlay;
    };
    const QStringList ops{QStringLiteral("Operators")};
    const Case cases[] = {
        {"allowed group", true, "Operators", ops, "Hidden", true, true, true, true, false},
        {"other group, Hidden", true, "Guests", ops, "Hidden", true, true, false, true, false},
        {"other group, Read-only", true, "Guests", ops, "Read-only", true, true, true, false, true},
        {"nobody logged in", true, nullptr, ops, "Read-only", true, true, true, false, true},
        {"unknown mode fails closed", true, "Guests", ops, "Readonly", true, true, false, true, false},
        {"mode compared exactly", true, "Guests", ops, "read-only", true, true, false, true, false},
        {"empty list allows all", true, "Guests", {}, "Hidden", true, true, true, true, false},
        {"security off", false, "Guests", ops, "Hidden", true, true, true, true, false},
        {"visibility off", false, nullptr, {}, "Hidden", false, true, false, true, false},
        {"Read-only and the tag hides", true, "Guests", ops, "Read-only", true, false, false, false, true},
    };
    for (const Case& c : cases) {
        canvas.operator_login = OperatorSession();
        log_in(c.group);
        canvas.operator_login.set_security_enabled(c.security);

        auto* w = canvas.add(new TestWidget);
        w->allowed_groups = List();
        for (const QString& g : c.allowed)
            w->allowed_groups.append(g);
        w->auth_mode = QString::fromUtf8(c.mode);
        w->visibility_enabled = c.visibility_enabled;
        w->visibility_tag = QStringLiteral("Show");
        w->set_edit_mode(false);
        w->set_visibility_tag_value(c.tag_says_show);
        EXPECT_EQ(w->isVisible(), c.shown) << c.what;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(w->auth_overlay_shown(), c.overlay) << c.what;
        if (c.overlay) {
            EXPECT_EQ(w->auth_overlay()->geometry(), w->rect()) << c.what;
            EXPECT_EQ(w->children().last(), w->auth_overlay()) << c.what;  // on top
        }

        // Edit mode always shows and unlocks it.
        w->set_edit_mode(true);
        EXPECT_TRUE(w->isVisible()) << c.what;
        EXPECT_TRUE(w->isEnabled()) << c.what;
        EXPECT_FALSE(w->auth_overlay_shown()) << c.what;
    }
}

TEST_F(Visibility, UserSwitchAndMasterEditing)
{
    log_in("Guests");
    auto* locked = canvas.add(new TestWidget);
    locked->allowed_groups = List{QStringLiteral("Operators")};
    locked->auth_mode = QStringLiteral("Read-only");
    auto* hidden = canvas.add(new TestWidget);
    hidden->allowed_groups = List{QStringLiteral("Operators")};
    for (HMIWidget* w : {locked, hidden})
        w->set_edit_mode(false);
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_FALSE(hidden->isVisible());

    // A switch to an allowed operator, then the canvas checks again.
    log_in("Operators");
    for (HMIWidget* w : {locked, hidden})
        w->_apply_runtime_visibility();
    EXPECT_TRUE(locked->isEnabled());
    EXPECT_FALSE(locked->auth_overlay_shown());
    EXPECT_TRUE(hidden->isVisible());

    // While the master is edited the screen's own widgets are hidden; a
    // master widget follows the other rules.
    auto* master = new TestWidget;
    master->setParent(&canvas);
    master->show();
    canvas.master_editing = true;
    locked->set_edit_mode(true);
    master->set_edit_mode(true);
    EXPECT_FALSE(locked->isVisible());
    EXPECT_TRUE(master->isVisible());
}

}  // namespace
}  // namespace hmi::widgets::test

// A widget's run-time rules from its record and an operator session, with no
// display: what the web viewer and the screen export decide too.
#include "runtime/widget_rules.h"

#include "core/json.h"
#include "runtime/operator_session.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi;

// Builds access rules from JSON records and checks what they decide for an operator session. One
// test reads a filled record and an empty one, which shows the defaults. The matrix then passes
// each record through widget_access into widget_run_state, along with a new session and the tag's
// state, and compares visibility and the optional enabled flag. Each row makes its own session, so
// no login carries over to the next.
TEST(WidgetRules, AccessFromTheRecordAndItsDefaults)
{
    const WidgetAccess a = widget_access(json_parse(R"({"allowed_groups": ["Ops"], "auth_mode": "Read-only",
        "visibility_tag": "Show", "visibility_enabled": false})").as_dict());
    EXPECT_FALSE(a.visibility_enabled);
    EXPECT_EQ(a.allowed_groups.size(), 1);
    EXPECT_EQ(a.auth_mode, QStringLiteral("Read-only"));
    EXPECT_EQ(a.visibility_tag, QStringLiteral("Show"));

    const WidgetAccess d = widget_access(Dict());
    EXPECT_TRUE(d.visibility_enabled);
    EXPECT_TRUE(d.allowed_groups.empty());
    EXPECT_EQ(d.auth_mode, QStringLiteral("Hidden"));
    EXPECT_TRUE(d.visibility_tag.isEmpty());
}

TEST(WidgetRules, RunStateMatrix)
{
    struct Case {
        const char* what;
        const char* record;
        bool security;
        const char* group;  // nullptr: nobody logged in
        bool tag_visible;
        bool visible;
        int enabled;  // -1: left as it was (hidden by access)
    };
    // With an Ops-only record and a Guests login, Read-only gives visible with enabled 0, while
    // the default Hidden gives not visible and no enabled value. The tag row differs from both:
    // access has already set enabled to 0 before the tag hides the widget, so the value is present
    // although nothing shows.
    const Case cases[] = {
        {"allowed group", R"({"allowed_groups": ["Ops"]})", true, "Ops", true, true, 1},
        {"other group, Hidden", R"({"allowed_groups": ["Ops"]})", true, "Guests", true, false, -1},
        {"other group, Read-only", R"({"allowed_groups": ["Ops"], "auth_mode": "Read-only"})", true, "Guests",
         true, true, 0},
        {"nobody logged in", R"({"allowed_groups": ["Ops"], "auth_mode": "Read-only"})", true, nullptr, true, true,
         0},
        {"unknown mode fails closed", R"({"allowed_groups": ["Ops"], "auth_mode": "readonly"})", true, "Guests",
         true, false, -1},
        {"security off", R"({"allowed_groups": ["Ops"]})", false, "Guests", true, true, 1},
        {"visibility off", R"({"visibility_enabled": false})", false, nullptr, true, false, -1},
        {"the tag hides, access decided", R"({"visibility_tag": "S", "allowed_groups": ["Ops"],
          "auth_mode": "Read-only"})", true, "Guests", false, false, 0},
        {"no tag: the tag's value is not read", R"({})", true, nullptr, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OperatorSession session;
        session.set_security_enabled(c.security);
        // Skipping the login for nullptr keeps the session without a user, which is not the same
        // case as a user whose group is unlisted.
        if (c.group)
            session.log_in(QStringLiteral("user"), QString::fromUtf8(c.group));
        const WidgetRunState s =
            widget_run_state(widget_access(json_parse(c.record).as_dict()), c.tag_visible, &session);
        EXPECT_EQ(s.visible, c.visible);
        // Maps -1 to an empty optional; 0 and 1 both demand a value, which the next check then
        // compares.
        EXPECT_EQ(s.enabled.has_value(), c.enabled >= 0);
        if (s.enabled) {
            EXPECT_EQ(*s.enabled, c.enabled == 1);
        }
    }
    // No session at all: security counts as off.
    EXPECT_TRUE(widget_authorized(List{Value("Ops")}, nullptr));
}

}  // namespace

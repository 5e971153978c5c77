#include "features/xref/core/tag_cross_reference.h"

#include "runtime/project_session.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace hmi;

// Replace Tag's operations are registered with a project's session and are
// gone once their owner is.
TEST(ReplaceSupport, BelongsToTheSessionAndEndsWithItsOwner)
{
    ProjectSession session(blank_project(List()));
    EXPECT_FALSE(replace_support(session).has_value());

    auto owner = std::make_unique<QObject>();
    ReplaceSupport support;
    support.tags = [] { return List{Value(QStringLiteral("T1"))}; };
    support.owner = owner.get();
    set_replace_support(session, support);
    ASSERT_TRUE(replace_support(session).has_value());
    EXPECT_EQ(replace_support(session)->tags().size(), 1);

    // Registering again replaces it; another session knows nothing of it.
    support.tags = [] { return List(); };
    set_replace_support(session, support);
    EXPECT_TRUE(replace_support(session)->tags().empty());
    EXPECT_FALSE(replace_support(ProjectSession(blank_project(List()))).has_value());

    owner.reset();
    EXPECT_FALSE(replace_support(session).has_value());
}

}  // namespace

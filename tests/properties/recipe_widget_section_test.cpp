// The recipe panel's "Edit Button Access": building writes nothing, a tick
// appends in ticking order through the edit path, names the project no
// longer defines stay removable, and no groups gives the hint.
#include "panel_fixture.h"

#include "core/json.h"
#include "widgets/types/recipe_widget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

namespace hmi::test {
namespace {

using widgets::RecipeWidget;

class RecipeSectionTest : public PanelTest {
protected:
    // Builds the concrete type rather than calling add(), so that a test can set and read
    // edit_allowed_groups as a member. It still goes through adopt(), which places it on the
    // canvas like the fixture's other widgets.
    RecipeWidget* make()
    {
        auto* r = new RecipeWidget;
        adopt(r, {100, 100});
        return r;
    }
};

TEST_F(RecipeSectionTest, TicksAppendInTickingOrderAndUnknownGroupsStayRemovable)
{
    // Set before show(), since the form is built there. Operators is listed first on purpose: the
    // test ticks Engineers first, so list order and ticking order give different results.
    panel.set_groups_source([] { return List{QStringLiteral("Operators"), QStringLiteral("Engineers")}; });
    RecipeWidget* r = make();
    r->edit_allowed_groups = List{QStringLiteral("Gone")};
    show(r);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(group_titles().last(), "Edit Button Access");
    QCheckBox* eng = check(QStringLiteral("Edit Button Access"), QStringLiteral("Engineers"));
    QCheckBox* ops = check(QStringLiteral("Edit Button Access"), QStringLiteral("Operators"));
    QCheckBox* gone = check(QStringLiteral("Edit Button Access"), QStringLiteral("Gone (undefined)"));
    ASSERT_TRUE(eng && ops && gone);
    EXPECT_TRUE(gone->isChecked());
    // The common group shows no such box.
    EXPECT_EQ(check(QStringLiteral("Authorization (Run Mode)"), QStringLiteral("Gone (undefined)")), nullptr);

    // Kept to compare identity, not content: an edit must leave a new list in the widget instead
    // of appending to the one it held.
    const List before = r->edit_allowed_groups;
    eng->setChecked(true);
    ops->setChecked(true);
    // "Gone" keeps its place at the front, then come the two ticks in the order they were made.
    EXPECT_EQ(json_dump(Value(r->edit_allowed_groups), -1), QByteArrayLiteral(R"(["Gone", "Engineers", "Operators"])"));
    EXPECT_FALSE(r->edit_allowed_groups.same_object(before));
    EXPECT_EQ(changes, 2);
    gone->setChecked(false);
    EXPECT_EQ(json_dump(Value(r->to_dict().get(u"edit_allowed_groups")), -1),
              QByteArrayLiteral(R"(["Engineers", "Operators"])"));
}

TEST_F(RecipeSectionTest, NoGroupsShowsTheHint)
{
    // No groups source is set and the widget names no group, so there is nothing to offer, not
    // even an "(undefined)" box.
    RecipeWidget* r = make();
    show(r);
    QGroupBox* g = group(QStringLiteral("Edit Button Access"));
    ASSERT_NE(g, nullptr);
    QStringList texts;
    for (QLabel* l : g->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf16(u"No groups defined.\nSee Project → User Management…")));
    EXPECT_TRUE(g->findChildren<QCheckBox*>().isEmpty());
}

}  // namespace
}  // namespace hmi::test

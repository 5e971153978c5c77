// The cross-reference entries of a rung element's context menu.
#include "core/json.h"
#include "dialogs/prompter.h"
#include "widgets/ladder/ladder_context.h"
#include "widgets/ladder/ladder_xref.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

// Returns a bare Value because the menu entries take an element of whatever shape it has; the
// fixture converts with as_list() where it needs a List.
Value parse(const char* json)
{
    return json_parse(QByteArray(json));
}

// One viewer call as the tests see it. The jump callback is reduced to whether it holds a target,
// since two std::function objects cannot be compared.
struct Opened {
    QString tag;
    qsizetype hits;
    bool jump;
};

class LadderCrossReference : public ::testing::Test {
protected:
    RecordingPrompter prompter;
    std::vector<Opened> opened;
    QStringList asked;
    List tags = parse(R"([{"name": "Pump"}, {"name": "Level"}, {"name": "Tank"}])").as_list();
    // Logs the query and answers with a single hit whatever the tag is, so a recorded hit count of
    // 1 shows that the finder's result was passed on to the viewer.
    FindTagReferences finder = [this](const QString& tag) {
        asked << tag;
        return List{Dict{{u"category"_s, u"Ladder"_s}}};
    };
    CrossReferenceViewer viewer = [this](const QString& tag, const List& hits, JumpToTagReference jump, QWidget*) {
        opened.push_back({tag, hits.size(), static_cast<bool>(jump)});
    };

    // A missing finder or viewer is an empty function object. The fixed true is the read-only
    // flag, so the entries are checked in a context that cannot edit, and the do-nothing lambda
    // gives the jump callback a target.
    Ctx make(bool with_finder, bool with_viewer)
    {
        return Ctx(Dict(), {}, tags, {}, prompter, nullptr, true, with_finder ? finder : FindTagReferences(),
                   [](const Value&) {}, with_viewer ? viewer : CrossReferenceViewer());
    }

    static QStringList texts(QMenu& menu)
    {
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? u"---"_s : a->text());
        return out;
    }
};

TEST_F(LadderCrossReference, EntriesOnlyWithAFinder)
{
    // The viewer is present here, so the absent finder alone must suppress the entry. The direct
    // call below has to stop as well, before any search.
    const Ctx none = make(false, true);
    QMenu menu;
    menu.addAction(u"Delete"_s);
    add_cross_reference_actions(&menu, none, parse(R"({"type": "coil", "tag": "Pump"})"));
    EXPECT_EQ(texts(menu), QStringList{u"Delete"_s});
    EXPECT_FALSE(none.can_cross_reference());
    none.open_cross_reference(u"Pump"_s);
    EXPECT_TRUE(asked.isEmpty());

    const Ctx ctx = make(true, true);
    // The tag is padded with blanks and is not in the fixture's list. It still gets an entry,
    // under its trimmed name, and "Delete" already in the menu calls for a separator.
    add_cross_reference_actions(&menu, ctx, parse(R"({"type": "coil", "tag": " NotATag "})"));
    EXPECT_EQ(texts(menu), (QStringList{u"Delete"_s, u"---"_s, u"Cross Reference 'NotATag'…"_s}));
    menu.actions().back()->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].tag, u"NotATag"_s);
    EXPECT_EQ(opened[0].hits, 1);
    EXPECT_TRUE(opened[0].jump);

    // An empty menu gets no separator; an element naming no tag adds nothing.
    QMenu empty;
    add_cross_reference_actions(&empty, ctx, parse(R"({"type": "timer", "instance": "T1", "fb_type": "TON"})"));
    EXPECT_TRUE(empty.actions().isEmpty());
    // Of the two operands, "5" is a literal and gives no entry. One remaining tag is offered
    // directly in the menu, without a submenu.
    add_cross_reference_actions(&empty, ctx, parse(R"({"type": "compare", "tag1": "Level", "opr": ">", "tag2": "5"})"));
    EXPECT_EQ(texts(empty), QStringList{u"Cross Reference 'Level'…"_s});
    // An empty name must not reach the viewer: the count stays at the 1 left by the trigger above.
    ctx.open_cross_reference(QString());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LadderCrossReference, SeveralTagsGoInASubmenu)
{
    const Ctx ctx = make(true, true);
    QMenu menu;
    add_cross_reference_actions(&menu, ctx,
                                parse(R"({"type": "raw_st", "text": "Tank.Out := Level + Level; Pump := TRUE;"})"));
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* sub = menu.actions()[0]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), u"Cross Reference"_s);
    // Tank.Out is offered under its base name Tank, the repeated Level appears once and TRUE is no
    // tag. The order is that of first appearance in the text.
    EXPECT_EQ(texts(*sub), (QStringList{u"Tank…"_s, u"Level…"_s, u"Pump…"_s}));
    sub->actions()[1]->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].tag, u"Level"_s);
}

TEST_F(LadderCrossReference, WithoutAViewerTheEntryIsNotAvailable)
{
    const Ctx ctx = make(true, false);
    QMenu menu;
    add_cross_reference_actions(&menu, ctx, parse(R"({"type": "contact", "tag": "Pump"})"));
    ASSERT_EQ(menu.actions().size(), 1);
    // With a finder but no viewer the entry stays visible but disabled, and its tooltip must say
    // something.
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[0]->toolTip().isEmpty());
    ctx.open_cross_reference(u"Pump"_s);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace hmi::widgets::ladder

namespace hmi::widgets::ladder {
namespace {

// The editing context's own state: the selection by list identity, the tag
// names of a callable source, and the rebuild a selection asks for.
TEST(LadderContext, SelectionIsAPositionInThatVeryList)
{
    RecordingPrompter prompter;
    int refreshes = 0;
    int focused = 0;
    int source_calls = 0;
    const Value routine = json_parse(QByteArray(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "parallel", "items": [{"type": "series", "items": []}, {"type": "series", "items": []}]}]}}]})"));
    // In the canvas callbacks the first slot counts refreshes and the third counts focus requests.
    // The tags come from a function instead of a list, which lets the test count how often the
    // context asks.
    Ctx ctx(routine.as_dict(), {[&] { ++refreshes; }, {}, [&] { ++focused; }, {}},
            std::function<List()>([&] {
                ++source_calls;
                // Of these three records just the first has a usable name; the empty name and the
                // missing one must both be left out of the known names.
                return json_parse(QByteArray(R"([{"name": "A"}, {"name": ""}, {"data_type": "BOOL"}])")).as_list();
            }),
            {}, prompter, nullptr);
    // Walks rung 0, its series and the parallel group inside it down to the two legs. Both legs
    // hold an empty list, so comparing contents could not tell them apart.
    const List legs = routine.as_dict()[u"rungs"_s].as_list()[0].as_dict()[u"condition"_s].as_dict()[u"items"_s]
                          .as_list()[0].as_dict()[u"items"_s].as_list();
    const List left = legs[0].as_dict()[u"items"_s].as_list();
    const List right = legs[1].as_dict()[u"items"_s].as_list();
    EXPECT_FALSE(ctx.is_selected(left, 0));
    ctx.select(u"element"_s, u"condition"_s, left, 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(focused, 1);
    EXPECT_TRUE(ctx.is_selected(left, 0));
    EXPECT_FALSE(ctx.is_selected(right, 0));  // equal content, another list
    EXPECT_FALSE(ctx.is_selected(left.deep_copy(), 0));
    EXPECT_FALSE(ctx.is_selected(left, 1));
    EXPECT_EQ(ctx.known_tag_names(), QSet<QString>{u"A"_s});
    EXPECT_EQ(ctx.known_tag_names(), QSet<QString>{u"A"_s});
    EXPECT_EQ(source_calls, 2);  // asked afresh every time
    EXPECT_EQ(ctx.wrap_width(), std::nullopt);
}

}  // namespace
}  // namespace hmi::widgets::ladder

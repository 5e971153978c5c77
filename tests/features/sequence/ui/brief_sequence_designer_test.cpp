// A sequence built from a project brief, opened in the Sequence Designer.
#include "features/sequence/ui/sequence_designer_dialog.h"

#include "brief_import/brief_context.h"
#include "brief_import/brief_load.h"
#include "brief_import/brief_values.h"
#include "brief_import/condition_parser.h"
#include "brief_import/sequence_builder.h"
#include "dialogs/prompter.h"
#include "project/tag_database.h"
#include "widgets/sequence/sequence_canvas.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;

// Follows one sequence from the brief's folder through the tag context and the builder into a real
// dialog, so the builder's record has to be one the designer can open.
TEST(BriefSequenceDesigner, TheBuiltSequenceOpensWithItsCardsDownOneColumn)
{
    const Dict brief = brief::load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/sequences")).as_dict();
    const brief::TagContext ctx = brief::build_context(brief);
    // The result is optional; when the text gives no condition, the builder gets a null pointer
    // instead.
    const std::optional<brief::Result> ready =
        brief::parse_condition(brief::text(brief::section(brief, u"control"), u"start_conditions"), ctx);
    const List items = brief::rows(brief::section(brief, u"sequences"), u"items");
    const brief::SeqBuild build = brief::build_sequence(items[0].as_dict(), 1, ctx, ready ? &*ready : nullptr);

    // The database and the prompter are declared before the window, so they are destroyed after
    // it. The tag source holds the database by reference.
    TagDatabase db;
    widgets::RecordingPrompter prompter;
    Dict sequence = build.sequence;
    LogicWindowContext c;
    c.sequences = List{Value(sequence)};
    c.tag_source = [&db] { return db.tags(); };
    SequenceDesignerDialog window(sequence, c, prompter, nullptr, false);
    window.show();
    // Fixes the zoom, so that the card positions can be compared as plain numbers.
    window._canvas->set_zoom(1.0);

    EXPECT_EQ(window.windowTitle(), u"Sequence Designer \u2014 Fill_Tank"_s);
    // Checked first, because a missing card would come back as a null pointer in the loop below.
    ASSERT_EQ(window._canvas->_cards.size(), 3);
    QList<QPoint> at;
    for (std::int64_t n : {10, 20, 30})
        at << window._canvas->_cards.value(n)->pos();
    // One x for all the cards and a step of 130 down: 40, 170, 300.
    EXPECT_EQ(at, (QList<QPoint>{{300, 40}, {300, 170}, {300, 300}}));
    EXPECT_EQ(window._canvas->_cards.value(20)->_lbl_name->text(), u"Mix"_s);
}

}  // namespace
}  // namespace hmi

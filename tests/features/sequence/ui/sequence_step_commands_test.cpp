// The designer's Copy, Paste, Connect Transition and Delete Step on a real
// tag list, with the canvas's selection as a user makes it.

#include "features/sequence/ui/sequence_designer_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/sequence/sequence_record.h"
#include "project/tag_database.h"
#include "widgets/sequence/sequence_canvas.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
namespace seq = logic::sequence;

// Opens the designer on one sequence with a tag list and a prompter that the test can inspect.
// `sequences` holds the same record as `sequence`, not a copy, so the tests read the designer's
// edits straight from `sequence`. The window is declared last and so destroyed first, while the
// database and prompter it refers to still exist.
struct Commands {
    TagDatabase db;
    widgets::RecordingPrompter prompter;
    List sequences;
    Dict sequence;
    // One entry per call of the removal callback, so a test can tell one batch from several and an
    // empty batch from no call.
    std::vector<QStringList> removals;
    std::unique_ptr<SequenceDesignerDialog> window;

    // The name becomes the prefix of the generated tags, as in "Fill_Settings_Min.Open".
    explicit Commands(const List& steps, const QString& name = u"Fill"_s)
    {
        sequence = Dict{{u"sequence_id"_s, 1}, {u"name"_s, name}, {u"steps"_s, steps}};
        sequences.append(Value(sequence));
    }
    // Must run before canvas() or select(), since `window` is null until then. The callbacks
    // capture `this`, so the fixture may not move once the window is open.
    void open()
    {
        LogicWindowContext c;
        c.sequences = sequences;
        c.tag_source = [this] { return db.tags(); };
        c.add_tags = [this](const List& e) { return db.add_tags(e); };
        c.remove_tags = [this](const QStringList& n) {
            removals.push_back(n);
            return db.remove_tags(n);
        };
        window = std::make_unique<SequenceDesignerDialog>(sequence, c, prompter);
        window->show();
    }
    widgets::SequenceCanvas* canvas() const { return window->_canvas; }
    // Writes the selection directly, in the given order, which a click sequence would otherwise
    // decide. The order matters: Connect Transition takes the first number as its source.
    void select(const std::vector<std::int64_t>& numbers)
    {
        canvas()->deselect();
        canvas()->_selected_steps = numbers;
        canvas()->_apply_selection_visuals();
    }
    // Dereferences the search result unchecked, so the step must exist. Tests that expect a step
    // to be gone call find_step themselves.
    Dict step(std::int64_t n) const { return *seq::find_step(Value(sequence), n); }
    // Tells a slot that is not there ("missing") from one whose target is null. A case that
    // expects Value() in slot 1 therefore also demands that a second transition is listed.
    Value target(std::int64_t n, int slot) const
    {
        const List t = seq::transitions_of(Value(step(n)));
        return slot < t.size() ? t[slot].as_dict().get(u"target_step") : Value(u"missing"_s);
    }
    QStringList names() const
    {
        QStringList out;
        for (const Value& t : db.tags())
            out << str(t, u"name");
        return out;
    }
};

// Without a name, the step's tags are named after its number, as in "Fill_Settings_Min.Step30".
Dict plain(std::int64_t n, const QString& name = QString())
{
    return Dict{{u"step_number"_s, n}, {u"name"_s, name}};
}

// Only the first slot gets a term, so a test can see whether setting its target leaves the terms
// alone.
Dict with_targets(std::int64_t n, const Value& t1, const Value& t2)
{
    Dict s = plain(n);
    s.set(u"transitions"_s, Value(List{Value(Dict{{u"terms"_s, List{Value(u"x"_s)}}, {u"target_step"_s, t1}}),
                                       Value(Dict{{u"terms"_s, List()}, {u"target_step"_s, t2}})}));
    return s;
}

TEST(SequenceStepCommands, ConnectTransitionFillsTheFirstFreeSlot)
{
    struct Case {
        Dict source;
        std::vector<std::int64_t> selection;
        Value t1, t2;  // after
        bool warned;
    };
    // No transitions, T1 taken, T1 free before a taken T2, and both taken. The third case shows
    // that the free slot is found by position: 20 goes into T1 although T2 already holds 30.
    const Case cases[] = {
        {plain(10), {10, 20}, Value(20), Value(), false},
        {with_targets(10, Value(30), Value()), {10, 20}, Value(30), Value(20), false},
        {with_targets(10, Value(), Value(30)), {10, 20}, Value(20), Value(30), false},
        {with_targets(10, Value(30), Value(40)), {10, 20}, Value(30), Value(40), true},
    };
    for (const Case& c : cases) {
        // The copy keeps the designer's edits out of the case table.
        Commands f(List{Value(c.source.deep_copy()), Value(plain(20)), Value(plain(30)), Value(plain(40))});
        f.open();
        f.select(c.selection);
        f.window->button(u"\u21e2 Connect Transition"_s)->click();
        EXPECT_EQ(f.target(10, 0), c.t1);
        EXPECT_EQ(f.target(10, 1), c.t2);
        // A refused connection keeps the selection; a successful one clears it.
        if (c.warned) {
            ASSERT_EQ(f.prompter.calls().size(), 1u);
            EXPECT_EQ(f.prompter.calls()[0].text, u"Step #10 already has both T1 and T2 targets set. Clear one first "
                                                  u"(double-click its T box) before adding another."_s);
            EXPECT_EQ(f.canvas()->selected_step_numbers(), c.selection);
        } else {
            EXPECT_TRUE(f.prompter.calls().empty());
            EXPECT_TRUE(f.canvas()->selected_step_numbers().empty());
        }
    }
    // The source is the first selected; the terms of a filled slot stay.
    Commands f(List{Value(with_targets(10, Value(), Value())), Value(plain(20))});
    f.open();
    // Step 20 comes first here, so it is the source despite its higher number, and its T1 becomes
    // 10.
    f.select({20, 10});
    f.window->_auto_connect_transition();
    EXPECT_EQ(f.target(20, 0), Value(10));
    f.select({10, 20});
    f.window->_auto_connect_transition();
    EXPECT_EQ(seq::transitions_of(Value(f.step(10)))[0].as_dict().get(u"terms"), Value(List{Value(u"x"_s)}));
    // One, three and no cards. Messages pile up in the prompter, hence the look at the last one.
    for (const std::vector<std::int64_t>& wrong : {std::vector<std::int64_t>{10}, {10, 20, 30}, {}}) {
        f.select(wrong);
        f.window->_auto_connect_transition();
        EXPECT_TRUE(f.prompter.calls().back().text.startsWith(u"Select exactly two step cards first"_s));
    }
}

TEST(SequenceStepCommands, DeleteRemovesTheStepsOwnTagsAndReportsClearedTargets)
{
    Dict s10 = plain(10, u"Fill"_s);
    // Three references to step 20 are spread over two steps: this timeout and both transitions of
    // step 30. The report must name #30 once.
    s10.set(u"timeout_next_step"_s, Value(20));
    Dict s30 = with_targets(30, Value(20), Value(20));
    Commands f(List{Value(s10), Value(plain(20, u"Open"_s)), Value(s30)});
    f.open();
    for (std::int64_t n : {10, 20, 30})
        f.window->_auto_create_step_tags(f.step(n));
    const qsizetype before = f.db.tags().size();

    f.select({});
    f.window->button(u"Delete Step"_s)->click();
    EXPECT_EQ(f.prompter.calls().back().text, u"Select at least one step card first."_s);
    f.select({20});
    // The answer is queued before the call that asks. With No, the step has to survive the
    // question.
    f.prompter.answer(QMessageBox::No);
    f.window->_delete_step();
    EXPECT_TRUE(seq::find_step(Value(f.sequence), 20));
    EXPECT_EQ(f.prompter.calls().back().text, u"Delete step #20?"_s);

    f.prompter.answer(QMessageBox::Yes);
    f.window->_delete_step();
    EXPECT_FALSE(seq::find_step(Value(f.sequence), 20));
    ASSERT_EQ(f.removals.size(), 1u);
    EXPECT_EQ(f.removals[0], (QStringList{u"Fill_Settings_Min.Open"_s, u"Fill_Settings_Max.Open"_s,
                                          u"Fill_Report_Values.Open"_s, u"Fill_Report_Status.Open"_s,
                                          u"Fill_Settings_Time.Open"_s, u"Fill_Settings_Time_Max.Open"_s}));
    // Three steps with six tags each make 18; this deletion leaves 12, which the next one takes in
    // a single call.
    EXPECT_EQ(f.db.tags().size(), before - 6);
    EXPECT_EQ(f.prompter.calls().back().text,
              u"Step #20 deleted. Cleared a dangling transition/timeout target on: #10, #30"_s);

    // Two selected: one question, one removal of both steps' tags, no report.
    f.select({30, 10});
    f.prompter.answer(QMessageBox::Yes);
    // Remembers where the next message will land. Exactly one more message means the question came
    // and no report followed, as no step is left to hold a dangling target.
    const std::size_t calls = f.prompter.calls().size();
    f.window->_delete_step();
    EXPECT_EQ(f.prompter.calls()[calls].text, u"Delete 2 selected steps?"_s);
    EXPECT_EQ(f.prompter.calls().size(), calls + 1);
    ASSERT_EQ(f.removals.size(), 2u);
    EXPECT_EQ(f.removals[1].size(), 12);
    // Tags are removed in selection order, so those of step 30 precede those of step 10.
    EXPECT_EQ(f.removals[1].first(), u"Fill_Settings_Min.Step30"_s);
    EXPECT_TRUE(f.names().isEmpty());
}

TEST(SequenceStepCommands, DeleteKeepsTagsASameNamedStepStillUses)
{
    // Two steps named Open share their six tags: deleting one keeps them.
    Commands f(List{Value(plain(10, u"Open"_s)), Value(plain(20, u"Open"_s))});
    f.open();
    f.window->_auto_create_step_tags(f.step(10));
    // The second call finds all six names taken and adds nothing, so the count stays at six.
    f.window->_auto_create_step_tags(f.step(20));
    EXPECT_EQ(f.db.tags().size(), 6);
    f.select({10});
    f.prompter.answer(QMessageBox::Yes);
    f.window->_delete_step();
    // The callback is not even called with an empty list.
    EXPECT_TRUE(f.removals.empty());
    EXPECT_EQ(f.db.tags().size(), 6);
    // The last one frees them.
    f.select({20});
    f.prompter.answer(QMessageBox::Yes);
    f.window->_delete_step();
    EXPECT_EQ(f.db.tags().size(), 0);
}

TEST(SequenceStepCommands, PasteTwiceGivesEachCopyItsOwnTags)
{
    Commands f(List{Value(plain(10, u"Open"_s))});
    f.open();
    List clipboard;
    // The designer writes into the list handed over here, which lets the test see what Copy put
    // there.
    f.window->set_step_clipboard(clipboard);
    f.select({10});
    f.window->button(u"Copy"_s)->click();
    ASSERT_EQ(clipboard.size(), 1);
    f.window->button(u"Paste"_s)->click();
    f.window->button(u"Paste"_s)->click();
    // Each paste takes a number ten higher and a free name: "Open_Copy" is in use by the second
    // paste, so that becomes "Open_Copy2".
    EXPECT_EQ(f.step(20).get(u"name"), Value(u"Open_Copy"_s));
    EXPECT_EQ(f.step(30).get(u"name"), Value(u"Open_Copy2"_s));
    // Two copies with six tags each; step 10 never had its own tags created.
    EXPECT_EQ(f.db.tags().size(), 12);
    EXPECT_EQ(f.step(30).get(u"time_tag"), Value(u"Fill_Settings_Time.Open_Copy2"_s));
    EXPECT_TRUE(f.window->changed());
}

}  // namespace
}  // namespace hmi

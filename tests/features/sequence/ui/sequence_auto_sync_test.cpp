// Auto Sync of the Sequence Designer on a real tag list and routine list:
// the routine it picks or makes, what a tick writes and reports, and what it
// leaves alone (an idle sequence, a failed generation, a half-typed name).

#include "features/sequence/ui/sequence_auto_sync.h"
#include "features/sequence/ui/sequence_designer_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/sequence/sequence_record.h"
#include "project/tag_database.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
namespace seq = logic::sequence;

struct SyncFixture {
    TagDatabase db;
    widgets::RecordingPrompter prompter;
    List routines;
    Dict sequence;
    std::unique_ptr<SequenceDesignerDialog> window;
    QTime now{14, 3, 27};

    explicit SyncFixture(const QString& name = u"Fill"_s, int steps = 1)
    {
        sequence = Dict{{u"sequence_id"_s, 1}, {u"name"_s, name}, {u"steps"_s, List()}};
        for (int i = 0; i < steps; ++i)
            seq::append_new_step(sequence);
    }
    void open()
    {
        LogicWindowContext c;
        c.logic_routines = routines;
        c.sequences = List{Value(sequence)};
        c.tag_source = [this] { return db.tags(); };
        c.add_tags = [this](const List& e) { return db.add_tags(e); };
        window = std::make_unique<SequenceDesignerDialog>(sequence, c, prompter);
        window->_auto_sync->set_local_time_source([this] { return now; });
        window->show();
    }
    QCheckBox* box() const { return window->_cb_auto_sync; }
    QString status() const { return window->_lbl_sync_status->text(); }
    QString style() const { return window->_lbl_sync_status->styleSheet(); }
    Dict routine(qsizetype i) const { return routines[i].as_dict(); }
};

TEST(SequenceAutoSync, FirstSyncMakesMainInAnEmptyProjectAndTicksAfterItWriteNothing)
{
    SyncFixture f(u"Fill Tank"_s);
    f.open();
    f.prompter.answer(u"New Routine\u2026"_s);
    f.box()->setChecked(true);
    ASSERT_EQ(f.prompter.calls().size(), 1u);
    EXPECT_EQ(f.prompter.calls()[0].items, QStringList{u"New Routine\u2026"_s});
    ASSERT_EQ(f.routines.size(), 1);
    const Dict r = f.routine(0);
    EXPECT_EQ(r.get(u"name"), Value(u"Fill_Tank"_s));
    EXPECT_EQ(r.get(u"is_main"), Value(true));
    EXPECT_EQ(f.sequence.get(u"linked_routine_id"), Value(1));
    EXPECT_EQ(f.sequence.get(u"auto_sync"), Value(true));
    EXPECT_TRUE(f.window->_auto_sync->timer()->isActive());
    EXPECT_EQ(f.window->_auto_sync->timer()->interval(), 1500);
    EXPECT_TRUE(str(Value(r), u"source").contains(u"CASE"_s));
    EXPECT_FALSE(str(Value(r), u"source").contains(u"CALL"_s));
    // The generator's outputs (description, active step, last timeout, one
    // flag per step) became tags, each bound.
    const Dict bindings = dict_of(Value(r), u"var_bindings");
    EXPECT_EQ(f.db.tags().size(), 4);
    EXPECT_EQ(f.status(), u"Auto Sync: synced 'Fill_Tank' at 14:03:27 (+4 new tags auto-created & bound)"_s);
    EXPECT_EQ(f.style(), u"color:#1a8a4a;"_s);
    QStringList bound;
    for (const QString& k : bindings.keys())
        bound << bindings.get(k).as_string();
    for (const Value& t : f.db.tags()) {
        const QString name = str(t, u"name");
        if (!name.contains(u'.')) {
            EXPECT_TRUE(bound.contains(name)) << name.toStdString();
        }
    }

    const QString source = str(Value(r), u"source");
    f.now = QTime(15, 0, 0);
    f.window->_auto_sync->sync_routine();
    EXPECT_EQ(str(Value(f.routine(0)), u"source"), source);
    EXPECT_TRUE(f.status().contains(u"14:03:27"_s));

    // A new step changes the source: one new step flag, singular.
    f.window->_add_step();
    f.window->_auto_sync->sync_routine();
    EXPECT_EQ(f.status(), u"Auto Sync: synced 'Fill_Tank' at 15:00:00 (+1 new tag auto-created & bound)"_s);

    // Off empties the line and stops the timer; on again asks nothing.
    f.box()->setChecked(false);
    EXPECT_EQ(f.status(), QString());
    EXPECT_FALSE(f.window->_auto_sync->timer()->isActive());
    f.box()->setChecked(true);
    EXPECT_EQ(f.prompter.calls().size(), 1u);
    EXPECT_TRUE(f.window->_auto_sync->timer()->isActive());
}

TEST(SequenceAutoSync, UnnamedSequenceGetsTheFreeIdAndAMainCall)
{
    SyncFixture f{QString()};
    for (std::int64_t id : {1, 2, 4})
        f.routines.append(Value(Dict{{u"routine_id"_s, Value(id)},
                                     {u"name"_s, id == 1 ? u"Main"_s : u"R"_s + QString::number(id)},
                                     {u"is_main"_s, id == 1},
                                     {u"source"_s, u""_s}}));
    f.open();
    f.prompter.answer(u"New Routine\u2026"_s);
    f.box()->setChecked(true);
    ASSERT_EQ(f.routines.size(), 4);
    EXPECT_EQ(f.routine(3).get(u"routine_id"), Value(3));
    EXPECT_EQ(f.routine(3).get(u"name"), Value(u"Routine3"_s));
    EXPECT_EQ(f.routine(3).get(u"is_main"), Value(false));
    EXPECT_EQ(str(Value(f.routine(0)), u"source"), u"CALL Routine3;\n"_s);
}

TEST(SequenceAutoSync, CancelFailuresAndAVanishedRoutine)
{
    SyncFixture f(u"Fill"_s, 0);
    f.routines.append(Value(Dict{{u"routine_id"_s, 1}, {u"name"_s, u"Main"_s}, {u"source"_s, u"x := 1;"_s}}));
    f.open();
    f.prompter.answer(widgets::RecordingPrompter::Cancel{});
    f.box()->setChecked(true);
    EXPECT_FALSE(f.box()->isChecked());
    EXPECT_FALSE(f.sequence.contains(u"auto_sync"));
    EXPECT_FALSE(f.sequence.contains(u"linked_routine_id"));
    EXPECT_FALSE(f.window->_auto_sync->timer()->isActive());

    // No steps: refused in red every tick, the routine kept, still on.
    f.prompter.answer(u"Main"_s);
    f.box()->setChecked(true);
    EXPECT_EQ(f.status(), u"Auto Sync: Sequence has no steps -- add at least one step before generating ST."_s);
    EXPECT_EQ(f.style(), u"color:#cc2222;"_s);
    EXPECT_EQ(str(Value(f.routine(0)), u"source"), u"x := 1;"_s);
    EXPECT_TRUE(f.box()->isChecked());
    EXPECT_TRUE(f.window->_auto_sync->timer()->isActive());

    // Text that does not parse: the parser's position and message, nothing
    // written, no tag created.
    Dict step = seq::append_new_step(f.sequence);
    List acts = list_of(Value(step), u"while_active");
    acts.append(Value(Dict{{u"raw_st"_s, u"x := ;"_s}}));
    step.set(u"while_active"_s, acts);
    const qsizetype tags_before = f.db.tags().size();
    f.window->_auto_sync->sync_routine();
    EXPECT_TRUE(f.status().startsWith(u"Auto Sync: line "_s)) << f.status().toStdString();
    EXPECT_TRUE(f.status().contains(u", column "_s));
    EXPECT_EQ(str(Value(f.routine(0)), u"source"), u"x := 1;"_s);
    EXPECT_EQ(f.db.tags().size(), tags_before);
    EXPECT_TRUE(f.box()->isChecked());

    // The linked routine deleted elsewhere: off, with the id kept.
    f.routines.clear();
    f.window->_auto_sync->sync_routine();
    EXPECT_FALSE(f.box()->isChecked());
    EXPECT_EQ(f.sequence.get(u"auto_sync"), Value(false));
    EXPECT_EQ(f.sequence.get(u"linked_routine_id"), Value(1));
    EXPECT_EQ(f.status(), u"Auto Sync: linked routine no longer exists -- re-enable Auto Sync to pick another."_s);
    EXPECT_FALSE(f.window->_auto_sync->timer()->isActive());
}

TEST(SequenceAutoSync, WaitsForTheNameEditToFinish)
{
    SyncFixture f(u"F"_s);
    f.sequence.set(u"auto_sync"_s, Value(true));
    f.sequence.set(u"linked_routine_id"_s, Value(1));
    f.routines.append(Value(Dict{{u"routine_id"_s, 1}, {u"name"_s, u"F"_s}, {u"source"_s, QString()}}));
    f.open();
    // Opened on: synced at once, without a question.
    EXPECT_TRUE(f.prompter.calls().empty());
    EXPECT_TRUE(f.box()->isChecked());
    const QString first = str(Value(f.routine(0)), u"source");
    EXPECT_TRUE(first.contains(u"F_Step"_s));

    QLineEdit* name = f.window->_e_seq_name;
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, u"Fi"_s);
    EXPECT_TRUE(f.window->_auto_sync->waiting_for_name());
    f.window->_auto_sync->sync_routine();
    EXPECT_EQ(str(Value(f.routine(0)), u"source"), first);
    QTest::keyClicks(name, u"ll"_s);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(f.window->_auto_sync->waiting_for_name());
    EXPECT_TRUE(str(Value(f.routine(0)), u"source").contains(u"Fill_Step"_s));
    for (const Value& t : f.db.tags()) {
        EXPECT_FALSE(str(t, u"name").startsWith(u"Fi_"_s)) << str(t, u"name").toStdString();
    }
    // The routine keeps its name; only the variables follow.
    EXPECT_EQ(f.routine(0).get(u"name"), Value(u"F"_s));
    // Closed while the name is being typed: the edit finishing as the
    // window goes writes nothing.
    const QString synced = str(Value(f.routine(0)), u"source");
    QTest::keyClicks(name, u"X"_s);
    f.window->done(0);
    emit name->editingFinished();
    EXPECT_EQ(str(Value(f.routine(0)), u"source"), synced);
    EXPECT_FALSE(f.window->_auto_sync->timer()->isActive());
    EXPECT_EQ(f.sequence.get(u"auto_sync"), Value(true));
}

// A refusal that is mended without changing the routine (the text that did
// not parse taken out again) leaves the line; the success before it stays
// written.
TEST(SequenceAutoSync, AMendedRefusalClearsOnTheNextCleanTick)
{
    SyncFixture f(u"Fill"_s);
    f.open();
    f.prompter.answer(u"New Routine\u2026"_s);
    f.box()->setChecked(true);
    const QString source = str(Value(f.routine(0)), u"source");
    Dict step = seq::steps_of(Value(f.sequence))[0].as_dict();
    const Value acts = step.get(u"while_active");
    step.set(u"while_active"_s, Value(List{Value(Dict{{u"raw_st"_s, u"x := ;"_s}})}));
    f.window->_auto_sync->sync_routine();
    EXPECT_TRUE(f.status().startsWith(u"Auto Sync: line "_s)) << f.status().toStdString();
    step.set(u"while_active"_s, acts);
    f.window->_auto_sync->sync_routine();
    EXPECT_EQ(str(Value(f.routine(0)), u"source"), source);
    EXPECT_EQ(f.status(), QString());
    // A clean tick after a success keeps the success line.
    f.window->_add_step();
    f.window->_auto_sync->sync_routine();
    const QString synced = f.status();
    EXPECT_TRUE(synced.startsWith(u"Auto Sync: synced 'Fill'"_s)) << synced.toStdString();
    f.window->_auto_sync->sync_routine();
    EXPECT_EQ(f.status(), synced);
}

}  // namespace
}  // namespace hmi

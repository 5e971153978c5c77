// The IO Diagnosis window on its own: which tags it lists and updates, the
// watch list, the filter, forcing through the touch dialogs, and what it
// shows of a write's outcome.
#include "features/diagnosis/ui/io_diagnosis_dialog.h"

#include "core/datetime_value.h"
#include "dialogs/prompter.h"
#include "dialogs/touch/touch_answers.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;

Value tag(const QString& name, const QString& type)
{
    return Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}});
}

// Builds the dialog with five tags, one of each type the tests force, and a cache that knows just
// Speed = 12. The dialog works from these arguments alone, with no session behind it.
class IoDiagnosisTest : public ::testing::Test {
protected:
    std::unique_ptr<IODiagnosisDialog> make(const QStringList& watch = {})
    {
        auto d = std::make_unique<IODiagnosisDialog>(
            List{tag(u"Motor_Run"_s, u"BOOL"_s), tag(u"Speed"_s, u"INT"_s), tag(u"Recipe"_s, u"STRING"_s),
                 tag(u"Started"_s, u"DATE_TIME"_s), tag(u"Level"_s, u"REAL"_s)},
            QHash<QString, Value>{{u"Speed"_s, Value(12)}}, watch, prompter);
        // The clock reads now_ms at each call, so a test can set the time after the dialog is
        // made.
        d->set_clock([this] { return now_ms; });
        return d;
    }
    // Looks the tag up by name in the tag model itself, not in the view's model, so neither the
    // filter nor the row order affects the result.
    QString cell(const IODiagnosisDialog& d, const QString& name, int column) const
    {
        const IoTagModel& m = d.tag_model();
        return m.index(m.row_of(name), column).data().toString();
    }

    widgets::RecordingPrompter prompter;
    std::int64_t now_ms = 0;
};

TEST_F(IoDiagnosisTest, ListsEveryTagAndUpdatesOnlyListedOnesInBothTables)
{
    std::unique_ptr<IODiagnosisDialog> d = make({u"Speed"_s});
    EXPECT_EQ(d->windowTitle(), u"IO Diagnosis"_s);
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(d->shown_tags(), (QStringList{u"Motor_Run"_s, u"Speed"_s, u"Recipe"_s, u"Started"_s, u"Level"_s}));
    // The cache's value is shown from the start, with no update time yet.
    EXPECT_EQ(cell(*d, u"Speed"_s, IoTagModel::ValueColumn), u"12"_s);
    EXPECT_EQ(cell(*d, u"Speed"_s, IoTagModel::UpdatedColumn), QString());

    // The spies are attached after construction, so they count the updates below and not the
    // initial fill.
    QSignalSpy list_changed(&d->tag_model(), &QAbstractItemModel::dataChanged);
    QSignalSpy watch_changed(&d->watch_model(), &QAbstractItemModel::dataChanged);
    // Built from local time, and the Updated column shows local time, so the expected 14:05:09.250
    // holds in whatever zone the test runs.
    now_ms = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 250)).toMSecsSinceEpoch();
    d->update_tag(u"Speed"_s, Value(40));
    d->update_tag(u"Motor_Run"_s, Value(true));
    d->update_tag(u"Level"_s, Value(2.0));
    d->update_tag(u"Nobody"_s, Value(1));
    // Four updates but three signals: "Nobody" is not listed and must be dropped without adding a
    // row.
    EXPECT_EQ(list_changed.count(), 3);
    EXPECT_EQ(watch_changed.count(), 1);  // only the watched Speed
    EXPECT_EQ(cell(*d, u"Speed"_s, IoTagModel::ValueColumn), u"40"_s);
    EXPECT_EQ(cell(*d, u"Speed"_s, IoTagModel::UpdatedColumn), u"14:05:09.250"_s);
    EXPECT_EQ(cell(*d, u"Motor_Run"_s, IoTagModel::ValueColumn), u"TRUE"_s);
    // A REAL without a fraction is shown without its decimal: 2.0 becomes "2".
    EXPECT_EQ(cell(*d, u"Level"_s, IoTagModel::ValueColumn), u"2"_s);
    EXPECT_EQ(d->watch_model().index(0, 1).data().toString(), u"40"_s);

    // A date-time tag shows the shared date-time text, not milliseconds.
    const Value when(datetime_value::make(Value(2024), Value(2), Value(29), Value(13), Value(5), Value(9)));
    d->update_tag(u"Started"_s, when);
    EXPECT_EQ(cell(*d, u"Started"_s, IoTagModel::ValueColumn), u"29/02/2024 13:05:09"_s);
}

TEST_F(IoDiagnosisTest, SetTagsListsNewTagsAndKeepsKnownValues)
{
    std::unique_ptr<IODiagnosisDialog> d = make({u"Gone"_s});
    d->update_tag(u"Level"_s, Value(1.5));
    // Level is in both the old and the new list, so its 1.5 must survive. Added starts without a
    // value and takes the next update.
    d->set_tags(List{tag(u"Level"_s, u"REAL"_s), tag(u"Added"_s, u"INT"_s)});
    EXPECT_EQ(d->shown_tags(), (QStringList{u"Level"_s, u"Added"_s}));
    EXPECT_EQ(cell(*d, u"Level"_s, IoTagModel::ValueColumn), u"1.5"_s);
    d->update_tag(u"Added"_s, Value(3));
    EXPECT_EQ(cell(*d, u"Added"_s, IoTagModel::ValueColumn), u"3"_s);
    // The watch list keeps a name the list no longer has, without a value.
    EXPECT_EQ(d->watch_tags(), QStringList{u"Gone"_s});
    EXPECT_EQ(d->watch_model().index(0, 1).data().toString(), QString());
}

TEST_F(IoDiagnosisTest, TheFilterMatchesNamesWithoutCaseAndUpdatesStillArrive)
{
    std::unique_ptr<IODiagnosisDialog> d = make();
    d->filter_edit()->setText(u"e"_s);
    // Motor_Run is the one name of the five without an "e".
    EXPECT_EQ(d->shown_tags(), (QStringList{u"Speed"_s, u"Recipe"_s, u"Started"_s, u"Level"_s}));
    d->filter_edit()->setText(u"RUN"_s);
    EXPECT_EQ(d->shown_tags(), QStringList{u"Motor_Run"_s});
    d->update_tag(u"Motor_Run"_s, Value(false));
    d->update_tag(u"Speed"_s, Value(7));  // hidden, still stored
    // Read through the view's model, where Motor_Run is row 0 while the filter is on.
    EXPECT_EQ(d->tag_view()->model()->index(0, IoTagModel::ValueColumn).data().toString(), u"FALSE"_s);
    d->filter_edit()->clear();
    EXPECT_EQ(cell(*d, u"Speed"_s, IoTagModel::ValueColumn), u"7"_s);
}

TEST_F(IoDiagnosisTest, TheWatchListReportsEveryChange)
{
    std::unique_ptr<IODiagnosisDialog> d = make({u"Speed"_s});
    QSignalSpy changed(d.get(), &IODiagnosisDialog::watch_list_changed);
    d->select_tag(u"Level"_s);
    // Adds the tag selected in the list, so select_tag() has to come first.
    d->_on_add_to_watch();
    d->_on_add_to_watch();  // already watched: no change
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the whole new list, with the added tag at its end, so a receiver can
    // store it as it is.
    EXPECT_EQ(changed.at(0).at(0).toStringList(), (QStringList{u"Speed"_s, u"Level"_s}));
    // Removal works on the current row of the watch view; row 0 is Speed.
    d->watch_view()->setCurrentIndex(d->watch_model().index(0, 0));
    d->_on_remove_from_watch();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toStringList(), QStringList{u"Level"_s});
    EXPECT_EQ(d->watch_tags(), QStringList{u"Level"_s});
}

TEST_F(IoDiagnosisTest, ForceValueAsksWithTheTouchDialogOfTheTagsType)
{
    std::unique_ptr<IODiagnosisDialog> d = make();
    QSignalSpy writes(d.get(), &IODiagnosisDialog::write_requested);
    // Each answer is made for one kind of dialog: the keypad for INT, BOOL and REAL, the keyboard
    // for STRING, the picker for DATE_TIME. It is queued just before the call that uses it.
    prompter.answer(widgets::keypad_enters(u"250"_s));
    d->force_value(u"Speed"_s);
    // On a BOOL tag the keypad's "1" must become true, not the number 1.
    prompter.answer(widgets::keypad_enters(u"1"_s));
    d->force_value(u"Motor_Run"_s);
    prompter.answer(widgets::keypad_enters(u"2.5"_s));
    d->force_value(u"Level"_s);
    prompter.answer(widgets::keyboard_enters(u"Batch 7"_s));
    d->force_value(u"Recipe"_s);
    prompter.answer(widgets::picker_enters(u"25/10/2026 14:30"_s));
    d->force_value(u"Started"_s);
    prompter.answer(widgets::RecordingPrompter::Cancel{});
    d->force_value(u"Speed"_s);  // cancelled: nothing requested
    // Mismatches gather the answers that met another kind of dialog than they were made for; the
    // text is printed so that a failure names them.
    EXPECT_TRUE(prompter.mismatches().isEmpty()) << prompter.mismatches().join(u'\n').toStdString();
    // Six calls, five requests: the cancelled one adds none.
    ASSERT_EQ(writes.count(), 5);
    const auto written = [&](int i) { return std::pair(writes.at(i).at(0).toString(), writes.at(i).at(1).value<Value>()); };
    EXPECT_EQ(written(0), std::pair(u"Speed"_s, Value(250)));
    EXPECT_EQ(written(1), std::pair(u"Motor_Run"_s, Value(true)));
    EXPECT_EQ(written(2), std::pair(u"Level"_s, Value(2.5)));
    EXPECT_EQ(written(3), std::pair(u"Recipe"_s, Value(u"Batch 7"_s)));
    // The picker's text has no seconds, so the expected value is made without them too.
    EXPECT_EQ(written(4).second,
              Value(datetime_value::make(Value(2026), Value(10), Value(25), Value(14), Value(30))));
    EXPECT_EQ(prompter.calls().front().title, u"Force Value \u2014 Speed"_s);
}

TEST_F(IoDiagnosisTest, AWriteThatDidNotGoThroughIsShownAsSuch)
{
    std::unique_ptr<IODiagnosisDialog> d = make();
    d->show_write_result(u"Speed"_s, false, u"Write to 'Speed' refused: 99999 is out of range"_s);
    EXPECT_EQ(d->status_label()->text(), u"Write to 'Speed' refused: 99999 is out of range"_s);
    // The colour is looked for inside the style sheet, so other styling may change. The success
    // below must replace this red, not leave it standing.
    EXPECT_TRUE(d->status_label()->styleSheet().contains(u"#cc2222"_s));
    d->show_write_result(u"Speed"_s, true, u"Forced Speed = 5"_s);
    EXPECT_TRUE(d->status_label()->styleSheet().contains(u"#1a8a4a"_s));
}

TEST_F(IoDiagnosisTest, CrossReferenceIsDisabledUntilAFinderIsGiven)
{
    std::unique_ptr<IODiagnosisDialog> d = make();
    // The return type is spelled out because one path returns a QAction* and the other nullptr,
    // which would not deduce to one type.
    const auto xref_action = [](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text().startsWith(u"Cross Reference"_s))
                return a;
        return nullptr;
    };
    // The caller owns the returned menu, and the action found in it lives no longer than the menu
    // does.
    std::unique_ptr<QMenu> menu(d->context_menu_for(u"Speed"_s, false));
    QAction* a = xref_action(menu.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(), u"Cross Reference 'Speed'\u2026"_s);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(a->toolTip().isEmpty());

    QStringList asked;
    QStringList shown;
    // The finder returns one hit, which gives the "1" in "Speed:1" below.
    d->set_cross_reference_finder([&](const QString& t) { asked.append(t); return List{Value(1)}; },
                                  [](const Value&) {});
    // Stands in for the result window and records the tag with the number of hits it was given.
    d->set_cross_reference_viewer([&](const QString& t, const List& hits, auto, QWidget*) {
        shown.append(t + u':' + QString::number(hits.size()));
    });
    // The reset deletes the first menu and its actions, so the action must be looked up again
    // before use. This menu is built with the other flag value and must offer the action too.
    menu.reset(d->context_menu_for(u"Speed"_s, true));
    a = xref_action(menu.get());
    ASSERT_TRUE(a && a->isEnabled());
    // Triggering runs the finder and passes its hits on to the viewer, once each.
    a->trigger();
    EXPECT_EQ(asked, QStringList{u"Speed"_s});
    EXPECT_EQ(shown, QStringList{u"Speed:1"_s});
}

}  // namespace
}  // namespace hmi

// The Logic Diagnosis window: its filter, status line, pickers that find
// their record by id at the moment of the click, and the in-place refresh.
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
using logic::LogicSnapshot;
using logic::StValue;

// The order of the entries matters: the tests address table rows by index and expect the rows in
// the order given here.
LogicSnapshot snapshot(std::vector<std::pair<QString, StValue>> entries)
{
    return LogicSnapshot(std::move(entries));
}

// A cell without an item adds an empty string instead of being skipped, so the list has one entry
// per row and comparing it also checks the row count.
QStringList column(const QTableWidget* t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out.append(t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

// The key is a parameter because the three pickers read records with different id keys:
// sequence_id, routine_id and ladder_id.
Value record(const char* id_key, std::int64_t id, const char* name)
{
    return Value(Dict{{QString::fromLatin1(id_key), Value(id)}, {u"name"_s, Value(name)}});
}

TEST(LogicDiagnosis, TheFilterMatchesNamesOnlyInSnapshotOrder)
{
    // The middle entry has "running" as its value, not its name. Filtering by "run" must drop it
    // and keep Motor_RUN, which shows that values are not searched and that case does not count.
    const LogicSnapshot snap = snapshot({{u"Motor_RUN"_s, StValue::from_bool(true)},
                                         {u"speed"_s, StValue::from_string(u"running"_s)},
                                         {u"running"_s, StValue::from_real(2.0)}});
    LogicDiagnosisDialog d(snap, 1.0, Dict());
    EXPECT_EQ(d.windowTitle(), u"Logic Diagnosis"_s);
    EXPECT_EQ(column(d.table(), 0), (QStringList{u"Motor_RUN"_s, u"speed"_s, u"running"_s}));
    EXPECT_EQ(column(d.table(), 1), (QStringList{u"TRUE"_s, u"running"_s, u"2"_s}));
    d.filter_edit()->setText(u"run"_s);
    EXPECT_EQ(column(d.table(), 0), (QStringList{u"Motor_RUN"_s, u"running"_s}));
    d.filter_edit()->setText(u"zzz"_s);
    EXPECT_EQ(d.table()->rowCount(), 0);
    // The filter text still stands, so a refresh has to apply it to the new snapshot. Without
    // that, all three rows would come back here.
    d.refresh(snap, 1.0, Dict());
    EXPECT_EQ(d.table()->rowCount(), 0);
    d.filter_edit()->clear();
    EXPECT_EQ(d.table()->rowCount(), 3);
    // No pickers without lists: the filter row, the table and the status line.
    EXPECT_FALSE(d.sequence_combo());
    EXPECT_FALSE(d.routine_combo());
    EXPECT_FALSE(d.ladder_combo());
}

TEST(LogicDiagnosis, TheStatusLineShowsTheScanTimeAndTheErrors)
{
    // The time is rounded to one decimal, so 12.34 reads 12.3 and a whole 7 reads 7.0.
    LogicDiagnosisDialog d(LogicSnapshot(), 12.34, Dict());
    EXPECT_EQ(d.table()->rowCount(), 0);
    EXPECT_EQ(d.status_label()->text(), u"Last scan: 12.3 ms  \u2014  no errors"_s);
    EXPECT_EQ(d.status_label()->styleSheet(), u"color:#1a8a4a;"_s);
    d.refresh(LogicSnapshot(), 7, Dict());
    EXPECT_EQ(d.status_label()->text(), u"Last scan: 7.0 ms  \u2014  no errors"_s);
    // An error is prefixed with its key, except under _runtime, whose message stands alone.
    // Several errors are joined by "; ", and having some turns the label from green to red.
    d.refresh(LogicSnapshot(), 3.0, Dict{{u"Main"_s, Value(u"A"_s)}, {u"_runtime"_s, Value(u"B"_s)}});
    EXPECT_EQ(d.status_label()->text(), u"Last scan: 3.0 ms  \u2014  Main: A; B"_s);
    EXPECT_EQ(d.status_label()->styleSheet(), u"color:#cc2222;"_s);
}

TEST(LogicDiagnosis, ViewButtonsFindTheirRecordByIdWhenClicked)
{
    List sequences{record("sequence_id", 1, "Fill"), record("sequence_id", 2, "Drain")};
    List routines{record("routine_id", 5, "Main"), record("routine_id", 5, "Twin")};
    List ladders{record("ladder_id", 9, "Conveyor")};
    // The test keeps its own handles to the three lists. Changes made through them after this
    // point are what the buttons see when they are clicked.
    LogicDiagnosisDialog d(LogicSnapshot(), 0.0, Dict(), sequences, routines, ladders);
    QSignalSpy seq(&d, &LogicDiagnosisWindow::view_sequence_requested);
    QSignalSpy rout(&d, &LogicDiagnosisWindow::view_routine_requested);
    QSignalSpy lad(&d, &LogicDiagnosisWindow::view_ladder_requested);

    // Renamed since opening: the old name is offered, the record as it is now.
    sequences[0].as_dict().set(u"name"_s, Value(u"Fill v2"_s));
    EXPECT_EQ(d.sequence_combo()->itemText(0), u"Fill"_s);
    d.view_sequence_button()->click();
    ASSERT_EQ(seq.count(), 1);
    const Value emitted = seq.at(0).at(0).value<Value>();
    // Identity is checked, not just equal contents: the receiver must get the record held in the
    // list, since a copy would lose later edits.
    EXPECT_TRUE(emitted.same_object(sequences[0]));
    EXPECT_EQ(emitted.as_dict().get(u"name"), Value(u"Fill v2"_s));

    // Removed since opening: its entry stays and its button does nothing.
    d.sequence_combo()->setCurrentIndex(1);
    sequences.remove_at(1);
    d.view_sequence_button()->click();
    EXPECT_EQ(seq.count(), 1);

    // Two records with one id: the first.
    d.routine_combo()->setCurrentIndex(1);
    d.view_routine_button()->click();
    ASSERT_EQ(rout.count(), 1);
    EXPECT_TRUE(rout.at(0).at(0).value<Value>().same_object(routines[0]));
    d.view_ladder_button()->click();
    EXPECT_EQ(lad.count(), 1);
}

TEST(LogicDiagnosis, ARefreshRewritesCellsInPlaceOnlyWhereTheTextChanged)
{
    std::vector<StValue> big(10'000, StValue::from_int(0));
    // Each call wraps the array in a new ArrayValue, so the object differs between snapshots while
    // its text stays the same. Only a comparison of texts leaves the arr cell alone.
    const auto snap = [&](std::int64_t x) {
        return snapshot({{u"x"_s, StValue::from_int(x)},
                         {u"arr"_s, StValue::from_array(logic::make_ref<logic::ArrayValue>(big))},
                         {u"y"_s, StValue::from_int(1)}});
    };
    LogicDiagnosisDialog d(snap(1), 1.0, Dict());
    d.table()->setCurrentCell(2, 1);
    QTableWidgetItem* y_item = d.table()->item(2, 1);
    // The spy starts after the table was first filled, so it counts just the changes made by the
    // refresh.
    QSignalSpy changed(d.table(), &QTableWidget::itemChanged);
    d.refresh(snap(2), 1.0, Dict());
    EXPECT_EQ(changed.count(), 1);  // x's value only
    EXPECT_EQ(d.table()->item(0, 1)->text(), u"2"_s);
    // A long array is cut to its first eight elements plus the total, which keeps the text short
    // for 10000 values.
    EXPECT_EQ(d.table()->item(1, 1)->text(), u"[0, 0, 0, 0, 0, 0, 0, 0, \u2026 (10000 total)]"_s);
    // The same item pointer and the kept current row show that the table was not rebuilt, so a
    // user's selection survives a refresh.
    EXPECT_EQ(d.table()->item(2, 1), y_item);
    EXPECT_EQ(d.table()->currentRow(), 2);
    // Fewer variables: the rows beyond are dropped from the end.
    d.refresh(snapshot({{u"x"_s, StValue::from_int(2)}}), 1.0, Dict());
    EXPECT_EQ(d.table()->rowCount(), 1);
}

}  // namespace
}  // namespace hmi

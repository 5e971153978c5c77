// The Data Transfer Manager: what its cells write back into the rows, the
// keys that blank tag cells, the tag browse lists, ids, and the UDT pair
// status line.
#include "features/transfers/ui/data_transfer_manager_dialog.h"

#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"

#include "support/dialog_answer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using widgets::RecordingPrompter;
using Dialog = DataTransferManagerDialog;

// The name is free, so that a row with an empty one can show the fallback label. Mode and trigger
// are fixed.
Value row(int id, const char* name, const char* a, const char* b, const char* direction = "A to B")
{
    return Value(Dict{{"transfer_id", Value(id)},
                      {"name", Value(name)},
                      {"tag_a", Value(a)},
                      {"tag_b", Value(b)},
                      {"direction", Value(direction)},
                      {"trigger_mode", Value("On Update")},
                      {"trigger_tag", Value("")},
                      {"enabled", Value(true)}});
}

// Makes element suffixes such as .a0 to .a3 for "a" and 4. The leading dot lets them be joined
// straight to an instance name.
QStringList paths(const char* side, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(QStringLiteral(".%1%2").arg(QLatin1String(side)).arg(i));
    return out;
}

// Runs the status text function without a dialog. Each case is a list of rows and the exact text
// expected for it.
TEST(TransferPairStatus, OneLinePerRowThatInvolvesAUdtInstance)
{
    const QSet<QString> udts{"M1", "M2", "M3"};
    // Stands in for the pair service. The order of the arguments matters: M2 with M3 and M3 with
    // M2 give different leftovers, which puts one case on each side of the length limit.
    const Dialog::PairInfo info = [](const QString& a, const QString& b) {
        TransferPairInfo out;
        if (a == "M1" && b == "M3")
            return out;  // nothing in common
        if (a == "M1" && b == "M2") {
            for (int i = 0; i < 5; ++i)
                out.pairs.push_back({a + QString::number(i), b + QString::number(i)});
            return out;
        }
        if (a == "M2" && b == "M3") {
            out.pairs.push_back({"M2.x", "M3.x"});
            out.only_in_a = paths("a", 4);
            // Four names from one side and two from the other make six, which are still listed in
            // full.
            out.only_in_b = paths("b", b == "M3" ? 2 : 0);
            return out;
        }
        if (a == "M3" && b == "M2") {
            out.pairs.push_back({"M3.x", "M2.x"});
            out.only_in_a = paths("a", 4);
            // Four and three make seven. The line stops after six names and ends in an ellipsis,
            // so M2.b2 is not shown.
            out.only_in_b = paths("b", 3);
            return out;
        }
        out.pairs.push_back({a, b});
        return out;
    };
    struct Case {
        List rows;
        const char* text;
    };
    // A row with one side still empty gives no line, even if the other side is a UDT instance, and
    // neither does a row of two plain tags. A row without a name is called by its id, as in
    // "Transfer 3". Lines of several rows are joined by a newline, with none at the end.
    const std::vector<Case> cases{
        {{row(1, "", "", "M1")}, ""},
        {{row(1, "P", "X", "Y")}, ""},
        {{row(3, "", "X", "M2")}, "\u26A0 Transfer 3: \"M2\" is a UDT instance -- the other side must be a UDT instance too."},
        {{row(1, "Swap", "M2", "X")}, "\u26A0 Swap: \"M2\" is a UDT instance -- the other side must be a UDT instance too."},
        {{row(1, "N", "M1", "M3")}, "\u26A0 N: no matching elements between \"M1\" and \"M3\"."},
        {{row(1, "C", "M1", "M2")}, "C: UDT transfer -- 5 element(s) move together."},
        {{row(1, "Six", "M2", "M3")},
         "Six: UDT transfer -- 1 element(s) move together. Not transferred (no match on the other side): "
         "M2.a0, M2.a1, M2.a2, M2.a3, M3.b0, M3.b1"},
        {{row(1, "Seven", "M3", "M2")},
         "Seven: UDT transfer -- 1 element(s) move together. Not transferred (no match on the other side): "
         "M3.a0, M3.a1, M3.a2, M3.a3, M2.b0, M2.b1\u2026"},
        {{row(1, "One", "M2", "M1")}, "One: UDT transfer -- 1 element(s) move together."},
        {{row(1, "a", "X", "M1"), row(2, "b", "M1", "M3")},
         "\u26A0 a: \"M1\" is a UDT instance -- the other side must be a UDT instance too.\n"
         "\u26A0 b: no matching elements between \"M1\" and \"M3\"."},
    };
    // The streamed text names the failing case, since the loop reports the same source line for
    // all of them.
    for (const Case& c : cases)
        EXPECT_EQ(transfer_pair_status(c.rows, udts, info), QString::fromUtf8(c.text)) << c.text;
    // Without a pair service only the mismatch lines remain.
    EXPECT_EQ(transfer_pair_status(List{row(1, "C", "M1", "M2")}, udts, {}), QString());
    // With no known UDT instances M2 is an ordinary tag, so the warning seen above for the same
    // two sides does not appear.
    EXPECT_EQ(transfer_pair_status(List{row(1, "C", "X", "M2")}, {}, info), QString());
}

class ManagerTest : public ::testing::Test {
protected:
    // The dialog gets two plain tags, one UDT instance and a pair function that matches any two
    // names. The dialog is a local of each test and so is destroyed before prompter_.
    std::unique_ptr<Dialog> make(List rows)
    {
        // List is a shared handle: rows_ and the dialog's rows are the same data, so rec() and
        // rows_.size() show what the dialog wrote.
        rows_ = rows;
        return std::make_unique<Dialog>(
            rows, prompter_, [] { return List{Value(Dict{{"name", Value("Pump1")}}), Value(Dict{{"name", Value("Trig")}})}; },
            nullptr, [] { return List{Value(Dict{{"name", Value("M1")}})}; },
            [](const QString& a, const QString& b) {
                TransferPairInfo info;
                info.pairs.push_back({a, b});
                return info;
            });
    }
    // The index is the position in the list, not the transfer_id; the two part once rows are
    // deleted.
    Dict rec(int i) { return rows_[i].as_dict(); }
    RecordingPrompter prompter_;
    List rows_;
};

// Building the table sets cell values, and that must not count as an edit.
TEST_F(ManagerTest, FillingWritesNothingAndEachCellWritesItsKey)
{
    std::unique_ptr<Dialog> d = make(List{row(1, "R", "X", "Y", "Sideways")});
    auto* direction = qobject_cast<QComboBox*>(d->table()->cellWidget(0, Dialog::COL_DIRECTION));
    ASSERT_NE(direction, nullptr);
    // An unknown direction is displayed as "A to B", but the row keeps "Sideways" until the user
    // picks something.
    EXPECT_EQ(direction->currentText(), "A to B");
    EXPECT_EQ(rec(0).get(u"direction"), Value("Sideways"));
    EXPECT_FALSE(d->changed());
    // The pick has to differ from the text shown, because a combo box reports no change when the
    // same entry is set again.
    direction->setCurrentText("B to A");
    EXPECT_EQ(rec(0).get(u"direction"), Value("B to A"));
    EXPECT_TRUE(d->changed());

    // Spaces around a typed tag are trimmed before the row is written; the trigger tag below
    // follows the same rule.
    d->table()->item(0, Dialog::COL_TAG_A)->setText("  M1 ");
    EXPECT_EQ(rec(0).get(u"tag_a"), Value("M1"));
    // The dialog is never shown, so isVisible() would be false in any case. isVisibleTo() tells
    // whether the label itself is hidden.
    EXPECT_TRUE(d->pair_status()->isVisibleTo(d.get()));  // M1 is a UDT instance, Y is not
    d->table()->item(0, Dialog::COL_TRIGGER_TAG)->setText(" T ");
    EXPECT_EQ(rec(0).get(u"trigger_tag"), Value("T"));

    // The check box sits inside a holder widget in the cell, so it has to be looked up as a child.
    auto* enabled = d->table()->cellWidget(0, Dialog::COL_ENABLED)->findChild<QCheckBox*>();
    ASSERT_NE(enabled, nullptr);
    enabled->setChecked(false);
    EXPECT_EQ(rec(0).get(u"enabled"), Value(false));
}

TEST_F(ManagerTest, DeleteAndBackspaceBlankOnlyTagCellsThatHoldText)
{
    std::unique_ptr<Dialog> d = make(List{row(1, "R", "", "", "A to B"), row(2, "S", "P", "Q")});
    QTableWidget* t = d->table();
    t->setCurrentCell(0, Dialog::COL_TAG_A);
    // Adds a Name cell to the selection, to show that the key passes over it instead of blanking
    // the name.
    t->selectionModel()->select(t->model()->index(0, Dialog::COL_NAME), QItemSelectionModel::Select);
    QTest::keyClick(t, Qt::Key_Delete);
    EXPECT_FALSE(d->changed());  // empty tag cells, a Name cell
    EXPECT_EQ(rec(0).get(u"name"), Value("R"));

    // Two filled tag cells are selected in the second row, and one key press blanks both.
    t->setCurrentCell(1, Dialog::COL_TAG_B);
    t->selectionModel()->select(t->model()->index(1, Dialog::COL_TAG_A), QItemSelectionModel::Select);
    QTest::keyClick(t, Qt::Key_Backspace);
    EXPECT_EQ(rec(1).get(u"tag_a"), Value(""));
    EXPECT_EQ(rec(1).get(u"tag_b"), Value(""));
    EXPECT_EQ(rec(1).get(u"name"), Value("S"));
    EXPECT_TRUE(d->changed());
}

TEST_F(ManagerTest, TheTagBrowseOffersUdtInstancesFirstForTheSidesOnly)
{
    std::unique_ptr<Dialog> d = make(List{row(1, "R", "X", "Y")});
    QStringList offered;
    // Notes the name behind each entry and then cancels, so browse() returns without a choice. The
    // list is cleared first because the same function serves both pickers.
    const auto capture = [&offered](widgets::TagBrowserDialog& b) {
        offered.clear();
        for (int i = 0; i < b.view()->model()->rowCount(); ++i)
            offered.append(b.view()->model()->index(i, 0).data(Qt::UserRole).toString());
        b.reject();
    };
    // The answer is queued before browse(), which opens the picker through the prompter and uses
    // it up.
    prompter_.answer(hmi::test::on_dialog<widgets::TagBrowserDialog>(capture));
    d->browse(0, Dialog::COL_TAG_B);
    // A copy is kept, since the second picker refills offered.
    const QStringList sides = offered;
    prompter_.answer(hmi::test::on_dialog<widgets::TagBrowserDialog>(capture));
    d->browse(0, Dialog::COL_TRIGGER_TAG);
    // The sides get the UDT instance plus the two tags, which makes 3. A trigger tag gets the 2
    // plain tags only.
    EXPECT_EQ(sides.size(), 3);
    EXPECT_EQ(offered.size(), 2);
    EXPECT_FALSE(d->changed());  // cancelled

    d->browse(0, Dialog::COL_NAME);  // no picker
    // Both queued answers were used by the two tag columns.
    EXPECT_EQ(prompter_.pending_answers(), 0);
}

TEST_F(ManagerTest, AddTakesTheLowestFreeIdAndDeleteRemovesTheSelectedRows)
{
    std::unique_ptr<Dialog> d = make(List());
    d->add();
    d->add();
    d->add();
    EXPECT_EQ(rows_.size(), 3);
    EXPECT_EQ(rec(2).get(u"name"), Value("Transfer 3"));
    // Selects the row with id 1. After its removal ids 2 and 3 remain, so the next add takes the
    // free 1 and puts it at the end of the list.
    d->table()->setCurrentCell(0, 1);
    prompter_.answer(QMessageBox::Yes);
    d->remove_selected();
    d->add();
    EXPECT_EQ(rec(2).get(u"transfer_id"), Value(1));

    d->add();  // four rows: 2, 3, 1, 4
    d->table()->setCurrentCell(0, 1);
    // One selected cell is enough to mark its row, whatever the column. Rows 0 and 2 hold ids 2
    // and 1.
    d->table()->selectionModel()->select(d->table()->model()->index(2, 4), QItemSelectionModel::Select);
    // Answering No must leave all four rows in place.
    prompter_.answer(QMessageBox::No);
    d->remove_selected();
    EXPECT_EQ(rows_.size(), 4);
    prompter_.answer(QMessageBox::Yes);
    d->remove_selected();
    ASSERT_EQ(rows_.size(), 2);
    // Ids 3 and 4 are left. If row 0 were removed first and index 2 then used unchanged, it would
    // hit id 4 and leave 3 and 1.
    EXPECT_EQ(rec(0).get(u"transfer_id"), Value(3));
    EXPECT_EQ(rec(1).get(u"transfer_id"), Value(4));
    EXPECT_EQ(prompter_.calls().back().title, "Delete Transfer(s)");
}

}  // namespace

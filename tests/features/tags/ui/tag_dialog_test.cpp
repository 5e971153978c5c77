/*
 * Drives the tag dialog through a Panel's real add and edit entry points and checks the tag list
 * that results. A test first queues a lambda on the prompter, then starts Add Tag or double-clicks
 * a tree row; the lambda fills in the dialog's widgets and presses OK from inside that call.
 * Answers for message boxes are queued after the lambda and used while it is still running, so a
 * missing or misplaced one breaks the sequence. Afterwards the recorded prompts are read by index,
 * 0 being the dialog itself and 1 the first message box.
 */
#include "panel_fixture.h"

#include "features/tags/ui/tag_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTest>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace hmi::widgets {
namespace {

using test::on_dialog;
using test::one_line;
using test::Panel;

// Clicks the dialog's real OK button, so its checks run as they do for a user. A refusal returns
// here with the dialog still open, which lets a lambda correct the input and call this again.
void ok(TagDialog& d)
{
    d.buttons->button(QDialogButtonBox::Ok)->click();
}

// Checks or unchecks the box of one bit row, and renames its new tag.
void tick(TagDialog& d, int row, const QString& name = QString())
{
    // Column 0 holds a container widget with the check box inside it, hence the child lookup;
    // column 2 holds the name of the tag to be made.
    d.bit_table->cellWidget(row, 0)->findChild<QCheckBox*>()->setChecked(true);
    // The default argument is a null string and leaves the suggested name alone. An empty string
    // that is not null would overwrite it.
    if (!name.isNull())
        d.bit_table->item(row, 2)->setText(name);
}

TEST(TagDialog, AddCreatesOneTagOrAnArray)
{
    Panel t("[]");
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Add Tag");
        EXPECT_EQ(d.cb_type->count(), 9);  // no UDT source: no UDT entries
        EXPECT_TRUE(d.split_box->isHidden());
        // The blanks around the name are trimmed before the index is added, as the expected
        // Level[0] shows.
        d.e_name->setText(" Level ");
        d.cb_type->setCurrentText("INT");
        d.e_addr->setText("HR:40001");
        d.s_dim->setValue(3);
        ok(d);
    }));
    t.p._on_add_tag();
    EXPECT_EQ(t.names(), "Level[0],Level[1],Level[2]");
    // Element 1 gets the start address plus its index: 40001 + 1 = 40002.
    EXPECT_EQ(tag::plc_address(t.list[1]), "HR:40002");
    // The three elements arrive as one change, not one per record.
    EXPECT_EQ(t.changes, 1);

    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        d.e_name->setText("Mem");
        d.e_addr->setText("HR:9");
        d.cb_internal->setChecked(true);
        EXPECT_FALSE(d.e_addr->isEnabled());
        d.cb_retentive->setChecked(false);
        ok(d);
    }));
    t.p._on_add_tag();
    // The address typed before the box was checked is dropped: an internal tag stores its own
    // name, Mem, as plc_address. BOOL is the type a new dialog starts with.
    EXPECT_EQ(one_line(t.list[3]), R"({"name": "Mem", "data_type": "BOOL", "description": "", "plc_address": "Mem", )"
                                   R"("array_dim": 1, "initial_value": "", "retentive": false, "internal": true})");
    // Three array elements and Mem give four top-level rows, so the array is not folded under one
    // parent row.
    EXPECT_EQ(t.p._tree->model()->rowCount(), 4);
}

TEST(TagDialog, ARefusalKeepsTheDialogOpenWithTheInput)
{
    // The default fixture holds four tags, Lamp among them, so the tag added below lands at index
    // 4.
    Panel t;
    t.prompter.answer(on_dialog<TagDialog>([&](TagDialog& d) {
        d.e_name->setText("Lamp");
        d.e_desc->setText("typed with care");
        ok(d);
        // QDialog's result is 0, the value of Rejected, until the dialog is finished, so after a
        // click on OK this value means the input was refused.
        EXPECT_EQ(d.result(), QDialog::Rejected);  // still open
        EXPECT_EQ(d.e_desc->text(), "typed with care");
        d.e_name->setText("Lamp2");
        ok(d);
    }));
    t.prompter.answer(QMessageBox::Ok);  // the warning, over the open dialog
    t.p._on_add_tag();
    EXPECT_EQ(t.calls(), "Add Tag: \n---\nDuplicate Tag: These tag names already exist: Lamp");
    EXPECT_EQ(t.prompter.calls()[1].kind, PromptKind::Warning);
    EXPECT_EQ(tag::name(t.list[4]), "Lamp2");
    EXPECT_EQ(tag::description(t.list[4]), "typed with care");
    // The refused attempt is not counted; the accepted second one is the single change.
    EXPECT_EQ(t.changes, 1);

    // A name of blanks closes the dialog and changes nothing.
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        d.e_name->setText("   ");
        ok(d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }));
    t.p._on_add_tag();
    EXPECT_EQ(t.changes, 1);
}

TEST(TagDialog, EditRenamesTheRecordItsBitsAndItsReferences)
{
    Panel t(R"([{"name": "Word", "data_type": "INT", "plc_address": "HR:1", "internal": true},
                {"name": "Word.Bit0", "data_type": "BOOL", "bit_of_tag": "Word", "bit_index": 0},
                {"name": "Other", "data_type": "LINT"}])");
    RenameMap cascaded;
    // The callback merely records the pair of names, so the changes found in the list below are
    // made without its help.
    t.p.set_rename_cascade([&](const QString& o, const QString& n) { cascaded.emplace_back(o, n); });
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Edit Tag");
        EXPECT_EQ(d.cb_type->currentText(), "INT");
        EXPECT_FALSE(d.s_dim->isEnabled());
        EXPECT_TRUE(d.cb_internal->isChecked());
        EXPECT_FALSE(d.e_addr->isEnabled());
        EXPECT_EQ(d.btn_udt_types, nullptr);
        EXPECT_EQ(d.cb_split, nullptr);
        d.e_name->setText("Pump_Word");
        d.cb_internal->setChecked(false);
        ok(d);
    }));
    emit t.p._tree->doubleClicked(t.row("Word"));
    // Unchecking the internal box removes that key and keeps the stored HR:1. Fields the record
    // lacked are added with their defaults after the existing ones.
    EXPECT_EQ(one_line(t.list[0]), R"({"name": "Pump_Word", "data_type": "INT", "plc_address": "HR:1", )"
                                   R"("description": "", "initial_value": "", "retentive": true})");
    // The link follows the rename but the bit tag's own name does not: it is still found as
    // Word.Bit0 below.
    EXPECT_EQ(tag::bit_of_tag(t.list[1]), "Pump_Word");
    ASSERT_EQ(cascaded.size(), 1u);
    EXPECT_EQ(cascaded[0], std::make_pair(QString("Word"), QString("Pump_Word")));
    EXPECT_EQ(t.changes, 1);

    // A bit tag shows its source, keeps its address and its lock; an unknown
    // data type stays as it was stored.
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        EXPECT_EQ(d.e_addr->text(), "Bit 0 of tag \"Pump_Word\"");
        EXPECT_TRUE(d.e_addr->isReadOnly());
        EXPECT_FALSE(d.cb_type->isEnabled());
        EXPECT_FALSE(d.cb_internal->isEnabled());
        d.e_desc->setText("first bit");
        ok(d);
    }));
    emit t.p._tree->doubleClicked(t.row("Word.Bit0"));
    // The text shown in the address field is for display and is not saved: the record still has no
    // plc_address.
    EXPECT_EQ(one_line(t.list[1]), R"({"name": "Word.Bit0", "data_type": "BOOL", "bit_of_tag": "Pump_Word", )"
                                   R"("bit_index": 0, "description": "first bit", "initial_value": "", "retentive": true})");
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        EXPECT_EQ(d.cb_type->currentText(), "LINT");
        d.e_desc->setText("64 bits");
        ok(d);
    }));
    emit t.p._tree->doubleClicked(t.row("Other"));
    EXPECT_EQ(tag::data_type(t.list[2]), "LINT");
    EXPECT_EQ(cascaded.size(), 1u);  // no rename, no cascade
}

TEST(TagDialog, EditOfAnArrayElementResizesTheGroupFirst)
{
    Panel t(R"([{"name": "Arr[0]", "data_type": "INT", "plc_address": "HR:10", "array_dim": 3},
                {"name": "Arr[1]", "data_type": "INT", "plc_address": "HR:11", "array_dim": 3},
                {"name": "Arr[2]", "data_type": "INT", "plc_address": "HR:12", "array_dim": 3}])");
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        EXPECT_EQ(d.s_dim->value(), 3);
        EXPECT_TRUE(d.s_dim->isEnabled());
        // Size 2 would keep indexes 0 and 1 and so remove Arr[2], the very element being edited.
        // That is refused outright with a warning, and the dialog stays open for another size.
        d.s_dim->setValue(2);
        ok(d);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        d.s_dim->setValue(5);
        d.e_desc->setText("grown");
        ok(d);
    }));
    t.prompter.answer(QMessageBox::Ok);
    emit t.p._tree->doubleClicked(t.row("Arr[2]"));
    EXPECT_EQ(t.prompter.calls()[1].title, "Resize Array");
    EXPECT_TRUE(t.prompter.calls()[1].text.startsWith("Can't reduce Array Dim to 2 while editing \"Arr[2]\" (index 2)"));
    EXPECT_EQ(t.names(), "Arr[0],Arr[1],Arr[2],Arr[3],Arr[4]");
    // New elements continue the address run: HR:10 + 4 = HR:14.
    EXPECT_EQ(tag::plc_address(t.list[4]), "HR:14");
    // The new size is written to the whole group, including elements that were not opened, while
    // the description goes to the edited Arr[2].
    EXPECT_EQ(tag::array_dim(t.list[0]), 5);
    EXPECT_EQ(tag::description(t.list[2]), "grown");
    EXPECT_EQ(t.changes, 1);

    // A declined shrink leaves the dialog open; Cancel then changes nothing.
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        // Size 1 keeps the edited Arr[0] but would drop the four others, so this time the user is
        // asked, and the answer is No.
        d.s_dim->setValue(1);
        ok(d);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }));
    t.prompter.answer(QMessageBox::No);
    emit t.p._tree->doubleClicked(t.row("Arr[0]"));
    EXPECT_EQ(t.list.size(), 5);
    EXPECT_EQ(t.changes, 1);
}

TEST(TagDialog, BitSplitRefusesADuplicateInOneBatch)
{
    Panel t(R"([{"name": "Pump_Word", "data_type": "INT"}, {"name": "Temp", "data_type": "REAL"},
                {"name": "Small", "data_type": "SINT"}, {"name": "Pump_Word.Bit2", "data_type": "BOOL",
                 "bit_of_tag": "Pump_Word"}])");
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        // The REAL tag and the existing BOOL bit tag are not offered as sources.
        EXPECT_EQ(d.source_combo->count(), 2);  // Pump_Word and Small
        d.cb_split->setChecked(true);
        EXPECT_FALSE(d.split_box->isHidden());
        EXPECT_FALSE(d.cb_type->isEnabled());
        EXPECT_FALSE(d.e_addr->isEnabled());
        // An INT source gives one row per bit, 16 in all; the SINT further down gives 8.
        EXPECT_EQ(d.bit_table->rowCount(), 16);
        EXPECT_EQ(d.bit_table->item(3, 2)->text(), "Pump_Word.Bit3");
        EXPECT_EQ(d.bit_table->item(3, 1)->flags(), Qt::ItemIsEnabled);
        tick(d, 0, "Same");
        tick(d, 3, "Same");
        ok(d);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // Row 0 stays checked as Same, so giving row 3 its own name back is enough to end the
        // clash within the batch.
        tick(d, 3, QStringLiteral("Pump_Word.Bit3"));
        // Bit 2 keeps its suggested name, which is already in the list. This is a clash with an
        // existing tag, reported differently from one within the batch.
        tick(d, 2);  // already split
        ok(d);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        d.bit_table->cellWidget(2, 0)->findChild<QCheckBox*>()->setChecked(false);
        d.cb_retentive->setChecked(false);
        ok(d);
    }));
    // One answer for each of the two refusals, in the order they come up.
    t.prompter.answer(QMessageBox::Ok);
    t.prompter.answer(QMessageBox::Ok);
    t.p._on_add_tag();
    EXPECT_EQ(t.prompter.calls()[1].text, "These tag names are given more than once: Same");
    EXPECT_EQ(t.prompter.calls()[2].text, "These tag names already exist: Pump_Word.Bit2");
    EXPECT_EQ(t.names(), "Pump_Word,Temp,Small,Pump_Word.Bit2,Same,Pump_Word.Bit3");
    // A split bit stores its source and index and no plc_address, and takes the retentive setting
    // from the form.
    EXPECT_EQ(one_line(t.list[5]), R"({"name": "Pump_Word.Bit3", "data_type": "BOOL", "description": "Bit 3 of )"
                                   R"(Pump_Word", "bit_of_tag": "Pump_Word", "bit_index": 3, "array_dim": 1, )"
                                   R"("initial_value": "", "retentive": false})");
    EXPECT_EQ(t.changes, 1);

    // Another source rebuilds the table; unchecking the box restores the form.
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        d.cb_split->setChecked(true);
        d.source_combo->setCurrentText("Small");
        EXPECT_EQ(d.bit_table->rowCount(), 8);
        // An internal tag has its address field disabled, so this box must be off for the check
        // below to show that leaving split mode enables the field.
        d.cb_internal->setChecked(false);
        d.cb_split->setChecked(false);
        EXPECT_TRUE(d.cb_type->isEnabled() && d.s_dim->isEnabled() && d.e_addr->isEnabled());
    }));
    t.p._on_add_tag();
}

TEST(TagDialog, NoSourceTagAndNoBitsAreRefused)
{
    Panel t(R"([{"name": "Temp", "data_type": "REAL"}])");
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        // The only tag is a REAL, which cannot be split, so the table stays empty and OK is
        // refused for want of a source.
        d.cb_split->setChecked(true);
        EXPECT_EQ(d.bit_table->rowCount(), 0);
        ok(d);
    }));
    t.prompter.answer(QMessageBox::Ok);
    t.p._on_add_tag();
    EXPECT_EQ(t.prompter.calls().back().title, "No Source Tag");
    EXPECT_EQ(t.changes, 0);
}

// The data type typed as most people type capitals: Shift pressed on its
// own, the letter, both let go, for each one; with and without the Shift
// press carrying its own modifier bit, the list shut or open.
TEST(TagDialog, TheDataTypeTypedWithAShiftPressForEachCapitalIsTheOneTyped)
{
    // The interval applies to the whole application, so it is saved here and put back at the end
    // for the tests that follow.
    const int interval = QApplication::keyboardInputInterval();
    // However slowly this machine delivers the keys, they make one word.
    QApplication::setKeyboardInputInterval(60000);
    Panel t("[]");
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        // The keys go to the widget that has the focus, which needs a window really on screen.
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        const auto send = [](QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
            // Pending events are handled first and the focus is looked up anew for each key,
            // because the receiver may be the closed box or its opened list.
            QApplication::processEvents();
            QWidget* to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr);
            QKeyEvent event(type, key, mods, text);
            QApplication::sendEvent(to, &event);
        };
        struct Case {
            const char* from;
            const char* typed;
            bool own_bit;
            bool open_list;
        };
        // The cases share one dialog and, with the long interval, one search text; it is cleared
        // for each case, or the letters would run on from the previous word.
        for (const Case& c : {Case{"LREAL", "BOOL", false, false}, Case{"LREAL", "BOOL", true, false},
                              Case{"BOOL", "STRING", false, false}, Case{"INT", "DINT", true, false},
                              Case{"DINT", "LREAL", false, true}, Case{"LREAL", "BOOL", true, true}}) {
            SCOPED_TRACE(std::string(c.typed) + (c.own_bit ? " (own bit)" : "") + (c.open_list ? " (open)" : ""));
            // A word of its own, as after a pause.
            d.cb_type->view()->keyboardSearch(QString());
            // The start type differs from the typed one in each case, so a box that ignored the
            // keys would fail.
            d.cb_type->setCurrentText(QString::fromLatin1(c.from));
            d.cb_type->setFocus();
            if (c.open_list)
                d.cb_type->showPopup();
            for (const QChar ch : QString::fromLatin1(c.typed)) {
                // For the capitals A to Z the Qt key code equals the character code: 'B' is 0x42,
                // as is Qt::Key_B.
                const int key = ch.unicode();
                send(QEvent::KeyPress, Qt::Key_Shift, c.own_bit ? Qt::ShiftModifier : Qt::NoModifier);
                send(QEvent::KeyPress, key, Qt::ShiftModifier, QString(ch));
                send(QEvent::KeyRelease, key, Qt::ShiftModifier, QString(ch));
                // The release mirrors the press: when the press carried the Shift bit the release
                // does not, and the other way round.
                send(QEvent::KeyRelease, Qt::Key_Shift, c.own_bit ? Qt::NoModifier : Qt::ShiftModifier);
            }
            // In an open list typing moves the highlight alone, so that is checked first; Return
            // then makes it the current type.
            if (c.open_list) {
                EXPECT_EQ(d.cb_type->view()->currentIndex().data().toString(), QString::fromLatin1(c.typed));
                send(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::processEvents();
            }
            EXPECT_EQ(d.cb_type->currentText(), QString::fromLatin1(c.typed));
        }
        // Rejecting ends the dialog without adding a tag.
        d.reject();
    }));
    t.p._on_add_tag();
    QApplication::setKeyboardInputInterval(interval);
}

}  // namespace
}  // namespace hmi::widgets

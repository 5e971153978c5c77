/*
 * Drives the tag panel's UDT dialogs the way a user would: adding instances, editing members,
 * managing types and renaming instances. Each test first queues its answers in the prompter and
 * then triggers the action that opens the dialogs. The answers are used in the order in which the
 * prompts appear, so an outer dialog is queued before the one it opens, and a message box after
 * the dialog that raises it. The type manager works on the lists it is given, and the panel
 * carries member and type renames on to tags, references and logic once it closes. The tests
 * therefore check the records, the recorded prompts and the number of changes together.
 */
#include "panel_fixture.h"

#include "core/record.h"
#include "dialogs/not_available.h"
#include "features/tags/core/udt_tag_upkeep.h"
#include "features/tags/ui/instance_rename_dialog.h"
#include "features/tags/ui/tag_dialog.h"
#include "features/tags/ui/udt_member_editor_dialog.h"
#include "features/tags/ui/udt_types_manager_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <stdexcept>

namespace hmi::widgets {
namespace {

using test::on_dialog;
using test::one_line;
using test::Panel;
using test::parse;

// The member text goes into the source unchecked, so a test can build a type that does not parse.
// With id 0 the record gets no udt_id key at all.
Dict type_def(const char* name, const char* members, int id = 0)
{
    Dict d{{"name", name}, {"source", QStringLiteral("TYPE %1 : STRUCT %2 END_STRUCT END_TYPE").arg(name, members)}};
    if (id)
        d.set("udt_id", id);
    return d;
}

// Clicks the real button, so the dialog's own checks run. A refused entry leaves the dialog open,
// and the script can then correct it and call this again.
void ok(TagDialog& d)
{
    d.buttons->button(QDialogButtonBox::Ok)->click();
}

// Sets one row of the member table as a user types it.
void set_row(UdtMemberEditorDialog& d, int r, const QString& name, const QString& type, int dim = 1,
             const QString& description = QString())
{
    // The row must exist already. The columns are name, type, array size and description.
    d._table->item(r, 0)->setText(name);
    // The type cell has to accept free text: tests enter TON here, which is not among the choices
    // the editor offers.
    qobject_cast<QComboBox*>(d._table->cellWidget(r, 1))->setCurrentText(type);
    qobject_cast<QSpinBox*>(d._table->cellWidget(r, 2))->setValue(dim);
    d._table->item(r, 3)->setText(description);
}

// The panel with a UDT source over a list of the test's own.
struct UdtPanel : Panel {
    explicit UdtPanel(const char* tags_json = "[]") : Panel(tags_json)
    {
        // The list is read when the panel asks for it, so types appended after construction are
        // offered too. The lambda holds this, so the object must stay where it is while the panel
        // is in use.
        p.set_udt_source([this] { return defs; });
    }
    List defs;
};

// The first dialog creates an array of instances after one refused name, and the second picks a
// type from which no tag can be made.
TEST(UdtInstances, AddTagOffersTheTypesPreviewsAndCreatesInstances)
{
    UdtPanel t(R"([{"name": "M1[1].Run"}])");
    t.defs.append(type_def("Motor_UDT", "Speed : REAL; Run : BOOL;"));
    // This source has no type after the colon and does not parse, so the type is left out of the
    // list: three definitions give only two UDT entries. Alpha is listed before Motor_UDT although
    // it was added last.
    t.defs.append(type_def("Broken", "x : "));
    t.defs.append(type_def("Alpha", "T : TON;"));
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        ASSERT_EQ(d.cb_type->count(), 12);  // 9 types, a separator, two UDTs
        EXPECT_EQ(d.cb_type->itemText(10), "Alpha  (UDT)");
        EXPECT_EQ(d.cb_type->itemData(11).toString(), "udt:Motor_UDT");
        d.cb_type->setCurrentIndex(8);  // the plain item "UDT"
        EXPECT_EQ(d._selected_udt(), "");
        EXPECT_TRUE(d.lbl_udt_preview->isHidden());
        d.cb_type->setCurrentIndex(11);
        EXPECT_FALSE(d.e_init->isEnabled());
        d.e_name->setText("M1");
        d.s_dim->setValue(3);
        // 3 instances with 2 members each make 6 tags. Only the first line of the preview is
        // compared, and it spells out the first instance.
        EXPECT_EQ(d.lbl_udt_preview->text().section(u'\n', 0, 0),
                  "Creates 6 tag(s): M1[0].Speed (REAL), M1[0].Run (BOOL)");
        ok(d);  // M1[1].Run is taken
        d.e_name->setText("M2");
        d.e_addr->setText("DB5");
        ok(d);
    }));
    // Answers the warning about the taken name, which appears while the tag dialog is still open.
    // That is why the warning is call 1 and the dialog call 0.
    t.prompter.answer(QMessageBox::Ok);
    t.p._on_add_tag();
    EXPECT_EQ(t.prompter.calls()[1].text, "These tag names already exist: M1[1].Run");
    EXPECT_EQ(t.names(), "M1[1].Run,M2[0].Speed,M2[0].Run,M2[1].Speed,M2[1].Run,M2[2].Speed,M2[2].Run");
    // Index 3 is the first member of the second instance, behind the old tag and the two tags of
    // M2[0]. Each array element is an instance of its own, so the index goes into the instance
    // name and the base address: DB5 becomes DB5[1], and the member's address DB5[1].Speed.
    EXPECT_EQ(one_line(t.list[3]),
              R"({"name": "M2[1].Speed", "data_type": "REAL", "description": "", "plc_address": "DB5[1].Speed", )"
              R"("array_dim": 1, "initial_value": "", "retentive": true, "udt_type": "Motor_UDT", )"
              R"("udt_instance": "M2[1]", "udt_base_address": "DB5[1]"})");
    // M1[1].Run looks like an element but carries no instance field, so it stays outside the
    // groups.
    EXPECT_EQ(t.tree(), "M1[1].Run M2[0]-[M2[0].Speed,M2[0].Run] M2[1]-[M2[1].Speed,M2[1].Run] "
                        "M2[2]-[M2[2].Speed,M2[2].Run]");

    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        d.cb_type->setCurrentIndex(10);
        d.e_name->setText("Timers");
        EXPECT_TRUE(d.lbl_udt_preview->text().contains("\nNot created (not a tag type): T (TON)"));
        ok(d);
        // The refusal leaves the dialog open, so the script has to close it.
        d.reject();
    }));
    t.prompter.answer(QMessageBox::Ok);
    t.p._on_add_tag();
    EXPECT_EQ(t.prompter.calls().back().text, "\"Alpha\" has no elements that can become tags.");
    // Six tags added together count as one change, and the refused attempt adds none.
    EXPECT_EQ(t.changes, 1);
}

// Runs a series of refused saves in one open editor and then a good one. The record may change
// only with the good save.
TEST(UdtMemberEditor, SavesCheckedRowsAsCanonicalSource)
{
    List defs{type_def("Motor_UDT", "Speed : REAL; One : ARRAY[3..3] OF INT; Big : ARRAY[0..1499] OF BOOL;"),
              type_def("motor2", "x : INT;")};
    Dict rec = defs[0].as_dict();
    rec.set("descriptions", Dict{{"Speed", "rpm"}});
    rec.set("udt_id", 7);
    RecordingPrompter prompter;
    UdtMemberEditorDialog d(rec, defs, prompter, {});
    EXPECT_EQ(d.windowTitle(), "UDT — Motor_UDT");
    // No text editor yet: disabled, saying so like the unbuilt commands.
    EXPECT_FALSE(d.btn_text->isEnabled());
    EXPECT_EQ(d.btn_text->toolTip(),
              not_available_tooltip(QStringLiteral("Open the IEC Structured Text source (TYPE … STRUCT … END_STRUCT).")));
    ASSERT_EQ(d._table->rowCount(), 3);
    // The box shows 999 for an array of 1500 elements, yet the source saved below still says
    // 0..1499. A size the user leaves alone keeps its original bounds, which also preserves the
    // lower bound in 3..3.
    EXPECT_EQ(qobject_cast<QSpinBox*>(d._table->cellWidget(2, 2))->value(), 999);
    // The edited type is missing from its own choices. It can still be typed in, which the last
    // refused step below does.
    EXPECT_EQ(d._type_choices(), QStringList({"BOOL", "INT", "DINT", "REAL", "LREAL", "STRING", "TIME", "DT", "motor2"}));

    struct Step {
        std::function<void()> act;
        const char* status;
    };
    // The steps build on each other, so each one has to undo the error before it. The type name is
    // checked before the elements, which is why the third step restores it first. Names are
    // compared without regard to case: MOTOR2 collides with motor2, and the message shows the
    // existing spelling.
    const Step steps[] = {
        {[&] { d._e_name->setText("1Bad"); },
         "\"1Bad\" is not a valid type name (letters, digits, _ ; must not start with a digit or be a reserved word)."},
        {[&] { d._e_name->setText("MOTOR2"); }, "Another data type is already named \"motor2\"."},
        {[&] {
             d._e_name->setText("Motor_UDT");
             d._table->item(0, 0)->setText("Big");
         },
         "Element \"Big\" is listed twice."},
        {[&] { d._table->item(0, 0)->setText("struct"); }, "\"struct\" is not a valid element name."},
        {[&] {
             d._table->item(0, 0)->setText("Spd");
             // A blank counts as no type at all.
             qobject_cast<QComboBox*>(d._table->cellWidget(0, 1))->setCurrentText(" ");
         },
         "Element \"Spd\" has no data type."},
        {[&] { qobject_cast<QComboBox*>(d._table->cellWidget(0, 1))->setCurrentText("Motor_UDT"); },
         "Motor_UDT -> Motor_UDT contains itself"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_FALSE(d._save());
        EXPECT_EQ(d._lbl_status->text().toStdString(), s.status);
    }
    // Replaces the self-reference left by the last step, the only error still in the table.
    qobject_cast<QComboBox*>(d._table->cellWidget(0, 1))->setCurrentText("LREAL");
    d._table->item(0, 3)->setText(" rev/min ");
    EXPECT_TRUE(d._save());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(str(rec, u"source"),
              "TYPE Motor_UDT :\nSTRUCT\n    Spd : LREAL;  // rev/min\n    One : ARRAY[3..3] OF INT;\n"
              "    Big : ARRAY[0..1499] OF BOOL;\nEND_STRUCT\nEND_TYPE");
    // The description is trimmed and filed under the new element name; the old entry for Speed is
    // gone. The same text also becomes the comment in the source.
    EXPECT_EQ(one_line(rec.get(u"descriptions")), R"({"Spd": "rev/min"})");
    EXPECT_EQ(integer(rec, u"udt_id"), 7);
    // The rename runs from the name at opening to the name at saving. The names tried in between,
    // Big and struct, leave no trace, and untouched elements are not listed.
    ASSERT_EQ(d.member_renames.size(), 1u);
    EXPECT_EQ(d.member_renames[0], std::make_pair(QString("Speed"), QString("Spd")));
    // The refusals went to the status label, so no message box was opened.
    EXPECT_TRUE(prompter.calls().empty());
}

TEST(UdtMemberEditor, RowsMoveWithTheirLinksAndTimersAskFirst)
{
    List defs{type_def("T", "A : INT; B : REAL;")};
    Dict rec = defs[0].as_dict();
    const QString saved = str(rec, u"source");
    RecordingPrompter prompter;
    UdtMemberEditorDialog d(rec, defs, prompter, {});
    // The rows start as A, B. The first two moves do nothing and the third gives B, A. Removing
    // row 1 drops A, and after the additions and the last removal the table holds B, member3 and
    // Tmr.
    d._move_row(1);  // nothing selected
    d._table->selectRow(0);
    d._move_row(-1);  // already first
    d._move_row(1);
    d._table->selectRow(1);
    d._remove_row();
    d._add_row();
    d._add_row();
    set_row(d, 1, "member3", "BOOL");
    d._add_row();
    EXPECT_EQ(d._table->item(3, 0)->text(), "Member4");  // Member3 taken in another case
    set_row(d, 2, "Tmr", "TON");
    d._table->selectRow(3);
    d._remove_row();
    ASSERT_EQ(d.rows().size(), 3u);
    // B keeps the link to its saved name although it changed rows, while the added row has none.
    // Renames are derived from this link and not from the position, so moving a row is not taken
    // for a rename.
    EXPECT_EQ(d.rows()[0].orig, "B");
    EXPECT_EQ(d.rows()[1].orig, "");

    // Declining cancels the whole save: the record keeps its old source. The next save asks the
    // same question again.
    prompter.answer(QMessageBox::No);
    EXPECT_FALSE(d._save());
    EXPECT_EQ(str(rec, u"source"), saved);
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].title, "Not a Tag Type");
    EXPECT_EQ(prompter.calls()[0].text,
              "These elements use a type that isn't a basic type or a project UDT (e.g. a TON timer, usable only in "
              "Logic Editor routines), so they won't become HMI tags:\n\nTmr (TON)\n\nSave anyway?");
    prompter.answer(QMessageBox::Yes);
    EXPECT_TRUE(d._save());
    EXPECT_TRUE(d.member_renames.empty());  // A was removed, not renamed
}

TEST(UdtMemberEditor, EditAsTextWorksOnAScratchRecord)
{
    List defs{type_def("T", "A : INT;")};
    Dict rec = defs[0].as_dict();
    // Element A has no type, so this source cannot be parsed and the table starts empty.
    rec.set("source", "TYPE T : STRUCT A : ; END_STRUCT END_TYPE");
    RecordingPrompter prompter;
    QStringList seen;
    UdtMemberEditorDialog d(rec, defs, prompter, [&](Dict scratch, QWidget* parent) {
        seen << str(scratch, u"source");
        auto* editor = new QDialog(parent);
        // The lambda changes its own copy of scratch, and the dialog still sees the result: copies
        // of a Dict share one record. The changes are made only on acceptance, so the rejected run
        // below leaves the table as it was.
        QObject::connect(editor, &QDialog::accepted, [scratch]() mutable {
            scratch.set("name", "Tx");
            scratch.set("source", "TYPE Tx : STRUCT A : INT; C : BOOL; END_STRUCT END_TYPE");
        });
        return editor;
    });
    EXPECT_TRUE(d._lbl_status->text().startsWith("The saved source has a syntax error ("));
    EXPECT_FALSE(d._save());
    EXPECT_EQ(d._lbl_status->text(), "Add at least one element.");
    prompter.answer(int(QDialog::Rejected));
    d._edit_as_text();
    EXPECT_EQ(d._table->rowCount(), 0);
    prompter.answer(int(QDialog::Accepted));
    d._edit_as_text();
    EXPECT_EQ(seen, QStringList({str(rec, u"source"), str(rec, u"source")}));  // the saved text, for repair
    EXPECT_EQ(d._e_name->text(), "Tx");
    // The accepted text is parsed back into rows, replacing the empty table. The record itself is
    // written only by the save at the end.
    ASSERT_EQ(d._table->rowCount(), 2);
    EXPECT_EQ(d.rows()[0].orig, "");  // the broken source named no element
    EXPECT_EQ(str(rec, u"name"), "T");  // nothing saved yet
    EXPECT_TRUE(d._save());
    EXPECT_EQ(str(rec, u"name"), "Tx");
}

// Works through the manager's add, edit and delete on one pair of lists. The rows selected and the
// counts expected depend on the steps before.
TEST(UdtTypesManager, AddsEditsRenamesAndDeletesTypes)
{
    List defs{type_def("type2", "x : INT;", 1), type_def("Line", "s : type2; m : Motor;", 2)};
    // One tag each for an instance of Line, an instance of type2 and an instance of a type the
    // project does not define. The last one shows what must stay untouched.
    List tags = parse(R"([
        {"name": "L1.s.x", "udt_type": "Line", "udt_instance": "L1", "udt_base_address": "L1"},
        {"name": "P.x", "udt_type": "type2", "udt_instance": "P", "udt_base_address": "P"},
        {"name": "Q.x", "udt_type": "Other", "udt_instance": "Q", "udt_base_address": "Q"}])").as_list();
    RecordingPrompter prompter;
    UdtTypesManagerDialog m(defs, tags, nullptr, {}, prompter);
    EXPECT_EQ(m._table->item(1, 1)->text(), "2");
    // Only P counts as an instance of type2. L1 contains the type through Line and is not counted
    // here.
    EXPECT_EQ(m._table->item(0, 2)->text(), "1");

    // Add: id 3 (1 and 2 taken), named Type3; the editor renames it Valve.
    prompter.answer(on_dialog<UdtMemberEditorDialog>([](UdtMemberEditorDialog& d) {
        EXPECT_EQ(d._e_name->text(), "Type3");
        EXPECT_EQ(d._table->item(0, 0)->text(), "Member1");
        d._e_name->setText("Valve");
        d._save();
    }));
    m.btn_add->click();
    ASSERT_EQ(defs.size(), 3);
    EXPECT_EQ(integer(defs[2], u"udt_id"), 3);
    EXPECT_EQ(str(defs[2], u"name"), "Valve");
    EXPECT_EQ(m._selected(), 2);
    prompter.answer(RecordingPrompter::Cancel{});
    m.btn_add->click();  // rejected: the new record goes again
    EXPECT_EQ(defs.size(), 3);

    // Rename type2 to Sub: the nesting type follows, the tags wait for the caller.
    m._table->selectRow(0);
    prompter.answer(on_dialog<UdtMemberEditorDialog>([](UdtMemberEditorDialog& d) {
        d._e_name->setText("Sub");
        d._save();
    }));
    m.btn_edit->click();
    EXPECT_TRUE(str(defs[1], u"source").contains("s : Sub;"));
    EXPECT_EQ(test::one_line(Value(List{Value(m.renamed()[0].first), Value(m.renamed()[0].second)})), R"(["type2", "Sub"])");
    // Line is not listed although its source was rewritten: only the type the user edited counts,
    // under its new name.
    EXPECT_EQ(m.edited(), QStringList{"Sub"});
    EXPECT_EQ(m._table->item(0, 2)->text(), "1");  // its instance, found under the name the tags carry
    EXPECT_EQ(tag::udt_type(tags[1]), "type2");

    // Delete it: the question lists its users; its tags become ordinary tags.
    m._table->selectRow(0);
    prompter.answer(QMessageBox::Yes);
    m.btn_delete->click();
    EXPECT_EQ(prompter.calls().back().text, "Delete data type \"Sub\"?\n\nIt is used by:\n  type \"Line\"\n  1 tag "
                                            "instance(s): P\n\nExisting tags are kept as ordinary tags.");
    EXPECT_EQ(defs.size(), 2);
    // All three UDT fields are removed and the name stays, which makes it an ordinary tag.
    EXPECT_EQ(one_line(tags[1]), R"({"name": "P.x"})");
    EXPECT_EQ(tag::udt_type(tags[2]), "Other");
    // A deleted type is also dropped from the edited ones, so the caller is not told to update
    // instances of a type that is gone.
    EXPECT_TRUE(m.edited().isEmpty());

    m._table->clearSelection();
    m.btn_edit->click();
    EXPECT_EQ(prompter.calls().back().text, "Select a type to edit.");
    const auto before = prompter.calls().size();
    m.btn_delete->click();  // nothing selected: nothing asked
    EXPECT_EQ(prompter.calls().size(), before);
}

TEST(UdtTypesManager, RefusesAnEditThatDeletesReferencedTags)
{
    List defs{type_def("Motor_UDT", "Speed : REAL; Run : BOOL;")};
    // Gives the record more than its source, so the comparison at the end also notices a lost
    // description.
    defs[0].as_dict().set("descriptions", Dict{{"Run", "on"}});
    List tags = parse(R"([
        {"name": "M1.Speed", "udt_type": "Motor_UDT", "udt_instance": "M1"},
        {"name": "M1.Run", "udt_type": "Motor_UDT", "udt_instance": "M1"}])").as_list();
    // A deep copy is needed because the manager changes the list it was given; a shared one would
    // change along with it and always compare equal.
    const Value before = defs.deep_copy();
    RecordingPrompter prompter;
    QStringList asked;
    UdtTypesManagerDialog m(defs, tags, nullptr,
                            [&](const QStringList& names) {
                                asked << names.join(u',');
                                return TagReferenceMap{{"M1.Run", {"Screen 1: Lamp"}}};
                            },
                            prompter);
    m._table->selectRow(0);
    // Renaming Speed and removing Run: only Run's tag would go.
    prompter.answer(on_dialog<UdtMemberEditorDialog>([](UdtMemberEditorDialog& d) {
        d._table->item(0, 0)->setText("Spd");
        d._table->selectRow(1);
        d._remove_row();
        d._save();
    }));
    m.btn_edit->click();
    // Speed is renamed, so its tag would survive and is not asked about. Only the tag of the
    // removed element is at stake.
    EXPECT_EQ(asked, QStringList{"M1.Run"});
    EXPECT_EQ(prompter.calls().back().title, "Edit Type");
    EXPECT_TRUE(prompter.calls().back().text.startsWith("Can't save \"Motor_UDT\": the removed element(s) would delete "
                                                        "1 tag still referenced"));
    EXPECT_EQ(Value(defs), before);
    // Nothing is recorded for the caller either, so a refused edit has no effect after the manager
    // closes.
    EXPECT_TRUE(m.member_renames().empty() && m.edited().isEmpty());
}

// Two refused names come first, then a rename that leaves the addresses alone. All three start
// from a double click on the same instance.
TEST(UdtInstanceRename, RenamesEveryElementAndCascadesOnce)
{
    // The elements are not next to each other, and Motor1.Speed.Bit0 belongs to the instance only
    // through bit_of_tag. Pump1 itself is no tag; the conflict comes from Motor1.Run turning into
    // the existing Pump1.Run.
    Panel t(R"([
        {"name": "Motor1.Speed", "plc_address": "Motor1.Speed", "udt_type": "Motor_UDT", "udt_instance": "Motor1",
         "udt_base_address": "Motor1"},
        {"name": "Lamp", "plc_address": "Lamp"},
        {"name": "Motor1.Run", "plc_address": "Motor1.Run", "udt_type": "Motor_UDT", "udt_instance": "Motor1",
         "udt_base_address": "Motor1"},
        {"name": "Motor1.Speed.Bit0", "bit_of_tag": "Motor1.Speed"},
        {"name": "Pump1.Run"}])");
    std::vector<RenameMap> batches;
    t.p.set_rename_cascade({}, [&](const RenameMap& m) { batches.push_back(m); });
    t.p._tree->expand(t.row("Motor1"));

    // A conflict and an invalid name change nothing.
    t.prompter.answer(on_dialog<InstanceRenameDialog>([](InstanceRenameDialog& d) {
        d.e_name->setText("Pump1");
        d.buttons->button(QDialogButtonBox::Ok)->click();
    }));
    t.prompter.answer(QMessageBox::Ok);
    t.prompter.answer(on_dialog<InstanceRenameDialog>([](InstanceRenameDialog& d) {
        d.e_name->setText("Pump 1");
        d.accept();
    }));
    t.prompter.answer(QMessageBox::Ok);
    // Each double click uses up one dialog answer and one message answer, so the two messages are
    // calls 1 and 3.
    emit t.p._tree->doubleClicked(t.row("Motor1"));
    emit t.p._tree->doubleClicked(t.row("Motor1"));
    EXPECT_EQ(t.prompter.calls()[1].text.toStdString(),
              "These names already exist, so the instance can't be renamed:\n\nPump1.Run");
    EXPECT_EQ(t.prompter.calls()[3].text, "\"Pump 1\" is not a valid name.");

    // Addresses unchecked: names and instances move, addresses and the base stay.
    t.prompter.answer(on_dialog<InstanceRenameDialog>([](InstanceRenameDialog& d) {
        // The count of 3 includes the bit tag beside the two elements.
        EXPECT_EQ(d.label->text(), "\"Motor1\" -- Motor_UDT, 3 element tag(s). All of them, and every reference to "
                                   "them, are renamed.");
        EXPECT_FALSE(d.cb_addresses->isHidden());
        EXPECT_TRUE(d.cb_addresses->isChecked());
        d.cb_addresses->setChecked(false);
        d.e_name->setText(" Drive1 ");
        d.accept();
    }));
    emit t.p._tree->doubleClicked(t.row("Motor1"));
    // The name and the instance move to Drive1, trimmed of the blanks typed around it. The address
    // and the base address keep Motor1 because the box was unchecked.
    EXPECT_EQ(one_line(t.list[0]), R"({"name": "Drive1.Speed", "plc_address": "Motor1.Speed", "udt_type": "Motor_UDT", )"
                                   R"("udt_instance": "Drive1", "udt_base_address": "Motor1"})");
    EXPECT_EQ(tag::bit_of_tag(t.list[3]), "Drive1.Speed");
    ASSERT_EQ(batches.size(), 1u);
    QStringList pairs;
    for (const auto& [o, n] : batches[0])
        pairs << o + "->" + n;
    // The instance name gets a pair of its own behind the three tags, so references to the whole
    // instance can follow too. All four pairs arrive in one call.
    EXPECT_EQ(pairs, QStringList({"Motor1.Speed->Drive1.Speed", "Motor1.Run->Drive1.Run",
                                  "Motor1.Speed.Bit0->Drive1.Speed.Bit0", "Motor1->Drive1"}));
    // The group was expanded under its old name and is still shown expanded under the new one.
    EXPECT_EQ(t.tree(), "Drive1+[Drive1.Speed,Drive1.Run] Lamp Drive1.Speed.Bit0 Pump1.Run");
    EXPECT_EQ(t.changes, 1);
}

TEST(UdtInstanceRename, ANameTheTagDialogRefusesIsRefusedWithItsReason)
{
    Panel t(R"([
        {"name": "Tank.Level", "plc_address": "Tank.Level", "udt_type": "Tank_UDT", "udt_instance": "Tank",
         "udt_base_address": "Tank"}])");
    t.p.set_rename_cascade({}, [](const RenameMap&) { ADD_FAILURE() << "nothing is renamed"; });
    // Two reserved words in different cases, an empty part in the middle and a separator at the
    // end. The messages repeat each name as typed.
    for (const char* name : {"If", "CALL", "a..b", "A:"}) {
        // Capturing the loop variable by reference works because the dialog runs inside the double
        // click below, before the next pass.
        t.prompter.answer(on_dialog<InstanceRenameDialog>([&](InstanceRenameDialog& d) {
            d.e_name->setText(QString::fromUtf8(name));
            d.accept();
        }));
        t.prompter.answer(QMessageBox::Ok);
        emit t.p._tree->doubleClicked(t.row("Tank"));
    }
    QStringList warnings;
    // The recorded calls also contain the rename dialogs, so only the warnings are kept.
    for (const PromptCall& c : t.prompter.calls())
        if (c.kind == PromptKind::Warning)
            warnings << c.text;
    EXPECT_EQ(warnings, QStringList({"\"If\" is not a valid name: If is a reserved word of Structured Text.",
                                     "\"CALL\" is not a valid name: CALL is a reserved word of Structured Text.",
                                     "\"a..b\" is not a valid name: '.' and ':' must stand between two parts of the "
                                     "name.",
                                     "\"A:\" is not a valid name: '.' and ':' must stand between two parts of the "
                                     "name."}));
    EXPECT_EQ(tag::name(t.list[0]), "Tank.Level");
    EXPECT_EQ(t.changes, 0);
}

// Edits a type that is nested in another one. The tags name only the outer type, Line_UDT, so both
// the rename and the new member have to find their way through it.
TEST(UdtTypesButton, CarriesRenamesThenSyncsInstancesOfEditedTypes)
{
    UdtPanel t(R"([
        {"name": "Cell1.M.Spd", "plc_address": "Cell1.M.Spd", "data_type": "REAL", "udt_type": "Line_UDT",
         "udt_instance": "Cell1", "udt_base_address": "Cell1"},
        {"name": "Cell1.M.Run", "plc_address": "Cell1.M.Run", "data_type": "BOOL", "udt_type": "Line_UDT",
         "udt_instance": "Cell1", "udt_base_address": "Cell1"}])");
    t.defs.append(type_def("Motor_UDT", "Spd : REAL; Run : BOOL;"));
    t.defs.append(type_def("Line_UDT", "M : Motor_UDT;"));
    std::vector<RenameMap> batches;
    t.p.set_rename_cascade({}, [&](const RenameMap& m) { batches.push_back(m); });
    t.p.set_reference_finder([](const QStringList&) { return TagReferenceMap(); });

    // The answers run from the outside in: tag dialog, manager, member editor, then the question
    // and the report that follow once the manager is closed. That makes the five calls counted
    // below.
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) { d.btn_udt_types->click(); }));
    t.prompter.answer(on_dialog<UdtTypesManagerDialog>([](UdtTypesManagerDialog& m) {
        m._table->selectRow(0);
        m.btn_edit->click();
        m.btn_close->click();
    }));
    t.prompter.answer(on_dialog<UdtMemberEditorDialog>([](UdtMemberEditorDialog& d) {
        d._table->item(0, 0)->setText("Speed");
        d._add_row();
        set_row(d, 2, "Amps", "INT");
        d._save();
    }));
    t.prompter.answer(QMessageBox::Yes);  // update Line_UDT's instances
    t.prompter.answer(QMessageBox::Ok);   // the report
    t.p._on_add_tag();

    ASSERT_EQ(t.prompter.calls().size(), 5u);
    EXPECT_EQ(t.prompter.calls()[3].title, "Update Tag Instances");
    EXPECT_TRUE(t.prompter.calls()[3].text.startsWith("\"Line_UDT\" (it contains Motor_UDT) changed and is used by 1 tag "
                                                      "instance(s) (Cell1)."));
    EXPECT_EQ(t.prompter.calls()[4].title, "Tag Instances Updated");
    // The address followed because it was equal to the old tag name. Spd is carried over as a
    // rename first, so the update afterwards adds only Amps and removes nothing.
    EXPECT_EQ(t.prompter.calls()[4].text.toStdString(),
              "1 element tag(s) renamed, with every reference to them (1 PLC address(es) updated):\n"
              "    Cell1.M.Spd → Cell1.M.Speed\nLine_UDT: 1 tag(s) added, 0 retyped, 0 removed.");
    EXPECT_EQ(t.names(), "Cell1.M.Speed,Cell1.M.Run,Cell1.M.Amps");
    EXPECT_EQ(tag::plc_address(t.list[0]), "Cell1.M.Speed");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(t.changes, 2);  // the renames, then the sync
}

// Where the element tags' references cannot follow once the manager has
// closed (no check was offered while it was open), nothing is carried over:
// every type and tag goes back to how it was when the manager opened, and
// the logic step never runs.
TEST(UdtTypesButton, RenamesRefusedOnCloseLeaveTypesAndTagsAsTheyWere)
{
    UdtPanel t(R"([
        {"name": "M1.Spd", "plc_address": "M1.Spd", "data_type": "REAL", "udt_type": "Motor_UDT",
         "udt_instance": "M1", "udt_base_address": "M1"}])");
    t.defs.append(type_def("Motor_UDT", "Spd : REAL;"));
    int hook_calls = 0;
    t.p.set_udt_rename_hook([&](const RenameMap&, const TagBrowserPanel::MemberRenames&) {
        ++hook_calls;
        return QStringList();
    });
    // Fails at the point where the references should follow. The text of the exception becomes the
    // first line of the refusal.
    t.p.set_rename_cascade({}, [](const RenameMap&) { throw std::runtime_error("The references cannot follow."); });
    // Deep copies, since the manager edits these lists while it is open and shared ones would
    // change with them.
    const Value defs = Value(t.defs).deep_copy();
    const Value tags = Value(t.list).deep_copy();

    t.prompter.answer(on_dialog<UdtTypesManagerDialog>([](UdtTypesManagerDialog& m) {
        m._table->selectRow(0);
        m.btn_edit->click();
        // Adds a new type besides the edit, so the way back has to remove a record as well as
        // restore one.
        m.btn_add->click();
        m.btn_close->click();
    }));
    t.prompter.answer(on_dialog<UdtMemberEditorDialog>([](UdtMemberEditorDialog& d) {
        d._table->item(0, 0)->setText("Speed");
        d._save();
    }));
    t.prompter.answer(on_dialog<UdtMemberEditorDialog>([](UdtMemberEditorDialog& d) { d._save(); }));  // a new type
    t.prompter.answer(QMessageBox::Ok);  // the refusal
    EXPECT_FALSE(t.p._open_udt_types());

    EXPECT_EQ(Value(t.defs), defs);
    EXPECT_EQ(Value(t.list), tags);
    EXPECT_EQ(hook_calls, 0);
    const PromptCall& refusal = t.prompter.calls().back();
    EXPECT_EQ(refusal.kind, PromptKind::Warning);
    EXPECT_EQ(refusal.title, "UDT Types");
    EXPECT_EQ(refusal.text, "The references cannot follow.\nThe UDT types and their tags are left as they were.");
}

// The designer's road from a new type to renamed members and type, with the
// window's UDT rename step over a routine that uses the type.
TEST(UdtEndToEnd, NestedTypeWithArrayMemberInstanceAndRenamesFollowedByTagsAndLogic)
{
    UdtPanel t;
    // Uses the type in three ways that a rename can touch: the declaration, the member access in
    // the code and the key of a variable binding.
    List routines{Dict{{"name", "Main"},
                       {"source", "VAR\n  m : Motor_UDT;\nEND_VAR\nm.Spd := m.Valve[1].Open;"},
                       {"var_bindings", Dict{{"m.Spd", "Pump1.Spd"}}}}};
    List blocks;
    // Updates the logic first and the tags second, and joins both reports in that order. The final
    // report is expected to start with the logic line.
    t.p.set_udt_rename_hook([&](const RenameMap& types, const TagBrowserPanel::MemberRenames& members) {
        QStringList report = apply_udt_renames_to_project_logic(routines, blocks, types, members, t.defs);
        report += t.p.apply_udt_tag_renames(types, members);
        return report;
    });
    std::vector<RenameMap> batches;
    t.p.set_rename_cascade({}, [&](const RenameMap& m) { batches.push_back(m); });

    // Define Valve_UDT, then Motor_UDT with a Valve array, from the Add Tag dialog.
    const auto define = [](const QString& name, std::function<void(UdtMemberEditorDialog&)> fill) {
        return on_dialog<UdtMemberEditorDialog>([name, fill](UdtMemberEditorDialog& d) {
            d._e_name->setText(name);
            fill(d);
            d._save();
        });
    };
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        d.btn_udt_types->click();
        EXPECT_EQ(d._selected_udt(), "");  // two new types: neither is chosen for the user
        d.cb_type->setCurrentIndex(d.cb_type->findData(QStringLiteral("udt:Motor_UDT")));
        d.e_name->setText("Pump1");
        ok(d);
    }));
    // Each click on Add opens a member editor, so two answers have to follow. Valve_UDT comes
    // first because Motor_UDT uses it as a member type.
    t.prompter.answer(on_dialog<UdtTypesManagerDialog>([](UdtTypesManagerDialog& m) {
        m.btn_add->click();
        m.btn_add->click();
        m.btn_close->click();
    }));
    t.prompter.answer(define("Valve_UDT", [](UdtMemberEditorDialog& d) { set_row(d, 0, "Open", "BOOL"); }));
    t.prompter.answer(define("Motor_UDT", [](UdtMemberEditorDialog& d) {
        set_row(d, 0, "Spd", "REAL", 1, "speed");
        d._add_row();
        // Size 2 yields Valve[0] and Valve[1]. With Spd, that makes the three tags of Pump1
        // checked below.
        set_row(d, 1, "Valve", "Valve_UDT", 2);
    }));
    t.p._on_add_tag();
    EXPECT_EQ(t.names(), "Pump1.Spd,Pump1.Valve[0].Open,Pump1.Valve[1].Open");
    EXPECT_EQ(tag::description(t.list[0]), "speed");
    EXPECT_EQ(t.tree(), "Pump1-[Pump1.Spd,Pump1.Valve[0].Open,Pump1.Valve[1].Open]");

    // Rename the member Spd to Speed and the type to Drive_UDT, then leave
    // the Add Tag dialog without adding anything.
    t.prompter.answer(on_dialog<TagDialog>([](TagDialog& d) {
        d.btn_udt_types->click();
        d.reject();
    }));
    t.prompter.answer(on_dialog<UdtTypesManagerDialog>([](UdtTypesManagerDialog& m) {
        // Row 1 is Motor_UDT, the second type added.
        m._table->selectRow(1);
        m.btn_edit->click();
        m.btn_close->click();
    }));
    t.prompter.answer(define("Drive_UDT", [](UdtMemberEditorDialog& d) { d._table->item(0, 0)->setText("Speed"); }));
    t.prompter.answer(QMessageBox::Yes);  // bring Pump1 up to date
    t.prompter.answer(QMessageBox::Ok);   // the report
    t.p._on_add_tag();

    EXPECT_EQ(t.names(), "Pump1.Speed,Pump1.Valve[0].Open,Pump1.Valve[1].Open");
    for (const Value& rec : t.list)
        EXPECT_EQ(tag::udt_type(rec), "Drive_UDT");
    EXPECT_EQ(tag::plc_address(t.list[0]), "Pump1.Speed");
    EXPECT_EQ(str(routines[0], u"source"), "VAR\n  m : Drive_UDT;\nEND_VAR\nm.Speed := m.Valve[1].Open;");
    // The key follows the renamed member, but the bound tag keeps its old name here. The tag
    // rename is handed to the cascade instead, which in this test only records it.
    EXPECT_EQ(one_line(routines[0].as_dict().get(u"var_bindings")), R"({"m.Speed": "Pump1.Spd"})");
    ASSERT_EQ(batches.size(), 1u);  // the tag rename, for the rest of the project
    EXPECT_EQ(batches[0], RenameMap({{"Pump1.Spd", "Pump1.Speed"}}));
    const QString report = t.prompter.calls().back().text;
    EXPECT_TRUE(report.startsWith("1 Logic Editor item(s) updated: routine \"Main\"\n1 element tag(s) renamed"))
        << report.toStdString();
    // The instance already matches the type: Spd was renamed, so it is not removed and added again
    // as Speed, which would have lost the tag's own values.
    EXPECT_TRUE(report.endsWith("Drive_UDT: 0 tag(s) added, 0 retyped, 0 removed.")) << report.toStdString();
}

}  // namespace
}  // namespace hmi::widgets

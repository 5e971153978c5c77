// The element editors: what each writes on a valid OK (key order, removed
// keys, reset shapes, the motion merge), what it refuses and how, and that
// Cancel leaves the record byte-identical.
#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "widgets/ladder/element_editors.h"
#include "widgets/ladder/ladder_context.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

// The tests compare records as text, so key order, number form and removed keys all count: 1500
// and 1500.0, or the same keys in another order, would not match.
QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

// Each call builds a separate record, so a test that parses its own record cannot disturb the
// fixture's routine.
Dict parse(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

using Fill = std::function<void(QDialog*)>;

// Turns an action on a concrete dialog type into the untyped Fill the fixture takes. D has to be
// named at the call, because a generic lambda gives nothing to deduce it from. With the wrong
// dialog, the ASSERT ends only this lambda: the action is skipped, the test is marked failed, and
// edit() still closes the dialog, so the run does not hang on it.
template <class D>
Fill on(std::function<void(D&)> act)
{
    return [act](QDialog* d) {
        auto* dialog = qobject_cast<D*>(d);
        ASSERT_NE(dialog, nullptr) << d->metaObject()->className();
        act(*dialog);
    };
}

class LadderEditor : public ::testing::Test {
protected:
    // Stands in for the user: a test queues an action, and the prompter runs it on the dialog that
    // an editor opens. It also records each call, which is where the warnings are read from.
    RecordingPrompter prompter;
    // The names other elements already hold, against which the cases are built. E1 is an edge
    // contact. T1 is a timer without an fb_type, which the name checks report as a TON. Axis1 is
    // bound by M1 with both CW1 and SW1, so a further box on Axis1 may leave its tags blank.
    // Lonely is bound by M9 alone, so M9 has no other box to lean on.
    Dict routine = parse(R"({"rungs": [{"comment": "", "condition": {"type": "series", "items": [
        {"type": "contact", "op": "OSR", "tag": "A", "instance": "E1"}]},
        "outputs": [{"type": "timer", "instance": "T1"},
                    {"type": "motion", "fb_type": "MC_Power", "instance": "M1", "axis_name": "Axis1",
                     "axis_tags": {"ControlWord": "CW1", "StatusWord": "SW1", "ModeOfOperation": ""}},
                    {"type": "motion", "instance": "M9", "axis_name": "Lonely",
                     "axis_tags": {"ControlWord": "CWL", "StatusWord": "SWL"}}]}]})");
    List tags = json_parse(QByteArray(R"([{"name": "A"}, {"name": "B"}])")).as_list();
    // Declared after routine, tags and prompter because members are initialised in declaration
    // order and this one is built from all three. Changes a test makes to routine later are seen
    // through it: the appended Pump_1 timer takes part in the name checks.
    Ctx ctx{routine, {}, tags, {}, prompter, nullptr};

    // What one editing session left behind: the opener's return value, the record as text
    // afterwards, and the warnings raised meanwhile, each as "title: text".
    struct Outcome {
        bool accepted;
        QString after;
        QStringList warnings;
    };

    // Opens the editor of `rec` as the canvas does, fills it and presses OK.
    Outcome edit(bool output, Dict rec, const Fill& fill, bool cancel = false)
    {
        // The type stored in the record selects the editor, as the opener gets it separately from
        // the record. A case can therefore ask for an unknown type simply by storing one.
        const QString type = str(Value(rec), u"type");
        // The action is queued before the opener is called, since the opener runs the dialog and
        // returns only when it is answered. `fill` is held by reference, so the action must run
        // before edit() returns. A refused accept() leaves the result at Rejected, which the
        // opener then reports as not accepted.
        prompter.answer(RecordingPrompter::DialogAction([&fill, cancel](QDialog* d) {
            fill(d);
            if (cancel)
                d->reject();
            else
                d->accept();
            return d->result();
        }));
        // The prompter's call list grows over the whole test. Remembering its length first limits
        // the scan below to this session; otherwise the warnings of earlier table rows would be
        // counted again.
        const std::size_t before = prompter.calls().size();
        const bool ok = output ? open_output_editor(type, rec, ctx) : open_leaf_editor(type, rec, ctx);
        QStringList warnings;
        for (std::size_t i = before; i < prompter.calls().size(); ++i)
            if (prompter.calls()[i].kind == PromptKind::Warning)
                warnings << prompter.calls()[i].title + u": "_s + prompter.calls()[i].text;
        // `rec` is a by-value parameter, yet the edit reaches the caller's record as well, because
        // copies of a Dict share their contents. The tests that inspect their own Dict after
        // calling edit() depend on this.
        return {ok, dump(rec), warnings};
    }
};

// Keys already in a record keep their place, even when their value changes or becomes null.
// Missing keys are added at the end, and keys the editor does not know, such as "x" or "note",
// survive. The expected strings spell out that order.
TEST_F(LadderEditor, ValidOkWritesInPlace)
{
    // `output` chooses between the output opener and the condition opener. An empty Fill means
    // pressing OK on an untouched dialog, which shows what the editor normalises by itself, such
    // as an unknown op saved as XIC.
    const struct {
        const char* name;
        bool output;
        const char* before;
        Fill fill;
        const char* after;
    } cases[] = {
        {"XIO loses a stale instance", false, R"({"type": "contact", "op": "XIO", "tag": "A", "instance": "E"})",
         on<ContactEditDialog>([](auto& d) { d.tag()->edit()->setText(u" B "_s); }),
         R"({"type": "contact", "op": "XIO", "tag": "B"})"},
        {"new OSR with an instance", false, R"({"type": "contact", "op": "OSR", "tag": "", "instance": ""})",
         on<ContactEditDialog>([](auto& d) {
             d.tag()->edit()->setText(u"S"_s);
             // The padding is trimmed on OK. E1 already belongs to another OSR in the routine, and
             // sharing it with a contact of the same kind raises no warning.
             d.instance()->setText(u" E1 "_s);
         }),
         R"({"type": "contact", "op": "OSR", "tag": "S", "instance": "E1"})"},
        {"unknown op saved as XIC", false, R"({"op": "ZZZ", "type": "contact", "tag": "A", "x": 1})",
         [](QDialog*) {}, R"({"op": "XIC", "type": "contact", "tag": "A", "x": 1})"},
        {"XIC to OSF", false, R"({"type": "contact", "op": "XIC", "tag": "A"})",
         on<ContactEditDialog>([](auto& d) {
             // The ops are selected by position: 0 is XIC, 2 and 3 are the edge contacts, with 3
             // being OSF. Reordering the combo box would break these cases. The record had no
             // instance key, so it is added after the tag.
             d.op()->setCurrentIndex(3);
             d.instance()->setText(u"F1"_s);
         }),
         R"({"type": "contact", "op": "OSF", "tag": "A", "instance": "F1"})"},
        {"blank instance accepted on XIC", false, R"({"type": "contact", "op": "OSR", "tag": "A", "instance": "E"})",
         on<ContactEditDialog>([](auto& d) {
             // Leaving an edge op lifts the need for an instance, so the blank text set next is
             // accepted and the key is removed instead of being stored empty.
             d.op()->setCurrentIndex(0);
             d.instance()->setText(u"   "_s);
         }),
         R"({"type": "contact", "op": "XIC", "tag": "A"})"},
        {"compare with an unknown operator", false,
         R"({"type": "compare", "opr": "!!", "tag1": "", "tag2": "", "note": 1})",
         on<CompareEditDialog>([](auto& d) {
             // The stored operator "!!" is not in the list, so the untouched combo box saves "=".
             // The second value loses its leading blank, from " 50" to "50".
             d.t1()->edit()->setText(u"Level"_s);
             d.t2()->edit()->setText(u" 50"_s);
         }),
         R"({"type": "compare", "opr": "=", "tag1": "Level", "tag2": "50", "note": 1})"},
        {"fb bit typed, field as shown", false, R"({"type": "fb_bit", "instance": "", "field": "Q"})",
         on<FbBitEditDialog>([](auto& d) {
             d.instance()->setEditText(u" T7 "_s);
             // Only the instance is trimmed. The field name is written exactly as shown, so " Done
             // " keeps both of its blanks.
             d.field()->setEditText(u" Done "_s);
         }),
         R"({"type": "fb_bit", "instance": "T7", "field": " Done "})"},
        {"raw keeps its semicolon", false, R"({"type": "raw", "text": "a"})",
         on<RawConditionEditDialog>([](auto& d) { d.editor()->setPlainText(u"  X AND Y; "_s); }),
         R"({"type": "raw", "text": "X AND Y;"})"},
        {"coil with an unknown op", true, R"({"type": "coil", "op": "OTQ", "tag": ""})",
         on<CoilEditDialog>([](auto& d) { d.tag()->edit()->setText(u"Y1"_s); }),
         R"({"type": "coil", "op": "OTE", "tag": "Y1"})"},
        {"coil latch", true, R"({"type": "coil", "op": "OTE", "tag": "Y"})",
         on<CoilEditDialog>([](auto& d) { d.op()->setCurrentIndex(1); }),
         R"({"type": "coil", "op": "OTL", "tag": "Y"})"},
        {"timer 1.5 s", true, R"({"type": "timer", "fb_type": "TP", "instance": "", "preset_ms": 0})",
         on<TimerEditDialog>([](auto& d) {
             d.instance()->setText(u" T2 "_s);
             // The dialog works in seconds and the record in whole milliseconds: 1.5 becomes 1500.
             // In the next case 90000000 ms is 90000 s, above the limit of 86400 s, so an
             // untouched OK writes 86400000. A stored 1500.0 comes back as the integer 1500.
             d.preset()->setValue(1.5);
         }),
         R"({"type": "timer", "fb_type": "TP", "instance": "T2", "preset_ms": 1500})"},
        {"timer clamped, unknown type", true, R"({"type": "timer", "fb_type": "XX", "instance": "T", "preset_ms": 90000000})",
         [](QDialog*) {}, R"({"type": "timer", "fb_type": "TON", "instance": "T", "preset_ms": 86400000})"},
        {"timer preset as float", true, R"({"type": "timer", "instance": "T", "preset_ms": 1500.0})",
         [](QDialog*) {}, R"({"type": "timer", "instance": "T", "preset_ms": 1500, "fb_type": "TON"})"},
        {"new counter with a reset", true,
         R"({"type": "counter", "fb_type": "CTU", "instance": "", "preset": 0, "reset_condition": null})",
         on<CounterEditDialog>([](auto& d) {
             d.instance()->setText(u"C1"_s);
             d.preset()->setValue(5);
             // A typed reset tag is stored as a normally-open contact on the trimmed name, in the
             // place where null stood. The record had no acc_tag, so an empty one is added at the
             // end.
             d.reset()->edit()->setText(u" R "_s);
         }),
         R"({"type": "counter", "fb_type": "CTU", "instance": "C1", "preset": 5, )"
         R"("reset_condition": {"type": "contact", "op": "XIC", "tag": "R"}, "acc_tag": ""})"},
        {"counter reset cleared", true,
         R"({"type": "counter", "instance": "C", "reset_condition": {"type": "contact", "op": "XIC", "tag": "R"}, "acc_tag": "N"})",
         on<CounterEditDialog>([](auto& d) {
             // Clearing the field stores null but keeps the key. Index 1 is CTD. As fb_type and
             // preset were missing, they follow acc_tag in that order.
             d.reset()->edit()->clear();
             d.fb_type()->setCurrentIndex(1);
         }),
         R"({"type": "counter", "instance": "C", "reset_condition": null, "acc_tag": "N", "fb_type": "CTD", "preset": 0})"},
        {"counter keeps a normally-closed reset", true,
         R"({"type": "counter", "instance": "C", "preset": 1, "reset_condition": {"type": "contact", "op": "XIO", "tag": "R"}})",
         on<CounterEditDialog>([](auto& d) {
             // The field shows only the tag of the stored contact, not that it is an XIO. If the
             // reset were rebuilt from the text on each OK, changing the preset would turn XIO
             // into XIC. An unedited field must therefore keep the stored condition, while a new
             // tag, as in the R2 case, replaces it with an XIC.
             EXPECT_EQ(d.reset()->edit()->text(), u"R"_s);
             d.preset()->setValue(9);
         }),
         R"({"type": "counter", "instance": "C", "preset": 9, "reset_condition": {"type": "contact", "op": "XIO", "tag": "R"}, "fb_type": "CTU", "acc_tag": ""})"},
        {"counter keeps an imported series reset", true,
         R"({"type": "counter", "instance": "C", "reset_condition": {"type": "series", "items": [{"type": "contact", "tag": "R"}]}})",
         [](QDialog*) {},
         R"({"type": "counter", "instance": "C", "reset_condition": {"type": "series", "items": [{"type": "contact", "tag": "R"}]}, "fb_type": "CTU", "preset": 0, "acc_tag": ""})"},
        {"counter reset field changed replaces it", true,
         R"({"type": "counter", "instance": "C", "reset_condition": {"type": "contact", "op": "XIO", "tag": "R"}})",
         on<CounterEditDialog>([](auto& d) { d.reset()->edit()->setText(u"R2"_s); }),
         R"({"type": "counter", "instance": "C", "reset_condition": {"type": "contact", "op": "XIC", "tag": "R2"}, "fb_type": "CTU", "preset": 0, "acc_tag": ""})"},
        // The series shows a blank field: typing and clearing it removes the reset.
        {"counter reset field cleared drops an imported series", true,
         R"({"type": "counter", "instance": "C", "reset_condition": {"type": "series", "items": [{"type": "contact", "tag": "R"}]}})",
         on<CounterEditDialog>([](auto& d) {
             // The field ends as blank as it began, yet the series is dropped, whereas the
             // untouched field in the case above keeps it. What decides is that the text was
             // edited, not whether it finally differs. Setting an empty text directly would change
             // nothing and so prove nothing.
             d.reset()->edit()->setText(u"X"_s);
             d.reset()->edit()->setText(QString());
         }),
         R"({"type": "counter", "instance": "C", "reset_condition": null, "fb_type": "CTU", "preset": 0, "acc_tag": ""})"},
        // An empty record is no reset: it is written as none, not kept.
        {"counter empty reset record becomes none", true,
         R"({"type": "counter", "instance": "C", "reset_condition": {}})", [](QDialog*) {},
         R"({"type": "counter", "instance": "C", "reset_condition": null, "fb_type": "CTU", "preset": 0, "acc_tag": ""})"},
        {"unknown output becomes raw ST", true, R"({"type": "bogus", "keep": 1})",
         on<RawStEditDialog>([](auto& d) { d.editor()->setPlainText(u"   "_s); }),
         R"({"type": "raw_st", "keep": 1, "text": ""})"},
        {"raw ST trimmed", true, R"({"type": "raw_st", "text": ""})",
         on<RawStEditDialog>([](auto& d) { d.editor()->setPlainText(u"\n  Y := TRUE \n"_s); }),
         R"({"type": "raw_st", "text": "Y := TRUE"})"},
        {"motion blank tags on a bound axis", true,
         R"({"type": "motion", "fb_type": "MC_Power", "instance": " M2 ", "axis_name": "Axis1", "axis_tags": {}, "velocity": 100})",
         [](QDialog*) {},
         R"({"type": "motion", "fb_type": "MC_Power", "instance": "M2", "axis_name": "Axis1", "axis_tags": {)"
         R"("ControlWord": "", "StatusWord": "", "ModeOfOperation": "", "TargetPosition": "", "TargetVelocity": "", )"
         R"("ProfileAcceleration": "", "ProfileDeceleration": "", "ActualPosition": "", "ActualVelocity": "", "ErrorCode": ""}, )"
         R"("velocity": "100", "position": "", "acceleration": "", "deceleration": ""})"},
        {"motion hidden position still written", true,
         R"({"type": "motion", "fb_type": "MC_MoveAbsolute", "instance": "M3", "axis_name": "Axis1", "position": "100", "acceleration": "7"})",
         on<MotionEditDialog>([](auto& d) { d.fb_type()->setCurrentText(u"MC_Stop"_s); }),
         R"({"type": "motion", "fb_type": "MC_Stop", "instance": "M3", "axis_name": "Axis1", "position": "100", "acceleration": "7", )"
         R"("axis_tags": {"ControlWord": "", "StatusWord": "", "ModeOfOperation": "", "TargetPosition": "", "TargetVelocity": "", )"
         R"("ProfileAcceleration": "", "ProfileDeceleration": "", "ActualPosition": "", "ActualVelocity": "", "ErrorCode": ""}, )"
         R"("velocity": "", "deceleration": ""})"},
    };
    // The motion rows have no tags of their own and pass because M1 binds Axis1. They still get
    // all ten axis keys, written empty. Motion parameters are stored as text, so the number 100
    // becomes "100". Switching to MC_Stop hides the position field but does not discard its "100".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = edit(c.output, parse(c.before), c.fill);
        EXPECT_TRUE(o.accepted);
        EXPECT_TRUE(o.warnings.isEmpty()) << o.warnings.join(u'|').toStdString();
        EXPECT_EQ(o.after, QString::fromUtf8(c.after));
    }
    EXPECT_TRUE(prompter.mismatches().isEmpty());
    // Each edit() queued one answer, so none left over means that a dialog took each of them. An
    // editor that returned without opening its dialog would leave one behind.
    EXPECT_EQ(prompter.pending_answers(), 0);

    // A scratch record of another window gains its type after the keys it had.
    Dict scratch = parse(R"({"text": "a"})");
    // Built directly on the record instead of through an opener, so no type is needed beforehand.
    // accept() both writes the record and closes the dialog; "type" did not exist and therefore
    // lands after "text".
    RawConditionEditDialog raw(scratch, tags, {}, prompter);
    raw.editor()->setPlainText(u"b OR c"_s);
    raw.accept();
    EXPECT_EQ(raw.result(), QDialog::Accepted);
    EXPECT_EQ(dump(scratch), uR"({"text": "b OR c", "type": "raw"})"_s);
}

// An editor checks its input before it writes. A failed check gives exactly one warning and leaves
// both the dialog and the record as they were. The first motion row lacks instance and axis alike
// but is warned only about the instance, so checking stops at the first fault.
TEST_F(LadderEditor, RefusalsKeepTheDialogOpenAndTheRecord)
{
    // The rows on Axis1 omit the axis tags on purpose: M1 supplies them, and the check gets as far
    // as position or velocity. "New" is used by no other box and the record has only a
    // ControlWord, so that row stops at the tags. MC_MoveVelocity asks for no position.
    const struct {
        const char* before;
        bool output;
        Fill fill;
        const char* warning;
    } cases[] = {
        {R"({"type": "contact", "op": "XIC", "tag": ""})", false,
         on<ContactEditDialog>([](auto& d) { d.tag()->edit()->setText(u"   "_s); }), "Edit Contact: Tag is required."},
        {R"({"type": "contact", "op": "XIC", "tag": "A"})", false,
         on<ContactEditDialog>([](auto& d) {
             d.op()->setCurrentIndex(2);
             // Blanks count as empty for an edge contact's instance. With the same text, the XIC
             // case of the test above is accepted.
             d.instance()->setText(u"  "_s);
         }),
         "Edit Contact: Instance name is required for a Rising/Falling Edge contact."},
        {R"({"type": "compare", "tag1": "A", "tag2": ""})", false, [](QDialog*) {},
         "Edit Compare: Both values are required."},
        {R"({"type": "fb_bit", "instance": "", "field": "Q"})", false, [](QDialog*) {},
         "Edit Function Block Bit: Instance name is required."},
        {R"({"type": "raw", "text": " \n "})", false, [](QDialog*) {},
         "Edit Raw ST Condition: The expression is required."},
        {R"({"type": "coil", "tag": ""})", true, [](QDialog*) {}, "Edit Coil: Tag is required."},
        {R"({"type": "timer", "instance": " "})", true, [](QDialog*) {}, "Edit Timer: Instance name is required."},
        {R"({"type": "counter"})", true, [](QDialog*) {}, "Edit Counter: Instance name is required."},
        {R"({"type": "motion", "instance": "", "axis_name": ""})", true, [](QDialog*) {},
         "Edit Motion Instruction: Instance name is required."},
        {R"({"type": "motion", "instance": "M", "axis_name": "  "})", true, [](QDialog*) {},
         "Edit Motion Instruction: Axis name is required."},
        {R"({"type": "motion", "instance": "M", "axis_name": "New", "axis_tags": {"ControlWord": "C"}})", true,
         [](QDialog*) {},
         "Edit Motion Instruction: ControlWord and StatusWord tags are required (on this box, or any other Motion "
         "Instruction already using this Axis name)."},
        {R"({"type": "motion", "fb_type": "MC_MoveAbsolute", "instance": "M", "axis_name": "Axis1"})", true,
         [](QDialog*) {}, "Edit Motion Instruction: Position is required."},
        {R"({"type": "motion", "fb_type": "MC_MoveVelocity", "instance": "M", "axis_name": "Axis1"})", true,
         [](QDialog*) {}, "Edit Motion Instruction: Velocity is required."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        const Dict rec = parse(c.before);
        const QString before = dump(rec);
        QString shown_after;
        // The attempt under test is the accept() inside this action. The final `true` makes edit()
        // reject afterwards, which ends the dialog that the refusal kept open. Without it edit()
        // would accept a second time, and the warning would appear twice.
        const Outcome o = edit(c.output, rec, [&](QDialog* d) {
            c.fill(d);
            d->accept();
            // Still open, with what the user entered.
            EXPECT_NE(d->result(), QDialog::Accepted);
            // Read while the dialog still exists, since only the text survives the session. For
            // other editors the string stays null, and it is compared just for the row that typed
            // blanks into the tag.
            if (auto* contact = qobject_cast<ContactEditDialog*>(d))
                shown_after = contact->tag()->edit()->text();
        }, true);
        EXPECT_FALSE(o.accepted);
        // Comparing the whole list catches a second warning as well as a wrong one.
        EXPECT_EQ(o.warnings, QStringList{QString::fromUtf8(c.warning)});
        EXPECT_EQ(o.after, before);
        if (auto contact = QString::fromUtf8(c.warning); contact.startsWith(u"Edit Contact: Tag"_s)) {
            EXPECT_EQ(shown_after, u"   "_s);
        }
    }
}

// A block name the generated code could not declare as it stands: a reserved
// word, a name another element gives a block of another type, or one that
// spells another block's or axis's identifier.
TEST_F(LadderEditor, BlockNamesTheCodeCannotDeclareAreRefused)
{
    // Gives the routine a name with an underscore, so that "Pump 1" can collide with it: the two
    // differ as text but become the same identifier once the blank is replaced.
    routine[u"rungs"_s].as_list().append(Value(parse(R"({"condition": null, "outputs": [
        {"type": "timer", "fb_type": "TON", "instance": "Pump_1"}]})")));
    // Types an instance name into whichever of the three dialogs opens. The text is captured by
    // value because the returned action outlives this call. Motion rows do not use it; they carry
    // their names in the record and need only OK.
    const auto name = [](const QString& text) {
        return [text](QDialog* d) {
            if (auto* c = qobject_cast<ContactEditDialog*>(d))
                c->instance()->setText(text);
            else if (auto* t = qobject_cast<TimerEditDialog*>(d))
                t->instance()->setText(text);
            else if (auto* n = qobject_cast<CounterEditDialog*>(d))
                n->instance()->setText(text);
        };
    };
    // " IF " shows that names are trimmed before the check, and "Ton" that case is ignored, while
    // the warning quotes the name as typed. IF_1 passes because only the whole name is compared.
    // "M 2" and "M_2" come from one record, so a box's instance and axis are also checked against
    // each other.
    const struct {
        const char* before;
        bool output;
        Fill fill;
        const char* warning;  // empty: accepted
    } cases[] = {
        {R"({"type": "timer"})", true, name(u" IF "_s),
         "Edit Timer: 'IF' is a reserved word of Structured Text; choose another instance name."},
        {R"({"type": "counter"})", true, name(u"q"_s),
         "Edit Counter: 'q' is a reserved word of Structured Text; choose another instance name."},
        {R"({"type": "contact", "op": "OSF", "tag": "A"})", false, name(u"Ton"_s),
         "Edit Contact: 'Ton' is a reserved word of Structured Text; choose another instance name."},
        {R"({"type": "counter"})", true, name(u"T1"_s),
         "Edit Counter: 'T1' already names a TON in this routine; choose another instance name."},
        {R"({"type": "contact", "op": "OSR", "tag": "A"})", false, name(u"T1"_s),
         "Edit Contact: 'T1' already names a TON in this routine; choose another instance name."},
        {R"({"type": "timer"})", true, name(u"Pump 1"_s),
         "Edit Timer: 'Pump 1' and the instance 'Pump_1' give the same name in the generated code; choose another "
         "instance name."},
        {R"({"type": "timer"})", true, name(u"Axis1"_s),
         "Edit Timer: 'Axis1' already names an axis in this routine; choose another instance name."},
        {R"({"type": "motion", "instance": "M2", "axis_name": "IF"})", true, [](QDialog*) {},
         "Edit Motion Instruction: 'IF' is a reserved word of Structured Text; choose another axis name."},
        {R"({"type": "motion", "instance": "M2", "axis_name": "T1"})", true, [](QDialog*) {},
         "Edit Motion Instruction: 'T1' already names a TON in this routine; choose another axis name."},
        {R"({"type": "motion", "instance": "M 2", "axis_name": "M_2"})", true, [](QDialog*) {},
         "Edit Motion Instruction: 'M_2' and the instance 'M 2' give the same name in the generated code; choose "
         "another axis name."},
        // One timer driven from a second place, and a name next to a reserved word.
        {R"({"type": "timer"})", true, name(u"T1"_s), ""},
        {R"({"type": "timer"})", true, name(u"IF_1"_s), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The record is not part of the routine, so a name accepted here does not become taken for
        // the rows that follow.
        const Dict rec = parse(c.before);
        const QString before = dump(rec);
        const Outcome o = edit(c.output, rec, c.fill);
        const QString warning = QString::fromUtf8(c.warning);
        EXPECT_EQ(o.accepted, warning.isEmpty());
        EXPECT_EQ(o.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
        if (!warning.isEmpty()) {
            EXPECT_EQ(o.after, before);
        }
    }

    // The record being edited keeps its own name.
    Dict t1 = routine[u"rungs"_s].as_list()[0].as_dict()[u"outputs"_s].as_list()[0].as_dict();
    // Index 1 is TOF. The result is read back from t1, which shares its contents with the copy
    // handed to edit().
    EXPECT_TRUE(edit(true, t1, on<TimerEditDialog>([](auto& d) { d.fb_type()->setCurrentIndex(1); })).accepted);
    EXPECT_EQ(str(Value(t1), u"fb_type"), u"TOF"_s) << "the only TON of that name may change its type";
}

TEST_F(LadderEditor, TheOnlyBoxOfAnAxisCannotLeanOnItsOwnSavedTags)
{
    // "Lonely" is bound only by this very record: blanking its ControlWord
    // field is refused even though the saved record still holds it.
    Dict lonely = routine[u"rungs"_s].as_list()[0].as_dict()[u"outputs"_s].as_list()[2].as_dict();
    const QString before = dump(lonely);
    // No cancel is needed: the refused accept() leaves the result at Rejected, and edit() returns
    // that.
    const Outcome o = edit(true, lonely, on<MotionEditDialog>([](auto& d) {
        // Confirms that the stored tag was shown, so the blank checked on OK comes from the
        // clear() and not from a field that was never filled.
        EXPECT_EQ(d.axis_field(u"ControlWord"_s)->edit()->text(), u"CWL"_s);
        d.axis_field(u"ControlWord"_s)->edit()->clear();
    }));
    EXPECT_FALSE(o.accepted);
    // Ends the test when the count is wrong, as the next line indexes the list.
    ASSERT_EQ(o.warnings.size(), 1);
    EXPECT_TRUE(o.warnings[0].contains(u"ControlWord and StatusWord"_s));
    EXPECT_EQ(dump(lonely), before);
}

// The fills alter the widgets first, so an editor that wrote to the record while the user was
// still typing would be caught.
TEST_F(LadderEditor, CancelLeavesTheRecordByteIdentical)
{
    // The fb_bit row has no "field" and the motion row lacks most axis tags. Their unchanged text
    // also shows that merely opening an editor does not write defaults into the record.
    const struct {
        const char* before;
        bool output;
        Fill fill;
    } cases[] = {
        {R"({"type": "contact", "op": "OSR", "tag": "A", "instance": "E"})", false,
         on<ContactEditDialog>([](auto& d) {
             d.tag()->edit()->setText(u"Z"_s);
             d.op()->setCurrentIndex(0);
         })},
        {R"({"type": "compare", "opr": "<", "tag1": "A", "tag2": "1"})", false,
         on<CompareEditDialog>([](auto& d) { d.opr()->setCurrentIndex(0); })},
        {R"({"type": "fb_bit", "instance": "T1"})", false,
         on<FbBitEditDialog>([](auto& d) { d.field()->setEditText(u"ET"_s); })},
        {R"({"type": "raw", "text": "a"})", false,
         on<RawConditionEditDialog>([](auto& d) { d.editor()->setPlainText(u"b"_s); })},
        {R"({"type": "coil", "op": "OTU", "tag": "Y"})", true,
         on<CoilEditDialog>([](auto& d) { d.op()->setCurrentIndex(0); })},
        {R"({"type": "timer", "instance": "T", "preset_ms": 1500})", true,
         on<TimerEditDialog>([](auto& d) { d.preset()->setValue(3); })},
        {R"({"type": "counter", "instance": "C", "reset_condition": {"type": "contact", "op": "XIC", "tag": "R"}})", true,
         on<CounterEditDialog>([](auto& d) { d.reset()->edit()->clear(); })},
        {R"({"type": "raw_st", "text": "x"})", true,
         on<RawStEditDialog>([](auto& d) { d.editor()->setPlainText(u"y"_s); })},
        {R"({"type": "motion", "instance": "M", "axis_name": "Axis1", "axis_tags": {"ControlWord": "C"}})", true,
         on<MotionEditDialog>([](auto& d) { d.axis_name()->setEditText(u"Other"_s); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const Outcome o = edit(c.output, parse(c.before), c.fill, true);
        EXPECT_FALSE(o.accepted);
        // Here the source text itself is the expectation, so each row must be written just as
        // dump() prints it, with the same spacing and number form.
        EXPECT_EQ(o.after, QString::fromUtf8(c.before).replace(u"\n"_s, u""_s));
    }
    // No editor for an unknown condition type, and nothing asked.
    Dict odd = parse(R"({"type": "bogus"})");
    // Conditions differ from outputs here: an unknown output type opens the raw ST editor, while
    // an unknown condition type returns false without a single prompter call.
    const std::size_t calls = prompter.calls().size();
    EXPECT_FALSE(open_leaf_editor(u"bogus"_s, odd, ctx));
    EXPECT_EQ(prompter.calls().size(), calls);
}

// The dialogs are built but never shown, so the checks use isHidden(). isVisible() would be false
// for every child of an unshown window, whatever the editor had set.
TEST_F(LadderEditor, EditorsOpenWithTheStoredValues)
{
    ContactEditDialog xio(parse(R"({"op": "XIO", "tag": " A ", "instance": "E"})"), tags, {}, prompter);
    EXPECT_EQ(xio.op()->currentText(), u"XIO (Normally Closed)"_s);
    EXPECT_TRUE(xio.instance()->isHidden());
    EXPECT_TRUE(xio.instance_label()->isHidden());
    // The stale instance stays in the hidden field, so it is there again if the user switches to
    // an edge op. It is dropped only when OK is pressed on a plain contact.
    EXPECT_EQ(xio.instance()->text(), u"E"_s);
    // Stored text is shown untrimmed; trimming happens on OK.
    EXPECT_EQ(xio.tag()->edit()->text(), u" A "_s);
    xio.op()->setCurrentIndex(2);
    EXPECT_FALSE(xio.instance()->isHidden());
    EXPECT_TRUE(xio.is_edge());

    FbBitEditDialog fb(parse(R"({"type": "fb_bit"})"), ctx.instance_names(), prompter);
    EXPECT_EQ(fb.instance()->count(), 4);  // E1, T1, M1, M9
    // With no stored instance the box stays blank instead of offering its first entry, which could
    // otherwise be saved by accident.
    EXPECT_EQ(fb.instance()->currentText(), QString());
    EXPECT_EQ(fb.field()->currentText(), u"Q"_s);

    // A negative preset is raised to 0. Three decimals of a second give steps of one millisecond,
    // so a stored preset within range is shown without loss.
    TimerEditDialog timer(parse(R"({"preset_ms": -5})"), prompter);
    EXPECT_EQ(timer.preset()->value(), 0.0);
    EXPECT_EQ(timer.fb_type()->currentText(), u"TON"_s);
    EXPECT_EQ(timer.preset()->decimals(), 3);
    EXPECT_EQ(timer.preset()->maximum(), 86400.0);

    // An empty reset record shows the same blank field as no reset at all.
    CounterEditDialog counter(parse(R"({"preset": 7, "reset_condition": {}})"), tags, {}, prompter);
    EXPECT_EQ(counter.preset()->value(), 7);
    EXPECT_EQ(counter.preset()->maximum(), 2000000000);
    EXPECT_EQ(counter.reset()->edit()->text(), QString());
}

// Prefill copies tags from other boxes on the chosen axis, and only into empty fields, so nothing
// the user typed is overwritten. Visibility depends on the block type alone.
TEST_F(LadderEditor, MotionPrefillAndVisibility)
{
    Dict fresh = parse(R"({"type": "motion", "fb_type": "MC_Power", "instance": "", "axis_name": "", "axis_tags": {},
                           "position": "", "velocity": "", "acceleration": "", "deceleration": ""})");
    MotionEditDialog d(fresh, ctx);
    // The routine's two distinct axes, Axis1 and Lonely.
    EXPECT_EQ(d.axis_name()->count(), 2);
    EXPECT_EQ(d.axis_name()->currentText(), QString());
    EXPECT_EQ(d.axis_field(u"ControlWord"_s)->edit()->text(), QString());
    EXPECT_TRUE(d.param_box()->isHidden());

    // Picking a used axis fills only the empty fields; later changes clear
    // nothing and fill only what is still empty.
    d.axis_field(u"StatusWord"_s)->edit()->setText(u"Mine"_s);
    // ControlWord was empty and takes CW1. StatusWord already holds "Mine" and keeps it.
    // ModeOfOperation stays empty because M1 stores nothing for it.
    d.axis_name()->setEditText(u"Axis1"_s);
    EXPECT_EQ(d.axis_field(u"ControlWord"_s)->edit()->text(), u"CW1"_s);
    EXPECT_EQ(d.axis_field(u"StatusWord"_s)->edit()->text(), u"Mine"_s);
    EXPECT_EQ(d.axis_field(u"ModeOfOperation"_s)->edit()->text(), QString());
    d.axis_name()->setEditText(QString());
    EXPECT_EQ(d.axis_field(u"ControlWord"_s)->edit()->text(), u"CW1"_s);
    // Lonely offers CWL and CWL's partner SWL, but both fields are filled by now, so neither is
    // taken.
    d.axis_name()->setEditText(u"Lonely"_s);
    EXPECT_EQ(d.axis_field(u"ControlWord"_s)->edit()->text(), u"CW1"_s);
    EXPECT_EQ(d.axis_field(u"StatusWord"_s)->edit()->text(), u"Mine"_s);

    // `group` is true in just those rows where at least one of the four parameters is shown, so
    // the box never appears empty. One dialog goes through all rows in turn, which also tests that
    // fields hidden by one type return for the next.
    const struct {
        const char16_t* fb;
        bool position, velocity, accel, decel, group;
    } rows[] = {
        {u"MC_Power", false, false, false, false, false},
        {u"MC_Reset", false, false, false, false, false},
        {u"MC_Home", false, false, false, false, false},
        {u"MC_MoveAbsolute", true, true, true, true, true},
        {u"MC_MoveRelative", true, true, true, true, true},
        {u"MC_MoveVelocity", false, true, true, true, true},
        // MC_Stop takes a deceleration only.
        {u"MC_Stop", false, false, false, true, true},
    };
    QFormLayout* form = d.param_form();
    for (const auto& r : rows) {
        const QString fb = QString::fromUtf16(r.fb);
        SCOPED_TRACE(fb.toStdString());
        d.fb_type()->setCurrentText(fb);
        EXPECT_EQ(!d.position()->isHidden(), r.position);
        // The label has to be hidden along with its field, or a caption would remain beside
        // nothing.
        EXPECT_EQ(!form->labelForField(d.position())->isHidden(), r.position);
        EXPECT_EQ(!d.velocity()->isHidden(), r.velocity);
        EXPECT_EQ(!d.acceleration()->isHidden(), r.accel);
        EXPECT_EQ(!form->labelForField(d.acceleration())->isHidden(), r.accel);
        EXPECT_EQ(!d.deceleration()->isHidden(), r.decel);
        EXPECT_EQ(!d.param_box()->isHidden(), r.group);
    }

    // Opening an existing box prefills nothing; an unknown type shows MC_Power.
    MotionEditDialog existing(parse(R"({"type": "motion", "fb_type": "Bogus", "axis_name": "Axis1"})"), ctx);
    EXPECT_EQ(existing.axis_field(u"ControlWord"_s)->edit()->text(), QString());
    EXPECT_EQ(existing.fb_type()->currentText(), u"MC_Power"_s);

    // A field the form holds without a label changes only itself.
    QWidget host;
    auto* bare = new QFormLayout(&host);
    auto* field = new QLineEdit(&host);
    // A row added without a label makes labelForField() return null, so the helper must cope with
    // a missing label.
    bare->addRow(field);
    set_form_row_visible(bare, field, false);
    EXPECT_TRUE(field->isHidden());
}

}  // namespace
}  // namespace hmi::widgets::ladder

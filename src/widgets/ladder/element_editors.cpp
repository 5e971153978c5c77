/*
 * Runs the modal dialogs that edit one element of a rung, a condition leaf or an output, and picks
 * the dialog by the element's type. open_leaf_editor() and open_output_editor() build the dialog,
 * run it through the Prompter and return whether it was accepted. The dialogs here fill their
 * fields from the record in the constructor and write to it only in accept(), after their checks,
 * so a refusal or a cancel leaves the record unchanged. Where an instance name is checked against
 * the routine, the routine must be in place before the dialog runs.
 */
#include "widgets/ladder/element_editors.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/codegen/st_names.h"
#include "logic/ladder/routine_queries.h"
#include "logic/ladder/rung_model.h"
#include "logic/stdlib/motion.h"
#include "widgets/ladder/ladder_context.h"
#include "widgets/ladder/ladder_style.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace hmi::widgets::ladder {

namespace lad = hmi::logic::ladder;
using namespace Qt::Literals::StringLiterals;

namespace {

QLabel* caption(QVBoxLayout* layout, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    layout->addWidget(label);
    return label;
}

// QDialog::accept is virtual, so connecting OK to it here still runs the accept() of the dialog's
// own class, with its checks.
void add_buttons(QDialog* dialog, QVBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

template <std::size_t N>
QStringList texts(const std::array<QStringView, N>& list)
{
    QStringList out;
    for (const QStringView s : list)
        out << s.toString();
    return out;
}

// A combo of `items` showing the entry equal to `current`, else the first.
QComboBox* choice(const QStringList& items, const QString& current, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    // indexOf gives -1 for a text that is not in the list, which would leave the box blank; max
    // turns it into 0. A stored value outside the list is therefore shown as the first entry, and
    // OK saves that entry.
    box->setCurrentIndex(std::max<qsizetype>(0, items.indexOf(current)));
    return box;
}

// The position of `value` among `ops`, else 0.
template <std::size_t N>
int op_index(const std::array<QStringView, N>& ops, const QString& value)
{
    for (std::size_t i = 0; i < N; ++i)
        if (ops[i] == value)
            return int(i);
    return 0;
}

QLineEdit* line_row(QVBoxLayout* layout, const QString& label, const QString& text, QWidget* parent)
{
    caption(layout, label, parent);
    auto* edit = new QLineEdit(text, parent);
    layout->addWidget(edit);
    return edit;
}

QComboBox* choice_row(QVBoxLayout* layout, const QString& label, const QStringList& items, const QString& current,
                      QWidget* parent)
{
    caption(layout, label, parent);
    QComboBox* box = choice(items, current, parent);
    layout->addWidget(box);
    return box;
}

TagField* tag_row(QVBoxLayout* layout, const QString& label, TagSource source, AddTagsFn add_tags, Prompter& prompter,
                  const QString& initial, QWidget* parent)
{
    caption(layout, label, parent);
    auto* field = new TagField(std::move(source), std::move(add_tags), prompter, initial, parent);
    layout->addWidget(field);
    return field;
}

// The constant false lets a check end in "|| refuse(...)". The dialog stays open because its
// accept() then returns without calling QDialog::accept().
bool refuse(Prompter& prompter, QDialog* dialog, const QString& text)
{
    prompter.warning(dialog, dialog->windowTitle(), text);
    return false;
}

// Builds a D from the arguments after `prompter`, and destroys it on return, although it may also
// have a Qt parent. A dialog that needs the Prompter itself must get it again among those
// arguments, which is why callers name it twice.
template <class D, class... Args>
bool run(Prompter& prompter, Args&&... args)
{
    const auto dialog = std::make_unique<D>(std::forward<Args>(args)...);
    return prompter.exec(dialog.get()) == QDialog::Accepted;
}

// The same for an editor of an instance name, checked against the routine.
template <class D, class... Args>
bool run_in_routine(const Ctx& ctx, Args&&... args)
{
    const auto dialog = std::make_unique<D>(std::forward<Args>(args)...);
    // Must come before exec(): the dialog's accept() hands this routine to instance_name_ok().
    dialog->set_routine(Value(ctx.routine));
    return ctx.prompter.exec(dialog.get()) == QDialog::Accepted;
}

// Refuses a name the generated code could not declare as it stands, with
// the reason; true when it can.
bool instance_name_ok(Prompter& prompter, QDialog* dialog, const Value& routine, const QString& name,
                      const QString& fb_type, const Dict& self)
{
    // An empty text means the name is usable. `self` is the record being edited, and `fb_type` the
    // type chosen in the dialog at this moment, not the one stored.
    const QString problem = lad::instance_name_problem(routine, name, fb_type, self);
    return problem.isEmpty() || refuse(prompter, dialog, problem);
}

}  // namespace

// ---- condition leaves -------------------------------------------------

ContactEditDialog::ContactEditDialog(Dict node, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                                     QWidget* parent)
    : QDialog(parent)
    , node_(std::move(node))
    , prompter_(prompter)
{
    setWindowTitle(u"Edit Contact"_s);
    auto* layout = new QVBoxLayout(this);
    const Value rec(node_);
    tag_ = tag_row(layout, u"Tag:"_s, std::move(tag_source), std::move(add_tags), prompter, str(rec, u"tag"), this);
    // The box shows labels while the record holds op codes, so no current text is given here and
    // the next line selects by position. CONTACT_OP_LABELS and CONTACT_OPS must therefore keep the
    // same order.
    op_ = choice_row(layout, u"Type:"_s, texts(CONTACT_OP_LABELS), QString(), this);
    op_->setCurrentIndex(op_index(lad::CONTACT_OPS, str(rec, u"op", u"XIC"_s)));
    instance_label_ = caption(layout, u"Instance name (for the hidden edge detector):"_s, this);
    instance_ = new QLineEdit(str(rec, u"instance"), this);
    layout->addWidget(instance_);
    add_buttons(this, layout);
    connect(op_, &QComboBox::currentIndexChanged, this, &ContactEditDialog::update_instance_visibility);
    // The index was set before the signal was connected, so the first state has to be applied by
    // hand.
    update_instance_visibility();
}

bool ContactEditDialog::is_edge() const
{
    // Positions 2 and 3 of CONTACT_OPS are the edge contacts, the ones that need an instance. A
    // change to the order of that list must be followed here.
    const int i = op_->currentIndex();
    return i == 2 || i == 3;
}

void ContactEditDialog::update_instance_visibility()
{
    // Hiding keeps the text, so switching back shows the name typed before.
    instance_label_->setVisible(is_edge());
    instance_->setVisible(is_edge());
}

void ContactEditDialog::accept()
{
    const QString tag = tag_->value();
    if (tag.isEmpty()) {
        refuse(prompter_, this, u"Tag is required."_s);
        return;
    }
    // currentIndex() is -1 when nothing is selected. It is raised to 0 before the cast, since -1
    // as a size_t would index far past the end of the array.
    const QString op = lad::CONTACT_OPS[std::size_t(std::max(0, op_->currentIndex()))].toString();
    const QString instance = instance_->text().trimmed();
    if (is_edge() && instance.isEmpty()) {
        refuse(prompter_, this, u"Instance name is required for a Rising/Falling Edge contact."_s);
        return;
    }
    // The name is checked for the block the edge will use: OSR needs an R_TRIG, the other edge op
    // an F_TRIG.
    if (is_edge() && !instance_name_ok(prompter_, this, routine_, instance,
                                       op == u"OSR" ? u"R_TRIG"_s : u"F_TRIG"_s, node_))
        return;
    node_.set(u"type"_s, u"contact"_s);
    node_.set(u"tag"_s, tag);
    node_.set(u"op"_s, op);
    // The hidden field may still hold a name, so the choice goes by the op and not by the text.
    // Changing a contact from position 2 to position 0 removes its stored instance.
    if (is_edge())
        node_.set(u"instance"_s, instance);
    else
        node_.remove(u"instance");
    QDialog::accept();
}

CompareEditDialog::CompareEditDialog(Dict node, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                                     QWidget* parent)
    : QDialog(parent)
    , node_(std::move(node))
    , prompter_(prompter)
{
    setWindowTitle(u"Edit Compare"_s);
    auto* layout = new QVBoxLayout(this);
    const Value rec(node_);
    // The source and the callback are copied for the first field and moved only into the second;
    // moving them here would hand t2_ moved-from objects.
    t1_ = tag_row(layout, u"Value A (tag or literal):"_s, tag_source, add_tags, prompter, str(rec, u"tag1"), this);
    opr_ = choice_row(layout, u"Operator:"_s, texts(lad::COMPARISON_OPRS), str(rec, u"opr", u"="_s), this);
    t2_ = tag_row(layout, u"Value B (tag or literal):"_s, std::move(tag_source), std::move(add_tags), prompter,
                  str(rec, u"tag2"), this);
    add_buttons(this, layout);
}

void CompareEditDialog::accept()
{
    const QString a = t1_->value();
    const QString b = t2_->value();
    // One blank side is enough to refuse. Literals and tags are not told apart here; either is
    // stored as the trimmed text.
    if (a.isEmpty() || b.isEmpty()) {
        refuse(prompter_, this, u"Both values are required."_s);
        return;
    }
    node_.set(u"type"_s, u"compare"_s);
    node_.set(u"tag1"_s, a);
    // The box is not editable, so this is one of COMPARISON_OPRS, even when the record came in
    // with another operator.
    node_.set(u"opr"_s, opr_->currentText());
    node_.set(u"tag2"_s, b);
    QDialog::accept();
}

FbBitEditDialog::FbBitEditDialog(Dict node, const QStringList& instance_names, Prompter& prompter, QWidget* parent)
    : QDialog(parent)
    , node_(std::move(node))
    , prompter_(prompter)
{
    setWindowTitle(u"Edit Function Block Bit"_s);
    auto* layout = new QVBoxLayout(this);
    const Value rec(node_);
    caption(layout, u"Instance (Timer/Counter placed elsewhere in this routine):"_s, this);
    instance_ = new QComboBox(this);
    // Editable, so that a stored instance missing from the list is still shown and kept.
    // setEditText below puts the name in as text, where selecting by index could offer listed
    // names only.
    instance_->setEditable(true);
    instance_->addItems(instance_names);
    instance_->setEditText(str(rec, u"instance"));
    layout->addWidget(instance_);
    caption(layout, u"Field:"_s, this);
    field_ = new QComboBox(this);
    field_->setEditable(true);
    field_->addItems(texts(lad::FB_FIELDS));
    // Set as text for the same reason: a member outside FB_FIELDS survives an edit. A record
    // without a field starts as Q.
    field_->setEditText(str(rec, u"field", u"Q"_s));
    layout->addWidget(field_);
    add_buttons(this, layout);
}

void FbBitEditDialog::accept()
{
    // The name refers to a block placed elsewhere and declares nothing, so only an empty one is
    // refused and instance_name_ok() is not asked.
    const QString instance = instance_->currentText().trimmed();
    if (instance.isEmpty()) {
        refuse(prompter_, this, u"Instance name is required."_s);
        return;
    }
    node_.set(u"type"_s, u"fb_bit"_s);
    node_.set(u"instance"_s, instance);
    // The field is taken as shown: a member name is never padded by hand.
    node_.set(u"field"_s, field_->currentText());
    QDialog::accept();
}

const std::map<QString, LeafDialogFactory>& leaf_dialogs()
{
    // Built on the first call and shared afterwards. fb_bit has no entry because its dialog takes
    // a list of instance names, which the common factory signature has no place for;
    // open_leaf_editor() handles it before looking here. Each factory returns a new dialog that
    // the caller must own.
    static const std::map<QString, LeafDialogFactory> table{
        {u"contact"_s,
         [](Dict n, TagSource s, AddTagsFn a, Prompter& p, QWidget* w) -> QDialog* {
             return new ContactEditDialog(std::move(n), std::move(s), std::move(a), p, w);
         }},
        {u"compare"_s,
         [](Dict n, TagSource s, AddTagsFn a, Prompter& p, QWidget* w) -> QDialog* {
             return new CompareEditDialog(std::move(n), std::move(s), std::move(a), p, w);
         }},
        {u"raw"_s,
         [](Dict n, TagSource s, AddTagsFn a, Prompter& p, QWidget* w) -> QDialog* {
             return new RawConditionEditDialog(std::move(n), std::move(s), std::move(a), p, w);
         }},
    };
    return table;
}

// False means either that the user cancelled or that the type has no editor; in the second case no
// dialog is opened at all.
bool open_leaf_editor(const QString& node_type, Dict node, const Ctx& ctx)
{
    if (node_type == u"fb_bit")
        return run<FbBitEditDialog>(ctx.prompter, std::move(node), ctx.instance_names(), ctx.prompter,
                                    ctx.parent_widget);
    const auto& table = leaf_dialogs();
    const auto it = table.find(node_type);
    if (it == table.end())
        return false;
    const std::unique_ptr<QDialog> dialog(
        it->second(std::move(node), ctx.tag_source, ctx.add_tags, ctx.prompter, ctx.parent_widget));
    // The table hands back plain QDialog pointers, and of its dialogs only the contact one checks
    // an instance name against the routine. qobject_cast gives null for the others, which then run
    // without one.
    if (auto* contact = qobject_cast<ContactEditDialog*>(dialog.get()))
        contact->set_routine(Value(ctx.routine));
    return ctx.prompter.exec(dialog.get()) == QDialog::Accepted;
}

// ---- outputs ----------------------------------------------------------

CoilEditDialog::CoilEditDialog(Dict out, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                               QWidget* parent)
    : QDialog(parent)
    , out_(std::move(out))
    , prompter_(prompter)
{
    setWindowTitle(u"Edit Coil"_s);
    auto* layout = new QVBoxLayout(this);
    const Value rec(out_);
    tag_ = tag_row(layout, u"Tag:"_s, std::move(tag_source), std::move(add_tags), prompter, str(rec, u"tag"), this);
    // These labels must stay in the order of COIL_OPS: the stored op is turned into a position on
    // the next line, and accept() turns the position back into an op.
    op_ = choice_row(layout, u"Type:"_s, {u"OTE (Output Energize)"_s, u"OTL (Latch)"_s, u"OTU (Unlatch)"_s},
                     QString(), this);
    op_->setCurrentIndex(op_index(lad::COIL_OPS, str(rec, u"op", u"OTE"_s)));
    add_buttons(this, layout);
}

void CoilEditDialog::accept()
{
    const QString tag = tag_->value();
    if (tag.isEmpty()) {
        refuse(prompter_, this, u"Tag is required."_s);
        return;
    }
    out_.set(u"type"_s, u"coil"_s);
    out_.set(u"tag"_s, tag);
    out_.set(u"op"_s, lad::COIL_OPS[std::size_t(std::max(0, op_->currentIndex()))].toString());
    QDialog::accept();
}

TimerEditDialog::TimerEditDialog(Dict out, Prompter& prompter, QWidget* parent)
    : QDialog(parent)
    , out_(std::move(out))
    , prompter_(prompter)
{
    setWindowTitle(u"Edit Timer"_s);
    auto* layout = new QVBoxLayout(this);
    const Value rec(out_);
    instance_ = line_row(layout, u"Instance name:"_s, str(rec, u"instance"), this);
    fb_type_ = choice_row(layout, u"Type:"_s, texts(lad::TIMER_TYPES), str(rec, u"fb_type", u"TON"_s), this);
    caption(layout, u"Preset (seconds):"_s, this);
    preset_ = new QDoubleSpinBox(this);
    // Range and decimals must be set before the value, because the spin box clamps and rounds what
    // it is given. With Qt's defaults of 99.99 and two decimals, 150 s would become 99.99 and
    // 1.234 s would become 1.23. The upper limit of 86400 s is one day.
    preset_->setRange(0, 86400);
    preset_->setDecimals(3);
    // The record holds milliseconds and the field shows seconds: 1500 appears as 1.500. A stored
    // value above 86400000 is shown, and saved by OK, as that limit.
    preset_->setValue(num(rec, u"preset_ms", 0.0) / 1000.0);
    layout->addWidget(preset_);
    add_buttons(this, layout);
}

void TimerEditDialog::accept()
{
    const QString instance = instance_->text().trimmed();
    if (instance.isEmpty()) {
        refuse(prompter_, this, u"Instance name is required."_s);
        return;
    }
    // Checked before the first set(), so a refused name leaves the whole record untouched.
    if (!instance_name_ok(prompter_, this, routine_, instance, fb_type_->currentText(), out_))
        return;
    out_.set(u"type"_s, u"timer"_s);
    out_.set(u"instance"_s, instance);
    out_.set(u"fb_type"_s, fb_type_->currentText());
    // Whole milliseconds, half to even, stored as an integer.
    out_.set(u"preset_ms"_s, round_half_even_int(preset_->value() * 1000.0).value_or(0));
    QDialog::accept();
}

namespace {

// The tag of a stored reset condition; empty for none or no record.
QString reset_tag(const Value& out)
{
    // Reads only the condition's own `tag`. A condition without one, such as a series, gives an
    // empty text just as no condition does, so a blank field alone does not prove that there is no
    // reset.
    return out.is_dict() ? str(out.as_dict().get(u"reset_condition"), u"tag") : QString();
}

// Whether a stored reset condition is none or the plain XIC contact the
// editor writes, so that rewriting it from the field loses nothing.
bool plain_reset(const Value& out)
{
    const Value cond = out.is_dict() ? out.as_dict().get(u"reset_condition") : Value();
    // An empty record, or one without a type, is no condition either.
    if (!cond.is_dict() || lad::node_type(cond).isEmpty())
        return true;
    // A contact saved without an op counts as XIC, the same default the contact editor uses. Any
    // other op or node type gives false, which makes CounterEditDialog::accept() keep the
    // condition until its field is edited.
    return lad::node_type(cond) == u"contact" && str(cond, u"op", u"XIC"_s) == u"XIC";
}

}  // namespace

CounterEditDialog::CounterEditDialog(Dict out, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                                     QWidget* parent)
    : QDialog(parent)
    , out_(std::move(out))
    , prompter_(prompter)
{
    setWindowTitle(u"Edit Counter"_s);
    auto* layout = new QVBoxLayout(this);
    const Value rec(out_);
    instance_ = line_row(layout, u"Instance name:"_s, str(rec, u"instance"), this);
    fb_type_ = choice_row(layout, u"Type:"_s, texts(lad::COUNTER_TYPES), str(rec, u"fb_type", u"CTU"_s), this);
    caption(layout, u"Preset value:"_s, this);
    preset_ = new QSpinBox(this);
    // The upper limit fits a 32-bit int, which is what QSpinBox holds. It must be set before the
    // value, as the default maximum is 99.
    preset_->setRange(0, 2000000000);
    // Clamped as a 64-bit number before the cast to int: a stored 3000000000 shows as 2000000000
    // where a bare cast would typically turn it negative, and -5 shows as 0.
    preset_->setValue(int(std::clamp<std::int64_t>(integer(rec, u"preset", 0), 0, 2000000000)));
    layout->addWidget(preset_);
    reset_initial_ = reset_tag(rec);
    reset_ = tag_row(layout, u"Reset tag (blank = never resets):"_s, tag_source, add_tags, prompter, reset_initial_,
                     this);
    // Any edit of the field, typed or picked, rewrites the reset from it.
    connect(reset_->edit(), &QLineEdit::textChanged, this, [this] { reset_changed_ = true; });
    acc_tag_ = tag_row(layout,
                       u"ACC Tag (blank = not exposed -- the running count\n"
                       "stays internal to this routine, not readable elsewhere):"_s,
                       std::move(tag_source), std::move(add_tags), prompter, str(rec, u"acc_tag"), this);
    add_buttons(this, layout);
}

void CounterEditDialog::accept()
{
    const QString instance = instance_->text().trimmed();
    if (instance.isEmpty()) {
        refuse(prompter_, this, u"Instance name is required."_s);
        return;
    }
    if (!instance_name_ok(prompter_, this, routine_, instance, fb_type_->currentText(), out_))
        return;
    const QString reset = reset_->value();
    // A reset condition of another shape (a normally-closed contact, a
    // series from an import) is kept while its field is left as shown:
    // rewriting it would drop or invert it when only the preset changed.
    const bool keep_reset = !plain_reset(Value(out_)) && !reset_changed_;
    out_.set(u"type"_s, u"counter"_s);
    out_.set(u"instance"_s, instance);
    out_.set(u"fb_type"_s, fb_type_->currentText());
    out_.set(u"preset"_s, preset_->value());
    if (!keep_reset) {
        // A blank field keeps the key and stores an empty Value, which plain_reset() and
        // reset_tag() both read as no condition.
        out_.set(u"reset_condition"_s,
                 reset.isEmpty() ? Value()
                                 : Value(Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIC"_s}, {u"tag"_s, reset}}));
    }
    out_.set(u"acc_tag"_s, acc_tag_->value());
    QDialog::accept();
}

RawStEditDialog::RawStEditDialog(Dict out, TagSource tag_source, AddTagsFn add_tags, Prompter& prompter,
                                 QWidget* parent)
    : QDialog(parent)
    , out_(std::move(out))
{
    (void)add_tags;  // the completing editor creates no tags yet
    (void)prompter;
    setWindowTitle(u"Edit Raw ST Action"_s);
    auto* layout = new QVBoxLayout(this);
    caption(layout, u"ST statement (runs when this rung's condition is TRUE):"_s, this);
    editor_ = make_st_text_edit(str(Value(out_), u"text"), std::move(tag_source), this);
    layout->addWidget(editor_);
    add_buttons(this, layout);
}

void RawStEditDialog::accept()
{
    // There is no check here: unlike the raw condition editor, this one accepts an empty
    // statement.
    out_.set(u"type"_s, u"raw_st"_s);
    out_.set(u"text"_s, editor_->toPlainText().trimmed());
    QDialog::accept();
}

// ---- motion -------------------------------------------------------------

void set_form_row_visible(QFormLayout* form, QWidget* field, bool visible)
{
    field->setVisible(visible);
    // The form keeps the label as a widget of its own, so it has to be hidden along with the field
    // or it would stand there alone. A row without a label gives null.
    if (QWidget* label = form->labelForField(field))
        label->setVisible(visible);
}

MotionEditDialog::MotionEditDialog(Dict out, const Ctx& ctx, QWidget* parent)
    : QDialog(parent)
    , out_(std::move(out))
    , ctx_(ctx)
{
    setWindowTitle(u"Edit Motion Instruction"_s);
    auto* layout = new QVBoxLayout(this);
    const Value rec(out_);
    instance_ = line_row(layout, u"Instance name:"_s, str(rec, u"instance"), this);
    // A record without an instruction type selects the first entry of MOTION_FB_TYPES.
    fb_type_ = choice_row(layout, u"Instruction:"_s, texts(logic::stdlib::MOTION_FB_TYPES), str(rec, u"fb_type"), this);

    caption(layout, u"Axis name (shared by every instruction driving the same servo):"_s, this);
    axis_name_ = new QComboBox(this);
    axis_name_->setEditable(true);
    axis_name_->addItems(ctx.axis_names());
    axis_name_->setEditText(str(rec, u"axis_name"));
    layout->addWidget(axis_name_);

    auto* axis_box = new QGroupBox(
        u"Axis register tags (fill in once per Axis name -- other instructions on the same axis reuse them)"_s, this);
    auto* axis_form = new QFormLayout(axis_box);
    // Only this box's own tags are shown at first. Tags held by other instructions on the axis
    // come in when the axis name changes, through prefill_axis_tags(), or are consulted in
    // accept().
    const Dict stored_tags = dict_of(rec, u"axis_tags");
    for (const QStringView m : logic::stdlib::AXIS_REF_MEMBERS) {
        const QString member = m.toString();
        auto* field = new TagField(ctx.tag_source, ctx.add_tags, ctx.prompter,
                                   str(Value(stored_tags), member), axis_box);
        axis_form->addRow(member + u':', field);
        // Keyed by member name, so that prefill_axis_tags() and accept() find the field from the
        // same AXIS_REF_MEMBERS names.
        axis_fields_.insert(member, field);
    }
    layout->addWidget(axis_box);

    param_box_ = new QGroupBox(u"Motion parameters"_s, this);
    param_form_ = new QFormLayout(param_box_);
    // Adds one labelled row to the parameter form and returns its field, which is kept so that
    // update_param_visibility() can switch the row and accept() can read it.
    const auto param = [&](const QString& label, QStringView key) {
        auto* field = new TagField(ctx.tag_source, ctx.add_tags, ctx.prompter, lad::shown_key(rec, key), param_box_);
        param_form_->addRow(label, field);
        return field;
    };
    position_ = param(u"Position (tag or literal):"_s, u"position");
    velocity_ = param(u"Velocity (tag or literal):"_s, u"velocity");
    acceleration_ = param(u"Acceleration (blank = drive default):"_s, u"acceleration");
    deceleration_ = param(u"Deceleration (blank = drive default):"_s, u"deceleration");
    layout->addWidget(param_box_);

    // Connected only now, so building the dialog prefills nothing.
    connect(fb_type_, &QComboBox::currentTextChanged, this, &MotionEditDialog::update_param_visibility);
    connect(axis_name_, &QComboBox::currentTextChanged, this, &MotionEditDialog::prefill_axis_tags);
    // The instruction was selected before the signal was connected, so the rows that fit it are
    // set up by hand.
    update_param_visibility();
    add_buttons(this, layout);
}

void MotionEditDialog::update_param_visibility()
{
    // Rows are only hidden, never cleared, so switching to another instruction and back shows the
    // earlier text again.
    const QString fb = fb_type_->currentText();
    set_form_row_visible(param_form_, position_, logic::stdlib::motion_takes_position(fb));
    set_form_row_visible(param_form_, velocity_, logic::stdlib::motion_takes_velocity(fb));
    // MC_Stop has a Deceleration input only.
    set_form_row_visible(param_form_, acceleration_, logic::stdlib::motion_takes_acceleration(fb));
    set_form_row_visible(param_form_, deceleration_, logic::stdlib::motion_takes_deceleration(fb));
    // The whole group follows the deceleration row. This relies on an instruction that takes any
    // of the other parameters taking a deceleration too; one that did not would have its rows
    // hidden with the box.
    param_box_->setVisible(logic::stdlib::motion_takes_deceleration(fb));
}

void MotionEditDialog::prefill_axis_tags(const QString& axis_name)
{
    // Runs at each change of the axis text, keystrokes in the editable box included. Only blank
    // fields are filled, so a tag typed or loaded before is never overwritten, and a member
    // without a field is skipped.
    for (const auto& [member, tag] : ctx_.axis_tags_for(axis_name, out_)) {
        TagField* field = axis_fields_.value(member);
        if (field && field->value().isEmpty())
            field->edit()->setText(tag.to_text());
    }
}

void MotionEditDialog::accept()
{
    const QString instance = instance_->text().trimmed();
    const QString axis = axis_name_->currentText().trimmed();
    if (instance.isEmpty()) {
        refuse(ctx_.prompter, this, u"Instance name is required."_s);
        return;
    }
    if (axis.isEmpty()) {
        refuse(ctx_.prompter, this, u"Axis name is required."_s);
        return;
    }
    const QString fb = fb_type_->currentText();
    const Value routine(ctx_.routine);
    if (!instance_name_ok(ctx_.prompter, this, routine, instance, fb, out_))
        return;
    QString axis_problem = lad::axis_name_problem(routine, axis, out_);
    // Compared after sanitizing, because the generated names must differ and two different texts
    // can come out as the same one. This test is made only when axis_name_problem() found nothing,
    // so its message is not replaced.
    if (axis_problem.isEmpty() && logic::codegen::sanitize_instance_name(axis) ==
                                      logic::codegen::sanitize_instance_name(instance))
        axis_problem = u"'"_s + axis + u"' and the instance '"_s + instance +
                       u"' give the same name in the generated code; choose another axis name."_s;
    if (!axis_problem.isEmpty()) {
        refuse(ctx_.prompter, this, axis_problem);
        return;
    }
    // `own` takes every member from the fields, blanks included, and is what gets saved. `merged`
    // serves only the check below.
    Dict own;
    for (const QStringView m : logic::stdlib::AXIS_REF_MEMBERS)
        own.set(m.toString(), axis_fields_.value(m.toString())->value());
    // This box's own saved tags never stand in for fields left blank now.
    Dict merged = ctx_.axis_tags_for(axis, out_);
    // Non-blank fields of this box win over the tags found for the axis; blank ones let those show
    // through. The values were all set from TagField::value(), so as_string() applies.
    for (const auto& [member, tag] : own)
        if (!tag.as_string().isEmpty())
            merged.set(member, tag);
    // With ControlWord blank here but set on another instruction of the same axis, `merged` has it
    // and the check passes. Only these two members are demanded; the rest of the axis tags may be
    // blank.
    if (str(Value(merged), u"ControlWord").isEmpty() || str(Value(merged), u"StatusWord").isEmpty()) {
        refuse(ctx_.prompter, this,
               u"ControlWord and StatusWord tags are required (on this box, or any other Motion Instruction "
               "already using this Axis name)."_s);
        return;
    }
    // Asked only of instructions that take a position, since for the others the row is hidden and
    // the user could not fill it. Velocity below follows the same rule.
    if (logic::stdlib::motion_takes_position(fb) && position_->value().isEmpty()) {
        refuse(ctx_.prompter, this, u"Position is required."_s);
        return;
    }
    if (logic::stdlib::motion_takes_velocity(fb) && velocity_->value().isEmpty()) {
        refuse(ctx_.prompter, this, u"Velocity is required."_s);
        return;
    }
    out_.set(u"type"_s, u"motion"_s);
    out_.set(u"fb_type"_s, fb);
    out_.set(u"instance"_s, instance);
    out_.set(u"axis_name"_s, axis);
    // Saves the fields as they stand: a tag that was present only in `merged` is not copied into
    // this box, and a blank stays blank.
    out_.set(u"axis_tags"_s, own);
    // All four parameters are saved whatever the instruction, so text in a hidden row is there
    // again when the dialog is next opened and the instruction switched back.
    out_.set(u"position"_s, position_->value());
    out_.set(u"velocity"_s, velocity_->value());
    out_.set(u"acceleration"_s, acceleration_->value());
    out_.set(u"deceleration"_s, deceleration_->value());
    QDialog::accept();
}

bool open_output_editor(const QString& out_type, Dict out, const Ctx& ctx)
{
    if (out_type == u"coil")
        return run<CoilEditDialog>(ctx.prompter, std::move(out), ctx.tag_source, ctx.add_tags, ctx.prompter,
                                   ctx.parent_widget);
    // The timer and counter dialogs check their instance name against the routine, so they go
    // through run_in_routine(), which sets it before the dialog runs.
    if (out_type == u"timer")
        return run_in_routine<TimerEditDialog>(ctx, std::move(out), ctx.prompter, ctx.parent_widget);
    if (out_type == u"counter")
        return run_in_routine<CounterEditDialog>(ctx, std::move(out), ctx.tag_source, ctx.add_tags, ctx.prompter,
                                                 ctx.parent_widget);
    // Plain run() is enough here, because MotionEditDialog takes the routine from the context it
    // is given.
    if (out_type == u"motion")
        return run<MotionEditDialog>(ctx.prompter, std::move(out), ctx, ctx.parent_widget);
    // Reached for every type not named above, so unlike open_leaf_editor() this function opens a
    // dialog for any text. Accepting it stores the type raw_st.
    return run<RawStEditDialog>(ctx.prompter, std::move(out), ctx.tag_source, ctx.add_tags, ctx.prompter,
                                ctx.parent_widget);
}

}  // namespace hmi::widgets::ladder

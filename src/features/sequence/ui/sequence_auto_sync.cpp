/*
 * Timer ticks, the checkbox and the end of a name edit all lead to sync_routine, which finds the
 * linked routine by id, generates source and bindings from the sequence, and hands both to
 * sync_routine_bindings. The link and the on/off state live in the sequence record as
 * linked_routine_id and auto_sync; stopped_ and name_editing_ live in the object and only hold
 * syncs back.
 */
#include "features/sequence/ui/sequence_auto_sync.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "features/sequence/ui/routine_picker.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/sequence_codegen.h"
#include "logic/editing/binding_leaves.h"
#include "logic/st/parser.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

namespace hmi {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString OK_STYLE = u"color:#1a8a4a;"_s;
const QString ERROR_STYLE = u"color:#cc2222;"_s;

// A null id means no link, so it must not match a routine whose own routine_id is missing.
std::optional<Dict> routine_by_id(const List& routines, const Value& id)
{
    if (id.is_null())
        return std::nullopt;
    for (const Value& r : routines)
        if (r.is_dict() && r.as_dict().get(u"routine_id") == id)
            return r.as_dict();
    return std::nullopt;
}

QString device_id_text(const Value& id)
{
    if (id.is_null())
        return QString();
    return id.is_string() ? id.as_string() : py_str(id);
}

}  // namespace

// With created 0 the text ends after the time; 1 adds "(+1 new tag auto-created & bound)" and 2
// says "tags".
QString auto_sync_success_text(const QString& routine_name, const QTime& at, int created)
{
    QString text = u"Auto Sync: synced '"_s + routine_name + u"' at "_s + at.toString(u"HH:mm:ss"_s);
    if (created > 0)
        text += u" (+"_s + QString::number(created) + (created == 1 ? u" new tag"_s : u" new tags"_s) +
                u" auto-created & bound)"_s;
    return text;
}

// Only wires things up: the timer stays off until start_if_on or a toggle. The window owns this
// object as its QObject parent.
SequenceAutoSync::SequenceAutoSync(Dict sequence, const LogicWindowContext& context, widgets::Prompter& prompter,
                                   QWidget* window, QCheckBox* checkbox, QLabel* status, QLineEdit* name_edit)
    : QObject(window), sequence_(std::move(sequence)), context_(context), prompter_(prompter), window_(window),
      checkbox_(checkbox), status_(status), timer_(new QTimer(this))
{
    timer_->setInterval(INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &SequenceAutoSync::sync_routine);
    connect(checkbox_, &QCheckBox::toggled, this, &SequenceAutoSync::on_toggled);
    if (name_edit) {
        // textEdited comes from typing and not from setText, so a name set by code does not hold
        // the ticks back.
        connect(name_edit, &QLineEdit::textEdited, this, [this] { name_editing_ = true; });
        connect(name_edit, &QLineEdit::editingFinished, this, [this] {
            // editingFinished also comes when the focus leaves an untouched field; no sync is due
            // then.
            if (!name_editing_)
                return;
            name_editing_ = false;
            sync_routine();
        });
    }
}

void SequenceAutoSync::start_if_on()
{
    if (!flag(Value(sequence_), u"auto_sync"))
        return;
    // Cleared before the sync below, which returns at once while stopped_ is set.
    stopped_ = false;
    timer_->start();
    sync_routine();
}

void SequenceAutoSync::stop()
{
    stopped_ = true;
    timer_->stop();
}

bool SequenceAutoSync::ensure_linked_routine()
{
    // An unset link and a link to a deleted routine both lead to the question.
    if (routine_by_id(context_.logic_routines, sequence_.get(u"linked_routine_id")))
        return true;
    const std::optional<PickedRoutine> picked =
        pick_sequence_routine(prompter_, window_, u"Auto Sync"_s, u"Keep which routine synced with this sequence?"_s,
                              sequence_, context_.logic_routines, context_.edit_main_call);
    if (!picked)
        return false;
    sequence_.set(u"linked_routine_id"_s, picked->routine.get(u"routine_id"));
    return true;
}

void SequenceAutoSync::uncheck()
{
    // Unblocked, setChecked(false) would run on_toggled, which clears the status line and writes
    // auto_sync.
    const QSignalBlocker block(checkbox_);
    checkbox_->setChecked(false);
}

void SequenceAutoSync::on_toggled(bool checked)
{
    if (checked && !ensure_linked_routine()) {
        uncheck();
        return;
    }
    // Recorded before the sync, because sync_routine does nothing while auto_sync is off. A
    // cancelled question returns earlier and leaves the record as it was.
    sequence_.set(u"auto_sync"_s, Value(checked));
    if (checked) {
        timer_->start();
        sync_routine();
    } else {
        timer_->stop();
        status_->clear();
    }
}

void SequenceAutoSync::set_status(const QString& style, const QString& text)
{
    status_->setStyleSheet(style);
    status_->setText(text);
    // Decided by comparing the style, so a refusal has to be passed with ERROR_STYLE itself.
    error_shown_ = style == ERROR_STYLE;
}

void SequenceAutoSync::sync_routine()
{
    if (stopped_ || !flag(Value(sequence_), u"auto_sync") || name_editing_)
        return;
    const std::optional<Dict> routine =
        routine_by_id(context_.logic_routines, sequence_.get(u"linked_routine_id"));
    if (!routine) {
        timer_->stop();
        uncheck();
        // Set by hand, since uncheck keeps on_toggled from doing it. The message follows last and
        // stays on show.
        sequence_.set(u"auto_sync"_s, Value(false));
        set_status(ERROR_STYLE,
                   u"Auto Sync: linked routine no longer exists -- re-enable Auto Sync to pick another."_s);
        return;
    }
    // Read anew on each tick, so tags made since the last one are known to the generator.
    const List tags = context_.tag_source ? context_.tag_source() : List();
    logic::SyncResult result;
    try {
        const logic::codegen::GeneratedRoutine generated =
            logic::codegen::generate_sequence_st(sequence_, logic::codegen::known_tags_from(tags));
        result = logic::sync_routine_bindings(*routine, generated.source, generated.var_bindings,
                                              context_.logic_udt_defs, context_.add_tags,
                                              device_id_text(sequence_.get(u"device_id")));
    } catch (const logic::ParseError& e) {
        // Caught apart because its message comes from text() and not from what().
        set_status(ERROR_STYLE, u"Auto Sync: "_s + e.text());
        return;
    } catch (const std::exception& e) {
        // The generator's refusals, and a data type too large to bind: the
        // routine is as it was and the next tick tries again.
        set_status(ERROR_STYLE, u"Auto Sync: "_s + QString::fromUtf8(e.what()));
        return;
    }
    if (!result.changed) {
        // The routine already matches: a refusal shown by an earlier tick
        // no longer holds.
        if (error_shown_) {
            status_->clear();
            error_shown_ = false;
        }
        return;
    }
    // The name is read from the routine record, so a renamed routine shows its present name.
    const QTime now = local_time_ ? local_time_() : QTime::currentTime();
    set_status(OK_STYLE, auto_sync_success_text(str(Value(*routine), u"name"), now, result.filled));
}

}  // namespace hmi

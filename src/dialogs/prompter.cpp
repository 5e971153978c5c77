/*
 * Carries out the prompts that Prompter's public calls forward to its do_ methods, in three ways:
 * ending the process with a message, opening the real Qt dialog, or answering from a queue filled
 * beforehand. The queue and the Qt version share one contract, so a caller can't tell them apart
 * by the result: nullopt or an empty string means cancelled, and a dialog deleted while open
 * counts as rejected. In the Qt version a scoped guard hands the keyboard back once a dialog
 * closes. In the queued version every call goes through take(), which records it and removes at
 * most one answer, so answers must be queued in the order the prompts will come.
 */
#include "dialogs/prompter.h"

#include "core/error_log.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>

#include <cstdlib>

namespace hmi::widgets {

// ---------------------------------------------------------------------------
// The prompter of nothing injected

namespace {

// Every override ends in fail(), which does not return, so none of them needs a value to give
// back. Of the arguments, only the title or caption is used, to show which prompt was reached.
class MissingPrompter : public Prompter {
protected:
    // Being [[noreturn]] is what lets the overrides with a return type end without a return
    // statement.
    [[noreturn]] static void fail(const char* kind, const QString& title)
    {
        // Both places are filled by one arg() call, so a title that itself contains "%1" or "%2"
        // is not substituted again. The bytes are kept in a named variable because constData() is
        // used twice below.
        const QByteArray what = QStringLiteral("No prompter was injected: a %1 titled \"%2\" would have opened a "
                                               "real dialog. Give the window, canvas, widget or panel a prompter.")
                                    .arg(QLatin1StringView(kind), title)
                                    .toUtf8();
        // Logged first, since nothing after qFatal runs. The message goes in as an argument to
        // "%s", so a percent sign in a title is not read as a format.
        get_logger(u"dialogs").critical("%s", what.constData());
        qFatal("%s", what.constData());
        // Keeps the [[noreturn]] promise whatever qFatal does; returning from such a function is
        // undefined behaviour.
        std::abort();
    }
    Button do_information(QWidget*, const QString& title, const QString&, Buttons, Button) override
    {
        fail("message box", title);
    }
    Button do_warning(QWidget*, const QString& title, const QString&, Buttons, Button) override
    {
        fail("warning", title);
    }
    Button do_critical(QWidget*, const QString& title, const QString&, Buttons, Button) override
    {
        fail("error box", title);
    }
    Button do_question(QWidget*, const QString& title, const QString&, Buttons, Button) override
    {
        fail("question", title);
    }
    std::optional<QString> do_get_text(QWidget*, const QString& title, const QString&, const QString&,
                                       QLineEdit::EchoMode) override
    {
        fail("text input", title);
    }
    std::optional<QString> do_get_multi_line_text(QWidget*, const QString& title, const QString&,
                                                  const QString&) override
    {
        fail("text input", title);
    }
    std::optional<int> do_get_int(QWidget*, const QString& title, const QString&, int, int, int, int) override
    {
        fail("number input", title);
    }
    std::optional<double> do_get_double(QWidget*, const QString& title, const QString&, double, double, double,
                                        int) override
    {
        fail("number input", title);
    }
    std::optional<QString> do_get_item(QWidget*, const QString& title, const QString&, const QStringList&, int,
                                       bool) override
    {
        fail("choice", title);
    }
    QString do_get_open_file_name(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        fail("file dialog", caption);
    }
    QString do_get_save_file_name(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        fail("file dialog", caption);
    }
    QString do_get_existing_directory(QWidget*, const QString& caption, const QString&) override
    {
        fail("folder dialog", caption);
    }
    // A null dialog is reported with an empty title instead of being dereferenced.
    int do_exec(QDialog* dialog) override { fail("dialog", dialog ? dialog->windowTitle() : QString()); }
    QAction* do_exec_menu(QMenu*, const QPoint&) override { fail("menu", QString()); }
};

}  // namespace

// The object is built on the first call, and the reference stays good until static objects are
// destroyed at exit, so callers may keep it but must not delete it.
Prompter& unset_prompter()
{
    // Stateless: one for the process serves every caller.
    static MissingPrompter missing;
    return missing;
}

// ---------------------------------------------------------------------------
// QtPrompter

namespace {

// Gives the keyboard back to the window a dialog was opened over. Without a
// window manager (a bare panel display) nothing reactivates that window when
// the dialog closes, so keys, Ctrl+S among them, reach no window until the
// user clicks into it. A window of the application active by then is left so.
class ReactivateParent {
public:
    // Activation works on top-level windows, so the parent's window() is kept, not the parent.
    // Without a parent the guard does nothing.
    explicit ReactivateParent(QWidget* parent) : _window(parent ? parent->window() : nullptr) {}
    ReactivateParent(const ReactivateParent&) = delete;
    ReactivateParent& operator=(const ReactivateParent&) = delete;
    // Runs when the prompt method returns, which is after the dialog's nested event loop has ended
    // and its result has been computed.
    ~ReactivateParent()
    {
        // The window may have been deleted or hidden while the dialog was open; both are checked
        // before it is touched.
        if (_window && _window->isVisible() && !QApplication::activeWindow())
            _window->activateWindow();
    }

private:
    // Becomes null by itself when the window is deleted, where a plain pointer would dangle.
    QPointer<QWidget> _window;
};

}  // namespace

Prompter::Button QtPrompter::do_information(QWidget* parent, const QString& title, const QString& text,
                                         Buttons buttons, Button default_button)
{
    // The guard must be a named local: an unnamed temporary would be destroyed at the end of this
    // statement, before the dialog opens. The same holds in the methods below.
    const ReactivateParent reactivate(parent);
    return QMessageBox::information(parent, title, text, buttons, default_button);
}

Prompter::Button QtPrompter::do_warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                                     Button default_button)
{
    const ReactivateParent reactivate(parent);
    return QMessageBox::warning(parent, title, text, buttons, default_button);
}

Prompter::Button QtPrompter::do_critical(QWidget* parent, const QString& title, const QString& text,
                                      Buttons buttons, Button default_button)
{
    const ReactivateParent reactivate(parent);
    return QMessageBox::critical(parent, title, text, buttons, default_button);
}

Prompter::Button QtPrompter::do_question(QWidget* parent, const QString& title, const QString& text,
                                      Buttons buttons, Button default_button)
{
    const ReactivateParent reactivate(parent);
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

std::optional<QString> QtPrompter::do_get_text(QWidget* parent, const QString& title, const QString& label,
                                            const QString& text, QLineEdit::EchoMode echo)
{
    const ReactivateParent reactivate(parent);
    // Tells a cancelled prompt from an accepted empty one: OK on an empty field gives an optional
    // holding "", Cancel gives nullopt.
    bool ok = false;
    // Qt takes the echo mode before the text, the reverse of this method's own parameter order.
    QString result = QInputDialog::getText(parent, title, label, echo, text, &ok);
    return ok ? std::optional<QString>(result) : std::nullopt;
}

std::optional<QString> QtPrompter::do_get_multi_line_text(QWidget* parent, const QString& title,
                                                       const QString& label, const QString& text)
{
    const ReactivateParent reactivate(parent);
    bool ok = false;
    QString result = QInputDialog::getMultiLineText(parent, title, label, text, &ok);
    return ok ? std::optional<QString>(result) : std::nullopt;
}

std::optional<int> QtPrompter::do_get_int(QWidget* parent, const QString& title, const QString& label, int value,
                                       int min, int max, int step)
{
    const ReactivateParent reactivate(parent);
    // Needed because getInt returns the starting value on cancel: with value 5, Cancel and an
    // accepted 5 both return 5, and only ok differs.
    bool ok = false;
    const int result = QInputDialog::getInt(parent, title, label, value, min, max, step, &ok);
    return ok ? std::optional<int>(result) : std::nullopt;
}

std::optional<double> QtPrompter::do_get_double(QWidget* parent, const QString& title, const QString& label,
                                             double value, double min, double max, int decimals)
{
    const ReactivateParent reactivate(parent);
    bool ok = false;
    const double result = QInputDialog::getDouble(parent, title, label, value, min, max, decimals, &ok);
    return ok ? std::optional<double>(result) : std::nullopt;
}

std::optional<QString> QtPrompter::do_get_item(QWidget* parent, const QString& title, const QString& label,
                                            const QStringList& items, int current, bool editable)
{
    const ReactivateParent reactivate(parent);
    // As with the numbers, a cancelled getItem returns the current item's text, so the result
    // alone can't show that the user cancelled.
    bool ok = false;
    QString result = QInputDialog::getItem(parent, title, label, items, current, editable, &ok);
    return ok ? std::optional<QString>(result) : std::nullopt;
}

QString QtPrompter::do_get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
{
    const ReactivateParent reactivate(parent);
    // No ok flag here: Qt returns a null string on cancel, and it is passed on as it is.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPrompter::do_get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
{
    const ReactivateParent reactivate(parent);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtPrompter::do_get_existing_directory(QWidget* parent, const QString& caption, const QString& dir)
{
    const ReactivateParent reactivate(parent);
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QAction* QtPrompter::do_exec_menu(QMenu* menu, const QPoint& global_pos)
{
    // Blocks until the menu closes. QMenu::exec triggers the chosen action itself, so it must not
    // be triggered again by the caller.
    return menu->exec(global_pos);
}

int QtPrompter::do_exec(QDialog* dialog)
{
    // Tag values keep arriving while the dialog is open and can delete its
    // parent, and with it the dialog.
    QPointer<QDialog> guard(dialog);
    // The parent is read before exec(), because afterwards the dialog may no longer exist to be
    // asked.
    const ReactivateParent reactivate(dialog->parentWidget());
    const int result = dialog->exec();
    // A null guard means the dialog was deleted during its event loop; callers then see a
    // rejection and must not read the dialog's fields.
    return guard ? result : int(QDialog::Rejected);
}

// ---------------------------------------------------------------------------
// RecordingPrompter

Prompter::Button RecordingPrompter::unanswered_button(Buttons buttons, Button default_button)
{
    // The order of this list decides, not the order of the buttons in the box: Yes|No|Cancel gives
    // Cancel, Yes|No gives No.
    for (Button b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Close,
                     QMessageBox::Ignore}) {
        if (buttons.testFlag(b))
            return b;
    }
    if (buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    // Reached for boxes such as Save|Discard, which have none of the buttons above. If the caller
    // gave no default either, the result is NoButton.
    return default_button;
}

// Takes the oldest answer off the queue, whether or not its type suits the call. A misfit is
// therefore used up too, and later prompts still get the answers meant for them. An empty queue
// gives nullopt, which is distinct from a queued Cancel, though the callers treat both as
// cancelling.
std::optional<RecordingPrompter::Answer> RecordingPrompter::take(const PromptCall& call)
{
    // Recorded before the queue is looked at, so unanswered calls show up in calls() as well.
    calls_.push_back(call);
    if (answers_.empty())
        return std::nullopt;
    // Moved out first, because pop_front() destroys the element.
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

// Only notes the misfit and lets the run go on; the calling method then falls back to its
// cancelled result. A number queued for a text prompt titled Name leaves the entry: "Name" wanted
// a text.
void RecordingPrompter::mismatch(const PromptCall& call, const char* expected)
{
    mismatches_ << QStringLiteral("\"%1\" wanted %2").arg(call.title, QLatin1String(expected));
}

// Shared by the four message box kinds, which differ only in the recorded kind. A queued button is
// returned as it is, without being compared with the buttons offered.
Prompter::Button RecordingPrompter::message(PromptKind kind, const QString& title, const QString& text,
                                            Buttons buttons, Button default_button)
{
    const PromptCall call{kind, title, text, {}, {}, buttons};
    const std::optional<Answer> a = take(call);
    if (a) {
        if (const auto* b = std::get_if<QMessageBox::StandardButton>(&*a))
            return *b;
        // Cancel is a legitimate answer and is not reported; it leads to the same button as having
        // no answer.
        if (!std::holds_alternative<Cancel>(*a))
            mismatch(call, "a button");
    }
    return unanswered_button(buttons, default_button);
}

Prompter::Button RecordingPrompter::do_information(QWidget*, const QString& title, const QString& text,
                                                Buttons buttons, Button default_button)
{
    return message(PromptKind::Information, title, text, buttons, default_button);
}

Prompter::Button RecordingPrompter::do_warning(QWidget*, const QString& title, const QString& text, Buttons buttons,
                                            Button default_button)
{
    return message(PromptKind::Warning, title, text, buttons, default_button);
}

Prompter::Button RecordingPrompter::do_critical(QWidget*, const QString& title, const QString& text,
                                             Buttons buttons, Button default_button)
{
    return message(PromptKind::Critical, title, text, buttons, default_button);
}

Prompter::Button RecordingPrompter::do_question(QWidget*, const QString& title, const QString& text,
                                             Buttons buttons, Button default_button)
{
    return message(PromptKind::Question, title, text, buttons, default_button);
}

std::optional<QString> RecordingPrompter::do_get_text(QWidget*, const QString& title, const QString& label,
                                                   const QString&, QLineEdit::EchoMode)
{
    // The braces fill PromptCall in its declared order: kind, title, text, items, filter, buttons.
    // The label goes into text; the starting text and the echo mode are not recorded.
    return text_answer({PromptKind::Text, title, label, {}, {}, {}});
}

std::optional<QString> RecordingPrompter::do_get_multi_line_text(QWidget*, const QString& title,
                                                              const QString& label, const QString&)
{
    return text_answer({PromptKind::MultiLineText, title, label, {}, {}, {}});
}

// No answer, Cancel and an answer of the wrong type all give nullopt, but only the last is added
// to the mismatches.
std::optional<QString> RecordingPrompter::text_answer(const PromptCall& call)
{
    const std::optional<Answer> a = take(call);
    if (!a || std::holds_alternative<Cancel>(*a))
        return std::nullopt;
    if (const auto* s = std::get_if<QString>(&*a))
        return *s;
    mismatch(call, "a text");
    return std::nullopt;
}

std::optional<int> RecordingPrompter::do_get_int(QWidget*, const QString& title, const QString& label, int, int,
                                              int, int)
{
    const PromptCall call{PromptKind::Int, title, label, {}, {}, {}};
    const std::optional<Answer> a = take(call);
    if (!a || std::holds_alternative<Cancel>(*a))
        return std::nullopt;
    // The queued number is returned unchanged; the prompt's minimum, maximum and step are not
    // applied to it.
    if (const auto* i = std::get_if<int>(&*a))
        return *i;
    mismatch(call, "an int");
    return std::nullopt;
}

std::optional<double> RecordingPrompter::do_get_double(QWidget*, const QString& title, const QString& label, double,
                                                    double, double, int)
{
    const PromptCall call{PromptKind::Double, title, label, {}, {}, {}};
    const std::optional<Answer> a = take(call);
    if (!a || std::holds_alternative<Cancel>(*a))
        return std::nullopt;
    if (const auto* d = std::get_if<double>(&*a))
        return *d;
    // A whole number is accepted too, so answer(5) works and gives 5.0. The reverse does not hold:
    // do_get_int reports a queued 5.0 as a mismatch.
    if (const auto* i = std::get_if<int>(&*a))
        return double(*i);
    mismatch(call, "a number");
    return std::nullopt;
}

std::optional<QString> RecordingPrompter::do_get_item(QWidget*, const QString& title, const QString& label,
                                                   const QStringList& items, int, bool)
{
    const PromptCall call{PromptKind::Item, title, label, items, {}, {}};
    const std::optional<Answer> a = take(call);
    if (!a || std::holds_alternative<Cancel>(*a))
        return std::nullopt;
    // A text is returned even if it is not among the items, as an editable list would allow.
    if (const auto* s = std::get_if<QString>(&*a))
        return *s;
    // An int is an index from 0. With three items, 0 to 2 pick one, while 3 or -1 falls through to
    // the mismatch below instead of reading outside the list.
    if (const auto* i = std::get_if<int>(&*a); i && *i >= 0 && *i < items.size())
        return items[*i];
    mismatch(call, "an item");
    return std::nullopt;
}

// Shared by the file and folder prompts. Cancelling is an empty string here, not nullopt, so a
// queued empty text looks the same to the caller as Cancel.
QString RecordingPrompter::file_answer(PromptCall call)
{
    const std::optional<Answer> a = take(call);
    if (!a || std::holds_alternative<Cancel>(*a))
        return QString();
    if (const auto* s = std::get_if<QString>(&*a))
        return *s;
    mismatch(call, "a path");
    return QString();
}

QString RecordingPrompter::do_get_open_file_name(QWidget*, const QString& caption, const QString& dir,
                                              const QString& filter)
{
    // The start folder is recorded as the call's text, next to the filter.
    return file_answer({PromptKind::OpenFileName, caption, dir, {}, filter, {}});
}

QString RecordingPrompter::do_get_save_file_name(QWidget*, const QString& caption, const QString& dir,
                                              const QString& filter)
{
    return file_answer({PromptKind::SaveFileName, caption, dir, {}, filter, {}});
}

QString RecordingPrompter::do_get_existing_directory(QWidget*, const QString& caption, const QString& dir)
{
    return file_answer({PromptKind::ExistingDirectory, caption, dir, {}, {}, {}});
}

int RecordingPrompter::do_exec(QDialog* dialog)
{
    // The title is copied now, since the action run below may delete the dialog.
    PromptCall call{PromptKind::Dialog, dialog->windowTitle(), {}, {}, {}, {}};
    // A message box run through exec() is recorded with its text and buttons, so a test can check
    // it like one opened by the message box methods.
    if (const auto* box = qobject_cast<QMessageBox*>(dialog)) {
        call.text = box->text();
        call.buttons = box->standardButtons();
    }
    // The call is recorded and its answer removed before any action runs. Prompts opened from
    // inside the action therefore come later in calls() and take the answers queued after this
    // one.
    const std::optional<Answer> a = take(call);
    QPointer<QDialog> guard(dialog);
    bool finished = false;
    // Notices whether the action closes the dialog itself, for example by pressing its OK button.
    // The lambda refers to a local variable, so the connection must not outlive this call.
    const QMetaObject::Connection c =
        QObject::connect(dialog, &QDialog::finished, dialog, [&finished] { finished = true; });
    // Stays the result for an unanswered call, a Cancel or an answer of the wrong type.
    int result = QDialog::Rejected;
    if (a) {
        if (const auto* action = std::get_if<DialogAction>(&*a))
            result = (*action)(dialog);
        else if (const auto* code = std::get_if<int>(&*a))
            result = *code;
        else if (const auto* b = std::get_if<QMessageBox::StandardButton>(&*a))
            result = int(*b);  // what QMessageBox::exec returns for a standard button
        else if (!std::holds_alternative<Cancel>(*a))
            mismatch(call, "a dialog result");
    }
    // The action deleted the dialog: its own return value is dropped, as a real run would report a
    // rejection. The connection went away with the dialog.
    if (!guard)
        return QDialog::Rejected;
    // The dialog usually lives on after this call, and a later finished signal would otherwise
    // write to a variable that no longer exists.
    QObject::disconnect(c);
    // Finish the dialog as a real run would (unless the action did), so its
    // accepted/rejected/finished signals fire and result() reads back.
    if (!finished)
        guard->done(result);
    // For an action this is the code it returned, not the dialog's result(). It comes from a
    // local, so it can be read even if done() led to the dialog's deletion.
    return result;
}

// ---------------------------------------------------------------------------
// Menus

namespace {

// Qt menus show what follows a tab as the shortcut, so "Save\tCtrl+S" gives "Save". An ampersand
// marking a mnemonic stays part of the text.
QString entry_text(const QAction* a)
{
    return a->text().section(QLatin1Char('\t'), 0, 0);
}

// Searches depth first in menu order and stops at the first match, so of two entries with equal
// text the earlier one wins. Disabled entries are found as well; the caller turns them down.
QAction* find_entry(const QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        // An entry that opens a submenu is only searched, not matched by its own text, because
        // choosing it would merely open the submenu.
        if (a->menu()) {
            if (QAction* found = find_entry(a->menu(), text))
                return found;
        } else if (entry_text(a) == text) {
            return a;
        }
    }
    return nullptr;
}

}  // namespace

QAction* RecordingPrompter::do_exec_menu(QMenu* menu, const QPoint&)
{
    PromptCall call{PromptKind::Menu, menu->title(), {}, {}, {}, {}};
    // Records the top level only: a submenu appears by its title and its contents are left out,
    // although an answer may name an entry inside it.
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator())
            call.items << entry_text(a);
    }
    // Taken before the entry is triggered, so prompts its action opens are recorded after the menu
    // and use the next answers.
    const std::optional<Answer> a = take(call);
    if (!a || std::holds_alternative<Cancel>(*a))
        return nullptr;
    const auto* text = std::get_if<QString>(&*a);
    if (!text) {
        mismatch(call, "a menu entry text");
        return nullptr;
    }
    QAction* chosen = find_entry(menu, *text);
    // A user could not choose a disabled entry, and trigger() would do nothing on it, so it is
    // reported just like a missing one and the menu counts as dismissed.
    if (!chosen || !chosen->isEnabled()) {
        mismatches_ << QStringLiteral("menu has no enabled entry \"%1\"").arg(*text);
        return nullptr;
    }
    // A menu entry's action may delete the menu's owner; the menu itself
    // belongs to the caller and outlives this call.
    chosen->trigger();
    return chosen;
}

}  // namespace hmi::widgets

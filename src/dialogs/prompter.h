// The one way the system asks or tells the user something: message boxes,
// questions, input prompts, file dialogs and modal dialogs.
//
// Windows and dialogs take a Prompter instead of calling QMessageBox,
// QInputDialog, QFileDialog or QDialog::exec themselves, so a test answers
// them with a RecordingPrompter and never blocks in a nested event loop.
#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace hmi::widgets {

class Prompter {
public:
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    virtual ~Prompter() = default;

    Button information(QWidget* parent, const QString& title, const QString& text,
                       Buttons buttons = QMessageBox::Ok, Button default_button = QMessageBox::NoButton)
    {
        return do_information(parent, title, text, buttons, default_button);
    }
    Button warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons = QMessageBox::Ok,
                   Button default_button = QMessageBox::NoButton)
    {
        return do_warning(parent, title, text, buttons, default_button);
    }
    Button critical(QWidget* parent, const QString& title, const QString& text, Buttons buttons = QMessageBox::Ok,
                    Button default_button = QMessageBox::NoButton)
    {
        return do_critical(parent, title, text, buttons, default_button);
    }
    Button question(QWidget* parent, const QString& title, const QString& text,
                    Buttons buttons = Buttons(QMessageBox::Yes | QMessageBox::No),
                    Button default_button = QMessageBox::NoButton)
    {
        return do_question(parent, title, text, buttons, default_button);
    }

    // nullopt when cancelled.
    std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& text = QString(), QLineEdit::EchoMode echo = QLineEdit::Normal)
    {
        return do_get_text(parent, title, label, text, echo);
    }
    // A text of several lines (the line breaks kept); nullopt when cancelled.
    std::optional<QString> get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
                                               const QString& text = QString())
    {
        return do_get_multi_line_text(parent, title, label, text);
    }
    std::optional<int> get_int(QWidget* parent, const QString& title, const QString& label, int value = 0,
                               int min = -2147483647, int max = 2147483647, int step = 1)
    {
        return do_get_int(parent, title, label, value, min, max, step);
    }
    std::optional<double> get_double(QWidget* parent, const QString& title, const QString& label, double value = 0,
                                     double min = -2147483647, double max = 2147483647, int decimals = 1)
    {
        return do_get_double(parent, title, label, value, min, max, decimals);
    }
    std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                    const QStringList& items, int current = 0, bool editable = true)
    {
        return do_get_item(parent, title, label, items, current, editable);
    }

    // An empty text when cancelled, as the Qt dialogs do.
    QString get_open_file_name(QWidget* parent, const QString& caption = QString(), const QString& dir = QString(),
                               const QString& filter = QString())
    {
        return do_get_open_file_name(parent, caption, dir, filter);
    }
    QString get_save_file_name(QWidget* parent, const QString& caption = QString(), const QString& dir = QString(),
                               const QString& filter = QString())
    {
        return do_get_save_file_name(parent, caption, dir, filter);
    }
    QString get_existing_directory(QWidget* parent, const QString& caption = QString(),
                                   const QString& dir = QString())
    {
        return do_get_existing_directory(parent, caption, dir);
    }

    // Runs a modal dialog (built on the heap by the caller) and returns its
    // result code; QDialog::Rejected when the dialog was deleted while open.
    int exec(QDialog* dialog) { return do_exec(dialog); }

    // Runs a popup menu at a screen position; the chosen entry's action has
    // run when this returns. Returns that entry, or nullptr when the menu was
    // dismissed. The caller owns the menu.
    QAction* exec_menu(QMenu* menu, const QPoint& global_pos) { return do_exec_menu(menu, global_pos); }

protected:
    virtual Button do_information(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) = 0;
    virtual Button do_warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) = 0;
    virtual Button do_critical(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) = 0;
    virtual Button do_question(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) = 0;
    virtual std::optional<QString> do_get_text(QWidget* parent, const QString& title, const QString& label,
        const QString& text, QLineEdit::EchoMode echo) = 0;
    virtual std::optional<QString> do_get_multi_line_text(QWidget* parent, const QString& title,
        const QString& label, const QString& text) = 0;
    virtual std::optional<int> do_get_int(QWidget* parent, const QString& title, const QString& label, int value,
        int min, int max, int step) = 0;
    virtual std::optional<double> do_get_double(QWidget* parent, const QString& title, const QString& label,
        double value, double min, double max, int decimals) = 0;
    virtual std::optional<QString> do_get_item(QWidget* parent, const QString& title, const QString& label,
        const QStringList& items, int current, bool editable) = 0;
    virtual QString do_get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
        const QString& filter) = 0;
    virtual QString do_get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
        const QString& filter) = 0;
    virtual QString do_get_existing_directory(QWidget* parent, const QString& caption, const QString& dir) = 0;
    virtual int do_exec(QDialog* dialog) = 0;
    virtual QAction* do_exec_menu(QMenu* menu, const QPoint& global_pos) = 0;
};

// The real dialogs.
class QtPrompter : public Prompter {
protected:
    Button do_information(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    Button do_warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    Button do_critical(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    Button do_question(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    std::optional<QString> do_get_text(QWidget* parent, const QString& title, const QString& label,
        const QString& text, QLineEdit::EchoMode echo) override;
    std::optional<QString> do_get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
        const QString& text) override;
    std::optional<int> do_get_int(QWidget* parent, const QString& title, const QString& label, int value,
        int min, int max, int step) override;
    std::optional<double> do_get_double(QWidget* parent, const QString& title, const QString& label,
        double value, double min, double max, int decimals) override;
    std::optional<QString> do_get_item(QWidget* parent, const QString& title, const QString& label,
        const QStringList& items, int current, bool editable) override;
    QString do_get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
        const QString& filter) override;
    QString do_get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
        const QString& filter) override;
    QString do_get_existing_directory(QWidget* parent, const QString& caption, const QString& dir) override;
    int do_exec(QDialog* dialog) override;
    QAction* do_exec_menu(QMenu* menu, const QPoint& global_pos) override;
};

// The prompter of a window, canvas, widget or panel that was given none. It
// never opens a dialog: every call logs what was asked and ends the process
// with that message (qFatal). The executables inject the real dialogs
// (QtPrompter) and tests a RecordingPrompter, so only a forgotten injection
// reaches it, and it fails loudly instead of blocking on a real dialog.
Prompter& unset_prompter();

enum class PromptKind {
    Information,
    Warning,
    Critical,
    Question,
    Text,
    MultiLineText,
    Int,
    Double,
    Item,
    OpenFileName,
    SaveFileName,
    ExistingDirectory,
    Dialog,
    Menu,
};

// One call made to a RecordingPrompter.
struct PromptCall {
    PromptKind kind;
    QString title;        // title, caption or the dialog's window title
    QString text;         // message, label, start folder, or a message box dialog's text
    QStringList items;    // get_item's items, or a menu's entries (texts before any tab)
    QString filter;       // file dialogs' filter
    QMessageBox::StandardButtons buttons;
};

// Answers prompts from a queue and records every call, for tests.
class RecordingPrompter : public Prompter {
public:
    // The user cancels (Escape, Cancel, or closes the window).
    struct Cancel {};
    // Acts on a dialog passed to exec (fills its fields, presses its
    // buttons) and returns its result code.
    using DialogAction = std::function<int(QDialog*)>;
    // A button for a message box; a text for get_text, get_multi_line_text,
    // get_item or a file dialog; an int for get_int, an item index or a
    // dialog's result code; a double for get_double. A menu takes a text: the entry to choose, by
    // its text before any tab, searched through the submenus as well.
    using Answer = std::variant<QMessageBox::StandardButton, QString, int, double, DialogAction, Cancel>;

    // Queues the answer of the next unanswered call.
    template <typename A>
    void answer(A&& a)
    {
        answers_.emplace_back(std::forward<A>(a));
    }
    const std::vector<PromptCall>& calls() const { return calls_; }
    qsizetype pending_answers() const { return qsizetype(answers_.size()); }
    // Answers that did not fit the call that took them: a fault in the test.
    const QStringList& mismatches() const { return mismatches_; }

    // The answer of an unanswered message box: its cancelling button when it
    // has one (Cancel, No, Abort, Close, Ignore), else Ok, else the default.
    static Button unanswered_button(Buttons buttons, Button default_button);

protected:
    Button do_information(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    Button do_warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    Button do_critical(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    Button do_question(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
        Button default_button) override;
    std::optional<QString> do_get_text(QWidget* parent, const QString& title, const QString& label,
        const QString& text, QLineEdit::EchoMode echo) override;
    std::optional<QString> do_get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
        const QString& text) override;
    std::optional<int> do_get_int(QWidget* parent, const QString& title, const QString& label, int value,
        int min, int max, int step) override;
    std::optional<double> do_get_double(QWidget* parent, const QString& title, const QString& label,
        double value, double min, double max, int decimals) override;
    std::optional<QString> do_get_item(QWidget* parent, const QString& title, const QString& label,
        const QStringList& items, int current, bool editable) override;
    QString do_get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
        const QString& filter) override;
    QString do_get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
        const QString& filter) override;
    QString do_get_existing_directory(QWidget* parent, const QString& caption, const QString& dir) override;
    int do_exec(QDialog* dialog) override;
    QAction* do_exec_menu(QMenu* menu, const QPoint& global_pos) override;

private:
    Button message(PromptKind kind, const QString& title, const QString& text, Buttons buttons,
                   Button default_button);
    std::optional<Answer> take(const PromptCall& call);
    std::optional<QString> text_answer(const PromptCall& call);
    void mismatch(const PromptCall& call, const char* expected);
    QString file_answer(PromptCall call);

    std::deque<Answer> answers_;
    std::vector<PromptCall> calls_;
    QStringList mismatches_;
};

}  // namespace hmi::widgets

// The runtime's process entry with prompts that nobody answers: every file
// dialog is cancelled and every message box closed, and each prompt is
// written to standard error as "PROMPT <title>: <text>" before the process
// ends. Each phase of the start is written there as "PHASE <n>" (the
// number of the RuntimeStartPhase) as it ends, so that a test can act at a
// given point of the start. Lets a test run the whole runtime as a child
// process.
//
// With TORNELO_PROBE_OPEN_BOXES set, warning and error boxes are real modal
// boxes that wait for an answer nobody gives; "BOX <title>" is written when
// one is open.
#include "shell/runtime_start.h"
#include "dialogs/prompter.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

class ProbePrompter : public hmi::widgets::RecordingPrompter {
public:
    bool open_boxes = qEnvironmentVariableIsSet("TORNELO_PROBE_OPEN_BOXES");

protected:
    Button do_warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                      Button default_button) override
    {
        const Button b = RecordingPrompter::do_warning(parent, title, text, buttons, default_button);
        return open_boxes ? open_box(QMessageBox::Warning, parent, title, text, buttons) : b;
    }
    Button do_critical(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                       Button default_button) override
    {
        const Button b = RecordingPrompter::do_critical(parent, title, text, buttons, default_button);
        return open_boxes ? open_box(QMessageBox::Critical, parent, title, text, buttons) : b;
    }

private:
    static Button open_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                           Buttons buttons)
    {
        QMessageBox box(icon, title, text, buttons, parent);
        QTimer::singleShot(0, &box, [title] {
            std::fprintf(stderr, "BOX %s\n", qUtf8Printable(title));
            std::fflush(stderr);
        });
        return Button(box.exec());
    }
};

}  // namespace

int main(int argc, char** argv)
{
    ProbePrompter prompter;
    const int code = hmi::runtime_main(argc, argv, &prompter, [](hmi::RuntimeStartPhase phase) {
        std::fprintf(stderr, "PHASE %d\n", int(phase));
        std::fflush(stderr);
    });
    for (const hmi::widgets::PromptCall& call : prompter.calls())
        std::fprintf(stderr, "PROMPT %s: %s\n", qUtf8Printable(call.title), qUtf8Printable(call.text));
    return code;
}

// The runtime's process entry with prompts that nobody answers: every file
// dialog is cancelled and every message box closed, and each prompt is
// written to standard error as "PROMPT <title>: <text>" before the process
// ends. Each phase of the start is written there as "PHASE <n>" (the
// number of the RuntimeStartPhase) as it ends, so that a test can act at a
// given point of the start. Lets a test run the whole runtime as a child
// process.
#include "shell/runtime_start.h"
#include "dialogs/prompter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    hmi::widgets::RecordingPrompter prompter;
    const int code = hmi::runtime_main(argc, argv, &prompter, [](hmi::RuntimeStartPhase phase) {
        std::fprintf(stderr, "PHASE %d\n", int(phase));
        std::fflush(stderr);
    });
    for (const hmi::widgets::PromptCall& call : prompter.calls())
        std::fprintf(stderr, "PROMPT %s: %s\n", qUtf8Printable(call.title), qUtf8Printable(call.text));
    return code;
}

// What the shell benchmarks share: the feature host the shell's controllers
// are built on, with no main window around them.
#pragma once

#include "dialogs/prompter.h"
#include "runtime/project_session.h"
#include "kit/feature_module.h"

#include <QWidget>

#include <memory>

namespace hmi::bench {

class BenchHost : public FeatureHost {
public:
    QWidget* host_window() override { return window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    ProjectSession& host_session() override { return *session; }
    void host_mark_unsaved() override {}
    void host_show_status(const QString&, int) override {}
    QWidget* window = nullptr;
    widgets::RecordingPrompter prompter;
    std::unique_ptr<ProjectSession> session;
};

}  // namespace hmi::bench

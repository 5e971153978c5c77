// The window as the controllers see it when they are driven without one: a
// bare widget to parent their dialogs, a recording prompter, the session the
// test opens, and the unsaved marks and status-bar messages, recorded.
#pragma once

#include "dialogs/prompter.h"
#include "runtime/project_session.h"
#include "kit/feature_module.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace hmi::test {

class ControllerHost : public FeatureHost {
public:
    QWidget* host_window() override { return &window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    ProjectSession& host_session() override { return *session; }
    void host_mark_unsaved() override { ++unsaved; }
    void host_show_status(const QString& text, int timeout_ms) override
    {
        statuses.append(text);
        status_ms.append(timeout_ms);
    }

    QWidget window;
    widgets::RecordingPrompter prompter;
    std::unique_ptr<ProjectSession> session;
    int unsaved = 0;
    QStringList statuses;
    QList<int> status_ms;
};

}  // namespace hmi::test

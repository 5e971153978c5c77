// File > Update Project from Brief…: find the project's brief folder, plan
// the update, preview it and, on the user's word, apply it. Planning and
// applying write every file; this flow only asks and tells, through the
// prompter. Modal, GUI thread.
#pragma once

#include "features/brief/core/update_plan.h"

#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

namespace hmi {

namespace widgets {
class Prompter;
}

class UpdateFromBriefDialog : public QDialog {
    Q_OBJECT
public:
    // The flow for the saved project file. True when the project file was
    // rewritten, so the caller opens it again: after a successful update, and
    // also after an update that failed once the merged project was in place
    // (keeping the old one open would let its next Save undo the merge).
    // Planning and applying errors are shown; other errors pass out.
    static bool run(widgets::Prompter& prompter, QWidget* parent, const QString& project_path);

    // The preview of `plan` with "Apply update" and Cancel; maximisable.
    explicit UpdateFromBriefDialog(brief::UpdatePlan plan, QWidget* parent = nullptr);

    brief::UpdatePlan plan;
    QTextBrowser* view = nullptr;
    QPushButton* btn_apply = nullptr;
};

}  // namespace hmi

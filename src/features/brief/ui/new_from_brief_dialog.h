// File > New Project from Brief…: pick the brief folder, read and build the
// project in memory, preview it, and write it into the folder the user
// chooses. Every picker, box and exec goes through the prompter. Modal, GUI
// thread.
#pragma once

#include "brief_import/brief_builder.h"
#include "core/value.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace hmi {

namespace widgets {
class Prompter;
}

class NewFromBriefDialog : public QDialog {
    Q_OBJECT
public:
    // The flow: the brief folder picker (starting in `start_dir`), the check
    // for brief.json, reading and building under the wait cursor, then the
    // dialog. The created project file, or empty when nothing was created (a
    // failure was shown). An error of the brief's project name while the
    // dialog is built passes to the caller.
    static QString run(widgets::Prompter& prompter, QWidget* parent, const QString& start_dir = QString());

    // The folder field starts at the folder holding the brief folder.
    // Throws BriefKeyError when the brief has no project name.
    NewFromBriefDialog(widgets::Prompter& prompter, Value brief, QString brief_dir, Dict project,
                       brief::BuildReport report, Dict applied, QWidget* parent = nullptr);

    // The project file in the trimmed folder text, as written.
    QString _target() const;
    // The preview, and "Create Project" enabled only for a non-blank folder
    // that can take the project; why one cannot is said under the folder.
    void _refresh();
    void _browse();
    // Writes the project; a failure is shown and the dialog stays open.
    void _do_create();

    widgets::Prompter& _prompter;
    Value _brief;
    QString _brief_dir;
    Dict _project;
    brief::BuildReport _report;
    Dict _applied;
    QString _name;
    QString created_path;  // set once the project is written
    QTextBrowser* _view = nullptr;
    QLineEdit* _out = nullptr;
    QLabel* _refusal = nullptr;  // why the folder cannot take the project
    QDialogButtonBox* _btns = nullptr;
    QPushButton* _create = nullptr;
};

}  // namespace hmi

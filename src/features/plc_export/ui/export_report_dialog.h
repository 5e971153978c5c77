// The result box of an export that gave warnings: where the file went, how
// many warnings, and the warnings themselves in a list that scrolls, with
// Copy and Save so they can be worked through outside the box. The box fits
// the screen however many warnings there are.
#pragma once

#include "features/plc_export/core/logic_export.h"

#include <QDialog>

class QListWidget;

namespace hmi::widgets {
class Prompter;
}

namespace hmi {

class ExportReportDialog : public QDialog {
public:
    // `save_dir` is where Save offers to write the warnings.
    ExportReportDialog(const ExportReport& report, widgets::Prompter& prompter, const QString& save_dir,
                       QWidget* parent = nullptr);

    // The warnings one a line, as Copy and Save give them.
    QString warnings_text() const;
    void copy_warnings() const;
    // Asks for a file and writes the warnings to it; says so when it cannot.
    void save_warnings();

    QListWidget* _list = nullptr;

private:
    widgets::Prompter& prompter_;
    QString save_dir_;
};

}  // namespace hmi

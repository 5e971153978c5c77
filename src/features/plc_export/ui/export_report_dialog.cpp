/*
 * Shows an export's warnings in a resizable list and lets the user copy or save them. The
 * constructor fills the list from the report, and both Copy and Save take their text back from
 * that list through warnings_text, so the two give the same result. Saving asks for a path through
 * the prompter, which is also used to show a write error.
 */
#include "features/plc_export/ui/export_report_dialog.h"

#include "dialogs/prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi {

// The prompter is held by reference and must outlive the dialog.
ExportReportDialog::ExportReportDialog(const ExportReport& report, widgets::Prompter& prompter,
                                       const QString& save_dir, QWidget* parent)
    : QDialog(parent), prompter_(prompter), save_dir_(save_dir)
{
    setObjectName(QStringLiteral("ExportReportDialog"));
    setWindowTitle(report.title);
    auto* layout = new QVBoxLayout(this);
    auto* head = new QLabel(report.summary, this);
    head->setObjectName(QStringLiteral("summary"));
    head->setWordWrap(true);
    head->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(head);

    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("warnings"));
    _list->setWordWrap(true);
    _list->setResizeMode(QListView::Adjust);
    _list->setAlternatingRowColors(true);
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->addItems(report.warnings);
    layout->addWidget(_list, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // An ActionRole button emits neither accepted nor rejected, so copying or saving leaves the
    // box open.
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy All"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copy"));
    QPushButton* save = buttons->addButton(QStringLiteral("Save…"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save"));
    connect(copy, &QPushButton::clicked, this, [this] { copy_warnings(); });
    connect(save, &QPushButton::clicked, this, [this] { save_warnings(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Wide enough to read a warning on a line or two, never past the
    // screen: the list scrolls for the rest.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // The fallback size serves when no screen is known. A room of 800 x 600 opens the box at 720 x
    // 480; one of 1920 x 1040 reaches the caps and gives 900 x 600.
    const QSize room = screen ? screen->availableGeometry().size() : QSize(800, 600);
    resize(std::min(900, room.width() * 9 / 10), std::min(600, room.height() * 8 / 10));
    setMaximumSize(room);
}

QString ExportReportDialog::warnings_text() const
{
    QStringList lines;
    for (int i = 0; i < _list->count(); ++i)
        lines << _list->item(i)->text();
    // The last line is ended too, so the saved text file closes with a newline.
    return lines.join(u'\n') + u'\n';
}

void ExportReportDialog::copy_warnings() const
{
    QApplication::clipboard()->setText(warnings_text());
}

void ExportReportDialog::save_warnings()
{
    const QString path = prompter_.get_save_file_name(this, QStringLiteral("Save Warnings"),
                                                      QDir(save_dir_).filePath(QStringLiteral("export_warnings.txt")),
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    // An empty path means that the user cancelled.
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile file(path);
    const QByteArray bytes = warnings_text().toUtf8();
    // The tests stop at the first step that fails, and a short write counts as a failure, so
    // commit is reached only with all bytes written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        prompter_.critical(this, QStringLiteral("Error"),
                           QStringLiteral("Failed to save the warnings:\n") + file.errorString());
}

}  // namespace hmi

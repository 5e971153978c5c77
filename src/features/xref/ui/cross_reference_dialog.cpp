/*
 * Shows the reference records as table rows and turns the user's choice of a row into a jump or a
 * replace run. Row i of the table stands for record i of the stored list; _populate sets both
 * together, and _go_to relies on that to find the target. The constructor builds the widgets
 * before the first _populate, and a finished replace refills the window through the same method.
 * Replacing runs nested dialogs during which the window itself can be destroyed, so that path
 * checks a guarded pointer after each of them.
 */
#include "features/xref/ui/cross_reference_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/xref/core/reference_rename.h"
#include "features/xref/ui/replace_tag_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

// The prompter is kept as a reference, so it must outlive the window. The two callbacks are moved
// into members, and the body reads them from there.
CrossReferenceDialog::CrossReferenceDialog(const QString& tag_name, const List& references, Jump on_jump,
                                           SupportSource support, widgets::Prompter& prompter, QWidget* parent)
    : QDialog(parent), _tag_name(tag_name), _on_jump(std::move(on_jump)), _support(std::move(support)),
      _prompter(prompter)
{
    setWindowTitle(QStringLiteral("Cross Reference \u2014 ") + tag_name);
    resize(640, 420);
    setStyleSheet(QStringLiteral("background:") + QString::fromUtf8(xref::C_PANEL_BG) + QStringLiteral("; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);
    _count_lbl = new QLabel(this);
    _count_lbl->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(_count_lbl);

    _table = new QTableWidget(0, 4, this);
    _table->setHorizontalHeaderLabels(
        {QStringLiteral("Category"), QStringLiteral("Location"), QStringLiteral("Detail"), QStringLiteral("Destructive")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->horizontalHeader()->setStretchLastSection(false);
    _table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    _table->setColumnWidth(0, 110);
    _table->setColumnWidth(1, 150);
    _table->setColumnWidth(3, 80);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    layout->addWidget(_table, 1);
    // The cell's coordinates are dropped because the double click has already made its row the
    // current one, which is what _go_to reads.
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { _go_to(); });

    auto* buttons = new QHBoxLayout;
    // Decided once, here. If the operations go away later the button stays, and _replace_tag
    // returns without doing anything. Without operations _btn_replace stays null.
    if (_support && _support()) {
        _btn_replace = new QPushButton(QStringLiteral("Replace Tag\u2026"), this);
        _btn_replace->setToolTip(QStringLiteral("Replace this tag with another tag at every location where it is used."));
        connect(_btn_replace, &QPushButton::clicked, this, [this] { _replace_tag(); });
        buttons->addWidget(_btn_replace);
    }
    buttons->addStretch();
    _btn_goto = new QPushButton(QStringLiteral("Go To"), this);
    _btn_goto->setStyleSheet(QStringLiteral("QPushButton{background:") + QString::fromUtf8(xref::C_ACCENT) +
                             QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}"));
    connect(_btn_goto, &QPushButton::clicked, this, [this] { _go_to(); });
    buttons->addWidget(_btn_goto);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Must come last: _populate writes to the count label, the table and the Go To button.
    _populate(references);
}

// Replaces the rows and the stored records together, so a row number stays a valid index into
// _references. An empty list leaves no rows and a disabled Go To.
void CrossReferenceDialog::_populate(const List& references)
{
    _references = references;
    const qsizetype n = references.size();
    // The second argument is only the plural ending: 1 gives "1 reference found.", 3 gives "3
    // references found."
    _count_lbl->setText(n == 0 ? QStringLiteral("No references found \u2014 this tag isn't used anywhere yet.")
                               : QStringLiteral("%1 reference%2 found.").arg(n).arg(n == 1 ? "" : "s"));
    _table->clearContents();
    _table->setRowCount(int(n));
    for (int i = 0; i < int(n); ++i) {
        const Value& ref = references[i];
        // The table takes ownership of the item; the returned pointer is for finishing touches
        // while the item sits in its cell.
        const auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            _table->setItem(i, column, item);
            return item;
        };
        cell(0, str(ref, u"category"));
        cell(1, str(ref, u"location"));
        const QString detail = str(ref, u"detail");
        // The tooltip repeats the text in full, because a long detail is cut off at the column's
        // width.
        cell(2, detail)->setToolTip(detail);
        const bool writes = flag(ref, u"destructive");
        QTableWidgetItem* destructive = cell(3, writes ? QStringLiteral("Y") : QStringLiteral("N"));
        destructive->setTextAlignment(Qt::AlignCenter);
        destructive->setToolTip(writes ? QStringLiteral("Writes to this tag.")
                                       : QStringLiteral("Reads this tag's value only."));
        if (writes) {
            destructive->setForeground(QColor(QString::fromUtf8(xref::C_ERROR)));
            // font() returns a copy, so the bold version has to be set back on the item.
            QFont bold = destructive->font();
            bold.setBold(true);
            destructive->setFont(bold);
        }
    }
    // Selecting the first row also makes it current, so Go To works at once without a click.
    if (n > 0)
        _table->selectRow(0);
    _btn_goto->setEnabled(n > 0);
}

void CrossReferenceDialog::_go_to()
{
    const int row = _table->currentRow();
    // currentRow() is -1 when no row is current. The upper bound keeps the index inside the stored
    // records.
    if (row < 0 || row >= _references.size() || !_on_jump)
        return;
    // A record that is no dictionary yields a null value here, and the next check then ends the
    // call quietly, as it does for an empty target.
    const Value target = _references[row].is_dict() ? _references[row].as_dict().get(u"target") : Value();
    if (!target.is_dict() || target.as_dict().empty())
        return;
    // The window stays open with its selection: the next place is a click
    // away. A jump that fails says so here.
    try {
        _on_jump(target);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("Go To"), QString::fromUtf8(e.what()));
    }
}

bool CrossReferenceDialog::blocked(const ReplaceSupport& support)
{
    // Without a blockers hook nothing blocks. The message below runs through the prompter and can
    // outlast the window, so callers test their guarded pointer after this call.
    const QStringList reasons = support.blockers ? support.blockers() : QStringList();
    if (reasons.isEmpty())
        return false;
    QStringList lines;
    for (const QString& r : reasons)
        lines << QStringLiteral("\u2022 ") + r;
    _prompter.information(this, QStringLiteral("Replace Tag"),
                          QStringLiteral("Replace Tag can't run right now:\n\n") + lines.join(u'\n'));
    return true;
}

void CrossReferenceDialog::_replace_tag()
{
    const std::optional<ReplaceSupport> found = _support ? _support() : std::nullopt;
    if (!found)
        return;
    // A local copy, so that one run uses the same hooks from start to end and can still use them
    // if the window is gone.
    const ReplaceSupport support = *found;
    const QString title = QStringLiteral("Replace Tag");
    // The window deletes itself on close when opened by show_cross_reference, and each nested
    // dialog lets events run. No member may be touched after one until this pointer has been
    // tested.
    const QPointer<CrossReferenceDialog> alive(this);
    try {
        if (blocked(support) || !alive)
            return;
        // The picker is a child of this window and dies with it. The guarded pointer then turns
        // null, new_name stays empty and the delete does nothing. The name has to be read before
        // the picker is deleted.
        QPointer<ReplaceTagDialog> picker = new ReplaceTagDialog(_tag_name, support, _prompter, this);
        const int result = _prompter.exec(picker);
        const QString new_name = picker ? picker->new_name() : QString();
        delete picker.data();
        if (!alive || result != QDialog::Accepted || new_name.isEmpty())
            return;

        // The dry run is repeated for the accepted name, so the question shows counts taken now
        // and not those the picker displayed earlier.
        const Dict impact = support.preview ? support.preview(_tag_name, new_name) : Dict();
        QStringList per_category;
        for (const auto& [category, n] : impact)
            per_category << QStringLiteral("\u2022 ") + category + QStringLiteral(": ") + n.to_text();
        const QString question =
            QStringLiteral("Replace '%1' with '%2' in %3 place(s)?\n\n").arg(_tag_name, new_name).arg(total_count(impact)) +
            per_category.join(u'\n') +
            QStringLiteral("\n\nThis can't be undone with Ctrl+Z (reload the project without saving to revert).");
        // No is the default button, so a stray Enter doesn't start a replace.
        if (_prompter.question(this, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
                QMessageBox::Yes ||
            !alive)
            return;
        // An editor opened while the picker or the question was up stops it.
        if (blocked(support) || !alive)
            return;
        // Tested for a live window straight afterwards, because the refill below works on its
        // widgets.
        const Dict done = support.apply ? support.apply(_tag_name, new_name) : Dict();
        if (!alive)
            return;
        // Searches for the old name again, so the rows now show what the replace left behind.
        // _populate also rewrites the count label, which is why the summary is set only after it.
        // With 12 replaced and 2 left the label ends in "2 reference(s) still remain."
        _populate(support.find ? support.find(_tag_name) : List());
        QString line = QStringLiteral("Replaced %1 reference(s) with '%2'. ").arg(total_count(done)).arg(new_name);
        if (_references.empty())
            line += u'\'' + _tag_name + QStringLiteral("' is no longer used anywhere.");
        else
            line += QStringLiteral("%1 reference(s) still remain.").arg(_references.size());
        _count_lbl->setText(line);
    } catch (const std::exception& e) {
        // The exception can arrive after the window has been destroyed; only then is it dropped
        // without a message.
        if (alive)
            _prompter.warning(this, title, QString::fromUtf8(e.what()));
    }
}

CrossReferenceDialog* show_cross_reference(const QString& tag_name, const List& references,
                                           CrossReferenceDialog::Jump on_jump,
                                           CrossReferenceDialog::SupportSource support, widgets::Prompter& prompter,
                                           QWidget* parent)
{
    auto* dialog = new CrossReferenceDialog(tag_name, references, std::move(on_jump), std::move(support), prompter, parent);
    // Closing destroys the window, also through the Close button's reject(). A caller that keeps
    // the returned pointer needs a guarded one and must not delete the window after it has closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

}  // namespace hmi

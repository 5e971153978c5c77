// Edit commands and keys: undo, copy, paste, duplicate, select all, group,
// delete, arrow nudging with one debounced undo step, Connect Pipe, the way
// out of full screen and Run mode with Escape, and the unsaved mark.
//
// A key reaches keyPressEvent only when no focused child and no action's
// shortcut took it, so the table below serves the keys nothing else takes.
#include "shell/main_window.h"

#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace hmi {

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Other modifiers are not looked at: Ctrl+Shift+Z undoes, Ctrl+Left nudges.
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);

    if (key == Qt::Key_Escape && isFullScreen()) {
        _perform_escape_exit();
    } else if (key == Qt::Key_Escape && _act_connect_pipe->isChecked()) {
        _act_connect_pipe->setChecked(false);  // the tool disarms through its toggled handler
    } else if (ctrl && key == Qt::Key_Z) {
        // Only while Undo is available (see _canvas_undo).
        if (_act_undo->isEnabled()) {
            _canvas_undo();
            // Undo rebuilds the canvas's widgets: their write signals are new.
            _routing->connect_write_signals();
        } else if (_canvas->master_edit_mode()) {
            statusBar()->showMessage(QString(UNDO_IN_MASTER_EDIT), UNDO_REFUSED_MS);
        }
    } else if (ctrl && key == Qt::Key_C) {
        _on_edit_copy();
    } else if (ctrl && key == Qt::Key_V) {
        _on_edit_paste();
    } else if (ctrl && key == Qt::Key_D) {
        _copy_selected();
        _paste_widget();
    } else if (ctrl && key == Qt::Key_A) {
        _canvas->select_all();
    } else if (ctrl && key == Qt::Key_G) {
        if (shift)
            _canvas->ungroup_widgets();
        else
            _canvas->group_widgets();
    } else if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
               !_canvas->selected_widgets().isEmpty()) {
        _nudge_selected(key, shift);
    } else {
        QMainWindow::keyPressEvent(event);
    }
}

void MainWindow::_perform_escape_exit()
{
    if (_runtime_mode) {
        // The runtime ends with its window; close handling runs.
        close();
    } else if (_act_edit->isChecked()) {
        _act_edit->setChecked(false);  // leaves Run mode and full screen
    } else {
        // Also when the action was already unchecked: the window leaves full
        // screen in every case.
        _act_fullscreen->setChecked(false);
        _on_fullscreen(false);
    }
}

void MainWindow::_nudge_selected(int key, bool big_step)
{
    _canvas->nudge_selected(key, big_step);
    // A burst of nudges becomes one undo step, taken after the last one.
    _undo_debounce->start();
}

// Edit > Copy and Paste (and their keys) act where the focus is: in a text
// field on its text, in the Tags panel on its tags, else on the canvas. The
// panel's own keys are off while it is hosted here, so exactly one fires.
void MainWindow::_on_edit_copy()
{
    _route_edit_command(/*paste=*/false);
}

void MainWindow::_on_edit_paste()
{
    _route_edit_command(/*paste=*/true);
}

void MainWindow::_route_edit_command(bool paste)
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* field = qobject_cast<QLineEdit*>(focus))
        paste ? field->paste() : field->copy();
    else if (focus && _panels.tag_browser.built() && _panels.tag_browser->isAncestorOf(focus))
        paste ? _panels.tag_browser->_on_paste_tags() : _panels.tag_browser->_on_copy_tags();
    else
        paste ? _paste_widget() : _copy_selected();
}

void MainWindow::_copy_selected()
{
    _canvas->copy_selected();
}

void MainWindow::_paste_widget()
{
    if (_screens_ctl->refuse_locked_canvas_edit())
        return;
    _canvas->paste_clipboard();
}

void MainWindow::_on_delete()
{
    if (_screens_ctl->refuse_locked_canvas_edit())
        return;
    // The canvas removes the whole selection as one undo step; it guards
    // against widgets that go away during the removal.
    // A grid view alone in the selection with cells selected in it loses
    // the cells' content, not the widget.
    const QList<widgets::HMIWidget*> selected = _canvas->selected_widgets();
    if (selected.size() == 1 && selected.front()->_delete_inner_selection()) {
    } else if (!selected.isEmpty()) {
        _canvas->remove_widgets(selected);
    }
    // Then the pipe chosen by a click on the empty canvas, when it is still
    // there.
    if (const std::optional<Dict> pipe = _canvas->selected_connection())
        _canvas->remove_connection(*pipe);
}

void MainWindow::_on_connect_pipe_toggled(bool checked)
{
    _canvas->set_connect_mode(checked);
}

void MainWindow::_mark_unsaved()
{
    _unsaved = true;
    const QString title = windowTitle();
    if (!title.startsWith(u'*'))
        setWindowTitle(QStringLiteral("*") + title);
}

void MainWindow::_on_properties_changed()
{
    // An edit may have changed a widget's tag bindings.
    _canvas->invalidate_tag_index();
    // A newly bound tag is subscribed without restarting the PLC's polling.
    if (session().main_driver() || session().devices().any_connected())
        session().connections().subscriptions().subscribe_tags(QStringList(_canvas->all_tags().values()), false);
    // A burst of property edits becomes one undo step, taken after the last.
    _undo_debounce->start();
}

void MainWindow::_flush_undo_debounce()
{
    if (!_undo_debounce->isActive())
        return;
    _undo_debounce->stop();
    _canvas->save_snapshot();
}

void MainWindow::_canvas_undo()
{
    if (_screens_ctl->refuse_locked_canvas_edit())
        return;
    // A pending nudge or property edit is the step an undo takes back.
    _flush_undo_debounce();
    _canvas->undo();
}

void MainWindow::_on_widget_selected(widgets::HMIWidget* widget)
{
    Q_UNUSED(widget);
    // A pending nudge or property edit is its own undo step.
    _flush_undo_debounce();
    const qsizetype count = _canvas->selected_widgets().size();
    for (QAction* a : {_act_align_l, _act_align_r, _act_align_t, _act_align_b, _act_align_ch, _act_align_cv})
        a->setEnabled(count >= 2);
    for (QAction* a : {_act_space_h, _act_space_v})
        a->setEnabled(count >= 3);
}

void MainWindow::_on_zone_hovered(const QString& label)
{
    _lbl_zone->setText(QStringLiteral("Zone: ") + (label.isEmpty() ? QStringLiteral("\u2014") : label));
}

}  // namespace hmi

// What an engineer does in the designer, as events: drop a palette entry on
// the canvas, find a field of the properties panel by its group and label,
// and finish an entry in it.
#pragma once

#include "properties/properties_panel.h"
#include "shell/main_window.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>

namespace hmi::test {

// The field of the row labelled `label` in the group titled `group`, or null.
inline QWidget* panel_field(PropertiesPanel& panel, const QString& group, const QString& label)
{
    for (QGroupBox* g : panel.findChildren<QGroupBox*>()) {
        if (g->title() != group || g->signalsBlocked())
            continue;
        auto* form = qobject_cast<QFormLayout*>(g->layout());
        for (int i = 0; form && i < form->rowCount(); ++i) {
            QLayoutItem* l = form->itemAt(i, QFormLayout::LabelRole);
            auto* lw = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            if (lw && lw->text() == label)
                return form->itemAt(i, QFormLayout::FieldRole)->widget();
        }
    }
    return nullptr;
}

// The line edit of that row (the row's own, or the one inside its field).
inline QLineEdit* panel_edit(PropertiesPanel& panel, const QString& group, const QString& label)
{
    QWidget* f = panel_field(panel, group, label);
    if (!f)
        return nullptr;
    auto* edit = qobject_cast<QLineEdit*>(f);
    return edit ? edit : f->findChild<QLineEdit*>();
}

// Types `text` into the line edit and finishes the entry, as Return does.
inline void finish_entry(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

// Drops a palette entry on the canvas the way a drag from the palette ends;
// returns the widget the properties panel then shows.
inline widgets::HMIWidget* drop(MainWindow& w, const QString& type_name, QPoint pos)
{
    QMimeData mime;
    mime.setText(type_name);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w._canvas, &enter);
    QDropEvent event(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w._canvas, &event);
    return w._panels.props->widget();
}

}  // namespace hmi::test

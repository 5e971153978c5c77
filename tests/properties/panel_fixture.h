// A properties panel on a real canvas, with its prompts answered by a
// RecordingPrompter, and helpers to find the groups and rows of its form.
#pragma once

#include "dialogs/prompter.h"
#include "properties/properties_panel.h"
#include "properties/section_registry.h"
#include "widgets/base/canvas.h"
#include "widgets/base/placeholder_widget.h"
#include "widgets/base/widget_registry.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace hmi::test {

using widgets::HMIWidget;

// A widget of a type not built yet that records the hooks the panel calls.
class HookWidget : public widgets::PlaceholderWidget {
    Q_OBJECT

public:
    explicit HookWidget(const QString& type) : PlaceholderWidget(type) {}
    Q_INVOKABLE void refresh_labels() { calls << QStringLiteral("refresh_labels"); }
    // The calls other than the refresh every edit makes.
    QStringList hooks() const
    {
        QStringList out = calls;
        out.removeAll(QStringLiteral("refresh_labels"));
        return out;
    }
    Q_INVOKABLE void _apply_bg_color() { calls << QStringLiteral("_apply_bg_color"); }
    Q_INVOKABLE void _sync_blink_timer() { calls << QStringLiteral("_sync_blink_timer"); }
    Q_INVOKABLE void _apply_shape() { calls << QStringLiteral("_apply_shape"); }
    Q_INVOKABLE void _apply_color() { calls << QStringLiteral("_apply_color"); }
    QStringList calls;
};

// Stores one key of a widget's record, as loading a project would.
inline void set_key(HMIWidget* w, const QString& k, const Value& v)
{
    Dict d = w->to_dict();
    d.set(k, v);
    w->from_dict(d);
}

// What every editor of a form shows, in the order the editors were made
// (hidden ones, such as a retired section's, left out).
inline QStringList shown_editors(const QFormLayout* form)
{
    QStringList out;
    const QWidget* container = form->parentWidget();
    for (const QWidget* c : container->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(container))
            continue;
        if (const auto* e = qobject_cast<const QLineEdit*>(c); e && !qobject_cast<const QAbstractSpinBox*>(c->parentWidget()))
            out << QStringLiteral("edit ") + e->text();
        else if (const auto* s = qobject_cast<const QAbstractSpinBox*>(c))
            out << QStringLiteral("spin ") + s->text();
        else if (const auto* b = qobject_cast<const QComboBox*>(c))
            out << QStringLiteral("combo ") + b->currentText();
        else if (const auto* k = qobject_cast<const QCheckBox*>(c))
            out << QStringLiteral("check %1 %2").arg(k->text()).arg(k->isChecked());
        else if (const auto* p = qobject_cast<const QPushButton*>(c))
            out << QStringLiteral("button %1 %2 %3").arg(p->text(), p->styleSheet()).arg(p->isEnabled());
    }
    return out;
}

class PanelTest : public ::testing::Test {
public:
    PanelTest()
    {
        canvas.resize(1200, 900);
        canvas.show();
        panel.set_prompter(&prompter);
        panel.set_canvas(&canvas);
        QObject::connect(&panel, &PropertiesPanel::properties_changed, &panel, [this] { ++changes; });
    }

    // A widget of a registered type (a placeholder until the type is built),
    // adopted by the canvas.
    HMIWidget* add(const QString& type, QPoint pos = {100, 100})
    {
        HMIWidget* w = widgets::create_widget(type).release();
        return adopt(w, pos);
    }
    HookWidget* add_hooked(const QString& type, QPoint pos = {100, 100})
    {
        auto* w = new HookWidget(type);
        adopt(w, pos);
        return w;
    }
    HMIWidget* adopt(HMIWidget* w, QPoint pos)
    {
        w->move(pos);
        canvas.add_widget(w);
        return w;
    }
    void select(const QList<HMIWidget*>& ws) { canvas._set_selection(ws, false); }
    void show(HMIWidget* w)
    {
        panel.set_widget(w);
        changes = 0;
    }

    // The group boxes of the form, in order.
    std::vector<QGroupBox*> groups() const
    {
        std::vector<QGroupBox*> out;
        QFormLayout* form = panel.current_form();
        if (!form)
            return out;
        for (int i = 0; i < form->rowCount(); ++i) {
            if (QLayoutItem* item = form->itemAt(i, QFormLayout::SpanningRole)) {
                if (auto* box = qobject_cast<QGroupBox*>(item->widget()))
                    out.push_back(box);
            }
        }
        return out;
    }
    QStringList group_titles() const
    {
        QStringList out;
        for (QGroupBox* g : groups())
            out << g->title();
        return out;
    }
    QGroupBox* group(const QString& title) const
    {
        for (QGroupBox* g : groups()) {
            if (g->title() == title)
                return g;
        }
        return nullptr;
    }
    // The label texts of a group's rows ("" for an empty label column, "*"
    // for a full-width row).
    static QStringList row_labels(QGroupBox* g)
    {
        QStringList out;
        auto* form = qobject_cast<QFormLayout*>(g->layout());
        for (int i = 0; i < form->rowCount(); ++i) {
            if (form->itemAt(i, QFormLayout::SpanningRole)) {
                out << QStringLiteral("*");
                continue;
            }
            QLayoutItem* label = form->itemAt(i, QFormLayout::LabelRole);
            auto* l = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
            out << (l ? l->text() : QString());
        }
        return out;
    }
    // The field of the first row labelled `label` in the group, as T (the
    // edit of a tag row, whose field is a container).
    template <class T>
    T* field(const QString& group_title, const QString& label) const
    {
        QGroupBox* g = group(group_title);
        if (!g)
            return nullptr;
        // The group's own rows, then those of its sub-panels.
        QList<QFormLayout*> forms{qobject_cast<QFormLayout*>(g->layout())};
        forms += g->findChildren<QFormLayout*>();
        for (QFormLayout* form : forms) {
            for (int i = 0; i < form->rowCount(); ++i) {
                QLayoutItem* l = form->itemAt(i, QFormLayout::LabelRole);
                auto* lw = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
                if (!lw || lw->text() != label)
                    continue;
                QWidget* f = form->itemAt(i, QFormLayout::FieldRole)->widget();
                if (auto* t = qobject_cast<T*>(f))
                    return t;
                return f->findChild<T*>();
            }
        }
        return nullptr;
    }
    // A check box of a group by its text.
    QCheckBox* check(const QString& group_title, const QString& text) const
    {
        QGroupBox* g = group(group_title);
        for (QCheckBox* c : g ? g->findChildren<QCheckBox*>() : QList<QCheckBox*>()) {
            if (c->text() == text)
                return c;
        }
        return nullptr;
    }
    QPushButton* button(const QString& group_title, const QString& text) const
    {
        QGroupBox* g = group(group_title);
        for (QPushButton* b : g ? g->findChildren<QPushButton*>() : QList<QPushButton*>()) {
            if (b->text() == text && b->isVisibleTo(g))
                return b;
        }
        return nullptr;
    }
    static void type_and_finish(QLineEdit* e, const QString& text)
    {
        e->setText(text);
        emit e->editingFinished();
    }
    // A colour dialog answer: the colour chosen and accepted.
    static widgets::RecordingPrompter::DialogAction choose(const QColor& c)
    {
        return [c](QDialog* d) {
            static_cast<QColorDialog*>(d)->setCurrentColor(c);
            return int(QDialog::Accepted);
        };
    }
    // Runs what was deferred to the event loop (zero timers, deletions).
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static Value key(const HMIWidget* w, const QString& k) { return w->to_dict().get(k); }
    // What every editor on show holds, sorted (a kept group's editors were
    // made in another order than a fresh form's).
    static QStringList shown_values(const QFormLayout* form)
    {
        // A row added to a list on show is shown from the event loop.
        settle();
        QStringList out = shown_editors(form);
        out.sort();
        return out;
    }
    // What a panel built for `w` alone shows.
    QStringList fresh_values(HMIWidget* w)
    {
        PropertiesPanel fresh;
        fresh.set_canvas(&canvas);
        fresh.set_widget(w);
        fresh.show();
        return shown_values(fresh.current_form());
    }

    widgets::Canvas canvas;
    widgets::RecordingPrompter prompter;
    PropertiesPanel panel;
    int changes = 0;
};

}  // namespace hmi::test

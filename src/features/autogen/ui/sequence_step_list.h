// What the two sequence wizards (settings screen, data logging) share: their
// colours, the sequence picker's texts and the list of checkable steps.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

class QBoxLayout;
class QComboBox;
class QDialog;
class QListWidget;
class QPushButton;
class QWidget;

namespace hmi::autogen {

QString wizard_panel_style();

// The word-wrapped hint at the top of a wizard, added to `layout`.
void add_wizard_hint(QWidget* owner, QBoxLayout* layout, const QString& text);
// One picker entry per offered sequence, in order.
void fill_sequence_picker(QComboBox* combo, const List& sequences);
// One checked, user-checkable item per step of the sequence, in stored
// order, named by the step's display name.
void fill_step_items(QListWidget* list, const Dict& sequence);
// The texts of the checked items, top to bottom.
QStringList checked_step_texts(const QListWidget* list);
void set_all_step_items_checked(QListWidget* list, bool checked);

// The title, "Select All" and "Select None" in a row above a step list that
// takes all extra height, added to `layout`; the buttons check or uncheck
// every step.
QListWidget* add_step_list(QWidget* owner, QBoxLayout* layout, const QString& title);

struct WizardButtons {
    QPushButton* cancel = nullptr;    // rejects the dialog
    QPushButton* generate = nullptr;
};
// The row of Cancel and Generate at the right, added to `layout`.
WizardButtons add_wizard_buttons(QDialog* owner, QBoxLayout* layout);

}  // namespace hmi::autogen

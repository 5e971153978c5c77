// What the two sequence wizards (settings screen, data logging) share: their
// colours, the sequence picker's texts and the list of checkable steps.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;

namespace hmi::autogen {

QString wizard_panel_style();
QString wizard_generate_style();

// One picker entry per offered sequence, in order.
void fill_sequence_picker(QComboBox* combo, const List& sequences);
// One checked, user-checkable item per step of the sequence, in stored
// order, named by the step's display name.
void fill_step_items(QListWidget* list, const Dict& sequence);
// The texts of the checked items, top to bottom.
QStringList checked_step_texts(const QListWidget* list);
void set_all_step_items_checked(QListWidget* list, bool checked);

}  // namespace hmi::autogen

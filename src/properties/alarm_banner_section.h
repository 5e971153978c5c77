// The alarm banner's section of the properties panel, and the seam through
// which the alarm rows editor is opened from it.
#pragma once

#include "core/value.h"

#include <functional>

class QDialog;
class QObject;
class QWidget;

namespace hmi {

// An open alarm rows editor: a non-modal window that edits the rows it was
// given in place, deletes itself when it closes and emits finished.
struct AlarmRowsEditor {
    QDialog* dialog = nullptr;
    std::function<bool()> changed;        // whether a row was edited
    std::function<List()> column_widths;  // its current column widths
};
// Opens an editor on the banner's own rows (not a copy).
using AlarmRowsEditorOpener = std::function<AlarmRowsEditor(List rows, std::function<List()> tag_source,
                                                            QWidget* parent, List column_widths)>;
// The editor's opener; until one is set, "Edit Alarms…" is disabled.
void set_alarm_rows_editor_opener(AlarmRowsEditorOpener opener);
// The same on behalf of `owner` (a window): the opener goes again when the
// owner is destroyed, unless another one was set since.
void set_alarm_rows_editor_opener(AlarmRowsEditorOpener opener, QObject* owner);
// Whether an opener is set ("Edit Alarms…" is enabled).
bool alarm_rows_editor_opener_set();

}  // namespace hmi

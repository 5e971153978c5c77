// The list of a project's data logs: add, rename and delete entries, and open
// one entry's configuration or its recorded data through factories the caller
// hands in, so the dialog knows nothing of the window. Edits the caller's
// list in place and says through changed() whether anything was edited.
#pragma once

#include "dialogs/entry_list_manager.h"

namespace hmi {

class DataLoggingManagerDialog : public EntryListManagerDialog {
    Q_OBJECT
public:
    DataLoggingManagerDialog(List configs, widgets::Prompter& prompter, EntryFactory config_factory = {},
                             EntryFactory viewer_factory = {}, QWidget* parent = nullptr);
};

}  // namespace hmi

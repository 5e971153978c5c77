// The list of a project's recipe profiles: add, rename and delete entries,
// and open one entry's configuration or its stored recipes through factories
// the caller hands in, so the dialog knows nothing of the window. Edits the
// caller's list in place and says through changed() whether anything was
// edited (Edit Data… never is an edit of the project).
#pragma once

#include "dialogs/entry_list_manager.h"

namespace hmi {

class RecipeManagerDialog : public EntryListManagerDialog {
    Q_OBJECT
public:
    RecipeManagerDialog(List recipes, widgets::Prompter& prompter, EntryFactory config_factory = {},
                        EntryFactory editor_factory = {}, QWidget* parent = nullptr);

    void edit_data() { view_data(); }
};

}  // namespace hmi

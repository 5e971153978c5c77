// DialogPopup: the Run-mode window of one popup dialog of the project.
//
// A non-modal dialog that shows a dialog record's layout live on a canvas of
// its own, in Run mode with the zone grid hidden. It acts on nothing by
// itself: every request of its widgets (tag writes, screen changes, opening
// a dialog, recipe commands) leaves through its own signals, which the owner
// connects; the one request it takes alone is a "Close Dialog" button inside
// it, which closes it. The owner also feeds its canvas the tag values and
// learns that it has gone from QDialog::finished (a close rejects it).
//
// Widgets are wired by the signals they declare, so this class needs no
// widget type: every `write_tag(QString, hmi::Value)` and (grid views)
// `cell_write_request(QString, hmi::Value)` goes to write_tag_requested; a
// button's `navigate_screen(int)`, `open_dialog_requested(int)` and
// `close_dialog_requested()`, and a recipe widget's `recipe_save_requested`,
// `recipe_load_requested` (profile, recipe id) and `recipe_edit_requested`
// (profile, read only) go to the signals of the same meaning. A recipe widget
// fills its database list once it sits in the popup: the popup calls its
// invokable `_refresh_databases()` when it has one.
//
// The window's size is the record's `width` x `height` (400 x 300 when
// absent, cut to whole pixels, at least 120 x 80); the canvas takes exactly
// that size whatever its grid says, inside a scroll area that keeps it so
// when the window is resized.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <cstdint>

class QScrollArea;

namespace hmi {
class ComboItems;
class OperatorSession;
class ProjectSession;
}

namespace hmi::widgets {

class Canvas;
class Prompter;

class DialogPopup : public QDialog {
    Q_OBJECT

public:
    // `record` is the dialog's record (read, never written). The canvas
    // asks `prompter` for its entry dialogs and checks the widgets' access
    // rights against `operator_session`; its combo boxes keep their run-time
    // items in `combo_items`; its widgets find the features' stores among
    // the parts of `session`; each may be null (no host).
    explicit DialogPopup(const Dict& record, QWidget* parent = nullptr, Prompter* prompter = nullptr,
                         const OperatorSession* operator_session = nullptr, ComboItems* combo_items = nullptr,
                         const ProjectSession* session = nullptr);

    const std::int64_t dialog_id;
    Canvas* const canvas;

signals:
    void write_tag_requested(const QString& tag, const hmi::Value& value);
    void navigate_screen_requested(int screen_id);
    void open_dialog_requested(int dialog_id);
    void recipe_save_requested(const QString& profile, const QString& recipe_id);
    void recipe_load_requested(const QString& profile, const QString& recipe_id);
    void recipe_edit_requested(const QString& profile, bool read_only);

private:
    void _wire_widgets();

    QScrollArea* _scroll = nullptr;
};

}  // namespace hmi::widgets

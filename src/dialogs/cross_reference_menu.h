// The cross-reference entries of a context menu, shared by the diagnosis
// windows and the ladder canvas.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

namespace hmi {

// Appends one entry per distinct non-empty name (first occurrences, in
// order): for one name "Cross Reference '<name>'…", for several a
// "Cross Reference" submenu of "<name>…" entries; a separator first when the
// menu has entries already. Choosing an entry calls open_fn with its name.
// With no name left, or no open_fn, the menu is left as it is. When the
// results window cannot be shown (`available` false) the entries are shown
// disabled with the not-available note.
void add_cross_reference_actions(QMenu* menu, const QStringList& tag_names,
                                 const std::function<void(const QString&)>& open_fn, bool available = true);

}  // namespace hmi

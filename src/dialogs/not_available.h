// What a command, button or menu entry whose feature is not built yet says
// about itself: it is shown disabled with this tooltip, never enabled and
// silent.
#pragma once

#include <QString>

class QAbstractButton;

namespace hmi {

// The control's own tooltip (if any), a blank line, and the note that it is
// not available yet.
QString not_available_tooltip(const QString& own_tooltip);

// Disables the button and adds the note to its tooltip.
void mark_not_available(QAbstractButton* button);

}  // namespace hmi

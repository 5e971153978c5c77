// What a command, button or menu entry whose feature is not built yet says
// about itself: it is shown disabled with this tooltip, never enabled and
// silent. A call that needs such a feature throws FeatureUnavailable rather
// than answer falsely.
#pragma once

#include <QString>

#include <stdexcept>

class QAbstractButton;

namespace hmi {

// The control's own tooltip (if any), a blank line, and the note that it is
// not available yet.
QString not_available_tooltip(const QString& own_tooltip);

// Disables the button and adds the note to its tooltip.
void mark_not_available(QAbstractButton* button);

// What cannot be answered yet because the feature behind it is not part of
// this version. The message ("<feature> is not available in this
// version.") is ready to show.
class FeatureUnavailable : public std::runtime_error {
public:
    explicit FeatureUnavailable(const QString& feature);
};

}  // namespace hmi

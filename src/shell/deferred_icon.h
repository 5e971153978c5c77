// An icon made only when it is first drawn or measured.
//
// Decoding a style's images and recolouring them costs start time; a window
// that never shows a command's button or menu entry (the runtime's, full
// screen) never pays for it. The icon looks exactly like the one `make`
// returns, which it hands every request to once made.
#pragma once

#include <QIcon>

#include <functional>

namespace hmi {

// `make` runs at most once, on the first request that needs pixels or
// sizes. Until then the icon reports itself not null without making it;
// once made, it is null exactly when the made icon is.
QIcon deferred_icon(std::function<QIcon()> make);

}  // namespace hmi

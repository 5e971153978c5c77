// Work a start does not need for its first frame: run on the event loop as
// soon as the paints asked for are done, with no timer delay. A window's
// paint is a low-priority posted event; this work is posted below it. An
// event posted while the loop delivers the posted events goes after all
// that were pending when it began, so the work is posted twice: its first
// delivery posts it again, behind the paint that the same pass asked for
// (the Run-mode switch queued before it asks for the frame that shows it).
#pragma once

#include <functional>

class QObject;

namespace hmi {

// Runs `work` on `context`'s thread after the posted paints; never when
// `context` is destroyed first. Work posted earlier runs first.
void post_after_paints(QObject* context, std::function<void()> work);

}  // namespace hmi

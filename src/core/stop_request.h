// A process-wide "the program is ending" flag that a signal handler may set.
//
// Long work on the GUI thread (building the widgets of a very large screen)
// asks it between slices and gives the rest up, so that control returns to
// the event loop, where the normal close runs. It is set only by a stop
// signal and never cleared: the process is ending.
#pragma once

namespace hmi {

// Async-signal-safe: the stop signal's handler calls it.
void note_stop_requested() noexcept;

// Cheap enough to ask once per widget built.
bool stop_requested() noexcept;

}  // namespace hmi

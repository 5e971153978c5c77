// The pause after a failed login.
//
// Each failed attempt in a row makes the next one wait a little longer (the
// first pause, then twice as long each time, up to the cap); a success starts
// over. It only slows guessing down: an account is never locked, so an
// operator at a panel can always log in with the right password. Held in
// memory, one per open project (a part of its session), and the pause is the
// session's, not one dialog's: every login dialog of the session (Run-mode
// entry and its "Login Required" retries, Switch User) waits until the pause
// that the last failure began has run out, so cancelling a dialog and opening
// a fresh one does not try again sooner. The dialogs wait on a timer, never
// on the GUI thread.
#pragma once

#include "core/clock.h"
#include "runtime/project_session.h"

#include <chrono>
#include <memory>

namespace hmi {

class LoginThrottle : public SessionPart {
public:
    static constexpr std::chrono::milliseconds FIRST_PAUSE{500};
    static constexpr std::chrono::milliseconds MAX_PAUSE{4000};

    explicit LoginThrottle(std::chrono::milliseconds first_pause = FIRST_PAUSE,
                           std::chrono::milliseconds max_pause = MAX_PAUSE,
                           std::shared_ptr<const Clock> clock = Clock::steady());

    // Counts a failed attempt and starts the pause before the next one, which
    // it returns.
    std::chrono::milliseconds record_failure();
    // A successful login: no pause any more.
    void record_success();
    int failures() const { return _failures; }
    // What is left of the pause now (zero once it has run out).
    std::chrono::milliseconds remaining() const;

    // The session's throttle, attached on first use.
    static LoginThrottle& of(ProjectSession& session);

private:
    std::chrono::milliseconds _first;
    std::chrono::milliseconds _max;
    std::shared_ptr<const Clock> _clock;
    int _failures = 0;
    Clock::time_point _pause_ends{};
};

}  // namespace hmi

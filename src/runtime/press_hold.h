// PressHold: how long a momentary press keeps its value before the release
// is written.
//
// A press and a release that both land between two reads of the tag are
// never seen: the soft PLC reads its inputs once per scan, a device's PLC
// sees what the panel wrote only as fast as the panel's writes and its own
// scan go, and a quick tap on Stop would be lost. A momentary button
// therefore holds the pressed value at least one scan period of the logic
// (while it runs) or one poll period of the tag's device, whichever is
// longer, before it writes the release. The release itself always follows.
//
// Each session has one, attached at its construction; widgets reach it
// through their canvas's store lookup. GUI thread only.
#pragma once

#include "runtime/project_session.h"

#include <QString>

#include <chrono>

namespace hmi {

class PressHold : public SessionPart {
public:
    explicit PressHold(ProjectSession& session) : session_(session) {}

    // The least time from the press of `tag` to its release write; zero
    // outside Run mode or when nothing reads the tag in periods.
    std::chrono::milliseconds hold_for(const QString& tag) const;
    // The session's clock, which the press times are taken from.
    const Clock& clock() const;

private:
    ProjectSession& session_;
};

}  // namespace hmi

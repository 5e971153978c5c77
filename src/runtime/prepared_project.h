// A project file read and made ready to open, on whichever thread reads it.
//
// The runtime reads its one project while its window is still being built:
// the read and the tag routes depend on nothing of the window, only on the
// project members the build reads. What only the opener knows, the colour
// picker's current custom colours that a one-canvas document takes, is left
// to the opener on its own thread (fill_custom_colors).
//
// Everything in it is handed over whole once its thread has finished: no
// List or Dict of it is touched by two threads at once. The one exception is
// what a ReadAhead hands over (the first screen and the tag list): the
// opener reads it while the read goes on, and the read leaves it alone
// until the opener is done with it.
#pragma once

#include "project/project_document.h"
#include "runtime/tag_router.h"
#include "runtime/tag_routes.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hmi {

struct PreparedProject {
    ProjectLoad load;
    // The routes of load.document's own tag list, compiled with it.
    std::optional<TagRoutes> tag_routes;
    // The tag cache's entries linked to those routes.
    TagCacheLinks tag_cache_links;
    // Whether the document wants the opener's current custom colours.
    bool wants_custom_colors = false;

    // Puts the opener's custom colours into the document when it wants them
    // (the same list a read on the opener's thread would have put there).
    void fill_custom_colors(const std::function<List()>& current_custom_colors);
};

// What of a file read in parts is handed to the opener's thread as soon as
// it is parsed, while the rest of the file is still read: the opener, which
// only waits meanwhile, works on it there instead of after the read. The
// first screen (its record, from the file's first part, read first) comes
// early, and the tag list once its parts are read: the window builds the
// first screen's widgets, and the features make their views of the tags.
// Each is the value the read goes on with; the read neither reads nor edits
// either again until the opener is done with it (or has not taken it in
// time, when it is withdrawn), so that a step of the read that edits a
// record in place never meets the opener's reading. What the opener makes
// of them is checked against the document later: a step may have changed
// them, or a read that fell back to reading the file whole holds others.
class ReadAhead {
public:
    // The read's thread: the first screen's record and the tag list, as
    // parsed.
    void offer_first_screen(const Value& screen);
    void offer_tags(const List& tags);
    // The read's thread, before any step that may edit them: waits while
    // the opener reads either; an offer not taken yet is withdrawn.
    void settle();
    // The read's thread: the read has ended, read or failed.
    void finish();
    // The opener's thread: waits until the read ends, or until both were
    // used or withdrawn, and runs each use on its value as it is offered (at
    // most once each; an exception of a use ends that use and is not passed
    // on).
    void serve(const std::function<void(const Value&)>& use_first_screen,
               const std::function<void(const List&)>& use_tags);

private:
    enum class State { Waiting, Offered, InUse, Done, Withdrawn };
    struct Slot {
        State state = State::Waiting;
        Value value;  // the handle
        bool open() const { return state == State::Waiting || state == State::Offered; }
    };
    void offer(Slot& slot, const Value& value);
    // Whether nothing more can be offered or used (mutex_ held).
    bool over() const;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    Slot screen_;
    Slot tags_;
    bool finished_ = false;
};

// Reads the project file and compiles its tag routes. Throws what
// read_project_file throws. `parse_pieces`: how many threads read a large
// file (0: as many as there are processors, up to three). `ahead`, when
// given, is offered the first screen and the tag list of a file read in
// parts as soon as each is parsed, and finished when the read returns or
// throws.
PreparedProject prepare_project_file(const QString& path, std::shared_ptr<const ProjectSections> sections,
                                     int parse_pieces = 0, ReadAhead* ahead = nullptr);

}  // namespace hmi

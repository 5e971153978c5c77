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
// a TagsReadAhead's list: the opener reads it while the read goes on, and
// the read leaves it alone until the opener is done with it.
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

// The tag list of a file read in parts, handed to the opener's thread as
// soon as it is parsed, while the rest of the file (the screens, mostly) is
// still read: the opener, which only waits meanwhile, makes its views of the
// tags there instead of after the read. The list is the one the read goes on
// with; the read neither reads nor edits it again until the opener is done
// (or has not taken it in time, when it is withdrawn), so that a step of the
// read that edits a record in place never meets the opener's reading. What
// the opener makes of it is checked against the document's list later: a
// step may have changed it, or a read that fell back to reading the file
// whole holds another.
class TagsReadAhead {
public:
    // The read's thread: the list as parsed.
    void offer(const List& tags);
    // The read's thread, before any step that may edit the list: waits while
    // the opener reads it; an offer not taken yet is withdrawn.
    void settle();
    // The read's thread: the read has ended, read or failed.
    void finish();
    // The opener's thread: waits until the read ends, and runs `use` on the
    // list if it is offered first (at most once; an exception of `use` ends
    // it and is not passed on).
    void serve(const std::function<void(const List&)>& use);

private:
    enum class State { Waiting, Offered, InUse, Done, Withdrawn };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Waiting;  // guarded by mutex_
    bool finished_ = false;         // guarded by mutex_
    List tags_;                     // guarded by mutex_ (the handle)
};

// Reads the project file and compiles its tag routes. Throws what
// read_project_file throws. `parse_pieces`: how many threads read a large
// file (0: as many as there are processors, up to three). `ahead`, when
// given, is offered the tag list of a file read in parts as soon as it is
// parsed, and finished when the read returns or throws.
PreparedProject prepare_project_file(const QString& path, std::shared_ptr<const ProjectSections> sections,
                                     int parse_pieces = 0, TagsReadAhead* ahead = nullptr);

}  // namespace hmi

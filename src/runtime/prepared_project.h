// A project file read and made ready to open, on whichever thread reads it.
//
// The runtime reads its one project while its window is still being built:
// the read and the tag routes depend on nothing of the window, only on the
// project members the build reads. What only the opener knows, the colour
// picker's current custom colours that a one-canvas document takes, is left
// to the opener on its own thread (fill_custom_colors).
//
// Everything in it is handed over whole once its thread has finished: no
// List or Dict of it is touched by two threads at once.
#pragma once

#include "project/project_document.h"
#include "runtime/tag_router.h"
#include "runtime/tag_routes.h"

#include <functional>
#include <memory>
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

// Reads the project file and compiles its tag routes. Throws what
// read_project_file throws. `parse_pieces`: how many threads read a large
// file (0: as many as there are processors, up to three).
PreparedProject prepare_project_file(const QString& path, std::shared_ptr<const ProjectSections> sections,
                                     int parse_pieces = 0);

}  // namespace hmi

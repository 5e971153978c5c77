#include "runtime/prepared_project.h"

namespace hmi {

void PreparedProject::fill_custom_colors(const std::function<List()>& current_custom_colors)
{
    if (!wants_custom_colors)
        return;
    load.document.set(u"custom_colors", current_custom_colors ? current_custom_colors() : List());
    wants_custom_colors = false;
}

PreparedProject prepare_project_file(const QString& path, std::shared_ptr<const ProjectSections> sections)
{
    PreparedProject prepared;
    ProjectLoadOptions options;
    options.sections = std::move(sections);
    // Asked only by a one-canvas document; the opener fills the list in.
    bool wanted = false;
    options.current_custom_colors = [&wanted] {
        wanted = true;
        return List();
    };
    prepared.load = read_project_file(path, options);
    prepared.wants_custom_colors = wanted;
    prepared.tag_routes.emplace(prepared.load.document.tags());
    prepared.tag_cache_links = link_tag_cache(*prepared.tag_routes);
    return prepared;
}

}  // namespace hmi

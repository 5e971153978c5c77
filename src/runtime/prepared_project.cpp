#include "runtime/prepared_project.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace hmi {

void PreparedProject::fill_custom_colors(const std::function<List()>& current_custom_colors)
{
    if (!wants_custom_colors)
        return;
    load.document.set(u"custom_colors", current_custom_colors ? current_custom_colors() : List());
    wants_custom_colors = false;
}

namespace {

// The opener's thread builds its window meanwhile, and the rest of the read
// (the routes, the links) waits for the parse: a large file is read in as
// many parts as there are processors to run them, up to three; a small one,
// whose parse costs less than starting a thread, whole.
int parse_pieces_for(const QString& path)
{
    constexpr qint64 kSplitFrom = 128 * 1024;
    if (QFileInfo(path).size() < kSplitFrom)
        return 1;
    return std::clamp(QThread::idealThreadCount(), 1, 3);
}

}  // namespace

PreparedProject prepare_project_file(const QString& path, std::shared_ptr<const ProjectSections> sections)
{
    PreparedProject prepared;
    ProjectLoadOptions options;
    options.sections = std::move(sections);
    options.parse_pieces = parse_pieces_for(path);
    // Asked only by a one-canvas document; the opener fills the list in.
    bool wanted = false;
    options.current_custom_colors = [&wanted] {
        wanted = true;
        return List();
    };
    // The routes and links need only the tag list: they are compiled on a
    // thread of the parse as soon as the list is parsed, while the rest of
    // the file (the screens, mostly) is parsed on the others.
    std::optional<TagRoutes> early_routes;
    TagCacheLinks early_links;
    options.early_member = QStringLiteral("tags");
    options.on_early_member = [&early_routes, &early_links](const Value& tags) {
        if (!tags.is_list())
            return;
        TagRoutes routes(tags.as_list());
        TagCacheLinks links = link_tag_cache(routes);
        early_routes.emplace(std::move(routes));  // its entries stay where the links point
        early_links = std::move(links);
    };
    prepared.load = read_project_file(path, options);
    prepared.wants_custom_colors = wanted;
    // They hold as compiled when the document kept that very list and no
    // step of the read changed its records (the legacy soft-PLC devices'
    // conversion takes the device off their tags).
    if (early_routes && early_routes->tags().same_object(prepared.load.document.tags()) &&
        prepared.load.soft_plc_migration == SoftPlcMigration::NothingToDo) {
        prepared.tag_routes = std::move(early_routes);
        prepared.tag_cache_links = std::move(early_links);
        return prepared;
    }
    prepared.tag_routes.emplace(prepared.load.document.tags());
    prepared.tag_cache_links = link_tag_cache(*prepared.tag_routes);
    return prepared;
}

}  // namespace hmi

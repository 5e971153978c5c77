#include "runtime/prepared_project.h"

#include "core/background_release.h"
#include "core/dict_changes.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <map>
#include <mutex>

namespace hmi {

void PreparedProject::fill_custom_colors(const std::function<List()>& current_custom_colors)
{
    if (!wants_custom_colors)
        return;
    load.document.set(u"custom_colors", current_custom_colors ? current_custom_colors() : List());
    wants_custom_colors = false;
}

void ReadAhead::offer(Slot& slot, const Value& value)
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (slot.state != State::Waiting)
            return;
        slot.value = value;
        slot.state = State::Offered;
    }
    changed_.notify_all();
}

void ReadAhead::offer_first_screen(const Value& screen)
{
    offer(screen_, screen);
}

void ReadAhead::offer_tags(const List& tags)
{
    offer(tags_, Value(tags));
}

bool ReadAhead::over() const
{
    const auto final = [](const Slot& s) { return s.state == State::Done || s.state == State::Withdrawn; };
    return finished_ || (final(screen_) && final(tags_));
}

void ReadAhead::settle()
{
    std::unique_lock<std::mutex> guard(mutex_);
    for (Slot* s : {&screen_, &tags_})
        if (s->open())
            s->state = State::Withdrawn;
    changed_.notify_all();
    changed_.wait(guard, [this] { return screen_.state != State::InUse && tags_.state != State::InUse; });
    screen_.value = Value();
    tags_.value = Value();
}

void ReadAhead::finish()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
        for (Slot* s : {&screen_, &tags_})
            if (s->open())
                s->state = State::Withdrawn;
    }
    changed_.notify_all();
}

void ReadAhead::serve(const std::function<void(const Value&)>& use_first_screen,
                      const std::function<void(const List&)>& use_tags)
{
    while (true) {
        Slot* slot = nullptr;
        Value value;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            changed_.wait(guard, [this] {
                return over() || screen_.state == State::Offered || tags_.state == State::Offered;
            });
            // The first screen before the tags when both wait: the window
            // shows it, the tags' views serve what comes after.
            slot = screen_.state == State::Offered ? &screen_ : tags_.state == State::Offered ? &tags_ : nullptr;
            if (!slot)
                return;
            slot->state = State::InUse;
            value = slot->value;
        }
        try {
            if (slot == &screen_) {
                if (use_first_screen)
                    use_first_screen(value);
            } else if (use_tags) {
                use_tags(value.as_list());
            }
        } catch (...) {
            // What was made of it is checked later in any case.
        }
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            slot->state = State::Done;
        }
        changed_.notify_all();
    }
}

namespace {

// The opener's thread builds its window meanwhile, and the rest of the read
// (the routes, the links) waits for the parse: a large file is read in as
// many parts as there are processors to run them, up to three; a small one,
// whose parse costs less than starting a thread, whole.
int parse_pieces_for(qint64 file_size, int asked)
{
    constexpr qint64 kSplitFrom = 128 * 1024;
    if (file_size < kSplitFrom)
        return 1;
    return asked > 0 ? asked : std::clamp(QThread::idealThreadCount(), 1, 3);
}

// About as many tags as a file of this size holds when tags are most of it
// (a tag's record takes some 60 to 120 bytes as written): the tables made
// of them get room for that many at once, and grow from there if it is not.
qsizetype tags_expected(qint64 file_size)
{
    return qsizetype(std::min<qint64>(file_size / 64, 4'000'000));
}

}  // namespace

PreparedProject prepare_project_file(const QString& path, std::shared_ptr<const ProjectSections> sections,
                                     int parse_pieces, ReadAhead* ahead)
{
    // The opener's wait ends with the read, whichever way it ends.
    struct Finish {
        ReadAhead* ahead;
        ~Finish()
        {
            if (ahead)
                ahead->finish();
        }
    } finish{ahead};
    PreparedProject prepared;
    ProjectLoadOptions options;
    options.sections = std::move(sections);
    const qint64 file_size = QFileInfo(path).size();
    options.parse_pieces = parse_pieces_for(file_size, parse_pieces);
    // Asked only by a one-canvas document; the opener fills the list in.
    bool wanted = false;
    options.current_custom_colors = [&wanted] {
        wanted = true;
        return List();
    };
    // The routes and links need only the tag list: its records are compiled
    // on the threads of the parse as each part holding them is read, their
    // names indexed and the tag cache linked to them there as well, and the
    // table is joined from those runs on one of the threads as soon as the
    // whole list is read, while the rest of the file (the screens, mostly) is
    // still read on the others.
    std::mutex runs_lock;
    std::map<std::pair<std::size_t, bool>, TagRoutes::Run> runs;  // guarded by runs_lock
    // Once the list is handed over, the runs still to come (and those kept of
    // other lists: a part's opening run is compiled before its list is
    // known) are of no use.
    bool handed_over = false;  // guarded by runs_lock
    // One thread indexes a run while another links one. What a run of
    // another list leaves in them is told apart when they are taken.
    std::mutex index_lock, links_lock;
    TagRoutes::RunIndex run_index(tags_expected(file_size));  // guarded by index_lock
    RunLinks run_links(tags_expected(file_size));             // guarded by links_lock
    const auto add_run = [&](const TagRoutes::Run& compiled, bool add) {
        {
            const std::lock_guard<std::mutex> guard(index_lock);
            add ? run_index.add(compiled) : run_index.remove(compiled);
        }
        const std::lock_guard<std::mutex> guard(links_lock);
        add ? run_links.add(compiled) : run_links.remove(compiled);
    };
    std::optional<TagRoutes> early_routes;
    TagCacheLinks early_links;
    RecordStamps early_stamps;
    options.early_member.key = QStringLiteral("tags");
    options.early_member.on_run = [&](const SplitRun& run, const std::vector<Value>& items) {
        {
            const std::lock_guard<std::mutex> guard(runs_lock);
            if (handed_over)
                return;
        }
        // The entries keep their places from here on: the run's vector
        // moves into the map and then the table, its entries do not.
        TagRoutes::Run compiled = TagRoutes::compile_run(items);
        add_run(compiled, true);
        const std::lock_guard<std::mutex> guard(runs_lock);
        if (handed_over || runs.contains({run.part, run.head})) {
            add_run(compiled, false);  // too late to be of use
            return;
        }
        runs.emplace(std::pair{run.part, run.head}, std::move(compiled));
    };
    options.early_member.on_member = [&](const Value& tags, const std::vector<SplitRun>& from) {
        if (!tags.is_list())
            return;
        std::vector<TagRoutes::Run> compiled;
        std::map<std::pair<std::size_t, bool>, TagRoutes::Run> unused;
        {
            const std::lock_guard<std::mutex> guard(runs_lock);
            for (const SplitRun& r : from) {
                const auto it = runs.find({r.part, r.head});
                if (it == runs.end())
                    break;
                compiled.push_back(std::move(it->second));
                runs.erase(it);
            }
            handed_over = true;
            unused.swap(runs);
        }
        // The names and links of runs of other lists are taken back before
        // those runs are freed.
        for (const auto& [key, run] : unused)
            add_run(run, false);
        unused.clear();
        // The records as compiled: a step of the read that edits one in
        // place keeps the list's identity but not its record's change count.
        RecordStamps stamps;
        TagRoutes routes;
        {
            // A run still being compiled when the list was handed over may
            // be added meanwhile: the join then finds more names than entries.
            const std::lock_guard<std::mutex> guard(index_lock);
            routes.join(tags.as_list(), compiled, stamps, &run_index);  // compiles the list whole when the runs are not all there
        }
        TagCacheLinks links;
        {
            const std::lock_guard<std::mutex> guard(links_lock);
            links = run_links.take(routes);
        }
        if (!links_fit(links, routes))
            links = link_tag_cache(routes);
        early_routes.emplace(std::move(routes));  // its entries stay where the links point
        early_links = std::move(links);
        early_stamps = std::move(stamps);
        // Done with the list here: the opener may read it while the rest of
        // the file is read.
        if (ahead)
            ahead->offer_tags(tags.as_list());
    };
    if (ahead) {
        // The window builds the first screen while the rest is read.
        options.early_member.first_key = QStringLiteral("screens");
        options.early_member.on_first = [ahead](const Value& screen) { ahead->offer_first_screen(screen); };
        options.parsed = [ahead] { ahead->settle(); };
    }
    prepared.load = read_project_file(path, options);
    prepared.wants_custom_colors = wanted;
    // They hold as compiled when the document kept that very list and no
    // step of the read changed its records (the legacy soft-PLC devices'
    // conversion takes the device off their tags; a section's own step may
    // edit a record in place).
    const List& tags = prepared.load.document.tags();
    const bool as_compiled = early_routes && early_routes->tags().same_object(tags) &&
                             prepared.load.soft_plc_migration == SoftPlcMigration::NothingToDo &&
                             records_unchanged(tags, early_stamps);
    // The stamps hold a handle on every record: dropped off the path to the
    // window, which waits for this read.
    release_later(std::make_shared<RecordStamps>(std::move(early_stamps)));
    if (as_compiled) {
        prepared.tag_routes = std::move(early_routes);
        prepared.tag_cache_links = std::move(early_links);
        return prepared;
    }
    prepared.tag_routes.emplace(prepared.load.document.tags());
    prepared.tag_cache_links = link_tag_cache(*prepared.tag_routes);
    return prepared;
}

}  // namespace hmi

// A project file read and its tag routes compiled on a worker thread, then
// opened on this one: the same document and routes as a read here gives.
#include "runtime/prepared_project.h"

#include "core/json.h"
#include "project/project_document.h"
#include "runtime/project_session.h"

#include "route_facts.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::PreparedProject;
using hmi::Value;

// `pieces`: the threads that read a large file (0: as the runtime chooses,
// which on a machine of one processor reads it whole).
hmi::PreparedProject prepare_on_worker(const QString& path, int pieces = 0)
{
    return std::async(std::launch::async, [&path, pieces] { return hmi::prepare_project_file(path, nullptr, pieces); })
        .get();
}

List some_tags()
{
    return List{
        Value(Dict{{"name", Value("Word")}, {"data_type", Value("INT")}, {"plc_address", Value("HR:7")}}),
        Value(Dict{{"name", Value("Word.B3")}, {"bit_of_tag", Value("Word")}, {"bit_index", Value(3)}}),
        Value(Dict{{"name", Value("Mem")}, {"internal", Value(true)}, {"initial_value", Value(5)}}),
    };
}

TEST(PreparedProject, SessionTakesTheRoutesCompiledWithTheDocument)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Line.hmi");
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"tags", some_tags());
    hmi::save_project_file(path, doc);

    PreparedProject prepared = prepare_on_worker(path);
    EXPECT_FALSE(prepared.wants_custom_colors);
    ASSERT_TRUE(prepared.tag_routes);
    const QStringList facts = hmi::test::route_facts(*prepared.tag_routes);
    EXPECT_EQ(facts, hmi::test::route_facts(hmi::TagRoutes(prepared.load.document.tags())));
    EXPECT_EQ(prepared.tag_routes->resolve_tag_address(QStringLiteral("Word.B3")), QStringLiteral("HR:7"));

    // Routes of the document's own list are taken as they are; routes of
    // any other list are compiled again from the document's.
    for (const bool own_list : {true, false}) {
        PreparedProject p = prepare_on_worker(path);
        if (!own_list)
            p.tag_routes.emplace(List{Value(Dict{{"name", Value("Stale")}})});
        const hmi::RoutedTag* compiled = p.tag_routes->entries().first();
        hmi::ProjectSessionOptions options;
        options.tag_routes = std::move(p.tag_routes);
        options.tag_cache_links = std::move(p.tag_cache_links);
        hmi::ProjectSession session(std::move(p.load.document), std::move(options));
        const hmi::TagRoutes& routes = session.router().routes();
        EXPECT_EQ(routes.entries().first() == compiled, own_list);
        // The cache's entries point at the routes taken, linked ahead or not.
        for (const hmi::RoutedTag& t : routes.entries())
            EXPECT_EQ(session.tag_cache().find_entry(t.name)->route, &t) << t.name.toStdString();
        EXPECT_EQ(hmi::test::route_facts(routes), facts);
        EXPECT_TRUE(routes.tags().same_object(session.document().tags()));
        EXPECT_EQ(session.write_tag(QStringLiteral("Mem"), Value(5)).ok(), true);
        EXPECT_EQ(session.tag_cache().value(QStringLiteral("Mem")), Value(5));
    }
}

// A one-canvas document takes the opener's custom colours, which only the
// opener's thread may ask for: the worker leaves them to it.
TEST(PreparedProject, OneCanvasDocumentGetsTheOpenersCustomColours)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Canvas.hmi");
    ASSERT_TRUE(hmi::test::write_file(path, R"({"widgets": [], "grid_size": 10})"));
    const List colours{Value("#112233"), Value("#445566")};

    hmi::ProjectLoadOptions here;
    here.current_custom_colors = [&] { return colours; };
    const hmi::ProjectLoad read_here = hmi::read_project_file(path, here);

    PreparedProject prepared = prepare_on_worker(path);
    EXPECT_TRUE(prepared.wants_custom_colors);
    int asked = 0;
    prepared.fill_custom_colors([&] {
        ++asked;
        return colours;
    });
    prepared.fill_custom_colors([&] {
        ++asked;
        return List();
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(hmi::project_document_bytes(prepared.load.document), hmi::project_document_bytes(read_here.document));
}

// Everything a read hands over, as comparable text: the document as written,
// its load's warnings and migration, the routes, and the cache's links
// (each entry linked to its own route of those routes).
QStringList handed_over(const hmi::ProjectLoad& load, bool wants_colours, const hmi::TagRoutes& routes,
                        const hmi::TagCacheLinks& links)
{
    QStringList out{QString::fromUtf8(hmi::project_document_bytes(load.document)),
                    load.format_compat_warning.value_or(QStringLiteral("no warning")),
                    QString::number(int(load.soft_plc_migration)),
                    QString::number(load.document.newer_format),
                    QString::number(wants_colours)};
    out << load.warnings << load.document.extra_members.keys() << hmi::test::route_facts(routes);
    out << QStringLiteral("routes of the document's list: %1").arg(routes.tags().same_object(load.document.tags()));
    out << QStringLiteral("links: %1 of %2, at the routes: %3")
               .arg(links.entries.size())
               .arg(links.count)
               .arg(links.first == routes.entries().first());
    for (const hmi::RoutedTag& t : routes.entries()) {
        const auto it = links.entries.constFind(t.name);
        if (it == links.entries.cend() || it->route != &t)
            out << QStringLiteral("%1 is not linked to its route").arg(t.name);
    }
    return out;
}

// The worker's read beside the same steps done one after the other here.
QStringList read_in_steps(const QString& path)
{
    try {
        bool wants = false;
        hmi::ProjectLoadOptions options;
        options.current_custom_colors = [&wants] {
            wants = true;
            return List();
        };
        const hmi::ProjectLoad load = hmi::read_project_file(path, options);
        const hmi::TagRoutes routes(load.document.tags());
        return handed_over(load, wants, routes, hmi::link_tag_cache(routes));
    } catch (const hmi::ProjectFileError& e) {
        return {QStringLiteral("error: ") + QString::fromUtf8(e.what())};
    }
}

// `ahead`: with an opener's read-ahead that nobody serves (its offers are
// withdrawn), as the runtime reads: the file's first part is read first.
QStringList read_on_worker(const QString& path, bool ahead = false)
{
    try {
        hmi::ReadAhead unserved;
        const PreparedProject p =
            ahead ? std::async(std::launch::async,
                               [&] { return hmi::prepare_project_file(path, nullptr, 3, &unserved); })
                        .get()
                  : prepare_on_worker(path, 3);
        if (!p.tag_routes)
            return {QStringLiteral("no routes")};
        return handed_over(p.load, p.wants_custom_colors, *p.tag_routes, p.tag_cache_links);
    } catch (const hmi::ProjectFileError& e) {
        return {QStringLiteral("error: ") + QString::fromUtf8(e.what())};
    }
}

// Large enough that the worker reads it in parts.
List many_tags(int count, const char* prefix)
{
    List tags = some_tags();
    // A bit tag whose source word comes in a later part of the file.
    tags.append(Value(Dict{{"name", Value("Ahead.B2")},
                           {"bit_of_tag", Value(QStringLiteral("%1%2").arg(QLatin1StringView(prefix)).arg(count - 9))},
                           {"bit_index", Value(2)}}));
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1%2").arg(QLatin1StringView(prefix)).arg(i % (count - 7));
        tags.append(Value(Dict{{"name", Value(name)},
                               {"data_type", Value(i % 3 ? "INT" : "BOOL")},
                               {"plc_address", Value(QStringLiteral("HR:%1").arg(i))},
                               {"device_id", Value(i % 5 ? Value() : Value("D7"))}}));
    }
    tags.append(Value(Dict{{"name", Value("Loop")}, {"bit_of_tag", Value("Loop")}, {"bit_index", Value(1)}}));
    return tags;
}

List many_screens(int count)
{
    List screens;
    for (int s = 0; s < count; ++s) {
        List widgets;
        for (int i = 0; i < 12; ++i)
            widgets.append(Value(Dict{{"type", Value("Gauge")}, {"x", Value(i)}, {"tag_name", Value("T\u00e9")}}));
        screens.append(Value(Dict{{"screen_id", Value(s + 1)},
                                  {"name", Value(QStringLiteral("Screen %1").arg(s + 1))},
                                  {"canvas", Value(Dict{{"widgets", Value(widgets)}})}}));
    }
    return screens;
}

// The same file with a legacy soft-PLC device: once the tags are read, the
// read takes the device off their records, in place.
QByteArray with_legacy_soft_plc(const QByteArray& written)
{
    Dict legacy = hmi::json_parse(written).as_dict();
    legacy.set(QStringLiteral("device_io_modules"),
               List{Value(Dict{{"device_id", Value("D7")}, {"protocol", Value("soft_plc")},
                               {"imported_tags", Value(List{Value("Tag1")})}})});
    legacy.set(QStringLiteral("plc_connection"), Dict());
    return hmi::json_dump(Value(legacy), 2);
}

TEST(PreparedProject, WorkersReadHandsOverWhatTheStepsGive)
{
    QTemporaryDir dir;
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"tags", many_tags(1500, "Tag"));
    doc.set(u"screens", many_screens(150));
    doc.extra_members.set(QStringLiteral("future_records"), Value(many_tags(300, "F")));
    const QByteArray written = hmi::project_document_bytes(doc);

    // The same members with the tags first, as another tool may write them.
    Dict reordered = hmi::json_parse(written).as_dict();
    Dict tags_first{{QStringLiteral("tags"), reordered.take(u"tags")}};
    tags_first.update(reordered);
    Dict newer = hmi::json_parse(written).as_dict();
    newer.set(QStringLiteral("version"), Value(99));
    Dict no_tags = hmi::json_parse(written).as_dict();
    no_tags.remove(u"tags");
    Dict canvas{{QStringLiteral("widgets"), many_screens(200)}, {QStringLiteral("grid_size"), Value(10)}};
    // No name twice: the cache's links are made beside the table's index.
    Dict unique = hmi::json_parse(written).as_dict();
    List unique_tags = some_tags();
    for (int i = 0; i < 1500; ++i)
        unique_tags.append(Value(Dict{{"name", Value(QStringLiteral("U%1").arg(i))},
                                      {"plc_address", Value(QStringLiteral("HR:%1").arg(i))},
                                      {"internal", Value(i % 7 == 0)}}));
    unique.set(QStringLiteral("tags"), Value(unique_tags));

    const std::vector<std::pair<const char*, QByteArray>> files{
        {"as written", written},
        {"no name twice", hmi::json_dump(Value(unique), 2)},
        {"tags first", hmi::json_dump(Value(tags_first), 2)},
        {"tags first, one line", hmi::json_dump(Value(tags_first), -1)},
        {"legacy soft-PLC device", with_legacy_soft_plc(written)},
        {"newer format", hmi::json_dump(Value(newer), 2)},
        {"no tags", hmi::json_dump(Value(no_tags), 2)},
        {"one canvas", hmi::json_dump(Value(canvas), 2)},
        {"tags twice", QByteArray(written).insert(4, "\"tags\": [\n    {\"name\": \"Early\"}\n  ],\n  ")},
        {"cut in the screens", written.left(written.indexOf("\"masters\"") / 2)},
        {"cut in the tags", written.left(written.indexOf("\"security\"") - 300)},
        {"cut at the end", written.chopped(1)},
        {"a stray comma", QByteArray(written).insert(written.indexOf("\"Tag900\"") - 6, ",")},
        {"a bad byte", QByteArray(written).insert(written.indexOf("\"Tag1200\""), "\xC3")},
        {"tags not records", QByteArray(written).replace(written.indexOf("{", written.indexOf("\"tags\"")), 1, "7, {")},
        {"screens not a list", QByteArray(written).replace("\"screens\": [", "\"screens\": [[").replace("\n  ],\n  \"masters\"", "]\n  ],\n  \"masters\"")},
        {"a list", hmi::json_dump(Value(many_screens(80)), 2)},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = dir.filePath(QStringLiteral("%1.hmi").arg(QLatin1StringView(name)));
        ASSERT_TRUE(hmi::test::write_file(path, bytes));
        const QStringList steps = read_in_steps(path);
        EXPECT_EQ(read_on_worker(path), steps) << name;
        EXPECT_EQ(read_on_worker(path), steps) << name << " (again)";
        EXPECT_EQ(read_on_worker(path, /*ahead=*/true), steps) << name << " (read ahead)";
    }
}

// The tags of each record naming device `id`.
int naming_device(const List& tags, const char* id)
{
    int count = 0;
    for (const Value& t : tags)
        count += t.is_dict() && t.as_dict().get(u"device_id") == Value(id) ? 1 : 0;
    return count;
}

TEST(PreparedProject, FirstScreenAndTagListReadAheadAreTheDocumentsAndTheReadLeavesThemToTheirReader)
{
    QTemporaryDir dir;
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"tags", many_tags(1500, "Tag"));
    doc.set(u"screens", many_screens(150));
    const QByteArray written = hmi::project_document_bytes(doc);
    hmi::ProjectDocument small = hmi::blank_project(List());
    small.set(u"tags", some_tags());

    struct Case {
        const char* name;
        QByteArray bytes;
        bool offered;      // the list is handed over ahead of the rest
        bool read_edits;   // a step of the read edits its records afterwards
    };
    const std::vector<Case> cases{
        {"as written", written, true, false},
        {"legacy soft-PLC device", with_legacy_soft_plc(written), true, true},
        {"small, read whole", hmi::project_document_bytes(small), false, false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.hmi").arg(QLatin1StringView(c.name)));
        ASSERT_TRUE(hmi::test::write_file(path, c.bytes));
        std::optional<List> seen;
        std::optional<Value> first_screen;
        bool screen_had_master_id = true;
        int naming_d7 = -1;
        bool read_waited = false;
        std::optional<PreparedProject> prepared;
        // The offer is taken only by an opener that is there before the rest
        // of the file is read; on a loaded machine this thread may come too
        // late, and the read goes on without it: it tries again.
        for (int attempt = 0; attempt < 50 && (attempt == 0 || (c.offered && (!seen || !first_screen))); ++attempt) {
            hmi::ReadAhead ahead;
            seen.reset();
            first_screen.reset();
            std::future<PreparedProject> read =
                std::async(std::launch::async, [&] { return hmi::prepare_project_file(path, nullptr, 3, &ahead); });
            ahead.serve(
                [&](const Value& screen) {
                    first_screen = screen;
                    // The read's own completion of the screens comes after.
                    screen_had_master_id = screen.as_dict().contains(u"master_id");
                },
                [&](const List& tags) {
                    // The read does not end while the list is read here,
                    // however long that takes.
                    read_waited = read.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
                    seen = tags;
                    naming_d7 = naming_device(tags, "D7");
                });
            prepared = read.get();
        }
        ASSERT_EQ(seen.has_value(), c.offered) << c.name;
        if (!c.offered) {
            EXPECT_FALSE(first_screen) << c.name;
            continue;
        }
        // The first screen is the document's own, seen as parsed.
        ASSERT_TRUE(first_screen) << c.name;
        EXPECT_TRUE(first_screen->same_object(prepared->load.document.screens()[0])) << c.name;
        EXPECT_FALSE(screen_had_master_id) << c.name;
        EXPECT_TRUE(first_screen->as_dict().contains(u"master_id")) << c.name;
        EXPECT_TRUE(read_waited) << c.name;
        const List& kept = prepared->load.document.tags();
        EXPECT_TRUE(seen->same_object(kept)) << c.name;
        // Seen as parsed: the read's own edit came after.
        EXPECT_EQ(naming_d7, 300) << c.name;
        EXPECT_EQ(naming_device(kept, "D7"), c.read_edits ? 0 : 300) << c.name;
    }

    // An opener that comes to it only after the read has ended is offered
    // nothing, and does not wait.
    hmi::ReadAhead late;
    (void)hmi::prepare_project_file(dir.filePath(QStringLiteral("as written.hmi")), nullptr, 3, &late);
    bool used = false;
    late.serve([&](const Value&) { used = true; }, [&](const List&) { used = true; });
    EXPECT_FALSE(used);
}

}  // namespace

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

#include <future>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::PreparedProject;
using hmi::Value;

hmi::PreparedProject prepare_on_worker(const QString& path)
{
    return std::async(std::launch::async, &hmi::prepare_project_file, path,
                      std::shared_ptr<const hmi::ProjectSections>())
        .get();
}

List some_tags()
{
    return List{
        Value(Dict{{"name", Value("Word")}, {"data_type", Value("INT")}, {"plc_address", Value("HR:7")}}),
        Value(Dict{{"name", Value("Word.B3")}, {"bit_of_tag", Value("Word")}, {"bit_index", Value(3)}}),
        Value(Dict{{"name", Value("Mem")}, {"internal", Value(true)}}),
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
        const hmi::RoutedTag* compiled = p.tag_routes->entries().data();
        hmi::ProjectSessionOptions options;
        options.tag_routes = std::move(p.tag_routes);
        options.tag_cache_links = std::move(p.tag_cache_links);
        hmi::ProjectSession session(std::move(p.load.document), std::move(options));
        const hmi::TagRoutes& routes = session.router().routes();
        EXPECT_EQ(routes.entries().data() == compiled, own_list);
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

}  // namespace

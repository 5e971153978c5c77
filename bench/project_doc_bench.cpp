// Project load and save of a large project (200 screens of 150 widgets,
// 20,000 tags): the document read beside json_parse of the same bytes, and
// two general-purpose DOM parsers (rapidjson, nlohmann::json) on them too,
// all in the same run.
//
//   build/release/bin/project_doc_bench [repetitions]

#include "project/project_document.h"

#include "core/background_release.h"
#include "core/json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace hmi;

namespace {

constexpr int SCREENS = 200;
constexpr int WIDGETS_PER_SCREEN = 150;
constexpr int TAGS = 20000;

Dict widget(int screen, int i)
{
    static const char* const types[] = {"label", "numeric_display", "push_button", "indicator", "gauge"};
    return Dict{
        {QStringLiteral("type"), types[i % 5]},
        {QStringLiteral("widget_id"), screen * 1000 + i},
        {QStringLiteral("x"), (i % 15) * 35},
        {QStringLiteral("y"), (i / 15) * 25},
        {QStringLiteral("w"), 70},
        {QStringLiteral("h"), 50},
        {QStringLiteral("tag"), QStringLiteral("Line%1.Tag%2").arg(screen % 20).arg(i)},
        {QStringLiteral("text"), QStringLiteral("Value %1 \u00b0C").arg(i)},
        {QStringLiteral("font_size"), 10},
        {QStringLiteral("color"), QStringLiteral("#202020")},
        {QStringLiteral("bg_color"), QStringLiteral("#f0f0f0")},
        {QStringLiteral("decimals"), 2},
        {QStringLiteral("min"), 0.0},
        {QStringLiteral("max"), 100.5 + i},
        {QStringLiteral("visible"), true},
        {QStringLiteral("access_groups"), List{Value("Operators"), Value("Admins")}},
        {QStringLiteral("states"), List{Dict{{QStringLiteral("value"), 0}, {QStringLiteral("color"), QStringLiteral("#ff0000")}},
                                        Dict{{QStringLiteral("value"), 1}, {QStringLiteral("color"), QStringLiteral("#00ff00")}}}},
    };
}

ProjectDocument big_project()
{
    ProjectDocument doc = blank_project(List());
    List screens;
    List tags;
    for (int s = 0; s < SCREENS; ++s) {
        List widgets;
        for (int i = 0; i < WIDGETS_PER_SCREEN; ++i)
            widgets.append(widget(s, i));
        screens.append(Dict{
            {QStringLiteral("screen_id"), s + 1},
            {QStringLiteral("name"), QStringLiteral("Screen %1").arg(s + 1)},
            {QStringLiteral("canvas"), Dict{{QStringLiteral("zone_cols"), 21}, {QStringLiteral("widgets"), widgets}}},
            {QStringLiteral("master_id"), Value()},
        });
    }
    for (int t = 0; t < TAGS; ++t) {
        tags.append(Dict{
            {QStringLiteral("name"), QStringLiteral("Line%1.Tag%2").arg(t % 20).arg(t)},
            {QStringLiteral("data_type"), t % 3 ? QStringLiteral("REAL") : QStringLiteral("BOOL")},
            {QStringLiteral("plc_address"), QStringLiteral("DB1.DBD%1").arg(t * 4)},
            {QStringLiteral("array_dim"), 1},
            {QStringLiteral("description"), QStringLiteral("Measured value %1").arg(t)},
            {QStringLiteral("initial_value"), 0.0},
            {QStringLiteral("retain"), false},
        });
    }
    doc.set(u"screens", screens);
    doc.set(u"tags", tags);
    return doc;
}

// Best wall time of each piece of work over `reps` rounds, in milliseconds.
// The pieces take turns within a round, so a busy machine slows them alike,
// and each round starts with the next piece: which piece runs first (on the
// memory the previous round freed) changes its time by up to a fifth.
std::vector<double> best_of(int reps, const std::vector<std::function<void()>>& work)
{
    std::vector<double> best(work.size(), 1e300);
    for (int r = 0; r < reps; ++r) {
        for (std::size_t i = 0; i < work.size(); ++i) {
            const std::size_t w = (i + std::size_t(r)) % work.size();
            const auto t0 = std::chrono::steady_clock::now();
            work[w]();
            best[w] = std::min(best[w],
                               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            // A document replaced above is dropped in the background; that
            // work is let finish outside the timing, so it never slows the
            // next piece (ours or a baseline).
            wait_released();
        }
    }
    return best;
}

void row(const char* what, double ms, double base_ms = 0.0)
{
    if (base_ms > 0.0)
        std::printf("  %-46s %8.1f ms   %5.2fx\n", what, ms, ms / base_ms);
    else
        std::printf("  %-46s %8.1f ms\n", what, ms);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const QByteArray bytes = project_document_bytes(big_project());
    std::printf("project: %d screens x %d widgets, %d tags, %.1f MB; best of %d\n", SCREENS, WIDGETS_PER_SCREEN,
                TAGS, bytes.size() / 1e6, reps);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Big.hmi"));
    std::size_t sink = 0;

    // Reading: the document read (parse, every section read, completed and
    // converted; no screen laid out) beside a bare parse of the same bytes
    // by our reader and by two general-purpose DOM parsers.
    // Each result is kept until the next round replaces it: the document
    // and our bare parse hand their previous tree to the background, as
    // reopening a project does (what dropping on the spot costs is timed
    // below); the other parsers free theirs then and there.
    std::optional<ProjectDocument> loaded;
    Value parsed_value;
    nlohmann::json n_doc;
    rapidjson::Document r_doc;
    const std::vector<double> read = best_of(reps, {
        [&] { loaded = load_project_document(bytes, path).document; },
        [&] { release_later(std::exchange(parsed_value, json_parse(bytes))); },
        [&] {
            r_doc.Parse<rapidjson::kParseNanAndInfFlag>(bytes.constData(), std::size_t(bytes.size()));
            sink += r_doc.MemberCount();
        },
        [&] { n_doc = nlohmann::json::parse(bytes.begin(), bytes.end()); },
    });

    // Freeing: what dropping a read tree costs where it is done at once
    // (json_parse's result, and rapidjson's document), beside handing a
    // whole document to the background. Each piece reads its tree first,
    // untimed.
    double drop_value = 1e300, drop_rapidjson = 1e300, drop_document = 1e300;
    for (int r = 0; r < reps; ++r) {
        auto timed = [](double* best, auto&& drop) {
            const auto t0 = std::chrono::steady_clock::now();
            drop();
            *best = std::min(*best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            wait_released();
        };
        {
            Value v = json_parse(bytes);
            timed(&drop_value, [&] { v = Value(); });
        }
        {
            auto d = std::make_unique<rapidjson::Document>();
            d->Parse<rapidjson::kParseNanAndInfFlag>(bytes.constData(), std::size_t(bytes.size()));
            timed(&drop_rapidjson, [&] { d.reset(); });
        }
        {
            std::optional<ProjectDocument> d = load_project_document(bytes, path).document;
            timed(&drop_document, [&] { d.reset(); });
        }
    }

    // Writing: the document's bytes beside our writer on the parsed value and
    // the two others writing their DOMs with an indent of 2, ASCII only.
    const Value parsed = json_parse(bytes);
    const std::vector<double> write = best_of(reps, {
        [&] { sink += project_document_bytes(*loaded).size(); },
        [&] { sink += json_dump(parsed, 2).size(); },
        [&] {
            rapidjson::StringBuffer out;
            rapidjson::PrettyWriter<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> writer(out);
            writer.SetIndent(' ', 2);
            r_doc.Accept(writer);
            sink += out.GetSize();
        },
        [&] { sink += n_doc.dump(2, ' ', true).size(); },
    });
    const std::vector<double> file = best_of(reps, {
        [&] { save_project_file(path, *loaded); },
        [&] { sink += read_project_file(path).document.screens().size(); },
    });

    if (project_document_bytes(*loaded) != bytes) {
        std::fprintf(stderr, "round trip changed the document\n");
        return 1;
    }

    std::printf("read (ratio to json_parse of the same bytes):\n");
    row("load_project_document", read[0], read[1]);
    row("json_parse (our reader)", read[1], read[1]);
    row("rapidjson Document::Parse", read[2], read[1]);
    row("nlohmann::json::parse", read[3], read[1]);
    std::printf("read and drop (ratio to rapidjson's parse and drop):\n");
    row("load_project_document (old one dropped behind)", read[0], read[2] + drop_rapidjson);
    row("json_parse + drop on the caller's thread", read[1] + drop_value, read[2] + drop_rapidjson);
    row("rapidjson Document::Parse + drop", read[2] + drop_rapidjson, read[2] + drop_rapidjson);
    row("drop: json_parse's tree, on the caller", drop_value);
    row("drop: a whole ProjectDocument (handed over)", drop_document);
    row("drop: rapidjson document", drop_rapidjson);
    std::printf("write (ratio to json_dump of the same value):\n");
    row("project_document_bytes", write[0], write[1]);
    row("json_dump (our writer, indent 2)", write[1], write[1]);
    row("rapidjson PrettyWriter (indent 2, ASCII)", write[2], write[1]);
    row("nlohmann dump (indent 2, ASCII)", write[3], write[1]);
    std::printf("files:\n");
    row("save_project_file (bytes + QSaveFile)", file[0]);
    row("read_project_file (file + load)", file[1]);
    std::printf("document read / json_parse %.2f (target 1.5 or less)\n", read[0] / read[1]);
    std::printf("document read and drop / rapidjson parse and drop %.2f (target 1.5 or less)   [%zu]\n",
                read[0] / (read[2] + drop_rapidjson), sink % 10);
    return 0;
}

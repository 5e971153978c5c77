// A read-only canvas over a running soft PLC: the routine generated from the
// canvas's own records runs in the engine on the virtual clock, and after
// each scan the canvas's colours follow the engine (each coil lit exactly
// when the engine's output variable is true), energised paths drawn green.
#include "core/json.h"
#include "dialogs/prompter.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/engine/engine.h"
#include "logic/engine/sim_clock.h"
#include "logic/st/st_library.h"
#include "widgets/ladder/ladder_canvas.h"
#include "widgets/ladder/ladder_furniture.h"
#include "widgets/ladder/ladder_style.h"
#include "widgets/ladder/rung_widget.h"

#include <QApplication>
#include <QGraphicsView>
#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

int green_pixels(const QImage& img)
{
    const QRgb on = QColor(C_LIVE_ON).rgb();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == on;
    return n;
}

// Whether the picture has `color` within one pixel of `at`.
bool has_near(const QImage& img, QPoint at, const QColor& color)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (img.valid(p) && img.pixel(p) == color.rgb())
                return true;
        }
    return false;
}

// Tag values read in place; `stored` counts the stores (and the moves).
struct Table : logic::ladder::LiveTagTable {
    QHash<QString, Value> values;
    std::uint64_t stored = 0;
    const Value* find(const QString& tag) const override
    {
        const auto it = values.constFind(tag);
        return it == values.constEnd() ? nullptr : &*it;
    }
    std::uint64_t moves() const override { return stored; }
    std::uint64_t stores() const override { return stored; }
};

TEST(LadderCanvasLive, ColoursFollowTheRunningEngine)
{
    const Dict routine = json_parse(QByteArray(R"({"name": "Pump", "rungs": [
        {"comment": "", "condition": {"type": "series", "items": [
            {"type": "contact", "op": "XIC", "tag": "Start"}, {"type": "contact", "op": "XIO", "tag": "Stop"}]},
         "outputs": [{"type": "coil", "op": "OTE", "tag": "Run"}]},
        {"comment": "", "condition": {"type": "series", "items": [
            {"type": "parallel", "items": [{"type": "series", "items": [{"type": "contact", "tag": "Run"}]},
                                           {"type": "series", "items": [{"type": "compare", "tag1": "Level",
                                                                         "opr": ">=", "tag2": "80"}]}]}]},
         "outputs": [{"type": "timer", "fb_type": "TON", "instance": "Delay", "preset_ms": 200}]},
        {"comment": "", "condition": {"type": "series", "items": [{"type": "fb_bit", "instance": "Delay"}]},
         "outputs": [{"type": "coil", "op": "OTE", "tag": "Alarm"}]}]})"))
                              .as_dict();
    const QString source = logic::codegen::generate_st(routine);
    Dict b;
    for (const auto& [path, tag] : logic::codegen::build_var_bindings(routine))
        b.set(path, tag);
    logic::VirtualClock clock;
    logic::LogicEngine engine;
    const Value main(Dict{{u"name"_s, Value(u"Main"_s)}, {u"source"_s, Value(source)}, {u"is_main"_s, Value(true)},
                          {u"var_bindings"_s, Value(b)}, {u"enabled"_s, Value(true)}});
    ASSERT_EQ(engine.load(List{main}, List()), QStringList()) << source.toStdString();
    QHash<QString, Value> tags;
    logic::FunctionTagIo io([&tags](const QString& t) { return tags.value(t); },
                            [&tags](const QString& t, const Value& v) { tags.insert(t, v); });

    RecordingPrompter prompter;
    LadderCanvas canvas(routine, prompter, {}, {}, true, [&tags](const QString& t) { return tags.value(t); });
    canvas.resize(900, 400);
    canvas.show();
    QApplication::processEvents();
    const struct {
        bool start, stop;
        int level;
        double advance;
    } steps[] = {{false, false, 0, 0.1}, {true, false, 0, 0.3}, {true, false, 0, 0.1}, {false, true, 90, 0.0},
                 {false, false, 10, 0.0}};
    int lit_max = 0;
    QImage brightest;
    for (const auto& s : steps) {
        tags.insert(u"Start"_s, Value(s.start));
        tags.insert(u"Stop"_s, Value(s.stop));
        tags.insert(u"Level"_s, Value(double(s.level)));
        engine.tick(io);
        ASSERT_TRUE(engine.last_errors().empty()) << engine.last_errors();
        const logic::LogicSnapshot snap = engine.snapshot();
        canvas.refresh_live(&snap);
        const auto var = [&snap](const char* name) {
            const logic::StValue* v = snap.find(QString::fromUtf8(name));
            return v && logic::truth(*v);
        };
        const std::vector<RungWidget*>& rw = canvas.rung_widgets();
        EXPECT_EQ(rw[0]->outputs_column()->output_widgets()[0]->live(), tags.value(u"Run"_s).truthy());
        EXPECT_EQ(rw[0]->arrow()->live(), var("Run"));
        EXPECT_EQ(rw[1]->arrow()->live(), var("Run") || s.level >= 80);
        EXPECT_EQ(rw[1]->outputs_column()->output_widgets()[0]->live(), var("Delay") && [&] {
            const logic::StValue* d = snap.find(u"Delay"_s);
            return logic::truth(d->as_block().member(d->as_block().find_member(u"Q")));
        }());
        EXPECT_EQ(rw[2]->arrow()->live(), rw[1]->outputs_column()->output_widgets()[0]->live());
        QApplication::processEvents();
        const QImage frame = canvas.view()->grab().toImage();
        const int lit = green_pixels(frame);
        // Probes on each rung's wire into its outputs, where the view shows it
        // (the tree sits at the scene's origin, unzoomed): green exactly when
        // the rung is energised.
        for (std::size_t r = 0; r < rw.size(); ++r) {
            SCOPED_TRACE("rung " + std::to_string(r + 1));
            const WireArrowWidget* arrow = rw[r]->arrow();
            const QPoint probe = arrow->mapTo(canvas.content(), QPoint(WireArrowWidget::W / 2 - 3,
                                                                       arrow->height() - SYMBOL_H / 2));
            EXPECT_EQ(has_near(frame, probe, QColor(C_LIVE_ON)), arrow->live());
        }
        if (rw[0]->arrow()->live() || rw[1]->arrow()->live()) {
            EXPECT_GT(lit, 0);
        }
        if (lit > lit_max)
            brightest = frame;
        lit_max = std::max(lit_max, lit);
        clock.advance(s.advance);
    }
    EXPECT_GT(lit_max, 0);
    // LADDER_LIVE_SHOT=<file.png> keeps the frame with the most energised
    // wire for a look (run under Xvfb with QT_QPA_PLATFORM=xcb for a real
    // window's picture).
    if (const QByteArray shot = qgetenv("LADDER_LIVE_SHOT"); !shot.isEmpty())
        brightest.save(QString::fromLocal8Bit(shot));
}

// A table read in place takes the reader's place while it is set; the rung
// follows a stored value, and the reader again once the table is unset.
TEST(LadderCanvasLive, TagsReadInPlaceFromATable)
{
    Table table;
    RecordingPrompter prompter;
    const Dict routine = json_parse(QByteArray(R"({"rungs": [{"condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIC", "tag": "A"}]}, "outputs": [{"type": "coil", "tag": "Y"}]}]})"))
                             .as_dict();
    LadderCanvas canvas(routine, prompter, {}, {}, true, [](const QString&) { return Value(false); });
    const logic::LogicSnapshot snap;
    RungWidget* rw = canvas.rung_widgets()[0];
    canvas.set_live_tag_table(&table);
    canvas.refresh_live(&snap);
    EXPECT_FALSE(rw->arrow()->live());
    table.values.insert(u"A"_s, Value(true));
    table.values.insert(u"Y"_s, Value(true));
    ++table.stored;
    canvas.refresh_live(&snap);
    EXPECT_TRUE(rw->arrow()->live());
    EXPECT_TRUE(rw->outputs_column()->output_widgets()[0]->live());
    canvas.set_live_tag_table(nullptr);
    canvas.refresh_live(&snap);
    EXPECT_FALSE(rw->arrow()->live());
    EXPECT_FALSE(rw->outputs_column()->output_widgets()[0]->live());
}

// A canvas kept across scans leaves a rung alone when nothing it reads moved:
// after every step it must show what a canvas built for that step shows.
// Steps change a stored value, only a block member in the snapshot (no
// store), the snapshot object, the table (same count), or nothing at all.
TEST(LadderCanvasLive, KeptPassesShowWhatAFreshCanvasShows)
{
    Table one, other;
    // A snapshot with a TON "T1" whose Q is `q`.
    const auto snapshot_with = [](bool q) {
        logic::Ref<logic::FbInstance> fb = logic::Library::standard().create_block(u"TON"_s);
        fb->set_member(fb->find_member(u"Q"), logic::StValue::from_bool(q));
        std::vector<std::pair<QString, logic::StValue>> entries;
        entries.emplace_back(u"T1"_s, logic::StValue::from_block(std::move(fb)));
        return logic::LogicSnapshot(std::move(entries));
    };
    const Dict routine = json_parse(QByteArray(R"({"rungs": [
        {"condition": {"type": "series", "items": [{"type": "contact", "tag": "A"},
                                                   {"type": "fb_bit", "instance": "T1"}]},
         "outputs": [{"type": "coil", "tag": "Y"}]},
        {"condition": {"type": "series", "items": [{"type": "compare", "tag1": "N", "opr": ">", "tag2": "3"}]},
         "outputs": [{"type": "timer", "instance": "T1", "preset_ms": 100}]}]})"))
                             .as_dict();
    const auto states = [](const LadderCanvas& c) {
        std::vector<bool> out;
        for (RungWidget* rw : c.rung_widgets()) {
            out.push_back(rw->arrow()->live());
            for (QWidget* w : rw->single_row()->child_widgets())
                out.push_back(qobject_cast<LeafElementWidget*>(w)->live());
            for (OutputElementWidget* o : rw->outputs_column()->output_widgets())
                out.push_back(o->live());
        }
        return out;
    };
    RecordingPrompter prompter;
    LadderCanvas kept(routine, prompter, {}, {}, true, [](const QString&) { return Value(); });
    const logic::LogicSnapshot q_off = snapshot_with(false), q_on = snapshot_with(true);
    const logic::LogicSnapshot q_on_again = snapshot_with(true);
    const struct {
        const char* name;
        Table* table;
        const logic::LogicSnapshot* snapshot;
        std::function<void()> change;
    } steps[] = {
        {"first pass", &one, &q_off, [] {}},
        {"A stored", &one, &q_off, [&one] { one.values.insert(u"A"_s, Value(true)); ++one.stored; }},
        {"nothing moved", &one, &q_off, [] {}},
        {"only a block member moved", &one, &q_on, [] {}},
        {"the same members in another snapshot", &one, &q_on_again, [] {}},
        {"N stored", &one, &q_on_again, [&one] { one.values.insert(u"N"_s, Value(5)); ++one.stored; }},
        {"another table, same count", &other, &q_on_again, [&other, &one] { other.stored = one.stored; }},
        {"no snapshot", &other, nullptr, [] {}},
        {"A stored in the other table, the member on", &other, &q_on,
         [&other] { other.values.insert(u"A"_s, Value(true)); ++other.stored; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        kept.set_live_tag_table(step.table);
        kept.refresh_live(step.snapshot);
        LadderCanvas fresh(routine, prompter, {}, {}, true, [](const QString&) { return Value(); });
        fresh.set_live_tag_table(step.table);
        fresh.refresh_live(step.snapshot);
        EXPECT_EQ(states(kept), states(fresh));
        fresh.set_live_tag_table(nullptr);
    }
    kept.set_live_tag_table(nullptr);
}

}  // namespace
}  // namespace hmi::widgets::ladder

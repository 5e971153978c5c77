// Loading layouts, the master layer, undo and the canvas file.
#include "support/canvas_fixture.h"

#include "core/json.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace hmi::widgets::test {
namespace {

using CanvasLayout = CanvasTest;

// A layout in the form the canvas writes: geometry that rounds differently at
// every zoom (halves, thirds), a widget type this version does not build with
// keys of its own, a font size of 1, a widget without a font size, a group,
// two P&ID symbols with a pipe.
const char* const kLayout = R"({
  "zone_cols": 12,
  "zone_rows": 9,
  "zone_w": 35,
  "zone_h": 25,
  "auto_display_sizing": true,
  "manual_scale": 1.25,
  "background_color": "#203040",
  "widgets": [
    {"type": "PushButton", "widget_id": "aa000000000000000000000000000001", "group_id": "g1",
     "x": 101, "y": 7, "w": 33, "h": 21, "label": "Start \u00e9", "font_size": 9},
    {"type": "Indicator", "widget_id": "aa000000000000000000000000000002", "group_id": "g1",
     "x": 5, "y": 100.66666666666667, "w": 120.5, "h": 80, "font_size": 1},
    {"type": "FancyFutureWidget", "widget_id": "aa000000000000000000000000000003",
     "x": 13.5, "y": 22, "w": 41, "h": 41, "colour_map": [1, 2.0, "x"], "nested": {"a": null}},
    {"type": "PIDSymbolWidget", "widget_id": "aa000000000000000000000000000004",
     "x": 300, "y": 40, "w": 100, "h": 100, "label": "P-1", "font_size": 10},
    {"type": "PIDSymbolWidget", "widget_id": "aa000000000000000000000000000005",
     "x": 500, "y": 40, "w": 100, "h": 100, "label": "T-1", "font_size": 10}
  ],
  "connections": [
    {"from_id": "aa000000000000000000000000000004", "to_id": "aa000000000000000000000000000005",
     "color": "#94a3b8", "width": 4}
  ]
})";

Dict layout()
{
    return json_parse(QByteArray(kLayout)).as_dict();
}

// As text, so a failure shows the lines that differ.
std::string dumped(const Dict& d)
{
    return json_dump(Value(d), 2).toStdString();
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(CanvasLayout, ALayoutComesBackUnchangedAtEveryZoom)
{
    // The canonical form: what the canvas writes at zoom 1.
    canvas.load_dict(layout());
    const std::string reference = dumped(canvas.to_dict());
    const Dict master{{QStringLiteral("widgets"), layout().get(u"widgets")}};
    canvas.load_master(master);
    const std::string master_reference = dumped(canvas.save_master());
    QTemporaryDir dir;
    const QString reference_file = dir.filePath(QStringLiteral("reference.json"));
    canvas.save_to_file(reference_file);
    EXPECT_EQ(file_bytes(reference_file).toStdString(), reference);
    // The stored numbers as given: thirds, halves and the kinds of numbers.
    EXPECT_NE(reference.find("\"y\": 100.66666666666667"), std::string::npos) << reference;
    EXPECT_NE(reference.find("\"x\": 13.5"), std::string::npos);
    EXPECT_NE(reference.find("\"x\": 101,"), std::string::npos);
    EXPECT_NE(reference.find("\"colour_map\": [\n"), std::string::npos);

    for (const double z : {1.5, 0.5, 0.25}) {
        SCOPED_TRACE(z);
        // Loaded at the zoom, on a shown canvas and on one shown only later
        // (the widgets' deferred move and resize events arrive then).
        for (const bool shown_first : {true, false}) {
            Canvas c;
            if (shown_first)
                c.show();
            c._set_zoom(z);
            c.load_dict(layout());
            c.load_master(master);
            c.show();
            QCoreApplication::processEvents();
            EXPECT_EQ(dumped(c.to_dict()), reference);
            EXPECT_EQ(dumped(c.save_master()), master_reference);
            const QString file = dir.filePath(QStringLiteral("at-%1-%2.json").arg(z).arg(shown_first));
            c.save_to_file(file);
            EXPECT_EQ(file_bytes(file).toStdString(), reference);
        }
        // Loaded at zoom 1, zoomed, saved.
        Canvas c;
        c.show();
        c.load_dict(layout());
        c._set_zoom(z);
        EXPECT_EQ(dumped(c.to_dict()), reference);
    }

    // The live pixels follow the zoom: x 101 at 1.5 is 151.5, to the even 152.
    Canvas c;
    c.show();
    c._set_zoom(1.5);
    c.load_dict(layout());
    EXPECT_EQ(c.widgets()[0]->x(), 152);
    EXPECT_EQ(c.zone_w, 52);  // 52.5 to the even 52
    EXPECT_EQ(c.zone_h, 38);  // 37.5 to the even 38
    c._set_zoom(0.5);
    EXPECT_EQ(c.widgets()[1]->x(), 2);  // 2.5 to the even 2
}

TEST_F(CanvasLayout, LoadReplacesTheScreenLayerWithoutAnEditOrAnUndoStep)
{
    TestWidget* old = add();
    QPointer<HMIWidget> old_guard = old;
    canvas.set_master_edit_mode(true);
    TestWidget* m = add();
    canvas.set_master_edit_mode(false);
    canvas._select_with_modifiers(old, Qt::NoModifier);
    const qsizetype states = canvas.undo_stack().size();
    clear_log();

    const LayoutLoadReport report = canvas.load_dict(layout());
    EXPECT_EQ(report.skipped_connections, 0);
    EXPECT_EQ(modified, 0);  // a screen switch is no edit of the project
    EXPECT_EQ(canvas.undo_stack().size(), states);
    EXPECT_TRUE(selected_signals.empty());
    EXPECT_TRUE(canvas.selected_widgets().isEmpty());
    EXPECT_FALSE(old->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old_guard.isNull());

    // Records in order, first lowest; unknown types as placeholders keeping
    // their records; the master layer untouched and above the screen layer.
    ASSERT_EQ(canvas.widgets().size(), 5);
    EXPECT_EQ(canvas.widgets()[2]->typeName(), QStringLiteral("FancyFutureWidget"));
    EXPECT_EQ(canvas.master_widgets(), QList<HMIWidget*>{m});
    EXPECT_EQ(canvas.children().last(), m);
    QList<HMIWidget*> stacked;  // the canvas's children, lowest first
    for (QObject* child : canvas.children()) {
        if (auto* w = qobject_cast<HMIWidget*>(child); w && w != m)
            stacked.append(w);
    }
    EXPECT_EQ(stacked, canvas.widgets());
    EXPECT_EQ(canvas.zone_cols, 12);
    EXPECT_TRUE(canvas.auto_display_sizing);
    EXPECT_EQ(canvas.manual_scale, 1.25);
    EXPECT_EQ(canvas.background_color, QStringLiteral("#203040"));
    EXPECT_EQ(canvas.connections().size(), 1);
    // The records are copies.
    const Dict data = layout();
    canvas.load_dict(data);
    EXPECT_FALSE(canvas.connections()[0].as_dict().same_object(data.get(u"connections").as_list()[0].as_dict()));

    // The host records the loaded state.
    canvas.save_snapshot();
    EXPECT_EQ(canvas.undo_stack().size(), states + 1);

    // An empty record gives the defaults.
    canvas.load_dict(Dict());
    EXPECT_EQ(dumped(canvas.to_dict()), dumped(Canvas().to_dict()));
}

TEST_F(CanvasLayout, BadRecordsAndValues)
{
    canvas.load_dict(layout());
    const std::string before = dumped(canvas.to_dict());
    const QList<HMIWidget*> widgets = canvas.widgets();
    const QObjectList children = canvas.children();

    // A widget entry that is no record, or a member of the wrong kind: an
    // error, and the canvas is left whole.
    for (const char* bad : {R"({"zone_cols": 3, "widgets": [{"type": "Gauge"}, 7]})",
                            R"({"background_color": "#000000", "widgets": {"type": "Gauge"}})",
                            R"({"connections": "none"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(canvas.load_dict(json_parse(QByteArray(bad)).as_dict()), std::runtime_error);
        EXPECT_EQ(canvas.widgets(), widgets);
        EXPECT_EQ(canvas.children(), children);  // nothing built is left behind
        EXPECT_EQ(dumped(canvas.to_dict()), before);
        EXPECT_FALSE(canvas.undoing());
    }

    // Grid values of 0 or less, or no numbers, count as absent; pipes that
    // name no two ids are left out and counted for the host to report.
    const LayoutLoadReport report = canvas.load_dict(json_parse(QByteArray(R"({
        "zone_cols": 0, "zone_rows": -2, "zone_w": 0, "zone_h": "wide",
        "connections": [{"from_id": "a"}, 5, {"from_id": "a", "to_id": "b"}, {"to_id": "b"}]})"))
                                                         .as_dict());
    EXPECT_EQ(report.skipped_connections, 3);
    EXPECT_EQ(canvas.connections().size(), 1);
    const Dict d = canvas.to_dict();
    EXPECT_EQ(d.get(u"zone_cols"), Value(21));
    EXPECT_EQ(d.get(u"zone_rows"), Value(17));
    EXPECT_EQ(d.get(u"zone_w"), Value(35));
    EXPECT_EQ(d.get(u"zone_h"), Value(25));
    canvas.repaint();  // a grid from such a record paints
    // Values the Part takes as they are: a zone of 1 logical pixel at 0.25.
    canvas._set_zoom(0.25);
    canvas.load_dict(json_parse(QByteArray(R"({"zone_w": 1, "zone_h": 1})")).as_dict());
    canvas.show_zones = true;
    canvas.repaint();
    EXPECT_EQ(canvas.to_dict().get(u"zone_w"), Value(1));
}

// The screen layer's widgets among the canvas's children (the built ahead
// ones included), lowest first.
QList<HMIWidget*> screen_children(const Canvas& canvas)
{
    QList<HMIWidget*> out;
    for (QObject* child : canvas.children())
        if (auto* w = qobject_cast<HMIWidget*>(child); w && !canvas.master_widgets().contains(w))
            out.append(w);
    return out;
}

TEST_F(CanvasLayout, WidgetsBuiltAheadAreTakenOnlyForTheirListAsItWas)
{
    canvas.load_dict(layout());
    const std::string reference = dumped(canvas.to_dict());

    struct Case {
        const char* name;
        bool taken;
        // Between the build ahead and the load: what the load is given.
        std::function<Dict(Canvas&, const Dict& built_from)> between;
    };
    const std::vector<Case> cases{
        {"the same list, untouched", true, [](Canvas&, const Dict& d) { return d; }},
        {"a record edited in place, deep inside", false,
         [](Canvas&, const Dict& d) {
             Dict nested = d.get(u"widgets").as_list()[2].as_dict().get(u"nested").as_dict();
             nested.set(QStringLiteral("a"), Value(7));
             return d;
         }},
        {"a label edited in place", false,
         [](Canvas&, const Dict& d) {
             Dict button = d.get(u"widgets").as_list()[0].as_dict();
             button.set(QStringLiteral("label"), Value("Stop"));
             return d;
         }},
        {"an equal copy of the list", false, [](Canvas&, const Dict& d) { return d.deep_copy(); }},
        {"another zoom", false,
         [](Canvas& c, const Dict& d) {
             c._set_zoom(1.5);
             return d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas._set_zoom(1.0);
        canvas.load_dict(Dict());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const Dict data = layout();
        canvas.prebuild(data);
        const QList<HMIWidget*> ahead = screen_children(canvas);
        ASSERT_EQ(ahead.size(), 5);
        // Built hidden and styled, and nothing of the layer yet.
        for (HMIWidget* w : ahead) {
            EXPECT_FALSE(w->isVisibleTo(&canvas));
            EXPECT_TRUE(w->testAttribute(Qt::WA_WState_Polished));
        }
        EXPECT_TRUE(canvas.widgets().isEmpty());

        const Dict given = c.between(canvas, data);
        canvas.load_dict(given);
        // Taken whole, or freed: no widget of the build ahead is left over.
        EXPECT_EQ(screen_children(canvas), canvas.widgets());
        EXPECT_EQ(canvas.widgets() == ahead, c.taken);
        if (c.taken) {
            EXPECT_EQ(dumped(canvas.to_dict()), reference);
        } else {
            // What the load was given, as a load without a build ahead
            // gives it.
            Canvas plain;
            plain._set_zoom(canvas.zoom());
            plain.load_dict(given);
            EXPECT_EQ(dumped(canvas.to_dict()), dumped(plain.to_dict()));
        }
    }

    // A build ahead that no load takes is freed with the canvas, or by the
    // next load of another layout.
    {
        Canvas other;
        other.prebuild(layout());
        EXPECT_EQ(screen_children(other).size(), 5);
    }
    canvas.prebuild(layout());
    canvas.load_dict(Dict());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen_children(canvas).isEmpty());
}

TEST_F(CanvasLayout, UndoRestoresTheScreenLayerAndMarksTheEdit)
{
    canvas.load_dict(layout());
    canvas.save_snapshot();
    const std::string loaded = dumped(canvas.to_dict());
    TestWidget* extra = add();
    canvas.align_widgets(QStringLiteral("left"));  // nothing selected: no step
    canvas.remove_widget(canvas.widgets()[0]);
    ASSERT_EQ(canvas.undo_stack().size(), 3);
    clear_log();

    canvas.undo();
    EXPECT_EQ(canvas.undo_stack().size(), 2);
    EXPECT_EQ(canvas.widgets().size(), 6);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(selected_signals, std::vector<HMIWidget*>{nullptr});
    EXPECT_NE(canvas.widgets().last(), extra);  // new objects
    EXPECT_EQ(canvas.widgets().last()->widget_id, extra->widget_id);
    canvas.undo();
    EXPECT_EQ(dumped(canvas.to_dict()), loaded);
    EXPECT_EQ(canvas.undo_stack().size(), 1);
    EXPECT_FALSE(canvas.can_undo());
    clear_log();
    canvas.undo();  // one state: nothing
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(selected_signals.empty());
    EXPECT_FALSE(canvas.undoing());

    // An undo back to an empty screen is an edit too.
    add();
    clear_log();
    canvas.load_dict(Dict());
    canvas.set_undo_stack({Dict(), canvas.to_dict()});
    add();
    canvas.undo();
    EXPECT_TRUE(canvas.widgets().isEmpty());
    EXPECT_EQ(modified, 2);  // the add, then the undo
}

TEST_F(CanvasLayout, MasterLayerRoundTripAndEditing)
{
    canvas.load_dict(layout());
    canvas.save_snapshot();
    const QList<HMIWidget*> screen = canvas.widgets();
    canvas._set_zoom(2.0);
    const Dict master = json_parse(QByteArray(R"({"zone_cols": 4, "widgets": [
        {"type": "StaticLabel", "widget_id": "aa000000000000000000000000000001", "x": 101, "y": 7, "w": 60, "h": 20},
        {"type": "Gauge", "widget_id": "bb000000000000000000000000000002", "x": 200, "y": 7, "w": 60, "h": 20}
    ]})"))
                            .as_dict();
    clear_log();
    canvas.load_master(master);
    EXPECT_EQ(modified, 0);
    ASSERT_EQ(canvas.master_widgets().size(), 2);
    // Ids as recorded, even one a screen widget has; only the widgets read.
    EXPECT_EQ(canvas.master_widgets()[0]->widget_id, QStringLiteral("aa000000000000000000000000000001"));
    EXPECT_EQ(canvas.zone_cols, 12);
    EXPECT_EQ(canvas.master_widgets()[0]->x(), 202);
    EXPECT_EQ(canvas.widgets(), screen);
    EXPECT_EQ(canvas.save_master().keys(), QStringList{QStringLiteral("widgets")});
    EXPECT_EQ(canvas.save_master().get(u"widgets").as_list()[0].as_dict().get(u"x"), Value(101));

    // Editing the master: screen widgets hidden, undo disabled (it would
    // restore the hidden screen layer).
    canvas.set_master_edit_mode(true);
    EXPECT_FALSE(screen[0]->isVisible());
    HMIWidget* m0 = canvas.master_widgets()[0];
    canvas._select_with_modifiers(m0, Qt::NoModifier);
    m0->move(300, 300);
    canvas.save_snapshot();  // master edits record nothing
    EXPECT_FALSE(canvas.can_undo());
    canvas.undo();
    EXPECT_EQ(canvas.widgets(), screen);
    EXPECT_EQ(canvas.save_master().get(u"widgets").as_list()[0].as_dict().get(u"x"), Value(150.0));

    // Clearing the master drops the selection and a pipe anchor on it.
    CanvasTestAccess::set_connect_from(canvas, m0);
    clear_log();
    canvas.clear_master();
    EXPECT_TRUE(canvas.master_widgets().isEmpty());
    EXPECT_TRUE(canvas.selected_widgets().isEmpty());
    EXPECT_EQ(selected_signals, std::vector<HMIWidget*>{nullptr});
    EXPECT_EQ(canvas.connect_from(), nullptr);
    EXPECT_EQ(canvas.widgets(), screen);
    canvas.set_master_edit_mode(false);
    EXPECT_TRUE(screen[0]->isVisible());

    // A bad master record leaves the master layer whole.
    canvas.load_master(master);
    const QList<HMIWidget*> masters = canvas.master_widgets();
    EXPECT_THROW(canvas.load_master(json_parse(QByteArray(R"({"widgets": [1]})")).as_dict()), std::runtime_error);
    EXPECT_EQ(canvas.master_widgets(), masters);
}

TEST_F(CanvasLayout, CanvasFile)
{
    canvas.load_dict(layout());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.json"));
    canvas.save_to_file(path);
    const QByteArray bytes = file_bytes(path);
    EXPECT_TRUE(bytes.contains(R"("label": "Start \u00e9")"));  // pure ASCII
    EXPECT_FALSE(bytes.endsWith('\n'));

    Canvas other;
    int marks = 0;
    QObject::connect(&other, &Canvas::modified, &other, [&] { ++marks; });
    other.load_from_file(path);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(other.widgets()[0]->widget_label, QStringLiteral("Start \u00e9"));
    EXPECT_EQ(dumped(other.to_dict()), dumped(canvas.to_dict()));

    // Unreadable files and texts change nothing and mark nothing.
    QFile junk(dir.filePath(QStringLiteral("junk.json")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{not json");
    junk.close();
    EXPECT_THROW(other.load_from_file(junk.fileName()), std::runtime_error);
    EXPECT_THROW(other.load_from_file(dir.filePath(QStringLiteral("missing.json"))), std::runtime_error);
    EXPECT_THROW(other.save_to_file(dir.filePath(QStringLiteral("no/such/folder/x.json"))), std::runtime_error);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(other.widgets().size(), 5);
}

}  // namespace
}  // namespace hmi::widgets::test

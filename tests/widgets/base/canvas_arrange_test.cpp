// Zoom, alignment and stacking order.
#include "support/canvas_fixture.h"

#include <QWheelEvent>

namespace hmi::widgets::test {
namespace {

using CanvasZoom = CanvasTest;
using CanvasArrange = CanvasTest;

void wheel(Canvas& c, int delta_y, Qt::KeyboardModifiers mods, bool* accepted = nullptr)
{
    QWheelEvent ev(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, delta_y), Qt::NoButton, mods,
                   Qt::NoScrollPhase, false);
    ev.setAccepted(false);
    QCoreApplication::sendEvent(&c, &ev);
    if (accepted)
        *accepted = ev.isAccepted();
}

TEST_F(CanvasZoom, ClampsStepsAndRelaysFromLogicalValues)
{
    std::vector<double> zooms;
    QObject::connect(&canvas, &Canvas::zoom_changed, &canvas, [&](double z) { zooms.push_back(z); });
    TestWidget* w = add({100, 40}, {}, {100, 40});
    w->set_font_size(12);
    TestWidget* narrow = add({7, 5}, {}, {2, 40});
    canvas.set_master_edit_mode(true);
    TestWidget* m = add({40, 40}, {}, {100, 40});
    canvas.set_master_edit_mode(false);
    clear_log();
    const qsizetype states = canvas.undo_stack().size();

    canvas._set_zoom(1.004);  // within 0.005: nothing
    EXPECT_TRUE(zooms.empty());
    canvas._set_zoom(0.1);
    EXPECT_EQ(zooms, std::vector<double>{0.25});
    // Zones have a floor of 10 pixels, widgets of 1 (and their own minimum
    // size), fonts of 1; halves go to even.
    EXPECT_EQ(canvas.zone_w, 10);  // 8.75
    EXPECT_EQ(canvas.zone_h, 10);  // 6.25
    EXPECT_EQ(canvas.size(), QSize(40 + 21 * 10, 26 + 17 * 10).expandedTo(QSize(600, 400)));
    EXPECT_EQ(w->geometry(), QRect(25, 10, 25, 10));
    EXPECT_EQ(w->font_size(), 3);
    EXPECT_EQ(narrow->pos(), QPoint(2, 1));  // 1.75 and 1.25
    EXPECT_EQ(m->pos(), QPoint(10, 10));  // the master layer too
    canvas._set_zoom(5.0);
    EXPECT_EQ(zooms.back(), 4.0);
    EXPECT_EQ(w->font_size(), 48);
    w->set_logical_font_size(40);
    canvas._set_zoom(2.0);
    canvas._set_zoom(4.0);
    EXPECT_EQ(w->font_size(), 96);  // 160, capped
    // No edit, no undo step; logical values untouched.
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(canvas.undo_stack().size(), states);
    EXPECT_EQ(w->logical_x(), Value(100.0));
    EXPECT_EQ(w->logical_w(), Value(100.0));

    // Wheel: one step per event, Ctrl in Edit mode only, accepted at the limit.
    canvas._set_zoom(1.0);
    zooms.clear();
    bool accepted = false;
    for (int i = 0; i < 10; ++i)
        wheel(canvas, 120, Qt::ControlModifier, &accepted);
    EXPECT_EQ(canvas.zoom(), 4.0);
    wheel(canvas, 360, Qt::ControlModifier, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(zooms.size(), 10u);
    for (int i = 0; i < 10; ++i)
        wheel(canvas, -120, Qt::ControlModifier);
    EXPECT_NEAR(canvas.zoom(), 0.989, 0.001);  // not 1.0: the first step in was clamped
    wheel(canvas, 0, Qt::ControlModifier);  // sideways zooms out
    EXPECT_NEAR(canvas.zoom(), 0.989 / 1.15, 0.001);
    const double before = canvas.zoom();
    wheel(canvas, 120, Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);
    canvas.set_edit_mode(false);
    wheel(canvas, 120, Qt::ControlModifier, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(canvas.zoom(), before);
    EXPECT_EQ(w->logical_x(), Value(100.0));
    EXPECT_EQ(m->logical_x(), Value(40.0));
}

TEST_F(CanvasArrange, AlignmentTable)
{
    struct Case {
        const char* direction;
        std::vector<QRect> before;  // selection order
        std::vector<int> expected;  // x (or y for vertical directions) after
    };
    const std::vector<Case> cases = {
        {"left", {{10, 0, 40, 10}, {100, 0, 20, 10}}, {10, 10}},
        {"right", {{10, 0, 40, 10}, {100, 0, 20, 10}}, {80, 100}},
        {"top", {{0, 30, 10, 40}, {0, 90, 10, 20}}, {30, 30}},
        {"bottom", {{0, 30, 10, 40}, {0, 90, 10, 20}}, {70, 90}},
        // Bounding box 10..111, C = 60.5: 45.5 to even 46, 45, 44.5 to even 44.
        {"center_h", {{10, 0, 30, 10}, {80, 0, 31, 10}, {20, 0, 32, 10}}, {46, 45, 44}},
        {"center_v", {{0, 10, 10, 30}, {0, 80, 10, 31}, {0, 20, 10, 32}}, {46, 45, 44}},
        {"space_h", {{10, 0, 40, 10}, {100, 0, 20, 10}, {200, 0, 60, 10}}, {10, 115, 200}},
        // Gap 40.5: the running positions round, not the gap.
        {"space_h", {{0, 0, 10, 10}, {50, 0, 10, 10}, {101, 0, 10, 10}}, {0, 50, 101}},
        // Ordered by centre: the wide first widget comes second.
        {"space_h", {{0, 0, 300, 10}, {100, 0, 10, 10}, {400, 0, 10, 10}}, {105, 100, 400}},
        // Strong overlap: a negative gap, nothing clamped.
        {"space_h", {{0, 0, 10, 10}, {0, 0, 100, 10}, {0, 0, 100, 10}}, {0, -45, 0}},
        {"space_v", {{0, 10, 10, 40}, {0, 100, 10, 20}, {0, 200, 10, 60}}, {10, 115, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        canvas.load_dict(Dict());
        QList<HMIWidget*> ws;
        for (const QRect& r : c.before) {
            auto* w = new TestWidget;
            w->setMinimumSize(1, 1);
            canvas.add_widget(w);
            w->setGeometry(r);
            ws.append(w);
        }
        canvas._set_selection(ws);
        clear_log();
        const qsizetype states = canvas.undo_stack().size();
        canvas.align_widgets(QString::fromLatin1(c.direction));
        const bool vertical = QByteArray(c.direction).endsWith("_v") || QByteArray(c.direction) == "top" ||
                              QByteArray(c.direction) == "bottom";
        std::vector<int> got;
        for (qsizetype i = 0; i < ws.size(); ++i) {
            got.push_back(vertical ? ws[i]->y() : ws[i]->x());
            // The other coordinate stays.
            EXPECT_EQ(vertical ? ws[i]->x() : ws[i]->y(), vertical ? c.before[i].x() : c.before[i].y());
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(modified, 1);
        EXPECT_EQ(canvas.undo_stack().size(), states + 1);
    }

    // Too few widgets: nothing at all. Already aligned: still an edit.
    canvas.load_dict(Dict());
    TestWidget* a = add({10, 10});
    TestWidget* b = add({10, 60});
    canvas._set_selection({a});
    clear_log();
    canvas.align_widgets(QStringLiteral("left"));
    canvas._set_selection({a, b});
    canvas.align_widgets(QStringLiteral("space_h"));
    EXPECT_EQ(modified, 0);
    canvas.align_widgets(QStringLiteral("left"));
    EXPECT_EQ(modified, 1);

    // At zoom 2 the widget records its logical position itself.
    canvas._set_zoom(2.0);
    b->move(150, b->y());
    a->move(100, a->y());
    canvas.align_widgets(QStringLiteral("left"));
    EXPECT_EQ(b->x(), 100);
    EXPECT_EQ(b->logical_x(), Value(50.0));
}

TEST_F(CanvasArrange, ReorderTable)
{
    struct Case {
        const char* action;
        QString targets;   // letters of the layer A, B, C, D
        QString expected;  // bottom to top
    };
    const std::vector<Case> cases = {
        {"front", "AC", "BDAC"},   {"back", "BD", "BDAC"},     {"forward", "BC", "ADBC"},
        {"forward", "CD", "ABDC"}, {"forward", "D", "ABCD"},   {"backward", "AB", "BACD"},
        {"backward", "BC", "BCAD"}, {"backward", "A", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.targets.toStdString());
        canvas.load_dict(Dict());
        QHash<QChar, HMIWidget*> by_name;
        for (const QChar name : QStringLiteral("ABCD")) {
            TestWidget* w = add();
            w->widget_label = name;
            by_name.insert(name, w);
        }
        QList<HMIWidget*> targets;
        for (const QChar t : c.targets)
            targets.append(by_name[t]);
        clear_log();
        canvas.reorder_widgets(targets, QString::fromLatin1(c.action));
        QString order;
        for (const HMIWidget* w : canvas.widgets())
            order += w->widget_label;
        EXPECT_EQ(order, c.expected);
        // Restacked, an edit and an undo step, also when nothing moved.
        EXPECT_EQ(modified, 1);
        QString stacked;
        for (const QObject* o : canvas.children()) {
            if (const auto* w = qobject_cast<const HMIWidget*>(o); w && canvas.widgets().contains(w))
                stacked += w->widget_label;
        }
        EXPECT_EQ(stacked, c.expected);
    }

    // The layer of the first widget given; the master layer stays on top; the
    // stored order is the list order.
    canvas.load_dict(Dict());
    TestWidget* s1 = add();
    TestWidget* s2 = add();
    canvas.set_master_edit_mode(true);
    TestWidget* m1 = add();
    canvas.set_master_edit_mode(false);
    canvas.reorder_widgets({m1, s1}, QStringLiteral("back"));
    EXPECT_EQ(canvas.widgets(), (QList<HMIWidget*>{s1, s2}));
    canvas.reorder_widgets({s1}, QStringLiteral("front"));
    EXPECT_EQ(canvas.children().last(), m1);
    EXPECT_EQ(canvas.to_dict().get(u"widgets").as_list()[1].as_dict().get(u"widget_id"), Value(s1->widget_id));
    clear_log();
    canvas.reorder_widgets({}, QStringLiteral("front"));
    canvas.reorder_widgets({new TestWidget(&canvas)}, QStringLiteral("front"));
    EXPECT_EQ(modified, 0);

    // A widget added to the screen joins below the master layer.
    TestWidget* s3 = add();
    EXPECT_EQ(canvas.children().indexOf(s3) + 1, canvas.children().indexOf(m1));
    EXPECT_EQ(canvas.widgets().last(), s3);
}

}  // namespace
}  // namespace hmi::widgets::test

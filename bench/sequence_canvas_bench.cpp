// One mouse move of a card drag across a 200-step sequence with 400
// connectors (T1 to the next step, A to the step two on): the move event
// (card moved, record written, canvas resized, handles synchronised) and the
// canvas's repaint of every connector, beside painting the same 800 segments
// and 400 arrowheads into a QImage of the same size (the goal: within 3x and
// under one 16 ms frame). The baseline runs twice: with every connector (the
// first row kept), and leaving out those wholly outside the repainted area
// as the canvas does (the fair one). Rounds interleave; medians of them. Also a click
// that moves the selection to another card: only the two cards whose look
// changes may be restyled.
// Run by hand: taskset -c 2-4 build/release/bin/sequence_canvas_bench
#include "bench_timing.h"

#include "logic/sequence/sequence_geometry.h"
#include "widgets/base/canvas.h"
#include "widgets/sequence/sequence_canvas.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

using namespace hmi;
using widgets::SequenceCanvas;

namespace {

constexpr int STEPS = 200;
constexpr int PER_ROW = 10;

Dict make_sequence()
{
    List steps;
    for (int i = 0; i < STEPS; ++i) {
        const std::int64_t n = 10 * (i + 1);
        List transitions{Value(Dict{{QStringLiteral("terms"), Value(List())},
                                    {QStringLiteral("target_step"), Value(10 * ((i + 1) % STEPS + 1))}})};
        steps.append(Value(Dict{{QStringLiteral("step_number"), Value(n)},
                                {QStringLiteral("name"), Value(QStringLiteral("Step%1").arg(n))},
                                {QStringLiteral("timeout_secs"), Value(5)},
                                {QStringLiteral("timeout_next_step"), Value(10 * ((i + 2) % STEPS + 1))},
                                {QStringLiteral("transitions"), Value(transitions)},
                                {QStringLiteral("canvas_x"), Value(40 + (i % PER_ROW) * 210)},
                                {QStringLiteral("canvas_y"), Value(40 + (i / PER_ROW) * 140)}}));
    }
    return Dict{{QStringLiteral("sequence_id"), Value(1)}, {QStringLiteral("steps"), Value(steps)}};
}

void send_button(QWidget* w, QEvent::Type type, QPoint local)
{
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void send_move(QWidget* w, QPoint local)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The same lines and heads the canvas paints, from the geometry as it
// stands, onto the same background. With `skip_outside`, a connector wholly
// outside `clip` is left out, as the canvas leaves out those outside the
// area it repaints.
void paint_baseline(QImage& image, const SequenceCanvas& canvas, const QRect& clip, bool skip_outside)
{
    // The image's own bounds clip, as the canvas's device does.
    QPainter p(&image);
    p.fillRect(clip, QColor(0xee, 0xf1, 0xf6));
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& [key, handle] : canvas._waypoints) {
        const widgets::StepCardWidget* from = canvas._cards.value(key.step);
        const std::int64_t target = key.kind == u"A" ? 10 * (((key.step / 10 - 1) + 2) % STEPS + 1)
                                                     : 10 * (((key.step / 10 - 1) + 1) % STEPS + 1);
        const widgets::StepCardWidget* to = canvas._cards.value(target);
        const QColor& colour = key.kind == u"A" ? widgets::C_ARROW_A : widgets::C_ARROW_T;
        const QPoint w = handle->geometry().center();
        const QPoint pa = widgets::_edge_point(from->geometry(), w);
        const QPoint pb = widgets::_edge_point(to->geometry(), w);
        if (skip_outside &&
            !QRect(pa, pa).united(QRect(w, w)).united(QRect(pb, pb)).adjusted(-10, -10, 10, 10).intersects(clip))
            continue;
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(pa, w);
        p.drawLine(w, pb);
        const std::array<QPoint, 3> head = logic::sequence::arrowhead_points(w, pb);
        p.setBrush(QBrush(colour));
        p.setPen(QPen(colour));
        p.drawPolygon(head.data(), 3);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SequenceCanvas canvas(make_sequence());
    std::printf("cards %lld, connectors %lld, canvas %dx%d\n", (long long)canvas._cards.size(),
                (long long)canvas._waypoints.size(), canvas.width(), canvas.height());
    widgets::StepCardWidget* card = canvas._cards.value(10);
    QImage canvas_image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QImage base_image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QImage base_view(QSize(1280, 800), QImage::Format_ARGB32_Premultiplied);

    constexpr int moves = 40;
    // What one frame shows: a designer window's viewport over the dragged
    // card (Qt repaints only the visible part of the canvas), and the whole
    // canvas as a picture would draw it.
    const QRect viewport(0, 0, 1280, 800);
    const QRect whole = canvas.rect();
    std::vector<double> move_runs, drag_runs, base_runs, full_runs, full_base_runs, click_runs,
        skip_base_runs;
    // A click that moves the selection from one card to another.
    widgets::StepCardWidget* other = canvas._cards.value(20);
    const QPoint grip(20, 20);
    for (int round = 0; round < 9; ++round) {
        {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(card->mapToGlobal(grip)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(card, &press);
        }
        const int dir = round % 2 == 0 ? 1 : -1;
        auto t0 = bench::Clock::now();
        for (int i = 0; i < moves; ++i)
            send_move(card, grip + QPoint(dir * 5, dir * 2));
        move_runs.push_back(bench::ms_since(t0) / moves);
        t0 = bench::Clock::now();
        for (int i = 0; i < moves; ++i) {
            send_move(card, grip + QPoint(-dir * 5, -dir * 2));
            canvas.render(&canvas_image, QPoint(), QRegion(viewport), QWidget::DrawWindowBackground);
        }
        drag_runs.push_back(bench::ms_since(t0) / moves);
        t0 = bench::Clock::now();
        for (int i = 0; i < moves / 4; ++i)
            canvas.render(&canvas_image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        full_runs.push_back(bench::ms_since(t0) / (moves / 4));
        {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), QPointF(card->mapToGlobal(grip)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(card, &release);
        }

        t0 = bench::Clock::now();
        for (int i = 0; i < moves; ++i) {
            paint_baseline(base_view, canvas, viewport, false);
            bench::clobber(base_view.bits());
        }
        base_runs.push_back(bench::ms_since(t0) / moves);
        t0 = bench::Clock::now();
        for (int i = 0; i < moves; ++i) {
            paint_baseline(base_view, canvas, viewport, true);
            bench::clobber(base_view.bits());
        }
        skip_base_runs.push_back(bench::ms_since(t0) / moves);
        t0 = bench::Clock::now();
        for (int i = 0; i < moves / 4; ++i) {
            paint_baseline(base_image, canvas, whole, true);
            bench::clobber(base_image.bits());
        }
        full_base_runs.push_back(bench::ms_since(t0) / (moves / 4));

        t0 = bench::Clock::now();
        for (int i = 0; i < moves; ++i) {
            widgets::StepCardWidget* target = i % 2 == 0 ? other : card;
            send_button(target, QEvent::MouseButtonPress, grip);
            send_button(target, QEvent::MouseButtonRelease, grip);
        }
        click_runs.push_back(bench::ms_since(t0) / moves);
    }
    const double drag = bench::median(drag_runs), base = bench::median(base_runs);
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v.front(), v.back());
    };
    const auto [dlo, dhi] = spread(drag_runs);
    const auto [blo, bhi] = spread(base_runs);
    const auto [mlo, mhi] = spread(move_runs);
    const double full = bench::median(full_runs), full_base = bench::median(full_base_runs);
    std::printf("drag move alone (resize, handle sync, record):     %7.3f ms  (rounds %.3f .. %.3f)\n",
                bench::median(move_runs), mlo, mhi);
    std::printf("drag move + repaint of a 1280x800 viewport:        %7.3f ms  (rounds %.3f .. %.3f)\n", drag, dlo, dhi);
    std::printf("lines and arrowheads into the same viewport (all):  %7.3f ms  (rounds %.3f .. %.3f)\n", base, blo, bhi);
    std::printf("ratio %.2f (all 400 connectors in the baseline)\n", drag / base);
    const double skip_base = bench::median(skip_base_runs);
    const auto [slo, shi] = spread(skip_base_runs);
    std::printf("the same, skipping connectors outside the viewport: %7.3f ms  (rounds %.3f .. %.3f)\n", skip_base,
                slo, shi);
    std::printf("ratio %.2f against the same skip (goal <= 3), frame budget 16 ms\n", drag / skip_base);
    std::printf("whole canvas %dx%d repaint: %.3f ms, its lines and heads: %.3f ms (ratio %.2f)\n", whole.width(),
                whole.height(), full, full_base, full / full_base);
    const auto [clo, chi] = spread(click_runs);
    std::printf("click selecting another card (events only):        %7.3f ms  (rounds %.3f .. %.3f)\n",
                bench::median(click_runs), clo, chi);
    return 0;
}

// Properties panel: click-to-form latency and the cost of one edit.
//
// Click to form: set_widget on a shown panel (the old form retired, the new
// one built, laid out and painted once), for each type with a section built
// here and a type with the common groups only, with 20 widgets of one type
// selected, and in turn between two widgets of one type (whose common groups
// the panel keeps) and of two types (which keep the groups both show alike).
// Printed beside a baseline
// in the same run:
//   editors - the same number of plain line edits, each with its label, built
//             into a form layout in a container that replaces the last one in
//             the same shown column, laid out and painted once.
// The old form's deletion, which the event loop does after the paint, is
// timed apart for both ("delete us"), and the last ratio puts it back in;
// "rounds" is the range of the rounds' own ratios.
// Edit: one finished edit of the "Units:" field of a numeric display through
// the edit transaction, with no sibling and with 19 selected siblings,
// beside the same editor build and beside
//   record  - the same key written through the same widgets' records
//             (to_dict, set, from_dict on the shown widget and each sibling)
//             without the panel: the floor of any edit that copies records.
#include "bench_timing.h"

#include "properties/properties_panel.h"
#include "properties/widget_record_access.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/widget_types.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::PropertiesPanel;
using hmi::Value;
using hmi::widgets::HMIWidget;

using hmi::bench::Clock;
using hmi::bench::median;

constexpr int kRounds = 7;

double us_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Microseconds per call of fn over `reps` calls, and of `after`, which
// follows each call.
struct Timing {
    double call = 0;
    double after = 0;
};
Timing round_us(int reps, const std::function<void()>& fn, const std::function<void()>& after)
{
    Timing t;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        fn();
        t.call += us_since(t0);
        if (after) {
            const auto t1 = Clock::now();
            after();
            t.after += us_since(t1);
        }
    }
    t.call /= reps;
    t.after /= reps;
    return t;
}

// Medians over kRounds rounds.
Timing median_us(int reps, const std::function<void()>& fn, const std::function<void()>& after = {})
{
    std::vector<double> calls;
    std::vector<double> afters;
    for (int r = 0; r < kRounds; ++r) {
        const Timing t = round_us(reps, fn, after);
        calls.push_back(t.call);
        afters.push_back(t.after);
    }
    return {median(calls), median(afters)};
}

// Two things timed in alternating rounds, so that a change of the machine's
// load falls on both: the medians of each, and the medians of the rounds'
// ratios (without and with the `after` part).
struct Pair {
    Timing ours;
    Timing base;
    double ratio = 0;
    double ratio_with_after = 0;
    // The lowest and highest of the rounds' ratios (without `after`).
    double ratio_lo = 0;
    double ratio_hi = 0;
};
Pair paired_us(int reps, const std::function<void()>& ours, const std::function<void()>& base,
               const std::function<void()>& after)
{
    std::vector<double> o_call, o_after, b_call, b_after, ratio, ratio_with;
    for (int r = 0; r < kRounds; ++r) {
        const Timing o = round_us(reps, ours, after);
        const Timing b = round_us(reps, base, after);
        o_call.push_back(o.call);
        o_after.push_back(o.after);
        b_call.push_back(b.call);
        b_after.push_back(b.after);
        ratio.push_back(o.call / b.call);
        ratio_with.push_back((o.call + o.after) / (b.call + b.after));
    }
    const hmi::bench::Spread r = hmi::bench::spread(ratio);
    return {{median(o_call), median(o_after)}, {median(b_call), median(b_after)}, r.median, median(ratio_with), r.lo, r.hi};
}

// A window paints only once the platform has exposed it, which takes turns
// of the event loop; before that a repaint paints nothing.
bool wait_exposed(QWidget& w)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!(w.windowHandle() && w.windowHandle()->isExposed())) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "a window was not exposed within 10 s\n");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Counts the paint events of every widget while it is installed.
class PaintCount : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    long paints = 0;
};

// What a click costs beyond the build: layout and one paint.
void show_and_paint(QWidget* top)
{
    // Every posted event: left queued, they pile up over the run and each
    // widget's destructor scans the whole queue.
    QCoreApplication::sendPostedEvents();
    top->repaint();
}

// What the event loop does next: the retired forms deleted.
void delete_retired()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool is_editor(const QWidget* c)
{
    return qobject_cast<const QLineEdit*>(c) || qobject_cast<const QAbstractSpinBox*>(c) ||
           qobject_cast<const QComboBox*>(c) || qobject_cast<const QCheckBox*>(c) ||
           qobject_cast<const QPushButton*>(c);
}

// The editors in the rows of the form, hidden ones of a row included (a
// section kept for another type waits out of the rows, in the same
// container, and is not counted).
int count_editors(const QFormLayout* form)
{
    int n = 0;
    for (int i = 0; i < form->count(); ++i) {
        const QWidget* w = form->itemAt(i)->widget();
        if (!w)
            continue;
        n += is_editor(w);
        for (const QWidget* c : w->findChildren<QWidget*>())
            n += is_editor(c);
    }
    return n;
}

// The baseline column: a shown scroll area like the panel's, whose form is
// replaced by `editors` plain labelled line edits.
class PlainColumn {
public:
    PlainColumn()
    {
        top.setFixedWidth(hmi::PROPERTIES_PANEL_WIDTH);
        auto* root = new QVBoxLayout(&top);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* column = new QWidget;
        vbox = new QVBoxLayout(column);
        vbox->addStretch();
        scroll->setWidget(column);
        root->addWidget(scroll);
        top.resize(hmi::PROPERTIES_PANEL_WIDTH, 800);
        top.show();
    }
    void build(int editors)
    {
        if (current) {
            current->hide();
            current->deleteLater();
        }
        current = new QWidget;
        auto* form = new QFormLayout(current);
        for (int i = 0; i < editors; ++i)
            form->addRow(QStringLiteral("Row:"), new QLineEdit(QStringLiteral("value")));
        vbox->insertWidget(vbox->count() - 1, current);
        show_and_paint(&top);
    }
    QWidget top;

private:
    QVBoxLayout* vbox = nullptr;
    QWidget* current = nullptr;
};

QLineEdit* units_field(PropertiesPanel& panel)
{
    for (QGroupBox* g : panel.findChildren<QGroupBox*>()) {
        if (g->title() != u"Display" || g->signalsBlocked())
            continue;
        auto* form = qobject_cast<QFormLayout*>(g->layout());
        return qobject_cast<QLineEdit*>(form->itemAt(0, QFormLayout::FieldRole)->widget());
    }
    return nullptr;
}

// The pictures of --grab: <type>.panel.png and <type>.form.png.
int grab_every_type(hmi::widgets::Canvas& canvas, PropertiesPanel& panel, QWidget& window, const QString& folder)
{
    hmi::widgets::register_widget_types();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    for (const QString& type : hmi::widgets::widget_type_name_list()) {
        HMIWidget* w = hmi::widgets::create_widget(type).release();
        w->move(100, 100);
        canvas.add_widget(w);
        panel.set_widget(w);
        // The new form is shown from the event loop, then laid out.
        for (int i = 0; i < 2; ++i) {
            show_and_paint(&window);
            delete_retired();
        }
        const QString base = folder + QLatin1Char('/') + type;
        bool ok = window.grab().save(base + QStringLiteral(".panel.png"));
        if (QFormLayout* form = panel.current_form())
            ok = form->parentWidget()->grab().save(base + QStringLiteral(".form.png")) && ok;
        if (!ok) {
            std::fprintf(stderr, "cannot write the pictures of %s\n", qPrintable(type));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    hmi::widgets::Canvas canvas;
    canvas.resize(1600, 1000);
    canvas.show();

    QWidget window;
    window.resize(hmi::PROPERTIES_PANEL_WIDTH, 800);
    auto* panel = new PropertiesPanel(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(panel);
    window.show();
    panel->set_canvas(&canvas);
    List tags;
    for (int i = 0; i < 2000; ++i)
        tags.append(Dict{{QStringLiteral("name"), QStringLiteral("Tag_%1").arg(i)},
                         {QStringLiteral("data_type"), QStringLiteral("INT")}});
    panel->set_tag_source([tags] { return tags; });
    panel->set_groups_source([] {
        return List{QStringLiteral("Operators"), QStringLiteral("Maintenance"), QStringLiteral("Engineers")};
    });
    panel->set_dialog_source([] {
        List d;
        for (int i = 1; i <= 10; ++i)
            d.append(Dict{{QStringLiteral("dialog_id"), i}, {QStringLiteral("name"), QStringLiteral("Dialog %1").arg(i)}});
        return d;
    });

    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == u"--grab")
        return grab_every_type(canvas, *panel, window, args[2]);

    PlainColumn plain;
    if (!wait_exposed(canvas) || !wait_exposed(window) || !wait_exposed(plain.top))
        return 1;
    // --clicks N: fewer clicks (and 2N edits) a round, for a quick comparison of two builds.
    const int kClicks = args.size() == 3 && args[1] == u"--clicks" ? std::max(1, args[2].toInt()) : 100;
    std::printf("click to form (set_widget, laid out and painted), median of %d alternating rounds of %d clicks\n", kRounds,
                kClicks);
    std::printf("%-24s %7s %10s %10s %6s %13s %10s %10s %8s\n", "type", "editors", "panel us", "editors us", "ratio",
                "rounds", "delete us", "delete us", "with del");
    const auto row = [&](const char* name, const std::function<void()>& click, int editors) {
        // A click that paints nothing would time only the build.
        PaintCount count;
        app.installEventFilter(&count);
        click();
        const long ours_painted = count.paints;
        plain.build(editors);
        app.removeEventFilter(&count);
        delete_retired();
        if (ours_painted == 0 || count.paints == ours_painted) {
            std::fprintf(stderr, "%s: a click painted nothing\n", name);
            std::exit(1);
        }
        const Pair p = paired_us(kClicks, click, [&] { plain.build(editors); }, delete_retired);
        char range[32];
        std::snprintf(range, sizeof range, "[%.2f-%.2f]", p.ratio_lo, p.ratio_hi);
        std::printf("%-24s %7d %10.1f %10.1f %6.2f %13s %10.1f %10.1f %8.2f\n", name, editors, p.ours.call, p.base.call,
                    p.ratio, range, p.ours.after, p.base.after, p.ratio_with_after);
    };
    for (const char* type : {"NumericDisplay", "Gauge", "PushButton", "Indicator", "StaticLabel"}) {
        HMIWidget* w = hmi::widgets::create_widget(QString::fromLatin1(type)).release();
        w->move(100, 100);
        canvas.add_widget(w);
        panel->set_widget(w);
        delete_retired();
        const int editors = count_editors(panel->current_form());
        row(type, [&] {
            panel->set_widget(w);
            show_and_paint(&window);
        }, editors);
    }

    // Clicks between two widgets: of one type (the common groups kept) and
    // of two types (the groups both show alike kept, the rest built).
    {
        HMIWidget* nd2 = hmi::widgets::create_widget(u"NumericDisplay").release();
        nd2->move(400, 100);
        canvas.add_widget(nd2);
        HMIWidget* nd1 = hmi::widgets::create_widget(u"NumericDisplay").release();
        nd1->move(600, 100);
        canvas.add_widget(nd1);
        HMIWidget* gauge = hmi::widgets::create_widget(u"Gauge").release();
        gauge->move(800, 100);
        canvas.add_widget(gauge);
        panel->set_widget(nd1);
        delete_retired();
        const int nd_count = count_editors(panel->current_form());
        panel->set_widget(gauge);
        delete_retired();
        const int gauge_count = count_editors(panel->current_form());
        for (const auto& [name, other, editors] :
             {std::tuple{"NumericDisplay, 2 in turn", nd2, nd_count},
              std::tuple{"NumericDisplay/Gauge", gauge, (nd_count + gauge_count) / 2}}) {
            bool first = true;
            HMIWidget* const pair[2] = {nd1, other};
            row(name, [&, pair] {
                panel->set_widget(pair[first ? 0 : 1]);
                first = !first;
                show_and_paint(&window);
            }, editors);
        }
    }

    // Twenty numeric displays selected.
    QList<HMIWidget*> twenty;
    for (int i = 0; i < 20; ++i) {
        HMIWidget* w = hmi::widgets::create_widget(u"NumericDisplay").release();
        w->move(100 + 50 * (i % 10), 300 + 100 * (i / 10));
        canvas.add_widget(w);
        twenty << w;
    }
    canvas._set_selection(twenty, false);
    panel->set_widget(twenty.first());
    delete_retired();
    const int nd_editors = count_editors(panel->current_form());
    row("NumericDisplay, 20 sel.", [&] {
        panel->set_widget(twenty.first());
        show_and_paint(&window);
    }, nd_editors);

    // One finished edit of Units: with 19 siblings and with none.
    const int kEdits = 2 * kClicks;
    std::printf("\none edit of \"Units:\" through the edit transaction, median of %d rounds of %d edits\n", kRounds,
                kEdits);
    std::printf("%-26s %12s %12s %12s\n", "selection", "panel us", "record us", "editors us");
    for (int selected : {1, 20}) {
        canvas._set_selection(twenty.mid(0, selected), false);
        panel->set_widget(twenty.first());
        show_and_paint(&window);
        delete_retired();
        QLineEdit* units = units_field(*panel);
        int n = 0;
        const double ours = median_us(kEdits, [&] {
            units->setText(QStringLiteral("u%1").arg(++n % 50));
            emit units->editingFinished();
        }).call;
        const double record = median_us(kEdits, [&] {
            const QString text = QStringLiteral("u%1").arg(++n % 50);
            for (int i = 0; i < selected; ++i)
                hmi::set_record_value(*twenty[i], QStringLiteral("units"), text);
        }).call;
        const double base = median_us(kEdits, [&] { plain.build(nd_editors); }, delete_retired).call;
        std::printf("%-26s %12.1f %12.1f %12.1f\n", selected == 1 ? "shown widget only" : "shown + 19 siblings", ours,
                    record, base);
    }
    return 0;
}

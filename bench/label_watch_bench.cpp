// The label print watch, measured in one process in interleaved rounds:
//
// 1. Passes per second with the trigger off, through the in-process tag
//    provider (the HMI's tag view behind its lock), beside a plain loop that
//    does the same look-up under the same lock, the truth test and the edge
//    logic. The watch adds its driver, its status lock and its waiter call
//    (here one that returns at once). Goal: within 1.5x of the loop.
// 2. Edge to bytes: from the trigger turning on to the last byte of the
//    label at a loopback printer, with 20 data tags filled into the label,
//    median and 99th percentile; beside send() of the same stream made
//    beforehand (the printer transport's own floor).
#include "features/label_print/core/engine/hmi_tag_driver.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/plc_watch.h"
#include "features/label_print/core/engine/printer_transport.h"
#include "features/label_print/core/engine/zpl.h"
#include "features/label_print/core/label_print.h"
#include "support/printer_listener.h"

#include "bench_timing.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

using namespace hmi;
using namespace hmi::label;
using hmi::bench::Clock;

constexpr int PASSES = 200000;
constexpr int ROUNDS = 7;
constexpr int DATA_TAGS = 20;
constexpr int EDGES = 60;

// A tag view of 5,000 tags, the trigger and the data tags among them.
std::shared_ptr<LabelTagView> make_view()
{
    auto view = std::make_shared<LabelTagView>();
    List tags;
    for (int i = 0; i < 5000; ++i)
        tags.append(Value(Dict{{"name", Value(QStringLiteral("Tag_%1").arg(i))}, {"data_type", Value("INT")}}));
    tags.append(Value(Dict{{"name", Value("Go")}, {"data_type", Value("BOOL")}}));
    view->set_tags(tags);
    QStringList watched{QStringLiteral("Go")};
    for (int i = 0; i < DATA_TAGS; ++i)
        watched << QStringLiteral("Tag_%1").arg(i * 100);
    view->add_label_tags(watched);
    view->set_value(QStringLiteral("Go"), Value(false));
    for (int i = 0; i < DATA_TAGS; ++i)
        view->set_value(QStringLiteral("Tag_%1").arg(i * 100), Value(i * 7));
    return view;
}

std::shared_ptr<EngineContext> context_over(const std::shared_ptr<LabelTagView>& view)
{
    auto context = std::make_shared<EngineContext>();
    context->set_provider([view](const QString& n) { return bridge_read_tag(n, *view, nullptr); },
                          [](const QString&, const Value&) {});
    return context;
}

// Seconds for PASSES watch passes with the trigger off.
double watch_passes(const std::shared_ptr<EngineContext>& context)
{
    std::atomic<int> passes{0};
    Watch* self = nullptr;
    WatchEnv env;
    env.context = context;
    env.wait = [&](const std::stop_token& st, double) {
        if (passes.fetch_add(1, std::memory_order_relaxed) + 1 == PASSES)
            self->stop();
        return st.stop_requested();
    };
    Watch w(QStringLiteral("bench"), Dict{{"plc_type", Value("hmi")}, {"host", Value("hmi")}},
            Dict{{"address", Value("Go")}}, {}, QStringLiteral("zebra"), Dict(), Dict(), 100, {}, false, env);
    self = &w;
    const Clock::time_point t0 = Clock::now();
    w.start();
    w.wait_finished(std::chrono::minutes(5));
    return hmi::bench::seconds_since(t0);
}

// The same look-ups, truth test and edge logic in a plain loop.
double plain_passes(const std::shared_ptr<EngineContext>& context)
{
    std::mutex status_lock;
    bool armed = true;
    int fired = 0;
    const QString name = QStringLiteral("Go");
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < PASSES; ++i) {
        const bool on = context->provider()->read(name).truthy();
        std::lock_guard lock(status_lock);
        if (on && armed) {
            armed = false;
            ++fired;
        } else if (!on) {
            armed = true;
        }
    }
    hmi::bench::clobber(&fired);
    return hmi::bench::seconds_since(t0);
}

Dict label_spec()
{
    List elements;
    for (int i = 0; i < DATA_TAGS; ++i)
        elements.append(Value(Dict{{"type", Value("text")},
                                   {"x_mm", Value(2)},
                                   {"y_mm", Value(2 + i * 3)},
                                   {"text", Value(QStringLiteral("Field %1: {{f%1}}").arg(i))}}));
    return Dict{{"width_mm", Value(100)}, {"height_mm", Value(150)}, {"elements", Value(elements)}};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto view = make_view();
    const auto context = context_over(view);

    (void)plain_passes(context);  // warm-up
    std::vector<double> watch_rate, plain_rate, ratio;
    for (int r = 0; r < ROUNDS; ++r) {
        const double w = watch_passes(context);
        const double p = plain_passes(context);
        watch_rate.push_back(PASSES / w);
        plain_rate.push_back(PASSES / p);
        ratio.push_back(w / p);
    }

    // Edge to bytes: a watch polling without pause; the test turns the
    // trigger on, waits for the label, turns it off and waits for the watch
    // to see it.
    test::PrinterListener printer;
    const Dict printer_conn{{"mode", Value("network")}, {"host", Value("127.0.0.1")}, {"port", Value(printer.port())}};
    List tags;
    for (int i = 0; i < DATA_TAGS; ++i)
        tags.append(Value(Dict{{"name", Value(QStringLiteral("f%1").arg(i))},
                               {"address", Value(QStringLiteral("Tag_%1").arg(i * 100))}}));
    std::mutex m;
    std::condition_variable cv;
    std::int64_t passes = 0;
    WatchEnv env;
    env.context = context;
    env.wait = [&](const std::stop_token& st, double) {
        {
            std::lock_guard lock(m);
            ++passes;
        }
        cv.notify_all();
        return st.stop_requested();
    };
    const auto wait_passes = [&](std::int64_t n) {
        std::unique_lock lock(m);
        const std::int64_t from = passes;
        cv.wait(lock, [&] { return passes >= from + n; });
    };
    Watch w(QStringLiteral("edge"), Dict{{"plc_type", Value("hmi")}, {"host", Value("hmi")}},
            Dict{{"address", Value("Go")}}, tags, QStringLiteral("zebra"), label_spec(), printer_conn, 100, {}, false,
            env);
    w.start();
    std::vector<double> edge_ms, send_ms;
    Dict row;
    for (int i = 0; i < DATA_TAGS; ++i)
        row.set(QStringLiteral("f%1").arg(i), Value(i * 7));
    const QString stream = generate_zpl(Value(fill_spec(Value(label_spec()), Value(row))));
    int jobs = 0;
    for (int e = 0; e < EDGES; ++e) {
        wait_passes(2);
        Clock::time_point t0 = Clock::now();
        view->set_value(QStringLiteral("Go"), Value(true));
        printer.wait_for_jobs(++jobs, 10000);
        edge_ms.push_back(hmi::bench::ms_since(t0));
        view->set_value(QStringLiteral("Go"), Value(false));
        t0 = Clock::now();
        send(Value(printer_conn), stream);
        printer.wait_for_jobs(++jobs, 10000);
        send_ms.push_back(hmi::bench::ms_since(t0));
    }
    w.stop();
    w.wait_finished(std::chrono::seconds(10));
    const bool exact = printer.jobs().front() == stream.toUtf8();

    const auto show = hmi::bench::print_spread;
    std::printf("%d passes per round, %d rounds, trigger off, 5,000-tag view\n", PASSES, ROUNDS);
    show("watch passes", watch_rate, "passes/s");
    show("plain loop", plain_rate, "passes/s");
    show("watch/plain time ratio", ratio, "x");
    std::printf("%d edges, %d data tags, %lld-byte ZPL stream (%s)\n", EDGES, DATA_TAGS,
                static_cast<long long>(stream.toUtf8().size()), exact ? "bytes as generated" : "BYTES DIFFER");
    std::printf("%-34s %8.3f ms median  %8.3f ms p99\n", "edge to bytes at the printer", hmi::bench::median(edge_ms),
                hmi::bench::p99(edge_ms));
    std::printf("%-34s %8.3f ms median  %8.3f ms p99\n", "send of the pre-generated stream", hmi::bench::median(send_ms),
                hmi::bench::p99(send_ms));
    return 0;
}

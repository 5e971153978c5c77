// Live tag routing: 20,000 project tags, a screen of 2,000 bound widgets.
//
// Receive: a poll thread hands 2,000,000 values (random tags) to the driver
// callbacks the subscriptions install; they cross to the GUI thread through
// the TagInbox in batches and run the whole receive path (bit index, cache,
// web viewer, relevance, canvas fan-out to the widgets, the services that
// watch the tag). Printed beside, in the same run and on the same value
// sequence:
//   direct  - TagRouter::receive called on the GUI thread (no thread, no queue);
//   floor   - the same lookups (a cache insert and a relevance lookup per
//             value) plus canvas.update_tag for the shown tags: the widget
//             hooks called directly, the least any receive path must do.
//
// Write: 1,000,000 operator writes through TagRouter::write to a driver whose
// write_tag only queues the value (as a real driver hands it to its writer
// thread), beside the same queue push alone.
#include "bench_widget.h"
#include "comms/kit/base_driver.h"
#include "runtime/tag_inbox.h"
#include "runtime/tag_router.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_tag_sink.h"

#include <QApplication>
#include <QHash>
#include <QSet>

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using hmi::Value;
using hmi::widgets::Canvas;
using hmi::widgets::HMIWidget;

constexpr int kTags = 20000;
constexpr int kWidgets = 2000;
constexpr int kValues = 2000000;
constexpr int kWrites = 1000000;

using hmi::bench::BenchWidget;
using hmi::bench::seconds_since;

// The web viewer's side of a value: it keeps a snapshot current.
struct SnapshotSink : hmi::TagSink {
    std::size_t n = 0;
    void update_tag(const QString&, const Value&) override { ++n; }
};

struct WatchingService : hmi::TagTrigger {
    QSet<QString> tags;
    std::size_t n = 0;
    QSet<QString> watched_tags() const override { return tags; }
    void on_tag_value(const QString&, const Value&) override { ++n; }
};

// What a driver does with a write: queue it for its writer thread.
struct WriteQueue {
    std::mutex mutex;
    std::deque<std::pair<QString, Value>> queue;
    void push(const QString& address, const Value& value)
    {
        std::lock_guard lk(mutex);
        queue.emplace_back(address, value);
        if (queue.size() > 4096)
            queue.clear();  // the writer thread would have taken them
    }
};

class QueueDriver : public hmi::comms::BaseDriver {
public:
    QueueDriver() : BaseDriver(QStringLiteral("QueueDriver")) {}
    bool connect(const hmi::comms::Settings&) override { return true; }
    void disconnect() override {}
    Value read_tag(const QString&) override { return Value(0); }
    hmi::comms::WriteAck write_tag(const QString& tag, const Value& value) override
    {
        writes.push(tag, value);
        return hmi::comms::WriteAck::sent();
    }
    void start_polling(const QStringList&, int) override {}
    void stop_polling() override {}
    WriteQueue writes;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The project: 20,000 tags, one in twenty a bit of the word before it.
    QStringList names;
    hmi::List tags;
    for (int i = 0; i < kTags; ++i) {
        const QString name = QStringLiteral("Line%1.Station%2.Value").arg(i / 1000).arg(i % 1000, 3, 10, QChar('0'));
        names << name;
        hmi::Dict rec{{"name", Value(name)}, {"data_type", Value("DINT")},
                      {"plc_address", Value(QStringLiteral("HR:%1").arg(i))}};
        if (i % 20 == 19) {
            rec.set(QStringLiteral("data_type"), Value("BOOL"));
            rec.set(QStringLiteral("bit_of_tag"), Value(names[i - 1]));
            rec.set(QStringLiteral("bit_index"), Value(i % 16));
        }
        tags.append(Value(rec));
    }

    // The screen: 2,000 widgets, two tags each, spread over the tag list.
    Canvas canvas;
    QSet<QString> shown;
    hmi::bench::fill_master_layer(canvas, kWidgets, [&](int i) {
        auto* w = new BenchWidget;
        w->tag_name = names[i * 10];
        w->second_tag = names[i * 10 + 5];
        shown << w->tag_name << w->second_tag;
        w->move(40 + (i % 40) * 20, 30 + (i / 40) * 20);
        return w;
    });
    canvas.set_edit_mode(false);

    hmi::TagRouter router;
    router.set_tags(tags);
    hmi::widgets::CanvasTagSink screens(canvas);
    SnapshotSink web;
    router.set_sink(hmi::SinkRole::Screens, &screens);
    router.set_sink(hmi::SinkRole::WebViewer, &web);
    // Nine services, each watching 50 tags.
    std::vector<WatchingService> services(hmi::TRIGGER_SLOTS);
    for (int s = 0; s < hmi::TRIGGER_SLOTS; ++s) {
        for (int k = 0; k < 50; ++k)
            services[std::size_t(s)].tags << names[(s * 997 + k * 131) % kTags];
        router.set_trigger(hmi::TriggerSlot(s), &services[std::size_t(s)]);
        shown.unite(services[std::size_t(s)].tags);
    }
    router.mark_relevant(shown);

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, kTags - 1);
    std::vector<int> order(kValues);
    for (int& k : order)
        k = pick(rng);
    std::vector<Value> values(kValues);
    for (int i = 0; i < kValues; ++i)
        values[std::size_t(i)] = Value(double(i % 1000) + 0.5);

    // --- receive through the inbox: a poll thread calls the subscribers ---
    std::size_t delivered = 0;
    hmi::TagInbox inbox([&](const hmi::TagInbox::Item& item) {
        router.receive(item.tag, item.value);
        ++delivered;
    });
    std::vector<std::function<void(const Value&)>> callbacks;
    callbacks.reserve(kTags);
    for (const QString& name : names)
        callbacks.push_back(inbox.value_callback(name));

    const auto run_inbox = [&](int count) {
        delivered = 0;
        const auto t0 = std::chrono::steady_clock::now();
        std::thread poll([&] {
            for (int i = 0; i < count; ++i)
                callbacks[std::size_t(order[std::size_t(i)])](values[std::size_t(i)]);
        });
        while (delivered < std::size_t(count))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        poll.join();
        return seconds_since(t0);
    };
    run_inbox(200000);  // warm-up
    const double inbox_s = run_inbox(kValues);

    // --- receive called directly ---
    for (int i = 0; i < 200000; ++i)
        router.receive(names[order[std::size_t(i)]], values[std::size_t(i)]);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kValues; ++i)
        router.receive(names[order[std::size_t(i)]], values[std::size_t(i)]);
    const double direct_s = seconds_since(t0);

    // --- floor: the same lookups and the widget hooks called directly ---
    QHash<QString, Value> cache;
    for (const QString& n : names)
        cache.insert(n, Value(0));
    const auto floor_run = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const QString& tag = names[order[std::size_t(i)]];
            const Value& v = values[std::size_t(i)];
            cache[tag] = v;
            if (shown.contains(tag))
                canvas.update_tag(tag, v);
        }
    };
    floor_run(200000);
    t0 = std::chrono::steady_clock::now();
    floor_run(kValues);
    const double floor_s = seconds_since(t0);

    // --- writes ---
    auto driver = std::make_shared<QueueDriver>();
    router.set_main_driver(driver);
    std::vector<Value> written(kWrites);
    for (int i = 0; i < kWrites; ++i)
        written[std::size_t(i)] = Value(std::int64_t(i % 30000));
    std::vector<int> write_order(order.begin(), order.begin() + kWrites);
    for (int& k : write_order)
        if (k % 20 == 19)
            --k;  // words, not bits: every write is one queue push
    std::size_t refused = 0;
    const auto write_run = [&](int count) {
        for (int i = 0; i < count; ++i)
            refused += router.write(names[write_order[std::size_t(i)]], written[std::size_t(i)]).ok() ? 0 : 1;
    };
    write_run(100000);
    t0 = std::chrono::steady_clock::now();
    write_run(kWrites);
    const double write_s = seconds_since(t0);

    QStringList addresses;
    for (int i = 0; i < kTags; ++i)
        addresses << QStringLiteral("HR:%1").arg(i);
    WriteQueue bare;
    for (int i = 0; i < 100000; ++i)
        bare.push(addresses[write_order[std::size_t(i)]], written[std::size_t(i)]);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kWrites; ++i)
        bare.push(addresses[write_order[std::size_t(i)]], written[std::size_t(i)]);
    const double push_s = seconds_since(t0);

    double sum = 0.0;
    for (HMIWidget* w : canvas.master_widgets())
        sum += static_cast<BenchWidget*>(w)->sum;
    std::size_t service_calls = 0;
    for (const auto& s : services)
        service_calls += s.n;

    std::printf("tag routing: %d tags, %d widgets bound (%lld tags shown or watched), %d values\n", kTags, kWidgets,
                static_cast<long long>(shown.size()), kValues);
    std::printf("  receive, poll thread -> inbox -> widgets %10.0f values/s  (%6.1f ns/value)\n", kValues / inbox_s,
                inbox_s * 1e9 / kValues);
    std::printf("  receive, called directly                 %10.0f values/s  (%6.1f ns/value)\n",
                kValues / direct_s, direct_s * 1e9 / kValues);
    std::printf("  floor: lookups + widget hooks directly   %10.0f values/s  (%6.1f ns/value)\n", kValues / floor_s,
                floor_s * 1e9 / kValues);
    std::printf("  ratio                                    %10.2f x the floor (inbox), %.2f x (direct)\n",
                inbox_s / floor_s, direct_s / floor_s);
    std::printf("  write path to a queueing driver          %10.0f writes/s  (%6.1f ns/write)\n", kWrites / write_s,
                write_s * 1e9 / kWrites);
    std::printf("  bare queue push                          %10.0f writes/s  (%6.1f ns/write)\n", kWrites / push_s,
                push_s * 1e9 / kWrites);
    std::printf("  ratio                                    %10.2f x the bare push\n", write_s / push_s);
    std::printf("  (checks: widget sum %.1f, service calls %zu, web viewer values %zu, refused %zu)\n", sum,
                service_calls, web.n, refused);
    return 0;
}

// The completer model per cell editor: 1,000 cell editors of the sequence
// step tables opened over 10,000 tags, each filtering a three-letter word
// (the completer set to it and its matches counted), beside a contains scan
// of the names for the same word, in the same run. Two ways to open an
// editor: with the delegate's cache (the model built once per tag-list
// change: what the tables do) and building the model anew for each editor
// (the way without the cache). Goal: open plus filter under 16 ms, the model
// built once. Rounds interleave; medians of them.
// Run by hand: taskset -c 2-4 build/release/bin/sequence_editors_bench
//
// Three runs, Release, taskset -c 2-4 on a machine loaded by other helpers'
// builds, 5 rounds each, medians per editor: cached model 2.98 / 2.99 / 3.08
// ms (one model built), model per editor 8.83 / 9.13 / 11.96 ms, contains
// scan 0.99 / 1.08 / 1.23 ms; cached/scan 3.0 / 2.8 / 2.5. Spread of the
// cached rounds 2.3-4.5 s per 1,000 editors. The third run timed the cache's
// check alone (the pass over the names that tells an unchanged tag list):
// 0.82 ms of the 3.08; the rest is the completer's own contains filter.
//
// The popup width per key: an inline cell editor over the same 10,000 tags,
// its completer set to "Valve" (1,250 matches) and "Area1" (1,100) in turn,
// the width taken by measuring every listed row
// (sizeHintForColumn) and by completion_popup_width (the widest text's row
// only), 200 keys a round each, beside the filter alone (the prefix set and
// its matches counted), interleaved in one run. Two runs, Release, taskset
// -c 2-4 on the loaded machine (the second beside an unpinned test run),
// medians per key: every row measured 12.6 / 9.1 ms, widest row only 9.4 /
// 7.0 ms, filter alone 1.0 / 0.8 ms; every-row/widest 1.3 / 1.3. The widest
// row still measures most matches' text: names of like length defeat the
// longest-first cut-off, so the gain is the delegate's per-row size only.
#include "bench_timing.h"

#include "widgets/st/tag_completion.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableWidget>

#include <cstdio>
#include <memory>

using namespace hmi;
using namespace hmi::bench;

namespace {

constexpr int TAGS = 10000;
constexpr int EDITORS = 1000;
const QString WORD = QStringLiteral("abc");

List make_tags()
{
    static const char* const words[] = {"Pump", "Valve", "Level", "Tabc", "Motor", "Flow", "Temp", "Press"};
    List tags;
    for (int i = 0; i < TAGS; ++i) {
        const QString name = QStringLiteral("Area%1.%2_%3").arg(i / 100).arg(QLatin1StringView(words[i % 8])).arg(i);
        tags.append(Value(Dict{{QStringLiteral("name"), Value(name)},
                               {QStringLiteral("description"), Value(QStringLiteral("Tag number %1").arg(i))}}));
    }
    return tags;
}

int filter(QWidget* editor)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    QCompleter* c = line->completer();
    c->setCompletionPrefix(WORD);
    return c->completionCount();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const List tags = make_tags();
    QTableWidget table(1, 1);
    const QModelIndex index = table.model()->index(0, 0);
    widgets::TagCompleterDelegate delegate(std::function<List()>([&tags] { return tags; }), true);

    widgets::InlineTagLineEdit inline_edit(tags);
    QCompleter* inline_completer = inline_edit.completer_();
    QAbstractItemView* popup = inline_completer->popup();
    const QString popup_words[] = {QStringLiteral("Valve"), QStringLiteral("Area1")};
    constexpr int KEYS = 200;

    std::vector<double> cached_ms, fresh_ms, scan_ms, check_ms, all_rows_ms, widest_ms, prefix_ms;
    long long sink = 0;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < EDITORS; ++i) {
            std::unique_ptr<QWidget> e(delegate.createEditor(table.viewport(), QStyleOptionViewItem(), index));
            sink += filter(e.get());
        }
        cached_ms.push_back(ms_since(t0));

        // Only 50 fresh editors a round: the figure is per editor.
        t0 = Clock::now();
        for (int i = 0; i < 50; ++i) {
            auto* line = new QLineEdit(table.viewport());
            auto* c = new QCompleter(widgets::tag_completer_model(tags), line);
            c->model()->setParent(c);
            c->setCaseSensitivity(Qt::CaseInsensitive);
            c->setFilterMode(Qt::MatchContains);
            line->setCompleter(c);
            sink += filter(line);
            delete line;
        }
        fresh_ms.push_back(ms_since(t0) * EDITORS / 50.0);

        // The cache's check alone: is the tag list the one of the model?
        t0 = Clock::now();
        for (int i = 0; i < EDITORS; ++i)
            sink += delegate.cache().builds() + (delegate.cache().model_for(tags) != nullptr);
        check_ms.push_back(ms_since(t0));

        t0 = Clock::now();
        for (int i = 0; i < EDITORS; ++i) {
            int n = 0;
            for (const Value& t : tags)
                n += t.as_dict().get(u"name").as_string().contains(WORD, Qt::CaseInsensitive);
            sink += n;
        }
        scan_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        for (int i = 0; i < KEYS; ++i) {
            inline_completer->setCompletionPrefix(popup_words[i % 2]);
            sink += popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width();
        }
        all_rows_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        for (int i = 0; i < KEYS; ++i) {
            inline_completer->setCompletionPrefix(popup_words[i % 2]);
            sink += widgets::completion_popup_width(inline_completer);
        }
        widest_ms.push_back(ms_since(t0));
        t0 = Clock::now();
        for (int i = 0; i < KEYS; ++i) {
            inline_completer->setCompletionPrefix(popup_words[i % 2]);
            sink += inline_completer->completionCount();
        }
        prefix_ms.push_back(ms_since(t0));
        clobber(&sink);
    }
    const double cached = median(cached_ms), fresh = median(fresh_ms), scan = median(scan_ms);
    std::printf("%d cell editors over %d tags, filtering \"abc\" (medians of 5 rounds)\n", EDITORS, TAGS);
    std::printf("  cached model      : %9.1f ms total, %7.3f ms per editor (models built: %d)\n", cached,
                cached / EDITORS, delegate.cache().builds());
    std::printf("  model per editor  : %9.1f ms total, %7.3f ms per editor\n", fresh, fresh / EDITORS);
    std::printf("  contains scan     : %9.1f ms total, %7.3f ms per scan\n", scan, scan / EDITORS);
    std::printf("  cache check alone : %9.1f ms total, %7.3f ms per editor\n", median(check_ms),
                median(check_ms) / EDITORS);
    std::printf("  ratios: cached/scan %.2f, per-editor/cached %.1f\n", cached / scan, fresh / cached);
    std::printf("  spread cached %.1f-%.1f ms, scan %.1f-%.1f ms\n",
                *std::min_element(cached_ms.begin(), cached_ms.end()),
                *std::max_element(cached_ms.begin(), cached_ms.end()),
                *std::min_element(scan_ms.begin(), scan_ms.end()), *std::max_element(scan_ms.begin(), scan_ms.end()));
    const double all_rows = median(all_rows_ms), widest = median(widest_ms);
    std::printf("popup width over %d tags, %d keys (medians of 5 rounds)\n", TAGS, KEYS);
    std::printf("  every row measured: %9.1f ms total, %7.3f ms per key\n", all_rows, all_rows / KEYS);
    std::printf("  widest row only   : %9.1f ms total, %7.3f ms per key\n", widest, widest / KEYS);
    const double prefix = median(prefix_ms);
    std::printf("  filter alone      : %9.1f ms total, %7.3f ms per key\n", prefix, prefix / KEYS);
    std::printf("  width alone: every row %.3f ms, widest %.3f ms per key\n", (all_rows - prefix) / KEYS,
                (widest - prefix) / KEYS);
    std::printf("  ratio every-row/widest %.1f; spread widest %.1f-%.1f ms\n", all_rows / widest,
                *std::min_element(widest_ms.begin(), widest_ms.end()),
                *std::max_element(widest_ms.begin(), widest_ms.end()));
    return sink == 0 ? 1 : 0;
}

// The diagnosis windows' hot paths, each beside a plain model updating the
// same cells in the same run, on an offscreen QApplication with the windows
// shown (so the views repaint what changed):
//   IO diagnosis  - update_tag for each of 20,000 listed tags, then the
//                   event processing that repaints; the baseline is a
//                   QStandardItemModel of the same 20,000 x 4 cells in a
//                   shown table view, found by a name-to-row hash, whose
//                   value and time cells get their new texts (the same
//                   value formatter, the same time text).
//   logic refresh - one refresh of the Logic Diagnosis window with 5,000
//                   variables (100 of them arrays of 10,000 elements), half
//                   of the scalars changed since the last scan; the
//                   baseline sets the value text of every row of a plain
//                   QTableWidget of the same rows.
// Goals: within 2x of the baseline; a logic refresh under a fifth of the
// 50 ms scan. Rounds are interleaved; medians are printed.
#include "bench_timing.h"

#include "dialogs/prompter.h"
#include "features/diagnosis/ui/io_diagnosis_dialog.h"
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"
#include "logic/engine/value_text.h"

#include <QApplication>
#include <QDateTime>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>

#include <cstdio>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;
using hmi::bench::Clock;
using hmi::bench::median;
using hmi::bench::ms_since;
using hmi::logic::StValue;

constexpr int kTags = 20'000;
constexpr int kVars = 5'000;
constexpr int kArrayEvery = 50;
constexpr int kArrayLength = 10'000;
constexpr int kRounds = 15;

QString tag_name(int i)
{
    return QStringLiteral("Line%1.Motor%2.Speed").arg(i / 100).arg(i % 100);
}

List make_tags()
{
    List tags;
    tags.reserve(kTags);
    for (int i = 0; i < kTags; ++i)
        tags.append(Value(Dict{{QStringLiteral("name"), Value(tag_name(i))},
                               {QStringLiteral("data_type"), Value(i % 3 == 0 ? "BOOL" : "REAL")}}));
    return tags;
}

Value tag_value(int i, int round)
{
    return i % 3 == 0 ? Value((i + round) % 2 == 0) : Value(0.5 * (i + round));
}

// The IO diagnosis window: every listed tag gets a new value.
double io_round(hmi::IODiagnosisDialog& d, const std::vector<QString>& names, int round)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < kTags; ++i)
        d.update_tag(names[std::size_t(i)], tag_value(i, round));
    QCoreApplication::processEvents();
    return ms_since(t0);
}

struct PlainIo {
    QStandardItemModel model{kTags, 4};
    QTableView view;
    QHash<QString, int> rows;
};

double plain_io_round(PlainIo& p, const std::vector<QString>& names, int round)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < kTags; ++i) {
        const int row = p.rows.value(names[std::size_t(i)], -1);
        if (row < 0)
            continue;
        p.model.item(row, 2)->setText(hmi::logic::_fmt_value(tag_value(i, round)));
        p.model.item(row, 3)->setText(
            QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()).toString(QStringLiteral("HH:mm:ss.zzz")));
    }
    QCoreApplication::processEvents();
    return ms_since(t0);
}

hmi::logic::LogicSnapshot make_snapshot(int round)
{
    std::vector<std::pair<QString, StValue>> entries;
    entries.reserve(kVars);
    for (int i = 0; i < kVars; ++i) {
        const QString name = QStringLiteral("Routine%1_Var%2").arg(i / 100).arg(i % 100);
        if (i % kArrayEvery == 0) {
            std::vector<StValue> items(kArrayLength, StValue::from_int(round));
            entries.emplace_back(name, StValue::from_array(hmi::logic::make_ref<hmi::logic::ArrayValue>(std::move(items))));
        } else if (i % 2 == 0) {
            entries.emplace_back(name, StValue::from_real(0.25 * (i + round)));  // changes every scan
        } else {
            entries.emplace_back(name, StValue::from_int(i));  // steady
        }
    }
    return hmi::logic::LogicSnapshot(std::move(entries));
}

double logic_round(hmi::LogicDiagnosisDialog& d, const hmi::logic::LogicSnapshot& snap)
{
    const auto t0 = Clock::now();
    d.refresh(snap, 12.5, Dict());
    QCoreApplication::processEvents();
    return ms_since(t0);
}

double plain_logic_round(QTableWidget& t, const hmi::logic::LogicSnapshot& snap)
{
    const auto t0 = Clock::now();
    const auto& entries = snap.entries();
    for (int i = 0; i < int(entries.size()); ++i) {
        t.item(i, 0)->setText(entries[std::size_t(i)].first);
        t.item(i, 1)->setText(hmi::logic::_fmt_value(entries[std::size_t(i)].second));
    }
    QCoreApplication::processEvents();
    return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    hmi::widgets::RecordingPrompter prompter;

    const List tags = make_tags();
    std::vector<QString> names;
    for (int i = 0; i < kTags; ++i)
        names.push_back(tag_name(i));
    hmi::IODiagnosisDialog io(tags, {}, {names[1], names[2]}, prompter);
    io.show();
    PlainIo plain;
    for (int i = 0; i < kTags; ++i) {
        plain.rows.insert(names[std::size_t(i)], i);
        plain.model.setItem(i, 0, new QStandardItem(names[std::size_t(i)]));
        plain.model.setItem(i, 1, new QStandardItem(i % 3 == 0 ? QStringLiteral("BOOL") : QStringLiteral("REAL")));
        plain.model.setItem(i, 2, new QStandardItem());
        plain.model.setItem(i, 3, new QStandardItem());
    }
    plain.view.setModel(&plain.model);
    plain.view.resize(960, 640);
    plain.view.show();

    std::vector<hmi::logic::LogicSnapshot> snaps;
    for (int r = 0; r <= kRounds; ++r)
        snaps.push_back(make_snapshot(r));
    hmi::LogicDiagnosisDialog logic(snaps[0], 0.0, Dict());
    logic.resize(960, 640);
    logic.show();
    QTableWidget table(kVars, 2);
    for (int i = 0; i < kVars; ++i) {
        table.setItem(i, 0, new QTableWidgetItem());
        table.setItem(i, 1, new QTableWidgetItem());
    }
    table.resize(960, 640);
    table.show();
    QCoreApplication::processEvents();

    std::vector<double> io_ms, plain_io_ms, logic_ms, plain_logic_ms;
    for (int r = 1; r <= kRounds; ++r) {
        io_ms.push_back(io_round(io, names, r));
        plain_io_ms.push_back(plain_io_round(plain, names, r));
        logic_ms.push_back(logic_round(logic, snaps[std::size_t(r)]));
        plain_logic_ms.push_back(plain_logic_round(table, snaps[std::size_t(r)]));
    }
    const double io_m = median(io_ms);
    const double plain_io_m = median(plain_io_ms);
    const double logic_m = median(logic_ms);
    const double plain_logic_m = median(plain_logic_ms);
    std::printf("IO diagnosis update_tag, %d listed tags: %.3f ms per round (%.0f ns per value); plain model %.3f ms "
                "(%.0f ns); ratio %.2f (goal <= 2)\n",
                kTags, io_m, io_m * 1e6 / kTags, plain_io_m, plain_io_m * 1e6 / kTags, io_m / plain_io_m);
    std::printf("Logic diagnosis refresh, %d variables (%d arrays of %d): %.3f ms; plain table %.3f ms; ratio %.2f "
                "(goal <= 2); %.1f%% of a 50 ms scan (goal < 20%%)\n",
                kVars, kVars / kArrayEvery, kArrayLength, logic_m, plain_logic_m, logic_m / plain_logic_m,
                logic_m / 50.0 * 100.0);
    return 0;
}

// Loading a device's byte map into the Data Exchange window's table, as a
// selection of the device does: load_fields of 500 rows, each with its
// three choice cells (data type, register kind, direction, edited through
// combo-box delegates), on a shown
// table with the event processing that lays it out and paints it. Beside it,
// in the same process and on the same texts, the baseline: a table of plain
// items (seven per row, the combo cells as their texts) filled the plain
// way. Rounds are interleaved; the median of each is printed, and the ratio.
#include "features/data_exchange/ui/byte_table.h"

#include "bench_timing.h"

#include <QApplication>
#include <QTableWidget>

#include <cstdio>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;

constexpr int kRows = 500;
constexpr int kRounds = 9;

List make_fields()
{
    const char* types[] = {"BOOL", "INT", "DINT", "REAL"};
    const char* directions[] = {"Read", "Write", "Read/Write"};
    List out;
    for (int i = 0; i < kRows; ++i) {
        Dict f;
        f.set(QStringLiteral("name"), QStringLiteral("Field_%1").arg(i));
        f.set(QStringLiteral("offset"), i * 2);
        f.set(QStringLiteral("length"), 1 + i % 3);
        f.set(QStringLiteral("data_type"), QString::fromLatin1(types[i % 4]));
        f.set(QStringLiteral("direction"), QString::fromLatin1(directions[i % 3]));
        f.set(QStringLiteral("description"), QStringLiteral("Field number %1").arg(i));
        f.set(QStringLiteral("mapped_tag"), i % 5 == 0 ? QStringLiteral("Bridge_%1").arg(i) : QString());
        out.append(f);
    }
    return out;
}

void fill_plain(QTableWidget& t, const List& fields)
{
    t.setRowCount(0);
    for (const Value& v : fields) {
        const Dict f = v.as_dict();
        const int row = t.rowCount();
        t.insertRow(row);
        const QString texts[7] = {f.get(u"name").to_text(),      f.get(u"offset").to_text(),
                                  f.get(u"length").to_text(),    f.get(u"data_type").to_text(),
                                  QStringLiteral("Holding Register"), f.get(u"direction").to_text(),
                                  f.get(u"description").to_text()};
        for (int c = 0; c < 7; ++c)
            t.setItem(row, c, new QTableWidgetItem(texts[c]));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const List fields = make_fields();
    hmi::data_exchange::ByteTable table;
    QTableWidget plain(0, 7);
    table.resize(1000, 600);
    plain.resize(1000, 600);
    table.show();
    plain.show();
    QApplication::processEvents();

    std::vector<double> ours;
    std::vector<double> base;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = hmi::bench::Clock::now();
        table.load_fields(fields);
        QApplication::processEvents();
        ours.push_back(hmi::bench::ms_since(t0));
        t0 = hmi::bench::Clock::now();
        fill_plain(plain, fields);
        QApplication::processEvents();
        base.push_back(hmi::bench::ms_since(t0));
    }
    if (table.to_fields().size() != kRows || plain.rowCount() != kRows) {
        std::fprintf(stderr, "bytemap_table_bench: wrong row count\n");
        return 1;
    }
    const double o = hmi::bench::median(ours);
    const double b = hmi::bench::median(base);
    std::printf("load_fields, %d rows with 3 choice cells each: %.1f ms (median of %d)\n", kRows, o, kRounds);
    std::printf("plain items, same texts:                     %.1f ms\n", b);
    std::printf("ratio: %.1fx\n", o / b);
    return 0;
}

// Tag list workbooks of 50,000 rows: the export, the import, and our XLSX
// reader beside a bare pass over the same file (libzip inflating every part
// and a QXmlStreamReader token loop over it, no cell handling at all: the
// floor any reader built on these two stands on). openpyxl's read of the
// same file is printed as a peer when it is installed.
//
// Interleaved rounds, medians, same-run ratios. Run pinned, Release:
//   taskset -c 2-4 build/release/bin/xlsx_bench [rounds]
//
// `xlsx_bench hostile` instead reads workbooks small on disk that describe
// hundreds of megabytes (rows of empty cells, long inline strings, elements
// nested millions deep) and prints what each made the reader hold: the peak
// heap above the start, the time and the outcome. One run, Release:
//   600 rows x 16,384 empty cells (45 KB): +0.1 MB, 2627 ms, read, 0 cells
//     held (before empty cells were dropped: +450.2 MB, 9,830,400 held);
//   7,800 inline strings of 32,000 characters (255 KB): +33.0 MB, 161 ms,
//     refused (before the workbook-wide text bound: +488.1 MB, read);
//   15 M nested elements in one cell (43 KB): +0.0 MB, 2 ms, refused
//     (before the depth bound: +2752.1 MB, 7050 ms).
//
// One run, 7 rounds, on a machine loaded by other builds (load about 12 on
// 15 cores), median (min..max) ms:
//   export 748 (655..763), import 961 (929..1082), read 864 (776..997),
//   bare pass 715 (646..850): reader / bare 1.21x; openpyxl read 3392.
// With the parts streamed to the XML reader in 64 KiB chunks instead of
// inflated whole (one run, 7 rounds, load about 7 to 14 on 15 cores):
//   export 688 (583..1290), import 923 (845..1845), read 746 (715..950),
//   bare pass 632 (607..1121): reader / bare 1.18x; openpyxl read 3070.
#include "bench_timing.h"
#include "support/heap_peak.h"

#include "core/record.h"
#include "logic/spreadsheets/tags_excel.h"
#include "logic/spreadsheets/xlsx_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <zip.h>

#include <cstdio>
#include <cstring>

using namespace hmi;
using namespace hmi::bench;

namespace {

constexpr int ROWS = 50000;

List make_tags()
{
    List tags;
    tags.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        const QString n = QString::number(i);
        if (i % 4 == 0)
            tags.append(Value(Dict{{"name", Value("Motor" + n + ".Speed")},
                                   {"data_type", Value("REAL")},
                                   {"plc_address", Value("HR:" + QString::number(40001 + i))},
                                   {"description", Value("Speed of motor " + n)},
                                   {"udt_instance", Value("Motor" + n)},
                                   {"udt_type", Value("Motor_UDT")},
                                   {"initial_value", Value(12.5)}}));
        else
            tags.append(Value(Dict{{"name", Value("Tag_" + n)},
                                   {"data_type", Value(i % 3 ? "INT" : "BOOL")},
                                   {"plc_address", Value("DB1." + QString::number(i * 2) + ".INT")},
                                   {"description", Value("Plain tag " + n)},
                                   {"initial_value", Value(0)}}));
    }
    return tags;
}

// Inflates every entry and walks its XML tokens; returns the token count.
std::int64_t bare_pass(const QString& path)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return -1;
    std::int64_t tokens = 0;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray data;
        char buf[1 << 16];
        for (zip_int64_t got; (got = zip_fread(f, buf, sizeof buf)) > 0;)
            data.append(buf, qsizetype(got));
        zip_fclose(f);
        QXmlStreamReader r(data);
        while (!r.atEnd()) {
            r.readNext();
            ++tokens;
        }
    }
    zip_discard(z);
    return tokens;
}

// A one-sheet workbook around `sheet_data`, without shared strings.
bool write_workbook(const QString& path, const QByteArray& sheet_data)
{
    const std::pair<const char*, QByteArray> parts[] = {
        {"[Content_Types].xml",
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="TAGS_List" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + sheet_data +
             "</sheetData></worksheet>"},
    };
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto& [name, data] : parts) {
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!src || zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

int hostile(const QTemporaryDir& dir)
{
    QByteArray empty_cells;
    for (int r = 1; r <= 600; ++r)
        empty_cells += "<row r=\"" + QByteArray::number(r) + "\">" + QByteArray("<c/>").repeated(16384) + "</row>";
    const auto rows_of = [](const QByteArray& cell) {
        QByteArray rows;
        for (int r = 1; r <= 600; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\">" + cell.repeated(16384) + "</row>";
        return rows;
    };
    const QByteArray long_inline = R"(<c t="inlineStr"><is><t>)" + QByteArray(32000, 'x') + "</t></is></c>";
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"600 rows x 16,384 empty cells", empty_cells},
        {"600 rows x 16,384 empty inline strings", rows_of(R"(<c t="inlineStr"><is/></c>)")},
        {"600 rows x 16,384 empty formula texts", rows_of(R"(<c t="str"><v></v></c>)")},
        {"7,800 inline strings of 32,000 characters", "<row r=\"1\">" + long_inline.repeated(7800) + "</row>"},
        {"15 M nested elements in one cell",
         R"(<row r="1"><c r="A1">)" + QByteArray("<x>").repeated(15'000'000) + "</c></row>"},
    };
    std::printf("xlsx_bench hostile: what a small workbook makes the reader hold\n");
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("hostile%1.xlsx").arg(++n));
        if (!write_workbook(path, c.data))
            return 1;
        const qint64 size = QFile(path).size();
        QString outcome;
        const auto t0 = Clock::now();
        std::size_t above = 0;
        {
            hmi::test::HeapPeak peak;
            try {
                const logic::XlsxSheet sheet = logic::read_xlsx_sheet(path);
                std::size_t held = 0;
                for (const logic::XlsxRow& row : sheet.rows)
                    held += row.present().size();
                outcome = QStringLiteral("read, %1 cells held").arg(held);
            } catch (const logic::XlsxError& e) {
                outcome = QStringLiteral("refused: ") + QString::fromUtf8(e.what());
            }
            above = peak.above_start();
        }
        std::printf("  %-42s %7lld KB on disk: +%.1f MB, %.0f ms, %s\n", c.what, size / 1024,
                    double(above) / (1 << 20), ms_since(t0), outcome.toUtf8().constData());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "hostile") == 0) {
        QTemporaryDir scratch;
        return hostile(scratch);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.xlsx"));
    const List tags = make_tags();

    std::vector<double> t_export, t_import, t_read, t_bare;
    std::int64_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        logic::export_tags_to_excel(tags, path);
        t_export.push_back(ms_since(t0));

        t0 = Clock::now();
        const logic::TagUdtImport imported = logic::import_tags_and_udts_from_excel(path, List());
        t_import.push_back(ms_since(t0));
        sink += imported.entries.size();

        t0 = Clock::now();
        const logic::XlsxSheet sheet = logic::read_xlsx_sheet(path);
        t_read.push_back(ms_since(t0));
        sink += std::int64_t(sheet.rows.size());

        t0 = Clock::now();
        sink += bare_pass(path);
        t_bare.push_back(ms_since(t0));
    }
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return QStringLiteral("%1..%2").arg(v.front(), 0, 'f', 1).arg(v.back(), 0, 'f', 1).toStdString();
    };
    std::printf("xlsx_bench: %d tag rows, %d rounds (median, min..max ms)\n", ROWS, rounds);
    std::printf("  export_tags_to_excel            %8.1f  (%s)\n", median(t_export), spread(t_export).c_str());
    std::printf("  import_tags_and_udts_from_excel %8.1f  (%s)\n", median(t_import), spread(t_import).c_str());
    std::printf("  read_xlsx_sheet                 %8.1f  (%s)\n", median(t_read), spread(t_read).c_str());
    std::printf("  bare unzip + token loop         %8.1f  (%s)\n", median(t_bare), spread(t_bare).c_str());
    std::printf("  reader / bare pass              %8.2fx (goal: within 2x)\n", median(t_read) / median(t_bare));

    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import time, openpyxl\nt = []\nfor _ in range(3):\n    t0 = time.perf_counter()\n"
                        "    wb = openpyxl.load_workbook(%1, read_only=True, data_only=True)\n"
                        "    rows = list(wb.active.iter_rows(values_only=True)); wb.close()\n"
                        "    t.append((time.perf_counter() - t0) * 1000)\nt.sort(); print('%.1f' % t[1])")
             .arg(u'\'' + path + u'\'')});
    const bool ran = python.waitForFinished(600000) && python.exitStatus() == QProcess::NormalExit &&
                     python.exitCode() == 0;
    const QByteArray peer = python.readAllStandardOutput();
    if (ran)
        std::printf("  openpyxl read (peer, median of 3) %6.1f\n", QString::fromUtf8(peer).trimmed().toDouble());
    else
        std::printf("  openpyxl read (peer)            not installed\n");
    return sink > 0 ? 0 : 1;
}

// The report list's listing pass over a folder of 5,000 PDFs (plus as many
// other files), beside one QDir::entryInfoList with a "*.pdf" name filter of
// the same folder, same run; the goal is within 1.5x. Then a pass of the
// widget that finds nothing changed must rebuild no table.
// Run by hand: QT_QPA_PLATFORM=offscreen build/rel/bin/report_list_bench [files]
#include "runtime/project_files.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/report_list.h"

#include "bench_timing.h"
#include "support/fake_canvas.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace hmi;

class Folder : public ProjectFiles {
public:
    QString project_folder() const override { return path; }
    bool open_file(const QString&) override { return true; }
    QString path;
};

class Host : public widgets::test::FakeCanvas {
public:
    SessionPart* find_store(std::type_index type) const override
    {
        return type == std::type_index(typeid(ProjectFiles)) ? const_cast<Folder*>(&folder) : nullptr;
    }
    Folder folder;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
    QTemporaryDir dir;
    for (int i = 0; i < files; ++i) {
        for (const char* ext : {".pdf", ".txt"}) {
            QFile f(QDir(dir.path()).filePath(QStringLiteral("Batch %1%2").arg(i).arg(QLatin1String(ext))));
            f.open(QIODevice::WriteOnly);
        }
    }
    std::vector<double> pass_ms, floor_ms;
    for (int r = 0; r < 9; ++r) {
        auto t0 = bench::Clock::now();
        const auto listed = widgets::list_report_files(dir.path());
        pass_ms.push_back(bench::ms_since(t0));
        bench::clobber((void*)&listed);

        t0 = bench::Clock::now();
        const QFileInfoList infos = QDir(dir.path()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
        for (const QFileInfo& info : infos)
            bench::clobber((void*)&info);
        floor_ms.push_back(bench::ms_since(t0));
    }
    const double p = bench::median(pass_ms);
    const double f = bench::median(floor_ms);
    std::printf("listing %d PDFs: %.1f ms, entryInfoList(*.pdf): %.1f ms, ratio %.2fx (goal <= 1.5x)\n", files, p, f,
                p / f);

    Host host;
    host.folder.path = dir.path();
    auto* list = host.add(new widgets::ReportListWidget);
    list->set_edit_mode(false);
    const int rebuilds = list->table_rebuilds();
    const auto t0 = bench::Clock::now();
    list->_refresh_list();
    std::printf("an unchanged pass: %.1f ms, tables rebuilt: %d (must be 0)\n", bench::ms_since(t0),
                list->table_rebuilds() - rebuilds);
    return list->table_rebuilds() == rebuilds ? 0 : 1;
}

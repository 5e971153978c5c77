// Reports in the real window: Export Now in the Report Manager writes the
// page beside the project and says so; a trigger that fires while the page
// is being designed prints what the designer shows, saved or not.
#include "features/reports/core/report_service.h"
#include "features/reports/ui/report_manager_dialog.h"
#include "kit/data_services.h"
#include "shell/window_fixture.h"
#include "support/dialog_answer.h"
#include "widgets/types/report_list.h"

#include <QFile>
#include <QStatusBar>
#include <QTableWidget>

#include <poppler-qt6.h>

namespace hmi::test {
namespace {

class ReportsModuleTest : public WindowTest {};

Value internal_tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

// One report whose trigger is the project's only listed tag, "Trig". Its name_tag is empty, and
// the PDF takes its file name from "Report 1". The canvas starts as an empty dict, without even a
// widgets key.
ProjectDocument project_with_report()
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", List{internal_tag("Trig", "BOOL")});
    project.set(u"reports",
                List{Value(Dict{{"report_id", Value(1)},
                                {"name", Value("Report 1")},
                                {"name_tag", Value("")},
                                {"page_size", Value("A4")},
                                {"orientation", Value("Portrait")},
                                {"trigger_tag", Value("Trig")},
                                {"canvas", Value(Dict{})}})});
    return project;
}

TEST_F(ReportsModuleTest, ExportNowWritesThePageBesideTheProjectAndSaysSo)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project_with_report());
    // Only the path is set and no project file is written; its folder is where the PDF is
    // expected.
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    // The answer is queued before the action is triggered, since the dialog is run and answered
    // inside trigger(). The current cell is set first because Export Now wants exactly one
    // selected row.
    prompter_.answer(on_dialog<ReportManagerDialog>([](ReportManagerDialog& d) {
        d.table()->setCurrentCell(0, 1);
        d.export_now();
    }));
    w->_act_reports->trigger();
    const QString pdf = dir_.filePath(QStringLiteral("Report 1.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Report exported: Report 1.pdf"));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf);
    ASSERT_TRUE(doc);
    // A4 is 595.28 x 841.89 points; the page box holds them rounded to whole points.
    EXPECT_EQ(doc->page(0)->pageSizeF(), QSizeF(595, 842));
}

TEST_F(ReportsModuleTest, ATriggerDuringTheDesignPrintsTheUnsavedChange)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project_with_report());
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    w->_feature_host->services().get<ReportDesign>().design_report(1);
    add_widget(*w, QPoint(200, 300));
    // This Dict shares its data with the document's record, so the same variable shows the canvas
    // before and after the export.
    const Dict entry = w->session().document().list(u"reports")[0].as_dict();
    ASSERT_TRUE(list_of(Value(dict_of(Value(entry), u"canvas")), u"widgets").empty());  // not written back yet

    w->session().router().mark_relevant(QStringList{QStringLiteral("Trig")});
    // The export runs within this call: the status bar message is checked straight afterwards,
    // with no waiting in between.
    w->session().write_tag(QStringLiteral("Trig"), Value(true));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Report exported: Report 1.pdf"));
    // Exporting wrote the designer's canvas back into the record, which goes from no widgets to
    // one.
    EXPECT_EQ(list_of(Value(dict_of(Value(entry), u"canvas")), u"widgets").size(), 1);
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(dir_.filePath(QStringLiteral("Report 1.pdf")));
    ASSERT_TRUE(doc);
    // At 96 DPI one image pixel is one canvas pixel, so the widget added at (200, 300) is looked
    // for at those same coordinates.
    const QImage printed = doc->page(0)->renderToImage(96, 96);
    // The page background is white; the new widget put something else at its place.
    bool marked = false;
    // Searches 60 x 30 pixels from the widget's corner and stops at the first one darker than grey
    // 200; white is 255, so an empty page has none.
    for (int y = 300; y < 330 && !marked; ++y)
        for (int x = 200; x < 260 && !marked; ++x)
            marked = qGray(printed.pixel(x, y)) < 200;
    EXPECT_TRUE(marked);
}

TEST_F(ReportsModuleTest, InRunModeAReportListShowsTheExportedPdfsAndOpensOneThroughTheWindow)
{
    ProjectDocument project = project_with_report();
    project.set(u"screens",
                List{Value(Dict{{"screen_id", Value(1)},
                                {"name", Value("Main")},
                                {"canvas", Value(Dict{{"widgets", Value(List{Value(Dict{{"type", Value("ReportListWidget")},
                                                                                          {"widget_id", Value("rl")},
                                                                                          {"x", Value(40)},
                                                                                          {"y", Value(40)},
                                                                                          {"w", Value(300)},
                                                                                          {"h", Value(220)}})})}})}})});
    const QString path = dir_.filePath(QStringLiteral("Line.hmi"));
    // The project is really saved this time, because _load_project reads it back from the path.
    save_project_file(path, project);
    QList<QUrl> opened;
    MainWindowOptions options;
    options.prompter = &prompter_;
    options.power_command_runner = power_.runner();
    // Records the address instead of starting a viewer, and returns true to report success. The
    // list it fills is declared before the window and so outlives it.
    options.url_opener = [&opened](const QUrl& url) {
        opened.append(url);
        return true;
    };
    auto w = std::make_unique<MainWindow>(std::move(options));
    w->_load_project(path);
    w->_set_current_file(path);  // as the Open command leaves it
    w->show();
    ASSERT_NE(w->session().part<ReportService>(), nullptr);
    // Exports through the session's service, without the dialog, so that the folder holds a PDF
    // before the list is read.
    w->session().part<ReportService>()->export_report(w->session().document().list(u"reports")[0].as_dict());

    w->_act_edit->setChecked(true);
    ASSERT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("Report 1.pdf"))));
    // The screen was given a single widget of this type, so the last match is the only one.
    widgets::ReportListWidget* list = nullptr;
    for (widgets::HMIWidget* widget : w->_canvas->widgets())
        if (auto* l = qobject_cast<widgets::ReportListWidget*>(widget))
            list = l;
    ASSERT_NE(list, nullptr);
    // Line.hmi lies in the same folder but is not counted: the list holds just the PDF.
    ASSERT_EQ(list->files().size(), 1u);
    EXPECT_EQ(list->files().front().fname, QStringLiteral("Report 1.pdf"));
    // Opening acts on the table's current row, so it is set first. The row shows a bare file name,
    // while the opener must receive the full path as a local file address.
    list->table()->setCurrentCell(0, 0);
    list->_on_open_clicked();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(dir_.filePath(QStringLiteral("Report 1.pdf")))});
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

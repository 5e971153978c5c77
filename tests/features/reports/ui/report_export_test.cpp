// A report page rendered to PDF and read back with Poppler: one page of the
// right size in points, the canvas picture on it 1:1, the values it shows,
// and a failed write that keeps the previous file.
#include "features/reports/ui/report_generator.h"

#include "core/json.h"
#include "project/popup_layouts.h"
#include "runtime/chart_stores.h"
#include "runtime/tag_value_cache.h"
#include "widgets/base/canvas.h"
#include "widgets/types/widget_types.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace hmi;
using hmi::test::read_file;

class WidgetTypes : public ::testing::Environment {
public:
    void SetUp() override { widgets::register_widget_types(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new WidgetTypes);

Dict page(const QString& size, const QString& orientation)
{
    Dict d;
    if (!size.isNull())
        d.set(QStringLiteral("page_size"), Value(size));
    if (!orientation.isNull())
        d.set(QStringLiteral("orientation"), Value(orientation));
    return d;
}

// A page with a framed red label and a numeric display of "Level".
Dict designed(const char* size = "A4", const char* orientation = "Portrait")
{
    Dict report = page(QString::fromLatin1(size), QString::fromLatin1(orientation));
    report.set(QStringLiteral("canvas"), json_parse(QStringLiteral(R"({
        "background_color": "#e8f0ff",
        "widgets": [
          {"type": "StaticLabel", "widget_id": "l1", "x": 40, "y": 60, "w": 300, "h": 120, "label": "Batch report",
           "show_frame": true, "color_default": "#d02020"},
          {"type": "NumericDisplay", "widget_id": "n1", "x": 400, "y": 300, "w": 200, "h": 90, "tag_name": "Level"}
        ]})")));
    return report;
}

std::unique_ptr<Poppler::Document> read_pdf(const QString& path)
{
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    return pdf;
}

QImage page_image(const QString& path)
{
    std::unique_ptr<Poppler::Document> pdf = read_pdf(path);
    if (!pdf || pdf->numPages() != 1)
        return QImage();
    return pdf->page(0)->renderToImage(96, 96).convertToFormat(QImage::Format_RGB32);
}

// The share of pixels whose colour differs by more than `tolerance` in any
// channel (the PDF stores the picture compressed).
double differing_share(const QImage& a, const QImage& b, int tolerance = 40)
{
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++differing;
        }
    }
    return double(differing) / (double(a.width()) * a.height());
}

class ReportExportTest : public ::testing::Test {
protected:
    QString file(const char* name) const { return QDir(dir_.path()).filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
    TagValueCache values_;
};

TEST_F(ReportExportTest, OnePageOfThePageSizeInPointsWithLandscapeExactlySwapped)
{
    struct Case {
        QString size, orientation;
        QSizeF points;
    };
    const std::vector<Case> cases{
        {"A4", "Portrait", {595, 842}},       {"A4", "Landscape", {842, 595}},
        {"Letter", "Portrait", {612, 792}},   {"Letter", "Landscape", {792, 612}},
        {"Legal", "Portrait", {595, 842}},    {"A4", "landscape", {595, 842}},
        {QString(), QString(), {595, 842}},
    };
    for (const Case& c : cases) {
        const QString path = file("page.pdf");
        export_report(page(c.size, c.orientation), values_, path);
        std::unique_ptr<Poppler::Document> pdf = read_pdf(path);
        ASSERT_TRUE(pdf) << c.size.toStdString();
        EXPECT_EQ(pdf->numPages(), 1);
        EXPECT_EQ(pdf->page(0)->pageSizeF(), c.points) << c.size.toStdString() << " " << c.orientation.toStdString();
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"page.pdf"});  // no staging file left
}

TEST_F(ReportExportTest, ThePageIsTheCanvasPictureOnePixelPerPixel)
{
    values_.set(QStringLiteral("Level"), Value(73));
    for (const char* orientation : {"Portrait", "Landscape"}) {
        const Dict report = designed("A4", orientation);
        const QString path = file("grab.pdf");
        export_report(report, values_, path);

        widgets::Canvas canvas;
        canvas.min_canvas_size = QSize(0, 0);
        canvas.load_dict(report.get(u"canvas").as_dict());
        canvas.set_edit_mode(false);
        canvas.show_zones = false;
        canvas.setMinimumSize(0, 0);
        const QSize size = page_pixel_size(u"A4", QString::fromLatin1(orientation));
        canvas.resize(size);
        canvas.update_tag(QStringLiteral("Level"), Value(73));
        const QImage grab = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);

        // The page box is in whole points (595 x 842 for A4), which at 96 DPI
        // is a fraction of a pixel short of the canvas: at most one pixel
        // row or column less.
        const QImage printed = page_image(path);
        ASSERT_LE(std::abs(printed.width() - size.width()), 1) << orientation;
        ASSERT_LE(std::abs(printed.height() - size.height()), 1) << orientation;
        const QRect common = QRect(QPoint(0, 0), size).intersected(printed.rect());
        const double same = differing_share(printed.copy(common), grab.copy(common));
        // The same comparison against the picture moved by 3 pixels: what a
        // page drawn off its origin or scaled would look like.
        const double moved = differing_share(printed.copy(common.adjusted(3, 3, 0, 0)),
                                             grab.copy(common.adjusted(0, 0, -3, -3)));
        EXPECT_LT(same, 0.006) << orientation;
        EXPECT_GT(moved, 2 * same) << orientation << " " << same << " " << moved;
        // Not a blank page: the label's red frame shows where it was designed.
        EXPECT_GT(qRed(printed.pixel(42, 62)), 150) << orientation;
    }
}

TEST_F(ReportExportTest, OnlyCachedValuesReachTheWidgets)
{
    const Dict report = designed();
    export_report(report, values_, file("none.pdf"));
    TagValueCache unrelated;
    unrelated.set(QStringLiteral("Other"), Value(5));
    export_report(report, unrelated, file("unrelated.pdf"));
    TagValueCache level;
    level.set(QStringLiteral("Level"), Value(88888));
    export_report(report, level, file("level.pdf"));

    const QImage none = page_image(file("none.pdf"));
    const QRect display(400, 300, 200, 90);
    EXPECT_LT(differing_share(none.copy(display), page_image(file("unrelated.pdf")).copy(display)), 0.01);
    EXPECT_GT(differing_share(none.copy(display), page_image(file("level.pdf")).copy(display)), 0.01);
    EXPECT_EQ(report_tags(report), QSet<QString>{"Level"});
    EXPECT_TRUE(report_tags(Dict{}).isEmpty());
}

// A page kept between exports prints, pixel for pixel, what a page built
// afresh prints for the same values and record; a value gone from the cache
// and a changed record both rebuild it.
TEST_F(ReportExportTest, AKeptPagePrintsWhatAFreshPagePrints)
{
    Dict report = designed();
    List widgets = report.get(u"canvas").as_dict().get(u"widgets").as_list();
    widgets.append(Value(Dict{{"type", Value("Indicator")}, {"widget_id", Value("i1")}, {"x", Value(40)},
                              {"y", Value(500)}, {"w", Value(120)}, {"h", Value(120)}, {"tag_name", Value("Run")}}));
    widgets.append(Value(Dict{{"type", Value("Gauge")}, {"widget_id", Value("g1")}, {"x", Value(300)},
                              {"y", Value(500)}, {"w", Value(200)}, {"h", Value(200)}, {"tag_name", Value("Level")}}));
    widgets.append(Value(Dict{{"type", Value("BarChartWidget")}, {"widget_id", Value("b1")}, {"x", Value(40)},
                              {"y", Value(750)}, {"w", Value(200)}, {"h", Value(200)},
                              {"bars", Value(List{Value(Dict{{"tag_name", Value("Level")}}),
                                                  Value(Dict{{"tag_name", Value("Run")}})})}}));
    widgets.append(Value(Dict{{"type", Value("RulerWidget")}, {"widget_id", Value("r1")}, {"x", Value(300)},
                              {"y", Value(750)}, {"w", Value(80)}, {"h", Value(250)}, {"tag_name", Value("Level")}}));
    widgets.append(Value(Dict{{"type", Value("ShapeWidget")}, {"widget_id", Value("s1")}, {"x", Value(450)},
                              {"y", Value(750)}, {"w", Value(150)}, {"h", Value(100)},
                              {"fill_color", Value("#20a040")}}));
    Dict relabelled = report.deep_copy();
    relabelled.get(u"canvas").as_dict().get(u"widgets").as_list()[0].as_dict().set(QStringLiteral("label"),
                                                                                     Value("Shift report"));

    struct Step {
        const char* name;
        std::optional<Value> level, run;
        bool relabel;
        int reused;  // exports that reused the kept page so far
    };
    const std::vector<Step> steps{
        {"first", Value(12.5), Value(false), false, 0},
        {"new values", Value(80), Value(true), false, 1},
        {"same values", Value(80), Value(true), false, 2},
        {"a value gone", Value(40), std::nullopt, false, 2},
        {"kept again", Value(41), std::nullopt, false, 3},
        {"a value back", Value(41), Value(true), false, 3},
        {"record changed", Value(41), Value(true), true, 3},
    };
    ReportPages pages;
    for (const Step& step : steps) {
        TagValueCache values;
        if (step.level)
            values.set(QStringLiteral("Level"), *step.level);
        if (step.run)
            values.set(QStringLiteral("Run"), *step.run);
        const Dict& page = step.relabel ? relabelled : report;
        pages.export_report(page, values, file("kept.pdf"));
        export_report(page, values, file("fresh.pdf"));
        const QImage kept = page_image(file("kept.pdf"));
        ASSERT_FALSE(kept.isNull()) << step.name;
        EXPECT_TRUE(kept == page_image(file("fresh.pdf"))) << step.name;
        EXPECT_EQ(pages.reused(), step.reused) << step.name;
    }
}

// A page with a widget whose look moves by itself (a chart's timers, a
// display's blinking) is built every time.
TEST_F(ReportExportTest, APageThatMovesByItselfIsNotKept)
{
    Dict charted = designed();
    charted.get(u"canvas").as_dict().get(u"widgets").as_list().append(
        Value(Dict{{"type", Value("TrendChart")}, {"widget_id", Value("t1")}, {"x", Value(40)}, {"y", Value(500)},
                   {"w", Value(300)}, {"h", Value(200)}}));
    Dict blinking = designed();
    blinking.get(u"canvas").as_dict().get(u"widgets").as_list().append(Value(Dict{
        {"type", Value("NumericDisplay")}, {"widget_id", Value("n2")}, {"x", Value(40)}, {"y", Value(500)},
        {"w", Value(200)}, {"h", Value(90)}, {"tag_name", Value("Level")}, {"color_tag", Value("Alarm")},
        {"color_map",
         Value(List{Value(Dict{{"min", Value("1")}, {"max", Value("1")}, {"color", Value("#ff0000")},
                               {"blink", Value(true)}})})}}));
    values_.set(QStringLiteral("Level"), Value(5));
    values_.set(QStringLiteral("Alarm"), Value(1));
    for (const Dict& report : {charted, blinking}) {
        ReportPages pages;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            pages.export_report(report, values_, file(name));
        EXPECT_EQ(pages.reused(), 0);
    }
    // Each export shows the blink's first phase (the chart's time axis moves).
    EXPECT_TRUE(page_image(file("c.pdf")) == page_image(file("a.pdf")));
    // The alarm gone, the display stops blinking and its page is kept.
    values_.set(QStringLiteral("Alarm"), Value(0));
    ReportPages pages;
    pages.export_report(blinking, values_, file("a.pdf"));
    pages.export_report(blinking, values_, file("b.pdf"));
    EXPECT_EQ(pages.reused(), 1);
}

// The session's store of stored X-Y chart points, as the export reads it.
class PointStore : public XYChartStore {
public:
    Entries entries;
    const Entries& xy_entries() const override { return entries; }
    void clear_xy_entry(const QString&) override {}
};

TEST_F(ReportExportTest, StoredXYChartsPrintTheirStoredPointsAndOthersPrintEmpty)
{
    Dict report = page(QStringLiteral("A4"), QStringLiteral("Portrait"));
    report.set(QStringLiteral("canvas"), json_parse(QStringLiteral(R"({"widgets": [
        {"type": "StoredXYChartWidget", "widget_id": "xy1", "x": 40, "y": 40, "w": 400, "h": 300,
         "x_tag_name": "X", "y_tag_name": "Y", "x_min": 0, "x_max": 100, "y_min": 0, "y_max": 100},
        {"type": "StoredXYChartWidget", "widget_id": "xy2", "x": 40, "y": 500, "w": 400, "h": 300,
         "x_tag_name": "X", "y_tag_name": "Y", "x_min": 0, "x_max": 100, "y_min": 0, "y_max": 100}]})"))
                                                   .as_dict());
    PointStore store;
    XYChartEntry entry(200);
    for (int i = 0; i <= 100; ++i)
        entry.append(XYSample{double(i), double(i), std::nullopt}, std::uint64_t(i + 1));
    store.entries.insert(QStringLiteral("xy1"), entry);

    export_report(report, values_, file("empty.pdf"));
    export_report(report, values_, file("points.pdf"), nullptr, &store);
    const QImage empty = page_image(file("empty.pdf"));
    const QImage points = page_image(file("points.pdf"));
    const QRect first(40, 40, 400, 300);
    const QRect second(40, 500, 400, 300);
    EXPECT_GT(differing_share(empty.copy(first), points.copy(first)), 0.002);
    EXPECT_LT(differing_share(empty.copy(second), points.copy(second)), 0.0005);
}

// A disk that takes no more bytes, for every user (root included): while it
// lives, no write of this process adds a byte to a file.
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        const rlimit none{0, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit before_{};
    void (*old_handler_)(int) = nullptr;
};

// A saved PDF gets the mode any saved file gets: a new one what the user's
// umask leaves of 0666, one that replaces a file the replaced file's mode.
TEST_F(ReportExportTest, ASavedPdfGetsTheModeOfANewFileOrOfTheFileItReplaces)
{
    const QString path = file("Report 1.pdf");
    const QByteArray name = QFile::encodeName(path);
    const auto mode = [&] {
        struct stat st {};
        return ::stat(name.constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const mode_t umask_before = ::umask(027);
    export_report(designed(), values_, path);
    EXPECT_EQ(mode(), 0640u);
    ::chmod(name.constData(), 0604);
    export_report(designed(), values_, path);
    EXPECT_EQ(mode(), 0604u);
    ::umask(002);
    QFile::remove(path);
    export_report(designed(), values_, path);
    EXPECT_EQ(mode(), 0664u);
    ::umask(umask_before);
}

TEST_F(ReportExportTest, AnExportThatCannotWriteFailsNamingThePathAndKeepsThePreviousFile)
{
    const QString folder = file("full");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("Report 1.pdf"));
    export_report(designed(), values_, path);
    const QByteArray previous = read_file(path);
    ASSERT_FALSE(previous.isEmpty());
    {
        FullDisk full;
        try {
            export_report(page("Letter", "Landscape"), values_, path);
            ADD_FAILURE() << "the export reported success";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(path), -1) << e.what();
        }
    }
    EXPECT_EQ(read_file(path), previous);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Report 1.pdf"});

    // A target whose name a folder holds: nothing is written, nothing is left behind.
    const QString taken = file("Taken.pdf");
    ASSERT_TRUE(QDir().mkpath(taken + "/inside"));
    EXPECT_THROW(export_report(designed(), values_, taken), std::runtime_error);
    EXPECT_TRUE(QFileInfo(taken + "/inside").isDir());
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());
}

}  // namespace

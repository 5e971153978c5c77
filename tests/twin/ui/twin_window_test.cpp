// What a user sees of the twin widgets in the main window: Digital Twin,
// Leak Test Twin and Twin Charts dropped from the palette show their look
// and sections and survive a save; a Twin Charts widget pointed at a twin
// shows its summary and panels in Run mode, fed by the twin service over a
// real history file, and follows the cycles as they end.
#include "shell/designer_steps.h"
#include "shell/window_fixture.h"

#include "project/project_document.h"
#include "project/widget_records.h"
#include "features/background/core/twin_service.h"
#include "widgets/types/digital_twin.h"
#include "widgets/types/leak_test_twin.h"
#include "widgets/types/twin_charts.h"
#include "widgets/types/widget_types.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTabWidget>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;
using widgets::DigitalTwinWidget;
using widgets::LeakTestTwinWidget;
using widgets::TwinChartsWidget;

template <class T>
T* find_widget(MainWindow& w)
{
    for (widgets::HMIWidget* h : w._canvas->widgets())
        if (auto* t = qobject_cast<T*>(h))
            return t;
    return nullptr;
}

QStringList group_titles(PropertiesPanel& panel)
{
    QStringList out;
    for (QGroupBox* g : panel.findChildren<QGroupBox*>())
        if (!g->signalsBlocked())
            out << g->title();
    return out;
}

// Whether some pixel of `img` within `area` is near `colour`.
bool shows_colour(const QImage& img, const QRect& area, const QColor& colour, int tolerance = 40)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(img.pixel(x, y));
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < tolerance)
                return true;
        }
    return false;
}

class TwinWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        widgets::register_widget_types();
        path_ = dir_.filePath(QStringLiteral("Line.hmi"));
    }
    QString path_;
};
using DigitalTwinInTheWindow = TwinWindowTest;
using TwinChartsInTheWindow = TwinWindowTest;

TEST_F(DigitalTwinInTheWindow, PlacedFromThePaletteSetUpInThePanelAndSaved)
{
    save_project_file(path_, blank_project(List()));
    QString pump_id;
    {
        auto w = make_window();
        w->_open_project_path(path_);
        w->resize(1400, 900);
        w->show();
        PropertiesPanel& panel = *w->_panels.props;

        auto* pump = qobject_cast<DigitalTwinWidget*>(drop(*w, QStringLiteral("DigitalTwinWidget"), {80, 80}));
        ASSERT_NE(pump, nullptr);
        pump_id = pump->widget_id;
        const QStringList pump_groups = group_titles(panel);
        for (const char* g : {"General", "Tags", "Baseline / Thresholds", "Output Tags (optional)", "Storage"})
            EXPECT_TRUE(pump_groups.contains(QString::fromLatin1(g))) << g;
        finish_entry(panel_edit(panel, QStringLiteral("General"), QStringLiteral("Label:")), QStringLiteral("Pump 3"));
        finish_entry(panel_edit(panel, QStringLiteral("Tags"), QStringLiteral("Pressure:")), QStringLiteral("P1"));
        EXPECT_EQ(pump->widget_label, "Pump 3");

        auto* leak = qobject_cast<LeakTestTwinWidget*>(drop(*w, QStringLiteral("LeakTestTwinWidget"), {320, 80}));
        ASSERT_NE(leak, nullptr);
        EXPECT_TRUE(group_titles(panel).contains("Leak Test Calibration"));
        finish_entry(panel_edit(panel, QStringLiteral("Tags"), QStringLiteral("Hold Active:")), QStringLiteral("Hold"));

        auto* charts = qobject_cast<TwinChartsWidget*>(drop(*w, QStringLiteral("TwinChartsWidget"), {80, 260}));
        ASSERT_NE(charts, nullptr);
        EXPECT_EQ(charts->size(), QSize(420, 360));
        // The twin list offers both twins just dropped, by their labels as
        // the canvas holds them now (the Pump's label retyped a moment ago).
        auto* twin = qobject_cast<QComboBox*>(panel_field(panel, QStringLiteral("Source"), QStringLiteral("Twin:")));
        ASSERT_NE(twin, nullptr);
        ASSERT_EQ(twin->count(), 3);
        EXPECT_EQ(twin->itemText(0), "(none)");
        EXPECT_EQ(twin->itemText(1), "Pump 3 (DigitalTwinWidget)");
        EXPECT_EQ(twin->itemText(2), "Leak Test Twin (LeakTestTwinWidget)");
        EXPECT_EQ(twin->itemData(1).toString(), pump_id);

        // Their look on the canvas: the start colour of each badge, the
        // charts' summary and pages.
        const QImage img = w->_canvas->grab().toImage();
        img.save(dir_.filePath(QStringLiteral("twins_designer.png")));
        const auto badge_at = [&](widgets::HMIWidget* t, const QRectF& badge) {
            return QColor(img.pixel(t->geometry().topLeft() + QPoint(int(badge.center().x()), int(badge.top() + 1))))
                .name();
        };
        EXPECT_EQ(badge_at(pump, widgets::digital_twin_layout(pump->width(), pump->height(), pump->font_size()).badge),
                  "#b0bcd4");
        EXPECT_EQ(badge_at(leak, widgets::leak_test_layout(leak->width(), leak->height(), leak->font_size()).badge),
                  "#b0bcd4");
        EXPECT_EQ(charts->summary_label()->text(), "No source widget selected.");

        w->_act_save->trigger();
        EXPECT_FALSE(w->_unsaved);
    }

    auto again = make_window();
    again->_open_project_path(path_);
    again->show();
    auto* pump = find_widget<DigitalTwinWidget>(*again);
    auto* leak = find_widget<LeakTestTwinWidget>(*again);
    auto* charts = find_widget<TwinChartsWidget>(*again);
    ASSERT_TRUE(pump && leak && charts);
    EXPECT_EQ(pump->widget_id, pump_id);
    EXPECT_EQ(pump->widget_label, "Pump 3");
    EXPECT_EQ(pump->twin_keys.get(u"pressure_tag"), Value("P1"));
    EXPECT_EQ(pump->twin_keys.get(u"alarm_sigma"), Value(2.5));
    EXPECT_EQ(leak->twin_keys.get(u"hold_tag"), Value("Hold"));
    EXPECT_EQ(leak->widget_label, "Leak Test Twin");
    EXPECT_EQ(charts->widget_label, "Twin Charts");
    EXPECT_EQ(charts->source_widget_id, QString());
}

TEST_F(TwinChartsInTheWindow, ShowsItsTwinInRunModeAndFollowsTheCycles)
{
    Dict pump = default_widget_record(u"DigitalTwinWidget");
    pump.set("widget_id", Value("pump"));
    pump.set("label", Value("Pump 3"));
    pump.set("pressure_tag", Value("P1"));
    pump.set("evac_tag", Value("Evac"));
    pump.set("x", Value(20));
    pump.set("y", Value(20));
    Dict charts_rec = default_widget_record(u"TwinChartsWidget");
    charts_rec.set("source_widget_id", Value("pump"));
    charts_rec.set("x", Value(240));
    charts_rec.set("y", Value(20));
    charts_rec.set("h", Value(700));
    ProjectDocument doc = blank_project(List());
    doc.screens()[0].as_dict().set("canvas", Dict{{"widgets", List{Value(pump), Value(charts_rec)}}});
    save_project_file(path_, doc);

    auto w = make_window();
    w->_open_project_path(path_);
    w->resize(1400, 900);
    w->show();
    auto* charts = find_widget<TwinChartsWidget>(*w);
    ASSERT_NE(charts, nullptr);

    // The twin's history file as the twin service names it, with cycles in
    // it from earlier runs; Run entry opens it.
    const QString db = dir_.filePath(QStringLiteral("Line_Pump 3_digitaltwin.db"));
    {
        TwinStore earlier;
        earlier.open_database(db);
        for (int i = 0; i < 30; ++i)
            earlier.insert_cycle(db, "pump", 20.0 + 0.1 * i + (i % 3) * 0.4, std::nullopt, std::nullopt, 0.04 * i,
                                 std::nullopt, std::nullopt, 0.05 * i);
        List mean, std_dev, latest;
        for (int i = 0; i < 40; ++i) {
            const double v = 1000.0 * std::exp(-i / 10.0);
            mean.append(Value(v));
            std_dev.append(Value(20.0 + v * 0.05));
            latest.append(Value(v * 1.1));
        }
        earlier.save_curve(db, "pump", "baseline_frozen", "pumpdown",
                           Dict{{"mean", Value(mean)}, {"std", Value(std_dev)}});
        earlier.save_curve(db, "pump", "latest_test", "pumpdown", Dict{{"values", Value(latest)}});
        earlier.close_database();
    }
    auto* service = static_cast<TwinService*>(w->session().part<TwinHostPart>());
    ASSERT_NE(service, nullptr);

    w->_act_edit->setChecked(true);
    ASSERT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    // Run mode lays the screen out afresh: the charts shown are new ones.
    charts = find_widget<TwinChartsWidget>(*w);
    ASSERT_NE(charts, nullptr);
    const QString thirty = QString::fromUtf16(u"Pump 3 — 30 cycle(s) since last baseline reset");
    ASSERT_TRUE(wait_until([&] { return charts->summary_label()->text() == thirty; }, hmi::test::HANG_GUARD))
        << charts->summary_label()->text().toStdString();
    EXPECT_EQ(charts->trend_charts().size(), 4u);

    widgets::HistoryPanel* tau = charts->trend_charts().at("tau");
    // The charts were made in Run mode just now: their layout is applied
    // from the event loop, as before the first paint a user sees.
    ASSERT_TRUE(wait_until([&] { return tau->mapTo(charts, QPoint(tau->width(), 0)).x() <= charts->width(); }, hmi::test::HANG_GUARD))
        << "the trend charts are laid out";
    const QImage trends = charts->grab().toImage();
    trends.save(dir_.filePath(QStringLiteral("twin_charts_trends.png")));
    const QRect tau_area(tau->mapTo(charts, QPoint(40, 22)), QSize(tau->width() - 48, tau->height() - 40));
    EXPECT_TRUE(shows_colour(trends, tau_area, QColor("#264653"))) << "the tau dots";

    // A cycle ends: the next refresh shows it.
    ASSERT_EQ(service->twin_db_path("pump"), db);
    service->store().insert_cycle(db, "pump", 25.0, std::nullopt, std::nullopt, 1.2, std::nullopt, std::nullopt, 1.9);
    ASSERT_TRUE(wait_until(
        [&] { return charts->summary_label()->text().contains(QStringLiteral("31 cycle(s)")); }, hmi::test::HANG_GUARD));

    charts->tabs()->setCurrentIndex(1);
    const QImage curves = charts->grab().toImage();
    curves.save(dir_.filePath(QStringLiteral("twin_charts_curves.png")));
    widgets::CurvePanel* pumpdown = charts->curve_charts().at("pumpdown");
    const QRect curve_area(pumpdown->mapTo(charts, QPoint(34, 20)),
                           QSize(pumpdown->width() - 42, pumpdown->height() - 36));
    EXPECT_TRUE(shows_colour(curves, curve_area, QColor("#185FA5"), 60)) << "the latest curve";
    EXPECT_TRUE(shows_colour(curves, curve_area, QColor(198, 236, 223), 12)) << "the band";

    // Back in Edit mode the screen is built again from the project: no reading.
    w->_act_edit->setChecked(false);
    auto* edited = find_widget<TwinChartsWidget>(*w);
    ASSERT_NE(edited, nullptr);
    EXPECT_FALSE(edited->refresh_timer().isActive());
    EXPECT_EQ(edited->source_widget_id, "pump");
}

}  // namespace
}  // namespace hmi::test

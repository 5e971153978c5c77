// The shipped demo project runs live in a headless window with no device:
// the soft PLC fills and empties the tank through the valve and the pump.
#include "features/feature_window.h"

#include "core/user_docs.h"
#include "features/help/ui/help_module.h"
#include "runtime/alarm_banners.h"
#include "runtime/project_session.h"
#include "runtime/tag_value_cache.h"

#include <QLabel>

namespace hmi::test {
namespace {

TEST_F(FeatureWindowTest, TheDemoRunsLiveWithoutADevice)
{
    // Run from a copy, as Help > Open Demo Project does: Run mode writes the
    // retained values beside the project.
    QTemporaryDir projects;
    const QString path =
        install_demo_from(QStringLiteral(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo"), projects.path(), false);
    auto w = window_with(std::make_unique<HelpModule>());
    w->show();
    w->_open_project_path(path);
    ASSERT_EQ(w->_current_file(), path);
    ASSERT_EQ(w->_doc().screens().size(), 2);
    ASSERT_EQ(w->_doc().list(u"masters").size(), 1);
    ASSERT_EQ(w->_doc().list(u"dialogs").size(), 1);
    EXPECT_FALSE(w->_doc().security_readable() && w->_doc().dict(u"security").get(u"enabled").truthy());

    w->_act_edit->setChecked(true);
    ASSERT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    const TagValueCache& cache = w->session().tag_cache();
    ProjectSession& s = w->session();
    const auto number = [&](const char* tag) { return cache.value(QString::fromLatin1(tag)).to_double().value_or(-1.0); };
    // STARTUP gave the setpoint, Auto and a part-filled tank; the open inlet
    // fills it while the pump is off.
    ASSERT_TRUE(wait_until([&] { return number("Level_SP") == 80.0; }))
        << cache.value(QStringLiteral("Level_SP")).repr().toStdString();
    EXPECT_EQ(cache.value(QStringLiteral("Auto_Mode")), Value(true));
    ASSERT_TRUE(wait_until([&] { return number("Tank_Level") > 40.5; })) << number("Tank_Level");
    EXPECT_EQ(cache.value(QStringLiteral("Inlet_Open")), Value(true));
    EXPECT_EQ(cache.value(QStringLiteral("Pump_Run")), Value(false));

    // In Auto the pump starts at the setpoint; the line pressure follows it
    // and the level falls.
    s.write_tag(QStringLiteral("Level_SP"), Value(42.0));
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Pump_Run")) == Value(true); }));
    ASSERT_TRUE(wait_until([&] { return number("Line_Pressure") > 3.0; })) << number("Line_Pressure");
    const double high = number("Tank_Level");

    // The master's banner flags the high level in the log the project saves.
    QString banner_id;
    for (const Value& wd : w->_doc().list(u"masters")[0].as_dict().get(u"canvas").as_dict().get(u"widgets").as_list())
        if (wd.as_dict().get(u"type") == Value(QStringLiteral("AlarmBannerWidget")))
            banner_id = wd.as_dict().get(u"widget_id").to_text();
    ASSERT_FALSE(banner_id.isEmpty());
    AlarmBanners* alarms = s.part<AlarmBanners>();
    ASSERT_TRUE(alarms);
    ASSERT_TRUE(wait_until([&] {
        const Value log = alarms->log_store().get(banner_id);
        return log.is_list() && !log.as_list().empty();
    }));
    EXPECT_EQ(alarms->log_store().get(banner_id).as_list()[0].as_dict().get(u"message"),
              Value(QStringLiteral("Tank T1 high level")));
    ASSERT_TRUE(wait_until([&] { return number("Tank_Level") < high - 1.0; })) << number("Tank_Level");

    // Stop acts in Auto too: Manual, the pump stops; Start starts it again.
    s.write_tag(QStringLiteral("Stop_PB"), Value(true));
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Pump_Run")) == Value(false); }));
    s.write_tag(QStringLiteral("Stop_PB"), Value(false));
    EXPECT_EQ(cache.value(QStringLiteral("Auto_Mode")), Value(false));
    s.write_tag(QStringLiteral("Start_PB"), Value(true));
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Pump_Run")) == Value(true); }));
    s.write_tag(QStringLiteral("Start_PB"), Value(false));

    // Its run time is a DINT and goes on past the INT range (retained, an
    // INT count would stay stuck).
    s.write_tag(QStringLiteral("Pump_Cycles"), Value(32766));
    EXPECT_TRUE(wait_until([&] { return number("Pump_Cycles") > 32768.0; }))
        << cache.value(QStringLiteral("Pump_Cycles")).repr().toStdString();
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

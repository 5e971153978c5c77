// The shipped demo project runs live in a headless window with no device:
// the simulator moves the tank level and the soft PLC computes from it.
#include "features/feature_window.h"

#include "core/user_docs.h"
#include "features/help/ui/help_module.h"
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
    // The simulated level arrives and moves.
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Tank_Level")).is_number(); }));
    const Value first = cache.value(QStringLiteral("Tank_Level"));
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Tank_Level")) != first; }));
    // STARTUP gave the setpoint and Auto; Main computes from the level.
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Level_SP")).to_double() == 70.0; }))
        << cache.value(QStringLiteral("Level_SP")).repr().toStdString();
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("High_Level")).is_bool(); }));
    const double level = *cache.value(QStringLiteral("Tank_Level")).to_double();
    ASSERT_TRUE(wait_until([&] {
        const auto now = cache.value(QStringLiteral("Tank_Level")).to_double();
        return now && cache.value(QStringLiteral("Pump_Run")).is_bool() &&
               cache.value(QStringLiteral("Pump_Run")).as_bool() == (*now < 70.0);
    })) << "level " << level;

    // In Manual, Start latches the pump on; its scan count is a DINT and
    // goes on past the INT range (retained, an INT count would stay stuck).
    ProjectSession& s = w->session();
    s.write_tag(QStringLiteral("Auto_Mode"), Value(false));
    s.write_tag(QStringLiteral("Start_PB"), Value(true));
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Pump_Run")) == Value(true); }));
    s.write_tag(QStringLiteral("Pump_Cycles"), Value(32766));
    EXPECT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Pump_Cycles")).to_double() > 32768.0; }))
        << cache.value(QStringLiteral("Pump_Cycles")).repr().toStdString();
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

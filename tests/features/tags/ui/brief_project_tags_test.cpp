// A project built from a brief, as the Tags panel shows it: every generated
// tag group one instance row with its members under it.
#include "panel_fixture.h"

#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

TEST(TagBrowserPanel, ABriefProjectShowsItsGroupsAsInstances)
{
    const brief::BuildResult r = brief::build_project(
        brief::load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/machine")), QString());
    TagBrowserPanel p;
    p.set_tags(r.project.get(u"tags").as_list());
    const QAbstractItemModel* m = p._tree->model();
    QStringList instances;
    QStringList alarms;
    QStringList plain;
    for (int i = 0; i < m->rowCount(); ++i) {
        const QModelIndex top = m->index(i, 0);
        const QString name = top.data().toString();
        if (m->rowCount(top) == 0) {
            plain << name;
            continue;
        }
        instances << name;
        if (name == u"ALARMS")
            for (int c = 0; c < m->rowCount(top); ++c)
                alarms << m->index(c, 0, top).data().toString();
    }
    for (const char* group : {"INPUTS", "OUTPUTS", "ALARMS", "RECIPE", "Cycle", "Cycle_STEP", "Cycle_Settings_Min",
                              "Cycle_Settings_Time_Max", "Warm_Up", "Warm_Up_STEP", "STATUS", "Batch", "Pump1"})
        EXPECT_TRUE(instances.contains(QLatin1String(group))) << group;
    EXPECT_EQ(alarms.size(), 12);
    EXPECT_EQ(alarms.first(), QStringLiteral("ALARMS.Air_Pressure_Low"));
    EXPECT_EQ(alarms.last(), QStringLiteral("ALARMS.Cycle_Step_Timeout"));
    // Only the undotted tags and the device tags stand alone.
    for (const QString& name : plain)
        EXPECT_TRUE(!name.contains(u'.') || name.startsWith(u"RIO_1.")) << name.toStdString();
}

}  // namespace
}  // namespace hmi::widgets

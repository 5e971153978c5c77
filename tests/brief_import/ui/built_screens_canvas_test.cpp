// The sample brief "machine" built whole, opened screen by screen in the
// designer's canvas under its master: every widget built as its own type,
// every tag a widget names one the build made (or a system tag).
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "core/record.h"
#include "project/canvas_tag_names.h"
#include "runtime/system_data_tags.h"
#include "widgets/base/canvas.h"
#include "widgets/base/placeholder_widget.h"
#include "widgets/types/push_button.h"
#include "widgets/types/widget_types.h"

#include <QSet>

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;

// Qt gives the class name with its namespaces; the part after the last colon is what the records
// store as type. hmi::widgets::PushButton, for example, gives PushButton.
QString class_name(const widgets::HMIWidget* w)
{
    return QString::fromUtf8(w->metaObject()->className()).section(u':', -1);
}

// Joins the import, the widget factory and the canvas. A widget type the build writes but the
// canvas can't make, or a tag name that nothing defines, fails here.
TEST(BuiltScreensInTheCanvas, TheMachineSampleOpensWithItsMasterAndRealWidgets)
{
    // Must come before any canvas loads a record, because the check below accepts no placeholder
    // widget.
    widgets::register_widget_types();
    const BuildResult r = build_project(load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/machine")),
                                        QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/machine"));
    // A set of all the tags the build made, against which each name used on a screen is looked up.
    QSet<QString> tags;
    for (const Value& t : r.project.get(u"tags").as_list())
        tags.insert(str(t, u"name"));
    const Dict master = dict_of(list_of(r.project, u"masters")[0], u"canvas");
    const List screens = list_of(r.project, u"screens");
    ASSERT_EQ(screens.size(), 3);

    QStringList names;
    QStringList unknown;
    QSet<QString> named;
    for (const Value& screen : screens) {
        names.append(str(screen, u"name"));
        const Dict canvas_record = dict_of(screen, u"canvas");
        // A new canvas for each screen, so that nothing from the screen before can satisfy the
        // checks.
        widgets::Canvas canvas;
        canvas.resize(1280, 800);
        canvas.load_master(master);
        canvas.load_dict(canvas_record);
        const List records = list_of(canvas_record, u"widgets");
        const List master_records = list_of(master, u"widgets");
        // The counts must agree first, because the check below walks widgets and records by the
        // same index.
        ASSERT_EQ(canvas.widgets().size(), records.size());
        ASSERT_EQ(canvas.master_widgets().size(), master_records.size());
        // Relies on the canvas keeping its widgets in the order of the records, and compares the
        // id as well as the type, so two swapped widgets of one type are noticed.
        const auto check = [](const QList<widgets::HMIWidget*>& built, const List& recs) {
            for (qsizetype i = 0; i < built.size(); ++i) {
                EXPECT_EQ(qobject_cast<widgets::PlaceholderWidget*>(built[i]), nullptr) << str(recs[i], u"type").toStdString();
                EXPECT_EQ(class_name(built[i]), str(recs[i], u"type"));
                EXPECT_EQ(built[i]->widget_id, str(recs[i], u"widget_id"));
            }
        };
        check(canvas.widgets(), records);
        check(canvas.master_widgets(), master_records);
        // The master is searched again with each screen, which is why a name is added to unknown
        // only if it isn't there yet.
        for (const Value& c : {Value(canvas_record), Value(master)})
            for (const QString& tag : referenced_tag_names_in_canvas(c)) {
                named.insert(tag);
                if (!tags.contains(tag) && !is_system_tag(tag) && !unknown.contains(tag))
                    unknown.append(tag);
            }
    }
    EXPECT_EQ(names, QStringList({"MAIN", "SETTINGS", "ALARMS"}));
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u", "_s).toStdString();
    // Guards the check above against passing on nothing: if the search found no names, unknown
    // would be empty too.
    for (const char* tag : {"STATUS.Mode_No", "HMI_CMD.Reset", "Cycle.Step", "Warm_Up.Desc", "RECIPE.Push_Speed",
                            "Cycle_Settings_Time_Max.Clamp", "ALARMS.Air_Pressure_Low", "_Date_Time_Str"})
        EXPECT_TRUE(named.contains(QLatin1String(tag))) << tag;

    // Each tab switches to its own screen.
    widgets::Canvas canvas;
    canvas.load_master(master);
    QList<Value> targets;
    // Only push buttons in screen mode are tabs; other master widgets are passed over. The targets
    // must come out as 1, 2, 3 in the order the master holds them.
    for (widgets::HMIWidget* w : canvas.master_widgets())
        if (auto* b = qobject_cast<widgets::PushButton*>(w); b && b->button_mode == Value(u"screen"_s))
            targets.append(b->target_screen_id);
    EXPECT_EQ(targets, QList<Value>({Value(1), Value(2), Value(3)}));
}

}  // namespace
}  // namespace hmi::brief

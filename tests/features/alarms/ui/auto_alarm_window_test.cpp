// Auto Alarms in a real window: the routine Generate && Save writes, the
// rows an alarm banner dropped afterwards starts with, and the routine
// writing the watched ID in Run.
#include "features/feature_window.h"

#include "core/json.h"
#include "features/alarms/ui/alarms_module.h"
#include "project/project_document.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

class AutoAlarmWindowTest : public WindowTest {
protected:
    // A palette drop of `type` on the window's canvas; the widget it made.
    static widgets::HMIWidget* drop(MainWindow& w, const QString& type, QPointF pos)
    {
        QMimeData data;
        data.setText(type);
        QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w._canvas, &enter);
        QDropEvent event(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(w._canvas, &event);
        return event.isAccepted() && !w._canvas->widgets().isEmpty() ? w._canvas->widgets().last() : nullptr;
    }
    // The Auto Alarms window with its first alarm set: "Door open" when
    // Door_SW is on.
    static AutoAlarmDialog* open_with_door_alarm(MainWindow& w)
    {
        w._act_auto_alarms->trigger();
        AutoAlarmDialog* d = w.session().part<AutoAlarmPart>()->dialog;
        if (!d)
            return nullptr;
        d->alarm_table()->item(0, 1)->setText(QStringLiteral("Door open"));
        d->add_cond_button()->click();
        d->cond_table()->item(0, 2)->setText(QStringLiteral("Door_SW"));
        return d;
    }
    static QString alarms_of(widgets::HMIWidget* banner)
    {
        return QString::fromUtf8(json_dump(banner->to_dict().get(u"alarms"), -1));
    }
};

TEST_F(AutoAlarmWindowTest, GeneratedAlarmsSeedANewlyDroppedBanner)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{Value(Dict{{"name", Value("Door_SW")}, {"data_type", Value("BOOL")},
                                               {"initial_value", Value(true)}}),
                                    Value(Dict{{"name", Value("Auto_Cycle.Alarm_ID")}, {"data_type", Value("DINT")}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    widgets::HMIWidget* plain = drop(*w, QStringLiteral("AlarmBannerWidget"), QPointF(10, 10));
    ASSERT_NE(plain, nullptr);
    const QString placeholder = alarms_of(plain);

    AutoAlarmDialog* d = open_with_door_alarm(*w);
    ASSERT_NE(d, nullptr);
    d->generate_button()->click();
    ASSERT_EQ(w->session().part<AutoAlarmPart>()->dialog, nullptr) << prompter_.calls().back().text.toStdString();

    QString source;
    for (const Value& r : w->session().document().logic_routines())
        if (r.as_dict().contains(u"auto_alarm_source"))
            source = r.as_dict().get(u"source").to_text();
    EXPECT_TRUE(source.contains(u"IF (Door_SW) THEN  // Alarm 501: Door open\n")) << source.toStdString();

    widgets::HMIWidget* banner = drop(*w, QStringLiteral("AlarmBannerWidget"), QPointF(10, 80));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(alarms_of(banner),
              R"([{"tag": "Auto_Cycle.Alarm_ID", "condition": "501", "message": "Door open", "priority": "Med", )"
              R"("group": ""}])");
    // The banner dropped before kept its own placeholder row.
    EXPECT_EQ(alarms_of(plain), placeholder);

    // In Run the routine writes the ID the seeded row watches for.
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    EXPECT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Auto_Cycle.Alarm_ID")) == Value(501); }, hmi::test::HANG_GUARD))
        << s.tag_cache().value(QStringLiteral("Auto_Cycle.Alarm_ID")).repr().toStdString();
    w->_act_edit->setChecked(false);
}

// The second of two routines refused by the generator: Generate && Save
// keeps the window open and changes nothing of the project, not even the
// first routine that generated.
TEST_F(AutoAlarmWindowTest, ARefusedSecondRoutineLeavesTheProjectUnchanged)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{Value(Dict{{"name", Value("Door_SW")}, {"data_type", Value("BOOL")}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    const std::string routines_before = json_dump(Value(w->session().document().logic_routines()), -1).toStdString();
    ASSERT_FALSE(w->_unsaved);

    AutoAlarmDialog* d = open_with_door_alarm(*w);
    ASSERT_NE(d, nullptr);
    d->add_routine_button()->click();
    d->target_field()->edit()->setText(QStringLiteral("Second.Alarm_ID"));
    d->alarm_table()->item(0, 1)->setText(QStringLiteral("Timer done"));
    d->add_cond_button()->click();
    d->cond_table()->item(0, 2)->setText(QStringLiteral("Q"));
    d->generate_button()->click();

    ASSERT_EQ(w->session().part<AutoAlarmPart>()->dialog, d);
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_TRUE(prompter_.calls().back().text.contains(u"'Q', a reserved word, not a tag."))
        << prompter_.calls().back().text.toStdString();
    EXPECT_EQ(json_dump(Value(w->session().document().logic_routines()), -1).toStdString(), routines_before);
    EXPECT_FALSE(w->_unsaved);
    d->reject();
}

}  // namespace
}  // namespace hmi::test

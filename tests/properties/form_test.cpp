// The form rebuild and the common groups.
#include "panel_fixture.h"

#include "core/json.h"
#include "properties/property_style.h"
#include "properties/range_spin_box.h"
#include "support/pixels.h"
#include "widgets/types/trend_chart.h"
#include "widgets/types/widget_types.h"

#include <QAbstractItemView>
#include <QDoubleSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <tuple>

namespace hmi::test {
namespace {

// Drives the property form the way a user does: a test adds a widget to the canvas, shows it in
// the panel, finds an editor by its group title and row label, edits it, and reads the widget's
// own fields back. Edits run in both directions, since a tag or angle edit can rebuild the form,
// and editors looked up before that belong to the old one. The count in changes tells how many
// edits were reported, and form_generation() whether the form was built anew. Later tests grab
// pixels or wait on the event loop, so they show the panel and let it settle first. The list below
// is the run of groups that the plainer widget types share, in form order.
const QStringList kCommon{QStringLiteral("General"), QStringLiteral("Visibility (Run Mode)"),
                          QStringLiteral("Authorization (Run Mode)"), QStringLiteral("Font"),
                          QStringLiteral("Geometry")};

// Six tags, chosen so that range rules can be told apart: two INT tags with the same range but
// different names, one DINT, one BOOL, one REAL, and a STRING that has no range at all. The picker
// test also relies on there being six.
List tag_list()
{
    const auto tag = [](const char* name, const char* type) {
        return Dict{{QStringLiteral("name"), QString::fromLatin1(name)},
                    {QStringLiteral("data_type"), QString::fromLatin1(type)}};
    };
    return List{tag("Speed", "INT"), tag("Count", "DINT"), tag("Run", "BOOL"), tag("Level", "REAL"),
                tag("Batch", "STRING"), tag("Speed2", "INT")};
}

// The tag source is set in the constructor, before a test shows a widget, so its first form can
// already look up tag types. Tests that do not need tags use PanelTest directly.
class FormTest : public PanelTest {
protected:
    FormTest() { panel.set_tag_source(tag_list); }
};

TEST_F(FormTest, APanelWithoutAWidgetShowsThePlaceholder)
{
    // A panel of its own, because it must never have been given a widget; the fixture's panel is
    // used further down for the way back to the empty state.
    PropertiesPanel fresh;
    EXPECT_EQ(fresh.width(), PROPERTIES_PANEL_WIDTH);
    EXPECT_TRUE(fresh._subtitle_label()->isHidden());
    // Two items are expected: the placeholder label and, after it, a spacer item rather than a
    // widget.
    ASSERT_EQ(fresh._form_column()->count(), 2);
    auto* first = qobject_cast<QLabel*>(fresh._form_column()->itemAt(0)->widget());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Select a widget\nto edit its properties"));
    EXPECT_NE(fresh._form_column()->itemAt(1)->spacerItem(), nullptr);

    // After a widget, none again: the placeholder, and the header hidden.
    HMIWidget* w = add(QStringLiteral("Gauge"));
    show(w);
    EXPECT_FALSE(panel._subtitle_label()->isHidden());
    panel.set_widget(nullptr);
    EXPECT_TRUE(panel._subtitle_label()->isHidden());
    ASSERT_EQ(panel._form_column()->count(), 2);
    EXPECT_NE(qobject_cast<QLabel*>(panel._form_column()->itemAt(0)->widget()), nullptr);
}

TEST_F(FormTest, EachTypeGetsItsGroupsAndGeneralRowsInOrder)
{
    const QStringList general_full{QStringLiteral("Label:"), QStringLiteral("Tag:"), QStringLiteral("Min:"),
                                   QStringLiteral("Max:")};
    // An empty general list means that the rows of General are not compared, which is needed for
    // types such as GridView that have no such group.
    struct Case {
        QString type;
        QStringList groups;
        QStringList general;
    };
    // Used instead of the common list where General is missing, or where Rotation comes between
    // Authorization and Font. The groups are compared as whole lists, so a group in the wrong
    // place fails as surely as a missing one.
    const QStringList visibility_on{QStringLiteral("Visibility (Run Mode)"), QStringLiteral("Authorization (Run Mode)")};
    const std::vector<Case> cases = {
        {QStringLiteral("NumericDisplay"),
         kCommon + QStringList{QStringLiteral("Display"), QStringLiteral("Write"), QStringLiteral("Background")},
         {QStringLiteral("Tag:"), QStringLiteral("Min:"), QStringLiteral("Max:")}},
        {QStringLiteral("Gauge"), kCommon + QStringList{QStringLiteral("Display"), QStringLiteral("Color Zones")},
         general_full},
        {QStringLiteral("PushButton"),
         kCommon + QStringList{QStringLiteral("Appearance"), QStringLiteral("Write"), QStringLiteral("Button Color Tag")},
         general_full},
        {QStringLiteral("Indicator"), kCommon + QStringList{QStringLiteral("Colors"), QStringLiteral("Lamp")},
         general_full},
        {QStringLiteral("DateTimeEntryWidget"), kCommon + QStringList{QStringLiteral("Date / Time")},
         {QStringLiteral("Label:"), QStringLiteral("Tag:")}},
        {QStringLiteral("ReportListWidget"), kCommon, general_full},
        {QStringLiteral("GridView"), visibility_on + QStringList{QStringLiteral("Geometry")}, {}},
        {QStringLiteral("AlarmBannerWidget"),
         visibility_on + QStringList{QStringLiteral("Rotation"), QStringLiteral("Font"), QStringLiteral("Geometry"),
                                     QStringLiteral("Alarm Banner"), QStringLiteral("Alarms")},
         {}},
        {QStringLiteral("ShapeWidget"),
         QStringList{QStringLiteral("General")} + visibility_on +
             QStringList{QStringLiteral("Rotation"), QStringLiteral("Font"), QStringLiteral("Geometry"),
                         QStringLiteral("Shape")},
         general_full},
        {QStringLiteral("DigitalTwinWidget"), visibility_on + QStringList{QStringLiteral("Font"), QStringLiteral("Geometry")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        HMIWidget* w = add(c.type);
        // The record is taken before the form exists and compared after. An editor that wrote its
        // rounded, clamped or default value back while being filled would show up as a difference
        // here.
        const QByteArray before = json_dump(Value(w->to_dict()), -1);
        show(w);
        EXPECT_EQ(group_titles(), c.groups);
        if (!c.general.isEmpty()) {
            EXPECT_EQ(row_labels(group(QStringLiteral("General"))), c.general);
        }
        // The Grid row is there because the fixture's panel has a canvas; the end of the test
        // takes the canvas away and expects X to come first.
        EXPECT_EQ(row_labels(group(QStringLiteral("Geometry"))),
                  (QStringList{QStringLiteral("Grid:"), QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("W:"),
                               QStringLiteral("H:")}));
        // Building the form writes nothing.
        EXPECT_EQ(json_dump(Value(w->to_dict()), -1), before);
        EXPECT_EQ(changes, 0);
    }
    // The value displays' own rows.
    show(add(QStringLiteral("NumericDisplay")));
    EXPECT_EQ(row_labels(group(QStringLiteral("Display"))),
              (QStringList{QStringLiteral("Units:"), QStringLiteral("Decimals:"), QStringLiteral("Notation:")}));
    show(add(QStringLiteral("Gauge")));
    EXPECT_EQ(row_labels(group(QStringLiteral("Display"))), QStringList{QStringLiteral("Units:")});
    // Without a canvas there is no zone entry.
    panel.set_canvas(nullptr);
    // Taking the canvas away is followed by a refresh, so that the rows are read from a form that
    // was built without it.
    panel.refresh();
    EXPECT_EQ(row_labels(group(QStringLiteral("Geometry"))).first(), QStringLiteral("X:"));
}

TEST_F(FormTest, ARegisteredSectionIsCalledForItsTypeOnly)
{
    // The registry and the list of built names are declared before the panel that uses them.
    // Locals are destroyed in reverse order, so the panel, which gets only a pointer to the
    // registry, goes first.
    SectionRegistry registry;
    std::vector<QString> built;
    registry.add(QStringLiteral("TankWidget"), [&built](PropertiesPanel& p, QFormLayout* form, HMIWidget* w) {
        built.push_back(w->typeName());
        p._add_group(form, QStringLiteral("Tank"));
    });
    // Type names are matched with their case: the lower-case spelling finds nothing.
    EXPECT_NE(registry.find(u"TankWidget"), nullptr);
    EXPECT_EQ(registry.find(u"tankwidget"), nullptr);
    PropertiesPanel own(nullptr, &registry);
    own.set_widget(add(QStringLiteral("TankWidget")));
    own.set_widget(add(QStringLiteral("ValveWidget")));
    // Two widgets were shown but only the tank's name is recorded, so the section was neither run
    // for the valve nor run twice for the tank.
    EXPECT_EQ(built, std::vector<QString>{QStringLiteral("TankWidget")});
    // The default registry holds the four sections built here.
    for (const char* t : {"NumericDisplay", "Gauge", "PushButton", "Indicator"})
        EXPECT_NE(default_sections().find(QString::fromLatin1(t)), nullptr) << t;
}

TEST_F(FormTest, BrowseButtonsNeedTheTagPicker)
{
    // Shown before a picker is set: the button exists but is disabled, as there is nothing it
    // could open.
    show(add(QStringLiteral("Gauge")));
    auto* browse = group(QStringLiteral("General"))->findChild<QPushButton*>();
    ASSERT_NE(browse, nullptr);
    EXPECT_FALSE(browse->isEnabled());
    QStringList asked;
    // Each call notes the current tag and the number of tags offered. A new gauge has no tag, so
    // the note reads as an empty name, a slash and 6.
    panel.set_tag_picker([&](QWidget*, const List& tags, const PropertiesPanel::AddTags&, const QString& current) {
        asked << current + QStringLiteral("/") + QString::number(tags.size());
        return std::optional<QString>(QStringLiteral("Level"));
    });
    panel.refresh();
    // Looked up again, because the refresh may have replaced the button found before.
    browse = group(QStringLiteral("General"))->findChild<QPushButton*>();
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_EQ(browse->toolTip(), QStringLiteral("Browse available tags"));
    browse->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("/6")});
    EXPECT_EQ(panel.widget()->tag_name, QStringLiteral("Level"));
    EXPECT_EQ(changes, 1);
}

TEST_F(FormTest, TheTagBrowseRequestIsConnectedOnceAndNeverForSomeTypes)
{
    int picks = 0;
    // Returns no choice, as a cancelled picker does. The count goes up, but no tag is applied that
    // could disturb what follows.
    panel.set_tag_picker([&](QWidget*, const List&, const PropertiesPanel::AddTags&, const QString&) {
        ++picks;
        return std::optional<QString>();
    });
    HMIWidget* label = add(QStringLiteral("StaticLabel"));
    show(label);
    // The second showing of the same widget is the point: had it connected the signal again, one
    // request would open the picker twice and picks would be 2.
    panel.refresh();
    emit label->tag_browse_requested();
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(panel._connected_tag_widget(), label);
    HMIWidget* grid = add(QStringLiteral("GridView"));
    show(grid);
    // Neither request may reach the picker now: the grid's type is not connected at all, and the
    // label's connection ended when another widget was shown.
    emit grid->tag_browse_requested();
    emit label->tag_browse_requested();
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(panel._connected_tag_widget(), nullptr);
}

TEST_F(FormTest, ADoubleClickPickSetsTheTagAndTheDisplaysRangeOnEverySelectedDisplay)
{
    HMIWidget* a = add(QStringLiteral("NumericDisplay"));
    HMIWidget* b = add(QStringLiteral("NumericDisplay"), {300, 100});
    HMIWidget* g = add(QStringLiteral("Gauge"), {500, 100});
    // A range that none of the tags would give, so the 0 to 1 read later can only have come from
    // the BOOL tag.
    a->tag_min = 5.0;
    a->tag_max = 6.0;
    select({a, b, g});
    // Captured by reference by the picker below, so that one picker can give a different tag for
    // each request.
    QString answer = QStringLiteral("Run");
    panel.set_tag_picker([&](QWidget*, const List&, const PropertiesPanel::AddTags&, const QString&) {
        return std::optional<QString>(answer);
    });
    show(a);
    const auto generation = panel.form_generation();
    // Three widgets are selected, but the pick reaches only the two numeric displays. The gauge
    // keeps its empty tag, although it is part of the selection.
    emit a->tag_browse_requested();
    EXPECT_EQ(a->tag_name, QStringLiteral("Run"));
    EXPECT_EQ(a->tag_min_value(), 0.0);
    EXPECT_EQ(a->tag_max_value(), 1.0);
    EXPECT_EQ(b->tag_name, QStringLiteral("Run"));
    EXPECT_EQ(g->tag_name, QString());
    // The range has changed behind the Min and Max boxes, so the form must have been built anew to
    // show it.
    EXPECT_GT(panel.form_generation(), generation);
    // A STRING tag keeps the range; a gauge keeps its range whatever the tag.
    answer = QStringLiteral("Batch");
    emit a->tag_browse_requested();
    EXPECT_EQ(a->tag_max_value(), 1.0);
    show(g);
    answer = QStringLiteral("Speed");
    emit g->tag_browse_requested();
    EXPECT_EQ(g->tag_name, QStringLiteral("Speed"));
    // An INT tag would give 32767 on a numeric display; the gauge still has its 100.
    EXPECT_EQ(g->tag_max_value(), 100.0);
}

TEST_F(FormTest, APickIsDroppedWhenTheWidgetWentAwayDuringThePicker)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    panel.set_tag_picker([&](QWidget*, const List&, const PropertiesPanel::AddTags&, const QString&) {
        // The widget dies inside the call that it started itself, while its signal is still being
        // delivered. When the picker returns with a tag, the panel must notice that its widget is
        // gone and drop the answer instead of writing to it.
        delete a;
        return std::optional<QString>(QStringLiteral("Run"));
    });
    show(a);
    EXPECT_NO_FATAL_FAILURE(emit a->tag_browse_requested());
    EXPECT_EQ(changes, 0);
    // The panel has let go of the deleted widget by itself; nobody called set_widget here.
    EXPECT_EQ(panel.widget(), nullptr);
}

TEST_F(FormTest, TheDisplaysRangeFollowsItsTagOnlyWhenTheTagChanges)
{
    HMIWidget* nd = add(QStringLiteral("NumericDisplay"));
    show(nd);
    QLineEdit* tag = field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:"));
    const auto generation = panel.form_generation();
    type_and_finish(tag, QStringLiteral("Speed"));
    // The range and the rebuilt form are read only after the event loop has run, and the boxes are
    // looked up after that, in the new form.
    settle();
    EXPECT_EQ(changes, 2);
    EXPECT_GT(panel.form_generation(), generation);
    EXPECT_EQ(field<QDoubleSpinBox>(QStringLiteral("General"), QStringLiteral("Min:"))->value(), -32768.0);
    EXPECT_EQ(field<QDoubleSpinBox>(QStringLiteral("General"), QStringLiteral("Max:"))->value(), 32767.0);

    // A range set by hand survives Return on the same tag...
    nd->tag_min = 0.0;
    nd->tag_max = 50.0;
    panel.refresh();
    changes = 0;
    // Return on an unchanged tag counts as one change, where the first entry of the tag counted
    // two, and the upper bound of 50 stays.
    type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:")), QStringLiteral("Speed"));
    settle();
    EXPECT_EQ(nd->tag_max_value(), 50.0);
    EXPECT_EQ(changes, 1);
    // ...and follows a new tag; a STRING tag changes only the tag.
    type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:")), QStringLiteral("Speed2"));
    settle();
    // Both tags are INT, so the step from 50 back to 32767 shows that a different name is enough
    // to bring the type's range back, even when the type is the same.
    EXPECT_EQ(nd->tag_max_value(), 32767.0);
    // Taken after the edit to the second INT tag, which may have rebuilt the form. The STRING tag
    // has no range to show, so the number must not move from here on.
    const auto before_string = panel.form_generation();
    type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:")), QStringLiteral("Batch"));
    settle();
    EXPECT_EQ(nd->tag_name, QStringLiteral("Batch"));
    EXPECT_EQ(nd->tag_max_value(), 32767.0);
    EXPECT_EQ(panel.form_generation(), before_string);
}

TEST_F(FormTest, AFloatTagsRangeIsShownReadablyAndCanBeTypedBack)
{
    HMIWidget* nd = add(QStringLiteral("NumericDisplay"));
    show(nd);
    type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:")), QStringLiteral("Level"));
    settle();
    // The range of a REAL tag is that of a single-precision float, held here in doubles and
    // written with eight significant digits.
    EXPECT_EQ(nd->tag_min_value(), -3.4028235e+38);
    EXPECT_EQ(nd->tag_max_value(), 3.4028235e+38);
    auto* min_box = field<QDoubleSpinBox>(QStringLiteral("General"), QStringLiteral("Min:"));
    auto* max_box = field<QDoubleSpinBox>(QStringLiteral("General"), QStringLiteral("Max:"));
    // Written out in fixed notation this number would have 39 digits before the point, so the box
    // shows an exponent instead.
    EXPECT_EQ(min_box->text(), QStringLiteral("-3.4028235e+38"));
    EXPECT_EQ(max_box->text(), QStringLiteral("3.4028235e+38"));

    // Typed in either form, the value lands in the record.
    for (const auto& [typed, expected] : {std::pair{"2.5e+20", 2.5e20}, std::pair{"1E16", 1e16}, std::pair{"125.5", 125.5}}) {
        // Selecting everything first makes the typed keys replace the old number; otherwise they
        // would be inserted into it.
        max_box->selectAll();
        QTest::keyClicks(max_box, QString::fromLatin1(typed));
        QTest::keyClick(max_box, Qt::Key_Return);
        EXPECT_EQ(nd->tag_max_value(), expected) << typed;
    }
    // Ordinary numbers go back to fixed notation with two decimals: 125.5 is shown as 125.50.
    EXPECT_EQ(max_box->text(), QStringLiteral("125.50"));
}

// The whole-range box holds its bounds as the infinities; what the user
// sees and may enter is bounded by the largest doubles, as with those bounds.
TEST(RangeSpinBoxTest, TheWholeRangeEndsAtTheLargestDoubles)
{
    // Qt declares stepEnabled() protected; the using declaration makes it public here, so the test
    // can ask which arrows are active.
    struct Probe : RangeSpinBox {
        using RangeSpinBox::stepEnabled;
    };
    constexpr double kLargest = std::numeric_limits<double>::max();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Probe box;
    box.set_whole_range();
    // Serves as the measure. Qt works out a spin box's width from the text of its bounds, so a box
    // bounded by the infinities would come out with another width unless it allows for that.
    RangeSpinBox finite;
    finite.setRange(-kLargest, kLargest);
    EXPECT_EQ(box.sizeHint(), finite.sizeHint());
    EXPECT_EQ(box.minimumSizeHint(), finite.minimumSizeHint());

    using Steps = QAbstractSpinBox::StepEnabled;
    // A value at the top may only step down, one at the bottom only up, and 12.5 both ways. The
    // single flags are wrapped in Steps because the list needs tuples of one type, and combining
    // two flags already gives that type.
    for (const auto& [given, shown, steps] :
         {std::tuple{kInf, kLargest, Steps(QAbstractSpinBox::StepDownEnabled)},
          std::tuple{-kInf, -kLargest, Steps(QAbstractSpinBox::StepUpEnabled)},
          std::tuple{12.5, 12.5, QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled}}) {
        // The clamp comes first, so an infinity reaches the box as the largest double of the same
        // sign, and a finite number such as 12.5 passes unchanged.
        box.setValue(RangeSpinBox::clamp_finite(given));
        EXPECT_EQ(box.value(), shown) << given;
        EXPECT_EQ(box.stepEnabled(), steps) << given;
    }
    box.setValue(kLargest);
    // A step up from the largest double must stay there and not reach infinity, which is the bound
    // the box really holds.
    box.stepUp();
    EXPECT_EQ(box.value(), kLargest);
    EXPECT_EQ(box.text(), QStringLiteral("1.7976931348623157e+308"));
    // NaN has no nearest bound, so it comes back as NaN and is not turned into a number.
    EXPECT_TRUE(std::isnan(RangeSpinBox::clamp_finite(std::nan(""))));

    int pos = 0;
    // 1e309 is too large for a double. It is judged Intermediate and not Invalid, so the user can
    // still type it and correct it, but it does not count as a finished value.
    for (const auto& [typed, state] : {std::pair{"1.7976931348623157e+308", QValidator::Acceptable},
                                       std::pair{"-1e308", QValidator::Acceptable},
                                       std::pair{"1e309", QValidator::Intermediate},
                                       std::pair{"123456789012.25", QValidator::Acceptable}}) {
        // validate() takes its text and cursor position by reference and may alter them, so each
        // round starts with a fresh string.
        QString text = QString::fromLatin1(typed);
        EXPECT_EQ(box.validate(text, pos), state) << typed;
    }
}

TEST_F(FormTest, TypeRangesOfTags)
{
    // The limits of a 32-bit signed integer, which a double holds exactly.
    EXPECT_EQ(panel._type_range_for_tag(QStringLiteral("Count")), std::make_pair(-2147483648.0, 2147483647.0));
    EXPECT_EQ(panel._type_range_for_tag(QStringLiteral("Level")), std::make_pair(-3.4028235e+38, 3.4028235e+38));
    EXPECT_EQ(panel._type_range_for_tag(QStringLiteral("Run")), std::make_pair(0.0, 1.0));
    // No range for a STRING tag, an empty name, an unknown one, or one that differs only in case.
    for (const char* none : {"Batch", "", "Missing", "speed"})
        EXPECT_FALSE(panel._type_range_for_tag(QString::fromLatin1(none))) << none;

    // One bound is stored as an integer and the other as a real number, as can happen in a loaded
    // record; 0 and 100.0 must be recognised all the same.
    Dict cell{{QStringLiteral("cell_type"), QStringLiteral("Value")}, {QStringLiteral("tag_name"), QStringLiteral("Speed")},
              {QStringLiteral("value_min"), 0}, {QStringLiteral("value_max"), 100.0}};
    EXPECT_TRUE(panel._maybe_default_cell_value_range(cell));
    EXPECT_EQ(cell.get(u"value_min").to_double(), -32768.0);
    // By now the cell holds the range of Speed. The call for Level reports that nothing was
    // changed.
    cell.set(QStringLiteral("tag_name"), QStringLiteral("Level"));
    EXPECT_FALSE(panel._maybe_default_cell_value_range(cell));
    Dict bar{{QStringLiteral("cell_type"), QStringLiteral("Bar")}, {QStringLiteral("tag_name"), QStringLiteral("Count")}};
    // The tag has a numeric range, yet a Bar cell is left alone: the rule looks at the cell's type
    // as well as its tag.
    EXPECT_FALSE(panel._maybe_default_cell_value_range(bar));
}

TEST_F(FormTest, GroupCheckBoxesKeepUnknownNamesAndTheCheckingOrder)
{
    panel.set_groups_source([] { return List{QStringLiteral("Operators"), QStringLiteral("Maintenance")}; });
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {300, 100});
    // The second name is not among the project's groups, so it gets no check box, but edits to the
    // other names must carry it along.
    a->allowed_groups = List{QStringLiteral("Maintenance"), QStringLiteral("Old")};
    select({a, b});
    show(a);
    QCheckBox* ops = check(QStringLiteral("Authorization (Run Mode)"), QStringLiteral("Operators"));
    QCheckBox* maint = check(QStringLiteral("Authorization (Run Mode)"), QStringLiteral("Maintenance"));
    ASSERT_TRUE(ops && maint);
    EXPECT_FALSE(ops->isChecked());
    EXPECT_TRUE(maint->isChecked());
    ops->setChecked(true);
    // A newly checked name goes to the end, after the unknown one, although the source lists it
    // first.
    EXPECT_EQ(json_dump(Value(a->allowed_groups), -1), QByteArrayLiteral(R"(["Maintenance", "Old", "Operators"])"));
    EXPECT_EQ(json_dump(Value(b->allowed_groups), -1), json_dump(Value(a->allowed_groups), -1));
    // The second widget gets an equal list of its own. If both held one list object, a later edit
    // to either widget would change the other as well.
    EXPECT_FALSE(a->allowed_groups.same_object(b->allowed_groups));
    maint->setChecked(false);
    // Unchecking takes out that one name and leaves the others in their order.
    EXPECT_EQ(json_dump(Value(a->allowed_groups), -1), QByteArrayLiteral(R"(["Old", "Operators"])"));
    auto* mode = field<QComboBox>(QStringLiteral("Authorization (Run Mode)"), QStringLiteral("If unauthorized:"));
    ASSERT_NE(mode, nullptr);
    mode->setCurrentText(QStringLiteral("Read-only"));
    EXPECT_EQ(a->auth_mode, QStringLiteral("Read-only"));
    EXPECT_EQ(b->auth_mode, QStringLiteral("Read-only"));

    // No groups: one line and no mode combo.
    panel.set_groups_source({});
    panel.refresh();
    EXPECT_EQ(row_labels(group(QStringLiteral("Authorization (Run Mode)"))), QStringList{QStringLiteral("*")});
}

TEST_F(FormTest, AngleShowsTheStoredRotationRoundedHalfToEvenAndClamped)
{
    // Halves go to the even neighbour: 44.5 gives 44, where rounding halves up would give 45,
    // while 45.5 gives 46. Beyond the ends, 360 is shown as 359 and -3 as 0.
    const std::vector<std::pair<double, int>> cases = {{44.5, 44}, {45.5, 46}, {360.0, 359}, {-3.0, 0}, {12.4, 12}};
    HMIWidget* shape = add(QStringLiteral("ShapeWidget"));
    for (const auto& [stored, shown] : cases) {
        shape->rotation = stored;
        show(shape);
        EXPECT_EQ(field<QSpinBox>(QStringLiteral("Rotation"), QStringLiteral("Angle:"))->value(), shown) << stored;
        // Only the box shows the rounded number. Showing 44.5 as 44 must leave 44.5 in the widget.
        EXPECT_EQ(shape->rotation_degrees(), stored);
    }
    // The last case left the box at 12, so this is a real change that the box reports. It is
    // stored as a real number, and the shape keeps its size.
    field<QSpinBox>(QStringLiteral("Rotation"), QStringLiteral("Angle:"))->setValue(45);
    EXPECT_EQ(shape->rotation, Value(45.0));
    EXPECT_EQ(shape->size(), QSize(120, 80));
}

TEST_F(FormTest, ARulerAngleRebuildsTheFormAtOnce)
{
    HMIWidget* ruler = add(QStringLiteral("RulerWidget"));
    show(ruler);
    const auto generation = panel.form_generation();
    field<QSpinBox>(QStringLiteral("Rotation"), QStringLiteral("Angle:"))->setValue(90);
    EXPECT_EQ(ruler->rotation, Value(90.0));
    // Read before the event loop has run, so the rebuild took place inside the setValue() call
    // itself.
    EXPECT_GT(panel.form_generation(), generation);
    EXPECT_EQ(changes, 1);
    settle();
}

TEST_F(FormTest, FontFamilyOutsideTheListShowsTheFirstAndIsKept)
{
    HMIWidget* w = add(QStringLiteral("Gauge"));
    w->font_family = QStringLiteral("Roboto");
    show(w);
    auto* family = field<QComboBox>(QStringLiteral("Font"), QStringLiteral("Family:"));
    // The box falls back to its first entry for a name it does not list. That is display only, as
    // the next check shows; the stored family changes only when the user picks another.
    EXPECT_EQ(family->currentText(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(w->font_family, QStringLiteral("Roboto"));
    family->setCurrentText(QStringLiteral("Arial"));
    EXPECT_EQ(w->font_family, QStringLiteral("Arial"));
    check(QStringLiteral("Font"), QStringLiteral("Bold"))->setChecked(true);
    EXPECT_TRUE(w->font_bold);
}

TEST_F(FormTest, ZoneLabelsAndTheirParsing)
{
    // The zones begin at x 40, y 26. With zones 35 wide and 25 high, (110 - 40) / 35 = 2 is column
    // C and (126 - 26) / 25 = 4 is row 5.
    EXPECT_EQ(zone_label_at({110, 126}, 35, 25), QStringLiteral("C5"));
    // A point left of and above the first zone counts as the first zone.
    EXPECT_EQ(zone_label_at({10, 10}, 35, 25), QStringLiteral("A1"));
    // Column 26 is the first after Z, so its label has two letters.
    EXPECT_EQ(zone_label_at({40 + 26 * 35, 26}, 35, 25), QStringLiteral("AA1"));
    // Zones of no size give the first label instead of a division by zero.
    EXPECT_EQ(zone_label_at({40, 26}, 0, 0), QStringLiteral("A1"));

    // The result is column and row, both counted from zero, so B3 is 1 and 2. Blanks around it and
    // the letters' case do not matter. Seven letters or ten digits are refused, as is the
    // Arabic-Indic digit in the last entry, which Unicode also counts as a digit.
    const std::vector<std::pair<QString, std::optional<std::pair<int, int>>>> cases = {
        {QStringLiteral("B3"), std::pair{1, 2}},   {QStringLiteral("  b3 "), std::pair{1, 2}},
        {QStringLiteral("AA10"), std::pair{26, 9}}, {QStringLiteral("3B"), std::nullopt},
        {QStringLiteral("B"), std::nullopt},        {QStringLiteral("B-3"), std::nullopt},
        {QString(), std::nullopt},                  {QStringLiteral("ABCDEFG1"), std::nullopt},
        {QStringLiteral("A1234567890"), std::nullopt}, {QStringLiteral("B\u0663"), std::nullopt},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(PropertiesPanel::_parse_zone(text), want) << text.toStdString();
}

TEST_F(FormTest, AZoneEntryMovesTheWidgetOnceAndRefusesWhatIsNoZone)
{
    // Twenty columns and ten rows, each zone 35 by 25.
    canvas.set_grid(20, 10, 35, 25);
    HMIWidget* w = add(QStringLiteral("Gauge"), {110, 126});
    show(w);
    QLineEdit* zone = field<QLineEdit>(QStringLiteral("Geometry"), QStringLiteral("Grid:"));
    EXPECT_EQ(zone->text(), QStringLiteral("C5"));
    type_and_finish(zone, QStringLiteral(" b3 "));
    // Column 1 and row 2 give 40 + 35 = 75 and 26 + 2 * 25 = 76. Both coordinates move, yet one
    // change is reported.
    EXPECT_EQ(w->pos(), QPoint(75, 76));
    EXPECT_EQ(field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"))->value(), 75);
    EXPECT_EQ(field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("Y:"))->value(), 76);
    EXPECT_EQ(changes, 1);
    // Row 0, beyond the grid, and no zone at all: nothing moves.
    for (const char* text : {"B0", "U1", "A11", "3B", "ZZZZZZZZZZ99999999999", ""}) {
        type_and_finish(zone, QString::fromLatin1(text));
        EXPECT_EQ(w->pos(), QPoint(75, 76)) << text;
        EXPECT_EQ(zone->text(), QString::fromLatin1(text));
    }
    EXPECT_EQ(changes, 1);
}

TEST_F(FormTest, GeometryBoxesMoveTheWidgetAsOneEditEach)
{
    HMIWidget* w = add(QStringLiteral("Gauge"), {100, 100});
    show(w);
    field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"))->stepUp();
    EXPECT_EQ(w->pos(), QPoint(101, 100));
    EXPECT_EQ(changes, 1);
    // A height of 20 is asked for and 30 is what the widget gets: the edit is held at the lower
    // limit and not refused.
    field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("H:"))->setValue(20);
    EXPECT_EQ(w->height(), 30);
}

// The style sheet takes the native arrows away; the boxes get drawn ones,
// sharp at a small and a large height, on a plain and a dense screen.
TEST_F(FormTest, SpinBoxesShowCleanArrowsAtEverySize)
{
    show(add(QStringLiteral("Gauge")));
    auto* box = field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"));
    ASSERT_NE(box, nullptr);
    for (int height : {22, 48}) {
        // A fixed size keeps the layout from changing the height that is being tested.
        box->setFixedSize(90, height);
        for (int dpr : {1, 2}) {
            const QImage image = picture_at(box, dpr);
            // The two buttons share a strip 16 px wide at the right edge, split at half the
            // height.
            const QRect up(box->width() - 16, 0, 16, height / 2);
            const QRect down(box->width() - 16, height / 2, 16, height - height / 2);
            int rows = 0;
            // The picture is in device pixels, so corner and size are both multiplied: at ratio 2
            // the upper button of the 22 px box covers 32 by 22. The true asks for an arrow
            // pointing up, the false below for one pointing down.
            EXPECT_TRUE(is_clean_arrow(image, QRect(up.topLeft() * dpr, up.size() * dpr), QColor(0x1e2d4a), true,
                                       &rows))
                << height << "px x" << dpr << ": " << rows << " rows";
            EXPECT_TRUE(is_clean_arrow(image, QRect(down.topLeft() * dpr, down.size() * dpr), QColor(0x1e2d4a),
                                       false, &rows))
                << height << "px x" << dpr << ": " << rows << " rows";
        }
    }
}

TEST_F(FormTest, VisibilityRows)
{
    HMIWidget* w = add(QStringLiteral("Gauge"));
    int picks = 0;
    panel.set_tag_picker([&](QWidget*, const List&, const PropertiesPanel::AddTags&, const QString&) {
        ++picks;
        return std::optional<QString>(QStringLiteral("Run"));
    });
    show(w);
    check(QStringLiteral("Visibility (Run Mode)"), QStringLiteral("Visible"))->setChecked(false);
    check(QStringLiteral("Visibility (Run Mode)"), QStringLiteral("Invert"))->setChecked(true);
    EXPECT_FALSE(w->visibility_enabled);
    EXPECT_TRUE(w->visibility_invert);
    // Double-clicking the field opens the picker; its choice is applied.
    QLineEdit* vis = field<QLineEdit>(QStringLiteral("Visibility (Run Mode)"), QStringLiteral("Visibility Tag:"));
    // Sent to the line edit itself; there is no browse button in between.
    QTest::mouseDClick(vis, Qt::LeftButton);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(w->visibility_tag, QStringLiteral("Run"));
    // One change for each of the two check boxes and one for the picked tag.
    EXPECT_EQ(changes, 3);
}

TEST_F(FormTest, HintsWrapInsideTheColumn)
{
    auto* window = new QWidget;
    auto* scroll_owner = &panel;
    // The panel is put into a window of the column's width, so that its layout works with the
    // width it has in use.
    panel.setParent(window);
    window->resize(PROPERTIES_PANEL_WIDTH, 700);
    window->show();
    show(add(QStringLiteral("NumericDisplay")));
    QCoreApplication::processEvents();
    auto* scroll = scroll_owner->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The scroll area shows this bar as soon as something in the form is wider than the column,
    // such as a hint that does not wrap.
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    for (QGroupBox* g : groups())
        EXPECT_LE(g->width(), PROPERTIES_PANEL_WIDTH) << g->title().toStdString();
    // Must come before the delete: a window deletes its children, and the panel is a member of the
    // fixture that will be destroyed again later.
    panel.setParent(nullptr);
    delete window;
}

// The form's parts take their looks from the form column's one sheet, over
// the panel's and the scroll area's rules: white editors with their border,
// the group boxes' border and the browse buttons' tint.
TEST_F(PanelTest, TheFormsPartsShowTheirLooks)
{
    panel.show();
    show(add(QStringLiteral("NumericDisplay")));
    settle();
    settle();
    // Draws the widget into an image and reads one pixel. The points used are at half height, away
    // from the corners: x 0 lies on the border and x 2 just inside it.
    const auto at = [](QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p).name(); };
    const QString white = QStringLiteral("#ffffff");
    const QString border = QStringLiteral("#c8d0e0");

    auto* units = field<QLineEdit>(QStringLiteral("Display"), QStringLiteral("Units:"));
    auto* decimals = field<QSpinBox>(QStringLiteral("Display"), QStringLiteral("Decimals:"));
    auto* notation = field<QComboBox>(QStringLiteral("Display"), QStringLiteral("Notation:"));
    QGroupBox* display = group(QStringLiteral("Display"));
    ASSERT_TRUE(units && decimals && notation && display);
    for (QWidget* editor : std::initializer_list<QWidget*>{units, decimals, notation}) {
        SCOPED_TRACE(editor->metaObject()->className());
        EXPECT_EQ(at(editor, {0, editor->height() / 2}), border);
        EXPECT_EQ(at(editor, {2, editor->height() / 2}), white);
    }
    EXPECT_EQ(at(display, {0, display->height() / 2}), border);

    QLineEdit* tag = field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:"));
    ASSERT_NE(tag, nullptr);
    // Searched for in the tag field's own row, since the form holds other buttons as well.
    auto* browse = tag->parentWidget()->findChild<QPushButton*>();
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(at(browse, {2, browse->height() / 2}), QStringLiteral("#eef4ff"));
}

// A tile of a list shows its tint around the parts on it, and a combo box's
// list takes the white of its box, not the panel's background.
TEST_F(PanelTest, TilesAndComboBoxListsShowTheirLooks)
{
    panel.show();
    auto* chart = new widgets::TrendChart;
    adopt(chart, {100, 100});
    show(chart);
    settle();
    settle();
    // Searched for from the form's parent, the widget that holds the whole form.
    auto* tile = panel.current_form()->parentWidget()->findChild<PropertyTile*>();
    ASSERT_NE(tile, nullptr);
    // Inside the tile's 4 px margin, clear of its rounded corners.
    EXPECT_EQ(tile->grab().toImage().pixelColor(2, tile->height() / 2).name(), QStringLiteral("#f0f4fc"));

    QComboBox* combo = panel.current_form()->parentWidget()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // Asking for the view builds the list without opening it. Polishing it next applies the style
    // sheet, which a widget otherwise gets only when first shown, so the palette read below is the
    // styled one.
    QAbstractItemView* list = combo->view();
    list->ensurePolished();
    EXPECT_EQ(list->palette().color(QPalette::Base).name(), QStringLiteral("#ffffff"));
    EXPECT_EQ(list->palette().color(QPalette::Window).name(), QStringLiteral("#ffffff"));
}

// A combo box builds its list when it is first opened. One made outside the
// form and moved in builds it on the way (the move restyles it), which for
// a push button's two combo boxes was a tenth of the click.
TEST_F(PanelTest, NoFormBuildsAComboBoxListBeforeItIsOpened)
{
    widgets::register_widget_types();
    for (const QString& type : widgets::widget_type_name_list()) {
        show(add(type));
        ASSERT_NE(panel.current_form(), nullptr) << type.toStdString();
        for (QComboBox* combo : panel.current_form()->parentWidget()->findChildren<QComboBox*>()) {
            // The container that holds a combo box's list is a private Qt class, so it can only be
            // recognised by its class name. It is a direct child of the combo box and does not
            // exist until the list is built.
            for (const QObject* child : combo->children())
                EXPECT_STRNE(child->metaObject()->className(), "QComboBoxPrivateContainer") << type.toStdString();
        }
    }
}

// A form built anew: the old one is hidden and silent as soon as the next
// one is built, and deleted by the event loop only after the new form has
// been painted.
TEST_F(PanelTest, TheOldFormGoesAtOnceAndIsDeletedAfterTheNewOneIsPainted)
{
    panel.resize(PROPERTIES_PANEL_WIDTH, 600);
    panel.show();
    // A window that is not exposed gets no paint events, and the count below would stay at zero.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    HMIWidget* w = add(QStringLiteral("NumericDisplay"));
    show(w);
    settle();
    // Turns null when the old form is deleted, which is what the wait further down looks for.
    const QPointer<QWidget> old = panel.current_form()->parentWidget();
    // A form is built anew when the project's user groups have changed
    // since it was built.
    panel.set_groups_source([] { return List{QStringLiteral("Operators")}; });
    struct Paints : QObject {
        // Only counts paint events; returning false lets them go on to the widget.
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::Paint;
            return false;
        }
        int count = 0;
    } paints;
    bool gone_at_once = false;
    // From the event loop, as a click on the canvas shows a widget.
    QTimer::singleShot(0, &panel, [&] {
        show(w);
        // Checked right after show() returns, in the same call: the old form still exists, but it
        // can no longer be seen or send signals.
        gone_at_once = old && old->isHidden() && old->signalsBlocked();
        if (QGroupBox* fresh = group(QStringLiteral("General")))
            fresh->installEventFilter(&paints);
    });
    // Stays at -1 until the old form is destroyed, so a result above zero proves both that it was
    // deleted and that the new form had been painted by then.
    int painted_when_deleted = -1;
    QObject::connect(old, &QObject::destroyed, &paints, [&] { painted_when_deleted = paints.count; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !old; }, 5000));
    EXPECT_TRUE(gone_at_once);
    EXPECT_GT(painted_when_deleted, 0);
}

// A check box shows its box, checked or not, enabled or not, against the
// panel's background: its darkest pixel is a clearly darker border.
TEST_F(PanelTest, CheckBoxesShowTheirBoxInEveryState)
{
    panel.show();
    show(add(QStringLiteral("Gauge")));
    QCheckBox* bold = check(QStringLiteral("Font"), QStringLiteral("Bold"));
    ASSERT_NE(bold, nullptr);
    // The new form is shown from the event loop, then laid out.
    settle();
    settle();
    const QColor background(0xee, 0xf1, 0xf8);
    // The mean of the three channels is (238 + 241 + 248) / 3 = 242 in whole numbers. An enabled
    // box must therefore have a pixel of 162 or darker, a disabled one of 202 or darker.
    const int panel_grey = (background.red() + background.green() + background.blue()) / 3;
    for (const bool on : {false, true}) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << "checked " << on << ", enabled " << enabled);
            // The states are set for their looks only. With signals blocked the panel does not
            // take them for edits of the widget's font.
            const QSignalBlocker block(bold);
            bold->setChecked(on);
            bold->setEnabled(enabled);
            QStyleOptionButton opt;
            opt.initFrom(bold);
            // Asks the style where it draws the indicator, so that the label's dark text is not
            // measured in its place.
            const QRect box = bold->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, bold);
            ASSERT_FALSE(box.isEmpty());
            EXPECT_LE(darkest_grey(bold->grab().toImage(), box), panel_grey - (enabled ? 80 : 40));
        }
    }
}

}  // namespace
}  // namespace hmi::test

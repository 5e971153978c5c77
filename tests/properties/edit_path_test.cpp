// The edit transaction: snapshot, change, re-render, copy to same-type
// selected widgets per the table of control kinds, header, one signal.
#include "panel_fixture.h"

#include "core/json.h"
#include "project/widget_records.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QTest>

#include <stdexcept>

namespace hmi::test {
namespace {

// Gives the JSON text of a value, so that lists and whole records can be compared by content with
// one string comparison.
QString dump(const Value& v)
{
    return QString::fromUtf8(json_dump(v, -1));
}

// One representative control per kind of change: what to select, how to
// make the change on the shown widget, and the record key it changes.
struct KindCase {
    EditKind kind;
    QString type;
    // Runs on the shown widget and on each same-type sibling, but not on the widget of the other
    // type. It is left empty where a freshly added widget will do, and the test checks for that
    // before the call.
    std::function<void(PanelTest&, HMIWidget*)> prepare;  // before the form is built
    // Makes the change through the form's own controls. It is empty for BuildDefault, where
    // building the form is itself the change.
    std::function<void(PanelTest&)> act;
    QString key;
};

class EditPathTest : public PanelTest {
protected:
    // Builds the table anew on each call. The lambdas capture nothing and work on the test and
    // widget handed to them, so an entry holds no state from an earlier round.
    std::vector<KindCase> cases()
    {
        // Gives the widget one color range from 0 to 10. A new NumericDisplay has an empty
        // color_map, so without this the ListRow case would find no "max" field to type into.
        const auto with_range = [](PanelTest&, HMIWidget* w) {
            Dict d = w->to_dict();
            d.set(QStringLiteral("color_map"), List{Dict{{QStringLiteral("min"), QStringLiteral("0")},
                                                         {QStringLiteral("max"), QStringLiteral("10")},
                                                         {QStringLiteral("color"), QStringLiteral("#ff0000")}}});
            // from_dict gets the widget's whole record with one key replaced, so the other
            // settings go back as they were read.
            w->from_dict(d);
        };
        return {
            {EditKind::Field, QStringLiteral("NumericDisplay"), {},
             [](PanelTest& t) { type_and_finish(t.field<QLineEdit>(QStringLiteral("Display"), QStringLiteral("Units:")), QStringLiteral("bar")); },
             QStringLiteral("units")},
            {EditKind::ColorPick, QStringLiteral("NumericDisplay"), {},
             [](PanelTest& t) {
                 // The answer has to be in place before the click, because click() runs the
                 // button's handler before it returns.
                 t.prompter.answer(choose(QColor(0, 0x80, 0)));
                 t.field<QPushButton>(QStringLiteral("Font"), QStringLiteral("Text color:"))->click();
             },
             QStringLiteral("text_color")},
            {EditKind::TagPick, QStringLiteral("Gauge"), {},
             [](PanelTest& t) { type_and_finish(t.field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:")), QStringLiteral("Level")); },
             QStringLiteral("tag_name")},
            {EditKind::ListRow, QStringLiteral("NumericDisplay"), with_range,
             [](PanelTest& t) {
                 auto edits = t.group(QStringLiteral("Background"))->findChildren<QLineEdit*>();
                 // The group can hold several line edits, and only the placeholder tells the upper
                 // bound from the rest. Typing 20 over the prepared 10 changes one entry inside
                 // the list, so the color_map as a whole differs.
                 for (QLineEdit* e : edits) {
                     if (e->placeholderText() == u"max")
                         type_and_finish(e, QStringLiteral("20"));
                 }
             },
             QStringLiteral("color_map")},
            {EditKind::ListAddRemove, QStringLiteral("NumericDisplay"), {},
             [](PanelTest& t) { t.button(QStringLiteral("Background"), QStringLiteral("+ Add Color"))->click(); },
             QStringLiteral("color_map")},
            {EditKind::Geometry, QStringLiteral("Gauge"), {},
             [](PanelTest& t) { t.field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"))->stepUp(); },
             QStringLiteral("x")},
            {EditKind::BuildDefault, QStringLiteral("PushButton"),
             [](PanelTest& t, HMIWidget* w) {
                 // The project offers only dialog 7 while each prepared widget points at 99.
                 // Filling the form therefore has to move target_dialog_id off 99 without any
                 // click.
                 t.panel.set_dialog_source([] {
                     return List{Dict{{QStringLiteral("dialog_id"), 7}, {QStringLiteral("name"), QStringLiteral("Pump")}}};
                 });
                 set(w, QStringLiteral("target_dialog_id"), 99);
             },
             {}, QStringLiteral("target_dialog_id")},
        };
    }
    // Changes one key by way of the full record, which works for any key and needs no matching
    // member on the widget class.
    static void set(HMIWidget* w, const QString& k, const Value& v)
    {
        Dict d = w->to_dict();
        d.set(k, v);
        w->from_dict(d);
    }
};

TEST_F(EditPathTest, EachKindOfChangeReachesSameTypeSiblingsAsTheTableSays)
{
    // Ties the table above to EDIT_RULES: a kind added there without a case here stops the test
    // before any case runs.
    ASSERT_EQ(cases().size(), EDIT_RULES.size());
    // Zero siblings covers an edit with nothing to copy to; three shows that every sibling is
    // reached and not just the first.
    for (int siblings : {0, 3}) {
        for (const KindCase& c : cases()) {
            SCOPED_TRACE(QStringLiteral("%1 with %2 siblings").arg(c.type).arg(siblings).toStdString());
            HMIWidget* shown = add(c.type, {200, 200});
            QList<HMIWidget*> selection{shown};
            std::vector<HMIWidget*> same;
            for (int i = 0; i < siblings; ++i) {
                // Siblings stand at x 300, 360 and 420 while the shown widget starts at 200. All x
                // values differ, so in the Geometry case a copied x could not be mistaken for a
                // sibling's own.
                same.push_back(add(c.type, {300 + 60 * i, 400}));
                selection << same.back();
            }
            // None of the cases uses this type, so it is selected along with the others but must
            // never receive the change.
            HMIWidget* other = add(QStringLiteral("Indicator"), {100, 600});
            selection << other;
            for (HMIWidget* w : selection) {
                if (c.prepare && w != other)
                    c.prepare(*this, w);
            }
            select(selection);
            const Value other_before = key(other, c.key);
            std::vector<Value> sibling_before;
            // Deep copies keep these values apart from the lists the widgets hold, so an edit made
            // in place cannot alter the "before" side of the comparison as well.
            for (HMIWidget* s : same)
                sibling_before.push_back(key(s, c.key).deep_copy());
            const Value shown_before = key(shown, c.key).deep_copy();

            // The snapshots above must be taken before this call, since for BuildDefault the
            // change happens here.
            panel.set_widget(shown);
            if (c.act)
                c.act(*this);

            // Guards the checks that follow. If the control had changed nothing, siblings would
            // match the shown widget whether or not anything was copied.
            EXPECT_NE(dump(key(shown, c.key)), dump(shown_before));
            // The expectation comes from the same rule table the panel is meant to follow. A
            // sibling must equal the shown widget when the kind is copied, and its own earlier
            // value otherwise. In the ListRow case that means a maximum of 20 if copied, or still
            // 10 if not.
            const bool copied = edit_propagates(c.kind);
            for (std::size_t i = 0; i < same.size(); ++i) {
                const QString want = copied ? dump(key(shown, c.key)) : dump(sibling_before[i]);
                EXPECT_EQ(dump(key(same[i], c.key)), want);
            }
            EXPECT_EQ(dump(key(other, c.key)), dump(other_before));
            // The panel lets go of the shown widget before the canvas removes it, and settle()
            // then lets pending deletions run, so the next case starts without leftovers.
            panel.set_widget(nullptr);
            for (HMIWidget* w : selection)
                canvas.remove_widget(w);
            settle();
        }
    }
}

TEST_F(EditPathTest, CopiedListsAreEqualButSeparate)
{
    HMIWidget* a = add(QStringLiteral("NumericDisplay"));
    HMIWidget* b = add(QStringLiteral("NumericDisplay"), {300, 100});
    select({a, b});
    show(a);
    button(QStringLiteral("Background"), QStringLiteral("+ Add Color"))->click();
    // Two widgets changed, yet the edit counts as a single change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dump(key(b, QStringLiteral("color_map"))), dump(key(a, QStringLiteral("color_map"))));

    // Editing b's list later leaves a's alone.
    select({b});
    show(b);
    // Looked up again because show(b) may have replaced the section, and the button clicked before
    // with it.
    button(QStringLiteral("Background"), QStringLiteral("+ Add Color"))->click();
    // The first click left one entry in each list and the second was made with only b selected. If
    // the two widgets shared one list, a would now show two entries as well.
    EXPECT_EQ(key(a, QStringLiteral("color_map")).as_list().size(), 1);
    EXPECT_EQ(key(b, QStringLiteral("color_map")).as_list().size(), 2);
}

TEST_F(EditPathTest, FontSizeReachesBothGaugesButNotTheDisplayAndMovesStayOnTheShownOne)
{
    HMIWidget* g1 = add(QStringLiteral("Gauge"), {100, 100});
    HMIWidget* g2 = add(QStringLiteral("Gauge"), {400, 100});
    HMIWidget* nd = add(QStringLiteral("NumericDisplay"), {100, 400});
    const int nd_font = nd->font_size();
    const int g2_width = g2->width();
    // The values set below must differ from what these widgets start with. Otherwise an untouched
    // sibling and one that wrongly got the copy would look the same.
    ASSERT_NE(nd_font, 14);
    ASSERT_NE(g2_width, 200);
    select({g1, g2, nd});
    show(g1);
    field<QSpinBox>(QStringLiteral("Font"), QStringLiteral("Size:"))->setValue(14);
    EXPECT_EQ(g1->font_size(), 14);
    EXPECT_EQ(g2->font_size(), 14);
    EXPECT_EQ(nd->font_size(), nd_font);
    // Size is geometry too: the second gauge took the font size a moment ago but must keep its own
    // width and position.
    field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("W:"))->setValue(200);
    EXPECT_EQ(g1->width(), 200);
    EXPECT_EQ(g2->width(), g2_width);
    EXPECT_EQ(g2->pos(), QPoint(400, 100));
}

TEST_F(EditPathTest, AnUnchangedEditTouchesNoSiblingButStillRendersAndSignalsOnce)
{
    HookWidget* a = add_hooked(QStringLiteral("StaticLabel"));
    HookWidget* b = add_hooked(QStringLiteral("StaticLabel"), {300, 100});
    select({a, b});
    show(a);
    // Showing the widget may already have called hooks, so the logs are emptied to hold only what
    // the edit causes.
    a->calls.clear();
    b->calls.clear();
    // An edit that does nothing leaves the record equal before and after, so there is no
    // difference to copy. The shown widget still gets exactly one refresh, and the change is still
    // signalled once.
    panel._apply([] {});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(a->calls, QStringList{QStringLiteral("refresh_labels")});
    EXPECT_TRUE(b->calls.isEmpty());
}

TEST_F(EditPathTest, LabelEditsReachEverySelectedLabelAndTheHeader)
{
    HMIWidget* a = add(QStringLiteral("StaticLabel"));
    HMIWidget* b = add(QStringLiteral("StaticLabel"), {300, 100});
    HMIWidget* c = add(QStringLiteral("StaticLabel"), {500, 100});
    select({a, b, c});
    // The middle widget is the one shown, so the copy has to reach selected widgets added both
    // before and after it.
    show(b);
    type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Label:")), QStringLiteral("Inlet"));
    for (HMIWidget* w : {a, b, c})
        EXPECT_EQ(w->widget_label, QStringLiteral("Inlet"));
    // The header joins the widget's label and the name of its kind. With the label emptied below,
    // "Widget" stands in for the missing text.
    EXPECT_EQ(panel._subtitle_label()->text(), QStringLiteral("Inlet  \u00b7  Label"));
    type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Label:")), QString());
    EXPECT_EQ(panel._subtitle_label()->text(), QStringLiteral("Widget  \u00b7  Label"));
}

TEST_F(EditPathTest, WithoutACanvasOrWithTheShownWidgetUnselected)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {300, 100});
    HMIWidget* c = add(QStringLiteral("Gauge"), {500, 100});
    // The shown widget is not selected: the selected ones of its type follow.
    select({b, c});
    show(a);
    // The edit writes to a alone. The siblings can get T1 only through the copy step, which goes
    // by the canvas selection and the shown widget's type.
    panel._apply([a] { a->tag_name = QStringLiteral("T1"); });
    EXPECT_EQ(b->tag_name, QStringLiteral("T1"));
    EXPECT_EQ(c->tag_name, QStringLiteral("T1"));
    // Without a canvas nothing is copied.
    panel.set_canvas(nullptr);
    // T2 goes into a, while b keeps the T1 it got when the panel still had a canvas.
    panel._apply([a] { a->tag_name = QStringLiteral("T2"); });
    EXPECT_EQ(b->tag_name, QStringLiteral("T1"));
}

TEST_F(EditPathTest, ADestroyedWidgetIsDroppedAndTheEditStillRunsAndSignals)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    show(a);
    // The widget is deleted without telling the panel, which has to notice this by itself before
    // it reads a record or renders.
    delete a;
    bool ran = false;
    // The edit captures only the flag, so it can run after the widget is gone.
    panel._apply([&ran] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(panel.widget(), nullptr);
}

TEST_F(EditPathTest, AFailedEditIsLoggedAndCountsWhenTheRecordChanged)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {300, 100});
    select({a, b});
    show(a);
    // The tag is written before the throw, so the record differs although the edit failed. That
    // counts as a change, but the half-done state is not passed on to b. The exception must not
    // leave _apply.
    EXPECT_NO_THROW(panel._apply([a] {
        a->tag_name = QStringLiteral("Half");
        throw std::runtime_error("disk full");
    }));
    // Marked changed (and so undoable), not copied.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b->tag_name, QString());
    // This one throws before it touches anything. The records match, so the count stays at 1.
    EXPECT_NO_THROW(panel._apply([] { throw std::runtime_error("nothing done"); }));
    EXPECT_EQ(changes, 1);
}

// Shown again, the form is filled anew from what the widget holds now: a
// kept section (Gauge) in place through its loaders, any other section built
// again; the common groups are kept either way.
TEST_F(EditPathTest, SetWidgetRebuildsEvenForTheSameWidget)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    panel.show();
    panel.set_widget(a);
    // The generation must rise each time the form is filled, also when the same widget is passed
    // again, so the later checks compare against this value.
    auto generation = panel.form_generation();
    QGroupBox* common = group(QStringLiteral("General"));
    // Changed behind the panel, through the record, as an undo or a script does.
    Dict record = a->to_dict();
    record.set(QStringLiteral("units"), QStringLiteral("psi"));
    record.set(QStringLiteral("label"), QStringLiteral("Pump pressure"));
    record.set(QStringLiteral("tag_name"), QStringLiteral("Pressure_1"));
    record.set(QStringLiteral("color_map"),
               List{Dict{{QStringLiteral("value"), QStringLiteral("30")}, {QStringLiteral("color"), QStringLiteral("#123456")}},
                    Dict{{QStringLiteral("value"), QStringLiteral("60")}, {QStringLiteral("color"), QStringLiteral("#654321")}},
                    Dict{{QStringLiteral("value"), QStringLiteral("100")}, {QStringLiteral("color"), QStringLiteral("#abcdef")}}});
    // Writing the record directly bypasses the panel, so the form can show the new values only
    // once set_widget is called again.
    a->from_dict(record);
    panel.set_widget(a);
    EXPECT_GT(panel.form_generation(), generation);
    EXPECT_EQ(group(QStringLiteral("General")), common);
    EXPECT_EQ(field<QLineEdit>(QStringLiteral("Display"), QStringLiteral("Units:"))->text(), QStringLiteral("psi"));
    // Checks every shown value, list rows included, against those of a form made for this widget
    // from scratch, so a field that a loader skips shows up as a difference.
    EXPECT_EQ(shown_values(panel.current_form()).join(u'\n').toStdString(), fresh_values(a).join(u'\n').toStdString());

    HMIWidget* p = add(QStringLiteral("PushButton"), {300, 100});
    panel.set_widget(p);
    generation = panel.form_generation();
    QGroupBox* section = group(QStringLiteral("Appearance"));
    common = group(QStringLiteral("General"));
    panel.set_widget(p);
    EXPECT_GT(panel.form_generation(), generation);
    // The old section is not yet deleted at this point, so a new one cannot have been given the
    // same address and comparing pointers does tell them apart.
    EXPECT_NE(group(QStringLiteral("Appearance")), section);
    EXPECT_EQ(group(QStringLiteral("General")), common);
    // The old section is hidden at once and deleted only later.
    const QPointer<QGroupBox> old(section);
    // The QPointer was made while the box still existed. It turns null by itself once the box is
    // destroyed, which the last check waits for.
    EXPECT_TRUE(old && old->isHidden());
    EXPECT_EQ(panel._form_column()->count(), 2);
    settle();
    EXPECT_TRUE(old.isNull());
}

TEST_F(EditPathTest, UncommittedTextGoesToTheWidgetItWasTypedFor)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {300, 100});
    // The line edit can take keyboard focus only in a visible, active window, and the test depends
    // on a field that is still being edited.
    panel.show();
    QApplication::setActiveWindow(&panel);
    show(a);
    QLineEdit* units = field<QLineEdit>(QStringLiteral("Display"), QStringLiteral("Units:"));
    units->setFocus();
    if (!units->hasFocus())
        GTEST_SKIP() << "the offscreen platform gave the panel no focus";
    const Value b_units = key(b, QStringLiteral("units"));
    // No Enter follows, so the text is in the field but not committed. The switch to b must first
    // write it to a, and must not let it land in b, whose units are compared with the value saved
    // above.
    QTest::keyClicks(units, QStringLiteral("rpm"));
    panel.set_widget(b);
    EXPECT_EQ(key(a, QStringLiteral("units")), Value(QStringLiteral("rpm")));
    EXPECT_EQ(key(b, QStringLiteral("units")), b_units);
}

TEST_F(EditPathTest, AFormKeptForTheNextWidgetOfItsTypeShowsItAndEditsItAlone)
{
    panel.set_groups_source([] { return List{QStringLiteral("Operators"), QStringLiteral("Engineers")}; });
    HMIWidget* a = add(QStringLiteral("TankWidget"));
    HMIWidget* b = add(QStringLiteral("TankWidget"), {400, 300});
    // Gives b distinct settings across the common groups, so that a value left over from a in a
    // reused form would be noticed.
    Dict rb = b->to_dict();
    rb.set(QStringLiteral("label"), QStringLiteral("Tank B"));
    rb.set(QStringLiteral("tag_name"), QStringLiteral("Level_B"));
    rb.set(QStringLiteral("tag_min"), -5);
    rb.set(QStringLiteral("tag_max"), 250);
    rb.set(QStringLiteral("visibility_enabled"), false);
    rb.set(QStringLiteral("visibility_tag"), QStringLiteral("Show_B"));
    rb.set(QStringLiteral("visibility_invert"), true);
    rb.set(QStringLiteral("allowed_groups"), List{QStringLiteral("Engineers")});
    rb.set(QStringLiteral("auth_mode"), auth_modes().back());
    rb.set(QStringLiteral("rotation"), 90);
    rb.set(QStringLiteral("font_family"), QStringLiteral("Verdana"));
    rb.set(QStringLiteral("font_size"), 17);
    rb.set(QStringLiteral("font_bold"), true);
    rb.set(QStringLiteral("text_color"), QStringLiteral("#123456"));
    b->from_dict(rb);
    b->resize(150, 210);
    // The full record of a, taken before any form is shown, is compared again at the end to prove
    // that no edit meant for b reached it.
    const QString a_record = dump(a->to_dict());

    panel.show();
    show(a);
    QGroupBox* general = group(QStringLiteral("General"));
    show(b);
    // Kept, and showing what a form built for b alone shows.
    EXPECT_EQ(group(QStringLiteral("General")), general);
    // A second panel that has never shown a serves as the reference for what b's form should
    // contain. It needs the same canvas and groups source to be comparable.
    PropertiesPanel fresh;
    fresh.set_canvas(&canvas);
    fresh.set_groups_source([] { return List{QStringLiteral("Operators"), QStringLiteral("Engineers")}; });
    fresh.set_widget(b);
    fresh.show();
    EXPECT_EQ(shown_editors(panel.current_form()), shown_editors(fresh.current_form()));
    const QStringList shown = shown_editors(panel.current_form());
    // Literal values back up the comparison, since two forms could agree and both be wrong. The
    // numbers follow from the setup: x 400 from the position, 150 by 210 from the resize, and
    // -5.00 and 250.00 from the tag range.
    for (const char* value : {"edit Tank B", "edit Level_B", "spin -5.00", "spin 250.00", "check Visible 0",
                              "edit Show_B", "check Invert 1", "check Operators 0", "check Engineers 1",
                              "spin 90\u00b0", "combo Verdana", "check Bold 1", "spin 400", "spin 150", "spin 210"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(value))) << value;
    EXPECT_TRUE(shown.contains(QStringLiteral("combo ") + auth_modes().back()));
    EXPECT_TRUE(shown.filter(QStringLiteral("#123456")).size() == 1);

    // Every kind of editor of the kept groups writes to b, and a stays as it was.
    type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Label:")), QStringLiteral("B2"));
    type_and_finish(field<QLineEdit>(QStringLiteral("Visibility (Run Mode)"), QStringLiteral("Visibility Tag:")),
                    QStringLiteral("Show_B2"));
    check(QStringLiteral("Authorization (Run Mode)"), QStringLiteral("Operators"))->setChecked(true);
    // A combo box reports an index change only when the index really changes, so this relies on
    // Verdana, set above, not being the first family.
    field<QComboBox>(QStringLiteral("Font"), QStringLiteral("Family:"))->setCurrentIndex(0);
    check(QStringLiteral("Font"), QStringLiteral("Italic"))->setChecked(true);
    field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"))->setValue(420);
    prompter.answer(choose(QColor(0, 0x80, 0)));
    field<QPushButton>(QStringLiteral("Font"), QStringLiteral("Text color:"))->click();
    EXPECT_EQ(b->widget_label, u"B2");
    EXPECT_EQ(b->visibility_tag, u"Show_B2");
    // Engineers was already allowed, and the group ticked later is added after it, so the order
    // differs from that of the groups source.
    EXPECT_EQ(dump(b->allowed_groups), dump(List{QStringLiteral("Engineers"), QStringLiteral("Operators")}));
    EXPECT_EQ(b->font_family, FONT_FAMILIES.front().toString());
    EXPECT_TRUE(b->font_italic);
    EXPECT_EQ(b->x(), 420);
    EXPECT_EQ(key(b, QStringLiteral("text_color")), Value(QStringLiteral("#008000")));
    EXPECT_EQ(dump(a->to_dict()), a_record);
    // One signal for each of the seven edits: label, visibility tag, allowed group, font family,
    // italic, X and text color.
    EXPECT_EQ(changes, 7);

    // Other groups of the project: built anew.
    panel.set_groups_source([] { return List{QStringLiteral("Operators")}; });
    // Although a has the same type as b, the form cannot be reused: it was made with a checkbox
    // for Engineers, which the new groups source no longer offers.
    show(a);
    EXPECT_NE(group(QStringLiteral("General")), general);
}

// Between widgets of two types, each common group both types show alike is
// kept and shows the next widget; one they show otherwise is built anew in
// its place, one the next type lacks goes, General gains or loses its Label
// row: the form reads as one built for that widget alone, and its editors
// edit that widget only.
TEST_F(EditPathTest, AFormShownForAnotherTypeKeepsTheGroupsBothShowAlike)
{
    struct Case {
        const char* from;
        const char* to;
        // True when General must be the very same box after the switch. False also covers a type
        // on either side that has no such group.
        bool general_kept;
    };
    const Case cases[] = {
        {"NumericDisplay", "Gauge", true},      // General gains its Label row
        {"Gauge", "NumericDisplay", true},      // and loses it
        {"Gauge", "TankWidget", true},          // Rotation added after Authorization
        {"TankWidget", "PistonWidget", true},   // Piston's Rotation turns its frame
        {"PistonWidget", "Gauge", true},        // Rotation goes
        {"Gauge", "GridView", false},           // no General, no Font
        {"GridView", "NumericDisplay", false},  // both come back
    };
    panel.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        HMIWidget* a = add(QString::fromLatin1(c.from));
        HMIWidget* b = add(QString::fromLatin1(c.to), {400, 300});
        Dict rb = b->to_dict();
        // The same keys are written for every type, including types whose form has no editor for
        // some of them.
        rb.set(QStringLiteral("label"), QStringLiteral("Widget B"));
        rb.set(QStringLiteral("tag_name"), QStringLiteral("Level_B"));
        rb.set(QStringLiteral("visibility_tag"), QStringLiteral("Show_B"));
        rb.set(QStringLiteral("font_size"), 17);
        rb.set(QStringLiteral("rotation"), 90);
        b->from_dict(rb);
        const QString a_record = dump(a->to_dict());
        show(a);
        QGroupBox* visibility = group(QStringLiteral("Visibility (Run Mode)"));
        QGroupBox* general = group(QStringLiteral("General"));
        show(b);
        // Visibility is kept for each pair in the table, so reuse is checked even where General
        // cannot be.
        EXPECT_EQ(group(QStringLiteral("Visibility (Run Mode)")), visibility);
        // The first null test keeps a General that was missing from the start from counting as
        // kept.
        EXPECT_EQ(general && group(QStringLiteral("General")) == general, c.general_kept);

        PropertiesPanel fresh;
        fresh.set_canvas(&canvas);
        fresh.set_widget(b);
        fresh.show();
        QStringList fresh_titles;
        QFormLayout* fresh_form = fresh.current_form();
        for (int i = 0; i < fresh_form->rowCount(); ++i) {
            // Group boxes fill a whole row of the form. For a row made of a label and a field,
            // itemAt returns null for this role, and the row is passed over.
            if (QLayoutItem* item = fresh_form->itemAt(i, QFormLayout::SpanningRole)) {
                if (auto* box = qobject_cast<QGroupBox*>(item->widget()))
                    fresh_titles << box->title();
            }
        }
        // Titles are compared in form order, which checks that an added or rebuilt group lands in
        // its proper place. The editors further down are sorted first, so they cannot show that.
        EXPECT_EQ(group_titles().join(u','), fresh_titles.join(u','));
        // The same editors showing the same values (a kept group's were
        // made before the groups built for b, so in another order).
        QStringList shown = shown_editors(panel.current_form());
        QStringList expected = shown_editors(fresh_form);
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown.join(u'\n'), expected.join(u'\n'));

        type_and_finish(field<QLineEdit>(QStringLiteral("Visibility (Run Mode)"), QStringLiteral("Visibility Tag:")),
                        QStringLiteral("Show_B2"));
        EXPECT_EQ(b->visibility_tag, u"Show_B2");
        // GridView has no General, and NumericDisplay's General has no Label row, so the label is
        // edited only for the other types.
        if (group(QStringLiteral("General")) && b->typeName() != u"NumericDisplay") {
            EXPECT_EQ(row_labels(group(QStringLiteral("General"))).value(0), QStringLiteral("Label:"));
            type_and_finish(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Label:")), QStringLiteral("B2"));
            EXPECT_EQ(b->widget_label, u"B2");
        }
        if (group(QStringLiteral("Font"))) {
            field<QSpinBox>(QStringLiteral("Font"), QStringLiteral("Size:"))->setValue(21);
            EXPECT_EQ(b->font_size(), 21);
        }
        // Comes after the edits above, so a reused editor that still wrote to the earlier widget
        // would be caught here.
        EXPECT_EQ(dump(a->to_dict()), a_record);
        // Leaves the panel without a widget, so the next pair starts with its own first widget and
        // not with a switch from this one.
        panel.set_widget(nullptr);
    }
}

TEST_F(EditPathTest, ATagPickedAfterTheFormWasKeptForAnotherWidgetIsWrittenNowhere)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {400, 300});
    // While the picker is open, the selection moves to b: the field the
    // picker was opened from now shows b.
    panel.set_tag_picker([&](QWidget*, const List&, const PropertiesPanel::AddTags&, const QString&) {
        // Runs inside the click below, so the panel changes widgets while the handler that opened
        // the picker is still waiting for its result.
        panel.set_widget(b);
        return std::optional<QString>(QStringLiteral("Picked"));
    });
    show(a);
    QGroupBox* general = group(QStringLiteral("General"));
    // Asks for the push button in the Tag row; other tests find the line edit in that same row by
    // asking for a different type.
    field<QPushButton>(QStringLiteral("General"), QStringLiteral("Tag:"))->click();
    // The case counts only if the form was reused. Had General been built again, the field the
    // picker was opened from would no longer be the one showing b.
    ASSERT_EQ(group(QStringLiteral("General")), general);
    // The pick was started for a, which is no longer shown, and b was never the widget it was
    // meant for, so the result has to be dropped.
    EXPECT_NE(a->tag_name, u"Picked");
    EXPECT_NE(b->tag_name, u"Picked");
}

}  // namespace
}  // namespace hmi::test

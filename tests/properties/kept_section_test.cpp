// A type's section kept between widgets: the same editors come back for the
// next widget of the type, showing that widget's values and editing it alone.
#include "panel_fixture.h"

#include "core/json.h"
#include "properties/value_list_rows.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>

#include <functional>
#include <set>
#include <stdexcept>
#include <utility>

namespace hmi::test {
namespace {

// Turns a value into text that stays as it is. The tests keep such strings as records of a widget
// or the canvas, to compare after later edits or an undo.
QString dump(const Value& v)
{
    return QString::fromUtf8(json_dump(v, -1));
}

// One edit through the form, made with the n-th value; the record key it writes.
struct Edit {
    // Gets the fixture as an argument and looks its editor up when it runs, so one Edit works for
    // every widget and for rows built after the case was made. The number lets repeated edits
    // write different values.
    std::function<void(PanelTest&, int n)> act;
    // Several edits may share a key, so the keys are gathered in a set before they are compared.
    QString key;
};

// One widget type with two differing sets of values, and the edits to be made on each. The edits
// must suit both sets: one that works on a list's first row needs that list filled in both.
struct Case {
    QString type;
    QString other;   // the type shown between the two
    QString group;   // a group of the type's own section
    Dict a;          // what the two widgets hold
    Dict b;
    std::vector<Edit> edits;
};

List rows(std::initializer_list<Dict> dicts)
{
    List out;
    for (const Dict& d : dicts)
        out.append(d);
    return out;
}

// The threshold is text, not a number, as the records keep it.
Dict zone(const char* value, const char* color)
{
    return Dict{{QStringLiteral("value"), QString::fromLatin1(value)}, {QStringLiteral("color"), QString::fromLatin1(color)}};
}

Edit text_edit(const QString& group, const QString& label, const QString& key)
{
    // The labels are captured by value, because the function runs long after this call has
    // returned. For n = 7 it types "v7", which differs from what earlier edits typed.
    return {[group, label](PanelTest& t, int n) {
                PanelTest::type_and_finish(t.field<QLineEdit>(group, label), QStringLiteral("v%1").arg(n));
            },
            key};
}

Edit toggle(const QString& group, const QString& text, const QString& key)
{
    return {[group, text](PanelTest& t, int) {
                // Flips whatever state is shown, so the edit is a real change both for a widget
                // that starts checked and for one that doesn't.
                QCheckBox* box = t.check(group, text);
                box->setChecked(!box->isChecked());
            },
            key};
}

Edit add_row(const QString& group, const QString& text, const QString& key)
{
    // Needs no number, since a longer list is already a change.
    return {[group, text](PanelTest& t, int) { t.button(group, text)->click(); }, key};
}

Edit pick_colour(const QString& group, const QString& label, const QString& key)
{
    return {[group, label](PanelTest& t, int n) {
                // The answer has to be queued before the click, as the colour is asked for while
                // the click is being handled.
                t.prompter.answer(PanelTest::choose(QColor(n * 20, 0x40, 0x80)));
                t.field<QPushButton>(group, label)->click();
            },
            key};
}

Edit combo_edit(const QString& group, const QString& label, const QString& key)
{
    return {[group, label](PanelTest& t, int) {
                QComboBox* c = t.field<QComboBox>(group, label);
                // Steps to the next entry and wraps at the end: with three entries, index 2 gives
                // (2 + 1) % 3 = 0. Any list of two or more entries therefore changes.
                c->setCurrentIndex((c->currentIndex() + 1) % c->count());
            },
            key};
}

// The first line edit of a value list's first row.
Edit list_row_edit(const QString& group, const QString& key)
{
    return {[group](PanelTest& t, int n) {
                // Found anew on each run, because the rows are rebuilt for each widget and a
                // pointer kept from an earlier visit would be gone.
                auto* list = t.group(group)->findChild<ValueListRows*>();
                // The list must have at least one row, otherwise at(0) has nothing to return.
                PanelTest::type_and_finish(list->rows().at(0)->findChild<QLineEdit*>(), QString::number(n));
            },
            key};
}

std::vector<Case> cases()
{
    const QString display = QStringLiteral("Display");
    const QString background = QStringLiteral("Background");
    const QString label = QStringLiteral("Label");
    const QString messages = QStringLiteral("Messages");
    // The two sets differ in length and in keys, so that leftovers would show. Gauge has two zones
    // against four, and the second StaticLabel sets no message keys at all, so the first one's
    // "Msg_A" must vanish from the form when the second is shown.
    return {
        {QStringLiteral("NumericDisplay"), QStringLiteral("Gauge"), display,
         Dict{{QStringLiteral("units"), QStringLiteral("mA")}, {QStringLiteral("decimals"), 1},
              {QStringLiteral("notation"), QStringLiteral("fixed")}, {QStringLiteral("write_enabled"), false},
              {QStringLiteral("background_enabled"), true}, {QStringLiteral("color_default"), QStringLiteral("#111111")},
              {QStringLiteral("color_tag"), QStringLiteral("Colour_A")},
              {QStringLiteral("color_map"), rows({Dict{{QStringLiteral("min"), QStringLiteral("0")},
                                                       {QStringLiteral("max"), QStringLiteral("5")},
                                                       {QStringLiteral("color"), QStringLiteral("#aa0000")}}})}},
         Dict{{QStringLiteral("units"), QStringLiteral("bar")}, {QStringLiteral("decimals"), 4},
              {QStringLiteral("notation"), QStringLiteral("scientific")}, {QStringLiteral("write_enabled"), true},
              {QStringLiteral("background_enabled"), false}, {QStringLiteral("color_default"), QStringLiteral("#222222")},
              {QStringLiteral("color_tag"), QStringLiteral("Colour_B")},
              {QStringLiteral("color_map"),
               rows({Dict{{QStringLiteral("min"), QStringLiteral("1")}, {QStringLiteral("max"), QStringLiteral("2")},
                          {QStringLiteral("color"), QStringLiteral("#00bb00")}, {QStringLiteral("blink"), true}},
                     Dict{{QStringLiteral("min"), QStringLiteral("3")}, {QStringLiteral("max"), QString()},
                          {QStringLiteral("color"), QStringLiteral("#0000cc")}}})}},
         {text_edit(display, QStringLiteral("Units:"), QStringLiteral("units")),
          {[](PanelTest& t, int) {
               QSpinBox* s = t.field<QSpinBox>(QStringLiteral("Display"), QStringLiteral("Decimals:"));
               // Goes up by one, or back to 0 at the maximum, where a further step would change
               // nothing and send no signal.
               s->setValue(s->value() == s->maximum() ? 0 : s->value() + 1);
           },
           QStringLiteral("decimals")},
          combo_edit(display, QStringLiteral("Notation:"), QStringLiteral("notation")),
          toggle(QStringLiteral("Write"), QStringLiteral("Enable write"), QStringLiteral("write_enabled")),
          toggle(background, QStringLiteral("Enable background"), QStringLiteral("background_enabled")),
          pick_colour(background, QStringLiteral("Default color:"), QStringLiteral("color_default")),
          text_edit(background, QStringLiteral("Color Tag:"), QStringLiteral("color_tag")),
          list_row_edit(background, QStringLiteral("color_map")),
          add_row(background, QStringLiteral("+ Add Color"), QStringLiteral("color_map"))}},
        {QStringLiteral("Gauge"), QStringLiteral("NumericDisplay"), display,
         Dict{{QStringLiteral("units"), QStringLiteral("rpm")},
              {QStringLiteral("color_map"), rows({zone("50", "#00e676"), zone("100", "#ff1744")})}},
         Dict{{QStringLiteral("units"), QStringLiteral("kPa")},
              {QStringLiteral("color_map"),
               rows({zone("10", "#111111"), zone("20", "#222222"), zone("30", "#333333"), zone("100", "#444444")})}},
         {text_edit(display, QStringLiteral("Units:"), QStringLiteral("units")),
          list_row_edit(QStringLiteral("Color Zones"), QStringLiteral("color_map")),
          add_row(QStringLiteral("Color Zones"), QStringLiteral("+ Add Zone"), QStringLiteral("color_map"))}},
        {QStringLiteral("StaticLabel"), QStringLiteral("Gauge"), label,
         Dict{{QStringLiteral("text_align_h"), QStringLiteral("Left")}, {QStringLiteral("show_frame"), true},
              {QStringLiteral("color_default"), QStringLiteral("#123123")}, {QStringLiteral("color_tag"), QStringLiteral("Frame_A")},
              {QStringLiteral("message_enabled"), true}, {QStringLiteral("message_tag"), QStringLiteral("Msg_A")},
              {QStringLiteral("message_default"), QStringLiteral("none A")},
              {QStringLiteral("message_map"), rows({Dict{{QStringLiteral("value"), QStringLiteral("0")},
                                                         {QStringLiteral("message"), QStringLiteral("Off")}}})}},
         Dict{{QStringLiteral("text_align_h"), QStringLiteral("Right")}, {QStringLiteral("text_align_v"), QStringLiteral("Bottom")},
              {QStringLiteral("show_frame"), false}, {QStringLiteral("color_tag"), QStringLiteral("Frame_B")},
              {QStringLiteral("color_map"), rows({zone("1", "#abcdef")})}, {QStringLiteral("write_enabled"), true}},
         {combo_edit(label, QStringLiteral("Horizontal Align:"), QStringLiteral("text_align_h")),
          toggle(label, QStringLiteral("Frame"), QStringLiteral("show_frame")),
          text_edit(label, QStringLiteral("Frame Color Tag:"), QStringLiteral("color_tag")),
          text_edit(messages, QStringLiteral("Message Tag:"), QStringLiteral("message_tag")),
          text_edit(messages, QStringLiteral("Default message:"), QStringLiteral("message_default")),
          add_row(messages, QStringLiteral("+ Add Message"), QStringLiteral("message_map"))}},
        {QStringLiteral("Indicator"), QStringLiteral("StaticLabel"), QStringLiteral("Lamp"),
         Dict{{QStringLiteral("color_on"), QStringLiteral("#00ff00")}, {QStringLiteral("lamp_shape"), QStringLiteral("Triangle")},
              {QStringLiteral("lamp_ratio"), 2.5}},
         Dict{{QStringLiteral("color_off"), QStringLiteral("#333333")}, {QStringLiteral("lamp_ratio"), 8}},
         {pick_colour(QStringLiteral("Colors"), QStringLiteral("ON color:"), QStringLiteral("color_on")),
          combo_edit(QStringLiteral("Lamp"), QStringLiteral("Shape:"), QStringLiteral("lamp_shape")),
          {[](PanelTest& t, int) { t.field<QDoubleSpinBox>(QStringLiteral("Lamp"), QStringLiteral("Size ratio:"))->stepUp(); },
           QStringLiteral("lamp_ratio")}}},
        {QStringLiteral("ValveWidget"), QStringLiteral("TankWidget"), QStringLiteral("Valve"),
         Dict{{QStringLiteral("write_mode"), QStringLiteral("toggle")}, {QStringLiteral("write_tag_name"), QStringLiteral("Cmd_A")},
              {QStringLiteral("color_open"), QStringLiteral("#00aa00")}},
         Dict{{QStringLiteral("write_mode"), QStringLiteral("momentary")}, {QStringLiteral("color_closed"), QStringLiteral("#aa0000")}},
         {combo_edit(QStringLiteral("Valve"), QStringLiteral("Shape:"), QStringLiteral("valve_shape")),
          combo_edit(QStringLiteral("Valve"), QStringLiteral("Write mode:"), QStringLiteral("write_mode")),
          text_edit(QStringLiteral("Valve"), QStringLiteral("Write Tag:"), QStringLiteral("write_tag_name")),
          pick_colour(QStringLiteral("Valve"), QStringLiteral("Open color:"), QStringLiteral("color_open"))}},
        {QStringLiteral("RulerWidget"), QStringLiteral("ToggleSwitchWidget"), QStringLiteral("Ruler"),
         Dict{{QStringLiteral("min_value"), -5}, {QStringLiteral("minor_per_major"), 4}},
         Dict{{QStringLiteral("max_value"), 50}, {QStringLiteral("line_color"), QStringLiteral("#101010")}},
         {combo_edit(QStringLiteral("Ruler"), QStringLiteral("Orientation:"), QStringLiteral("orientation")),
          {[](PanelTest& t, int) { t.field<QDoubleSpinBox>(QStringLiteral("Ruler"), QStringLiteral("Min:"))->stepUp(); },
           QStringLiteral("min_value")},
          {[](PanelTest& t, int) { t.field<QSpinBox>(QStringLiteral("Ruler"), QStringLiteral("Minor/major:"))->stepUp(); },
           QStringLiteral("minor_per_major")},
          pick_colour(QStringLiteral("Ruler"), QStringLiteral("Line color:"), QStringLiteral("line_color"))}},
    };
}

// Adds widgets with given values, and finds them again by position after an undo has replaced the
// objects.
class KeptSectionTest : public PanelTest {
protected:
    HMIWidget* make(const QString& type, const Dict& values, QPoint pos)
    {
        HMIWidget* w = add(type, pos);
        // Each value is copied in depth, since lists such as color_map would otherwise be shared
        // between the widget and the dictionary it was made from, and an edit of one could reach
        // the other.
        for (const auto& [k, v] : values)
            set_key(w, k, v.deep_copy());
        return w;
    }
    // The position serves as the widget's identity, so no two widgets may share one. The result is
    // null if nothing stands there.
    HMIWidget* at(QPoint pos) const
    {
        for (HMIWidget* w : canvas.widgets()) {
            if (w->pos() == pos)
                return w;
        }
        return nullptr;
    }
};

TEST_F(KeptSectionTest, TheSectionComesBackForEachWidgetOfItsTypeShowingAndEditingItAlone)
{
    panel.show();
    // Each edit is an undo step, as the designer window records it.
    QObject::connect(&panel, &PropertiesPanel::properties_changed, &canvas, [this] { canvas.save_snapshot(); });
    // Three distinct places, since at() tells the widgets apart by position alone.
    const QPoint pa{100, 100}, pb{400, 300}, po{700, 100};
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.type.toStdString());
        // Clears the widgets of the case before, which stood at the same three positions.
        canvas.remove_widgets(canvas.widgets());
        settle();
        make(c.type, c.a, pa);
        make(c.type, c.b, pb);
        make(c.other, {}, po);
        // The base for the undo steps: each edit adds one snapshot after it, so as many undos as
        // there were edits lead back to a canvas with all three widgets.
        canvas.save_snapshot();
        // A QPointer becomes null when the box is deleted, so a new group that happened to get the
        // old address could not pass for the kept one.
        QPointer<QGroupBox> kept;
        // Counts on through all visits of a case, so a later visit doesn't type the texts of an
        // earlier one.
        int n = 0;
        // The order covers both ways back. The second widget follows the first while the section
        // is still in place, and the first returns after another type was shown in between.
        for (const QPoint& pos : {pa, pb, po, pa, pb}) {
            HMIWidget* w = at(pos);
            show(w);
            // The other type is only shown, to push the section out of the form; its own editors
            // are not under test here.
            if (pos == po)
                continue;
            SCOPED_TRACE(pos == pa ? "A" : "B");
            // The section built for the first widget, filled for this one.
            if (!kept)
                kept = group(c.group);
            // The group is remembered on the first visit, where this holds trivially. From the
            // second visit on it proves that the section was reused.
            EXPECT_EQ(group(c.group), kept.data());
            // The reused form must read exactly like the reference for this widget, so a value
            // left from the one before shows up as a difference. Joined into one string, a failure
            // prints the whole form.
            EXPECT_EQ(shown_values(panel.current_form()).join(u'\n').toStdString(), fresh_values(w).join(u'\n').toStdString());

            const Dict before = canvas.to_dict();
            // Kept as text rather than as dictionaries, so the records can't change along with the
            // live widgets.
            QList<std::pair<QPoint, QString>> others;
            for (const QPoint& p : {pa, pb, po}) {
                if (p != pos)
                    others.append({p, dump(at(p)->to_dict())});
            }
            // A deep copy, because a list shared with the widget would change with the edits and
            // the comparison below would find no difference.
            const Dict own = w->to_dict().deep_copy();
            std::set<QString> keys;
            for (const Edit& e : c.edits) {
                e.act(*this, ++n);
                keys.insert(e.key);
            }
            // One signal for each edit, counted for this visit only. NumericDisplay has nine edits
            // but eight keys, as two of them write color_map, so signals and keys are checked
            // separately.
            EXPECT_EQ(changes, int(c.edits.size()));
            // Only the edited keys of the widget shown changed.
            std::set<QString> changed;
            // A key counts as changed if the record did not have it before or now holds another
            // value.
            for (const auto& [k, v] : w->to_dict()) {
                if (!own.contains(k) || own.get(k) != v)
                    changed.insert(k);
            }
            // Equality works both ways: it fails for an edit that wrote nothing and for a key that
            // no edit was meant to touch.
            EXPECT_EQ(changed, keys);
            // Catches a loader or handler still tied to a widget shown earlier, which would write
            // this widget's edits there.
            for (const auto& [p, record] : others)
                EXPECT_EQ(dump(at(p)->to_dict()).toStdString(), record.toStdString());
            // Checked again after the edits, when the editors must agree with the record they have
            // just written.
            EXPECT_EQ(shown_values(panel.current_form()).join(u'\n').toStdString(), fresh_values(w).join(u'\n').toStdString());

            // Undone edit by edit, the canvas is as it was; the widgets are
            // loaded anew, and the kept section shows the one shown next.
            for (std::size_t i = 0; i < c.edits.size(); ++i)
                canvas.undo();
            settle();
            EXPECT_EQ(dump(canvas.to_dict()).toStdString(), dump(before).toStdString());
            // The undo has replaced the widget objects, so w must not be used any more; at() finds
            // the new one at the same place.
            show(at(pos));
            // The section outlives the widget it was last filled for, and takes its values from
            // the new object.
            EXPECT_EQ(group(c.group), kept.data());
            EXPECT_EQ(shown_values(panel.current_form()).join(u'\n').toStdString(), fresh_values(at(pos)).join(u'\n').toStdString());
        }
        // Lets go of the last widget before the next case removes it from the canvas.
        panel.set_widget(nullptr);
    }
}

// Shown again for the same widget, a kept section is filled again in place
// (set_widget refills the form); a section not registered as kept is built
// for every widget.
TEST_F(KeptSectionTest, TheSameWidgetRefillsAKeptSectionAndSectionsNotKeptAreBuiltAgain)
{
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {400, 300});
    show(a);
    QGroupBox* display = group(QStringLiteral("Display"));
    show(b);
    EXPECT_EQ(group(QStringLiteral("Display")), display);
    // The same widget a second time: this refills the form, and the group must still be the same
    // object.
    show(b);
    EXPECT_EQ(group(QStringLiteral("Display")), display);

    // PushButton stands for the types whose section is built for every widget.
    HMIWidget* p = add(QStringLiteral("PushButton"), {700, 100});
    HMIWidget* q = add(QStringLiteral("PushButton"), {700, 300});
    show(p);
    QGroupBox* appearance = group(QStringLiteral("Appearance"));
    show(q);
    EXPECT_NE(group(QStringLiteral("Appearance")), appearance);
}

// A kept section whose build failed half-way has loaders for only part of
// its editors: it is built again for the next widget, and kept once whole.
TEST_F(KeptSectionTest, ASectionWhoseBuildFailedIsNotKept)
{
    // A registry of its own lets the test decide how the section is built. It is declared before
    // the panel that gets its address, and so is destroyed after it.
    SectionRegistry sections;
    int builds = 0;
    sections.add(
        QStringLiteral("Gauge"),
        [&builds](PropertiesPanel& p, QFormLayout* form, HMIWidget* w) {
            QFormLayout* g = p._add_group(form, QStringLiteral("Display"));
            p._text_row(g, QStringLiteral("Units:"), w, QStringLiteral("units"));
            // Throws on the first build only, after the Units row but before the Title row, so
            // that half of the section exists.
            if (++builds == 1)
                throw std::runtime_error("half-way");
            p._text_row(g, QStringLiteral("Title:"), w, QStringLiteral("title"));
        },
        SectionReuse::Kept);
    PropertiesPanel own(nullptr, &sections);
    own.set_canvas(&canvas);
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {400, 300});
    // The builder's exception must not come out of set_widget(), or the test would end here.
    own.set_widget(a);
    own.set_widget(b);
    // One build failed for the first widget and one succeeded for the second. Had the half-built
    // section been kept, the count would still be 1.
    EXPECT_EQ(builds, 2);
    own.set_widget(a);
    // Back at the first widget the count stays at 2: the whole section is refilled, not built a
    // third time.
    EXPECT_EQ(builds, 2);
}

// The group of a panel's form with this title.
QGroupBox* group_of(const PropertiesPanel& panel, const QString& title)
{
    // The search starts at the form's parent and also finds boxes nested deeper or not in the form
    // at present. The indexOf() test accepts only a box that is an item of the current form
    // itself.
    for (QGroupBox* box : panel.current_form()->parentWidget()->findChildren<QGroupBox*>()) {
        if (box->title() == title && panel.current_form()->indexOf(box) >= 0)
            return box;
    }
    return nullptr;
}

// A list's rows are built again by its loader for each widget: a row that
// binds its editor leaves no loader in the section, as the row is gone by
// the next fill.
TEST_F(KeptSectionTest, AListsRowsLeaveNoLoadersInTheSection)
{
    SectionRegistry sections;
    int stale = 0;  // loaders run for a row already gone
    sections.add(
        QStringLiteral("Gauge"),
        [&stale](PropertiesPanel& p, QFormLayout* form, HMIWidget* w) {
            QFormLayout* g = p._add_group(form, QStringLiteral("Display"));
            List one;
            // The Gauges here set no "rows" key, so one empty entry gives the list a row to build;
            // without a row the loader below would never be bound.
            one.append(Dict());
            add_value_list(
                p, g, w, PropertiesPanel::record_list(p._target_of(w), QStringLiteral("rows"), one),
                [&p, w, &stale](int, const std::function<void()>&) -> QWidget* {
                    auto* edit = new QLineEdit;
                    // Binds from inside the row builder, which runs again on each fill. If the
                    // section kept these loaders, the second fill would also run the one bound
                    // during the first.
                    p._bind(*w, [edit = QPointer<QLineEdit>(edit), &stale](HMIWidget&) {
                        // The captured QPointer is null once the row's editor is deleted, so a
                        // leftover loader can be counted without touching a deleted object.
                        if (!edit)
                            ++stale;
                    });
                    return edit;
                },
                QStringLiteral("Add"), Dict(), {});
        },
        SectionReuse::Kept);
    PropertiesPanel own(nullptr, &sections);
    own.set_canvas(&canvas);
    HMIWidget* a = add(QStringLiteral("Gauge"));
    HMIWidget* b = add(QStringLiteral("Gauge"), {400, 300});
    // Four fills in turn, so a loader left by any of the first three has a later fill in which to
    // be counted.
    for (HMIWidget* w : {a, b, a, b}) {
        own.set_widget(w);
        // Lets the rows dropped by this fill go before the next one starts, so that their pointers
        // are null by then.
        settle();
    }
    EXPECT_EQ(stale, 0);
}

// A loader that throws leaves nothing half-filled: the section is built
// anew for the widget, whether it stayed in place or came from the stash.
TEST_F(KeptSectionTest, ASectionWhoseFillFailsIsBuiltAgain)
{
    SectionRegistry sections;
    int builds = 0;
    // Armed by the test just before the fill that is to fail.
    bool fail = false;
    sections.add(
        QStringLiteral("Gauge"),
        [&](PropertiesPanel& p, QFormLayout* form, HMIWidget* w) {
            // Counted on entry, so a build that throws later would be counted too.
            ++builds;
            QFormLayout* g = p._add_group(form, QStringLiteral("Display"));
            p._bind(*w, [&fail](HMIWidget&) {
                // Clears the flag in the same step as it throws. The loader bound by the rebuild
                // then finds it false and passes; a flag left set would make the rebuild fail as
                // well.
                if (std::exchange(fail, false))
                    throw std::runtime_error("fill");
            });
            p._text_row(g, QStringLiteral("Units:"), w, QStringLiteral("units"));
        },
        SectionReuse::Kept);
    PropertiesPanel own(nullptr, &sections);
    own.set_canvas(&canvas);
    HMIWidget* a = make(QStringLiteral("Gauge"), Dict{{QStringLiteral("units"), QStringLiteral("mA")}}, {100, 100});
    HMIWidget* b = make(QStringLiteral("Gauge"), Dict{{QStringLiteral("units"), QStringLiteral("bar")}}, {400, 300});
    // This type is not in the registry above, so showing it only moves the Gauge section out of
    // the form.
    HMIWidget* other = add(QStringLiteral("PushButton"), {700, 100});
    // With the first widget alone, the section is still in the form when the second is shown. With
    // the other type after it, the section has to come back from the stash.
    for (const std::vector<HMIWidget*>& before : {std::vector<HMIWidget*>{a}, std::vector<HMIWidget*>{a, other}}) {
        SCOPED_TRACE(before.size() == 1 ? "in place" : "from the stash");
        // Starts each round without a widget, so the second round doesn't begin with the first
        // one's widget shown.
        own.set_widget(nullptr);
        for (HMIWidget* w : before)
            own.set_widget(w);
        // Reset after the widgets above were shown, so that only what happens for the second Gauge
        // is counted.
        builds = 0;
        fail = true;
        EXPECT_NO_THROW(own.set_widget(b));
        settle();
        // The failed fill adds no build, and the section built in its place adds one.
        EXPECT_EQ(builds, 1);
        QGroupBox* display = group_of(own, QStringLiteral("Display"));
        ASSERT_NE(display, nullptr);
        // The test never shows this panel, so isVisible() would be false in any case.
        // isVisibleTo() tells whether the box would appear if the panel did.
        EXPECT_TRUE(display->isVisibleTo(&own));
        // "bar" belongs to the second Gauge; "mA" here would mean that the values of the first
        // were still shown.
        EXPECT_EQ(display->findChild<QLineEdit*>()->text(), QStringLiteral("bar"));
    }
}

// A row its builder hid stays hidden when the section comes back.
TEST_F(KeptSectionTest, ARowTheBuilderHidStaysHiddenWhenTheSectionComesBack)
{
    SectionRegistry sections;
    sections.add(
        QStringLiteral("Gauge"),
        [](PropertiesPanel& p, QFormLayout* form, HMIWidget*) {
            p._add_group(form, QStringLiteral("Display"));
            // The parent widget of the group's form is the group box itself, so the whole row is
            // hidden, not just what is in it.
            p._add_group(form, QStringLiteral("Extra"))->parentWidget()->hide();
        },
        SectionReuse::Kept);
    PropertiesPanel own(nullptr, &sections);
    own.set_canvas(&canvas);
    own.set_widget(add(QStringLiteral("Gauge")));
    QGroupBox* display = group_of(own, QStringLiteral("Display"));
    // A hidden box is still an item of the form, so it is found like the visible one.
    QGroupBox* extra = group_of(own, QStringLiteral("Extra"));
    // Another type takes the form, so the next Gauge gets its section back from the stash and not
    // in place.
    own.set_widget(add(QStringLiteral("PushButton"), {700, 100}));
    own.set_widget(add(QStringLiteral("Gauge"), {400, 300}));
    EXPECT_EQ(group_of(own, QStringLiteral("Display")), display);
    EXPECT_EQ(group_of(own, QStringLiteral("Extra")), extra);
    // Both checks are needed: showing every row on return would reveal the second group, and
    // showing none would leave the first one hidden.
    EXPECT_TRUE(display->isVisibleTo(&own));
    EXPECT_FALSE(extra->isVisibleTo(&own));
}

}  // namespace
}  // namespace hmi::test

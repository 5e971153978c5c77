// Screen widget placement, repeated rows, new screens with their navigation
// tab and tag-name patterns, on the plant project.
#include "brief_folder.h"
#include "plant_project.h"

#include "ai_workspace/workspace_operations.h"
#include "core/record.h"
#include "project/widget_records.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// Builds a widget spec as a caller would hand it in. Geometry stays at the top level and
// properties go under "props"; with no properties that key is left out, not set to an empty map.
Dict spec(const QString& type, double x, double y, double w, double h, const Dict& props = Dict())
{
    Dict s{{QStringLiteral("type"), type}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y},
           {QStringLiteral("w"), w},       {QStringLiteral("h"), h}};
    if (!props.empty())
        s.set(QStringLiteral("props"), props);
    return s;
}

// A valid widget that needs no tag. With the default position it covers x 10 to 110 and y 130 to
// 160, well inside the 1000x600 screen.
Dict label(double x = 10, double y = 130)
{
    return spec(QStringLiteral("StaticLabel"), x, y, 100, 30, Dict{{QStringLiteral("label"), QStringLiteral("Title")}});
}

List widgets_of(const Workspace& ws, const QString& screen)
{
    return list_of(dict_of(ws.screen(screen), u"canvas"), u"widgets");
}

// The brief and its folder are passed in because the attachment cases look files up there; a
// workspace from the plant record alone is enough for the other tests.
Workspace filler_workspace()
{
    return Workspace(plant_record(), filler_brief(), {}, {}, brief_folder());
}

// A call is refused as a whole: the message names the first fault found, with the widget's index
// counted from 0, and the project must stay as it was.
TEST(ScreenWidgets, ChecksEachSpecInOrderAndPlacesNothingOnARefusal)
{
    Workspace ws = filler_workspace();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        List widgets;
        QString text;
    };
    // In the first case a valid label comes before the faulty widget, so it would show up if
    // widgets were placed one at a time. Attachment names ignore letter case (layout.pdf finds
    // Layout.pdf), while tag names do not (hmi_start is refused). Unknown properties are listed in
    // the order given, without the valid "label"; tag fields go by a fixed order, so color_tag is
    // reported although visibility_tag was given first.
    const Case cases[] = {
        {"unknown type", {label(), Dict{{QStringLiteral("type"), QStringLiteral("Gauge9")}}},
         QStringLiteral("widget 1: unknown type Gauge9.")},
        {"missing type", {Dict{{QStringLiteral("x"), 1}}}, QStringLiteral("widget 0: unknown type None.")},
        {"image on another type, before the look-up",
         {spec(QStringLiteral("StaticLabel"), 0, 0, 10, 10, Dict{{QStringLiteral("image_attachment"), QStringLiteral("nothing")}})},
         QStringLiteral("widget 0 (StaticLabel): image_attachment is for ImageWidget only.")},
        {"attachment not an image",
         {spec(QStringLiteral("ImageWidget"), 0, 0, 10, 10, Dict{{QStringLiteral("image_attachment"), QStringLiteral("layout.pdf")}})},
         QStringLiteral("widget 0: Layout.pdf is not an image.")},
        {"attachment outside",
         {spec(QStringLiteral("ImageWidget"), 0, 0, 10, 10, Dict{{QStringLiteral("image_attachment"), QStringLiteral("Escape")}})},
         QStringLiteral("Attachment Escape: file ../plant.hmi not found in the brief folder.")},
        {"unknown properties, geometry and identity among them",
         {spec(QStringLiteral("Indicator"), 0, 0, 10, 10,
               Dict{{QStringLiteral("colour"), 1}, {QStringLiteral("label"), QStringLiteral("ok")}, {QStringLiteral("x"), 5},
                    {QStringLiteral("widget_id"), QStringLiteral("1")}})},
         QStringLiteral("widget 0 (Indicator): unknown properties ['colour', 'x', 'widget_id']. "
                        "Use widget_properties('Indicator').")},
        {"a tag in another letter case",
         {spec(QStringLiteral("Indicator"), 0, 0, 10, 10, Dict{{QStringLiteral("tag_name"), QStringLiteral("hmi_start")}})},
         QStringLiteral("widget 0 (Indicator): tag_name 'hmi_start' is not a tag. Add it first (add_tags).")},
        {"tag fields in their order",
         {spec(QStringLiteral("StaticLabel"), 0, 0, 10, 10,
               Dict{{QStringLiteral("visibility_tag"), QStringLiteral("Nope2")}, {QStringLiteral("color_tag"), QStringLiteral("Nope1")}})},
         QStringLiteral("widget 0 (StaticLabel): color_tag 'Nope1' is not a tag. Add it first (add_tags).")},
        {"zero height", {spec(QStringLiteral("Indicator"), 0, 0, 10, 0)}, QStringLiteral("widget 0: w and h must be > 0.")},
        {"NaN width", {spec(QStringLiteral("Indicator"), 0, 0, nan, 10)},
         QStringLiteral("widget 0: x, y, w and h must be finite numbers.")},
        {"infinite step",
         {Dict{{QStringLiteral("type"), QStringLiteral("Indicator")}, {QStringLiteral("w"), 10}, {QStringLiteral("h"), 10},
               {QStringLiteral("repeat"), Dict{{QStringLiteral("count"), 2}, {QStringLiteral("dx"), QStringLiteral("inf")}}}}},
         // the first copy already: 0 times an infinite step is NaN
         QStringLiteral("widget 0: x, y, w and h must be finite numbers.")},
    };
    // One workspace serves the whole table. That works because a refused call changes nothing, so
    // no case depends on the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused_unchanged(ws, [&] { ws.set_screen_widgets(QStringLiteral("Overview"), c.widgets); }, c.text);
    }
}

// Placement looks its tags up in what it read of the tag list before; every
// change of the list between two calls must show in the next one.
TEST(ScreenWidgets, TagLookUpsFollowTheTagListBetweenCalls)
{
    Workspace ws(plant_record());
    const auto lamp = [](const QString& tag) {
        return List{spec(QStringLiteral("Indicator"), 10, 130, 30, 30, Dict{{QStringLiteral("tag_name"), tag}})};
    };
    const auto place = [&](const QString& tag) { ws.set_screen_widgets(QStringLiteral("Overview"), lamp(tag)); };
    // The expected text is built from the tag asked for, so a refusal for another reason, or for
    // another tag, fails as well.
    const auto refused = [&](const QString& tag) {
        expect_refused_unchanged(ws, [&] { place(tag); },
                                 QStringLiteral("widget 0 (Indicator): tag_name '") + tag
                                     + QStringLiteral("' is not a tag. Add it first (add_tags)."));
    };
    // This first placement makes the workspace read the tag list, so the changes that follow meet
    // names it has already looked up.
    place(QStringLiteral("Run_Hours"));
    refused(QStringLiteral("Run_Time"));

    // A record renamed in place.
    tag_of(ws, QStringLiteral("Run_Hours")).as_dict().set(QStringLiteral("name"), QStringLiteral("Run_Time"));
    // The rename left the list object and its length as they were. A look-up that watched only
    // those two would still accept the old name here.
    refused(QStringLiteral("Run_Hours"));
    place(QStringLiteral("Run_Time"));

    // Tags added, and a record replaced by another of the same name.
    ws.add_tags(List{Dict{{QStringLiteral("name"), QStringLiteral("Lamp_Test")}}});
    place(QStringLiteral("Lamp_Test"));
    List tags = list_of(ws.p, u"tags");
    // The record is swapped for a deep copy: same name, same place, different object. The name
    // must still be found through the new record.
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (str(tags[i], u"name") == u"Lamp_Test")
            tags[i] = tags[i].deep_copy();
    }
    place(QStringLiteral("Lamp_Test"));

    // Records removed, and the whole list replaced.
    List kept;
    // The kept records are the same objects as before; only the list around them is new, and one
    // entry shorter.
    for (const Value& t : list_of(ws.p, u"tags")) {
        if (str(t, u"name") != u"Run_Time")
            kept.append(t);
    }
    ws.p.set(QStringLiteral("tags"), kept);
    refused(QStringLiteral("Run_Time"));
    place(QStringLiteral("Lamp_Test"));
    // An empty list is a change like the others: the name accepted one line up must now be
    // refused.
    ws.p.set(QStringLiteral("tags"), List());
    refused(QStringLiteral("Lamp_Test"));
}

// The specs here would fail as an unknown type if they were looked at, so the message shows which
// check came first: the screen, then the number of widgets, then the specs.
TEST(ScreenWidgets, EightHundredIsTheLimitBeforeAnySpecIsChecked)
{
    Workspace ws(plant_record());
    List invalid;
    for (int i = 0; i < 801; ++i)
        invalid.append(Dict{{QStringLiteral("type"), QStringLiteral("NoSuchWidget")}});
    // Both the screen and the number of widgets are wrong here, and the screen is reported.
    expect_refused_unchanged(ws, [&] { ws.set_screen_widgets(QStringLiteral("Nowhere"), invalid); },
                             QStringLiteral("No screen Nowhere. Screens: Overview, Alarms"));
    expect_refused_unchanged(ws, [&] { ws.set_screen_widgets(QStringLiteral("Alarms"), invalid); },
                             QStringLiteral("More than 800 widgets in one call."));
    // A repeat counts after expansion; a row's count is capped at 200.
    Dict row = spec(QStringLiteral("Indicator"), 0, 130, 5, 5);
    // The 500 asked for is cut to 200 without an error, so four such rows make 4 x 200 = 800
    // widgets, exactly the limit.
    row.set(QStringLiteral("repeat"), Dict{{QStringLiteral("count"), 500}, {QStringLiteral("dx"), 1}});
    const List four{row, row, row, row};
    EXPECT_EQ(Workspace::expand_repeats(four).size(), 800);
    // The same four rows and one label make 801. The list has only five entries, so this is
    // refused only if the count is taken after expansion.
    expect_refused_unchanged(ws, [&] { ws.set_screen_widgets(QStringLiteral("Alarms"), List{row, row, row, row, label()}); },
                             QStringLiteral("More than 800 widgets in one call."));
    // The screen is found as "alarms", but the change entry carries its stored name, Alarms.
    // Without a mode argument the widgets replace those already there.
    const Dict result = ws.set_screen_widgets(QStringLiteral("alarms"), four);
    EXPECT_EQ(result.get(u"widgets_now"), Value(800));
    EXPECT_EQ(ws.changes.last(), QStringLiteral("screen Alarms: replace 800 widgets"));
}

TEST(ScreenWidgets, RepeatedRowsAreNumberedCopies)
{
    // The numbered tags must exist before placement, since the tag check sees the names after the
    // numbers are filled in. Appending to the list taken from the project changes the project
    // itself.
    Dict project = plant_record();
    List tags = list_of(project, u"tags");
    for (const char* name : {"Auto_Sequence_Op_01.Name", "Auto_Sequence_Op_02.Name", "Auto_Sequence_Op_03.Name"})
        tags.append(Dict{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("data_type"), QStringLiteral("STRING")}});
    Workspace ws(project);
    // Holds a placeholder inside a nested map; it is used further down to show that only direct
    // text values are filled in.
    const Dict colours{{QStringLiteral("on"), QStringLiteral("{n}")}};
    Dict row = spec(QStringLiteral("StaticLabel"), 20, 130, 90, 20,
                    Dict{{QStringLiteral("tag_name"), QStringLiteral("Auto_Sequence_Op_{nn}.Name")},
                         {QStringLiteral("label"), QStringLiteral("Op {n}")},
                         {QStringLiteral("font_family"), QStringLiteral("Sans")}});
    // Counting from 1 with a step of 100, the three copies stand at x 20, 120 and 220 and read Op
    // 1, Op 2 and Op 3. No digits are given, so {nn} is padded to two: 01, 02, 03.
    row.set(QStringLiteral("repeat"), Dict{{QStringLiteral("count"), 3}, {QStringLiteral("dx"), 100}, {QStringLiteral("start"), 1}});
    // The deep copy is needed for the comparison below: a plain copy would share the row's data
    // and be equal whatever the call did to it.
    const Value original = Value(row).deep_copy();
    ws.set_screen_widgets(QStringLiteral("Alarms"), List{row});
    EXPECT_EQ(Value(row), original);  // the caller's spec is not changed
    const List placed = widgets_of(ws, QStringLiteral("Alarms"));
    ASSERT_EQ(placed.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(placed[k].as_dict().get(u"x"), Value(20.0 + 100 * k));
        EXPECT_EQ(str(placed[k], u"tag_name"), QStringLiteral("Auto_Sequence_Op_0%1.Name").arg(k + 1));
        EXPECT_EQ(str(placed[k], u"label"), QStringLiteral("Op %1").arg(k + 1));
        EXPECT_EQ(str(placed[k], u"font_family"), QStringLiteral("Sans"));
        // The caller gives no id; each copy gets one of 32 characters, and the check after the
        // loop compares the first two.
        EXPECT_EQ(str(placed[k], u"widget_id").size(), 32);
    }
    EXPECT_NE(str(placed[0], u"widget_id"), str(placed[1], u"widget_id"));

    struct Pad {
        int start;
        int digits;
        const char* nn;
        const char* n;
    };
    // {nn} is padded with zeros to the given width and {n} is not. A longer number is never cut
    // (1000 with 2 digits stays 1000), and a minus sign counts towards the width (-5 with 3 digits
    // is -05). With no count given there is one copy.
    for (const Pad& c : {Pad{1, 3, "001", "1"}, Pad{1000, 2, "1000", "1000"}, Pad{-5, 3, "-05", "-5"}}) {
        Dict one{{QStringLiteral("props"), Dict{{QStringLiteral("a"), QStringLiteral("{nn}/{n}")}, {QStringLiteral("m"), colours}}},
                 {QStringLiteral("repeat"), Dict{{QStringLiteral("start"), c.start}, {QStringLiteral("digits"), c.digits}}}};
        const List out = Workspace::expand_repeats(List{one});
        ASSERT_EQ(out.size(), 1);
        const Dict props = dict_of(out[0], u"props");
        EXPECT_EQ(str(props, u"a"), QString::fromUtf8(c.nn) + u'/' + QString::fromUtf8(c.n));
        EXPECT_EQ(props.get(u"m"), Value(colours));  // a map is never searched
    }
    // A negative count gives no copies and is not an error.
    const Dict none{{QStringLiteral("repeat"), Dict{{QStringLiteral("count"), -2}}}};
    EXPECT_TRUE(Workspace::expand_repeats(List{none}).empty());
    const Dict plain = label();
    // A spec without "repeat" is passed on as the same object, not copied, so code that changes
    // the expanded list would also change the caller's spec.
    EXPECT_TRUE(Workspace::expand_repeats(List{plain})[0].as_dict().same_object(plain));
    // A count must be a whole number; the text 2.5 throws and is not rounded.
    EXPECT_THROW(Workspace::expand_repeats(List{Dict{{QStringLiteral("repeat"), Dict{{QStringLiteral("count"), QStringLiteral("2.5")}}}}}),
                 std::invalid_argument);
}

// Unlike the refusals above, a widget that sticks out of the screen is placed and only reported.
TEST(ScreenWidgets, WarningsPlaceTheWidgetAnyway)
{
    Workspace ws(plant_record());  // a 1000x600 screen
    struct Case {
        double x, y, w;
        bool warned;
    };
    // On the right edge one unit too many is accepted: 900 + 101 = 1001 gives no warning on the
    // 1000 wide screen, 900 + 101.5 = 1001.5 does. On the left and at the top there is no such
    // margin in these cases: -1 and even -0.5 are reported.
    const Case cases[] = {{900, 130, 101, false}, {900, 130, 101.5, true}, {-1, 130, 10, true}, {0, -0.5, 10, true}};
    for (const Case& c : cases) {
        Dict wide = label(c.x, c.y);
        wide.set(QStringLiteral("w"), c.w);
        const List warnings = list_of(ws.set_screen_widgets(QStringLiteral("Alarms"), List{wide}), u"warnings");
        ASSERT_EQ(warnings.size(), c.warned ? 1 : 0) << c.x << "+" << c.w;
        if (c.warned) {
            EXPECT_EQ(warnings[0], Value(QStringLiteral("widget 0 (StaticLabel 'Title') is outside the 1000x600 screen.")));
        }
        // Each pass replaces the widget of the pass before, so there is one widget whether or not
        // a warning was given.
        EXPECT_EQ(widgets_of(ws, QStringLiteral("Alarms")).size(), 1);
    }
}

TEST(ScreenWidgets, AttachedImagesAreEmbedded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Makes a file of exactly the given size. The content is no real image, so the test relies on
    // the file name and the size alone.
    const auto write = [&](const QString& name, qint64 size) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'p'));
    };
    // The two sizes lie on either side of 3 x 1024 x 1024 = 3145728 bytes: the limit itself gives
    // no warning, one byte more does. The message still says 3072 KB, as the extra byte is lost in
    // the conversion.
    write(QStringLiteral("large.png"), 3145729);
    write(QStringLiteral("limit.png"), 3145728);
    // The saved path is only a file name, so it is resolved against the folder given to the
    // workspace as its last argument.
    const auto entry = [](const QString& name) {
        return Dict{{QStringLiteral("name"), name}, {QStringLiteral("saved_path"), name}};
    };
    const Dict brief{{QStringLiteral("attachments"),
                      Dict{{QStringLiteral("files"), List{entry(QStringLiteral("large.png")), entry(QStringLiteral("limit.png"))}}}}};
    Workspace ws(plant_record(), brief, {}, {}, dir.path());
    // Properties in "more" are merged last, so they add to the image name or override it.
    const auto image = [](const QString& name, const Dict& more = Dict()) {
        Dict props{{QStringLiteral("image_attachment"), name}};
        props.update(more);
        return spec(QStringLiteral("ImageWidget"), 0, 130, 200, 100, props);
    };
    const Dict result = ws.set_screen_widgets(
        QStringLiteral("Alarms"),
        List{image(QStringLiteral("LARGE.png")), image(QStringLiteral("limit.png"), Dict{{QStringLiteral("scale_mode"), QStringLiteral("Stretch")}})});
    EXPECT_EQ(result.get(u"warnings"),
              Value(List{QStringLiteral("widget 0: large.png is 3072 KB and is embedded in the project file -- a smaller image "
                                   "keeps the project light.")}));
    const List placed = widgets_of(ws, QStringLiteral("Alarms"));
    // The whole file is stored in the widget as Base64 text, a third larger than the file itself,
    // so the project does not need the attachment afterwards.
    EXPECT_EQ(str(placed[0], u"image_data"), QString::fromLatin1(QByteArray(3145729, 'p').toBase64()));
    // The image was asked for as LARGE.png; the widget keeps the name from the brief's entry.
    EXPECT_EQ(str(placed[0], u"image_name"), QStringLiteral("large.png"));
    // Fit is filled in for an embedded image when the spec names no scale mode; the second image
    // shows that a given mode is kept.
    EXPECT_EQ(str(placed[0], u"scale_mode"), QStringLiteral("Fit"));
    EXPECT_EQ(str(placed[1], u"scale_mode"), QStringLiteral("Stretch"));
    // The attachment name is only an instruction for the placement and must not end up as a
    // property of the saved widget.
    EXPECT_FALSE(placed[0].as_dict().contains(u"image_attachment"));
}

TEST(ScreenWidgets, AddScreenThenPlaceWidgetsReplaceThenAppend)
{
    Dict project = plant_record();
    // Leaves a gap in the ids. The next screen must get 6, one above the highest id; numbering by
    // the count of screens would give 3.
    list_of(project, u"screens")[1].as_dict().set(QStringLiteral("screen_id"), 5);
    Workspace ws(project);
    // Screen names are compared without regard to letter case, and the message repeats the name as
    // it was typed.
    expect_refused_unchanged(ws, [&] { ws.add_screen(QStringLiteral("oVERVIEW")); },
                             QStringLiteral("Screen oVERVIEW exists."));
    // A screen needs a name, as a brief screen does; blanks around one are
    // not part of it.
    for (const char* blank : {"", "  \t"})
        expect_refused_unchanged(ws, [&] { ws.add_screen(QString::fromUtf8(blank)); },
                                 QStringLiteral("Screen name needed."));
    expect_refused_unchanged(ws, [&] { ws.add_screen(QStringLiteral(" Overview ")); },
                             QStringLiteral("Screen Overview exists."));
    // The name shows in the screen bar and the exports: no path, no line
    // break, no other control or direction character.
    const struct {
        // The raw name, then the name and its first unfit character as the message shows them,
        // quoted and escaped. A backslash is doubled in the message and once more in the C++
        // literal, hence four here.
        QString name;
        const char* shown;
        const char* character;
    } unfit[] = {
        {QStringLiteral("../../Screen"), "'../../Screen'", "'/'"},
        {QStringLiteral("Line\\Cell"), "'Line\\\\Cell'", "'\\\\'"},
        {QStringLiteral("Two\nLines"), "'Two\\nLines'", "'\\n'"},
        {QStringLiteral("Tab\tStop"), "'Tab\\tStop'", "'\\t'"},
        {QStringLiteral("Pay\u202Eexe"), "'Pay\\u202eexe'", "'\\u202e'"},
        {QStringLiteral("Para\u2029Two"), "'Para\\u2029Two'", "'\\u2029'"},
        // A format character beyond U+FFFF is one character of two UTF-16 units.
        {QStringLiteral("Tag\U000E0001"), "'Tag\\U000e0001'", "'\\U000e0001'"},
        {QStringLiteral("C:\\X"), "'C:\\\\X'", "'\\\\'"},
    };
    // Only the first unfit character is named. In C:\X that is the backslash, so the colon is
    // allowed; in ../../Screen it is the slash, not the dots.
    for (const auto& u : unfit)
        expect_refused_unchanged(ws, [&] { ws.add_screen(u.name); },
                                 QStringLiteral("Screen name ") + QString::fromUtf8(u.shown) + QStringLiteral(" holds ")
                                     + QString::fromUtf8(u.character)
                                     + QStringLiteral(" -- a screen name has no control character and no / or \\; "
                                                      "choose another name."));

    // The new name is stored in capitals, and look-ups ignore case, so later calls can write it in
    // any form.
    EXPECT_EQ(ws.add_screen(QStringLiteral("filling")), QStringLiteral("Screen FILLING added (id 6) with a navigation tab."));
    EXPECT_EQ(ws.add_screen(QStringLiteral("Service"), List{QStringLiteral("Maintenance")}),
              QStringLiteral("Screen SERVICE added (id 7) with a navigation tab."));
    // The first two entries are the two added screens, so the refused calls above left nothing in
    // the change list.
    EXPECT_EQ(ws.changes.mid(0, 2), (QStringList{QStringLiteral("added screen FILLING"), QStringLiteral("added screen SERVICE")}));

    const Dict filling = ws.screen(QStringLiteral("FILLING"));
    EXPECT_EQ(filling.keys(), (QStringList{QStringLiteral("screen_id"), QStringLiteral("name"), QStringLiteral("allowed_groups"),
                                           QStringLiteral("master_id"), QStringLiteral("canvas")}));
    // The deep copy matters: emptying the widgets on the canvas itself would wipe the first screen
    // of the project under test. A new screen takes over the rest of that canvas, but none of its
    // widgets.
    Dict first_canvas = dict_of(list_of(ws.p, u"screens")[0], u"canvas").deep_copy();
    first_canvas.set(QStringLiteral("widgets"), List());
    EXPECT_EQ(filling.get(u"canvas"), Value(first_canvas));

    const List header = list_of(dict_of(list_of(ws.p, u"masters")[0], u"canvas"), u"widgets");
    // The header had three widgets; the two new tabs are appended behind them at index 3 and 4, in
    // the order their screens were added.
    ASSERT_EQ(header.size(), 5);
    const Dict tab = header[3].as_dict();
    // A tab's id is 32 characters long: 24 leading ones, then the screen id filled up to eight
    // places, here 00000006.
    EXPECT_EQ(str(tab, u"widget_id"), QStringLiteral("55555555555555555555555500000006"));
    EXPECT_EQ(num(tab, u"x"), 330);
    EXPECT_EQ(str(tab, u"label"), QStringLiteral("FILLING"));
    EXPECT_EQ(tab.get(u"target_screen_id"), Value(6));
    EXPECT_EQ(str(tab, u"auth_mode"), QStringLiteral("Hidden"));
    const Dict service_tab = header[4].as_dict();
    // The tabs go on to the right in even steps: 330, then 330 + 170 = 500.
    EXPECT_EQ(num(service_tab, u"x"), 500);
    EXPECT_EQ(service_tab.get(u"allowed_groups"), Value(List{QStringLiteral("Maintenance")}));
    // With a group list the tab is Disabled, where the one without groups is Hidden.
    EXPECT_EQ(str(service_tab, u"auth_mode"), QStringLiteral("Disabled"));
    EXPECT_EQ(str(service_tab, u"button_mode"), QStringLiteral("screen"));

    // Replace, then append: the appended widgets lie above the earlier ones.
    Dict lamp = spec(QStringLiteral("Indicator"), 40, 140, 30, 30, Dict{{QStringLiteral("tag_name"), QStringLiteral("HMI_Start")}});
    Dict status = spec(QStringLiteral("Indicator"), 80, 140, 30, 30,
                       Dict{{QStringLiteral("tag_name"), QStringLiteral("Pump.Connected")},
                            {QStringLiteral("visibility_tag"), QStringLiteral("System.Running")}});
    ws.set_screen_widgets(QStringLiteral("Filling"), List{label(), label()});
    // The two labels placed before stay at index 0 and 1, and the lamps follow at 2 and 3, which
    // the reloaded project is checked for below.
    const Dict appended = ws.set_screen_widgets(QStringLiteral("filling"), List{lamp, status}, QStringLiteral("append"));
    EXPECT_EQ(appended.get(u"screen"), Value(QStringLiteral("FILLING")));
    EXPECT_EQ(appended.get(u"widgets_now"), Value(4));
    EXPECT_EQ(ws.changes.last(), QStringLiteral("screen FILLING: append 2 widgets"));
    // Appending an empty list is accepted and still makes an entry in the change list.
    ws.set_screen_widgets(QStringLiteral("FILLING"), List{}, QStringLiteral("append"));
    EXPECT_EQ(ws.changes.last(), QStringLiteral("screen FILLING: append 0 widgets"));

    // The saved project loads back with the new screen, its widgets in order
    // with their own ids and every tag field naming a tag.
    const ProjectLoad load = load_project_document(ws.result_json().toUtf8(), QStringLiteral("built.hmi"));
    // The document is written to bytes and parsed again, so the checks below see only what
    // survives saving and share no objects with the first workspace.
    const Dict reopened = json_parse(project_document_bytes(load.document)).as_dict();
    Workspace again(reopened);
    const List placed = widgets_of(again, QStringLiteral("FILLING"));
    ASSERT_EQ(placed.size(), 4);
    EXPECT_EQ(str(placed[2], u"type"), QStringLiteral("Indicator"));
    EXPECT_EQ(str(placed[3], u"tag_name"), QStringLiteral("Pump.Connected"));
    QStringList ids;
    for (const Value& w : placed) {
        ids.append(str(w, u"widget_id"));
        // The two labels name no tag at all, so a tag field that is not set has to pass this check
        // too.
        for (QStringView prop : TAG_PROPS)
            EXPECT_TRUE(again.tag_exists(str(w, prop))) << str(w, prop).toStdString();
    }
    // Removing duplicates must leave the number unchanged; a shared id would make the list shorter
    // than 4.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(again.screen(QStringLiteral("FILLING")).get(u"screen_id"), Value(6));
    EXPECT_EQ(list_of(dict_of(list_of(again.p, u"masters")[0], u"canvas"), u"widgets")[3].as_dict().get(u"target_screen_id"),
              Value(6));
}

TEST(ScreenWidgets, AddScreenWithoutATabOrWithTiedTabs)
{
    Workspace ws(plant_record());
    // This is the project's own list and not a copy, so the tab that add_screen appends shows up
    // in it.
    List header = list_of(dict_of(list_of(ws.p, u"masters")[0], u"canvas"), u"widgets");
    Dict twin = header[2].as_dict().deep_copy();
    twin.set(QStringLiteral("widget_id"), QStringLiteral("short"));
    // Puts a second tab at the same x as the last one, and the twin makes a third. The one whose
    // id is expected below is this one, so on a tie the earliest tab in the list is the model for
    // the new one; the twin's id would also be too short to give the 24 leading characters.
    header[1].as_dict().set(QStringLiteral("x"), 160);
    header.append(twin);
    ws.add_screen(QStringLiteral("Tied"));
    EXPECT_EQ(str(header.items().back(), u"widget_id"), QStringLiteral("44444444444444444444444400000003"));

    header.clear();
    // A missing tab is no reason to refuse: the screen is added with the next id, 4 after Tied's
    // 3, and the reply says why there is no tab.
    EXPECT_EQ(ws.add_screen(QStringLiteral("Bare")),
              QStringLiteral("Screen BARE added (id 4) without a navigation tab (the header has no screen tab)."));
    EXPECT_TRUE(header.empty());

    // Without any screen the new one takes the project's grid.
    list_of(ws.p, u"screens").clear();
    ws.add_screen(QStringLiteral("Only"));
    // There is no first screen to take a canvas from, so the 25 columns come from the project's
    // grid.
    EXPECT_EQ(integer(dict_of(ws.screen(QStringLiteral("ONLY")), u"canvas"), u"zone_cols"), 25);
    ws.p.remove(u"screen_grid");
    // The screen added a moment ago has to go as well, or its canvas would serve as the model and
    // the call would succeed.
    list_of(ws.p, u"screens").clear();
    expect_refused_unchanged(ws, [&] { ws.add_screen(QStringLiteral("None")); },
                             QStringLiteral("The project has no screen and no screen grid to size a new screen by."));
}

TEST(TagPatterns, ExpandMatchesWholeNamesOfTheProjectsOwnTags)
{
    Dict project = plant_record();
    List tags = list_of(project, u"tags");
    // This tag belongs to a device. It can be named in full, but patterns do not reach it, which
    // the two parts of the test show with Robot.Arm and Robot.*.
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("Robot.Arm")}, {QStringLiteral("data_type"), QStringLiteral("INT")},
                     {QStringLiteral("device_id"), QStringLiteral("dev_1")}});
    const Workspace ws(project);
    struct Case {
        QStringList names;
        QStringList out;
    };
    // Results keep the order of first appearance and drop repeats, also between a name and a
    // pattern. A plain name is passed on unchecked (Not.A.Tag), and so is one with an unclosed
    // bracket (Run_[Hours). [!A] means any character but A: of Auto_Mode, Man_Mode and Any_Alarm
    // only Man_Mode is left.
    const Case cases[] = {
        {{QStringLiteral("STATUS.*")}, {QStringLiteral("STATUS.Auto_Mode"), QStringLiteral("STATUS.Man_Mode"), QStringLiteral("STATUS.Any_Alarm")}},
        {{QStringLiteral("HMI_Start"), QStringLiteral("HMI_Start"), QStringLiteral("*_Start")}, {QStringLiteral("HMI_Start")}},
        {{QStringLiteral("OUTPUTS.?otor_[0-9]"), QStringLiteral("Not.A.Tag"), QStringLiteral("STATUS.[!A]*")},
         {QStringLiteral("OUTPUTS.Motor_1"), QStringLiteral("Not.A.Tag"), QStringLiteral("STATUS.Man_Mode")}},
        {{QStringLiteral("Run_[Hours")}, {QStringLiteral("Run_[Hours")}},
        {{QStringLiteral("Robot.Arm")}, {QStringLiteral("Robot.Arm")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ws.expand(c.names), c.out) << c.names.join(u' ').toStdString();
    // Each of these fails for its own reason: letter case counts, a device's tag is not searched,
    // and ? needs exactly one more character after Run_Hours.
    for (const char* pattern : {"status.*", "Robot.*", "Run_Hours?"}) {
        try {
            ws.expand({QString::fromUtf8(pattern)});
            // Reached only when expand returns without throwing; it records the failure and lets
            // the loop go on to the next pattern.
            ADD_FAILURE() << pattern;
        } catch (const ToolError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Pattern %1 matches no tag.").arg(QString::fromUtf8(pattern)));
        }
    }
}

}  // namespace
}  // namespace hmi::ai_workspace::test

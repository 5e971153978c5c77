// Step cards and waypoint handles: texts, looks (as painted), sizes at the
// zoom bounds, and the handle's own drag protocol.
#include "sequence_fixture.h"

#include <QLabel>

namespace hmi::widgets::test {
namespace {

using CardLook = SequenceCanvasTest;

// The cards are built straight from a dict, with no canvas or parent, and their label members are
// read directly. The table covers the fallback for a missing name, the brackets round a
// description and the joined badge; the calls after it cover overriding the badge's values.
TEST(StepCard, TextsAndBadges)
{
    // The first row stands for absent keys and the second for keys that are present but empty or
    // zero; both must give the same texts. The last rows pin the number format of six significant
    // digits without trailing zeros: 5.0 shows as 5, 1234567 as 1.23457e+06.
    const struct {
        Value name, description, time, timeout;
        const char *name_text, *desc_text, *badge;
    } cases[] = {
        {Value(), Value(), Value(), Value(), "(unnamed)", "", ""},
        {Value(""), Value(""), Value(0), Value(0), "(unnamed)", "", ""},
        {Value("Fill"), Value("Open valve"), Value(0), Value(10), "Fill", "(Open valve)", "TimeOut 10s"},
        {Value("Fill"), Value(), Value(2.5), Value(10), "Fill", "", "Time 2.5s   TimeOut 10s"},
        {Value("Fill"), Value(), Value(2.5), Value(5.0), "Fill", "", "Time 2.5s   TimeOut 5s"},
        {Value("Fill"), Value(), Value(1234567), Value(0.00005), "Fill", "", "Time 1.23457e+06s   TimeOut 5e-05s"},
    };
    for (const auto& c : cases) {
        Dict s{{QStringLiteral("step_number"), Value(30)}};
        const std::pair<const char*, Value> fields[] = {
            {"name", c.name}, {"description", c.description}, {"time_secs", c.time}, {"timeout_secs", c.timeout}};
        for (const auto& [k, v] : fields) {
            // A null in the table means the key is left out of the record, not stored as null.
            if (!v.is_null())
                s.set(QString::fromLatin1(k), v);
        }
        StepCardWidget card(s);
        EXPECT_EQ(card._lbl_num->text(), QStringLiteral("Step #30"));
        EXPECT_EQ(card._lbl_name->text(), QString::fromLatin1(c.name_text));
        EXPECT_EQ(card._lbl_desc->text(), QString::fromLatin1(c.desc_text));
        EXPECT_EQ(card._lbl_time->text(), QString::fromLatin1(c.badge));
    }
    Dict s{{QStringLiteral("step_number"), Value(1)}, {QStringLiteral("time_secs"), Value(5)}};
    StepCardWidget card(s);
    // An explicit zero hides the time part even though the record holds 5 seconds.
    card.update_time_badge(0.0);
    EXPECT_EQ(card._lbl_time->text(), QString());
    // An absent first argument falls back to the record's 5, while the given 7.5 is used for a
    // timeout the record does not have.
    card.update_time_badge(std::nullopt, 7.5);
    EXPECT_EQ(card._lbl_time->text(), QStringLiteral("Time 5s   TimeOut 7.5s"));
    // With no arguments both values come from the record again, so the 7.5 of the previous call
    // must not have been remembered.
    card.update_time_badge();
    EXPECT_EQ(card._lbl_time->text(), QStringLiteral("Time 5s"));
}

TEST(StepCard, StyleFollowsSelectionAndLiveMode)
{
    StepCardWidget card(Dict{{QStringLiteral("step_number"), Value(1)}});
    const QString sel = style_type_selector(&card);
    EXPECT_EQ(card.styleSheet(), sel + " { background:#ffffff; border:1px solid #c8d0e0; border-radius:6px; }");
    card.set_selected(true);
    EXPECT_EQ(card.styleSheet(), sel + " { background:#ffffff; border:2px solid #2563ab; border-radius:6px; }");
    // The live look covers the selection but does not clear it: once the mode is emptied below,
    // the blue 2px border is back without another set_selected call.
    card.set_live_highlight(QStringLiteral("active"));
    EXPECT_EQ(card.styleSheet(), sel + " { background:#1a8a4a; border:3px solid #1a8a4a; border-radius:6px; }");
    EXPECT_EQ(card._lbl_num->styleSheet(), QStringLiteral("font-weight:bold; color:#0d2b1a;"));
    card.set_live_highlight(QStringLiteral("timeout"));
    EXPECT_EQ(card.styleSheet(), sel + " { background:#cc2222; border:3px solid #cc2222; border-radius:6px; }");
    EXPECT_EQ(card._lbl_desc->styleSheet(), QStringLiteral("color:#ffffff;"));
    card.set_live_highlight(QString());
    EXPECT_EQ(card.styleSheet(), sel + " { background:#ffffff; border:2px solid #2563ab; border-radius:6px; }");
    EXPECT_EQ(card._lbl_time->styleSheet(), QStringLiteral("color:#444444;"));
    // An unchanged mode sets no sheet.
    card.setStyleSheet(QStringLiteral("x"));
    // The sheet "x" is a marker: had the card rebuilt its style for the same mode, the marker
    // would be gone.
    card.set_live_highlight(QString());
    EXPECT_EQ(card.styleSheet(), QStringLiteral("x"));
}

// The sheets are really applied: the picture shows the canvas background,
// the white card and the selection border in their colours.
TEST_F(CardLook, SheetsShowInThePicture)
{
    make(List{Value(step_at(10, 100, 100))});
    // The attribute lets the canvas count as shown, so that styles and layout are applied, without
    // a window appearing on the screen.
    canvas->setAttribute(Qt::WA_DontShowOnScreen);
    canvas->show();
    QImage img = canvas->grab().toImage();
    EXPECT_EQ(img.pixelColor(20, 20).name(), QStringLiteral("#eef1f6"));
    // The card's corner is at (100, 100). This sample lies well inside it and must hit plain
    // background rather than label text; the next one, at y = 100, lies on the top border.
    EXPECT_EQ(img.pixelColor(100 + 85, 100 + 70).name(), QStringLiteral("#ffffff"));
    EXPECT_EQ(img.pixelColor(100 + 85, 100).name(), QStringLiteral("#c8d0e0"));
    canvas->_on_card_selected(step(10));
    img = canvas->grab().toImage();
    EXPECT_EQ(img.pixelColor(100 + 85, 100).name(), QStringLiteral("#2563ab"));
    // The second pixel row belongs to the border only when it is 2px wide, so this checks the
    // width as well as the colour.
    EXPECT_EQ(img.pixelColor(100 + 85, 101).name(), QStringLiteral("#2563ab"));
    card(10)->set_live_highlight(QStringLiteral("active"));
    img = canvas->grab().toImage();
    EXPECT_EQ(img.pixelColor(100 + 85, 100 + 70).name(), QStringLiteral("#1a8a4a"));
}

TEST(WaypointHandleLook, SizeFontStyleAndCentre)
{
    // Side and font scale from 26 and 8 but have lower bounds: at zoom 0.4 the products 10.4 and
    // 3.2 give way to 14 and 5, while at 2.5 they are met exactly, 65 and 20.
    const struct {
        double zoom;
        int side, pt;
    } cases[] = {{1.0, 26, 8}, {0.4, 14, 5}, {2.5, 65, 20}};
    for (const auto& c : cases) {
        WaypointHandle h(QStringLiteral("T1"), C_ARROW_T, nullptr, false, c.zoom);
        EXPECT_EQ(h.size(), QSize(c.side, c.side)) << c.zoom;
        EXPECT_EQ(h.font().pointSize(), c.pt) << c.zoom;
        EXPECT_TRUE(h.font().bold());
    }
    WaypointHandle h(QStringLiteral("A"), C_ARROW_A);
    const QString sel = style_type_selector(&h);
    EXPECT_EQ(h.styleSheet(), sel + " { background:#ffffff; border:2px solid #cc6a1a; border-radius:4px; color:#cc6a1a; }");
    h.set_selected(true);
    EXPECT_EQ(h.styleSheet(), sel + " { background:#cc6a1a; border:2px solid #cc6a1a; border-radius:4px; color:#ffffff; }");
    h.center_at({100, 50});
    // Half of the 26 pixel side is 13, so the corner lands at 100 - 13 and 50 - 13.
    EXPECT_EQ(h.pos(), QPoint(87, 37));
}

TEST(WaypointHandleLook, DragProtocol)
{
    QWidget parent;
    parent.resize(400, 400);
    auto* h = new WaypointHandle(QStringLiteral("T1"), C_ARROW_T, &parent);
    // The handle starts only 10 pixels from the left edge, so the later move by -50 would reach x
    // = -40 and has to be stopped at 0, while y goes from 100 to 120.
    h->move(10, 100);
    int dragged = 0, clicked = 0, doubled = 0;
    QObject::connect(h, &WaypointHandle::dragged, [&] { ++dragged; });
    QObject::connect(h, &WaypointHandle::clicked, [&] { ++clicked; });
    QObject::connect(h, &WaypointHandle::double_clicked, [&] { ++doubled; });
    // A click without movement: no drag, and not dragging afterwards.
    press(h, {5, 5});
    EXPECT_TRUE(h->is_dragging());
    release(h, {5, 5});
    EXPECT_FALSE(h->is_dragging());
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(dragged, 0);
    // Past the left edge: x stops at 0, y still follows.
    press(h, {5, 5});
    move_to(h, {5 - 50, 5 + 20});
    release(h, {5 - 50, 5 + 20});
    EXPECT_EQ(h->pos(), QPoint(0, 120));
    EXPECT_EQ(dragged, 1);
    // A right press neither selects nor drags.
    press(h, {5, 5}, Qt::RightButton);
    EXPECT_FALSE(h->is_dragging());
    // The plain click and the drag each counted one click; the right press added none.
    EXPECT_EQ(clicked, 2);
    send_mouse(h, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(doubled, 1);
    h->read_only = true;
    // The double click above was sent with the button held, so this release ends it before the
    // read-only press starts.
    release(h, {5, 5});
    press(h, {5, 5});
    move_to(h, {30, 30});
    send_mouse(h, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // A read-only handle still reports the click, which takes that count to 3, but the move and
    // the double click leave their counts as they were.
    EXPECT_EQ(dragged, 1);
    EXPECT_EQ(doubled, 1);
    EXPECT_EQ(clicked, 3);
}

}  // namespace
}  // namespace hmi::widgets::test

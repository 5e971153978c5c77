// The instruction palette: its 14 buttons, their tooltips and layout, and the
// drag a button starts only past the threshold.
#include "widgets/ladder/ladder_palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

// What the palette handed to the drag runner. Only the picture's size is kept, as that is what the
// test compares.
struct Drag {
    QWidget* source;
    QString text;
    QSize picture;
    Qt::DropAction action;
};

// Delivers the event before returning, so a caller can check the result on the next line. `button`
// is the one that caused the event and `buttons` those held after it, hence NoButton with
// LeftButton for a move during a press.
void send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent ev(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

TEST(LadderPalette, ButtonsInOrderWithTooltipsAndSize)
{
    LadderPalette palette;
    const auto buttons = palette.findChildren<PaletteIconButton*>(Qt::FindDirectChildrenOnly);
    const QStringList tips{
        u"Contact — Normally Open"_s, u"Contact — Normally Closed"_s, u"Contact — Rising Edge (One Shot)"_s,
        u"Contact — Falling Edge (One Shot)"_s, u"Compare"_s, u"Function Block Bit"_s, u"Parallel Branch"_s,
        u"Coil — Output Energize"_s, u"Coil — Latch"_s, u"Coil — Unlatch"_s, u"Timer (TON/TOF/TP)"_s,
        u"Counter (CTU/CTD)"_s, u"Motion Instruction (MC_Power/MC_Home/MC_Move.../MC_Stop)"_s, u"Raw ST Action"_s,
    };
    const QStringList kinds{u"XIC"_s, u"XIO"_s, u"OSR"_s, u"OSF"_s, u"COMPARE"_s, u"FBBIT"_s, u"BRANCH"_s,
                            u"OTE"_s, u"OTL"_s, u"OTU"_s, u"TIMER"_s, u"COUNTER"_s, u"MOTION"_s, u"RAWST"_s};
    // Stops the test here on a wrong count, because the loop indexes the buttons and both lists up
    // to 13.
    ASSERT_EQ(buttons.size(), 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(buttons[i]->kind(), kinds[i]);
        EXPECT_EQ(buttons[i]->toolTip(), tips[i]);
        EXPECT_EQ(buttons[i]->size(), QSize(48, 34));
        EXPECT_EQ(buttons[i]->iconSize(), QSize(40, 26));
        EXPECT_TRUE(buttons[i]->autoRaise());
        EXPECT_EQ(buttons[i]->cursor().shape(), Qt::OpenHandCursor);
    }
    palette.resize(1200, 40);
    palette.show();
    // Places the buttons at once, without waiting for the event loop to handle the layout request.
    palette.layout()->activate();
    EXPECT_EQ(buttons[0]->x(), 4);
    for (int i = 1; i < 14; ++i)
        EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->x() + 50) << i;
    // The step of 50 is the 48 px button plus a 2 px gap, so the last button starts at 654 and
    // ends at 702. Extra width must stay empty on the right and not spread the buttons.
    palette.resize(1500, 40);
    palette.layout()->activate();
    EXPECT_EQ(buttons[13]->x(), 4 + 13 * 50);
}

TEST(LadderPalette, DragStartsOnlyPastTheThreshold)
{
    std::vector<Drag> drags;
    // The runner passed in records the call in place of a real drag, which would wait for the
    // mouse.
    LadderPalette palette(nullptr, [&drags](QWidget* s, const QString& t, const QPixmap& p, Qt::DropAction a) {
        drags.push_back({s, t, p.size(), a});
    });
    // Index 10 is TIMER in the order checked by the test above.
    auto* timer = palette.findChildren<PaletteIconButton*>()[10];
    const QPoint start(10, 10);

    // Exactly 6 px (Manhattan) starts nothing; 7 does, once per press.
    send(timer, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(timer, QEvent::MouseMove, start + QPoint(4, 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(drags.empty());
    // The offset (4, 3) is only 5 px in a straight line but 4 + 3 = 7 by Manhattan length, so this
    // step also tells the two measures apart.
    send(timer, QEvent::MouseMove, start + QPoint(4, 3), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].source, timer);
    EXPECT_EQ(drags[0].text, u"ladder_element:TIMER"_s);
    EXPECT_EQ(drags[0].picture, QSize(40, 26));
    EXPECT_EQ(drags[0].action, Qt::CopyAction);
    // Still the same press and now 23 px away: the count must stay at one.
    send(timer, QEvent::MouseMove, start + QPoint(20, 3), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(drags.size(), 1u);
    send(timer, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);

    // The right button and a plain click start nothing.
    send(timer, QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
    send(timer, QEvent::MouseMove, start + QPoint(20, 0), Qt::NoButton, Qt::RightButton);
    send(timer, QEvent::MouseButtonRelease, start, Qt::RightButton, Qt::NoButton);
    send(timer, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(timer, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    // The pointer is 20 px from the last press, but that press has ended, so its stored position
    // must not start a drag.
    send(timer, QEvent::MouseMove, start + QPoint(20, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(drags.size(), 1u);
}

}  // namespace
}  // namespace hmi::widgets::ladder

// The power button's mark is drawn, not taken from a font: it shows the same
// whatever fonts the panel PC has.
#include "shell/shutdown_menu_button.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool white(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

TEST(ShutdownMenuButton, PowerMarkIsDrawnOverTheDisc)
{
    hmi::ShutdownMenuButton button([] {});
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    const QLabel* label = button.glyph_label();
    EXPECT_EQ(label->geometry(), QRect(0, 0, 48, 48));
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("\u23FB"));

    // Centred on the disc: the stroke above the middle and both sides of the
    // ring are white; inside the ring beside the stroke, and the gap in the
    // ring's top beside the stroke, the dark disc shows.
    const QImage image = button.grab().toImage();
    const int c = 24, r = 9;
    EXPECT_TRUE(white(image, c, c - 4));
    EXPECT_TRUE(white(image, c - r, c));
    EXPECT_TRUE(white(image, c + r, c));
    EXPECT_TRUE(white(image, c, c + r));
    EXPECT_FALSE(white(image, c - 4, c));
    EXPECT_FALSE(white(image, c + 4, c + 2));
    EXPECT_FALSE(white(image, c - 3, c - r));
}

}  // namespace

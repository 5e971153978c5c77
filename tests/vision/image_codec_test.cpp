/*
 * Sends frames through JPEG and back, decodes a PNG made by Qt, and checks that unusable input
 * yields an empty optional and not an exception.
 */
#include "vision/image_codec.h"
#include "vision_test_support.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

TEST(VisionImageCodec, JpegRoundTripKeepsTheColours)
{
    BgrFrame frame = test::solid(64, 48, {200, 30, 10});
    test::fill_rect(frame, 0, 24, 64, 24, {10, 180, 240});
    const std::optional<QByteArray> jpeg = encode_jpeg(frame);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
    const std::optional<BgrFrame> back = decode_image(*jpeg);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 64);
    ASSERT_EQ(back->height(), 48);
    // JPEG is lossy, so the colours may differ by 6. Both points lie well away from the border at
    // row 24, where the two colours could bleed into each other.
    for (const auto& [x, y, colour] : {std::tuple{10, 10, test::Bgr{200, 30, 10}},
                                       std::tuple{50, 40, test::Bgr{10, 180, 240}}}) {
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(back->pixel(x, y)[c], colour[c], 6) << x << "," << y << " channel " << c;
    }
    // A crop encodes its own pixels only.
    const std::optional<BgrFrame> crop = decode_image(*encode_jpeg(frame.region(0, 0, 20, 10)));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width(), 20);
    EXPECT_EQ(crop->height(), 10);
}

TEST(VisionImageCodec, DecodesPngAndRefusesWhatIsNoImage)
{
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const std::optional<BgrFrame> frame = decode_image(png);
    ASSERT_TRUE(frame);
    // QColor takes red first and the frame stores blue first, so channel 0 holds the 3.
    EXPECT_EQ(frame->pixel(4, 3)[0], 3);
    EXPECT_EQ(frame->pixel(4, 3)[2], 1);
    EXPECT_FALSE(decode_image(QByteArray("not an image")));
    EXPECT_FALSE(decode_image(QByteArray()));
    // A PNG has an 8-byte signature followed by its header chunk, so 20 bytes end in the middle of
    // that header.
    EXPECT_FALSE(decode_image(png.left(20)));
    EXPECT_FALSE(encode_jpeg(BgrFrame()));
}

}  // namespace
}  // namespace hmi::vision

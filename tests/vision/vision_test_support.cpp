/*
 * Makes input for the vision tests: plain and painted frames, colours by hue, rendered text and
 * barcodes, along with reference output from Python's OpenCV. Painted frames are built up through
 * fill_rect and set_pixel, while Qt drawings pass through from_image, which brings them into the
 * frame's BGR layout. External programs run through one shared helper that hands back an exit
 * code. A missing font or a failed generator is reported as a test failure, whereas a missing
 * Python package comes back as a reason the caller can act on.
 */
#include "vision_test_support.h"

#include "support/test_support.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <map>

#include <gtest/gtest.h>

namespace hmi::vision::test {

BgrFrame solid(int width, int height, Bgr colour)
{
    BgrFrame f(width, height);
    fill_rect(f, 0, 0, width, height, colour);
    return f;
}

GrayFrame solid_mask(int width, int height, int value)
{
    GrayFrame m(width, height);
    fill_rect(m, 0, 0, width, height, value);
    return m;
}

// The rectangle covers x..x+w-1 and y..y+h-1 and is not clipped here, so it has to lie inside the
// frame. A width or height of zero or less paints nothing.
void fill_rect(BgrFrame& frame, int x, int y, int w, int h, Bgr colour)
{
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx)
            set_pixel(frame, xx, yy, colour);
    }
}

// The value is cut to 8 bits, so it should be 0..255; 256 would be stored as 0.
void fill_rect(GrayFrame& mask, int x, int y, int w, int h, int value)
{
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx)
            *mask.pixel(xx, yy) = static_cast<std::uint8_t>(value);
    }
}

void set_pixel(BgrFrame& frame, int x, int y, Bgr colour)
{
    std::uint8_t* p = frame.pixel(x, y);
    for (std::size_t c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(colour[c]);
}

// Lets OpenCV do the conversion on a single pixel, so hue has OpenCV's 8-bit range of 0..179. Pure
// red, (0, 0, 255) in BGR, gives {0, 255, 255}.
std::array<int, 3> hsv_of(Bgr colour)
{
    const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
    cv::Mat hsv;
    cv::cvtColor(one, hsv, cv::COLOR_BGR2HSV);
    const cv::Vec3b v = hsv.at<cv::Vec3b>(0, 0);
    return {v[0], v[1], v[2]};
}

Bgr colour_of_hue(int hue)
{
    // Built once, at the first call. A hue that is not in the map makes at() throw
    // std::out_of_range.
    static const std::map<int, Bgr> wheel = [] {
        std::map<int, Bgr> m;
        // The six edges of the colour cube at full saturation and value.
        for (int t = 0; t < 256; ++t) {
            // emplace keeps the first colour found for a hue. At t = 0 the six edges start at the
            // corners of the cube, so hues 0, 30, 60, 90, 120 and 150 get the pure colours.
            for (const Bgr c : {Bgr{0, t, 255}, Bgr{0, 255, 255 - t}, Bgr{t, 255, 0}, Bgr{255, 255 - t, 0},
                                Bgr{255, 0, t}, Bgr{255 - t, 0, 255}})
                m.emplace(hsv_of(c)[0], c);
        }
        return m;
    }();
    return wheel.at(hue);
}

BgrFrame from_image(const QImage& image)
{
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    BgrFrame f(bgr.width(), bgr.height());
    // Copied row by row because QImage pads its lines to 4 bytes: a row 5 px wide has 15 bytes of
    // pixels but takes up 16.
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(f.row(y), bgr.constScanLine(y), static_cast<std::size_t>(bgr.width()) * 3);
    return f;
}

// Writes the frames to files, loads them into a Python list named frames and runs the script after
// that, returning its output. The reason is written without a null check, so it must point to a
// string.
std::optional<QByteArray> python_opencv(const QString& script, const std::vector<BgrFrame>& frames, QString* reason)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    int code = -1;
    // A trial import first, to tell a missing package from a script that fails.
    hmi::test::run_program(python, {QStringLiteral("-c"), QStringLiteral("import cv2, numpy")}, {}, &code);
    if (code != 0) {
        *reason = QStringLiteral("Debian's python3-opencv is not installed (/usr/bin/python3 cannot import cv2)");
        return std::nullopt;
    }
    // Must outlive the script run below, since the frame files vanish with the directory.
    QTemporaryDir dir;
    QString prologue = QStringLiteral("import cv2, numpy as np, json\nframes = []\n");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const BgrFrame& f = frames[i];
        const QString path = dir.filePath(QStringLiteral("frame%1.raw").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        // Just the pixel bytes of each row are written, without padding, as the reshape to height,
        // width, 3 needs exactly that many.
        for (int y = 0; y < f.height(); ++y)
            file.write(reinterpret_cast<const char*>(f.row(y)), static_cast<qint64>(f.width()) * 3);
        // Closing flushes the data before Python opens the file.
        file.close();
        prologue += QStringLiteral("frames.append(np.fromfile(%1, dtype=np.uint8).reshape(%2, %3, 3))\n")
                        .arg(QStringLiteral("'%1'").arg(path))
                        .arg(f.height())
                        .arg(f.width());
    }
    const QByteArray out =
        hmi::test::run_program(python, {QStringLiteral("-c"), prologue + script}, {}, &code);
    if (code != 0) {
        *reason = QStringLiteral("the reference script failed");
        return std::nullopt;
    }
    return out;
}

BgrFrame rendered_text(int width, int height, int x, int y, const QString& text, int pixel_size)
{
    static const int id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // The font id is -1 when loading fails. The test is then marked as failed but goes on, and
    // value(0) below yields an empty family name instead of reading past an empty list.
    EXPECT_GE(id, 0) << "fonts-dejavu-core is not installed";
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(pixel_size);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(x, y, width - x, pixel_size * 5 / 3), Qt::AlignLeft | Qt::AlignTop, text);
    // Ends painting before the image is converted.
    p.end();
    return from_image(image);
}

QImage generated_code(const QString& dir, const QString& program, QStringList args, const QByteArray& stdin_bytes)
{
    static int count = 0;
    // The running number gives each call its own file, so several codes can share one directory.
    const QString path = dir + QStringLiteral("/code%1.png").arg(++count);
    args << QStringLiteral("-o") << path;
    int code = -1;
    hmi::test::run_program(program, args, stdin_bytes, &code);
    EXPECT_EQ(code, 0) << program.toStdString();
    // After a failed run this is a null image; the checks record the failure but do not stop the
    // caller.
    QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    return image;
}

}  // namespace hmi::vision::test

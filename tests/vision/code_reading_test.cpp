/*
 * Draws QR, Code 128 and EAN-13 codes with the external programs qrencode and zint, pastes them on
 * white canvases and checks the type, text, box and order that read_codes reports. The fixture's
 * setup skips a test when ZBar or a generator is absent, so the test bodies can rely on both. Its
 * helpers all go through one function that works in the fixture's temporary directory. The order
 * test also asks zbarimg, but only compares when that program succeeds.
 */
#include "vision/code_reading.h"
#include "vision_test_support.h"

#include "support/test_support.h"

#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

class BarcodeRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running.
        if (!TORNELO_TEST_HAS_ZBAR)
            GTEST_SKIP() << "this build has no ZBar";
        for (const char* tool : {"qrencode", "zint"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        }
        ASSERT_TRUE(dir_.isValid());
    }

    QImage generated(const QString& program, QStringList args, const QByteArray& stdin_bytes = {})
    {
        return test::generated_code(dir_.path(), program, std::move(args), stdin_bytes);
    }

    QImage qr(const QByteArray& payload)
    {
        // The payload goes through standard input and not as an argument, so a raw byte such as
        // 0xFF reaches qrencode unchanged.
        return generated(QStringLiteral("qrencode"),
                         {QStringLiteral("-8"), QStringLiteral("-s"), QStringLiteral("4"), QStringLiteral("-r"),
                          QStringLiteral("/dev/stdin")},
                         payload);
    }

    QImage zint(int symbology, const QString& data)
    {
        return generated(QStringLiteral("zint"),
                         {QStringLiteral("-b"), QString::number(symbology), QStringLiteral("-d"), data});
    }

    QTemporaryDir dir_;
};

TEST_F(BarcodeRead, TypesPayloadsAndBoxes)
{
    struct Case {
        const char* name;
        QImage image;
        const char* type;
        QString data;
    };
    // zint gets twelve EAN digits and appends the check digit: the weighted sum of 590123412345 is
    // 83, so 7 follows. The QR literal is split after \xff because the B would otherwise be read
    // as part of the hexadecimal escape.
    const std::vector<Case> cases{
        {"qr", qr("Tornelo line 3"), "QRCODE", QStringLiteral("Tornelo line 3")},
        {"code128", zint(20, QStringLiteral("PART-0042")), "CODE128", QStringLiteral("PART-0042")},
        {"ean13", zint(13, QStringLiteral("590123412345")), "EAN13", QStringLiteral("5901234123457")},
        // ZBar turns QR text into UTF-8 itself: the byte 0xFF arrives as U+00FF.
        {"qr byte 0xff", qr(QByteArray("A\xff" "B")), "QRCODE", QStringLiteral("A\u00ffB")},
    };
    for (const Case& c : cases) {
        // On a wider frame, so the box is the code's and not the frame's.
        QImage canvas(c.image.width() + 80, c.image.height() + 60, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        // The temporary painter ends with this statement, so the drawing is finished before the
        // canvas is read.
        QPainter(&canvas).drawImage(40, 30, c.image);
        const std::vector<CodeReading> codes = read_codes(test::from_image(canvas));
        ASSERT_EQ(codes.size(), 1U) << c.name;
        EXPECT_EQ(codes[0].type, c.type) << c.name;
        EXPECT_EQ(codes[0].data, c.data) << c.name;
        const PixelBox& b = codes[0].box;
        EXPECT_GE(b.x, 40) << c.name;
        EXPECT_GE(b.y, 30) << c.name;
        EXPECT_LE(b.x + b.w, 40 + c.image.width()) << c.name;
        EXPECT_LE(b.y + b.h, 30 + c.image.height()) << c.name;
        // A box of zero width at (40, 30) would pass the four limits above.
        EXPECT_GT(b.w, 0) << c.name;
    }
}

TEST_F(BarcodeRead, TwoCodesInTheDecodersOrderAndNone)
{
    const QImage a = qr("first");
    const QImage b = zint(20, QStringLiteral("SECOND"));
    // The extra 90 columns are three white gaps of 30: left, between the codes and right.
    QImage canvas(a.width() + b.width() + 90, std::max(a.height(), b.height()) + 60, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The block ends the painter before the canvas is read and saved.
        QPainter p(&canvas);
        p.drawImage(30, 30, a);
        p.drawImage(a.width() + 60, 30, b);
    }
    const std::vector<CodeReading> codes = read_codes(test::from_image(canvas));
    ASSERT_EQ(codes.size(), 2U);
    // The order is the decoder's: the same as its own command-line reader gives.
    const QString path = dir_.filePath(QStringLiteral("both.png"));
    ASSERT_TRUE(canvas.save(path));
    int code = -1;
    const QString listed = QString::fromUtf8(
        hmi::test::run_program(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), path}, {}, &code));
    // Without a successful zbarimg run the order goes unchecked, but the sorted comparison below
    // still holds the contents.
    if (code == 0) {
        const QStringList lines = listed.trimmed().split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        // zbarimg prints each code as its type, a colon and the data, so only the end of the line
        // is compared.
        EXPECT_TRUE(lines[0].endsWith(u':' + codes[0].data)) << listed.toStdString();
        EXPECT_TRUE(lines[1].endsWith(u':' + codes[1].data)) << listed.toStdString();
    }
    QStringList seen{codes[0].data, codes[1].data};
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("SECOND"), QStringLiteral("first")}));

    EXPECT_TRUE(read_codes(test::solid(320, 240, {255, 255, 255})).empty());
}

}  // namespace
}  // namespace hmi::vision

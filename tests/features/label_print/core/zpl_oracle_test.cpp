// The ZPL generator's labels drawn by an independent renderer (npm
// zpl-renderer-js) and their barcodes read back from the picture by zbarimg:
// what the printer would print carries the data that was filled in. The
// pictures are kept in label_oracle/ under the test's working folder for a
// look by eye.
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/zpl.h"

#include "core/json.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <iostream>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;

// SetUp() finds the outside tools and prepares the folders, then each test passes a finished
// stream to render_and_read() and compares the decoded text. A missing tool skips the test instead
// of failing it.
class ZplOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
            GTEST_SKIP() << "zbarimg is missing (Debian zbar-tools; scripts/install-deps installs it)";
        if (QStandardPaths::findExecutable(u"bash"_s).isEmpty())
            GTEST_SKIP() << "bash is missing";
        // Static, because googletest builds a new fixture for each test: a successful install is
        // reused by the later tests, and a recorded failure is not tried again but skips them with
        // the same reason.
        static QString npm_dir, why;
        if (npm_dir.isEmpty() && why.isEmpty()) {
            QProcess p;
            p.start(u"bash"_s, {QStringLiteral(TORNELO_SOURCE_DIR "/scripts/zpl-render-peer")});
            // The wait is up to ten minutes. The script's last output line is taken as the install
            // folder, so anything printed before it is ignored; trimming first keeps the final
            // newline from making that last line empty. On failure the last 400 characters of the
            // error output become the skip reason.
            if (!p.waitForFinished(600'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                why = u"npm could not install zpl-renderer-js: "_s +
                      QString::fromLocal8Bit(p.readAllStandardError()).trimmed().right(400);
            else
                npm_dir = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().section(u'\n', -1);
        }
        if (npm_dir.isEmpty())
            GTEST_SKIP() << why.toStdString();
        npm_dir_ = npm_dir;
        out_dir_ = QDir::current().absoluteFilePath(u"label_oracle"_s);
        ASSERT_TRUE(QDir().mkpath(out_dir_));
    }

    // Draws the label's stream at 8 dots per mm (203 dpi) and returns what
    // zbarimg reads from the picture, one "TYPE:data" a line.
    QString render_and_read(const QString& name, const QString& zpl, int width_mm, int height_mm)
    {
        const QString zpl_file = out_dir_ + u'/' + name + u".zpl"_s;
        const QString png_file = out_dir_ + u'/' + name + u".png"_s;
        QFile f(zpl_file);
        // The write stands inside the expectation, so it must stay a check that is always
        // evaluated. Comparing the byte count catches a short write.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(zpl.toUtf8()) == zpl.toUtf8().size());
        // Closing flushes the buffered stream to disk; the renderer is a separate process and
        // would otherwise find an empty or partial file.
        f.close();
        // The folder outlives a run. Without this, a renderer that ended well but wrote nothing
        // would let zbarimg read the picture of an earlier run.
        QFile::remove(png_file);
        QProcess node;
        node.start(u"node"_s, {QStringLiteral(TORNELO_SOURCE_DIR "/tests/peers/zpl_render.mjs"), npm_dir_, zpl_file,
                               png_file, QString::number(width_mm), QString::number(height_mm), u"8"_s});
        // ADD_FAILURE is used because the fatal checks return without a value, which a function
        // returning QString does not allow. The empty result then fails the caller's comparison as
        // well.
        if (!node.waitForFinished(120'000) || node.exitCode() != 0) {
            ADD_FAILURE() << "the renderer failed: " << node.readAllStandardError().toStdString();
            return {};
        }
        std::cout << "picture kept: " << png_file.toStdString() << std::endl;
        QProcess zbar;
        // Only standard output is compared, so warnings of zbarimg must not be mixed into it.
        zbar.setProcessChannelMode(QProcess::SeparateChannels);
        zbar.start(u"zbarimg"_s, {u"-q"_s, png_file});
        EXPECT_TRUE(zbar.waitForFinished(hmi::test::HANG_GUARD_MS));
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

    QString npm_dir_, out_dir_;
};

Value json(const QString& text)
{
    return json_parse(QStringView(text));
}

TEST_F(ZplOracle, WorkedExampleFilledFromARowReadsBack)
{
    // One placeholder has blanks inside its braces and the other has none, and Serial is a number
    // in the row, so the filling must accept both forms and turn 12345 into text.
    const Value spec = json(uR"({"width_mm": 50, "height_mm": 30, "darkness": 8, "copies": 2, "elements": [
        {"type": "text", "x_mm": 5, "y_mm": 5, "text": "{{Greeting}}"},
        {"type": "barcode", "x_mm": 5, "y_mm": 12, "data": "{{ Serial }}", "height_mm": 10}]})"_s);
    const QString zpl = generate_zpl(fill_spec(spec, Dict{{"Greeting", "Hello"}, {"Serial", 12345}}));
    // Only the barcode is read back; the greeting can be seen in the kept picture alone.
    EXPECT_EQ(render_and_read(u"worked_example"_s, zpl, 50, 30), u"CODE-128:12345"_s);
}

TEST_F(ZplOracle, Ean13AndQrCodeReadBack)
{
    // Twelve digits go in and thirteen come back, the last being the check digit: 17 + 3 x 22 =
    // 83, and 7 more reaches 90.
    const Value ean = json(uR"({"width_mm": 50, "height_mm": 30, "elements": [
        {"type": "barcode", "x_mm": 5, "y_mm": 5, "symbology": "ean13", "data": "590123412345", "height_mm": 12}]})"_s);
    EXPECT_EQ(render_and_read(u"ean13"_s, generate_zpl(ean), 50, 30), u"EAN-13:5901234123457"_s);

    // The data mixes fixed text with a text value and a number, and the whole string must come
    // back from the picture.
    const Value qr = json(uR"({"width_mm": 40, "height_mm": 40, "elements": [
        {"type": "qrcode", "x_mm": 5, "y_mm": 5, "ecc": "q", "cell_size": 5, "data": "Batch {{Batch}} / {{Qty}}"}]})"_s);
    const QString zpl = generate_zpl(fill_spec(qr, Dict{{"Batch", "A-17"}, {"Qty", 12}}));
    EXPECT_EQ(render_and_read(u"qrcode"_s, zpl, 40, 40), u"QR-Code:Batch A-17 / 12"_s);
}

}  // namespace
}  // namespace hmi::label

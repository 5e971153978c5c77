/*
 * Checks how recognised words are filtered and joined, which language names are accepted, and how
 * a real reader behaves on rendered text. The word rules run on a hand-built table and need no
 * engine, while the fixture's tests are skipped in a build without one. Those render known text,
 * read it and compare words, boxes and confidence with tolerances, since the engine's exact values
 * may vary. The language tests tell a name refused for its form from a well-formed one that has no
 * data.
 */
#include "vision/colour.h"
#include "vision/text_reading.h"
#include "vision/vision_errors.h"
#include "vision_test_support.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

// The engine's word-level table: page, block, paragraph and line rows carry
// no text; words carry theirs in the last column.
QString tsv_rows(const std::vector<std::pair<double, QString>>& words)
{
    // The page row and the line row carry a confidence of -1 and no text, so the parser has to
    // pass over them even when the limit is 0.
    QString tsv = QStringLiteral("1\t1\t0\t0\t0\t0\t0\t0\t640\t480\t-1\t\n"
                                 "4\t1\t1\t1\t1\t0\t10\t10\t300\t40\t-1\t\n");
    int left = 10;
    for (const auto& [conf, text] : words) {
        // The text is filled in last, so a percent sign in a word could not be taken for a
        // placeholder. Words are 50 wide and start 60 apart.
        tsv += QStringLiteral("5\t1\t1\t1\t1\t1\t%1\t12\t50\t30\t%2\t%3\n").arg(left).arg(conf).arg(text);
        left += 60;
    }
    return tsv;
}

TEST(OcrWords, ConfidenceRuleAndMean)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, QString>> rows;
        double min_confidence;
        QString text;
        double confidence;
    };
    // The limit is inclusive, and the confidence is the mean of the kept words only: 59.99 is
    // dropped and does not pull the 95 down. Blank words are dropped even at limit 0, where their
    // 96 would otherwise count.
    const std::vector<Case> cases{
        {"three kept", {{90, "A"}, {80, "B"}, {70, "C"}}, 60, "A B C", 80.0},
        {"equal is kept", {{60, "OK"}}, 60, "OK", 60.0},
        {"just below is dropped", {{59.99, "NO"}, {95, "YES"}}, 60, "YES", 95.0},
        {"blank text dropped at 0", {{96, "  "}, {96, "\t"}}, 0, "", 0.0},
        {"words trimmed", {{91.5, " 42A "}}, 60, "42A", 91.5},
        {"none kept", {{10, "x"}}, 60, "", 0.0},
        {"no rows", {}, 60, "", 0.0},
    };
    for (const Case& c : cases) {
        const TextReading r = words_from_tsv(tsv_rows(c.rows), c.min_confidence);
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_DOUBLE_EQ(r.confidence, c.confidence) << c.name;
        // Kept words are joined by single spaces, so "A B C" with two spaces means three words.
        EXPECT_EQ(static_cast<int>(r.words.size()), c.text.isEmpty() ? 0 : static_cast<int>(c.text.count(u' ')) + 1)
            << c.name;
    }
    const TextReading r = words_from_tsv(tsv_rows({{90, "A"}, {50, "b"}, {80, "C"}}), 60);
    ASSERT_EQ(r.words.size(), 2U);
    EXPECT_EQ(r.words[1].text, "C");
    // The third row starts at 10 + 2 x 60 = 130; dropping the middle word does not shift the boxes
    // of the others.
    EXPECT_EQ(r.words[1].box, (PixelBox{130, 12, 50, 30}));
    // The table's header line, when present, is no word.
    EXPECT_TRUE(words_from_tsv(QStringLiteral("level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\t"
                                              "width\theight\tconf\ttext\n"),
                               0)
                    .words.empty());
}

TEST(OcrWords, LanguagePackages)
{
    EXPECT_EQ(tesseract_language_package(QStringLiteral("fra")), "tesseract-ocr-fra");
    // The package name has a hyphen where the language code has an underscore.
    EXPECT_EQ(tesseract_language_package(QStringLiteral("chi_sim")), "tesseract-ocr-chi-sim");
}

TEST(OcrWords, OnlyLanguageCodesReachTheEngine)
{
    for (const char* good : {"eng", "eng+deu", "chi_sim", "chi_sim+eng+fra", "Latin", "script_2"})
        EXPECT_NO_THROW(check_tesseract_language(QString::fromLatin1(good))) << good;
    // Covers empty parts around the plus sign, path characters, blanks and a trailing newline,
    // which a pattern ending in $ could let through. The accented word shows that only ASCII
    // letters count.
    for (const char* bad : {"", "+", "eng+", "+eng", "eng++deu", "../../../../var/x", "/tmp/x", "eng deu", "eng-x",
                            "e.g", "eng\n", "~eng", "eng\\x", "caf\u00e9"}) {
        try {
            check_tesseract_language(QString::fromUtf8(bad));
            // Records the failure without leaving the test, so the remaining names are still
            // tried.
            ADD_FAILURE() << bad;
        } catch (const EngineError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Tesseract language \"%1\" is not a language code: use letters, digits and _ "
                                     "only, several joined by + (for example \"eng+deu\")")
                          .arg(QString::fromUtf8(bad)));
        }
    }
}

class OcrReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in the set-up keeps the test body from running, so no reader is created without
        // an engine.
        if (!TORNELO_TEST_HAS_TESSERACT)
            GTEST_SKIP() << "this build has no Tesseract";
    }

    // "OK 42A" in DejaVu Sans at 36 px, black on white, its top-left corner at (x, y).
    static BgrFrame rendered(int width, int height, int x, int y)
    {
        return test::rendered_text(width, height, x, y);
    }
};

TEST_F(OcrReader, ReadsRenderedWordsWithTheirBoxes)
{
    TextReader reader;
    EXPECT_EQ(reader.lang(), "eng");
    const TextReading r = reader.read_text(rendered(320, 100, 20, 20));
    // Stops here if the count is wrong, because the checks below index both words.
    ASSERT_EQ(r.words.size(), 2U) << r.text.toStdString();
    EXPECT_EQ(r.text, "OK 42A");
    EXPECT_EQ(r.words[0].text, "OK");
    EXPECT_EQ(r.words[1].text, "42A");
    EXPECT_GT(r.confidence, 80.0);
    // Puts the measured confidence into the test report, where a drift shows before the limit of
    // 80 is crossed.
    RecordProperty("confidence", QString::number(r.confidence, 'f', 2).toStdString());
    EXPECT_DOUBLE_EQ(r.confidence, (r.words[0].confidence + r.words[1].confidence) / 2);
    // The ink of the first letter starts a little inside the corner where the text is placed,
    // hence 22 and 27 instead of 20, with some room for the engine.
    EXPECT_NEAR(r.words[0].box.x, 22, 4);
    EXPECT_NEAR(r.words[0].box.y, 27, 5);

    // A crop's boxes are the crop's own; the same reader serves every frame.
    const BgrFrame wide = rendered(640, 300, 220, 150);
    // Cropping at (200, 130) puts text drawn at (220, 150) back at (20, 20), so the boxes must
    // match those of the first frame.
    const TextReading cropped = reader.read_text(crop_frame(wide, 200, 130, 320, 100));
    ASSERT_EQ(cropped.words.size(), 2U) << cropped.text.toStdString();
    EXPECT_NEAR(cropped.words[0].box.x, r.words[0].box.x, 2);
    EXPECT_NEAR(cropped.words[0].box.y, r.words[0].box.y, 2);

    // Nothing kept above every word's confidence; a blank frame holds no word.
    const TextReading none = reader.read_text(rendered(320, 100, 20, 20), {}, 100.5);
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(none.confidence, 0.0);
    EXPECT_TRUE(none.words.empty());
    EXPECT_TRUE(reader.read_text(test::solid(200, 80, {255, 255, 255})).words.empty());
}

TEST_F(OcrReader, WhitelistHoldsForOneCallOnly)
{
    TextReader reader;
    const BgrFrame frame = rendered(320, 100, 20, 20);
    // The limit of 0 keeps words the engine is unsure of, as it may be when letters are forced
    // into digits.
    const TextReading digits = reader.read_text(frame, QStringLiteral("0123456789"), 0);
    EXPECT_FALSE(digits.text.contains(u'O'));
    EXPECT_FALSE(digits.text.contains(u'A'));
    EXPECT_TRUE(digits.text.contains(QStringLiteral("42"))) << digits.text.toStdString();
    // The same reader returns letters again, so the whitelist did not stay set in the engine.
    EXPECT_EQ(reader.read_text(frame).text, "OK 42A");
}

TEST_F(OcrReader, ProgramPathIsKeptButNeverRun)
{
    // A path to a program that would leave a mark if anything ran it.
    const QString marker = QDir::temp().filePath(QStringLiteral("tornelo_ocr_cmd_ran"));
    // A marker left by an earlier run would fail the last check although nothing was run.
    QFile::remove(marker);
    const QString cmd = QStringLiteral("/bin/sh -c 'touch %1'").arg(marker);
    TextReader reader(QStringLiteral("eng"), cmd);
    EXPECT_EQ(reader.tesseract_cmd(), cmd);
    EXPECT_EQ(reader.read_text(rendered(320, 100, 20, 20)).text, "OK 42A");
    // A second reader without a path is not affected by the first one's.
    EXPECT_EQ(TextReader().tesseract_cmd(), "");
    // Checked last, after the reading and the second reader, so that a run at either point would
    // show.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(OcrReader, ALanguageThatIsAPathIsRefusedBeforeTheEngineLooksForIt)
{
    // The engine's own English data (where Debian puts it), named through a
    // path from the engine's data folder: enough "../" reach the root from
    // wherever that folder is. Taken, it would load.
    const QString lang = QStringLiteral("../../../../../../../../../../../../usr/share/tesseract-ocr/5/tessdata/eng");
    try {
        TextReader reader(lang);
        FAIL() << "a path was taken for a language";
    } catch (const EngineError& e) {
        // This wording belongs to the check of the name's form. A search for the file that failed
        // would instead report missing language data.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Tesseract language \"") + lang +
                                                           QStringLiteral("\" is not a language code")))
            << e.what();
    }
}

TEST_F(OcrReader, MissingLanguageNamesItsPackage)
{
    try {
        // Three plain letters pass the check of the name's form, so the error has to come from the
        // lookup of the data.
        TextReader reader(QStringLiteral("zzq"));
        FAIL() << "a language without data was accepted";
    } catch (const MissingDependency&) {
        FAIL() << "the engine is there; the language data is not";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Tesseract has no language data for \"zzq\" (tesseract-ocr-zzq)");
    }
}

}  // namespace
}  // namespace hmi::vision

/*
 * Tests how a variable path is matched to the most similar tag name. Names are first reduced to
 * plain lower-case letters and digits, then scored by SimilarityMatcher, whose cheaper upper
 * bounds let best_fuzzy_match skip hopeless tags. The scores are held against a stored reference
 * table, and the search against a plain loop that skips nothing. A last test covers the words that
 * are refused as new tag names.
 */
#include "logic/editing/tag_matching.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace hmi;
using namespace hmi::logic;

TEST(TagMatching, NormalizeKeepsOnlyAsciiLettersAndDigits)
{
    // The Kelvin sign shows that lowering comes before filtering: it turns into an ASCII k and
    // survives, while the o with dots is dropped. Its literal is split in two because the e of
    // "elvin" would otherwise be read as part of the hex escape.
    const struct {
        const char* name;
        const char* normalized;
    } cases[] = {
        {"MotorStart", "motorstart"}, {"Motor_Start", "motorstart"}, {"MOTOR.START", "motorstart"},
        {"motor-start", "motorstart"}, {"IO.UDT_IN.Arr[2]", "ioudtinarr2"}, {"_.[]- ", ""},
        {"Pumpe\xC3\xB6l 3", "pumpel3"}, {"\xE2\x84\xAA" "elvin", "kelvin"},  // KELVIN SIGN lowers to k
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_name(QString::fromUtf8(c.name)), QString::fromLatin1(c.normalized)) << c.name;
}

// Every measure equals Python's difflib.SequenceMatcher(None, a, b) on the
// committed table (made by tests/data/editing/make_similarity_table.py).
TEST(TagMatching, MeasuresEqualTheReferenceTable)
{
    const QByteArray table = test::read_file(test::data_path(QStringLiteral("editing/similarity_table.tsv")));
    ASSERT_FALSE(table.isEmpty());
    int rows = 0;
    for (const QByteArray& line : table.split('\n')) {
        // The newline at the end of the table leaves an empty last piece.
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        ASSERT_EQ(f.size(), 5) << line.constData();
        const QString a = QString::fromLatin1(f[0]);
        // The matcher is built on the second string and queried with the first. The order matters,
        // as this kind of ratio can change when its arguments are swapped.
        const SimilarityMatcher m(QString::fromLatin1(f[1]));
        SCOPED_TRACE(line.constData());
        // The columns after the two strings are the ratio, the quick ratio and the real quick
        // ratio. They are compared exactly, without a tolerance.
        EXPECT_EQ(m.ratio(a), f[2].toDouble());
        EXPECT_EQ(m.quick_ratio(a), f[3].toDouble());
        EXPECT_EQ(m.real_quick_ratio(a), f[4].toDouble());
        // The matching blocks behind the ratio form a common subsequence, so the longest one is at
        // least as long. That in turn cannot use more characters than the two strings share when
        // order is ignored. Skipping tags by these bounds depends on this chain.
        EXPECT_LE(m.ratio(a), m.lcs_ratio(a));
        EXPECT_LE(m.lcs_ratio(a), m.quick_ratio(a));
        ++rows;
    }
    // Guards against a cut-off table that would pass with hardly any rows.
    EXPECT_GT(rows, 300);
}

// The score is twice the matched characters divided by both lengths. abcde and abcxy share three,
// so 6 / 10 = 0.6, just enough. For pump1run, pump1running matches 8 and gives 16 / 20 = 0.8,
// while pump2run matches 7 and gives 14 / 16 = 0.875, so it wins although the other contains the
// whole name.
TEST(TagMatching, BestFuzzyMatchCases)
{
    const struct {
        const char* path;
        QStringList tags;
        const char* tag;  // nullptr: no match
        double score;
    } cases[] = {
        {"abcde", {"abcxy"}, "abcxy", 0.6},       // the threshold is inclusive
        {"abcde", {"abxyz"}, nullptr, 0.0},       // the quick bound rejects it
        {"abcd", {"bcde", "abcd"}, "abcd", 1.0},  // a better ratio replaces the first
        {"Motor_Start", {"MOTOR.START"}, "MOTOR.START", 1.0},
        {"abcd", {"abce", "abcf"}, "abce", 0.75},  // ties keep the first
        {"abcd", {}, nullptr, 0.0},
        {"Pump1_Run", {"Tank_Level", "Pump1_Running", "Pump2_Run"}, "Pump2_Run", 0.875},
    };
    for (const auto& c : cases) {
        const FuzzyMatch m = best_fuzzy_match(QString::fromLatin1(c.path), c.tags);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m.tag.has_value(), c.tag != nullptr);
        if (c.tag) {
            EXPECT_EQ(*m.tag, QString::fromLatin1(c.tag));
        }
        EXPECT_DOUBLE_EQ(m.score, c.score);
    }
}

// The bounds only skip tags that could not win: the result is that of
// computing the ratio of every tag.
TEST(TagMatching, BoundedSearchEqualsEveryRatio)
{
    // A fixed seed lets a failing round be repeated.
    std::mt19937 rng(53105);
    // Few letters make near matches and ties frequent, and the underscore and dot vanish in
    // normalizing, so different tags can become equal or empty.
    const QString alphabet = QStringLiteral("abcde12_.");
    auto word = [&](int min, int max) {
        QString w;
        const int n = std::uniform_int_distribution<int>(min, max)(rng);
        for (int i = 0; i < n; ++i)
            w.append(alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)));
        return w;
    };
    for (int round = 0; round < 300; ++round) {
        QStringList tags;
        const int count = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < count; ++i)
            tags.append(word(0, 14));
        // Every tenth round may draw a much longer path, which takes the search beyond the 64
        // characters up to which the table below is compared.
        const QString path = word(0, round % 10 == 0 ? 230 : 14);
        // Runs parallel to tags: entry i must be the normalized form of tag i, both here and in
        // the call further down that receives the list.
        QStringList norm;
        for (const QString& t : tags)
            norm.append(normalize_name(t));

        const QString b = normalize_name(path);
        const SimilarityMatcher every(b);
        std::optional<QString> best;
        double best_score = 0.0;
        for (qsizetype i = 0; i < tags.size(); ++i) {
            const double r = every.ratio(norm[i]);
            if (b.size() <= 64) {
                // The bit-parallel subsequence against the textbook table.
                const QString& a = norm[i];
                // Row and column 0 stand for empty prefixes and stay zero, so the loops can start
                // at 1 without special cases.
                std::vector<std::vector<int>> t(std::size_t(a.size()) + 1, std::vector<int>(std::size_t(b.size()) + 1));
                for (qsizetype x = 1; x <= a.size(); ++x)
                    for (qsizetype y = 1; y <= b.size(); ++y)
                        t[x][y] = a[x - 1] == b[y - 1] ? t[x - 1][y - 1] + 1 : std::max(t[x - 1][y], t[x][y - 1]);
                const qsizetype total = a.size() + b.size();
                // Two empty strings count as identical, which also avoids dividing by zero.
                ASSERT_EQ(every.lcs_ratio(a), total ? 2.0 * t[a.size()][b.size()] / double(total) : 1.0);
            }
            // The strict comparison keeps the first of several equal tags, as the search must, and
            // a score of zero never becomes a match.
            if (r > best_score) {
                best = tags[i];
                best_score = r;
            }
        }
        // Below the threshold both the tag and its score are cleared, so a near miss reports 0 and
        // not the score it reached.
        if (best_score < FUZZY_THRESHOLD) {
            best.reset();
            best_score = 0.0;
        }
        const FuzzyMatch m = best_fuzzy_match(path, tags, &norm);
        ASSERT_EQ(m.tag, best) << path.toStdString();
        ASSERT_EQ(m.score, best_score) << path.toStdString();
    }
}

// The refused words include keywords, type names, literals and function names in mixed case, and
// the empty string. TONX and If1 show that only whole words are refused, not names that begin with
// one.
TEST(TagMatching, NewTagNameTestIgnoresCase)
{
    for (const char* word : {"", "end_if", "Bool", "true", "ton", "mc_power", "Scale", "date_and_time", "sql_read"})
        EXPECT_FALSE(looks_like_new_tag_name(QString::fromLatin1(word))) << word;
    for (const char* word : {"Pump1", "Outputs.Valve1", "TONX", "If1"})
        EXPECT_TRUE(looks_like_new_tag_name(QString::fromLatin1(word))) << word;
}

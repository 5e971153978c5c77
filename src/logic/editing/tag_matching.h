// Matching Structured Text variable paths and words against project tag
// names: the case- and separator-free form of a name, the most similar tag
// by a similarity ratio, and the test whether a word may name a new tag.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::logic {

// The lowest similarity offered as a suggestion (inclusive).
inline constexpr double FUZZY_THRESHOLD = 0.6;

// Lower case, then only the ASCII letters a-z and digits 0-9 kept:
// "IO.UDT_IN.Arr[2]" gives "ioudtinarr2".
QString normalize_name(QStringView name);

// Ratcliff/Obershelp similarity of texts compared against one second text,
// prepared once: a position index of its characters (characters that are
// frequent in a text of 200 or more characters left out of it) and its
// character counts. The measures are 2 * count / (len(a) + len(b)), 1.0 for
// two empty texts, with the count the shorter length (real_quick_ratio),
// the characters in common (quick_ratio) or the sizes of the matching blocks
// (ratio); ratio <= quick_ratio <= real_quick_ratio. A matcher keeps
// scratch rows between calls: one thread uses it at a time.
class SimilarityMatcher {
public:
    explicit SimilarityMatcher(QStringView b);

    double real_quick_ratio(QStringView a) const;
    double quick_ratio(QStringView a) const;
    double ratio(QStringView a) const;
    // 2 * the longest common subsequence / (len(a) + len(b)): the matching
    // blocks are a common subsequence, so ratio <= lcs_ratio <= quick_ratio.
    // Computed bit-parallel for a second text of up to 64 characters; the
    // quick ratio for a longer one.
    double lcs_ratio(QStringView a) const;
    bool bit_parallel() const noexcept { return bit_parallel_; }

private:
    struct Match {
        qsizetype a = 0;
        qsizetype b = 0;
        qsizetype size = 0;
    };
    Match longest_match(QStringView a, qsizetype alo, qsizetype ahi, qsizetype blo, qsizetype bhi) const;
    const std::vector<int>* positions(char16_t c) const;
    int count_in_b(char16_t c) const;

    QString b_;
    std::array<std::vector<int>, 128> ascii_positions_;
    std::vector<std::pair<char16_t, std::vector<int>>> other_positions_;  // sorted by character
    std::array<int, 128> ascii_counts_{};
    std::vector<std::pair<char16_t, int>> other_counts_;                  // sorted by character
    // Per character, the bit set of its positions in the second text.
    bool bit_parallel_ = false;
    std::array<std::uint64_t, 128> ascii_bits_{};
    std::vector<std::pair<char16_t, std::uint64_t>> other_bits_;          // sorted by character
    // Scratch rows of the longest-match walk, kept to avoid allocations.
    mutable std::vector<int> row_;
    mutable std::vector<int> next_row_;
    mutable std::vector<int> touched_;
    mutable std::vector<int> next_touched_;
};

struct FuzzyMatch {
    std::optional<QString> tag;  // empty when no tag reaches the threshold
    double score = 0.0;          // the ratio of the normalized forms
};

// The tag whose normalized name is most similar to the normalized path, when
// that ratio is at least FUZZY_THRESHOLD; the first such tag on ties.
// `norm_tags`, when given, holds normalize_name of each tag name in order
// (a caller matching many paths computes it once). Cheap upper bounds of the
// ratio reject most tags and order the rest, best first, so that the search
// ends early, without changing the result.
FuzzyMatch best_fuzzy_match(QStringView path, const QStringList& tag_names,
                            const QStringList* norm_tags = nullptr);

// Whether a word may be offered as a new tag name: not empty, and not a
// keyword, type or instruction name in any letter case.
bool looks_like_new_tag_name(QStringView word);

}  // namespace hmi::logic

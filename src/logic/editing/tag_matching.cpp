#include "logic/editing/tag_matching.h"

#include "logic/editing/st_words.h"

#include <QSet>

#include <algorithm>
#include <bit>

namespace hmi::logic {

QString normalize_name(QStringView name)
{
    const QString lower = name.toString().toLower();
    QString out;
    out.reserve(lower.size());
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            out.append(c);
    }
    return out;
}

namespace {

template <typename T>
T* find_sorted(std::vector<std::pair<char16_t, T>>& v, char16_t c)
{
    auto it = std::lower_bound(v.begin(), v.end(), c, [](const auto& e, char16_t k) { return e.first < k; });
    return it != v.end() && it->first == c ? &it->second : nullptr;
}

template <typename T>
const T* find_sorted(const std::vector<std::pair<char16_t, T>>& v, char16_t c)
{
    return find_sorted(const_cast<std::vector<std::pair<char16_t, T>>&>(v), c);
}

template <typename T>
T& slot_sorted(std::vector<std::pair<char16_t, T>>& v, char16_t c)
{
    auto it = std::lower_bound(v.begin(), v.end(), c, [](const auto& e, char16_t k) { return e.first < k; });
    if (it == v.end() || it->first != c)
        it = v.insert(it, {c, T()});
    return it->second;
}

double measure(qsizetype count, qsizetype total)
{
    return total == 0 ? 1.0 : 2.0 * double(count) / double(total);
}

}  // namespace

SimilarityMatcher::SimilarityMatcher(QStringView b) : b_(b.toString())
{
    const qsizetype n = b_.size();
    for (qsizetype j = 0; j < n; ++j) {
        const char16_t c = b_.at(j).unicode();
        if (c < 128) {
            ascii_positions_[c].push_back(int(j));
            ++ascii_counts_[c];
        } else {
            slot_sorted(other_positions_, c).push_back(int(j));
            ++slot_sorted(other_counts_, c);
        }
    }
    // A character that is frequent in a long text matches too much to
    // anchor a run: it is left out of the index.
    if (n >= 200) {
        const std::size_t popular = std::size_t(n / 100 + 1);
        for (auto& list : ascii_positions_)
            if (list.size() > popular)
                list.clear();
        for (auto& [c, list] : other_positions_)
            if (list.size() > popular)
                list.clear();
    }
    if (n <= 64) {
        bit_parallel_ = true;
        for (qsizetype j = 0; j < n; ++j) {
            const char16_t c = b_.at(j).unicode();
            const std::uint64_t bit = std::uint64_t(1) << j;
            if (c < 128)
                ascii_bits_[c] |= bit;
            else
                slot_sorted(other_bits_, c) |= bit;
        }
    }
    row_.assign(std::size_t(n) + 1, 0);
    next_row_.assign(std::size_t(n) + 1, 0);
}

const std::vector<int>* SimilarityMatcher::positions(char16_t c) const
{
    if (c < 128)
        return &ascii_positions_[c];
    return find_sorted(other_positions_, c);
}

int SimilarityMatcher::count_in_b(char16_t c) const
{
    if (c < 128)
        return ascii_counts_[c];
    const int* n = find_sorted(other_counts_, c);
    return n ? *n : 0;
}

double SimilarityMatcher::real_quick_ratio(QStringView a) const
{
    return measure(std::min(a.size(), b_.size()), a.size() + b_.size());
}

double SimilarityMatcher::quick_ratio(QStringView a) const
{
    // Normalized names hold only a-z and 0-9: those are counted in a small
    // table, anything else in a sorted list.
    std::array<int, 36> used{};
    std::vector<std::pair<char16_t, int>> other_used;
    qsizetype common = 0;
    for (QChar ch : a) {
        const char16_t c = ch.unicode();
        int* taken;
        if (c >= u'a' && c <= u'z')
            taken = &used[std::size_t(c - u'a')];
        else if (c >= u'0' && c <= u'9')
            taken = &used[std::size_t(26 + c - u'0')];
        else
            taken = &slot_sorted(other_used, c);
        if (*taken < count_in_b(c)) {
            ++*taken;
            ++common;
        }
    }
    return measure(common, a.size() + b_.size());
}

// The bit-vector longest common subsequence (Allison and Dix; Hyyrö): one
// word of b's positions, updated once per character of a; the zero bits
// among b's positions count the common subsequence.
double SimilarityMatcher::lcs_ratio(QStringView a) const
{
    if (!bit_parallel_)
        return quick_ratio(a);
    std::uint64_t v = ~std::uint64_t(0);
    for (QChar ch : a) {
        const char16_t c = ch.unicode();
        std::uint64_t m = 0;
        if (c < 128) {
            m = ascii_bits_[c];
        } else if (const std::uint64_t* bits = find_sorted(other_bits_, c)) {
            m = *bits;
        }
        const std::uint64_t u = v & m;
        v = (v + u) | (v - u);
    }
    const qsizetype n = b_.size();
    const std::uint64_t mask = n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
    const qsizetype lcs = n - std::popcount(v & mask);
    return measure(lcs, a.size() + n);
}

// The longest common run of a[alo, ahi) and b[blo, bhi): the first in a,
// then the first in b, among the longest; runs are anchored on indexed
// characters only, then grown over equal neighbours of any kind. The row of
// run lengths is indexed by b-position + 1, so position -1 reads as 0.
SimilarityMatcher::Match SimilarityMatcher::longest_match(QStringView a, qsizetype alo, qsizetype ahi,
                                                          qsizetype blo, qsizetype bhi) const
{
    Match best{alo, blo, 0};
    touched_.clear();
    for (qsizetype i = alo; i < ahi; ++i) {
        next_touched_.clear();
        if (const std::vector<int>* js = positions(a.at(i).unicode())) {
            for (int j : *js) {
                if (j < blo)
                    continue;
                if (j >= bhi)
                    break;
                const int k = row_[std::size_t(j)] + 1;
                next_row_[std::size_t(j) + 1] = k;
                next_touched_.push_back(j + 1);
                if (k > best.size)
                    best = {i - k + 1, j - k + 1, k};
            }
        }
        for (int t : touched_)
            row_[std::size_t(t)] = 0;
        std::swap(row_, next_row_);
        std::swap(touched_, next_touched_);
    }
    for (int t : touched_)
        row_[std::size_t(t)] = 0;
    while (best.a > alo && best.b > blo && a.at(best.a - 1) == b_.at(best.b - 1)) {
        --best.a;
        --best.b;
        ++best.size;
    }
    while (best.a + best.size < ahi && best.b + best.size < bhi
           && a.at(best.a + best.size) == b_.at(best.b + best.size))
        ++best.size;
    return best;
}

double SimilarityMatcher::ratio(QStringView a) const
{
    struct Range {
        qsizetype alo, ahi, blo, bhi;
    };
    qsizetype matched = 0;
    std::vector<Range> work{{0, a.size(), 0, b_.size()}};
    while (!work.empty()) {
        const Range r = work.back();
        work.pop_back();
        const Match m = longest_match(a, r.alo, r.ahi, r.blo, r.bhi);
        if (m.size == 0)
            continue;
        matched += m.size;
        if (r.alo < m.a && r.blo < m.b)
            work.push_back({r.alo, m.a, r.blo, m.b});
        if (m.a + m.size < r.ahi && m.b + m.size < r.bhi)
            work.push_back({m.a + m.size, r.ahi, m.b + m.size, r.bhi});
    }
    return measure(matched, a.size() + b_.size());
}

FuzzyMatch best_fuzzy_match(QStringView path, const QStringList& tag_names, const QStringList* norm_tags)
{
    QStringList built;
    if (!norm_tags) {
        built.reserve(tag_names.size());
        for (const QString& t : tag_names)
            built.append(normalize_name(t));
        norm_tags = &built;
    }
    const SimilarityMatcher matcher(normalize_name(path));
    // The ratio never exceeds the bounds. Tags whose bounds reach the
    // threshold are tried best bound first (list order among equal bounds),
    // and the search ends at the first tag whose bound can no longer beat
    // the best ratio found: the result is that of computing every ratio,
    // the greatest one and the first tag in the list on ties.
    struct Candidate {
        double bound;
        qsizetype index;
    };
    std::vector<Candidate> candidates;
    const qsizetype n = std::min(tag_names.size(), norm_tags->size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString& a = norm_tags->at(i);
        if (matcher.real_quick_ratio(a) < FUZZY_THRESHOLD)
            continue;
        // The subsequence bound is the tighter one and, bit-parallel, the
        // cheaper as well; it stands in for the quick bound then.
        if (!matcher.bit_parallel() && matcher.quick_ratio(a) < FUZZY_THRESHOLD)
            continue;
        const double bound = matcher.lcs_ratio(a);
        if (bound < FUZZY_THRESHOLD)
            continue;
        candidates.push_back({bound, i});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        return x.bound != y.bound ? x.bound > y.bound : x.index < y.index;
    });
    qsizetype best = -1;
    double best_score = 0.0;
    for (const Candidate& c : candidates) {
        if (best >= 0 && (c.bound < best_score || (c.bound == best_score && c.index > best)))
            break;
        const double r = matcher.ratio(norm_tags->at(c.index));
        if (r > best_score || (r == best_score && best >= 0 && c.index < best)) {
            best = c.index;
            best_score = r;
        }
    }
    if (best >= 0 && best_score >= FUZZY_THRESHOLD)
        return {tag_names.at(best), best_score};
    return {};
}

bool looks_like_new_tag_name(QStringView word)
{
    static const QSet<QString> non_tag_words = [] {
        QSet<QString> words;
        for (const QStringList* list : {&st_keywords(), &st_type_names(), &st_instruction_names()})
            for (const QString& w : *list)
                words.insert(w.toUpper());
        return words;
    }();
    return !word.isEmpty() && !non_tag_words.contains(word.toString().toUpper());
}

}  // namespace hmi::logic

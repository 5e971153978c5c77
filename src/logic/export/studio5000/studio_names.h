// Studio 5000 tag names and the declaration blocks of a routine's source:
// the naming rule, the reserved words, safe names for new or repaired tags,
// and the split of a source into its statements and declared names.
#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

inline constexpr int kMaxStudioNameLen = 40;

// ASCII letter or "_", then ASCII letters, digits and "_"; no trailing "_",
// no "__", at most 40 characters.
bool is_valid_studio_identifier(QStringView name);
// The same naming rule with another length limit (both exports use it).
bool is_plain_identifier(QStringView name, qsizetype max_len);
// The upper-case form is one of Studio 5000's 116 reserved words.
bool is_reserved_word(QStringView name);
// Equal but for the letter case of ASCII letters. A plain loop: the
// library's case-blind compare folds every character the Unicode way.
bool ascii_case_equal(QStringView a, QStringView b) noexcept;

// A name of 7 characters at most as one number: its ASCII upper case a
// byte a letter, then its length; nullopt for a longer name or one with any
// other character. Type names are told apart by a switch on it.
constexpr std::optional<std::uint64_t> ascii_upper_key(std::u16string_view name)
{
    if (name.size() > 7)
        return std::nullopt;
    std::uint64_t key = 0;
    for (char16_t c : name) {
        if (c >= 0x80)
            return std::nullopt;
        key = key << 8 | std::uint64_t(c >= u'a' && c <= u'z' ? c - 32 : c);
    }
    return key << 8 | name.size();
}
inline std::optional<std::uint64_t> ascii_upper_key(QStringView name)
{
    return ascii_upper_key(std::u16string_view(name.utf16(), std::size_t(name.size())));
}
// The key of a name known to have one (a case label).
constexpr std::uint64_t ascii_upper_key_of(std::u16string_view name) { return *ascii_upper_key(name); }

// A list of upper-case ASCII words in code-point order, asked for a name
// without ASCII letter case. Only the words of the name's first letter are
// searched. Both exports' reserved words are such lists.
class CaseBlindWords {
public:
    // `words` outlive the list (a constant array).
    CaseBlindWords(const QStringView* words, std::size_t count);
    bool contains(QStringView name) const;

private:
    struct Run {
        std::uint8_t from = 0;
        std::uint8_t to = 0;
    };
    static constexpr std::size_t kLongestWord = 32;
    const QStringView* words_;
    std::array<Run, 128> runs_{};  // [from, to) of each first letter's words
    qsizetype longest_ = 0;
};

// The safe-name rule of both exports, with its limits given: runs of "_"
// collapsed and trimmed ("Tag" when nothing is left), "N" before a leading
// digit, cut to `max_len` (trailing "_" dropped), and "_1", "_2", ... eating
// into `max_len` while `unavailable` says no to the candidate. With
// `next_suffix` (0 at first), the candidates start at that suffix and it
// is left one past the suffix taken (1 after the bare name): for a caller
// whose unavailable names only grow, the same name as trying from the
// start, without trying again every suffix an earlier call took.
QString make_safe_name(QStringView name, qsizetype max_len, const std::function<bool(const QString&)>& unavailable,
                       int* next_suffix = nullptr);

// A name that is not reserved, not in `taken` and at most 40 characters:
// runs of "_" collapsed and trimmed ("Tag" when nothing is left), "N" before
// a leading digit, cut to 40, and "_1", "_2", ... eating into the 40 while
// the candidate is taken or reserved. `taken` is only read; `next_suffix`
// as make_safe_name takes it.
QString make_studio_safe_name(QStringView name, const QSet<QString>& taken, int* next_suffix = nullptr);

// One declared name and the first identifier of its type, as written
// ("STRING" for STRING[20], "ARRAY" for an array, "TON" for a timer).
struct Decl {
    QString name;
    QString type;
    friend bool operator==(const Decl&, const Decl&) = default;
};

struct StrippedSource {
    QString body;
    std::vector<Decl> decls;
    // Each block taken out, as [start, end) of the source, in order.
    std::vector<std::pair<qsizetype, qsizetype>> removed;
};

// Removes every VAR, VAR_INPUT, VAR_OUTPUT and VAR_IN_OUT ... END_VAR block
// (header and END_VAR each alone on their line); each block leaves the line
// break after its END_VAR, so one empty line. A header directly followed by
// its END_VAR is an empty block of its own.
StrippedSource strip_var_blocks(QStringView source);

// Splits at commas outside parentheses; parts are not trimmed, and there is
// always one part more than top-level commas. Brackets and quotes are not
// tracked.
QStringList split_top_level_commas(QStringView s);

// "T#(\d+)MS", case-sensitive and without word boundaries: a TIME literal
// in whole milliseconds, its digits captured.
const QRegularExpression& time_literal_re();

// A routine call statement "call Name;" (any case, blanks or tabs between),
// the called name captured.
const QRegularExpression& call_statement_re();

// "T#<digits>MS" as its digits; any other preset text unchanged.
QString pt_expr_to_plain(const QString& pt_raw);

}  // namespace hmi::logic::studio5000

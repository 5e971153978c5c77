#include "core/json.h"

#include "core/pycompat.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>


namespace hmi {

namespace {

QByteArray error_text(const QString& msg, int line, int column, qint64 pos)
{
    if (line <= 0)
        return msg.toUtf8();
    return QStringLiteral("%1: line %2 column %3 (char %4)")
        .arg(msg).arg(line).arg(column).arg(pos).toUtf8();
}

}  // namespace

JsonError::JsonError(const QString& msg, int line, int column, qint64 pos)
    : std::runtime_error(error_text(msg, line, column, pos).toStdString()),
      msg_(msg), line_(line), column_(column), pos_(pos)
{
}

namespace {

// Nesting deeper than this is refused; the original reader gives up a little
// earlier, so every document it reads is read here too.
constexpr int kMaxDepth = 1000;

inline bool is_ws(char16_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char16_t c) noexcept { return c >= '0' && c <= '9'; }

inline int hex_value(char16_t c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that end the plain part of a UTF-8 string: quote, backslash,
// controls and every non-ASCII byte.
struct StopTable {
    bool stop[256];
    constexpr StopTable() : stop()
    {
        for (int c = 0; c < 256; ++c)
            stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    }
};
constexpr StopTable kStop;

// ----------------------------------------------------------- UTF-8 rules
//
// Bytes are read as the original reader reads them: strict UTF-8, except
// that encoded surrogates (ED A0..BF xx) are let through as lone surrogates.

// Length of the valid sequence at p (1..4) and its code point, or 0.
inline int decode_utf8(const unsigned char* p, const unsigned char* e, char32_t* cp) noexcept
{
    const unsigned char b0 = p[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (e - p < 2 || !cont(p[1])) return 0;
        *cp = char32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (e - p < 3 || !cont(p[1]) || !cont(p[2])) return 0;
        if (b0 == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        *cp = char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (e - p < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        if (b0 == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
        *cp = char32_t(b0 & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
              char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// The first undecodable spot in [b, e), worded like the original decoder.
// Returns false when the bytes are all readable.
bool find_utf8_error(const unsigned char* b, const unsigned char* e, QString* message)
{
    auto cont = [](unsigned char x) { return (x & 0xC0) == 0x80; };
    const unsigned char* p = b;
    while (p < e) {
        char32_t cp;
        const int n = decode_utf8(p, e, &cp);
        if (n) {
            p += n;
            continue;
        }
        const unsigned char b0 = *p;
        // The number of leading bytes that are valid so far, and why it stops.
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        QString reason;
        qsizetype bad_len = 1;
        if (need == 0) {
            reason = QStringLiteral("invalid start byte");
        } else {
            int ok = 1;
            bool invalid = false;
            for (; ok < need; ++ok) {
                if (p + ok >= e)
                    break;
                const unsigned char x = p[ok];
                const bool good = ok == 1 ? (x >= lo && x <= hi) : cont(x);
                if (!good) {
                    invalid = true;
                    break;
                }
            }
            // An encoded surrogate is let through.
            if (b0 == 0xED && e - p >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && cont(p[2])) {
                p += 3;
                continue;
            }
            if (invalid) {
                reason = QStringLiteral("invalid continuation byte");
                bad_len = ok;
            } else {
                reason = QStringLiteral("unexpected end of data");
                bad_len = qsizetype(e - p);
            }
        }
        const qint64 start = p - b;
        if (bad_len == 1) {
            *message = QStringLiteral("'utf-8' codec can't decode byte 0x%1 in position %2: %3")
                           .arg(QString::number(b0, 16).rightJustified(2, u'0'))
                           .arg(start)
                           .arg(reason);
        } else {
            *message = QStringLiteral("'utf-8' codec can't decode bytes in position %1-%2: %3")
                           .arg(start)
                           .arg(start + bad_len - 1)
                           .arg(reason);
        }
        return true;
    }
    return false;
}

// ----------------------------------------------------------- numbers

// A number text already checked against the JSON grammar.
double decimal_to_double(const char* b, const char* e)
{
    double v = 0.0;
    const auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of the double range: the original reader gives +-inf or 0.0.
        const bool negative = *b == '-';
        const char* p = negative ? b + 1 : b;
        std::int64_t int_digits = 0, lead_zeros = 0;
        bool seen = false;
        for (; p < e && is_digit(char16_t(*p)); ++p) {
            if (seen || *p != '0') {
                seen = true;
                ++int_digits;
            }
        }
        if (p < e && *p == '.') {
            for (++p; p < e && is_digit(char16_t(*p)); ++p) {
                if (!seen && *p == '0')
                    ++lead_zeros;
                else
                    seen = true;
            }
        }
        std::int64_t exp10 = 0;
        if (p < e && (*p == 'e' || *p == 'E')) {
            ++p;
            bool exp_negative = false;
            if (p < e && (*p == '+' || *p == '-'))
                exp_negative = *p++ == '-';
            for (; p < e; ++p) {
                if (exp10 < 1000000000)
                    exp10 = exp10 * 10 + (*p - '0');
            }
            if (exp_negative)
                exp10 = -exp10;
        }
        const std::int64_t magnitude = int_digits > 0 ? int_digits - 1 + exp10 : -lead_zeros - 1 + exp10;
        v = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -v : v;
    }
    return v;
}

// ----------------------------------------------------------- reader

// What one part of a split read gives: the elements of the list member it
// started in (and whether that list ended in it), the members it read whole,
// and the list member still open at its end.
struct SplitPart {
    std::vector<Value> head_items;
    bool head_closed = false;
    std::vector<Dict::Entry> members;
    QString tail_key;
    std::vector<Value> tail_items;
    bool open_at_end = false;  // ends in a list member (tail_key's, or the head's)
    // The tail's whole list, once joined ahead of the rest (the early
    // member): the parts after it hold their share of it no more.
    std::optional<Value> joined_tail;
};

// One reader for UTF-8 bytes (Ch = unsigned char) and for UTF-16 text
// (Ch = char16_t). Positions in errors count characters, as the original
// reader's do.
template <typename Ch>
class Reader {
public:
    Reader(const Ch* b, const Ch* e) : b_(b), p_(b), e_(e) {}
    // A reader of [b, e) that starts at `at`: positions and errors still
    // count from b.
    Reader(const Ch* b, const Ch* e, const Ch* at) : b_(b), p_(at), e_(e) {}

    Value document()
    {
        skip_ws();
        Value v = value();
        skip_ws();
        if (p_ != e_)
            fail("Extra data", p_);
        return v;
    }

    // One part of the top-level object read on its own (see
    // json_parse_split): from the object's start, or from an element of one
    // of its list members (`in_list`), up to `limit`, which must be the start
    // of such an element (or the text's end, for the last part). False when
    // the text does not read that way; the caller then reads it whole. Throws
    // JsonError as a whole read would, but not necessarily the same one.
    bool part(const Ch* limit, bool in_list, SplitPart& out)
    {
        std::vector<Value>* items = &out.head_items;
        if (in_list) {
            depth_ = 2;
        } else {
            skip_ws();
            if (p_ >= e_ || *p_ != '{')
                return false;
            ++p_;
            depth_ = 1;
            skip_ws();
            if (p_ < e_ && *p_ == '}') {
                ++p_;
                return closed(limit, out);
            }
        }
        QString key;
        while (true) {
            if (in_list) {
                // At an element of a list member: where the next part may start.
                if (p_ == limit) {
                    out.open_at_end = true;
                    return true;
                }
                if (p_ > limit)
                    return false;
                items->push_back(value());
                skip_ws();
                if (p_ < e_ && *p_ == ',') {
                    ++p_;
                    skip_ws();
                    continue;
                }
                if (p_ >= e_ || *p_ != ']')
                    return false;
                ++p_;
                depth_ = 1;
                in_list = false;
                if (items == &out.head_items)
                    out.head_closed = true;
                else
                    out.members.emplace_back(std::move(out.tail_key), Value(List(std::move(out.tail_items))));
                out.tail_key.clear();
                out.tail_items.clear();
            } else {
                // At a member's name.
                if (p_ >= limit || *p_ != '"')
                    return false;
                ++p_;
                key = string();
                skip_ws();
                if (p_ >= e_ || *p_ != ':')
                    return false;
                ++p_;
                skip_ws();
                if (p_ < e_ && *p_ == '[') {
                    ++p_;
                    skip_ws();
                    if (p_ >= e_)
                        return false;
                    if (*p_ != ']') {
                        depth_ = 2;
                        in_list = true;
                        out.tail_key = std::move(key);
                        items = &out.tail_items;
                        continue;
                    }
                    ++p_;
                    out.members.emplace_back(std::move(key), Value(List()));
                } else {
                    Value v = value();
                    out.members.emplace_back(std::move(key), std::move(v));
                }
            }
            // After a member.
            skip_ws();
            if (p_ < e_ && *p_ == '}') {
                ++p_;
                return closed(limit, out);
            }
            if (p_ >= e_ || *p_ != ',')
                return false;
            ++p_;
            skip_ws();
        }
    }

private:
    static constexpr bool kUtf8 = sizeof(Ch) == 1;

    // The top-level object has just closed: only the last part may see it.
    bool closed(const Ch* limit, SplitPart& out)
    {
        skip_ws();
        if (limit != e_ || p_ != e_)
            return false;
        out.open_at_end = false;
        return true;
    }

    void skip_ws() noexcept
    {
        while (p_ < e_ && is_ws(*p_))
            ++p_;
    }

    bool match(const char* word, std::size_t n) const noexcept
    {
        if (std::size_t(e_ - p_) < n)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (p_[i] != Ch(word[i]))
                return false;
        }
        return true;
    }

    Value value()
    {
        if (p_ >= e_)
            fail("Expecting value", p_);
        switch (*p_) {
        case '"': {
            ++p_;
            return Value(string());
        }
        case '{':
            return object();
        case '[':
            return array();
        case 'n':
            if (match("null", 4)) { p_ += 4; return Value(); }
            break;
        case 't':
            if (match("true", 4)) { p_ += 4; return Value(true); }
            break;
        case 'f':
            if (match("false", 5)) { p_ += 5; return Value(false); }
            break;
        case 'N':
            if (match("NaN", 3)) { p_ += 3; return Value(std::numeric_limits<double>::quiet_NaN()); }
            break;
        case 'I':
            if (match("Infinity", 8)) { p_ += 8; return Value(std::numeric_limits<double>::infinity()); }
            break;
        case '-':
            if (match("-Infinity", 9)) { p_ += 9; return Value(-std::numeric_limits<double>::infinity()); }
            break;
        default:
            break;
        }
        return number();
    }

    Value number()
    {
        const Ch* start = p_;
        const Ch* p = p_;
        if (*p == '-') {
            ++p;
            if (p >= e_)
                fail("Expecting value", start);
        }
        if (*p >= '1' && *p <= '9') {
            ++p;
            while (p < e_ && is_digit(*p))
                ++p;
        } else if (*p == '0') {
            ++p;
        } else {
            fail("Expecting value", start);
        }
        bool is_float = false;
        if (p + 1 < e_ && *p == '.' && is_digit(p[1])) {
            is_float = true;
            p += 2;
            while (p < e_ && is_digit(*p))
                ++p;
        }
        if (p + 1 < e_ && (*p == 'e' || *p == 'E')) {
            const Ch* e_start = p;
            ++p;
            if (p + 1 < e_ && (*p == '-' || *p == '+'))
                ++p;
            const Ch* digits = p;
            while (p < e_ && is_digit(*p))
                ++p;
            if (p > digits)
                is_float = true;
            else
                p = e_start;  // not an exponent after all
        }
        p_ = p;

        const char* tb;
        const char* te;
        char local[64] = {};
        std::string big;
        if constexpr (kUtf8) {
            tb = reinterpret_cast<const char*>(start);
            te = reinterpret_cast<const char*>(p);
        } else {
            const std::size_t n = std::size_t(p - start);
            char* out = local;
            if (n > sizeof local) {
                big.resize(n);
                out = big.data();
            }
            for (std::size_t i = 0; i < n; ++i)
                out[i] = char(start[i]);
            tb = out;
            te = out + n;
        }
        if (!is_float) {
            const bool negative = *tb == '-';
            const char* d = negative ? tb + 1 : tb;
            if (te - d <= 18) {
                std::int64_t v = 0;
                for (; d < te; ++d)
                    v = v * 10 + (*d - '0');
                return Value(negative ? -v : v);
            }
            std::int64_t v = 0;
            const auto r = std::from_chars(tb, te, v);
            if (r.ec == std::errc())
                return Value(v);
            // Beyond 64 bits: the nearest double, keeping the digits so that
            // the number is written back as it was read.
            return Value::big_integer(decimal_to_double(tb, te), std::string(tb, te));
        }
        return Value(decimal_to_double(tb, te));
    }

    // Children are gathered on one stack shared by all levels and moved into
    // a container of the exact size once it is complete.
    Value array()
    {
        const Ch* open = p_;
        if (++depth_ > kMaxDepth)
            fail("maximum recursion depth exceeded while decoding a JSON array from a unicode string", open);
        ++p_;
        const std::size_t base = values_.size();
        skip_ws();
        if (p_ >= e_ || *p_ != ']') {
            while (true) {
                values_.push_back(value());
                skip_ws();
                if (p_ < e_ && *p_ == ']')
                    break;
                if (p_ >= e_ || *p_ != ',')
                    fail("Expecting ',' delimiter", p_);
                ++p_;
                skip_ws();
            }
        }
        ++p_;
        --depth_;
        std::vector<Value> items(std::make_move_iterator(values_.begin() + long(base)),
                                 std::make_move_iterator(values_.end()));
        values_.resize(base);
        return Value(List(std::move(items)));
    }

    Value object()
    {
        const Ch* open = p_;
        if (++depth_ > kMaxDepth)
            fail("maximum recursion depth exceeded while decoding a JSON object from a unicode string", open);
        ++p_;
        const std::size_t base = entries_.size();
        skip_ws();
        if (p_ >= e_ || *p_ != '}') {
            while (true) {
                if (p_ >= e_ || *p_ != '"')
                    fail("Expecting property name enclosed in double quotes", p_);
                ++p_;
                QString key = string();
                skip_ws();
                if (p_ >= e_ || *p_ != ':')
                    fail("Expecting ':' delimiter", p_);
                ++p_;
                skip_ws();
                Value v = value();
                entries_.emplace_back(std::move(key), std::move(v));
                skip_ws();
                if (p_ < e_ && *p_ == '}')
                    break;
                if (p_ >= e_ || *p_ != ',')
                    fail("Expecting ',' delimiter", p_);
                ++p_;
                skip_ws();
            }
        }
        ++p_;
        --depth_;
        // A repeated key keeps its first place and takes the last value.
        Dict dict = Dict::from_entries(entries_.data() + base, entries_.data() + entries_.size());
        entries_.resize(base);
        return Value(std::move(dict));
    }

    // The string whose opening quote is just before p_.
    QString string()
    {
        const Ch* const begin = p_;
        const Ch* p = p_;
        if constexpr (kUtf8) {
            while (p < e_ && !kStop.stop[*p])
                ++p;
            if (p < e_ && *p == '"') {
                p_ = p + 1;
                return plain_string(reinterpret_cast<const char*>(begin), qsizetype(p - begin));
            }
        } else {
            while (p < e_ && *p != '"' && *p != '\\' && *p >= 0x20)
                ++p;
            if (p < e_ && *p == '"') {
                p_ = p + 1;
                return QString(reinterpret_cast<const QChar*>(begin), qsizetype(p - begin));
            }
        }
        // Escapes, controls or (in bytes) non-ASCII text: decode piecewise.
        scratch_.clear();
        for (const Ch* q = begin; q < p; ++q)
            scratch_.push_back(char16_t(*q));
        while (true) {
            if (p >= e_)
                fail("Unterminated string starting at", begin - 1);
            const Ch c = *p;
            if (c == '"') {
                ++p;
                break;
            }
            if (c < 0x20)
                fail("Invalid control character at", p);
            if (c != '\\') {
                if constexpr (kUtf8) {
                    if (c >= 0x80) {
                        char32_t cp;
                        const int n = decode_utf8(p, e_, &cp);
                        if (n == 0)
                            fail_decode();
                        push_code_point(cp);
                        p += n;
                        continue;
                    }
                }
                scratch_.push_back(char16_t(c));
                ++p;
                continue;
            }
            // Backslash escape.
            const Ch* backslash = p;
            ++p;
            if (p >= e_)
                fail("Unterminated string starting at", begin - 1);
            const Ch esc = *p;
            if (esc != 'u') {
                char16_t out;
                switch (esc) {
                case '"': out = u'"'; break;
                case '\\': out = u'\\'; break;
                case '/': out = u'/'; break;
                case 'b': out = u'\b'; break;
                case 'f': out = u'\f'; break;
                case 'n': out = u'\n'; break;
                case 'r': out = u'\r'; break;
                case 't': out = u'\t'; break;
                default: fail("Invalid \\escape", backslash);
                }
                scratch_.push_back(out);
                ++p;
                continue;
            }
            ++p;  // at the first hex digit
            if (e_ - p <= 4)
                fail("Invalid \\uXXXX escape", p - 1);
            const int c1 = hex4(p);
            if (c1 < 0)
                fail("Invalid \\uXXXX escape", p - 1);
            p += 4;
            char32_t cp = char32_t(c1);
            // A high surrogate followed by an escaped low one is one character.
            if (QChar::isHighSurrogate(cp) && e_ - p > 6 && p[0] == '\\' && p[1] == 'u') {
                const int c2 = hex4(p + 2);
                if (c2 < 0)
                    fail("Invalid \\uXXXX escape", p + 1);
                if (QChar::isLowSurrogate(char32_t(c2))) {
                    scratch_.push_back(char16_t(c1));
                    scratch_.push_back(char16_t(c2));
                    p += 6;
                    continue;
                }
            }
            scratch_.push_back(char16_t(cp));
        }
        p_ = p;
        return QString(reinterpret_cast<const QChar*>(scratch_.data()), qsizetype(scratch_.size()));
    }

    // Keys and short values repeat all over a project ("type", "#1e2d4a",
    // "REAL"): a small direct-mapped cache hands out one shared copy of each
    // instead of allocating it again.
    QString plain_string(const char* b, qsizetype n)
    {
        if (n > kCachedMax)
            return QString::fromLatin1(b, n);
        const std::uint32_t h = short_hash(b, n);
        if (cache_.empty()) {
            // Sized to the document, so small texts stay cheap to read.
            std::size_t count = 32;
            while (count < kCacheSlots && count * 64 < std::size_t(e_ - b_))
                count *= 2;
            cache_.resize(count);
        }
        CacheSlot& slot = cache_[h & (cache_.size() - 1)];
        if (slot.hash == h && slot.size == n && std::memcmp(slot.bytes, b, std::size_t(n)) == 0)
            return slot.text;
        slot.hash = h;
        slot.size = n;
        std::memcpy(slot.bytes, b, std::size_t(n));
        slot.text = QString::fromLatin1(b, n);
        return slot.text;
    }

    // A hash of up to kCachedMax bytes, a word at a time.
    static std::uint32_t short_hash(const char* b, qsizetype n) noexcept
    {
        constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = std::uint64_t(n) * kMul;
        std::uint64_t w = 0;
        if (n < 8) {
            std::memcpy(&w, b, std::size_t(n));
            h = (h ^ w) * kMul;
        } else {
            qsizetype i = 0;
            for (; i + 8 <= n; i += 8) {
                std::memcpy(&w, b + i, 8);
                h = (h ^ w) * kMul;
                h ^= h >> 29;
            }
            if (i < n) {
                std::memcpy(&w, b + n - 8, 8);  // the last 8, overlapping
                h = (h ^ w) * kMul;
            }
        }
        h ^= h >> 32;
        return std::uint32_t(h);
    }

    int hex4(const Ch* p) const noexcept
    {
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(char16_t(p[i]));
            if (h < 0)
                return -1;
            v = v << 4 | h;
        }
        return v;
    }

    void push_code_point(char32_t cp)
    {
        if (cp >= 0x10000) {
            scratch_.push_back(QChar::highSurrogate(cp));
            scratch_.push_back(QChar::lowSurrogate(cp));
        } else {
            scratch_.push_back(char16_t(cp));
        }
    }

    // Characters before `at` in [from, at).
    qint64 chars_between(const Ch* from, const Ch* at) const noexcept
    {
        qint64 n = 0;
        if constexpr (kUtf8) {
            for (const Ch* q = from; q < at; ++q)
                n += (*q & 0xC0) != 0x80;
        } else {
            for (const Ch* q = from; q < at; ++q)
                n += !(QChar::isLowSurrogate(*q) && q > b_ && QChar::isHighSurrogate(q[-1]));
        }
        return n;
    }

    [[noreturn]] void fail(const char* msg, const Ch* at)
    {
        if constexpr (kUtf8)
            check_decodable();
        const Ch* line_start = b_;
        int line = 1;
        for (const Ch* q = b_; q < at; ++q) {
            if (*q == '\n') {
                ++line;
                line_start = q + 1;
            }
        }
        const qint64 pos = chars_between(b_, at);
        const qint64 column = chars_between(line_start, at) + 1;
        throw JsonError(QString::fromLatin1(msg), line, int(column), pos);
    }

    // Bytes that cannot be decoded are reported before any syntax error, as
    // the original reader decodes the whole text first.
    void check_decodable()
    {
        if constexpr (kUtf8) {
            QString message;
            if (find_utf8_error(b_, e_, &message))
                throw JsonError(message, 0, 0, 0);
        }
    }

    [[noreturn]] void fail_decode()
    {
        check_decodable();
        throw JsonError(QStringLiteral("invalid UTF-8"), 0, 0, 0);  // not reached
    }

    const Ch* const b_;
    const Ch* p_;
    const Ch* const e_;
    static constexpr qsizetype kCachedMax = 32;
    static constexpr std::size_t kCacheSlots = 1024;
    struct CacheSlot {
        std::uint32_t hash = 0;
        qsizetype size = -1;
        char bytes[kCachedMax];  // the text's bytes, to compare without converting
        QString text;
    };

    int depth_ = 0;
    std::vector<char16_t> scratch_;
    std::vector<Value> values_;
    std::vector<Dict::Entry> entries_;
    std::vector<CacheSlot> cache_;  // power-of-two size, made on first use
};

// ----------------------------------------------------------- writer

// Appends into a QByteArray grown by doubling, trimmed once at the end.
class Writer {
public:
    explicit Writer(qsizetype expect) { out_.resize(std::max<qsizetype>(expect, 256)); p_ = out_.data(); }

    char* room(qsizetype n)
    {
        const qsizetype used = p_ - out_.data();
        if (out_.size() - used < n) {
            out_.resize(std::max(out_.size() * 2, used + n));
            p_ = out_.data() + used;
        }
        return p_;
    }
    void advance(char* to) noexcept { p_ = to; }
    void put(char c) { *room(1) = c; ++p_; }
    void put(const char* s, qsizetype n)
    {
        std::memcpy(room(n), s, std::size_t(n));
        p_ += n;
    }
    void put(const char* s) { put(s, qsizetype(std::strlen(s))); }

    QByteArray finish()
    {
        out_.truncate(p_ - out_.data());
        return std::move(out_);
    }

private:
    QByteArray out_;
    char* p_;
};

class Dumper {
public:
    Dumper(Writer& w, int indent) : w_(w), indent_(indent) {}
    // The compact form: "," and ":" separators, non-ASCII characters as UTF-8.
    static Dumper compact(Writer& w)
    {
        Dumper d(w, -1);
        d.compact_ = true;
        d.utf8_ = true;
        return d;
    }
    // The indented form with non-ASCII characters as UTF-8.
    static Dumper utf8(Writer& w, int indent)
    {
        Dumper d(w, indent);
        d.utf8_ = true;
        return d;
    }

    void value(const Value& v, int level)
    {
        switch (v.type()) {
        case Value::Type::Null:
            w_.put("null", 4);
            return;
        case Value::Type::Bool:
            if (v.as_bool())
                w_.put("true", 4);
            else
                w_.put("false", 5);
            return;
        case Value::Type::Int: {
            char* p = w_.room(24);
            w_.advance(std::to_chars(p, p + 24, v.as_int()).ptr);
            return;
        }
        case Value::Type::Float:
            if (const std::string* digits = v.integer_digits())
                w_.put(digits->data(), qsizetype(digits->size()));
            else
                number(v.as_float());
            return;
        case Value::Type::String:
            string(v.as_string());
            return;
        case Value::Type::List:
            list(v.as_list(), level);
            return;
        case Value::Type::Dict:
            dict(v.as_dict(), level);
            return;
        }
    }

private:
    void number(double x)
    {
        if (std::isnan(x)) {
            w_.put("NaN", 3);
        } else if (std::isinf(x)) {
            if (x > 0)
                w_.put("Infinity", 8);
            else
                w_.put("-Infinity", 9);
        } else {
            char* p = w_.room(32);
            w_.advance(p + detail::float_repr_ascii(x, p));
        }
    }

    void string(const QString& s)
    {
        static const char kHex[] = "0123456789abcdef";
        const qsizetype n = s.size();
        // Worst case: every unit as \uXXXX.
        char* p = w_.room(n * 6 + 2);
        *p++ = '"';
        const char16_t* u = reinterpret_cast<const char16_t*>(s.constData());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                *p++ = char(c);
                continue;
            }
            if (utf8_ && c >= 0x7F) {
                if (c < 0x80) {
                    *p++ = char(c);
                    continue;
                }
                if (c < 0x800) {
                    *p++ = char(0xC0 | (c >> 6));
                    *p++ = char(0x80 | (c & 0x3F));
                    continue;
                }
                const bool high = c >= 0xD800 && c < 0xDC00;
                if (high && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
                    const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
                    ++i;
                    *p++ = char(0xF0 | (cp >> 18));
                    *p++ = char(0x80 | ((cp >> 12) & 0x3F));
                    *p++ = char(0x80 | ((cp >> 6) & 0x3F));
                    *p++ = char(0x80 | (cp & 0x3F));
                    continue;
                }
                if (c < 0xD800 || c >= 0xE000) {
                    *p++ = char(0xE0 | (c >> 12));
                    *p++ = char(0x80 | ((c >> 6) & 0x3F));
                    *p++ = char(0x80 | (c & 0x3F));
                    continue;
                }
                // A lone surrogate has no UTF-8 form: it stays escaped.
            }
            *p++ = '\\';
            switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            default:
                // Beyond the BMP the two surrogate units are written one by
                // one, which is exactly the escaped pair.
                *p++ = 'u';
                *p++ = kHex[(c >> 12) & 0xF];
                *p++ = kHex[(c >> 8) & 0xF];
                *p++ = kHex[(c >> 4) & 0xF];
                *p++ = kHex[c & 0xF];
                break;
            }
        }
        *p++ = '"';
        w_.advance(p);
    }

    void separator(char c)
    {
        w_.put(c);
        if (!compact_)
            w_.put(' ');
    }

    void newline(int level)
    {
        const qsizetype n = qsizetype(indent_) * level;
        char* p = w_.room(n + 1);
        *p++ = '\n';
        std::memset(p, ' ', std::size_t(n));
        w_.advance(p + n);
    }

    void enter(const void* id)
    {
        if (std::find(active_.begin(), active_.end(), id) != active_.end())
            throw std::runtime_error("Circular reference detected");
        active_.push_back(id);
    }

    void list(const List& l, int level)
    {
        if (l.empty()) {
            w_.put("[]", 2);
            return;
        }
        enter(l.identity());
        w_.put('[');
        const qsizetype n = l.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (indent_ >= 0) {
                if (i)
                    w_.put(',');
                newline(level + 1);
            } else if (i) {
                separator(',');
            }
            value(l[i], level + 1);
        }
        if (indent_ >= 0)
            newline(level);
        w_.put(']');
        active_.pop_back();
    }

    void dict(const Dict& d, int level)
    {
        if (d.empty()) {
            w_.put("{}", 2);
            return;
        }
        enter(d.identity());
        w_.put('{');
        bool first = true;
        for (const auto& [key, v] : d) {
            if (indent_ >= 0) {
                if (!first)
                    w_.put(',');
                newline(level + 1);
            } else if (!first) {
                separator(',');
            }
            first = false;
            string(key);
            if (compact_)
                w_.put(':');
            else
                w_.put(": ", 2);
            value(v, level + 1);
        }
        if (indent_ >= 0)
            newline(level);
        w_.put('}');
        active_.pop_back();
    }

    Writer& w_;
    const int indent_;
    bool compact_ = false;
    bool utf8_ = false;  // characters outside ASCII as UTF-8, not escaped
    std::vector<const void*> active_;
};

}  // namespace

Value json_parse(const QByteArray& utf8)
{
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.constData());
    const auto* e = b + utf8.size();
    // Bytes may start with a UTF-8 byte order mark; it is not part of the text.
    if (e - b >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        b += 3;
    return Reader<unsigned char>(b, e).document();
}

namespace {

// Parts per reading thread when one member is wanted early.
constexpr int kPartsPerThread = 4;

// Where the part after `from` may start: the next line that holds just an
// element of a top-level list member as json_dump's indented form writes it
// ("\n    {", at the element's brace), or nullptr.
const unsigned char* next_split_point(const unsigned char* from, const unsigned char* e)
{
    constexpr std::string_view kLine("\n    {");
    if (from >= e)
        return nullptr;
    const std::string_view text(reinterpret_cast<const char*>(from), std::size_t(e - from));
    const std::size_t at = text.find(kLine);
    return at == std::string_view::npos ? nullptr : from + at + kLine.size() - 1;
}

// The first element of the list member named `key` in the text's first
// part: in the list open at its end, or in a member it read whole.
const Value* first_element(const SplitPart& part, QStringView key)
{
    if (part.open_at_end && part.tail_key == key)
        return part.tail_items.empty() ? nullptr : &part.tail_items.front();
    for (const Dict::Entry& member : part.members) {
        if (member.first != key)
            continue;
        if (!member.second.is_list())
            return nullptr;
        const List list = member.second.as_list();
        return list.empty() ? nullptr : &list[0];
    }
    return nullptr;
}

// The parts read one after the other, joined into the top-level object;
// null when they do not join up.
std::optional<Value> join_parts(std::vector<SplitPart>& parts)
{
    std::vector<Dict::Entry> entries;
    QString open_key;
    std::vector<Value> open_items;
    std::optional<Value> open_joined;
    bool open = false;  // a list member runs on from the part before
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SplitPart& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part.open_at_end == last)
            return std::nullopt;
        if (i > 0) {
            if (!open)
                return std::nullopt;
            std::move(part.head_items.begin(), part.head_items.end(), std::back_inserter(open_items));
            if (!part.head_closed) {
                // The whole part lay inside the list.
                if (!part.members.empty() || !part.tail_key.isEmpty() || !part.tail_items.empty())
                    return std::nullopt;
                continue;
            }
            entries.emplace_back(std::move(open_key),
                                 open_joined ? std::move(*open_joined) : Value(List(std::move(open_items))));
            open_key.clear();
            open_items.clear();
            open_joined.reset();
            open = false;
        }
        std::move(part.members.begin(), part.members.end(), std::back_inserter(entries));
        if (part.open_at_end) {
            open = true;
            open_key = std::move(part.tail_key);
            open_items = std::move(part.tail_items);
            open_joined = std::move(part.joined_tail);
        }
    }
    if (open)
        return std::nullopt;
    return Value(Dict::from_entries(entries.data(), entries.data() + entries.size()));
}

// The member named `key` once the parts that hold it are read (`done`), or
// null. A list member that runs over several parts is joined here, into the
// part where it starts, so that the whole read hands over this same list.
// `runs`: the runs it was joined from (left empty for a member read whole).
std::optional<Value> early_member(std::vector<SplitPart>& parts, const std::vector<bool>& done, QStringView key,
                                  std::vector<SplitRun>& runs)
{
    for (std::size_t j = 0; j < parts.size(); ++j) {
        if (!done[j])
            continue;
        SplitPart& part = parts[j];
        for (const Dict::Entry& m : part.members) {
            if (m.first == key)
                return m.second;
        }
        if (!part.open_at_end || part.tail_key != key || part.joined_tail)
            continue;
        std::size_t end = j + 1;
        while (end < parts.size() && done[end] && !parts[end].head_closed)
            ++end;
        if (end == parts.size() || !done[end])
            return std::nullopt;
        std::size_t total = part.tail_items.size();
        for (std::size_t k = j + 1; k <= end; ++k)
            total += parts[k].head_items.size();
        std::vector<SplitRun> joined{{j, false, part.tail_items.size()}};
        std::vector<Value> items = std::move(part.tail_items);
        items.reserve(total);
        for (std::size_t k = j + 1; k <= end; ++k) {
            joined.push_back({k, true, parts[k].head_items.size()});
            std::move(parts[k].head_items.begin(), parts[k].head_items.end(), std::back_inserter(items));
            parts[k].head_items.clear();
        }
        part.joined_tail = Value(List(std::move(items)));
        runs = std::move(joined);
        return part.joined_tail;
    }
    return std::nullopt;
}

}  // namespace

Value json_parse_split(const QByteArray& utf8, int pieces, const SplitEarly& wanted)
{
    const auto& on_early = wanted.on_member;
    const QStringView early_key = wanted.key;
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.constData());
    const auto* e = b + utf8.size();
    if (e - b >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        b += 3;
    if (pieces < 2 || e - b < 16)
        return json_parse(utf8);
    // Where each part starts: the text's start, then one split point past
    // each equal share of the bytes. A few parts per thread, so that the
    // parts of one member can be read first.
    const int threads_wanted = pieces;
    const int shares = on_early ? pieces * kPartsPerThread : pieces;
    // A first element wanted ahead is read in the first part: when its list
    // opens within the first share, the first split point lies past the
    // element's start. One that opens later (a text with the tags first) is
    // not sought further: the first part stays a share, and nothing is
    // handed over ahead.
    const bool first_wanted = bool(wanted.on_first) && !wanted.first_key.isEmpty();
    const unsigned char* first_past = b;
    if (first_wanted) {
        const QByteArray opening = "\n  \"" + wanted.first_key.toUtf8() + "\": [";
        const std::size_t first_share = std::size_t((e - b) / shares) + std::size_t(opening.size());
        const std::string_view text(reinterpret_cast<const char*>(b),
                                    std::min(std::size_t(e - b), first_share));
        if (const std::size_t at = text.find(std::string_view(opening.constData(), std::size_t(opening.size())));
            at != std::string_view::npos) {
            if (const unsigned char* element = next_split_point(b + at + opening.size(), e))
                first_past = element + 1;
        }
    }
    std::vector<const unsigned char*> starts{b};
    for (int k = 1; k < shares; ++k) {
        const unsigned char* target = b + (e - b) * k / shares;
        const unsigned char* at = next_split_point(std::max({target, starts.back() + 1, first_past}), e);
        if (!at)
            break;
        starts.push_back(at);
    }
    if (starts.size() < 2)
        return json_parse(utf8);

    const std::size_t count = starts.size();
    std::vector<SplitPart> parts(count);
    // Per part: read as planned; false also when it threw. Guarded by `lock`
    // (with `done` and the parts' lists) while the threads run.
    std::vector<bool> read(count, false), done(count, false);
    std::mutex lock;
    bool early_given = !on_early;
    // The parts are taken from the end: a project's tags come after its
    // screens, and the caller starts on the tags once they are read. A
    // caller that shows the first screen while the rest is read has the
    // first part, which holds it, read first.
    std::atomic<bool> first_taken{!first_wanted};
    std::atomic<std::ptrdiff_t> next{std::ptrdiff_t(count) - 1};
    const std::ptrdiff_t last_from_end = first_wanted ? 1 : 0;
    const auto take = [&]() -> std::ptrdiff_t {
        if (!first_taken.exchange(true))
            return 0;
        const std::ptrdiff_t i = next--;
        return i >= last_from_end ? i : -1;
    };
    const auto read_parts = [&] {
        for (std::ptrdiff_t i = take(); i >= 0; i = take()) {
            SplitPart& part = parts[std::size_t(i)];
            const unsigned char* limit = std::size_t(i) + 1 < count ? starts[std::size_t(i) + 1] : e;
            bool ok = false;
            try {
                ok = Reader<unsigned char>(b, e, starts[std::size_t(i)]).part(limit, i > 0, part);
            } catch (...) {
                ok = false;  // read whole below, which throws what it throws
            }
            if (ok && i == 0 && first_wanted) {
                try {
                    if (const Value* first = first_element(part, wanted.first_key))
                        wanted.on_first(*first);
                } catch (...) {
                    // Left undone: the caller reads it from the result.
                }
            }
            // No other thread touches a part before it is done.
            if (ok && wanted.on_run) {
                try {
                    // A part whose opening list closes in it and that opens
                    // the member's list began in another list: its opening
                    // run is none of the member's.
                    const bool opens_member = part.open_at_end && part.tail_key == early_key;
                    if (i > 0 && !part.head_items.empty() && !(part.head_closed && opens_member))
                        wanted.on_run({std::size_t(i), true, part.head_items.size()}, part.head_items);
                    if (opens_member)
                        wanted.on_run({std::size_t(i), false, part.tail_items.size()}, part.tail_items);
                } catch (...) {
                    // Left undone: the caller finds no work of that run.
                }
            }
            std::optional<Value> early;
            std::vector<SplitRun> runs;
            {
                const std::lock_guard<std::mutex> guard(lock);
                read[std::size_t(i)] = ok;
                done[std::size_t(i)] = ok;
                if (!early_given) {
                    try {
                        early = early_member(parts, done, early_key, runs);
                        early_given = early.has_value();
                    } catch (...) {
                        // Out of memory joining it: the caller does without.
                        early.reset();
                        early_given = true;
                    }
                }
            }
            if (early) {
                try {
                    on_early(*early, runs);
                } catch (...) {
                    // Left undone: the caller finds nothing of it and does it itself.
                }
            }
        }
    };
    std::vector<std::thread> threads;
    // The threads use what this frame holds: whatever leaves it, they are
    // joined first.
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll()
        {
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
    } join_all{threads};
    const std::size_t helpers = std::min<std::size_t>(std::size_t(std::max(threads_wanted, 1)) - 1, count - 1);
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(read_parts);
        } catch (...) {
            break;  // the threads there are read every part
        }
    }
    read_parts();
    for (std::thread& t : threads)
        t.join();
    if (std::all_of(read.begin(), read.end(), [](bool ok) { return ok; })) {
        if (std::optional<Value> joined = join_parts(parts))
            return std::move(*joined);
    }
    // Not the indented form after all, or not a readable text: read whole, for
    // the same value or the same error.
    parts.clear();
    return json_parse(utf8);
}

Value json_parse(QStringView text)
{
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        throw JsonError(QStringLiteral("Unexpected UTF-8 BOM (decode using utf-8-sig)"), 1, 1, 0);
    const auto* b = reinterpret_cast<const char16_t*>(text.utf16());
    return Reader<char16_t>(b, b + text.size()).document();
}

QByteArray json_dump(const Value& v, int indent)
{
    Writer w(4096);
    Dumper(w, indent).value(v, 0);
    return w.finish();
}

QByteArray json_dump_compact(const Value& v)
{
    Writer w(256);
    Dumper::compact(w).value(v, 0);
    return w.finish();
}

QByteArray json_dump_utf8(const Value& v, int indent)
{
    Writer w(4096);
    Dumper::utf8(w, indent).value(v, 0);
    return w.finish();
}

QString json_dump_string(const Value& v, int indent)
{
    return QString::fromLatin1(json_dump(v, indent));
}

}  // namespace hmi

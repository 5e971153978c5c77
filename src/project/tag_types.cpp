/*
 * Works out the address of an array element from the address of element 0, and reads or sets
 * single bits of integer values. An address is tried against one rule per address form; each rule
 * walks the whole text with its own Scanner, moves the offset by index times an element size and
 * writes the address anew. A rule that does not fit returns nullopt, which hands the text to the
 * next one, and a bracketed index is the last resort. The type lookups read constant tables, so
 * calls share no changing state and need no order.
 */
#include "project/tag_types.h"

#include "core/pycompat.h"

namespace hmi {

namespace {

// The comparison is exact, so callers with free-form text upper-case it first. An unlisted type
// gives nullopt rather than a default, because the address rules fall back differently.
template <std::size_t N>
std::optional<int> lookup(const std::array<TypeSizeEntry, N>& table, QStringView type)
{
    for (const auto& e : table)
        if (type == e.type)
            return e.size;
    return std::nullopt;
}

// A small cursor over an address text; the rules are regular expressions
// matched against the whole text, letters without regard to case, \d and \w
// with their Unicode meaning.
class Scanner {
public:
    // Keeps only a view: the text must outlive the scanner and every piece returned by digits() or
    // word().
    explicit Scanner(QStringView s) : s_(s) {}

    bool at_end() const { return pos_ == s_.size(); }
    qsizetype pos() const { return pos_; }

    bool literal(QLatin1StringView word)
    {
        if (s_.size() - pos_ < word.size())
            return false;
        if (s_.mid(pos_, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        // The position moves only after a full match, so a failed literal leaves the cursor where
        // it was.
        pos_ += word.size();
        return true;
    }
    bool take(QChar c)
    {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // \d+ ; the digits as text.
    std::optional<QStringView> digits()
    {
        const qsizetype start = pos_;
        while (pos_ < s_.size() && s_[pos_].isDigit())
            ++pos_;
        if (pos_ == start)
            return std::nullopt;
        return s_.mid(start, pos_ - start);
    }
    // \w+
    std::optional<QStringView> word()
    {
        const qsizetype start = pos_;
        while (pos_ < s_.size() && (s_[pos_].isLetterOrNumber() || s_[pos_] == u'_'))
            ++pos_;
        if (pos_ == start)
            return std::nullopt;
        return s_.mid(start, pos_ - start);
    }
    // One of the words, case-blind; returns the one that matched.
    template <std::size_t N>
    std::optional<QLatin1StringView> one_of(const std::array<QLatin1StringView, N>& words)
    {
        for (QLatin1StringView w : words) {
            // Longest alternatives are listed where a prefix could shadow them.
            const qsizetype save = pos_;
            // Returns the table's spelling, not the typed one, so an address rebuilt from it gets
            // an upper-case region: "pb" comes out as "PB".
            if (literal(w))
                return w;
            pos_ = save;
        }
        return std::nullopt;
    }

private:
    QStringView s_;
    qsizetype pos_ = 0;
};

std::optional<std::int64_t> to_int(QStringView digits)
{
    return parse_py_int(digits);
}

// base + index * size, or nullopt when either step leaves 64 bits. The builtins detect this
// without performing a signed overflow, which would be undefined. Base 10, index 3 and size 4 give
// 22.
std::optional<std::int64_t> checked_add_mul(std::int64_t base, std::int64_t index, std::int64_t size)
{
    std::int64_t product = 0;
    std::int64_t sum = 0;
    if (__builtin_mul_overflow(index, size, &product) || __builtin_add_overflow(base, product, &sum))
        return std::nullopt;
    return sum;
}

QString num(std::int64_t n)
{
    return QString::number(n);
}

// (HR|IR|CO|DI):(\d+)
std::optional<QString> modbus_rule(QStringView base, std::int64_t index)
{
    Scanner s(base);
    static constexpr std::array<QLatin1StringView, 4> kinds{QLatin1StringView("HR"), QLatin1StringView("IR"),
                                                           QLatin1StringView("CO"), QLatin1StringView("DI")};
    if (!s.one_of(kinds))
        return std::nullopt;
    // Every kind has two letters, so this is the matched prefix in the case the user typed.
    const QStringView kind = base.left(2);
    if (!s.take(u':'))
        return std::nullopt;
    auto d = s.digits();
    if (!d || !s.at_end())
        return std::nullopt;
    auto n = to_int(*d);
    if (!n)
        return std::nullopt;
    // These addresses count in steps of one whatever the tag's data type: "HR:100" with index 3
    // gives "HR:103".
    auto r = checked_add_mul(*n, index, 1);
    if (!r)
        return std::nullopt;
    return kind.toString() + u':' + num(*r);
}

// What may end an address after its type: nothing, or `sep` and a bit
// number. False when anything else follows.
bool bit_tail(Scanner& s, QChar sep, std::optional<QStringView>& bit)
{
    if (s.at_end())
        return true;
    // The order matters: separator, digits, then the end of the text. A separator without digits,
    // or text after the digits, fails the whole rule.
    return s.take(sep) && (bit = s.digits()) && s.at_end();
}

// Appends `sep` and the bit number, when there is one; false when it is too
// large to read.
bool append_bit(QString& out, QChar sep, const std::optional<QStringView>& bit)
{
    if (!bit)
        return true;
    const auto b = to_int(*bit);
    if (!b)
        return false;
    // The bit number is the same for every element; only the offset moves with the index.
    out += sep + num(*b);
    return true;
}

// (DB\d+)\.(\d+)\.(\w+)(\.(\d+))?
std::optional<QString> s7_rule(QStringView base, std::int64_t index)
{
    Scanner s(base);
    if (!s.literal(QLatin1StringView("DB")) || !s.digits())
        return std::nullopt;
    const QStringView block = base.left(s.pos());
    if (!s.take(u'.'))
        return std::nullopt;
    auto offset = s.digits();
    if (!offset || !s.take(u'.'))
        return std::nullopt;
    auto type = s.word();
    if (!type)
        return std::nullopt;
    std::optional<QStringView> bit;
    if (!bit_tail(s, u'.', bit))
        return std::nullopt;
    const QString type_upper = type->toString().toUpper();
    // An unlisted type steps by 4 per element.
    const int size = s7_type_size(type_upper).value_or(4);
    auto off = to_int(*offset);
    if (!off)
        return std::nullopt;
    auto r = checked_add_mul(*off, index, size);
    if (!r)
        return std::nullopt;
    QString out = block.toString() + u'.' + num(*r) + u'.' + type_upper;
    if (!append_bit(out, u'.', bit))
        return std::nullopt;
    return out;
}

// offset:length:type(:bit)? after a region prefix, for byte buffers and assemblies.
std::optional<QString> byte_rule_tail(Scanner& s, const QString& prefix, std::int64_t index)
{
    auto offset = s.digits();
    if (!offset || !s.take(u':'))
        return std::nullopt;
    auto length = s.digits();
    if (!length || !s.take(u':'))
        return std::nullopt;
    auto type = s.word();
    if (!type)
        return std::nullopt;
    std::optional<QStringView> bit;
    if (!bit_tail(s, u':', bit))
        return std::nullopt;
    const QString type_upper = type->toString().toUpper();
    auto off = to_int(*offset);
    auto len = to_int(*length);
    if (!off || !len)
        return std::nullopt;
    // An unlisted type steps by the length written in the address: offset 10, length 6 and index 2
    // give offset 22. The length itself is carried over unchanged.
    const std::int64_t size = raw_tcp_type_size(type_upper).value_or(*len);
    auto r = checked_add_mul(*off, index, size);
    if (!r)
        return std::nullopt;
    QString out = prefix + num(*r) + u':' + num(*len) + u':' + type_upper;
    if (!append_bit(out, u':', bit))
        return std::nullopt;
    return out;
}

// (PB|CB):(\d+):(\d+):(\w+)(:(\d+))?
std::optional<QString> byte_buffer_rule(QStringView base, std::int64_t index)
{
    Scanner s(base);
    static constexpr std::array<QLatin1StringView, 2> regions{QLatin1StringView("PB"), QLatin1StringView("CB")};
    auto region = s.one_of(regions);
    if (!region || !s.take(u':'))
        return std::nullopt;
    return byte_rule_tail(s, QString(*region) + u':', index);
}

// EI:(IN|OUT|CFG):(\d+):(\d+):(\w+)(:(\d+))?
std::optional<QString> assembly_rule(QStringView base, std::int64_t index)
{
    Scanner s(base);
    if (!s.literal(QLatin1StringView("EI:")))
        return std::nullopt;
    static constexpr std::array<QLatin1StringView, 3> regions{QLatin1StringView("IN"), QLatin1StringView("OUT"),
                                                             QLatin1StringView("CFG")};
    auto region = s.one_of(regions);
    if (!region || !s.take(u':'))
        return std::nullopt;
    return byte_rule_tail(s, QStringLiteral("EI:") + QString(*region) + u':', index);
}

}  // namespace

// The pair is smallest then largest value; nullopt means the type has no listed range. The name
// must match the table's letter case.
std::optional<std::pair<double, double>> type_range(QStringView type)
{
    for (const auto& e : TYPE_RANGE)
        if (type == e.type)
            return std::pair{e.min, e.max};
    return std::nullopt;
}

std::optional<int> bit_width(QStringView type)
{
    return lookup(BIT_WIDTH, type);
}

std::optional<int> raw_tcp_type_size(QStringView type)
{
    return lookup(RAW_TCP_TYPE_SIZE, type);
}

std::optional<int> s7_type_size(QStringView type)
{
    return lookup(S7_TYPE_SIZE, type);
}

// The data type argument is ignored: the step comes from the type written inside the address.
QString increment_plc_address(const QString& base, std::int64_t index, QStringView /*data_type*/)
{
    // Element 0 keeps the text exactly as typed, without the upper-casing and dropped leading
    // zeros that the rules bring.
    if (index == 0)
        return base;
    // The rules begin with different prefixes, so at most one can fit and their order does not
    // affect the result.
    if (auto r = modbus_rule(base, index))
        return *r;
    if (auto r = s7_rule(base, index))
        return *r;
    if (auto r = byte_buffer_rule(base, index))
        return *r;
    if (auto r = assembly_rule(base, index))
        return *r;
    // Also reached when a form fits but its number is too large: "HR:9223372036854775807" with
    // index 1 overflows and becomes "HR:9223372036854775807[1]".
    return base + u'[' + num(index) + u']';
}

// False also stands for a negative index and for a value that py_int cannot convert, so callers
// cannot tell these from a cleared bit.
bool extract_bit(const Value& raw_value, std::int64_t bit_index)
{
    if (bit_index < 0)
        return false;
    auto v = py_int(raw_value);
    if (!v)
        return false;
    // Handled apart because shifting a 64-bit value by 64 or more is undefined. Bit 100 of -1 is
    // therefore true, and of 5 false.
    if (bit_index >= 63)
        return *v < 0;  // the sign repeats above the word
    return ((*v >> bit_index) & 1) != 0;
}

std::int64_t apply_bit(const Value& current_full_value, std::int64_t bit_index, bool bit_value)
{
    // A value that cannot be converted counts as 0, so setting bit 3 on it gives 8.
    const std::int64_t v = py_int(current_full_value).value_or(0);
    // Only bits 0 to 62 can be changed, which keeps the sign out of reach; any other index returns
    // the number as it was.
    if (bit_index < 0 || bit_index >= 63)
        return v;
    const std::int64_t mask = std::int64_t(1) << bit_index;
    // The other bits are kept: from 5, setting bit 1 gives 7 and clearing bit 0 gives 4.
    return bit_value ? (v | mask) : (v & ~mask);
}

}  // namespace hmi

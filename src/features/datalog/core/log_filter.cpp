/*
 * Turns the text of a filter box into a reusable test for cell texts. compile_filter splits the
 * box at "&" and has condition build one closure per piece, with the right-hand side parsed and
 * lower-cased up front. When the test runs, one Cell is shared by those closures, so its number is
 * parsed at most once, and the first condition that fails ends the test. The closures own their
 * strings and may outlive the box's text.
 */
#include "log_filter.h"

#include "core/pycompat.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace hmi::log_filter {

std::optional<double> as_number(QStringView s)
{
    // Stripped as a view: this runs for every cell of a filter pass.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && is_py_space(s[b].unicode()))
        ++b;
    while (e > b && is_py_space(s[e - 1].unicode()))
        --e;
    return parse_py_float(s.mid(b, e - b));
}

namespace {

enum class Op { Ge, Le, Gt, Lt };

// Takes the sign of a three-way text comparison, as compare_code_points returns it.
bool holds(Op op, int cmp) noexcept
{
    switch (op) {
    case Op::Ge: return cmp >= 0;
    case Op::Le: return cmp <= 0;
    case Op::Gt: return cmp > 0;
    case Op::Lt: return cmp < 0;
    }
    return false;
}

bool holds(Op op, double m, double n) noexcept
{
    // Any comparison with NaN is false, as the operators themselves say.
    switch (op) {
    case Op::Ge: return m >= n;
    case Op::Le: return m <= n;
    case Op::Gt: return m > n;
    case Op::Lt: return m < n;
    }
    return false;
}

// The right-hand side, read as a number and lower-cased once at compile time.
struct Rhs {
    std::optional<double> number;
    QString lower;
};

Rhs make_rhs(QStringView rest)
{
    const QString r = py_strip(rest);
    return {as_number(r), r.toLower()};
}

// A cell under test: its number is read once, for the first condition of a
// box that asks ("&" joins conditions on the same cell).
struct Cell {
    QStringView text;
    bool read = false;
    std::optional<double> value{};

    // Parses on the first call only. The read flag is separate from value because nullopt is a
    // valid result that must not be parsed again.
    const std::optional<double>& number()
    {
        if (!read) {
            value = as_number(text);
            read = true;
        }
        return value;
    }
};

using Condition = std::function<bool(Cell&)>;

Condition condition(QStringView expr);

}  // namespace

namespace {

Condition condition(QStringView expr)
{
    const QString e = py_strip(expr);
    // The two-character operators come first: otherwise ">=5" would match ">" and compare against
    // "=5".
    static constexpr std::array<std::pair<const char16_t*, Op>, 4> ops{{
        {u">=", Op::Ge}, {u"<=", Op::Le}, {u">", Op::Gt}, {u"<", Op::Lt}}};
    for (const auto& entry : ops) {
        const QStringView sym(entry.first);
        if (!e.startsWith(sym))
            continue;
        const Op op = entry.second;
        Rhs rhs = make_rhs(QStringView(e).mid(sym.size()));
        return [op, rhs = std::move(rhs)](Cell& cell) {
            // Numbers are compared only if both sides parse. ">9" accepts "10" as a number, but
            // tests "abc" as text against "9".
            if (rhs.number) {
                if (const auto& m = cell.number())
                    return holds(op, *m, *rhs.number);
            }
            if (cell.text.isEmpty())
                return false;
            return holds(op, compare_code_points(cell.text.toString().toLower(), rhs.lower));
        };
    }
    if (e.startsWith(u'=')) {
        Rhs rhs = make_rhs(QStringView(e).mid(1));
        return [rhs = std::move(rhs)](Cell& cell) {
            if (rhs.number) {
                if (const auto& m = cell.number())
                    return *m == *rhs.number;
            }
            // The cell is not trimmed here, unlike in the numeric reading: "=1" accepts " 1.0 ",
            // while "=ab" refuses " ab".
            return cell.text.toString().toLower() == rhs.lower;
        };
    }
    if (e.startsWith(u'!')) {
        const QString needle = py_strip(QStringView(e).mid(1)).toLower();
        return [needle](Cell& cell) { return !cell.text.toString().toLower().contains(needle); };
    }
    const QString needle = e.toLower();
    return [needle](Cell& cell) { return cell.text.toString().toLower().contains(needle); };
}

}  // namespace

CellTest compile_condition(QStringView expr)
{
    return [c = condition(expr)](QStringView text) {
        Cell cell{text};
        return c(cell);
    };
}

std::optional<CellTest> compile_filter(QStringView text)
{
    std::vector<Condition> conditions;
    for (const QStringView piece : text.split(u'&')) {
        const QString p = py_strip(piece);
        // Blank pieces are dropped, so "a & " filters by "a" alone and "&&" leaves no condition.
        if (!p.isEmpty())
            conditions.push_back(condition(p));
    }
    if (conditions.empty())
        return std::nullopt;
    return [conditions = std::move(conditions)](QStringView text) {
        // For ">5 & <10" the cell "7" is parsed by the first condition and reused by the second.
        Cell cell{text};
        for (const auto& c : conditions) {
            if (!c(cell))
                return false;
        }
        return true;
    };
}

}  // namespace hmi::log_filter

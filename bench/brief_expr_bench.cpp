// A brief's condition and action texts of many distinct words that name no
// tag: the parsers collect every word once, so four times the words should
// cost about four times the time, not sixteen. Each round parses the short
// and the long text back to back; the same-run ratio long / short is the
// figure that shows the growth.
#include "bench_timing.h"
#include "brief_import/action_parser.h"
#include "brief_import/condition_parser.h"

#include <QStringList>

#include <cstdio>

namespace {

using namespace hmi;

QString words(int n, const QString& joiner)
{
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("Word_%1").arg(i);
    return out.join(joiner);
}

}  // namespace

int main()
{
    using namespace hmi::bench;
    const brief::TagContext ctx = brief::build_context(Dict());
    constexpr int SHORT = 1000;
    constexpr int LONG = 4 * SHORT;
    const QString cond_short = words(SHORT, QStringLiteral(" OR "));
    const QString cond_long = words(LONG, QStringLiteral(" OR "));
    const QString act_short = words(SHORT, QStringLiteral(", "));
    const QString act_long = words(LONG, QStringLiteral(", "));

    // Parses `text` once, keeps its time and checks no word was lost.
    const auto timed = [&](auto parse, const QString& text, int want, std::vector<double>& times) {
        const auto t0 = Clock::now();
        auto r = parse(text, ctx);
        times.push_back(ms_since(t0));
        clobber(&r);
        if (!r || r->unknown.size() != want)
            std::printf("a parse lost words\n");
    };
    std::vector<double> cs, cl, as, al, cond_ratio, act_ratio;
    for (int round = 0; round < 15; ++round) {
        timed(brief::parse_condition, cond_short, SHORT, cs);
        timed(brief::parse_condition, cond_long, LONG, cl);
        timed(brief::parse_actions, act_short, SHORT, as);
        timed(brief::parse_actions, act_long, LONG, al);
        cond_ratio.push_back(cl.back() / cs.back());
        act_ratio.push_back(al.back() / as.back());
    }
    std::printf("brief_expr: %d and %d distinct unknown words\n", SHORT, LONG);
    print_spread("parse_condition, 1,000 words", cs, "ms");
    print_spread("parse_condition, 4,000 words", cl, "ms");
    print_spread("ratio 4,000 / 1,000 (linear 4x)", cond_ratio, "x");
    print_spread("parse_actions, 1,000 items", as, "ms");
    print_spread("parse_actions, 4,000 items", al, "ms");
    print_spread("ratio 4,000 / 1,000 (linear 4x)", act_ratio, "x");
    return 0;
}

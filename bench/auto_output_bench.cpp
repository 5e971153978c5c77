// The output program generator on large programs: Generate (rows → rungs
// and record, put into its routine in place of the program of the round
// before, which is dropped in the background, as a Generate over a program
// does; that drop is let finish outside the timing),
// reading the record back, and OUTPUTS discovery over a tag list, each at
// two sizes ten times apart in the same run. Rounds
// interleave the sizes; each row reports the median with the fastest and
// slowest round, and the ratio of the medians (about 10 when the work is
// linear in the program).
#include "bench_timing.h"
#include "core/background_release.h"
#include "core/record.h"
#include "core/value.h"
#include "logic/ladder/auto_output.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace hmi;
using namespace hmi::logic::ladder;
using bench::Clock;
using bench::ms_since;
using namespace Qt::Literals::StringLiterals;

Value contact(const QString& tag)
{
    return Value(Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(u"XIO"_s)}, {u"tag"_s, Value(tag)}});
}

std::vector<AutoOutputFormRow> rows(int n)
{
    std::vector<AutoOutputFormRow> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({u"OUTPUTS.O%1"_s.arg(i), QString(), i % 3 != 0,
                       {{u"common"_s, u"AND"_s, contact(u"EStop"_s)},
                        {u"auto"_s, u"AND"_s, contact(u"A%1"_s.arg(i))},
                        {u"auto"_s, u"OR"_s, Value(Dict{{u"type"_s, Value(u"raw"_s)}, {u"text"_s, Value(u"L > 5"_s)}})},
                        {u"man"_s, u"AND"_s, contact(u"M%1"_s.arg(i))}}});
    }
    return out;
}

List tags(int n)
{
    List out;
    for (int i = 0; i < n; ++i) {
        const QString name = i % 4 == 0 ? u"Dev%1:OUTPUTS.Out%2"_s.arg(i % 7).arg(i) : u"Plant.Area%1.Tag%2"_s.arg(i % 9).arg(i);
        out.append(Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(u"BOOL"_s)}}));
    }
    return out;
}

struct Row {
    const char* name;
    std::function<void()> small, large;
    std::vector<double> t_small, t_large;
};

}  // namespace

int main()
{
    const std::array<QString, 5> sys{u"Comm_OK"_s, u"Comm2"_s, QString(), u"Auto"_s, u"Man"_s};
    const auto rows_small = rows(250), rows_large = rows(2500);
    const Dict rec_small = generate_output_program(u"P"_s, sys, rows_small)->source;
    const Dict rec_large = generate_output_program(u"P"_s, sys, rows_large)->source;
    const List tags_small = tags(5000), tags_large = tags(50000);
    std::size_t sink = 0;
    // The routines that each round's program replaces the last one in.
    Dict routine_small{{u"name"_s, Value(u"P"_s)}}, routine_large{{u"name"_s, Value(u"P"_s)}};
    const auto generate_into = [&](Dict& routine, const std::vector<AutoOutputFormRow>& rows) {
        const std::optional<GeneratedOutputProgram> g = generate_output_program(u"P"_s, sys, rows);
        install_output_program(routine, g->rungs, g->source);
        sink += std::size_t(list_of(Value(routine), u"rungs").size());
    };
    generate_into(routine_small, rows_small);
    generate_into(routine_large, rows_large);
    std::vector<Row> table{
        {"generate 250 / 2500 rows", [&] { generate_into(routine_small, rows_small); },
         [&] { generate_into(routine_large, rows_large); }, {}, {}},
        {"read record 250 / 2500 rows", [&] { sink += AutoOutputSource::read(Value(rec_small)).rows.size(); },
         [&] { sink += AutoOutputSource::read(Value(rec_large)).rows.size(); }, {}, {}},
        {"discover OUTPUTS in 5k / 50k tags", [&] { sink += find_outputs_tag_members(tags_small)->second.size(); },
         [&] { sink += find_outputs_tag_members(tags_large)->second.size(); }, {}, {}},
    };
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        for (Row& r : table) {
            Clock::time_point t0 = Clock::now();
            r.small();
            r.t_small.push_back(ms_since(t0));
            wait_released();
            t0 = Clock::now();
            r.large();
            r.t_large.push_back(ms_since(t0));
            // What a round handed to the background is dropped before the
            // next is timed, so it never slows a round it is not part of.
            wait_released();
        }
    }
    const auto minmax = [](const std::vector<double>& v) { return std::minmax_element(v.begin(), v.end()); };
    std::printf("%-36s %22s %22s %7s\n", "row", "small ms (min-max)", "large ms (min-max)", "ratio");
    for (const Row& r : table) {
        const double ms = bench::median(r.t_small), ml = bench::median(r.t_large);
        const auto [s0, s1] = minmax(r.t_small);
        const auto [l0, l1] = minmax(r.t_large);
        std::printf("%-36s %8.2f (%5.2f-%6.2f) %8.2f (%5.2f-%6.2f) %7.2f\n", r.name, ms, *s0, *s1, ml, *l0, *l1, ml / ms);
    }
    std::printf("(%zu)\n", sink);
    return 0;
}

// The brief update's three-way merge over a synthetic project of 5,000
// tags, 3,000 widgets on 30 screens and 60 routines: 1 % of the records
// changed by the designer (theirs), another 1 % by the new build (mine),
// which also adds 1 % new tags and draws a new widget id for every widget
// and a new salt and hash for every user. Beside it, in the same run and interleaved round by
// round: one full equality walk of the project and one deep copy of mine,
// the least work any merge does (read every value once, build the result).
#include "bench_timing.h"
#include "brief_import/merge.h"

#include <QStringList>

#include <cstdio>

namespace {

using namespace hmi;

Value project()
{
    List tags;
    for (int i = 0; i < 5000; ++i)
        tags.append(Dict{{QStringLiteral("name"), QStringLiteral("AREA%1.Tag_%2").arg(i % 50).arg(i)},
                         {QStringLiteral("data_type"), i % 3 ? QStringLiteral("BOOL") : QStringLiteral("REAL")},
                         {QStringLiteral("description"), QStringLiteral("Tag number %1").arg(i)},
                         {QStringLiteral("plc_address"), QStringLiteral("AREA%1.Tag_%2").arg(i % 50).arg(i)},
                         {QStringLiteral("array_dim"), 1},
                         {QStringLiteral("initial_value"), QString()}});
    List screens;
    for (int s = 0; s < 30; ++s) {
        List widgets;
        for (int w = 0; w < 100; ++w)
            widgets.append(Dict{{QStringLiteral("type"), w % 2 ? QStringLiteral("PushButton") : QStringLiteral("Indicator")},
                                {QStringLiteral("widget_id"), QStringLiteral("%1").arg(s * 1000 + w, 32, 10, QChar(u'0'))},
                                {QStringLiteral("x"), double(w * 10)},
                                {QStringLiteral("y"), double(s * 5)},
                                {QStringLiteral("w"), 80.0},
                                {QStringLiteral("h"), 40.0},
                                {QStringLiteral("tag_name"), QStringLiteral("AREA%1.Tag_%2").arg(w % 50).arg(s * 100 + w)},
                                {QStringLiteral("label"), QStringLiteral("W%1").arg(w)},
                                {QStringLiteral("font_size"), 12}});
        screens.append(Dict{{QStringLiteral("screen_id"), s + 1},
                            {QStringLiteral("name"), QStringLiteral("Screen %1").arg(s)},
                            {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), widgets}}}});
    }
    List routines;
    for (int r = 0; r < 60; ++r)
        routines.append(Dict{{QStringLiteral("routine_id"), r + 1},
                             {QStringLiteral("name"), QStringLiteral("R%1").arg(r)},
                             {QStringLiteral("source"), QStringLiteral("x := %1;\n").arg(r).repeated(40)},
                             {QStringLiteral("var_bindings"), Dict{{QStringLiteral("x"), QStringLiteral("X%1").arg(r)}}}});
    List users;
    for (int u = 0; u < 10; ++u)
        users.append(Dict{{QStringLiteral("username"), QStringLiteral("user%1").arg(u)},
                          {QStringLiteral("password_hash"), QString(64, u'a')},
                          {QStringLiteral("salt"), QString(32, u'b')},
                          {QStringLiteral("group"), QStringLiteral("Operator")},
                          {QStringLiteral("enabled"), true}});
    return Dict{{QStringLiteral("tags"), tags},
                {QStringLiteral("screens"), screens},
                {QStringLiteral("logic_routines"), routines},
                {QStringLiteral("security"), Dict{{QStringLiteral("enabled"), true}, {QStringLiteral("users"), users}}}};
}

// 1 % of the tags and widgets (every 100th from `first`) and one routine
// edited; `fresh` (the new build) adds 1 % new tags and gives every widget
// and user new volatile values.
void edit(const Value& doc, int first, bool fresh)
{
    const Dict d = doc.as_dict();
    List tags = d.get(u"tags").as_list();
    for (int i = first; i < tags.size(); i += 100)
        tags[i].as_dict().set(QStringLiteral("description"), QStringLiteral("edited %1").arg(first));
    int n = 0;
    for (const Value& s : d.get(u"screens").as_list())
        for (const Value& w : s.as_dict().get(u"canvas").as_dict().get(u"widgets").as_list()) {
            if (n++ % 100 == first)
                w.as_dict().set(QStringLiteral("x"), 1.0 + first);
            if (fresh)
                w.as_dict().set(QStringLiteral("widget_id"), QStringLiteral("new%1").arg(n));
        }
    d.get(u"logic_routines").as_list()[first % 60].as_dict().set(QStringLiteral("source"), QStringLiteral("edited"));
    // The new build also adds 1 % new tags, so the tag lists no longer pair
    // item by item.
    if (fresh)
        for (int i = 0; i < 50; ++i)
            tags.append(Dict{{QStringLiteral("name"), QStringLiteral("NEW.Tag_%1").arg(i)},
                             {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                             {QStringLiteral("description"), QString()},
                             {QStringLiteral("plc_address"), QStringLiteral("NEW.Tag_%1").arg(i)}});
    if (fresh)
        for (const Value& u : d.get(u"security").as_dict().get(u"users").as_list()) {
            u.as_dict().set(QStringLiteral("salt"), QString(32, u'c'));
            u.as_dict().set(QStringLiteral("password_hash"), QString(64, u'd'));
        }
}

}  // namespace

int main()
{
    using namespace hmi::bench;
    const Value base = project();
    const Value theirs = base.deep_copy();
    const Value mine = base.deep_copy();
    const Value base_copy = base.deep_copy();
    edit(theirs, 3, false);
    edit(mine, 7, true);

    std::vector<double> merge_ms, walk_ms, copy_ms, baseline_ms, early_ms;
    QStringList conflicts;
    for (int round = 0; round < 15; ++round) {
        conflicts.clear();
        auto t0 = Clock::now();
        const Value merged = brief::three_way_merge(base, theirs, mine, QString(), &conflicts);
        merge_ms.push_back(ms_since(t0));
        clobber(const_cast<Value*>(&merged));

        t0 = Clock::now();
        const bool equal = base == base_copy;
        const double walk = ms_since(t0);
        t0 = Clock::now();
        const Value copy = mine.deep_copy();
        const double copy_time = ms_since(t0);
        clobber(const_cast<Value*>(&copy));
        walk_ms.push_back(walk);
        copy_ms.push_back(copy_time);
        baseline_ms.push_back(walk + copy_time);
        if (!equal)
            std::printf("the copy differs\n");

        t0 = Clock::now();
        const bool differs = theirs != base;
        early_ms.push_back(ms_since(t0));
        if (!differs)
            std::printf("theirs equals base\n");
    }
    std::printf("brief_merge: 5,000 tags, 3,000 widgets, 60 routines, 1 %% changed per side; %lld conflicts\n",
                static_cast<long long>(conflicts.size()));
    print_spread("three_way_merge", merge_ms, "ms");
    print_spread("equality walk (whole project)", walk_ms, "ms");
    print_spread("deep_copy of mine", copy_ms, "ms");
    print_spread("baseline: walk + deep copy", baseline_ms, "ms");
    print_spread("theirs == base (stops at the first change)", early_ms, "ms");
    std::vector<double> ratio;
    for (std::size_t i = 0; i < merge_ms.size(); ++i)
        ratio.push_back(merge_ms[i] / baseline_ms[i]);
    print_spread("ratio merge / baseline (goal 3x)", ratio, "x");
    return 0;
}

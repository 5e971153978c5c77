// Tag cross reference over a large generated project: 200 screens of 150
// widgets, 20,000 tags, 100 routines of 300 lines, 40 sequences of 25 steps,
// 40 ladders of 100 rungs, 50 recipes and 50 data logs, with one entry per
// remaining category (dialog, master, transfer, SQL entry, report, device)
// and the wanted tag also in raw ST conditions, a step override and the
// three generators' settings.
//
// Timed, in interleaved rounds, each printed as a median with its spread:
//   search   - find_all_references for one tag used in every category;
//   delete   - the delete-safety scan of 50 names, with the search-only
//              places as its extra area (as Delete Tag runs it);
//   del2000  - the same for 2,000 names (an array shrink or a UDT edit);
//   extra2000 - the search-only area alone for those 2,000 names;
//   rename   - a deep copy of the project's lists, then every category's
//              rename of the tag on the copy;
// beside the baselines of the same run:
//   scan     - a plain substring scan of every text of the same records for
//              the tag (Value walk, QString::contains), the floor of any
//              search that reads every place;
//   scan50   - the same scan for each of the 50 names;
//   setscan  - one walk of the same records looking every text up in the
//              set of the 50 names, the floor of a single pass for many names;
//   set2000  - the same with the 2,000 names;
//   copy     - the deep copy alone;
//   replace  - the Replace dry run (preview_replace_impact) of the tag by
//              another, beside one copy;
//   device   - the preview of a 300-tag device rename (rename_device_tags
//              and the batch preview), beside 300 substring scans (scan300);
//   check    - the device rename commit's refusal check on the renamed
//              copy: the delete-safety scan of the 300 old names, then one
//              walk (names_in_scope) that leaves the search to the names it
//              finds (none here), as the commit runs it;
//   check1by1 - the same check as it ran before, the search once per old
//              name on top of the scan.
// The commit is the copy, the batch on it (the preview's work), the check,
// then the batch again on the live lists.
// Goals: search within 3x of scan; rename within 1.5x of copy + scan;
// replace within 2x of copy; device within 2x of scan300; the
// delete runs are compared with one set pass.
//
// Run the Release build pinned to a few cores, for example
//   taskset -c 2-4 build/release/bin/xref_bench
//
// One run (Release, taskset -c 2-4, the machine loaded by other builds, 7
// rounds, medians): replace 376 ms beside copy 320 ms (1.17x, spread of
// both 230-520 ms); device 19.2 s beside scan300 11.1 s (1.73x, spread
// 15.4-22.5 s and 9.1-11.6 s). The device preview runs its 300 pairs on one
// copy of the project, as the commit runs them.
//
// The device rename commit's refusal check, one run (Release, taskset -c
// 2-4, the machine loaded by other builds, load average 8-14, 7 rounds,
// medians): check 264 ms (spread 211-355 ms) beside check1by1 22.4 s
// (18.9-29.2 s), 85x; in the same run device 20.1 s, so the whole commit
// (two batches of the preview's size and the check) goes from about 62 s to
// about 40 s. The generated device's tags are named nowhere else, so the
// walk leaves no name to the search: the check's best case. The scans here
// lack the shell's SQL cell access and step-tag areas.
#include "bench_timing.h"

#include "features/xref/core/reference_rename.h"
#include "features/xref/core/reference_search.h"
#include "features/xref/core/tag_references.h"
#include "project/project_document.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace hmi;
using hmi::bench::Clock;
using hmi::bench::median;
using hmi::bench::ms_since;

constexpr int kRounds = 7;
constexpr int kWidgets = 150;
constexpr int kLines = 300;
constexpr int kDeviceTags = 300;
// The project's size: --scale N multiplies its screens, tags and routines
// (200, 20,000 and 100 at 1).
int g_scale = 1;
int screens_n() { return 200 * g_scale; }
int tags_n() { return 20000 * g_scale; }
int routines_n() { return 100 * g_scale; }

QString tag_name(int i)
{
    return QStringLiteral("Tag_%1").arg(i);
}

// The tag the search looks for: used once per category.
const QString kWanted = QStringLiteral("Tag_4242");

Dict widget(int s, int w)
{
    const int t = (s * kWidgets + w) % tags_n();
    static const char* types[] = {"Indicator", "PushButton", "NumericDisplay", "TrendChart", "GridView", "ValveWidget"};
    Dict d{{"type", QString::fromLatin1(types[w % 6])},
           {"widget_id", QStringLiteral("%1").arg(s * 1000 + w, 32, 10, QLatin1Char('0'))},
           {"label", QStringLiteral("W%1").arg(w)},
           {"x", 10},
           {"y", 10},
           {"w", 100},
           {"h", 40},
           {"tag_name", tag_name(t)},
           {"color_tag", tag_name((t + 1) % tags_n())},
           {"visibility_tag", QString()},
           {"bg_color", "#ffffff"},
           {"font_size", 10}};
    if (w % 6 == 3) {
        List curves;
        for (int c = 0; c < 4; ++c)
            curves.append(Dict{{"tag_name", tag_name((t + c + 2) % tags_n())}, {"label", QStringLiteral("C%1").arg(c)}});
        d.set("curves", curves);
    } else if (w % 6 == 4) {
        List rows;
        for (int r = 0; r < 3; ++r) {
            List row;
            for (int c = 0; c < 3; ++c)
                row.append(Dict{{"tag_name", tag_name((t + r * 3 + c) % tags_n())}, {"cell_type", "Value"}});
            rows.append(row);
        }
        d.set("cells", rows);
    }
    return d;
}

ProjectDocument generated()
{
    ProjectDocument doc;
    List tags;
    for (int i = 0; i < tags_n(); ++i)
        tags.append(Dict{{"name", tag_name(i)}, {"data_type", "INT"}});
    // A device's 300 tags, in the colon form of imported tags.
    for (int i = 0; i < kDeviceTags; ++i)
        tags.append(Dict{{"name", QStringLiteral("PLC1:") + tag_name(i)}, {"data_type", "INT"},
                         {"device_id", "dev_00000001"}});
    doc.set(u"tags", tags);
    List screens;
    for (int s = 0; s < screens_n(); ++s) {
        List widgets;
        for (int w = 0; w < kWidgets; ++w)
            widgets.append(widget(s, w));
        if (s == 7)
            widgets.append(Dict{{"type", "PushButton"}, {"widget_id", "wanted"}, {"tag_name", kWanted}});
        if (s == 9)
            widgets.append(Dict{{"type", "Indicator"}, {"widget_id", "wanted"}, {"tag_name", kWanted}});
        screens.append(Dict{{"screen_id", s + 1}, {"name", QStringLiteral("Screen %1").arg(s)},
                            {"canvas", Dict{{"widgets", widgets}}}});
    }
    doc.set(u"screens", screens);
    // Screen 9's layout serves as a popup dialog, a master and a report too.
    const Dict layout = screens[9].as_dict().get(u"canvas").as_dict();
    doc.set(u"dialogs", List{Dict{{"dialog_id", 1}, {"name", "Pop"}, {"auto_open_tag", kWanted},
                                  {"canvas", layout.deep_copy()}}});
    doc.set(u"masters", List{Dict{{"master_id", 1}, {"name", "Master"}, {"canvas", layout.deep_copy()}}});
    doc.set(u"reports", List{Dict{{"report_id", 1}, {"name", "Daily"}, {"trigger_tag", kWanted},
                                  {"name_tag", tag_name(5)}, {"canvas", layout.deep_copy()}}});
    doc.set(u"data_transfers", List{Dict{{"transfer_id", 1}, {"name", "T1"}, {"tag_a", kWanted},
                                         {"tag_b", tag_name(6)}, {"trigger_tag", tag_name(7)}}});
    doc.set(u"sql_cell_access",
            List{Dict{{"cell_id", 1}, {"name", "S1"}, {"value_tag", kWanted}, {"read_trigger_tag", tag_name(8)},
                      {"mappings", List{Dict{{"column", "Qty"}, {"tag", kWanted}, {"read", true}}}}}});
    doc.set(u"device_io_modules",
            List{Dict{{"device_id", "dev_00000001"}, {"name", "PLC1"}, {"poll_enable_tag", kWanted}}});
    List routines;
    for (int r = 0; r < routines_n(); ++r) {
        QStringList lines;
        Dict bindings;
        for (int v = 0; v < 20; ++v)
            bindings.set(QStringLiteral("v%1").arg(v), tag_name((r * 20 + v) % tags_n()));
        if (r == 3)
            bindings.set("wanted", kWanted);
        for (int l = 0; l < kLines; ++l)
            lines << QStringLiteral("IF v%1 > %2 THEN v%3 := v%1 + 1; END_IF;").arg(l % 20).arg(l).arg((l + 1) % 20);
        lines << QStringLiteral("wanted := 1;");
        routines.append(Dict{{"routine_id", r + 1}, {"name", QStringLiteral("R%1").arg(r)},
                             {"source", lines.join(u'\n')}, {"var_bindings", bindings}});
    }
    routines[4].as_dict().set(
        "auto_alarm_source",
        Dict{{"name", "Alarms"}, {"target_tag", tag_name(9)}, {"start_id", 1},
             {"alarms", List{Dict{{"id", 1}, {"message", "High"},
                                  {"conditions", List{Dict{{"type", "BOOL Tag"}, {"value", kWanted}, {"onoff", "ON"}},
                                                      Dict{{"type", "Raw ST"},
                                                           {"value", kWanted + QStringLiteral(" > 3")}}}}}}}});
    routines[5].as_dict().set("auto_analog_scale_source",
                              Dict{{"name", "Scale"},
                                   {"inputs", List{Dict{{"raw_tag", kWanted}, {"scaled_tag", tag_name(10)}}}}});
    doc.set(u"logic_routines", routines);
    List sequences;
    for (int q = 0; q < 40; ++q) {
        List steps;
        for (int n = 0; n < 25; ++n) {
            const QString a = tag_name((q * 25 + n) % tags_n());
            steps.append(Dict{
                {"step_number", n * 10},
                {"name", QStringLiteral("S%1").arg(n)},
                {"time_tag", QString()},
                {"transitions", List{Dict{{"terms", List{Dict{{"tag1", a}, {"tag2", "1"}}}}}}},
                {"on_activate", List{Dict{{"tag1", a}, {"tag2", "TRUE"}, {"raw_st", QString()}}}},
                {"while_active", List{Dict{{"raw_st", a + QStringLiteral(" := ") + a + QStringLiteral(" + 1;")}}}},
            });
        }
        if (q == 5)
            steps.append(Dict{{"step_number", 999}, {"on_activate", List{Dict{{"tag1", kWanted}}}}});
        Dict seq{{"sequence_id", q + 1}, {"name", QStringLiteral("Q%1").arg(q)}, {"steps", steps},
                 {"watch_tags", List{tag_name(q)}}};
        if (q == 6) {
            seq.set("start_condition", List{Dict{{"raw_st", QStringLiteral("NOT ") + kWanted}}});
            seq.set("step_overrides", List{Dict{{"trigger", List{Dict{{"tag1", kWanted}}}}, {"destination_step", 0}}});
        }
        sequences.append(seq);
    }
    doc.set(u"sequences", sequences);
    List ladders;
    for (int l = 0; l < 40; ++l) {
        List rungs;
        for (int r = 0; r < 100; ++r) {
            const int t = (l * 100 + r) % tags_n();
            rungs.append(Dict{
                {"condition", Dict{{"type", "series"},
                                   {"items", List{Dict{{"type", "contact"}, {"tag", tag_name(t)}},
                                                  Dict{{"type", "compare"}, {"tag1", tag_name(t + 1)}, {"tag2", "5"}}}}}},
                {"outputs", List{Dict{{"type", "coil"}, {"tag", tag_name((t + 2) % tags_n())}}}}});
        }
        if (l == 9)
            rungs.append(Dict{{"outputs", List{Dict{{"type", "coil"}, {"tag", kWanted}}}}});
        if (l == 10)
            rungs.append(Dict{{"condition", Dict{{"type", "raw"}, {"text", kWanted + QStringLiteral(" > 5")}}},
                              {"outputs", List{Dict{{"type", "coil"}, {"tag", tag_name(11)}}}}});
        Dict ladder{{"ladder_id", l + 1}, {"name", QStringLiteral("L%1").arg(l)}, {"rungs", rungs}};
        if (l == 11)
            ladder.set("auto_output_source",
                       Dict{{"name", "Outputs"},
                            {"system_tags", Dict{{"comm1", tag_name(12)}, {"comm2", ""}, {"comm3", ""},
                                                 {"auto_mode", kWanted}, {"man_mode", tag_name(13)}}},
                            {"rows", List{Dict{{"output", tag_name(14)}, {"man_cmd", tag_name(15)},
                                               {"man_cmd_enabled", true},
                                               {"extras", List{List{"auto", "AND",
                                                                    Dict{{"type", "contact"}, {"op", "XIC"},
                                                                         {"tag", kWanted}}}}}}}}});
        ladders.append(ladder);
    }
    doc.set(u"ladder_routines", ladders);
    List recipes;
    List logs;
    for (int i = 0; i < 50; ++i) {
        List listed;
        Dict descriptions;
        for (int k = 0; k < 40; ++k) {
            listed.append(tag_name((i * 40 + k) % tags_n()));
            descriptions.set(tag_name((i * 40 + k) % tags_n()), QStringLiteral("column %1").arg(k));
        }
        if (i == 11)
            listed.append(kWanted);
        recipes.append(Dict{{"recipe_id", i + 1}, {"name", QStringLiteral("Recipe%1").arg(i)}, {"tags", listed},
                            {"save_trigger_tag", tag_name(i)}, {"tag_descriptions", descriptions}});
        logs.append(Dict{{"data_log_id", i + 1}, {"name", QStringLiteral("Log%1").arg(i)}, {"tags", listed.deep_copy()},
                         {"log_trigger_tag", tag_name(i + 1)}, {"tag_descriptions", descriptions.deep_copy()},
                         {"tag_decimals", Dict{{tag_name(i), 2}}}});
    }
    doc.set(u"recipes", recipes);
    doc.set(u"data_logging_configs", logs);
    return doc;
}

// The baseline: every text of the records, tested for the name.
int substring_scan(const Value& v, const QString& name)
{
    if (v.is_string())
        return v.as_string().contains(name) ? 1 : 0;
    int n = 0;
    if (v.is_list()) {
        for (const Value& e : v.as_list())
            n += substring_scan(e, name);
    } else if (v.is_dict()) {
        for (const auto& [key, value] : v.as_dict())
            n += substring_scan(value, name);
    }
    return n;
}

// The single-pass baseline for many names: every text looked up whole in
// the set.
int set_scan(const Value& v, const QSet<QString>& names)
{
    if (v.is_string())
        return names.contains(v.as_string()) ? 1 : 0;
    int n = 0;
    if (v.is_list()) {
        for (const Value& e : v.as_list())
            n += set_scan(e, names);
    } else if (v.is_dict()) {
        for (const auto& [key, value] : v.as_dict())
            n += set_scan(value, names);
    }
    return n;
}

int set_scan_scope(const ReferenceScope& s, const QSet<QString>& names)
{
    int n = 0;
    for (const List* l : {&s.screens, &s.dialogs, &s.masters, &s.sequences, &s.logic_routines, &s.ladder_routines,
                          &s.recipes, &s.data_logging_configs, &s.data_transfers, &s.sql_cell_access, &s.reports,
                          &s.device_io_modules})
        n += set_scan(Value(*l), names);
    return n;
}

int scan_scope(const ReferenceScope& s, const QString& name)
{
    int n = 0;
    for (const List* l : {&s.screens, &s.dialogs, &s.masters, &s.sequences, &s.logic_routines, &s.ladder_routines,
                          &s.recipes, &s.data_logging_configs, &s.data_transfers, &s.sql_cell_access, &s.reports,
                          &s.device_io_modules})
        n += substring_scan(Value(*l), name);
    return n;
}

ReferenceScope copy_of(const ReferenceScope& s)
{
    ReferenceScope c = s;
    for (List* l : {&c.screens, &c.dialogs, &c.masters, &c.sequences, &c.logic_routines, &c.ladder_routines,
                    &c.recipes, &c.data_logging_configs, &c.data_transfers, &c.sql_cell_access, &c.reports,
                    &c.tags, &c.device_io_modules, &c.io_diagnosis_watch})
        *l = l->deep_copy();
    return c;
}

int rename_all(const ReferenceScope& s, const QString& o, const QString& n)
{
    return rename_screen_references(s.screens, o, n) + rename_dialog_references(s.dialogs, o, n) +
           rename_master_references(s.masters, o, n) + rename_sequence_references(s.sequences, o, n) +
           rename_routine_references(s.logic_routines, o, n) + rename_ladder_references(s.ladder_routines, o, n) +
           rename_recipe_references(s.recipes, o, n) + rename_data_logging_references(s.data_logging_configs, o, n) +
           rename_data_transfer_references(s.data_transfers, o, n) +
           rename_sql_cell_access_references(s.sql_cell_access, o, n) + rename_report_references(s.reports, o, n) +
           rename_device_references(s.device_io_modules, o, n);
}

struct Series {
    const char* name;
    std::vector<double> ms;
    double med() const { return median(ms); }
    void print() const
    {
        const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
        std::printf("  %-9s %9.2f ms  (min %.2f, max %.2f)\n", name, med(), *lo, *hi);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // --scale N: the project N times as large; --delete-only: only the
    // delete-safety rows and their baselines (the rest takes minutes at 10x).
    bool delete_only = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--scale" && i + 1 < argc)
            g_scale = std::max(1, QByteArray(argv[++i]).toInt());
        else if (QByteArray(argv[i]) == "--delete-only")
            delete_only = true;
    }
    ProjectDocument doc = generated();
    const ReferenceScope scope = reference_scope(doc);
    QStringList names50;
    for (int i = 0; i < 49; ++i)
        names50 << tag_name(i * 397 % tags_n());
    names50 << kWanted;
    QStringList names2000;
    for (int i = 0; i < 1999; ++i)
        names2000 << tag_name(i * 7 % tags_n());
    names2000 << kWanted;
    const QSet<QString> set50(names50.begin(), names50.end());
    const QSet<QString> set2000(names2000.begin(), names2000.end());
    ReferenceScanSource source;
    source.doc = &doc;
    source.extra_areas.push_back(&search_only_references);

    Series scan{"scan", {}}, search{"search", {}}, scan50{"scan50", {}}, del{"delete", {}}, copy{"copy", {}},
        rename{"rename", {}}, setscan{"setscan", {}}, del2000{"del2000", {}}, set2000s{"set2000", {}},
        extra2000{"extra2000", {}}, replace{"replace", {}}, device{"device", {}}, scan300{"scan300", {}},
        check{"check", {}}, check1by1{"check1by1", {}};
    int refused = 0, refused2000 = 0;
    // The delete-safety rows and their set-pass baselines, one round.
    const auto time_delete_rows = [&] {
        auto t0 = Clock::now();
        refused = int(find_tag_references(names50, source).size());
        del.ms.push_back(ms_since(t0));
        t0 = Clock::now();
        hmi::bench::clobber(reinterpret_cast<void*>(std::intptr_t(set_scan_scope(scope, set50))));
        setscan.ms.push_back(ms_since(t0));
        t0 = Clock::now();
        refused2000 = int(find_tag_references(names2000, source).size());
        del2000.ms.push_back(ms_since(t0));
        t0 = Clock::now();
        hmi::bench::clobber(reinterpret_cast<void*>(std::intptr_t(set_scan_scope(scope, set2000))));
        set2000s.ms.push_back(ms_since(t0));
    };
    if (delete_only) {
        for (int round = 0; round < kRounds; ++round)
            time_delete_rows();
        std::printf("xref_bench --delete-only: %d screens x %d widgets, %d tags, %d routines x %d lines; %d rounds\n",
                    screens_n(), kWidgets, tags_n(), routines_n(), kLines, kRounds);
        std::printf("  names refused %d of 50 and %d of 2000\n", refused, refused2000);
        for (const Series* s : {&setscan, &del, &set2000s, &del2000})
            s->print();
        std::printf("  delete / setscan       %.2fx\n", del.med() / setscan.med());
        std::printf("  del2000 / set2000      %.2fx (goal <= 3)\n", del2000.med() / set2000s.med());
        return 0;
    }
    // The device rename's trial, once: the renamed copy in a document of
    // its own, the rest of the project shared, as the commit holds it.
    const DeviceTagRenames device_renames = rename_device_tags(scope.tags, QStringLiteral("dev_00000001"),
                                                               QStringLiteral("PLC1"), QStringLiteral("Line A"));
    ProjectDocument trial;
    for (const auto& [key, value] : doc.members())
        trial.set(key, value);
    ReferenceScope trial_scope = deep_copy(reference_scope(trial));
    for (const auto& [old_name, new_name] : device_renames.mapping)
        rename_all_references(trial_scope, old_name, new_name);
    store_scope(trial, trial_scope);
    QStringList device_old;
    for (const auto& [old_name, new_name] : device_renames.mapping)
        device_old << old_name;
    const QSet<QString> device_old_set(device_old.begin(), device_old.end());
    ReferenceScanSource trial_source;
    trial_source.doc = &trial;
    trial_source.bit_of_tag_links = false;
    trial_source.extra_areas.push_back(&search_only_references);
    int check_rows = 0, check1by1_rows = 0;
    QStringList device_names;
    for (int i = 0; i < kDeviceTags; ++i)
        device_names << QStringLiteral("PLC1:") + tag_name(i);
    int replaced = 0, device_pairs = 0;
    int rows = 0, hits = 0, renamed = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        hits = scan_scope(scope, kWanted);
        scan.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        rows = int(find_all_references(scope, kWanted).size());
        search.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        for (const QString& n : names50)
            hmi::bench::clobber(reinterpret_cast<void*>(std::intptr_t(scan_scope(scope, n))));
        scan50.ms.push_back(ms_since(t0));

        time_delete_rows();

        t0 = Clock::now();
        {
            ReferenceCollector refs(set2000);
            search_only_references(doc, refs);
            hmi::bench::clobber(&refs);
        }
        extra2000.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        {
            ReferenceScope c = copy_of(scope);
            hmi::bench::clobber(&c);
        }
        copy.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        {
            const ReferenceScope c = copy_of(scope);
            renamed = rename_all(c, kWanted, QStringLiteral("Renamed_4242"));
        }
        rename.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        replaced = int(total_count(preview_replace_impact(scope, kWanted, tag_name(1))));
        replace.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        {
            const DeviceTagRenames r = rename_device_tags(scope.tags, QStringLiteral("dev_00000001"),
                                                          QStringLiteral("PLC1"), QStringLiteral("Line A"));
            device_pairs = int(r.mapping.size());
            hmi::bench::clobber(reinterpret_cast<void*>(std::intptr_t(total_count(preview_rename_batch(scope, r.mapping)))));
        }
        device.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        for (const QString& n : device_names)
            hmi::bench::clobber(reinterpret_cast<void*>(std::intptr_t(scan_scope(scope, n))));
        scan300.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        {
            check_rows = int(find_tag_references(device_old, trial_source).size());
            for (const QString& n : names_in_scope(trial_scope, device_old_set))
                check_rows += int(find_all_references(trial_scope, n).size());
        }
        check.ms.push_back(ms_since(t0));

        t0 = Clock::now();
        {
            check1by1_rows = int(find_tag_references(device_old, trial_source).size());
            for (const QString& n : device_old)
                check1by1_rows += int(find_all_references(trial_scope, n).size());
        }
        check1by1.ms.push_back(ms_since(t0));
    }
    std::printf("xref_bench: %d screens x %d widgets, %d tags, %d routines x %d lines; %d rounds\n", screens_n(),
                kWidgets, tags_n(), routines_n(), kLines, kRounds);
    std::printf("  rows found %d, texts holding the name %d, names refused %d of 50 and %d of 2000, places renamed %d\n",
                rows, hits, refused, refused2000, renamed);
    std::printf("  replace dry run changed %d places; device rename %d pairs\n", replaced, device_pairs);
    std::printf("  device rename check: %d left behind (one walk), %d (one search per name)\n", check_rows,
                check1by1_rows);
    for (const Series* s : {&scan, &search, &scan50, &setscan, &del, &set2000s, &del2000, &extra2000, &copy, &rename,
                            &replace, &scan300, &device, &check, &check1by1})
        s->print();
    std::printf("  search / scan          %.2fx (goal <= 3)\n", search.med() / scan.med());
    std::printf("  delete / scan50        %.2fx\n", del.med() / scan50.med());
    std::printf("  delete / setscan       %.2fx\n", del.med() / setscan.med());
    std::printf("  del2000 / set2000      %.2fx (goal <= 3)\n", del2000.med() / set2000s.med());
    std::printf("  extra2000 / set2000    %.2fx\n", extra2000.med() / set2000s.med());
    std::printf("  rename / (copy + scan) %.2fx (goal <= 1.5)\n", rename.med() / (copy.med() + scan.med()));
    std::printf("  replace / copy         %.2fx (goal <= 2)\n", replace.med() / copy.med());
    std::printf("  device / scan300       %.2fx (goal <= 2)\n", device.med() / scan300.med());
    std::printf("  check1by1 / check      %.2fx\n", check1by1.med() / check.med());
    return 0;
}

#include "logic/export/studio5000/rll_convert.h"

#include "core/pycompat.h"
#include "logic/stdlib/motion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace hmi::logic::studio5000 {

namespace {

template <std::size_t N>
bool one_of(const std::array<QStringView, N>& set, QStringView name)
{
    return std::find(set.begin(), set.end(), name) != set.end();
}

constexpr std::array<QStringView, 3> kCoilInstr{u"OTE", u"OTL", u"OTU"};
constexpr std::array<QStringView, 3> kTimerInstr{u"TON", u"TOF", u"TP"};
constexpr std::array<QStringView, 2> kCounterInstr{u"CTU", u"CTD"};
constexpr std::array<QStringView, 11> kMotionFields{
    u"Done", u"Busy", u"Active", u"CommandAborted", u"Error", u"ErrorID", u"Status", u"Q", u"ET", u"CV", u"InVelocity",
};

bool is_coil(QStringView n) { return one_of(kCoilInstr, n); }
bool is_timer(QStringView n) { return one_of(kTimerInstr, n); }
bool is_counter(QStringView n) { return one_of(kCounterInstr, n); }
bool is_motion(QStringView n) { return one_of(logic::stdlib::MOTION_FB_TYPES, n); }

QString compare_operator(QStringView instr)
{
    if (instr == u"EQU")
        return QStringLiteral("=");
    if (instr == u"NEQ")
        return QStringLiteral("<>");
    if (instr == u"LES")
        return QStringLiteral("<");
    if (instr == u"GRT")
        return QStringLiteral(">");
    if (instr == u"LEQ")
        return QStringLiteral("<=");
    if (instr == u"GEQ")
        return QStringLiteral(">=");
    return {};
}

QString arg_or_empty(const RungItem& item, qsizetype i) { return i < item.args.size() ? item.args[i] : QString(); }

QString rung_prefix(int rung_no) { return QStringLiteral("Rung %1: ").arg(rung_no); }

Dict raw_node(const QString& text) { return Dict{{"type", "raw"}, {"text", text}}; }

Dict convert_condition_item(const RungItem& item, const RllInstanceMap& instances, QStringList& warnings, int rung_no);

Dict series_node(const RungSeries& items, const RllInstanceMap& instances, QStringList& warnings, int rung_no)
{
    List converted;
    for (const RungItem& item : items)
        converted.append(convert_condition_item(item, instances, warnings, rung_no));
    return Dict{{"type", "series"}, {"items", converted}};
}

Dict convert_condition_item(const RungItem& item, const RllInstanceMap& instances, QStringList& warnings, int rung_no)
{
    if (!item.is_instr()) {
        List legs;
        for (const RungSeries& alt : item.alts)
            legs.append(series_node(alt, instances, warnings, rung_no));
        return Dict{{"type", "parallel"}, {"items", legs}};
    }
    const QString& name = item.name;
    const QString first = arg_or_empty(item, 0);
    if (name == u"XIC" || name == u"XIO") {
        const qsizetype dot = first.indexOf(u'.');
        if (dot >= 0 && instances.contains(first.left(dot))) {
            const QString instance = first.left(dot);
            if (name == u"XIC") {
                const QString field = first.mid(dot + 1);
                const QString fb_type = instances.value(instance);
                if (const std::optional<QString> read = fb_field_for_read(fb_type, field))
                    return Dict{{"type", "fb_bit"}, {"instance", instance}, {"field", *read}};
                warnings.append(rung_prefix(rung_no) + QStringLiteral("XIC(%1) reads '%2.%3', not one of this engine's "
                                                                      "own supported read fields for a ")
                                                           .arg(first, instance, field) +
                                fb_type +
                                QStringLiteral(" -- imported as a Raw ST condition term instead; rebuild by hand if "
                                               "this field is needed."));
                return raw_node(QStringLiteral("XIC(") + first + u')');
            }
            warnings.append(rung_prefix(rung_no) + QStringLiteral("XIO(") + first +
                            QStringLiteral(") -- a negated read of this routine's own FB instance -- has no Ladder "
                                           "Designer fb_bit equivalent (fb_bit is a plain, un-negated read) -- "
                                           "imported as a Raw ST condition term instead."));
            return raw_node(QStringLiteral("XIO(") + first + u')');
        }
        return Dict{{"type", "contact"}, {"op", name}, {"tag", first}, {"instance", ""}};
    }
    if (name == u"OSR" || name == u"OSF") {
        warnings.append(rung_prefix(rung_no) + name + u'(' + first +
                        QStringLiteral(") imported with no CLK tag -- Studio 5000's own ") + name +
                        QStringLiteral(" instruction has only the storage-bit argument ('") + first +
                        QStringLiteral("'), not a separate CLK-source tag -- set this contact's tag by hand in "
                                       "Ladder Designer."));
        return Dict{{"type", "contact"}, {"op", name}, {"tag", ""}, {"instance", first}};
    }
    if (const QString opr = compare_operator(name); !opr.isEmpty())
        return Dict{{"type", "compare"}, {"opr", opr}, {"tag1", first}, {"tag2", arg_or_empty(item, 1)}};
    const QString text = name + u'(' + item.args.join(u',') + u')';
    warnings.append(rung_prefix(rung_no) + QStringLiteral("condition instruction '") + text +
                    QStringLiteral("' has no direct Ladder Designer equivalent -- imported as a Raw ST condition "
                                   "term; rebuild by hand if this needs to be a real contact/compare."));
    return raw_node(text);
}

// The preset of a timer or counter leaf: the tag data's, else the legacy
// second argument, else 0 with a warning.
std::int64_t preset_for(const RungItem& leaf, const QString& instance, const RllPresetMap& presets,
                        QStringList& warnings, int rung_no)
{
    if (const auto it = presets.constFind(instance); it != presets.constEnd())
        return *it;
    if (leaf.args.size() >= 2) {
        if (const std::optional<std::int64_t> v = read_preset_number(leaf.args[1]))
            return *v;
    }
    warnings.append(rung_prefix(rung_no) + leaf.name + u'(' + instance +
                    QStringLiteral(") -- no Preset found (checked the tag database's PRE member and the legacy "
                                   "3-argument RLL form) -- imported with Preset=0, set it by hand."));
    return 0;
}

Dict convert_output_leaf(const RungItem& leaf, const RllPresetMap& presets, QStringList& warnings, int rung_no)
{
    const QString instance = arg_or_empty(leaf, 0);
    if (is_coil(leaf.name))
        return Dict{{"type", "coil"}, {"op", leaf.name}, {"tag", instance}};
    if (is_timer(leaf.name)) {
        const std::int64_t preset = preset_for(leaf, instance, presets, warnings, rung_no);
        return Dict{{"type", "timer"}, {"fb_type", leaf.name}, {"instance", instance}, {"preset_ms", preset}};
    }
    if (is_counter(leaf.name)) {
        const std::int64_t preset = preset_for(leaf, instance, presets, warnings, rung_no);
        return Dict{{"type", "counter"}, {"fb_type", leaf.name}, {"instance", instance},
                    {"preset", preset},     {"reset_condition", Value()}, {"acc_tag", ""}};
    }
    warnings.append(rung_prefix(rung_no) + QStringLiteral("motion instruction ") + leaf.name + u'(' + instance +
                    QStringLiteral(") imported with instance/axis only -- position/velocity/acceleration/deceleration "
                                   "and the axis's own member tags aren't recoverable from RLL text -- re-enter them "
                                   "by hand."));
    return Dict{{"type", "motion"},       {"fb_type", leaf.name},   {"instance", instance},
                {"axis_name", arg_or_empty(leaf, 1)}, {"axis_tags", Dict()}, {"position", ""},
                {"velocity", ""},         {"acceleration", ""},     {"deceleration", ""}};
}

}  // namespace

bool is_output_leaf(const RungItem& item)
{
    return item.is_instr() && (is_coil(item.name) || is_timer(item.name) || is_counter(item.name) || is_motion(item.name));
}

bool branch_is_pure_output(const std::vector<RungSeries>& alts)
{
    if (alts.empty())
        return false;
    return std::all_of(alts.begin(), alts.end(),
                       [](const RungSeries& alt) { return alt.size() == 1 && is_output_leaf(alt.front()); });
}

ConditionAndOutputs split_condition_and_outputs(const RungSeries& top_items)
{
    ConditionAndOutputs out;
    out.condition = top_items;
    RungSeries reversed;
    while (!out.condition.empty()) {
        const RungItem& last = out.condition.back();
        if (is_output_leaf(last)) {
            reversed.push_back(last);
        } else if (!last.is_instr() && branch_is_pure_output(last.alts)) {
            for (auto it = last.alts.rbegin(); it != last.alts.rend(); ++it)
                reversed.push_back(it->front());
        } else {
            break;
        }
        out.condition.pop_back();
    }
    out.outputs.assign(reversed.rbegin(), reversed.rend());
    return out;
}

RllInstanceMap instance_map(const std::vector<RungSeries>& all_top_items)
{
    RllInstanceMap map;
    for (const RungSeries& top : all_top_items) {
        for (const RungItem& leaf : split_condition_and_outputs(top).outputs) {
            if (!leaf.args.isEmpty())
                map.insert(leaf.args.front(), leaf.name);
        }
    }
    return map;
}

std::optional<QString> fb_field_for_read(const QString& fb_type, const QString& field)
{
    const QString upper = field.toUpper();
    if (is_timer(fb_type)) {
        if (upper == u"DN" || upper == u"Q")
            return QStringLiteral("Q");
        if (upper == u"ACC" || upper == u"ET")
            return QStringLiteral("ET");
        return std::nullopt;
    }
    if (is_counter(fb_type)) {
        if (upper == u"DN" || upper == u"Q")
            return QStringLiteral("Q");
        if (upper == u"ACC" || upper == u"CV")
            return QStringLiteral("CV");
        return std::nullopt;
    }
    if (is_motion(fb_type)) {
        for (const QStringView f : kMotionFields) {
            if (f.compare(field, Qt::CaseInsensitive) == 0)
                return f.toString();
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> read_preset_number(QStringView text)
{
    const std::optional<double> v = parse_py_float(text);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return float_to_int(*v);
}

QString sanitize_comment(QStringView text)
{
    QString out;
    bool in_space = false;
    const QList<uint> cps = text.toUcs4();
    for (const uint u : cps) {
        const char32_t c = u;
        if (is_py_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space && !out.isEmpty())
            out += u' ';
        in_space = false;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

Value convert_rung(int rung_no, const QString& comment, const QString& text, const RllInstanceMap& instances,
                   const RllPresetMap& presets, QStringList& warnings)
{
    RungSeries top;
    try {
        top = parse_rung_text(text);
    } catch (const RungParseError& e) {
        warnings.append(rung_prefix(rung_no) + QStringLiteral("could not parse this rung's logic (") + e.message() +
                        QStringLiteral(") -- imported with an empty condition and the original text as a Raw ST "
                                       "output placeholder; rebuild by hand."));
        return Dict{{"comment", comment},
                    {"condition", Dict{{"type", "series"}, {"items", List()}}},
                    {"outputs", List{Dict{{"type", "raw_st"}, {"text", py_strip(text)}}}}};
    }
    const ConditionAndOutputs split = split_condition_and_outputs(top);
    const Dict condition = series_node(split.condition, instances, warnings, rung_no);
    List outputs;
    for (const RungItem& leaf : split.outputs)
        outputs.append(convert_output_leaf(leaf, presets, warnings, rung_no));
    if (outputs.empty())
        warnings.append(rung_prefix(rung_no) +
                        QStringLiteral("no recognizable output instruction found at the end of this rung -- imported "
                                       "with an empty outputs list; add the intended coil/timer/counter output by "
                                       "hand."));
    return Dict{{"comment", comment}, {"condition", condition}, {"outputs", outputs}};
}

}  // namespace hmi::logic::studio5000

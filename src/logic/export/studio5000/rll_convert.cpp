#include "logic/export/studio5000/rll_convert.h"

#include "comms/logix/l5x_reader.h"

#include "core/pycompat.h"
#include "logic/stdlib/motion.h"

#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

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

// An item and every instruction inside it, in branches too.
template <typename Visit>
void for_each_instr_of(const RungItem& item, const Visit& visit)
{
    if (item.is_instr()) {
        visit(item);
        return;
    }
    for (const RungSeries& alt : item.alts)
        for (const RungItem& i : alt)
            for_each_instr_of(i, visit);
}

QString compare_operator(QStringView instr)
{
    for (const CompareInstruction& c : kCompareInstructions) {
        if (c.instr == instr)
            return c.opr.toString();
    }
    return {};
}

QString arg_or_empty(const RungItem& item, qsizetype i) { return i < item.args.size() ? item.args[i] : QString(); }

QString rung_prefix(int rung_no) { return QStringLiteral("Rung %1: ").arg(rung_no); }

Dict raw_node(const QString& text) { return Dict{{u"type"_s, u"raw"_s}, {u"text"_s, text}}; }

// A text as a note of Structured Text, "(* text *)", which no delimiter
// inside it ends early.
QString st_note(const QString& text)
{
    QString note = text;
    note.replace(u"(*"_s, u"( *"_s).replace(u"*)"_s, u"* )"_s);
    return u"(* "_s + note + u" *)"_s;
}

// The term of an instruction the soft PLC cannot run as written: FALSE, so
// that the rest of its rung does not run and the routine still loads and
// runs every other rung, with the instruction's text in a note for whoever
// rebuilds the rung (a note names no tag).
Dict unconverted_node(const QString& text) { return raw_node(u"FALSE "_s + st_note(text)); }

const QString kUnconverted = u"imported as a FALSE term (its text in a note), so the rest of the rung does not run"_s;


Dict convert_condition_item(const RungItem& item, const RllInstanceMap& instances, QStringList& warnings, int rung_no,
                            const ExportForms* forms);

// A rising one-shot whose storage bit no first-run rung of the routine
// clears: the controller's prescan sets it, so a tag already true on the
// first scan gives no edge there. Warned, naming the one-shot's rung.
void warn_uncleared_storage(const ExportForms& forms, int rung_no, const ExportForms::Edge& e, const QString& output,
                            const QString& imported_as, QStringList& warnings)
{
    if (e.op != u"OSR" || forms.cleared.contains(e.storage.toCaseFolded()))
        return;
    warnings.append(rung_prefix(rung_no) + QStringLiteral("OSR(") + e.storage + u',' + output + QStringLiteral(") on ")
                    + e.tag
                    + QStringLiteral(": the controller's prescan sets its storage bit, so it gives no edge for a tag "
                                     "already true on the first scan, which no rung of this routine clears; ")
                    + imported_as + QStringLiteral(" -- check the rung."));
}

// "XIC(T.TT)NEQ(T.ACC,0)" on an off-delay timer T: how the export writes a
// read of its elapsed time, which the soft PLC has at 0 again once it timed
// out.
bool is_off_delay_elapsed_read(const RungSeries& items, std::size_t k, const RllInstanceMap& instances)
{
    if (k + 1 >= items.size() || !items[k].is_instr() || !items[k + 1].is_instr() || items[k].name != u"XIC"
        || items[k + 1].name != u"NEQ" || items[k].args.size() != 1 || items[k + 1].args.size() != 2)
        return false;
    const QString& tt = items[k].args[0];
    if (!tt.endsWith(u".TT") || instances.value(tt.chopped(3)) != u"TOF")
        return false;
    return items[k + 1].args[0] == tt.chopped(3) + QStringLiteral(".ACC") && items[k + 1].args[1] == u"0";
}

// The instance of `name`, or (with `forms`) of its name in other letter
// case, which the controller reads as the same (its names know no letter
// case): the import names it as the routine declares it.
RllInstanceMap::const_iterator find_instance(const RllInstanceMap& instances, const QString& name,
                                             const ExportForms* forms)
{
    const auto exact = instances.constFind(name);
    if (exact != instances.cend() || !forms)
        return exact;
    const auto declared = forms->folded_instances.constFind(name.toCaseFolded());
    return declared == forms->folded_instances.cend() ? instances.cend() : instances.constFind(*declared);
}

// "T.ACC" (or another member) of a timer or counter of `instances`: the
// instance and the member; none for any other operand.
std::optional<std::pair<QString, QString>> block_member(const QString& operand, const RllInstanceMap& instances,
                                                        const ExportForms* forms)
{
    const qsizetype dot = operand.indexOf(u'.');
    if (dot <= 0 || operand.indexOf(u'.', dot + 1) >= 0 || operand.contains(u'['))
        return std::nullopt;
    const auto found = find_instance(instances, operand.left(dot), forms);
    if (found == instances.cend() || !(is_timer(*found) || is_counter(*found)))
        return std::nullopt;
    return std::pair{found.key(), operand.mid(dot + 1)};
}

// The soft PLC's block of `instance` that the instruction `type` runs, and
// that this ladder's reads of it read where `type` is its type in the
// instance map.
QString soft_block(const QString& instance, const QString& type, const ExportForms* forms)
{
    if (forms && !forms->renamed_blocks.isEmpty())
        if (const auto it = forms->renamed_blocks.constFind(instance); it != forms->renamed_blocks.cend())
            if (const auto b = it->constFind(type); b != it->cend())
                return *b;
    return instance;
}

// An up/down counter's ACC as the soft PLC reads it: the count of its CTU's
// block less that of its CTD's.
QString up_down_count(const QString& instance, const ExportForms& forms)
{
    return u'(' + instance + u".CV - "_s + soft_block(instance, u"CTD"_s, &forms) + u".CV)"_s;
}

// `term` of the rung's instruction `text`, which reads the soft PLC's
// blocks `blocks` (block, type): where another ladder runs one, or it is an
// up/down counter's (`always`), the term names them in its blocks_read, so
// that the routine declares them and loads with or without the ladders that
// run them; a read of another ladder's block is warned of.
Dict reading_blocks(Dict term, const std::vector<std::pair<QString, QString>>& blocks, const QString& text,
                    const ExportForms* forms, QStringList& warnings, int rung_no, bool always = false)
{
    if (!forms)
        return term;
    Dict read;
    bool warned = false;  // once for the read
    for (const auto& [block, type] : blocks) {
        const auto e = forms->run_elsewhere.constFind(block);
        if (e == forms->run_elsewhere.cend() && !always)
            continue;
        read.set(block, Value(type));
        if (e != forms->run_elsewhere.cend() && !std::exchange(warned, true))
            warnings.append(rung_prefix(rung_no) + text + QStringLiteral(" reads the ") + e->what
                            + QStringLiteral(" that ladder '") + e->ladder
                            + QStringLiteral("' runs, not this one: imported as a read of that ladder's block ('")
                            + block
                            + QStringLiteral("'), which this ladder declares too; imported without that ladder, it "
                                             "reads as a block that nothing runs (its bits off, its time or count "
                                             "0), where the controller runs it -- import ladder '")
                            + e->ladder + QStringLiteral("' as well."));
    }
    if (!read.empty())
        term.set(u"blocks_read"_s, Value(read));
    return term;
}

// The blocks an up/down counter's reads read: its CTU's and its CTD's.
std::vector<std::pair<QString, QString>> up_down_blocks(const QString& instance, const ExportForms& forms)
{
    return {{instance, u"CTU"_s}, {soft_block(instance, u"CTD"_s, &forms), u"CTU"_s}};
}

// A compare whose operands name a timer's or counter's members, as the free
// term the soft PLC reads them by ("GRT(T1.ACC,100)" as "T1.ET > 100");
// none when no operand is such a member. A member with no such reading
// (PRE, EN, TT, ...) is warned of and the term keeps the instruction's
// text; so is an off-delay's ACC, which the soft PLC has at 0 again once
// it timed out, read without its TT (`tt_checked`: the TT contact stands
// right before it, as the export writes it).
std::optional<Dict> compare_on_members(const RungItem& item, const RllInstanceMap& instances, QStringList& warnings,
                                       int rung_no, const ExportForms* forms, bool tt_checked = false)
{
    const QString opr = compare_operator(item.name);
    if (opr.isEmpty() || item.args.size() != 2)
        return std::nullopt;
    QStringList terms;
    bool any = false;
    bool up_down = false;
    std::vector<std::pair<QString, QString>> blocks;
    for (const QString& a : item.args) {
        const auto member = block_member(a, instances, forms);
        if (!member) {
            terms.append(a);
            continue;
        }
        any = true;
        const QString& fb_type = instances.value(member->first);
        const std::optional<QString> read = fb_field_for_read(fb_type, member->second);
        if (forms && read == u"CV" && forms->up_down.contains(member->first)) {
            up_down = true;
            terms.append(up_down_count(member->first, *forms));
            const auto both = up_down_blocks(member->first, *forms);
            blocks.insert(blocks.end(), both.begin(), both.end());
            continue;
        }
        if (!read || *read == u"Q") {
            warnings.append(rung_prefix(rung_no) + item.name + u'(' + item.args.join(u',')
                            + QStringLiteral(") compares '") + a + QStringLiteral("', a member of the ") + fb_type
                            + QStringLiteral(" that the soft PLC's block has no number for -- ") + kUnconverted
                            + QStringLiteral("; rebuild it by hand."));
            return unconverted_node(item.name + u'(' + item.args.join(u',') + u')');
        }
        if (fb_type == u"TOF" && !tt_checked)
            warnings.append(rung_prefix(rung_no) + item.name + u'(' + item.args.join(u',')
                            + QStringLiteral(") compares the off-delay timer's ACC, which Studio 5000 keeps at the "
                                             "preset once the delay has run out, where the soft PLC's elapsed time "
                                             "(ET) it is imported as is 0 again -- check the rung, or compare only "
                                             "while the timer's TT is set."));
        const QString block = soft_block(member->first, fb_type, forms);
        blocks.emplace_back(block, fb_type);
        terms.append(block + u'.' + *read);
    }
    if (!any)
        return std::nullopt;
    return reading_blocks(raw_node(terms[0] + u' ' + opr + u' ' + terms[1]), blocks,
                          item.name + u'(' + item.args.join(u',') + u')', forms, warnings, rung_no, up_down);
}

// Whether a compare of `acc` with a number holds with `acc` at 0; none
// when it compares no number with `acc`.
std::optional<bool> holds_at_zero(const RungItem& cmp, const QString& acc)
{
    if (!cmp.is_instr() || cmp.args.size() != 2 || compare_operator(cmp.name).isEmpty())
        return std::nullopt;
    const int i = cmp.args[0] == acc ? 0 : cmp.args[1] == acc ? 1 : -1;
    if (i < 0)
        return std::nullopt;
    const std::optional<double> n = parse_py_float(cmp.args[1 - i]);
    if (!n)
        return std::nullopt;
    const double a = i == 0 ? 0.0 : *n;
    const double b = i == 0 ? *n : 0.0;
    const QString& op = cmp.name;
    return op == u"EQU" ? a == b : op == u"NEQ" ? a != b : op == u"LES" ? a < b : op == u"LEQ" ? a <= b
         : op == u"GRT" ? a > b : a >= b;
}

// "XIC(T.TT)" and a compare of T.ACC with a number on an off-delay timer
// T: how the export writes a compare of its elapsed time that does not
// hold at 0. One that holds at 0 is not the soft PLC's compare of the
// elapsed time (0 again once timed out, where TT is off): it is read
// item by item and warned of.
bool is_off_delay_elapsed_compare(const RungSeries& items, std::size_t k, const RllInstanceMap& instances)
{
    if (k + 1 >= items.size() || !items[k].is_instr() || !items[k + 1].is_instr() || items[k].name != u"XIC"
        || items[k].args.size() != 1 || items[k + 1].args.size() != 2 || compare_operator(items[k + 1].name).isEmpty())
        return false;
    const QString& tt = items[k].args[0];
    if (!tt.endsWith(u".TT") || instances.value(tt.chopped(3)) != u"TOF")
        return false;
    const QString acc = tt.chopped(3) + QStringLiteral(".ACC");
    return holds_at_zero(items[k + 1], acc) == false;
}

// Condition items [begin, end) of a series, converted.
List convert_series(const RungSeries& items, std::size_t begin, std::size_t end, const RllInstanceMap& instances,
                    QStringList& warnings, int rung_no, const ExportForms* forms)
{
    List converted;
    for (std::size_t k = begin; k < end; ++k) {
        if (k + 1 < end && is_off_delay_elapsed_read(items, k, instances)) {
            const QString block = soft_block(items[k].args[0].chopped(3), u"TOF"_s, forms);
            converted.append(reading_blocks(
                Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, block}, {u"field"_s, u"ET"_s}}, {{block, u"TOF"_s}},
                items[k].name + u'(' + items[k].args.join(u',') + u')', forms, warnings, rung_no));
            ++k;
            continue;
        }
        if (k + 1 < end && is_off_delay_elapsed_compare(items, k, instances)) {
            converted.append(*compare_on_members(items[k + 1], instances, warnings, rung_no, forms, true));
            ++k;
            continue;
        }
        converted.append(convert_condition_item(items[k], instances, warnings, rung_no, forms));
    }
    return converted;
}

Dict series_node(const RungSeries& items, const RllInstanceMap& instances, QStringList& warnings, int rung_no,
                 const ExportForms* forms)
{
    return Dict{{u"type"_s, u"series"_s},
                {u"items"_s, convert_series(items, 0, items.size(), instances, warnings, rung_no, forms)}};
}

Dict convert_condition_item(const RungItem& item, const RllInstanceMap& instances, QStringList& warnings, int rung_no,
                            const ExportForms* forms)
{
    if (!item.is_instr() && item.alts.size() == 2 && item.alts[0].size() == 1 && item.alts[1].size() == 1
        && item.alts[0][0].is_instr() && item.alts[0][0].name == u"XIO" && item.alts[0][0].args.size() == 1
        && item.alts[0][0].args[0].endsWith(u".TT")
        && instances.value(item.alts[0][0].args[0].chopped(3)) == u"TOF" && item.alts[1][0].is_instr()
        && holds_at_zero(item.alts[1][0], item.alts[0][0].args[0].chopped(3) + QStringLiteral(".ACC")) == true) {
        if (std::optional<Dict> term = compare_on_members(item.alts[1][0], instances, warnings, rung_no, forms, true))
            return *term;
    }
    if (!item.is_instr()) {
        List legs;
        for (const RungSeries& alt : item.alts)
            legs.append(series_node(alt, instances, warnings, rung_no, forms));
        return Dict{{u"type"_s, u"parallel"_s}, {u"items"_s, legs}};
    }
    const QString& name = item.name;
    const QString first = arg_or_empty(item, 0);
    // The output bit of an edge contact's one-shot: the contact again, in
    // the rung right after the one-shot's, at the first read there that no
    // earlier one-shot on the bit took.
    if (name == u"XIC" && forms) {
        if (const auto it = forms->edges.constFind(first); it != forms->edges.cend()) {
            const ExportForms::Edge* last = nullptr;
            for (const ExportForms::Edge& e : *it)
                if (e.reader == std::size_t(rung_no - 1) && !e.placed) {
                    last = &e;
                    break;
                }
            if (!last)
                return Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, first}, {u"field"_s, u"Q"_s}};
            last->placed = true;
            warn_uncleared_storage(*forms, int(last->rung) + 1, *last, first,
                                   QStringLiteral("imported as the edge contact, which the soft PLC fires there"),
                                   warnings);
            return Dict{{u"type"_s, u"contact"_s}, {u"op"_s, last->op}, {u"tag"_s, last->tag}, {u"instance"_s, first}};
        }
    }
    if ((name == u"XIC" || name == u"XIO") && first.compare(u"S:FS", Qt::CaseInsensitive) == 0) {
        warnings.append(rung_prefix(rung_no) + name + u'(' + first
                        + QStringLiteral(") reads the controller's first-scan bit -- imported as a contact on the "
                                         "runtime's _First_Scan_Bit, which the runtime raises once as Run mode "
                                         "starts, on its own system data tick rather than for the logic's whole "
                                         "first scan: check that the rung sees it, or move its work into the "
                                         "STARTUP routine."));
        return Dict{{u"type"_s, u"contact"_s}, {u"op"_s, name}, {u"tag"_s, u"_First_Scan_Bit"_s}, {u"instance"_s, QString()}};
    }
    if (name == u"XIC" || name == u"XIO") {
        const qsizetype dot = first.indexOf(u'.');
        const auto found = dot >= 0 ? find_instance(instances, first.left(dot), forms) : instances.constEnd();
        if (found != instances.constEnd()) {
            const QString& instance = found.key();
            const QString text = name + u'(' + first + u')';
            // An up/down counter's done bit: the controller's, its count at
            // or above its preset.
            if (forms && forms->up_down.contains(instance)
                && fb_field_for_read(found.value(), first.mid(dot + 1)) == u"Q")
                return reading_blocks(raw_node(up_down_count(instance, *forms) + (name == u"XIC" ? u" >= "_s : u" < "_s)
                                               + QString::number(forms->up_down.value(instance))),
                                      up_down_blocks(instance, *forms), text, forms, warnings, rung_no, true);
            const QString block = soft_block(instance, found.value(), forms);
            if (name == u"XIC") {
                const QString field = first.mid(dot + 1);
                const QString& fb_type = found.value();
                if (const std::optional<QString> read = fb_field_for_read(fb_type, field))
                    return reading_blocks(Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, block}, {u"field"_s, *read}},
                                          {{block, fb_type}}, text, forms, warnings, rung_no);
                warnings.append(rung_prefix(rung_no) +
                                QStringLiteral("XIC(%1) reads '%2.%3', not one of this engine's "
                                               "own supported read fields for a ")
                                    .arg(first, instance, field) +
                                fb_type + QStringLiteral(" -- ") + kUnconverted +
                                QStringLiteral("; rebuild by hand if this field is needed."));
                return unconverted_node(QStringLiteral("XIC(") + first + u')');
            }
            if (fb_field_for_read(found.value(), first.mid(dot + 1)) == u"Q")
                return reading_blocks(raw_node(QStringLiteral("NOT ") + block + QStringLiteral(".Q")),
                                      {{block, found.value()}}, text, forms, warnings, rung_no);
            warnings.append(rung_prefix(rung_no) + QStringLiteral("XIO(") + first +
                            QStringLiteral(") -- a negated read of this routine's own FB instance -- has no Ladder "
                                           "Designer fb_bit equivalent (fb_bit is a plain, un-negated read) -- ") +
                            kUnconverted + u'.');
            return unconverted_node(QStringLiteral("XIO(") + first + u')');
        }
        return Dict{{u"type"_s, u"contact"_s}, {u"op"_s, name}, {u"tag"_s, first}, {u"instance"_s, QString()}};
    }
    // A one-shot that append_parsed_rung could not import by its meaning
    // (nor the one-shot rung forms): no contact of the designer takes the
    // edge of a rung condition, and an edge contact with no tag does not
    // load, which would stop the whole routine. A FALSE term keeps the rest
    // of the routine running.
    if ((name == u"OSR" || name == u"OSF") && item.args.size() >= 2) {
        const QString output = arg_or_empty(item, 1);
        warnings.append(rung_prefix(rung_no) + name + u'(' + item.args.join(u',')
                        + QStringLiteral(") sets its output bit '") + output
                        + QStringLiteral("' on an edge of the rung condition before it, not of one tag, which this "
                                         "rung's form leaves no way to import by its meaning -- imported as a FALSE "
                                         "term, so the rest of the rung does not run; give the one-shot a rung of "
                                         "its own with one contact ahead of it, or rebuild the rung by hand."));
        return raw_node(u"FALSE"_s);
    }
    if (name == u"OSR" || name == u"OSF") {
        warnings.append(rung_prefix(rung_no) + name + u'(' + first +
                        QStringLiteral(") has one operand -- a one-operand ") + name +
                        QStringLiteral(" is not an instruction Studio 5000 takes (its OSR and OSF take a storage bit "
                                       "and an output bit, and make the edge of the rung condition before them), so "
                                       "the rung names no tag to take the edge of -- imported as a FALSE term, so "
                                       "the rest of the rung does not run; rebuild the edge by hand in Ladder "
                                       "Designer."));
        return raw_node(u"FALSE"_s);
    }
    if (name == u"ONS") {
        warnings.append(rung_prefix(rung_no) + name + u'(' + item.args.join(u',')
                        + QStringLiteral(") passes the rung condition on for the scan it rises, which this rung's "
                                         "form leaves no way to import by its meaning -- imported as a FALSE term, "
                                         "so the rest of the rung does not run; give it a rung whose outputs write "
                                         "nothing its condition reads, or rebuild the rung by hand."));
        return raw_node(u"FALSE"_s);
    }
    // "NEQ(<timer or counter>.ACC,0)" is how the export writes a read of
    // the elapsed time or count as a condition.
    if (name == u"NEQ" && arg_or_empty(item, 1) == u"0" && first.endsWith(u".ACC")) {
        const auto found = find_instance(instances, first.chopped(4), forms);
        if (found != instances.constEnd() && !(forms && forms->up_down.contains(found.key()))) {
            if (const std::optional<QString> read = fb_field_for_read(found.value(), u"ACC"_s)) {
                const QString block = soft_block(found.key(), found.value(), forms);
                return reading_blocks(Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, block}, {u"field"_s, *read}},
                                      {{block, found.value()}}, name + u'(' + item.args.join(u',') + u')', forms,
                                      warnings, rung_no);
            }
        }
    }
    if (std::optional<Dict> term = compare_on_members(item, instances, warnings, rung_no, forms))
        return *term;
    if (const QString opr = compare_operator(name); !opr.isEmpty())
        return Dict{{u"type"_s, u"compare"_s}, {u"opr"_s, opr}, {u"tag1"_s, first}, {u"tag2"_s, arg_or_empty(item, 1)}};
    // NOP passes the rung condition on.
    if (name == u"NOP" && item.args.isEmpty())
        return raw_node(u"TRUE"_s);
    const QString text = name + u'(' + item.args.join(u',') + u')';
    warnings.append(rung_prefix(rung_no) + QStringLiteral("condition instruction '") + text +
                    QStringLiteral("' has no direct Ladder Designer equivalent -- ") + kUnconverted +
                    QStringLiteral("; rebuild it by hand."));
    return unconverted_node(text);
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
        return Dict{{u"type"_s, u"coil"_s}, {u"op"_s, leaf.name}, {u"tag"_s, instance}};
    if (is_timer(leaf.name)) {
        const std::int64_t preset = preset_for(leaf, instance, presets, warnings, rung_no);
        return Dict{
            {u"type"_s, u"timer"_s}, {u"fb_type"_s, leaf.name}, {u"instance"_s, instance}, {u"preset_ms"_s, preset}};
    }
    if (is_counter(leaf.name)) {
        const std::int64_t preset = preset_for(leaf, instance, presets, warnings, rung_no);
        return Dict{{u"type"_s, u"counter"_s}, {u"fb_type"_s, leaf.name},       {u"instance"_s, instance},
                    {u"preset"_s, preset},     {u"reset_condition"_s, Value()}, {u"acc_tag"_s, QString()}};
    }
    warnings.append(rung_prefix(rung_no) + QStringLiteral("motion instruction ") + leaf.name + u'(' + instance +
                    QStringLiteral(") imported with instance/axis only -- position/velocity/acceleration/deceleration "
                                   "and the axis's own member tags aren't recoverable from RLL text -- re-enter them "
                                   "by hand."));
    return Dict{{u"type"_s, u"motion"_s},      {u"fb_type"_s, leaf.name},
                {u"instance"_s, instance},     {u"axis_name"_s, arg_or_empty(leaf, 1)},
                {u"axis_tags"_s, Dict()},      {u"position"_s, QString()},
                {u"velocity"_s, QString()},    {u"acceleration"_s, QString()},
                {u"deceleration"_s, QString()}};
}

bool is_output_leaf(const RungItem& item)
{
    return item.is_instr() &&
           (is_coil(item.name) || is_timer(item.name) || is_counter(item.name) || is_motion(item.name));
}

// Every alternative is exactly one output leaf (and there is at least one).
bool branch_is_pure_output(const std::vector<RungSeries>& alts)
{
    if (alts.empty())
        return false;
    return std::all_of(alts.begin(), alts.end(),
                       [](const RungSeries& alt) { return alt.size() == 1 && is_output_leaf(alt.front()); });
}

// "MOV(<counter>.ACC,<tag>)" right behind that counter's instruction: the
// copy of its count into its accumulator tag.
bool is_accumulator_copy(const RungItem& item, const RungItem& before)
{
    return item.is_instr() && item.name == u"MOV" && item.args.size() == 2 && before.is_instr()
        && is_counter(before.name) && !before.args.isEmpty() && item.args[0] == before.args[0] + QStringLiteral(".ACC");
}

// The number of condition items before the trailing run of outputs, and the
// output leaves of that run in written order (a counter's accumulator copy
// after its counter).
std::size_t split_point(const RungSeries& top, std::vector<const RungItem*>& outputs)
{
    std::size_t end = top.size();
    std::vector<const RungItem*> reversed;
    while (end > 0) {
        const RungItem& last = top[end - 1];
        if (end >= 2 && is_accumulator_copy(last, top[end - 2])) {
            reversed.push_back(&last);
            reversed.push_back(&top[end - 2]);
            --end;
        } else if (is_output_leaf(last)) {
            reversed.push_back(&last);
        } else if (!last.is_instr() && branch_is_pure_output(last.alts)) {
            for (auto it = last.alts.rbegin(); it != last.alts.rend(); ++it)
                reversed.push_back(&it->front());
        } else {
            break;
        }
        --end;
    }
    outputs.assign(reversed.rbegin(), reversed.rend());
    return end;
}

// Defined below.
void add_roots(const RungSeries& items, std::size_t begin, std::size_t end, QSet<QString>& roots);
bool only_reads(const RungSeries& items, std::size_t begin, std::size_t end);
void add_written_roots(const RungSeries& items, QSet<QString>& roots);
bool first_run_shaped(const RungSeries& items);

// The most instructions a rung's legs' records may repeat of its head.
constexpr std::size_t kMaxLegCopies = 4096;

// Whether a rung "C [L1 outputs1, L2 outputs2, ...]", whose last item is a
// branch with conditions ahead of outputs in its legs, is read as the rungs
// the controller runs, "C L1 outputs1", "C L2 outputs2", ...: its legs run
// in turn on the one condition C, so C may be read again for each only
// where it merely reads and no leg but the last writes what C reads. A rung
// whose copies of C would be many times its own size is read as it stands.
bool splits_into_legs(const RungSeries& items)
{
    if (items.empty() || items.back().is_instr() || items.back().alts.size() < 2
        || branch_is_pure_output(items.back().alts) || first_run_shaped(items))
        return false;
    const std::size_t head = items.size() - 1;
    if (!only_reads(items, 0, head))
        return false;
    std::size_t head_size = 0;
    for (std::size_t k = 0; k < head; ++k)
        for_each_instr_of(items[k], [&](const RungItem&) { ++head_size; });
    const std::vector<RungSeries>& legs = items.back().alts;
    if ((head_size + 1) * legs.size() > kMaxLegCopies)
        return false;
    QSet<QString> read_by_head, written;
    add_roots(items, 0, head, read_by_head);
    for (std::size_t j = 0; j + 1 < legs.size(); ++j)
        add_written_roots(legs[j], written);
    return !read_by_head.intersects(written);
}

// The root of a tag operand ("C1" of "C1.ACC", "V" of "V[2]"); empty for a
// number.
QStringView operand_root(QStringView a)
{
    if (!starts_as_name(a))
        return {};
    qsizetype stop = 0;
    while (stop < a.size() && a[stop] != u'.' && a[stop] != u'[')
        ++stop;
    return a.left(stop);
}

// Whether an operand of items [begin, end), in branches too, has `root` as
// its root, in any letter case (the controller's names know none).
bool reads_root(const RungSeries& items, std::size_t begin, std::size_t end, QStringView root)
{
    for (std::size_t k = begin; k < end; ++k) {
        const RungItem& i = items[k];
        for (const RungSeries& alt : i.alts)
            if (reads_root(alt, 0, alt.size(), root))
                return true;
        // Most roots differ in length, which ends the comparison first.
        for (const QString& a : i.args)
            if (const QStringView r = operand_root(a);
                r.size() == root.size() && r.compare(root, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// The controller gives every output of a rung the one condition it
// evaluated; the soft PLC evaluates the condition again for each output.
// Where an output other than the last writes what the condition reads, the
// outputs after it may run otherwise: warned, naming the first such output
// (a counter and its accumulator copy are one output).
void warn_outputs_after_a_read_written(const RungSeries& items, std::size_t end,
                                       const std::vector<const RungItem*>& leaves, QStringList& warnings, int rung_no)
{
    for (std::size_t j = 0; j + 1 < leaves.size(); ++j) {
        if (leaves[j + 1]->name == u"MOV")
            continue;  // the copy after its counter, of the same output
        const RungItem& leaf = *leaves[j];
        const QString written = arg_or_empty(leaf, leaf.name == u"MOV" ? 1 : 0);
        if (const QStringView root = operand_root(written); root.isEmpty() || !reads_root(items, 0, end, root))
            continue;
        warnings.append(rung_prefix(rung_no) + leaf.name + u'(' + leaf.args.join(u',') + QStringLiteral(") writes '")
                        + written
                        + QStringLiteral("', which this rung's condition reads: the controller gives every output of "
                                         "the rung the one condition it evaluated, where the soft PLC evaluates the "
                                         "condition again for each output, so the outputs after it may run "
                                         "otherwise -- check the rung, or give them the condition as it was before "
                                         "this output wrote."));
        return;
    }
}

}  // namespace

RllInstanceMap instance_map(const RungBlocks& blocks)
{
    // The table is made with room for every output first: grown as it
    // fills, it would move all its entries each time it doubles.
    qsizetype all = 0;
    for (const auto& rung : blocks)
        all += qsizetype(rung.size());
    RllInstanceMap map;
    map.reserve(all);
    for (const auto& rung : blocks)
        for (const auto& [instance, instr] : rung)
            map.insert(instance, instr);
    return map;
}

RllInstanceMap instance_map(const std::vector<ParsedRung>& rungs)
{
    return instance_map(rung_blocks(rungs));
}

RllBlockRuns named_block_runs(const std::vector<ParsedRung>& rungs)
{
    RllBlockRuns out;
    for (const ParsedRung& r : rungs)
        if (r.ok)
            for_each_instr(r.items, [&](const RungItem& i) {
                if (i.args.isEmpty() || !(is_timer(i.name) || is_counter(i.name)))
                    return;
                QStringList& kinds = out[i.args.front()];
                if (!kinds.contains(i.name))
                    kinds.append(i.name);
            });
    return out;
}

RllBlockRuns block_runs(const RungBlocks& blocks)
{
    RllBlockRuns out;
    for (const auto& rung : blocks)
        for (const auto& [instance, instr] : rung)
            if (is_timer(instr) || is_counter(instr)) {
                QStringList& kinds = out[instance];
                if (!kinds.contains(instr))
                    kinds.append(instr);
            }
    return out;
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
    out.reserve(text.size());
    bool in_space = false;
    for (const QChar c : text) {
        // No surrogate is white space, so the UTF-16 units can be tested
        // one by one.
        if (is_py_space(c.unicode())) {
            in_space = true;
            continue;
        }
        if (in_space && !out.isEmpty())
            out += u' ';
        in_space = false;
        out += c;
    }
    return out;
}

namespace {

// Whether an operand of the rung items names `bit` (in any letter case, or
// a member or element of it).
bool names_bit(const RungSeries& items, const QString& bit)
{
    for (const RungItem& i : items) {
        if (!i.is_instr()) {
            for (const RungSeries& alt : i.alts)
                if (names_bit(alt, bit))
                    return true;
            continue;
        }
        for (const QString& a : i.args)
            if (a.compare(bit, Qt::CaseInsensitive) == 0
                || (a.size() > bit.size() && (a[bit.size()] == u'.' || a[bit.size()] == u'[')
                    && a.startsWith(bit, Qt::CaseInsensitive)))
                return true;
    }
    return false;
}

// The one-shot of a rung of the export's one-shot shape,
// "XIC(tag)OSR(storage,output);" (or OSF); none for any other rung.
const RungItem* one_shot_of(const RungSeries& items)
{
    if (items.size() != 2 || !items[0].is_instr() || items[0].name != u"XIC" || items[0].args.size() != 1
        || !items[1].is_instr() || (items[1].name != u"OSR" && items[1].name != u"OSF") || items[1].args.size() != 2)
        return nullptr;
    return &items[1];
}

const RungItem* one_shot_of(const ParsedRung& rung)
{
    return rung.ok ? one_shot_of(rung.items) : nullptr;
}

// Every one-shot rung's reader: the rung right after its run of one-shot
// rungs; and what each reader reads by XIC, counted per bit. Both are made
// once for the routine, so that a long run of one-shot rungs is walked once
// and its reader read once, not once for each of its one-shots.
class OneShotReaders {
public:
    explicit OneShotReaders(const std::vector<ParsedRung>& rungs) : rungs_(rungs), reader_(rungs.size())
    {
        std::size_t next = rungs.size();
        for (std::size_t k = rungs.size(); k-- > 0;) {
            reader_[k] = next;
            if (!one_shot_of(rungs[k]))
                next = k;
        }
    }
    // The reader of the one-shot rung `k`; rungs.size() when none follows.
    std::size_t reader(std::size_t k) const { return reader_[k]; }
    // How many times the rung `reader` reads `bit` (as written) with an XIC.
    std::size_t reads(std::size_t reader, const QString& bit)
    {
        if (reader >= rungs_.size() || !rungs_[reader].ok)
            return 0;
        auto counts = counts_.find(reader);
        if (counts == counts_.end()) {
            counts = counts_.insert(reader, {});
            count_reads(rungs_[reader].items, *counts);
        }
        return counts->value(bit);
    }

private:
    static void count_reads(const RungSeries& items, QHash<QString, std::size_t>& counts)
    {
        for (const RungItem& i : items) {
            if (!i.is_instr()) {
                for (const RungSeries& alt : i.alts)
                    count_reads(alt, counts);
            } else if (i.name == u"XIC" && i.args.size() == 1) {
                ++counts[i.args[0]];
            }
        }
    }
    const std::vector<ParsedRung>& rungs_;
    std::vector<std::size_t> reader_;
    QHash<std::size_t, QHash<QString, std::size_t>> counts_;
};

// The export's one-shot rungs, settled once the first-run rungs are known:
// the one-shots whose bits the routine and the rest of the document use as
// the export does are its edge contacts, each placed at a read of its
// output bit in the rung right after its run of one-shot rungs (the first
// ones of a run that reads the bit fewer times than it has one-shots on it
// are rungs of their edge contact alone); every other one is the
// controller's own, read by its meaning.
void settle_one_shots(ExportForms& forms, const std::vector<ParsedRung>& rungs, const std::vector<char>& clear_rungs,
                      const OneShotBitsElsewhere& elsewhere)
{
    const std::size_t first_clear =
        std::size_t(std::find(clear_rungs.begin(), clear_rungs.end(), char(1)) - clear_rungs.begin());
    // What the rungs ahead of the first first-run rung name (their one-shot
    // rungs apart), folded: each operand and each tag or member it is part
    // of ("a", "a.b" and "a.b[2]" of "A.B[2]"), gathered once, the first
    // time a one-shot asks, so that a file of many one-shots is read once
    // and not once per one-shot.
    QSet<QString> named_early;
    bool named_early_read = false;
    const auto read_early = [&](const QString& storage) {
        const QString folded = storage.toCaseFolded();
        if (elsewhere.named.contains(folded))
            return true;
        if (!named_early_read) {
            named_early_read = true;
            for (std::size_t j = 0; j < first_clear && j < rungs.size(); ++j) {
                if (!rungs[j].ok || one_shot_of(rungs[j]))
                    continue;
                for_each_instr(rungs[j].items, [&](const RungItem& i) {
                    for (const QString& a : i.args) {
                        const QString f = a.toCaseFolded();
                        for (qsizetype c = 1; c < f.size(); ++c)
                            if (f[c] == u'.' || f[c] == u'[')
                                named_early.insert(f.left(c));
                        named_early.insert(f);
                    }
                });
            }
        }
        return named_early.contains(folded);
    };
    QSet<QString> unproven = one_shot_bits_used_otherwise(rungs, clear_rungs, elsewhere.foreign);
    unproven.unite(elsewhere.used_otherwise);
    OneShotReaders readers(rungs);
    for (auto it = forms.edges.begin(); it != forms.edges.end();) {
        std::vector<ExportForms::Edge>& shots = *it;
        const bool proven = !unproven.contains(it.key().toCaseFolded())
            && std::none_of(shots.begin(), shots.end(),
                            [&](const ExportForms::Edge& e) { return unproven.contains(e.storage.toCaseFolded()); });
        if (!proven) {
            for (const ExportForms::Edge& e : shots) {
                forms.folded[e.rung] = 0;
                forms.native_shots.insert(e.rung, {it.key(), e});
                if (read_early(e.storage))
                    forms.storage_read_early.insert(e.storage.toCaseFolded());
            }
            it = forms.edges.erase(it);
            continue;
        }
        std::vector<ExportForms::Edge> kept;
        for (std::size_t n = 0; n < shots.size();) {
            const std::size_t reader = readers.reader(shots[n].rung);
            std::size_t group_end = n + 1;  // the one-shots on the bit ahead of that reader
            while (group_end < shots.size() && shots[group_end].rung < reader)
                ++group_end;
            const std::size_t reads = readers.reads(reader, it.key());
            const std::size_t placed = std::min(reads, group_end - n);
            for (std::size_t m = n; m < group_end; ++m) {
                shots[m].reader = reader;
                if (m + placed >= group_end) {
                    kept.push_back(shots[m]);
                } else {
                    forms.folded[shots[m].rung] = 0;
                    forms.lone_edges.insert(shots[m].rung, {it.key(), shots[m]});
                }
            }
            n = group_end;
        }
        if (kept.empty()) {
            it = forms.edges.erase(it);
        } else {
            shots = std::move(kept);
            ++it;
        }
    }
}

}  // namespace

std::vector<OneShotPair> one_shot_pairs(const std::vector<ParsedRung>& rungs)
{
    std::vector<OneShotPair> pairs;
    for (const ParsedRung& rung : rungs)
        if (const RungItem* shot = one_shot_of(rung))
            pairs.push_back({shot->name, shot->args[0], shot->args[1]});
    return pairs;
}

namespace {

// The forms of the first scan's rung that clears what the prescan set:
// "XIC(S:FS)OTU(..).." and the guarded "[XIO(guard)OTU(..)..,OTE(guard)]",
// which clears once from the prescan on (an older export has "XIC(S:FS)"
// ahead of it).
struct FirstRunForm {
    enum Kind { None, FirstScan, Guarded } kind = None;
    QString guard;  // of the guarded form
    // Whether it runs only while S:FS is on: the plain form, and the
    // guarded one with "XIC(S:FS)" ahead.
    bool on_first_scan = false;
};

FirstRunForm first_run_form(const RungSeries& items)
{
    if (items.empty())
        return {};
    const auto instr = [](const RungItem& item, QStringView name) {
        return item.is_instr() && item.name == name && item.args.size() == 1;
    };
    const bool on_first_scan = instr(items[0], u"XIC") && items[0].args[0].compare(u"S:FS", Qt::CaseInsensitive) == 0;
    if (on_first_scan && items.size() >= 2
        && std::all_of(items.begin() + 1, items.end(), [&](const RungItem& i) { return instr(i, u"OTU"); }))
        return {FirstRunForm::FirstScan, {}, true};
    const std::size_t at = on_first_scan ? 1 : 0;
    if (items.size() != at + 1 || items[at].is_instr() || items[at].alts.size() != 2)
        return {};
    const RungSeries& clears = items[at].alts[0];
    const RungSeries& set = items[at].alts[1];
    if (clears.size() >= 2 && instr(clears[0], u"XIO") && set.size() == 1 && instr(set[0], u"OTE")
        && set[0].args[0] == clears[0].args[0]
        && std::all_of(clears.begin() + 1, clears.end(), [&](const RungItem& i) { return instr(i, u"OTU"); }))
        return {FirstRunForm::Guarded, set[0].args[0], on_first_scan};
    return {};
}

FirstRunForm first_run_form(const ParsedRung& rung)
{
    return rung.ok ? first_run_form(rung.items) : FirstRunForm{};
}

bool first_run_shaped(const RungSeries& items)
{
    return first_run_form(items).kind != FirstRunForm::None;
}

}  // namespace

bool has_first_run_shape(const ParsedRung& rung)
{
    return first_run_form(rung).kind != FirstRunForm::None;
}

QSet<QString> one_shot_bits_used_otherwise(const std::vector<ParsedRung>& rungs, const std::vector<char>& clear_rungs,
                                           const std::vector<OneShotPair>& foreign)
{
    // Every one-shot's bits, the other routine's and this one's: output
    // (folded) -> its one-shot, storage (folded) -> output (folded).
    QHash<QString, OneShotPair> pairs;
    QHash<QString, QString> storage_of;
    QSet<QString> own;  // outputs (folded) this routine has a one-shot rung on
    QSet<QString> unproven;
    const auto refuse = [&](const QString& output) {
        unproven.insert(output);
        if (const auto p = pairs.constFind(output); p != pairs.cend())
            unproven.insert(p->storage.toCaseFolded());
    };
    const auto enter = [&](const OneShotPair& here) {
        const QString output = here.output.toCaseFolded();
        const QString storage = here.storage.toCaseFolded();
        const auto known = pairs.constFind(output);
        if (known == pairs.cend()) {
            pairs.insert(output, here);
        } else if (known->op != here.op || known->storage != here.storage || known->output != here.output) {
            // One output bit, two storage bits or kinds (or spellings):
            // two one-shots, no one edge block.
            refuse(output);
            unproven.insert(storage);
        }
        if (const auto other = storage_of.constFind(storage); other != storage_of.cend() && *other != output) {
            refuse(*other);
            refuse(output);
        }
        storage_of.insert(storage, output);
        // The export's one-shot bits are BOOL tags of their own. A member
        // or an element ("F.O", "A[1]") is a bit of a larger tag, which any
        // instruction on that tag writes or reads whole.
        const auto plain = [](const QString& bit) { return !bit.contains(u'.') && !bit.contains(u'['); };
        if (storage == output || !plain(here.output) || !plain(here.storage)) {
            refuse(output);
            unproven.insert(storage);
        }
    };
    for (const OneShotPair& pair : foreign)
        enter(pair);
    for (const ParsedRung& rung : rungs)
        if (const RungItem* shot = one_shot_of(rung)) {
            own.insert(shot->args[1].toCaseFolded());
            enter({shot->name, shot->args[0], shot->args[1]});
        }
    if (pairs.isEmpty())
        return unproven;
    // The pair whose bit an operand names, by its output (folded).
    const auto pair_named = [&](const QString& operand) -> QString {
        const QString root = folded_operand_root(operand);
        if (pairs.contains(root))
            return root;
        return storage_of.value(root);
    };
    OneShotReaders readers(rungs);
    for (std::size_t k = 0; k < rungs.size(); ++k) {
        if (!rungs[k].ok)
            continue;
        if (const RungItem* shot = one_shot_of(rungs[k])) {
            const QString output = shot->args[1].toCaseFolded();
            // The edge's input is none of the one-shots' bits, which the
            // one-shot rungs between it and its reader write.
            if (const QString named = pair_named(rungs[k].items[0].args[0]); !named.isEmpty()) {
                refuse(named);
                refuse(output);
            }
            // Its reader reads the output bit.
            if (readers.reads(readers.reader(k), shot->args[1]) == 0)
                refuse(output);
            continue;
        }
        const bool clears = k < clear_rungs.size() && clear_rungs[k];
        for_each_instr(rungs[k].items, [&](const RungItem& i) {
            for (const QString& a : i.args) {
                const QString named = pair_named(a);
                if (named.isEmpty())
                    continue;
                const OneShotPair& pair = pairs[named];
                const bool read_of_output = i.name == u"XIC" && i.args.size() == 1 && a == pair.output
                    && own.contains(named);
                const bool cleared = clears && i.name == u"OTU" && i.args.size() == 1
                    && folded_operand_root(a) == pair.storage.toCaseFolded() && a.compare(pair.storage, Qt::CaseInsensitive) == 0;
                if (!read_of_output && !cleared)
                    refuse(named);
            }
        });
    }
    return unproven;
}

void name_members_as_declared(std::vector<ParsedRung>& rungs, const RllInstanceMap& instances)
{
    // Looked up by a hash of the folded name, made without a folded copy:
    // every operand with a member is looked up, and most name no block.
    using comms::logix::folded_name_hash;
    QMultiHash<std::size_t, QString> folded;  // hash of the folded name -> as declared
    for (auto it = instances.cbegin(); it != instances.cend(); ++it)
        if (is_timer(*it) || is_counter(*it))
            folded.insert(folded_name_hash(it.key()), it.key());
    const auto is_upper = [](QStringView s) {
        return std::none_of(s.begin(), s.end(), [](QChar c) { return c.isLower(); });
    };
    const auto visit = [&](auto& self, RungSeries& items) -> void {
        for (RungItem& i : items) {
            for (RungSeries& alt : i.alts)
                self(self, alt);
            for (QString& a : i.args) {
                const qsizetype dot = a.indexOf(u'.');
                if (dot <= 0 || a.indexOf(u'.', dot + 1) >= 0 || a.contains(u'['))
                    continue;
                const QStringView root = QStringView(a).left(dot);
                const std::size_t h = folded_name_hash(root);
                for (auto it = folded.constFind(h); it != folded.cend() && it.key() == h; ++it) {
                    if (it->compare(root, Qt::CaseInsensitive) != 0)
                        continue;
                    if (*it != root || !is_upper(QStringView(a).mid(dot + 1)))
                        a = *it + u'.' + a.mid(dot + 1).toUpper();
                    break;
                }
            }
        }
    };
    for (ParsedRung& r : rungs)
        visit(visit, r.items);
}

std::optional<QString> plain_number(QStringView text, bool* beyond_dint)
{
    if (beyond_dint)
        *beyond_dint = false;
    QStringView t = text.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t[0] == u'+' || t[0] == u'-')) {
        negative = t[0] == u'-';
        t = t.mid(1);
    }
    if (t.isEmpty())
        return std::nullopt;
    // Digits of `radix` with "_" between them, as an unsigned number; none
    // past 64 bits.
    const auto digits = [](QStringView d, int radix) -> std::optional<std::uint64_t> {
        if (d.isEmpty() || d.front() == u'_' || d.back() == u'_')
            return std::nullopt;
        std::uint64_t v = 0;
        for (const QChar c : d) {
            if (c == u'_')
                continue;
            const char16_t u = c.unicode();
            const int digit = u >= u'0' && u <= u'9' ? u - u'0'
                : u >= u'a' && u <= u'f'             ? u - u'a' + 10
                : u >= u'A' && u <= u'F'             ? u - u'A' + 10
                                                     : 99;
            if (digit >= radix || v > (UINT64_MAX - std::uint64_t(digit)) / std::uint64_t(radix))
                return std::nullopt;
            v = v * std::uint64_t(radix) + std::uint64_t(digit);
        }
        return v;
    };
    const auto integer_text = [&](std::uint64_t v) {
        return (negative && v != 0 ? u"-"_s : QString()) + QString::number(v);
    };
    if (const qsizetype hash = t.indexOf(u'#'); hash >= 0) {
        const QStringView radix = t.left(hash);
        const int r = radix == u"2" ? 2 : radix == u"8" ? 8 : radix == u"16" ? 16 : 0;
        const std::optional<std::uint64_t> v = r ? digits(t.mid(hash + 1), r) : std::nullopt;
        if (!v)
            return std::nullopt;
        if (*v > 0xFFFFFFFFull) {
            if (beyond_dint)
                *beyond_dint = true;
            return integer_text(*v);
        }
        // The bits of a DINT: the top one is the sign.
        const std::int64_t dint = std::int64_t(std::int32_t(std::uint32_t(*v)));
        return QString::number(negative ? -dint : dint);
    }
    // A decimal number: digits (with "_"), a fraction, an exponent.
    qsizetype i = 0;
    while (i < t.size() && (t[i].isDigit() || t[i] == u'_') && t[i].unicode() < 0x80)
        ++i;
    const QStringView whole = t.left(i);
    QStringView fraction;
    bool point = false;
    if (i < t.size() && t[i] == u'.') {
        point = true;
        const qsizetype start = ++i;
        while (i < t.size() && (t[i].isDigit() || t[i] == u'_') && t[i].unicode() < 0x80)
            ++i;
        fraction = t.mid(start, i - start);
    }
    QStringView exponent;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        const qsizetype start = ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        while (i < t.size() && t[i].unicode() >= u'0' && t[i].unicode() <= u'9')
            ++i;
        exponent = t.mid(start, i - start);
        if (exponent.isEmpty() || exponent == u"+" || exponent == u"-")
            return std::nullopt;
    }
    if (i != t.size() || (whole.isEmpty() && fraction.isEmpty()))
        return std::nullopt;
    // "_" stands only between digits.
    const auto spaced = [](QStringView d) { return !d.isEmpty() && (d.front() == u'_' || d.back() == u'_'); };
    if (spaced(whole) || spaced(fraction))
        return std::nullopt;
    if (!point && exponent.isEmpty()) {
        const std::optional<std::uint64_t> v = digits(whole, 10);
        if (v)
            return integer_text(*v);
        // Beyond 64 bits: as plain digits, which the records read as a number.
        QString plain = whole.toString().remove(u'_');
        return (negative ? u"-"_s : QString()) + plain;
    }
    QString number = (whole.isEmpty() ? u"0"_s : whole.toString()) + u'.'
        + (fraction.isEmpty() ? u"0"_s : fraction.toString());
    number.remove(u'_');
    if (!exponent.isEmpty())
        number += u'e' + exponent.toString();
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    // The shortest digits that read back as the value, written without an
    // exponent and with a fraction: a REAL.
    QString out;
    for (int precision = 0; precision <= 40; ++precision) {
        out = QString::number(std::fabs(v), 'f', precision);
        if (out.toDouble() == std::fabs(v))
            break;
    }
    if (!out.contains(u'.'))
        out += u".0"_s;
    return (negative && v != 0 ? u"-"_s : QString()) + out;
}

QStringList write_numbers_plainly(std::vector<ParsedRung>& rungs)
{
    // "-?digits" or "-?digits.digits", told without a pattern: most
    // numbers of a file are written so.
    const auto plain = [](const QString& a) {
        qsizetype i = a.startsWith(u'-') ? 1 : 0;
        const qsizetype start = i;
        while (i < a.size() && a[i] >= u'0' && a[i] <= u'9')
            ++i;
        if (i == start)
            return false;
        if (i < a.size() && a[i] == u'.') {
            const qsizetype fraction = ++i;
            while (i < a.size() && a[i] >= u'0' && a[i] <= u'9')
                ++i;
            if (i == fraction)
                return false;
        }
        return i == a.size();
    };
    QStringList warnings;
    for (std::size_t k = 0; k < rungs.size(); ++k) {
        if (!rungs[k].ok)
            continue;
        const auto visit = [&](auto& self, RungSeries& items) -> void {
            for (RungItem& i : items) {
                for (RungSeries& alt : i.alts)
                    self(self, alt);
                for (QString& a : i.args) {
                    // A tag begins with a letter or "_": most operands are
                    // left at their first character.
                    if (a.isEmpty() || starts_as_name(a) || plain(a))
                        continue;
                    bool beyond = false;
                    const std::optional<QString> number = plain_number(a, &beyond);
                    if (!number)
                        continue;
                    if (beyond)
                        warnings.append(rung_prefix(int(k) + 1) + i.name + u'(' + i.args.join(u',')
                                        + QStringLiteral(") has the number '") + a
                                        + QStringLiteral("', of more than the 32 bits of a DINT -- imported as its "
                                                         "whole value, ")
                                        + *number + QStringLiteral("; check what the controller reads it as."));
                    a = *number;
                }
            }
        };
        visit(visit, rungs[k].items);
    }
    return warnings;
}

ExportForms read_export_forms(const std::vector<ParsedRung>& rungs, const RllInstanceMap& instances,
                              const QSet<QString>& document_storage, const QSet<QString>& named_elsewhere,
                              const OneShotBitsElsewhere& one_shot_bits_elsewhere,
                              const QSet<QString>& written_elsewhere, bool runs_on_first_scan,
                              const QSet<QString>& up_down)
{
    ExportForms forms;
    forms.folded.assign(rungs.size(), 0);
    const auto instr = [](const RungItem& item, QStringView name, qsizetype args) {
        return item.is_instr() && item.name == name && item.args.size() == args;
    };
    // The last counter rung, its counter and the instruction that runs it.
    struct LastCounter {
        std::size_t rung;
        QString counter, instr;
    };
    std::optional<LastCounter> last_counter;
    QSet<QString> exported_ctd;  // count-downs the export's two rungs follow
    std::vector<std::size_t> first_scan;  // rungs of "XIC(S:FS)OTU(..)..."
    // Rungs of the guarded form "[XIO(guard)OTU(..)..,OTE(guard)]", with or
    // without "XIC(S:FS)" ahead: the branch and its guard.
    std::vector<std::pair<std::size_t, QString>> guarded;
    for (std::size_t k = 0; k < rungs.size(); ++k) {
        const RungSeries& items = rungs[k].items;
        if (!rungs[k].ok)
            continue;
        // The first scan's rung that clears what the prescan set, once the
        // one-shots are known. The export writes it first: anywhere else a
        // counter or one-shot of an earlier rung has run with the prescan's
        // bit already, and the rung is logic of the routine.
        // On S:FS it clears only in a ladder that runs on the controller's
        // first scan: a ladder first called later finds S:FS off, and its
        // counters and one-shots keep what the prescan set.
        if (k == 0) {
            FirstRunForm first = first_run_form(rungs[k]);
            if (first.kind != FirstRunForm::None && first.on_first_scan && !runs_on_first_scan) {
                forms.first_scan_kept = true;
            } else if (first.kind == FirstRunForm::FirstScan) {
                first_scan.push_back(k);
                forms.first_rung_on_first_scan = true;
                continue;
            } else if (first.kind == FirstRunForm::Guarded) {
                guarded.emplace_back(k, std::move(first.guard));
                forms.first_rung_on_first_scan = first.on_first_scan;
                continue;
            }
        }
        if (const RungItem* shot = one_shot_of(rungs[k])) {
            forms.edges[shot->args[1]].push_back({shot->name, items[0].args[0], shot->args[0], k});
            forms.folded[k] = 1;
            continue;
        }
        if (last_counter && items.size() == 1 && instr(items[0], u"MOV", 2)
            && items[0].args[0] == last_counter->counter + QStringLiteral(".ACC")) {
            forms.acc_tags.push_back({last_counter->rung, {last_counter->counter, items[0].args[1]}});
            forms.folded[k] = 1;
            // A counter output has one accumulator tag: a second copy is a
            // rung of the routine's.
            last_counter.reset();
            continue;
        }
        if (last_counter && items.size() == 2 && last_counter->instr == u"CTD") {
            const QString acc = last_counter->counter + QStringLiteral(".ACC");
            const bool clamp = instr(items[0], u"LES", 2) && items[0].args == QStringList{acc, u"0"_s}
                && instr(items[1], u"CLR", 1) && items[1].args[0] == acc;
            const bool done = instr(items[0], u"LEQ", 2) && items[0].args == QStringList{acc, u"0"_s}
                && instr(items[1], u"OTE", 1) && items[1].args[0] == last_counter->counter + QStringLiteral(".DN");
            if (clamp || done) {
                forms.folded[k] = 1;
                exported_ctd.insert(last_counter->counter);
                continue;
            }
        }
        last_counter.reset();
        // A count-down of the rung, wherever it stands: only those its
        // conversion runs are read as native, among its outputs.
        for_each_instr(items, [&](const RungItem& i) {
            if (i.name == u"CTD" && !i.args.isEmpty() && !up_down.contains(i.args[0]))
                forms.native_ctd.insert(i.args[0]);
        });
        std::vector<const RungItem*> leaves;
        split_point(items, leaves);
        // An up/down counter's count is no block's: a copy of it is a rung
        // of the routine's.
        if (!leaves.empty() && is_counter(leaves.back()->name) && !leaves.back()->args.isEmpty()
            && !up_down.contains(leaves.back()->args[0]))
            last_counter = LastCounter{k, leaves.back()->args[0], leaves.back()->name};
    }
    forms.native_ctd.subtract(exported_ctd);
    // Only the export's: each bit cleared a counter's CU or CD or a
    // one-shot's storage bit (the guarded form's of every ladder of the
    // document). A rung of the user's own that clears other bits on the
    // first scan is logic of the routine and stays.
    QSet<QString> storage = document_storage;
    for (const std::vector<ExportForms::Edge>& shots : std::as_const(forms.edges))
        for (const ExportForms::Edge& e : shots)
            storage.insert(e.storage);
    // And the routine's one-shots inside a rung, which the prescan sets as
    // well.
    for (const ParsedRung& rung : rungs)
        if (rung.ok)
            for_each_instr(rung.items, [&](const RungItem& i) {
                if ((i.name == u"OSR" || i.name == u"OSF" || i.name == u"ONS") && !i.args.isEmpty())
                    storage.insert(i.args[0]);
            });
    const auto prescan_bit = [&](const QString& bit) {
        if (bit.endsWith(u".CU") || bit.endsWith(u".CD"))
            return is_counter(instances.value(bit.chopped(3)));
        return storage.contains(bit);
    };
    const auto fold = [&](std::size_t k, const RungSeries& clears, std::size_t from) {
        if (!std::all_of(clears.begin() + qsizetype(from), clears.end(),
                         [&](const RungItem& i) { return prescan_bit(i.args[0]); }))
            return false;
        forms.folded[k] = 1;
        for (auto i = clears.begin() + qsizetype(from); i != clears.end(); ++i)
            forms.cleared.insert(i->args[0].toCaseFolded());
        return true;
    };
    for (const std::size_t k : first_scan)
        if (std::none_of(rungs[k].items.begin() + 1, rungs[k].items.end(),
                         [&](const RungItem& i) { return written_elsewhere.contains(i.args[0].toCaseFolded()); }))
            fold(k, rungs[k].items, 1);
    // The export's guard is its own tag, which only its guard rungs name: a
    // bit that another rung reads or writes is the user's, and so is the rung.
    QHash<std::size_t, QString> guard_of_rung;
    for (const auto& [k, guard] : guarded)
        guard_of_rung.insert(k, guard);
    QHash<QString, bool> only_guards;  // folded guard -> whether only its guard rungs name it
    const auto only_guards_name = [&](const QString& guard) {
        const QString folded = guard.toCaseFolded();
        if (const auto known = only_guards.constFind(folded); known != only_guards.cend())
            return *known;
        bool only = !named_elsewhere.contains(folded);
        for (std::size_t j = 0; only && j < rungs.size(); ++j) {
            const auto g = guard_of_rung.constFind(j);
            const bool guard_rung = g != guard_of_rung.cend() && g->compare(guard, Qt::CaseInsensitive) == 0;
            if (!guard_rung && rungs[j].ok && names_bit(rungs[j].items, guard))
                only = false;
        }
        only_guards.insert(folded, only);
        return only;
    };
    for (const auto& [k, guard] : guarded) {
        const RungSeries& items = rungs[k].items;
        if (only_guards_name(guard) && fold(k, items.back().alts[0], 1))
            forms.guards.insert(guard);
    }
    std::vector<char> clear_rungs(rungs.size(), 0);
    for (const std::size_t k : first_scan)
        clear_rungs[k] = forms.folded[k];
    for (const auto& [k, guard] : guarded)
        clear_rungs[k] = forms.folded[k];
    settle_one_shots(forms, rungs, clear_rungs, one_shot_bits_elsewhere);
    return forms;
}

ParsedRung parse_rung(QStringView text)
{
    ParsedRung parsed;
    try {
        parsed.items = parse_rung_text(text);
    } catch (const RungParseError& e) {
        parsed.ok = false;
        parsed.error = e.message();
    }
    return parsed;
}

namespace {

// Whether the operand names one of the forms' idle blocks (or a member of
// one): most operands' roots are told apart by their hash alone.
bool is_idle_block(const ExportForms& forms, const QString& operand)
{
    const QStringView root = operand_root(operand);
    if (root.isEmpty() || !forms.idle_block_keys.contains(comms::logix::folded_name_hash(root)))
        return false;
    return forms.idle_blocks.contains(root.toString().toCaseFolded());
}

// The members of blocks that the soft PLC reads otherwise than the
// controller: of a TIMER or COUNTER that no rung of the file runs (the
// controller's hold what the file and its coils give them; the soft PLC has
// no block to read), and a coil on a member of a block a rung runs (the
// controller's coil writes the block's own bit, which the soft PLC's block
// keeps as its output). Each warned once for the rung, naming the operand.
void warn_block_members(const RungSeries& items, const RllInstanceMap& instances, const ExportForms& forms,
                        QStringList& warnings, int rung_no)
{
    QSet<QString> warned;
    for_each_instr(items, [&](const RungItem& i) {
        const bool coil = is_coil(i.name);
        // Most rungs name no idle block and most operands are no coil's.
        if (!coil && forms.idle_blocks.isEmpty())
            return;
        for (const QString& a : i.args) {
            if (warned.contains(a))
                continue;
            if (!forms.idle_blocks.isEmpty() && is_idle_block(forms, a)) {
                warned.insert(a);
                const QString root = operand_root(a).toString();
                if (const auto rto = forms.idle_retentive.constFind(root.toCaseFolded());
                    rto != forms.idle_retentive.cend()) {
                    warnings.append(rung_prefix(rung_no) + i.name + u'(' + i.args.join(u',')
                                    + QStringLiteral(") names '") + a + QStringLiteral("' of the TIMER '") + root
                                    + QStringLiteral("' that ladder '") + *rto
                                    + QStringLiteral("' times with an RTO, which the soft PLC has no block for -- "
                                                     "imported as a tag of that name of its own, which the rungs "
                                                     "that name it read and write alike; build the retentive "
                                                     "timer by hand."));
                    continue;
                }
                warnings.append(rung_prefix(rung_no) + i.name + u'(' + i.args.join(u',') + QStringLiteral(") names '")
                                + a
                                + QStringLiteral("' of a TIMER or COUNTER tag that no rung of the file runs among "
                                                 "its outputs (one in the middle of a rung comes in as no block), "
                                                 "whose members hold what the file and the coils on them give them -- "
                                                 "imported as a tag of that name of its own, which the rungs that "
                                                 "name it read and write alike; check its first value."));
                continue;
            }
            if (!coil || a.indexOf(u'.') <= 0)
                continue;
            const auto found = find_instance(instances, a.left(a.indexOf(u'.')), &forms);
            if (found == instances.cend() || !(is_timer(*found) || is_counter(*found)))
                continue;
            warned.insert(a);
            warnings.append(rung_prefix(rung_no) + i.name + u'(' + a + QStringLiteral(") writes '") + a
                            + QStringLiteral("', a member of the ") + *found
                            + QStringLiteral(" that a rung runs: the controller's coil writes the block's own bit, "
                                             "which the soft PLC's block keeps as its output -- imported as a coil "
                                             "on a tag of that name of its own, which no read of the block reads; "
                                             "rebuild it by hand."));
        }
    });
}

}  // namespace

Value convert_rung(int rung_no, const QString& comment, const QString& text, const RllInstanceMap& instances,
                   const RllPresetMap& presets, QStringList& warnings)
{
    return convert_parsed_rung(rung_no, comment, text, parse_rung(text), instances, presets, warnings);
}

Value convert_parsed_rung(int rung_no, const QString& comment, const QString& text, const ParsedRung& parsed,
                          const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                          const ExportForms* forms)
{
    if (!parsed.ok) {
        // The text as a note: as code it would stop the whole routine
        // loading.
        warnings.append(rung_prefix(rung_no) + QStringLiteral("could not parse this rung's logic (") + parsed.error +
                        QStringLiteral(") -- imported with an empty condition and the original text in a note of a "
                                       "Raw ST output placeholder, which does nothing; rebuild by hand."));
        return Dict{{u"comment"_s, comment},
                    {u"condition"_s, Dict{{u"type"_s, u"series"_s}, {u"items"_s, List()}}},
                    {u"outputs"_s, List{Dict{{u"type"_s, u"raw_st"_s}, {u"text"_s, st_note(py_strip(text))}}}}};
    }
    if (forms) {
        if (const auto lone = forms->lone_edges.constFind(std::size_t(rung_no - 1)); lone != forms->lone_edges.cend()) {
            const auto& [output, e] = *lone;
            warnings.append(rung_prefix(rung_no) + e.op + u'(' + e.storage + u',' + output + QStringLiteral(") on ")
                            + e.tag
                            + QStringLiteral(" is an edge contact's rung of the export whose output bit no rung "
                                             "reads after it -- imported as a rung of that edge contact alone, with "
                                             "no outputs, which runs the edge block as the rung did."));
            warn_uncleared_storage(*forms, rung_no, e, output,
                                   QStringLiteral("imported as the edge contact, which the soft PLC fires there"),
                                   warnings);
            const Dict contact{{u"type"_s, u"contact"_s}, {u"op"_s, e.op}, {u"tag"_s, e.tag}, {u"instance"_s, output}};
            return Dict{{u"comment"_s, comment},
                        {u"condition"_s, Dict{{u"type"_s, u"series"_s}, {u"items"_s, List{contact}}}},
                        {u"outputs"_s, List()}};
        }
    }
    if (forms && forms->first_scan_kept && rung_no == 1)
        warnings.append(rung_prefix(rung_no) + QString(text).simplified()
                        + QStringLiteral(" clears what the controller's prescan set only on the first scan (S:FS), "
                                         "which this ladder does not run in: no call that runs on the first scan "
                                         "reaches it for sure from its program's main routine; where it first runs "
                                         "later, its counters and one-shots keep the prescan's bits -- kept as the "
                                         "rung it is, which does not clear them either in the soft PLC; check the "
                                         "rung."));
    if (forms)
        warn_block_members(parsed.items, instances, *forms, warnings, rung_no);
    std::vector<const RungItem*> leaves;
    const std::size_t end = split_point(parsed.items, leaves);
    const List items = convert_series(parsed.items, 0, end, instances, warnings, rung_no, forms);
    warn_outputs_after_a_read_written(parsed.items, end, leaves, warnings, rung_no);
    List outputs;
    outputs.reserve(qsizetype(leaves.size()));
    for (const RungItem* leaf : leaves) {
        const QString instance = leaf->args.value(0);
        if (leaf->name == u"MOV" && forms && forms->up_down.contains(instance.chopped(4))) {
            // The copy of an up/down counter's count, as the controller's
            // MOV runs it: while its rung condition holds.
            const QString counter = instance.chopped(4);
            Dict copy{{u"type"_s, u"raw_st"_s},
                      {u"text"_s, leaf->args[1] + u" := "_s + up_down_count(counter, *forms) + u';'}};
            Dict read;
            for (const auto& [block, type] : up_down_blocks(counter, *forms))
                read.set(block, Value(type));
            copy.set(u"blocks_read"_s, Value(read));
            outputs.append(copy);
            continue;
        }
        if (leaf->name == u"MOV" && !outputs.empty()) {
            // The counter's dict is shared with the list.
            Dict counter = outputs[outputs.size() - 1].as_dict();
            counter.set(u"acc_tag"_s, Value(leaf->args[1]));
            continue;
        }
        Dict output = convert_output_leaf(*leaf, presets, warnings, rung_no);
        if (forms && (is_timer(leaf->name) || is_counter(leaf->name)) && !instance.isEmpty()) {
            // A block of a tag that instructions of two kinds run: this
            // one's own.
            if (const QString block = soft_block(instance, leaf->name, forms); block != instance) {
                output.set(u"instance"_s, Value(block));
                if (forms->up_down.contains(instance))
                    output.set(u"fb_type"_s, Value(u"CTU"_s));
            }
            if (const auto mixed = forms->mixed_timers.constFind(instance); mixed != forms->mixed_timers.cend())
                warnings.append(rung_prefix(rung_no) + leaf->name + u'(' + leaf->args.join(u',')
                                + QStringLiteral(") runs the TIMER '") + instance + QStringLiteral("', which ")
                                + *mixed
                                + QStringLiteral(" run (in this ladder or another): the controller's instructions "
                                                 "time on its one set of members (EN, TT, DN, ACC), each going on "
                                                 "from what the other left, where the soft PLC runs each kind as a "
                                                 "block of its own -- imported as the ")
                                + leaf->name + QStringLiteral(" block '") + soft_block(instance, leaf->name, forms)
                                + QStringLiteral("', and this ladder's reads of ") + instance
                                + QStringLiteral(" read its ") + instances.value(instance)
                                + QStringLiteral(" block; check the rungs that run and read it."));
            if (const auto also = forms->also_run_by.constFind(instance); also != forms->also_run_by.cend()) {
                const bool timer = is_timer(leaf->name);
                warnings.append(rung_prefix(rung_no) + leaf->name + u'(' + leaf->args.join(u',')
                                + QStringLiteral(") runs the ") + (timer ? QStringLiteral("TIMER '") : QStringLiteral("COUNTER '")) + instance
                                + QStringLiteral("', which ladder '") + *also
                                + QStringLiteral("' runs too: the controller's instructions share its members, and "
                                                 "the soft PLC's ladders share its block where both are imported; "
                                                 "imported without that ladder, this ladder's block ")
                                + (timer ? QStringLiteral("times") : QStringLiteral("counts"))
                                + QStringLiteral(" alone, without what that ladder's rungs do to it -- import ladder '")
                                + *also + QStringLiteral("' as well."));
            }
        }
        outputs.append(output);
        if (forms && is_counter(leaf->name) && !leaf->args.isEmpty() && !forms->native_ctd.contains(leaf->args[0])
            && !forms->cleared.contains((leaf->args[0] + (leaf->name == u"CTU" ? u".CU"_s : u".CD"_s)).toCaseFolded()))
            warnings.append(rung_prefix(rung_no) + leaf->name + u'(' + leaf->args[0]
                            + QStringLiteral("): the controller's prescan sets its ")
                            + (leaf->name == u"CTU" ? QStringLiteral("CU") : QStringLiteral("CD"))
                            + QStringLiteral(" bit, so it does not count a rung already true on the first scan, "
                                             "which no rung of this routine clears; imported as the soft PLC's "
                                             "counter, which counts it there -- check the rung."));
        if (forms && leaf->name == u"CTD" && !leaf->args.isEmpty() && forms->native_ctd.contains(leaf->args[0]))
            warnings.append(rung_prefix(rung_no) + QStringLiteral("CTD(") + leaf->args[0]
                            + QStringLiteral(") is Studio 5000's count-down, which counts on below 0 and has DN while "
                                             "ACC >= PRE; it is imported as the soft PLC's CTD, which loads its preset, "
                                             "stops at 0 and has Q while the count is at most 0 -- its count and every "
                                             "read of its DN mean something else in Tornelo; rebuild the counting by "
                                             "hand."));
    }
    if (outputs.empty())
        warnings.append(rung_prefix(rung_no) +
                        QStringLiteral("no recognizable output instruction found at the end of this rung -- imported "
                                       "with an empty outputs list; add the intended coil/timer/counter output by "
                                       "hand."));
    return Dict{{u"comment"_s, comment},
                {u"condition"_s, Dict{{u"type"_s, u"series"_s}, {u"items"_s, items}}},
                {u"outputs"_s, outputs}};
}

namespace {

// A rising one-shot imported as the rungs it runs, whose storage bit is a
// tag of the routine that a first-run rung clears: in a ladder that may
// first run after the first scan, the tag reads as the prescan set it until
// then, where the soft PLC's starts off.
void warn_storage_set_until_first_run(const ExportForms& forms, int rung_no, const QString& op,
                                      const QStringList& args, QStringList& warnings)
{
    if (!forms.may_first_run_later || !forms.cleared.contains(args.value(0).toCaseFolded()))
        return;
    warnings.append(rung_prefix(rung_no) + op + u'(' + args.join(u',')
                    + QStringLiteral("): the controller's prescan sets its storage bit, which this ladder's first-run "
                                     "rung clears only once the ladder runs, and it may first run after the first "
                                     "scan: until then the tag reads on in the controller, where it starts off in the "
                                     "soft PLC -- check what reads it."));
}

bool is_one_shot_instr(const RungItem& i)
{
    return i.is_instr() && (i.name == u"ONS" || i.name == u"OSR" || i.name == u"OSF");
}

std::size_t count_one_shots(const RungSeries& items)
{
    std::size_t n = 0;
    for (const RungItem& i : items) {
        n += is_one_shot_instr(i) ? 1 : 0;
        for (const RungSeries& alt : i.alts)
            n += count_one_shots(alt);
    }
    return n;
}

// The roots (folded) of the operands of items [begin, end), in branches too.
void add_roots(const RungSeries& items, std::size_t begin, std::size_t end, QSet<QString>& roots)
{
    for (std::size_t k = begin; k < end; ++k) {
        for (const RungSeries& alt : items[k].alts)
            add_roots(alt, 0, alt.size(), roots);
        for (const QString& a : items[k].args)
            if (const QString root = folded_operand_root(a); !root.isEmpty())
                roots.insert(root);
    }
}

// Where the rungs the import makes of one rung go. Converting, `records`
// takes their records and `warnings` what they warn of; `ran`, where given,
// takes the blocks each of them runs among its outputs, (instance,
// instruction) in the order met. Reporting alone (no `records`), the same
// code makes the same rungs and converts none of them, so that the
// instance map, the kinds of the blocks and the export's forms are read
// from the rungs the conversion makes, and from no reading of its own.
struct MadeRungs {
    List* records = nullptr;
    std::vector<std::pair<QString, QString>>* ran = nullptr;
};

void append_rung_records(MadeRungs out, int rung_no, const QString& comment, const ParsedRung& parsed,
                         const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                         const ExportForms* forms);

// The complement of a compare: EQU and NEQ, LES and GEQ, GRT and LEQ.
QString complement_compare(QStringView name)
{
    static const std::array<std::pair<QStringView, QStringView>, 6> pairs{{
        {u"EQU", u"NEQ"}, {u"NEQ", u"EQU"}, {u"LES", u"GEQ"}, {u"GEQ", u"LES"}, {u"GRT", u"LEQ"}, {u"LEQ", u"GRT"},
    }};
    for (const auto& [a, b] : pairs)
        if (a == name)
            return b.toString();
    return {};
}

// A condition of contacts and compares (in branches too) negated, as the
// series of items that holds exactly when it does not: a contact's other
// polarity, a compare's complement, a series as the branch of its items
// negated, a branch as the series of its legs negated. None for anything
// else, and for an empty series, which always holds.
std::optional<RungSeries> negated_series(const RungSeries& items)
{
    const auto negated_item = [](const RungItem& i) -> std::optional<RungSeries> {
        if (i.is_instr()) {
            if ((i.name == u"XIC" || i.name == u"XIO") && i.args.size() == 1)
                return RungSeries{RungItem{RungItem::Kind::Instr, i.name == u"XIC" ? u"XIO"_s : u"XIC"_s, i.args, {}}};
            if (const QString c = complement_compare(i.name); !c.isEmpty() && i.args.size() == 2)
                return RungSeries{RungItem{RungItem::Kind::Instr, c, i.args, {}}};
            return std::nullopt;
        }
        RungSeries all;
        for (const RungSeries& leg : i.alts) {
            std::optional<RungSeries> n = negated_series(leg);
            if (!n)
                return std::nullopt;
            all.insert(all.end(), n->begin(), n->end());
        }
        return all;
    };
    if (items.empty())
        return std::nullopt;
    if (items.size() == 1)
        return negated_item(items[0]);
    RungItem branch{RungItem::Kind::Branch, {}, {}, {}};
    for (const RungItem& i : items) {
        std::optional<RungSeries> n = negated_item(i);
        if (!n)
            return std::nullopt;
        branch.alts.push_back(std::move(*n));
    }
    return RungSeries{std::move(branch)};
}

// The warnings from `from` on, of the falling-edge rung an OSF's condition
// `head` comes in as negated, named by what the file holds: each item of
// the negated condition as the item of `head` it negates, the first in a
// warning with a note that the rung reads it negated. `plain` gets each
// warning named so without the note.
void name_negated_items_as_written(const RungSeries& head, const QString& shot_text, QStringList& warnings,
                                   qsizetype from, QStringList& plain)
{
    QHash<QString, QString> written;  // negated item's text -> the item's
    const auto text = [](const RungItem& i) { return i.name + u'(' + i.args.join(u',') + u')'; };
    for_each_instr(head, [&](const RungItem& i) {
        const std::optional<RungSeries> n = negated_series(RungSeries{i});
        if (n && n->size() == 1 && (*n)[0].is_instr())
            written.insert(text((*n)[0]), text(i));
    });
    QStringList keys(written.keyBegin(), written.keyEnd());
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (QString& k : keys)
        k = QRegularExpression::escape(k);
    if (keys.isEmpty())
        return;
    const QRegularExpression any(keys.join(u'|'));
    const QString note = QStringLiteral(" (read negated for the falling edge of ") + shot_text + u')';
    for (qsizetype k = from; k < warnings.size(); ++k) {
        QString named, noted;
        qsizetype at = 0;
        for (auto it = any.globalMatch(warnings[k]); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString between = warnings[k].mid(at, m.capturedStart() - at);
            const QString item = written.value(m.captured(0));
            noted += between + item + (named.size() == noted.size() ? note : QString());
            named += between + item;
            at = m.capturedEnd();
        }
        named += warnings[k].mid(at);
        noted += warnings[k].mid(at);
        plain.append(named);
        warnings[k] = noted;
    }
}

// What a one-shot's condition (the items ahead of it in the main series)
// runs ahead of it: outputs at its end -- a trailing run of output
// instructions, or a last branch whose every leg is contacts and compares
// with outputs behind them -- which the controller runs on the condition
// before them, passing that condition on to the one-shot. `runs` is the
// rung of those outputs (the condition whole), empty where it runs none;
// `condition` what is left with them taken out, on which the one-shot's
// own rungs run; `outputs` the output instructions.
struct OneShotHead {
    RungSeries runs, condition;
    std::vector<const RungItem*> outputs;
};

OneShotHead split_one_shot_head(const RungSeries& head)
{
    OneShotHead out;
    const std::size_t end = split_point(head, out.outputs);
    if (!out.outputs.empty()) {
        out.runs = head;
        out.condition.assign(head.begin(), head.begin() + qsizetype(end));
        return out;
    }
    if (head.empty() || head.back().is_instr())
        return {{}, head, {}};
    RungItem legs{RungItem::Kind::Branch, {}, {}, {}};
    bool always = false;  // a leg of outputs alone passes the condition on
    for (const RungSeries& leg : head.back().alts) {
        const std::size_t leg_end = split_point(leg, out.outputs);
        if (!only_reads(leg, 0, leg_end))
            return {{}, head, {}};
        always = always || leg_end == 0;
        legs.alts.emplace_back(leg.begin(), leg.begin() + qsizetype(leg_end));
    }
    if (out.outputs.empty())
        return {{}, head, {}};
    out.runs = head;
    out.condition.assign(head.begin(), head.end() - 1);
    if (!always)
        out.condition.push_back(std::move(legs));
    return out;
}

// The place of the one-shot of a rung that the import reads by its meaning
// (see append_one_shot_by_meaning): one ONS, OSR or OSF, in the main
// series, of tag operands that the condition ahead of it does not name; an
// ONS whose rung reads and writes none of what the rung's condition reads
// after it or ahead of it; an OSF on a condition that can be negated (its
// outputs taken out). None for any other rung, and for the export's
// one-shot rung. (The conversion reads it as it stands, too, where the
// condition ahead reads an edge contact's output bit.)
std::optional<std::size_t> one_shot_read_by_meaning(const RungSeries& items)
{
    if (one_shot_of(items))
        return std::nullopt;
    // The one-shot of the main series; none where there are more.
    const auto top = std::find_if(items.begin(), items.end(), is_one_shot_instr);
    if (top == items.end() || count_one_shots(items) != 1)
        return std::nullopt;
    const std::size_t at = std::size_t(top - items.begin());
    const RungItem& shot = items[at];
    const bool ons = shot.name == u"ONS";
    if (shot.args.size() != (ons ? 1 : 2) || folded_operand_root(shot.args[0]).isEmpty()
        || (!ons && folded_operand_root(shot.args[1]).isEmpty()))
        return std::nullopt;
    // No one-shot is an output: it stands ahead of the rung's outputs.
    std::vector<const RungItem*> leaves;
    const std::size_t end = split_point(items, leaves);
    QSet<QString> bits{folded_operand_root(shot.args[0])};
    if (!ons)
        bits.insert(folded_operand_root(shot.args[1]));
    QSet<QString> read_before;
    add_roots(items, 0, at, read_before);
    if (read_before.intersects(bits))
        return std::nullopt;
    if (ons) {
        QSet<QString> read_after, outputs_name;
        add_roots(items, at + 1, end, read_after);
        add_roots(items, end, items.size(), outputs_name);
        if (read_after.intersects(bits) || outputs_name.intersects(bits) || outputs_name.intersects(read_before))
            return std::nullopt;
    } else if (shot.name == u"OSF"
               && !negated_series(split_one_shot_head(RungSeries(items.begin(), items.begin() + qsizetype(at)))
                                      .condition)) {
        return std::nullopt;
    }
    return at;
}

// The blocks a rung the import made runs among its outputs, to `ran`: what
// its record's outputs run.
void report_blocks(const MadeRungs& out, const ParsedRung& parsed)
{
    if (!out.ran || !parsed.ok)
        return;
    std::vector<const RungItem*> leaves;
    split_point(parsed.items, leaves);
    for (const RungItem* leaf : leaves)
        if (!leaf->args.isEmpty() && leaf->name != u"MOV")
            out.ran->emplace_back(leaf->args.front(), leaf->name);
}

// A rung of one ONS, OSR or OSF in its main series, ahead of its outputs
// (other than the one-shot rung forms), as the rungs the controller's
// instruction runs: "C OSR(S,O) D outputs" as "C XIO(S) OTE(O)", "C OTE(S)"
// and "C D outputs" (OSF the same on C negated, where C only reads, and S);
// "C ONS(S) D outputs" as "C XIO(S) D outputs" and "C OTE(S)". The soft PLC
// evaluates C again in each, which reads what the controller read once only
// where C names neither bit of the one-shot, and (ONS) where D names not its
// storage bit and the outputs write nothing C reads; any other rung is
// converted as it stands, its one-shot warned of. Outputs at the end of C
// (a timer or counter right ahead of the one-shot, a branch of legs that
// end in outputs) run once, in a rung of their own ahead of those, on C,
// and the one-shot's rungs read C without them, as the controller passes
// the condition on; where they write what C reads, which those rungs read
// again after them, the rung is warned of. False when it is none of these.
bool append_one_shot_by_meaning(MadeRungs out, int rung_no, const QString& comment, const ParsedRung& parsed,
                                const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                                const ExportForms* forms)
{
    const std::optional<std::size_t> found = parsed.ok ? one_shot_read_by_meaning(parsed.items) : std::nullopt;
    if (!found)
        return false;
    const RungSeries& items = parsed.items;
    const std::size_t at = *found;
    const RungItem& shot = items[at];
    const bool ons = shot.name == u"ONS";
    const QString& storage = shot.args[0];
    // An edge contact's output bit is no tag: read again (or negated) it
    // would not be the edge.
    bool reads_edge = false;
    if (forms)
        for (std::size_t k = 0; k < at; ++k)
            for_each_instr(RungSeries{items[k]}, [&](const RungItem& i) {
                for (const QString& a : i.args)
                    reads_edge = reads_edge || forms->edges.contains(a);
            });
    if (reads_edge)
        return false;
    const RungSeries whole_head(items.begin(), items.begin() + qsizetype(at));
    OneShotHead split = split_one_shot_head(whole_head);
    const RungSeries& head = split.condition;
    const auto instr = [](QStringView name, const QString& arg) {
        return RungItem{RungItem::Kind::Instr, name.toString(), {arg}, {}};
    };
    const bool converting = out.records != nullptr;
    QString first_comment = comment;
    const auto append = [&](const RungSeries& series) {
        ParsedRung made;
        made.items = series;
        append_rung_records(out, rung_no, std::exchange(first_comment, QString()), made, instances, presets, warnings,
                            forms);
    };
    // Warnings the rung's condition gives once, for the rung: each of its
    // records converts it again.
    const qsizetype first_warning = warnings.size();
    const auto drop_repeated = [&] {
        QStringList seen;
        for (qsizetype k = first_warning; k < warnings.size();)
            if (seen.contains(warnings[k])) {
                warnings.removeAt(k);
            } else {
                seen.append(warnings[k]);
                ++k;
            }
    };
    if (!split.runs.empty()) {
        append(split.runs);
        if (converting) {
            QSet<QString> read;
            add_roots(head, 0, head.size(), read);
            for (const RungItem* output : split.outputs) {
                QSet<QString> written;
                add_written_roots(RungSeries{*output}, written);
                if (!written.intersects(read))
                    continue;
                warnings.append(rung_prefix(rung_no) + output->name + u'(' + output->args.join(u',')
                                + QStringLiteral(") writes what the condition ahead of it reads, and ") + shot.name
                                + u'(' + shot.args.join(u',')
                                + QStringLiteral(") after it takes that condition: the controller reads the condition "
                                                 "once, before the output, where the soft PLC runs the output first "
                                                 "in a rung of its own and reads the condition again for the "
                                                 "one-shot -- check the rung."));
                break;
            }
        }
    }
    RungSeries rest(items.begin() + qsizetype(at) + 1, items.end());  // D and the outputs
    if (ons) {
        RungSeries first = head;
        first.push_back(instr(u"XIO", storage));
        first.insert(first.end(), rest.begin(), rest.end());
        append(first);
        RungSeries second = head;
        second.push_back(instr(u"OTE", storage));
        append(second);
    } else {
        const QString& output = shot.args[1];
        RungSeries first;
        if (shot.name == u"OSR") {
            first = head;
            first.push_back(instr(u"XIO", storage));
        } else {
            // The falling edge of the condition: the condition negated.
            first = std::move(*negated_series(head));
            first.push_back(instr(u"XIC", storage));
        }
        first.push_back(instr(u"OTE", output));
        const qsizetype first_from = warnings.size();
        append(first);
        QStringList plain;
        if (shot.name == u"OSF" && converting)
            name_negated_items_as_written(head, shot.name + u'(' + shot.args.join(u',') + u')', warnings, first_from,
                                          plain);
        const qsizetype first_to = warnings.size();
        RungSeries second = head;
        second.push_back(instr(u"OTE", storage));
        append(second);
        // Whatever follows the one-shot runs on the rung condition it
        // passes on: outputs, a branch of outputs behind conditions, or
        // instructions the import has no record for, which that rung warns
        // of.
        if (!rest.empty()) {
            RungSeries third = head;
            third.insert(third.end(), rest.begin(), rest.end());
            append(third);
        }
        // What the rungs that read the condition as written warn of
        // already, the falling-edge rung need not warn of again.
        qsizetype later = first_to;
        for (qsizetype k = first_to; !plain.isEmpty() && k-- > first_from;)
            if (warnings.indexOf(plain[k - first_from], later) >= 0) {
                warnings.removeAt(k);
                --later;
            }
    }
    if (!converting)
        return true;
    drop_repeated();
    if (shot.name == u"OSR")
        warn_storage_set_until_first_run(*forms, rung_no, shot.name, shot.args, warnings);
    if (shot.name != u"OSF" && !forms->cleared.contains(storage.toCaseFolded()))
        warnings.append(rung_prefix(rung_no) + shot.name + u'(' + shot.args.join(u',')
                        + QStringLiteral("): the controller's prescan sets its storage bit, so it gives no edge for a "
                                         "condition already true on the first scan, which no rung of this routine "
                                         "clears; imported as the rungs it runs, whose storage bit starts off in the "
                                         "soft PLC, which takes an edge there -- check the rung."));
    return true;
}

// Whether items [begin, end) only read: contacts and compares, in branches
// too.
bool only_reads(const RungSeries& items, std::size_t begin, std::size_t end)
{
    return std::all_of(items.begin() + qsizetype(begin), items.begin() + qsizetype(end), [](const RungItem& i) {
        if (!i.is_instr())
            return std::all_of(i.alts.begin(), i.alts.end(),
                               [](const RungSeries& alt) { return only_reads(alt, 0, alt.size()); });
        return i.name == u"XIC" || i.name == u"XIO" || i.name == u"NOP" || !compare_operator(i.name).isEmpty();
    });
}

// The roots (folded) that the items write: the operands of every
// instruction that is no contact or compare (MOV's destination alone).
void add_written_roots(const RungSeries& items, QSet<QString>& roots)
{
    for (const RungItem& i : items) {
        for (const RungSeries& alt : i.alts)
            add_written_roots(alt, roots);
        if (!i.is_instr() || i.name == u"XIC" || i.name == u"XIO" || !compare_operator(i.name).isEmpty())
            continue;
        for (qsizetype a = i.name == u"MOV" ? 1 : 0; a < i.args.size(); ++a)
            if (const QString root = folded_operand_root(i.args[a]); !root.isEmpty())
                roots.insert(root);
    }
}

// A rung "C [L1 outputs1, L2 outputs2, ...]" whose last item is a branch
// with conditions ahead of outputs in its legs, as the rungs the controller
// runs: "C L1 outputs1", "C L2 outputs2", ... Its legs run in turn on the
// one condition C, so C is read again for each only where it merely reads
// and no leg but the last writes what C reads; the legs' own conditions
// see what the legs before them wrote, as the controller's do. False when
// the rung is none of these.
bool append_output_branches(MadeRungs out, int rung_no, const QString& comment, const ParsedRung& parsed,
                            const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                            const ExportForms* forms)
{
    const RungSeries& items = parsed.items;
    if (!parsed.ok || !splits_into_legs(items))
        return false;
    // Each leg's rung runs its own outputs, the blocks among them of their
    // own kinds.
    const std::vector<RungSeries>& legs = items.back().alts;
    // An edge contact in C is the contact in the first leg's record; the
    // records after it read the edge block's output, which that record's
    // call has set for the scan.
    const RungSeries head(items.begin(), items.end() - 1);
    const qsizetype first_warning = warnings.size();
    for (std::size_t j = 0; j < legs.size(); ++j) {
        // A leg of conditions alone writes nothing.
        if (only_reads(legs[j], 0, legs[j].size()))
            continue;
        ParsedRung made;
        made.items = head;
        made.items.insert(made.items.end(), legs[j].begin(), legs[j].end());
        append_rung_records(out, rung_no, j == 0 ? comment : QString(), made, instances, presets, warnings, forms);
    }
    if (!out.records)
        return true;
    // The head's warnings once for the rung, not once for each leg.
    QSet<QString> seen;
    for (qsizetype k = first_warning; k < warnings.size();)
        if (seen.contains(warnings[k])) {
            warnings.removeAt(k);
        } else {
            seen.insert(warnings[k]);
            ++k;
        }
    return true;
}

// The records of a rung the import made (a one-shot's, a leg's): by its
// meaning where it has a one-shot or a branch of outputs, else as it stands.
void append_rung_records(MadeRungs out, int rung_no, const QString& comment, const ParsedRung& parsed,
                         const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                         const ExportForms* forms)
{
    if (append_one_shot_by_meaning(out, rung_no, comment, parsed, instances, presets, warnings, forms)
        || append_output_branches(out, rung_no, comment, parsed, instances, presets, warnings, forms))
        return;
    report_blocks(out, parsed);
    if (out.records)
        out.records->append(convert_parsed_rung(rung_no, comment, QString(), parsed, instances, presets, warnings, forms));
}

// One rung of the routine, as append_parsed_rung makes its rungs: by its
// one-shot's meaning, as the controller's one-shot on one contact (two
// coils, no block), as its output branch's legs, or as it stands (a rung of
// an edge contact alone runs no block either).
void append_routine_rung(MadeRungs out, int rung_no, const QString& comment, const QString& text,
                         const ParsedRung& parsed, const RllInstanceMap& instances, const RllPresetMap& presets,
                         QStringList& warnings, const ExportForms* forms)
{
    if (append_one_shot_by_meaning(out, rung_no, comment, parsed, instances, presets, warnings, forms))
        return;
    const std::size_t k = std::size_t(rung_no - 1);
    if (!(forms && forms->native_shots.contains(k))) {
        if (append_output_branches(out, rung_no, comment, parsed, instances, presets, warnings, forms))
            return;
        if (!(forms && forms->lone_edges.contains(k)))
            report_blocks(out, parsed);
        if (out.records)
            out.records->append(convert_parsed_rung(rung_no, comment, text, parsed, instances, presets, warnings, forms));
        return;
    }
    if (!out.records)
        return;
    // The controller's one-shot on the rung's one contact: its output bit
    // is on for the scan the input rises (falls for OSF), against the
    // storage bit that holds the input of its last run.
    const auto& [output, e] = *forms->native_shots.constFind(k);
    const bool rising = e.op == u"OSR";
    const auto contact = [&](QStringView op, const QString& tag) {
        return Value(convert_condition_item(RungItem{RungItem::Kind::Instr, op.toString(), {tag}, {}}, instances,
                                            warnings, rung_no, forms));
    };
    const auto record = [](const QString& rung_comment, List items, const QString& coil) {
        return Dict{{u"comment"_s, rung_comment},
                    {u"condition"_s, Dict{{u"type"_s, u"series"_s}, {u"items"_s, std::move(items)}}},
                    {u"outputs"_s, List{Dict{{u"type"_s, u"coil"_s}, {u"op"_s, u"OTE"_s}, {u"tag"_s, coil}}}}};
    };
    const Value input_on = contact(u"XIC", e.tag);
    out.records->append(record(
        comment, List{rising ? input_on : contact(u"XIO", e.tag), contact(rising ? u"XIO" : u"XIC", e.storage)},
        output));
    out.records->append(record(QString(), List{Value(input_on.as_dict().deep_copy())}, e.storage));
    if (folded_operand_root(e.tag) == output.toCaseFolded())
        warnings.append(rung_prefix(rung_no) + e.op + u'(' + e.storage + u',' + output + QStringLiteral(") on ") + e.tag
                        + QStringLiteral(" takes the edge of its own output bit, which the controller reads once "
                                         "for both of its bits; imported as the two rungs it runs, the second of "
                                         "which reads the output bit the first has written -- check the rung."));
    if (rising && forms->cleared.contains(e.storage.toCaseFolded())
        && forms->storage_read_early.contains(e.storage.toCaseFolded()))
        warnings.append(rung_prefix(rung_no) + e.op + u'(' + e.storage + u',' + output + QStringLiteral(") on ") + e.tag
                        + QStringLiteral(": the controller's prescan sets its storage bit, which is read before the "
                                         "routine's first-run rung clears it (by another routine, or a rung ahead of "
                                         "that one); imported as a tag of the routine, which starts off in the soft "
                                         "PLC -- check what reads it."));
    warn_uncleared_storage(*forms, rung_no, e, output,
                           QStringLiteral("imported as the rungs it runs, whose storage bit starts off in the soft "
                                          "PLC, which takes an edge there"),
                           warnings);
    if (rising)
        warn_storage_set_until_first_run(*forms, rung_no, e.op, {e.storage, output}, warnings);
}

}  // namespace

RungBlocks rung_blocks(const std::vector<ParsedRung>& rungs, const ExportForms* forms)
{
    RungBlocks out(rungs.size());
    const RllInstanceMap instances;
    const RllPresetMap presets;
    QStringList warnings;
    for (std::size_t k = 0; k < rungs.size(); ++k)
        if (!(forms && k < forms->folded.size() && forms->folded[k]))
            append_routine_rung({nullptr, &out[k]}, int(k) + 1, QString(), QString(), rungs[k], instances, presets,
                                warnings, forms);
    return out;
}

void append_parsed_rung(List& out, int rung_no, const QString& comment, const QString& text, const ParsedRung& parsed,
                        const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                        const ExportForms& forms)
{
    append_routine_rung({&out, nullptr}, rung_no, comment, text, parsed, instances, presets, warnings, &forms);
}

}  // namespace hmi::logic::studio5000

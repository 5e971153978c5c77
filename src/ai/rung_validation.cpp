/*
 * Checks a rung list in two stages and shapes an accepted one for the canvas. Validation first
 * walks the rungs, collecting faults, declared instances, fb_bit references and raw texts; the
 * last two are judged after the walk, when the instances of the whole list are known. If no fault
 * turns up, validate_rungs generates the routine's source and parses it, so the generator sees
 * only lists that passed the walk. normalize_rungs does no checking of its own and is meant for a
 * list that was validated.
 */
#include "ai/rung_validation.h"

#include "core/pycompat.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/codegen/st_names.h"
#include "logic/st/parser.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace hmi::ai {

using namespace Qt::Literals::StringLiterals;

namespace {

// The allowed values, as the messages list them (ascending, quoted).
const QStringList kContactOps{u"OSF"_s, u"OSR"_s, u"XIC"_s, u"XIO"_s};
const QStringList kCompareOps{u"<"_s, u"<="_s, u"<>"_s, u"="_s, u">"_s, u">="_s};
const QStringList kCoilOps{u"OTE"_s, u"OTL"_s, u"OTU"_s};
const QStringList kTimerTypes{u"TOF"_s, u"TON"_s, u"TP"_s};
const QStringList kCounterTypes{u"CTD"_s, u"CTU"_s};

QString listed(const QStringList& values)
{
    QStringList quoted;
    for (const QString& v : values)
        quoted << u"'"_s + v + u"'"_s;
    return u"["_s + quoted.join(u", "_s) + u"]"_s;
}

// Whether the value is one of the allowed texts (a value of another type
// never is).
bool one_of(const Value& v, const QStringList& allowed)
{
    return v.is_string() && allowed.contains(v.as_string());
}

// Unanchored, unlike is_plain_identifier, since it picks names out of running text: "T1.Q AND
// MyT1" gives T1, Q, AND and MyT1. The match is greedy, so an instance T1 is not found inside
// MyT1.
const QRegularExpression& ident_anywhere()
{
    static const QRegularExpression re(u"[A-Za-z_][A-Za-z0-9_]*"_s);
    return re;
}

Value field(const Dict& d, QStringView key) { return d.get(key); }

// A text field where an empty value (absent, null, false, 0, "", [], {})
// counts as the empty text; any other value that is no text by its text form.
QString text_or_empty(const Value& v)
{
    if (!v.truthy())
        return QString();
    return v.is_string() ? v.as_string() : v.to_text();
}

// What an instance name was declared as. Timers and counters can be read through an fb_bit
// condition; Edge marks the instance of an OSR or OSF contact, which can't.
enum class InstanceKind { Timer, Counter, Edge };

class Validation {
public:
    Validation(const QSet<QString>& tag_names) : tag_names_(tag_names) {}

    QStringList errors;

    void check_rungs(const List& rungs)
    {
        for (qsizetype n = 0; n < rungs.size(); ++n) {
            const QString r = u"Rung "_s + QString::number(n + 1);
            const Value& rung = rungs[n];
            if (!rung.is_dict()) {
                errors << r + u": must be an object"_s;
                continue;
            }
            const Dict rec = rung.as_dict();
            // Comes before the outputs check so that instances declared by the condition's
            // contacts are recorded even when the rung is then skipped for having no outputs.
            check_condition(field(rec, u"condition"), r);
            const Value outputs = field(rec, u"outputs");
            if (!outputs.is_list() || outputs.as_list().empty()) {
                errors << r + u": needs at least one output"_s;
                continue;
            }
            const List outs = outputs.as_list();
            for (qsizetype m = 0; m < outs.size(); ++m)
                check_output(outs[m], r + u" output "_s + QString::number(m + 1));
        }
        // Runs after the walk because a rung may read an instance that a later rung declares: an
        // fb_bit on T1 in rung 1 is accepted when the timer T1 stands in rung 4. The pointer test
        // comes first, as an undeclared name has no kind to read.
        for (const auto& [where, value] : fb_bit_refs_) {
            const InstanceKind* kind = value.is_string() ? find_instance(value.as_string()) : nullptr;
            if (!kind || *kind == InstanceKind::Edge)
                errors << where + u": fb_bit instance '"_s + value.to_text() +
                              u"' isn't a timer/counter in this routine"_s;
        }
        // Also waits for the full instance list. A tag name or keyword in the text passes unless
        // an instance bears the same name, and an instance named several times in one text is
        // reported once.
        for (const auto& [where, text] : raw_texts_) {
            QStringList named;
            auto it = ident_anywhere().globalMatch(text);
            while (it.hasNext()) {
                const QString ident = it.next().captured(0);
                if (find_instance(ident) && !named.contains(ident))
                    named << ident;
            }
            if (named.isEmpty())
                continue;
            std::sort(named.begin(), named.end());
            errors << where + u": raw text can't refer to instance(s) "_s + named.join(u", "_s) +
                          u" -- use an fb_bit condition instead (to invert it, latch/unlatch a BOOL tag)"_s;
        }
    }

private:
    // Held by reference: the caller's set must outlive this object.
    const QSet<QString>& tag_names_;
    // Declared instances in declaration order; a name declared again keeps
    // the kind of its last declaration.
    std::vector<std::pair<QString, InstanceKind>> instances_;
    // Keeps the value as sent, not a text, so that a null or a number given as instance can still
    // be quoted in the error.
    std::vector<std::pair<QString, Value>> fb_bit_refs_;
    std::vector<std::pair<QString, QString>> raw_texts_;

    // The pointer leads into instances_ and may dangle once add_instance appends another entry, so
    // callers use it at once and don't keep it. Null when the name is not declared.
    InstanceKind* find_instance(const QString& name)
    {
        for (auto& [n, kind] : instances_)
            if (n == name)
                return &kind;
        return nullptr;
    }

    void check_output(const Value& output, const QString& o)
    {
        if (!output.is_dict()) {
            errors << o + u": must be an object"_s;
            return;
        }
        const Dict out = output.as_dict();
        const Value type = field(out, u"type");
        // A type that is no text becomes the empty name, matches no branch and ends in the
        // unknown-type message, which quotes the value itself.
        const QString t = type.is_string() ? type.as_string() : QString();
        if (t == u"coil"_s) {
            if (!one_of(field(out, u"op"), kCoilOps))
                errors << o + u": coil op must be one of "_s + listed(kCoilOps);
            tag_ok(o, field(out, u"tag"));
        } else if (t == u"timer"_s) {
            if (!one_of(field(out, u"fb_type"), kTimerTypes))
                errors << o + u": timer fb_type must be one of "_s + listed(kTimerTypes);
            // The is_number test must come first, since the result of to_double is dereferenced
            // without another check. Zero is accepted, a negative number is not.
            const Value preset = field(out, u"preset_ms");
            if (!preset.is_number() || *preset.to_double() < 0)
                errors << o +
                              u": preset_ms must be a number of milliseconds (a ladder timer can't read its "
                              u"preset from a tag)"_s;
            // Declared even when fb_type or preset_ms was refused, so that a faulty timer doesn't
            // also make the fb_bit conditions reading it look wrong.
            add_instance(o, field(out, u"instance"), InstanceKind::Timer);
        } else if (t == u"counter"_s) {
            if (!one_of(field(out, u"fb_type"), kCounterTypes))
                errors << o + u": counter fb_type must be one of "_s + listed(kCounterTypes);
            // A JSON integer: 5.0 is a real, and a boolean is no number here.
            if (!field(out, u"preset").is_int())
                errors << o + u": counter preset must be an integer"_s;
            add_instance(o, field(out, u"instance"), InstanceKind::Counter);
            check_condition(field(out, u"reset_condition"), o + u" reset"_s);
            const QString acc = text_or_empty(field(out, u"acc_tag"));
            if (!py_strip(acc).isEmpty())
                tag_ok(o + u" acc_tag"_s, Value(acc));
        } else if (t == u"raw_st"_s) {
            const QString text = text_or_empty(field(out, u"text"));
            if (py_strip(text).isEmpty())
                errors << o + u": raw_st needs 'text'"_s;
            raw_texts_.emplace_back(o, text);
        } else if (t == u"motion"_s) {
            errors << o + u": motion instructions can't be added by AI Assist -- use the palette"_s;
        } else {
            errors << o + u": unknown output type '"_s + type.to_text() + u"'"_s;
        }
    }

    void check_condition(const Value& node, const QString& where)
    {
        // Having no condition is allowed, for a rung as for a counter's reset. normalize_rungs
        // later turns a rung's null into an empty series.
        if (node.is_null())
            return;
        if (!node.is_dict()) {
            errors << where + u": condition must be an object"_s;
            return;
        }
        const Dict rec = node.as_dict();
        const Value type = field(rec, u"type");
        const QString t = type.is_string() ? type.as_string() : QString();
        // An empty series passes. A parallel with one item is refused, yet the item is still
        // walked so that faults and instances inside it are recorded.
        if (t == u"series"_s || t == u"parallel"_s) {
            const Value items = field(rec, u"items");
            if (!items.is_list()) {
                errors << where + u": "_s + t + u" needs an 'items' list"_s;
                return;
            }
            const List list = items.as_list();
            if (t == u"parallel"_s && list.size() < 2)
                errors << where + u": a parallel branch needs at least 2 items"_s;
            for (qsizetype k = 0; k < list.size(); ++k)
                check_condition(list[k], where + u" > "_s + t + u" item "_s + QString::number(k + 1));
        } else if (t == u"contact"_s) {
            const Value op = field(rec, u"op");
            if (!one_of(op, kContactOps))
                errors << where + u": contact op must be one of "_s + listed(kContactOps);
            tag_ok(where, field(rec, u"tag"));
            // An edge contact has to remember the tag's previous state, so it needs an instance of
            // its own; an instance given with XIC or XIO is not looked at.
            if (op.is_string() && (op.as_string() == u"OSR"_s || op.as_string() == u"OSF"_s))
                add_instance(where, field(rec, u"instance"), InstanceKind::Edge);
        } else if (t == u"compare"_s) {
            if (!one_of(field(rec, u"opr"), kCompareOps))
                errors << where + u": compare opr must be one of "_s + listed(kCompareOps);
            tag_ok(where + u" tag1"_s, field(rec, u"tag1"), true);
            tag_ok(where + u" tag2"_s, field(rec, u"tag2"), true);
        } else if (t == u"fb_bit"_s) {
            // Uses find to tell an absent field from a null one: absent passes, a present null is
            // refused.
            const Value* f = rec.find(u"field");
            if (f && !(f->is_string() && (f->as_string() == u"Q"_s || f->as_string() == u"DN"_s)))
                errors << where + u": fb_bit field must be 'Q'"_s;
            fb_bit_refs_.emplace_back(where, field(rec, u"instance"));
        } else if (t == u"raw"_s) {
            const QString text = text_or_empty(field(rec, u"text"));
            if (py_strip(text).isEmpty())
                errors << where + u": raw needs 'text'"_s;
            raw_texts_.emplace_back(where, text);
        } else {
            errors << where + u": unknown condition type '"_s + type.to_text() + u"'"_s;
        }
    }

    // Accepts a number where allowed, a project tag, or the base name of one; spaces around the
    // name are ignored. A value that is no text, such as 5 for a coil, is reported as a missing
    // tag.
    void tag_ok(const QString& where, const Value& value, bool allow_number = false)
    {
        if (allow_number && (value.is_number() || value.is_bool() || (value.is_string() && is_number(value))))
            return;
        const QString name = value.is_string() ? py_strip(value.as_string()) : QString();
        if (name.isEmpty()) {
            errors << where + u": missing tag"_s;
            return;
        }
        if (tag_names_.contains(name))
            return;
        // The base name of a structured or array tag stands for its members.
        for (const QString& tag : tag_names_) {
            // "Motor" passes when "Motor.Speed" or "Motor[1]" exists; "Mot" doesn't, as the
            // character after it is "o". The size test keeps that index inside the text.
            if (tag.size() > name.size() && tag.startsWith(name) &&
                (tag[name.size()] == u'.' || tag[name.size()] == u'['))
                return;
        }
        errors << where + u": '"_s + name + u"' is not a project tag (create it with create_tags first)"_s;
    }

    // Records an instance for the checks after the walk. An invalid name is reported and not
    // recorded; one that clashes with a tag is reported but still recorded, so references to it
    // raise no second error.
    void add_instance(const QString& where, const Value& value, InstanceKind kind)
    {
        if (!value.is_string() || !is_plain_identifier(value.as_string())) {
            errors << where + u": instance '"_s + value.to_text() + u"' must be a plain identifier"_s;
            return;
        }
        const QString& name = value.as_string();
        // The newest kind wins: T1 declared as a timer and then by an OSR contact counts as Edge,
        // and an fb_bit on T1 is then reported as well.
        if (InstanceKind* known = find_instance(name)) {
            errors << where + u": instance '"_s + name + u"' is used twice"_s;
            *known = kind;
            return;
        }
        if (tag_names_.contains(name))
            errors << where + u": instance '"_s + name + u"' clashes with a project tag name"_s;
        instances_.emplace_back(name, kind);
    }
};

}  // namespace

bool is_plain_identifier(const QString& name)
{
    // Ends in \z because $ would also match before a final line break and let "T1" plus a newline
    // through.
    static const QRegularExpression re(u"\\A[A-Za-z_][A-Za-z0-9_]*\\z"_s);
    return re.match(name).hasMatch();
}

bool is_number(const Value& text)
{
    return parse_py_float(text.to_text()).has_value();
}

QStringList validate_rungs(const Value& rungs, const QSet<QString>& tag_names, const QString& routine_name,
                           const logic::codegen::KnownTags& known_tags)
{
    if (!rungs.is_list() || rungs.as_list().empty())
        return {u"'rungs' must be a non-empty list"_s};
    Validation v(tag_names);
    v.check_rungs(rungs.as_list());
    if (!v.errors.isEmpty())
        return v.errors;

    // The compile test, on a list without any other fault: the list as sent,
    // not normalized, so what is tested is what the model wrote.
    const Dict routine{{u"name"_s, Value(routine_name)}, {u"rungs"_s, rungs}};
    QString source;
    try {
        source = logic::codegen::generate_st(routine, known_tags);
    } catch (const logic::codegen::CodegenError& e) {
        return {QString::fromUtf8(e.what())};
    }
    try {
        // The parse result is dropped; what counts is that no ParseError is thrown. The reported
        // line belongs to the generated source, not to a rung, hence the hint at where to look.
        logic::parse_routine(source);
    } catch (const logic::ParseError& e) {
        return {u"Generated ST doesn't compile: "_s + e.message() + u" (line "_s + QString::number(e.line()) +
                u") -- usually a bad raw/raw_st text"_s};
    }
    return {};
}

List normalize_rungs(const Value& rungs)
{
    List result;
    if (!rungs.is_list())
        return result;
    // Deep, so that later edits of the normalized rungs can't reach the nested lists and records
    // of the input.
    const List copy = rungs.as_list().deep_copy();
    for (const Value& rung : copy) {
        const Dict rec = rung.is_dict() ? rung.as_dict() : Dict();
        const Value comment = rec.get(u"comment");
        const Value condition = rec.get(u"condition");
        Value root;
        // Three cases for the root: null becomes an empty series, a series stays as it is, and
        // anything else is wrapped. A lone contact, and equally a parallel, becomes a series with
        // that one item.
        if (condition.is_null()) {
            root = Dict{{u"type"_s, Value(u"series"_s)}, {u"items"_s, Value(List())}};
        } else if (condition.is_dict() && condition.as_dict().get(u"type") == Value(u"series"_s)) {
            root = condition;
        } else {
            root = Dict{{u"type"_s, Value(u"series"_s)}, {u"items"_s, Value(List{condition})}};
        }
        const Value outputs = rec.get(u"outputs");
        result.append(Dict{{u"comment"_s, comment.truthy() ? comment : Value(QString())},
                           {u"condition"_s, root},
                           {u"outputs"_s, outputs.truthy() ? outputs : Value(List())}});
    }
    return result;
}

}  // namespace hmi::ai

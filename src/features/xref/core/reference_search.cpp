/*
 * Finds the places where a project names a tag and renames them. For each kind of record a finder
 * returns rows made by tag_reference, and a renamer changes the fields in place and returns a
 * count; shared walkers and field tables keep many of these pairs on the same places. The Names
 * class lets one walk look for a single tag or for a whole set. A scope holds handles to the
 * document's lists, so a write through it reaches the project, while its navigation tag is a copy
 * that store_scope writes back.
 */
#include "features/xref/core/reference_search.h"

#include "core/error_log.h"
#include "features/xref/core/tag_references.h"
#include "core/record.h"
#include "project/canvas_tag_names.h"
#include "project/project_document.h"
#include "project/sql_cell_access.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

namespace hmi {

// ---------------------------------------------------------------------------
// Whole-token rules

namespace {

// A character that may continue a name: it joins the name beside it.
bool joins(QChar c)
{
    // Only ASCII letters and digits join, so a name beside any other letter still stands whole.
    // Because the dot and the colon join too, Motor is not found in Motor.Run or in P1:Motor.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'.' || u == u':';
}

bool left_free(QStringView text, qsizetype at)
{
    return at == 0 || !joins(text[at - 1]);
}

// A ":" joins a device prefix to a name, but ":=" is the assignment that
// follows one (Motor:=1 assigns Motor).
bool right_free(QStringView text, qsizetype end)
{
    // The end of the text is tested first, since there is no character to look at there.
    if (end == text.size() || !joins(text[end]))
        return true;
    // In Motor:=1 the name ends before a colon that an equals sign follows, so Motor is whole. In
    // Motor:Run the colon is followed by R, and Motor is only the front of a longer name.
    return text[end] == u':' && end + 1 < text.size() && text[end + 1] == u'=';
}

// The first whole occurrence of `name` at or after `from`, or -1.
qsizetype whole_token_from(QStringView text, QStringView name, qsizetype from)
{
    // After a rejected hit the search moves on by one character, as a whole occurrence may overlap
    // the rejected one. Looking for A in "AA A" rejects positions 0 and 1 and returns 3. The name
    // must not be empty, which the callers check.
    for (qsizetype i = text.indexOf(name, from); i >= 0; i = text.indexOf(name, i + 1)) {
        if (left_free(text, i) && right_free(text, i + name.size()))
            return i;
    }
    return -1;
}

// Whether one line assigns to `name`: the name with a free left side, then
// optional white space and ":=".
bool line_assigns(QStringView line, QStringView name)
{
    // The right side is not tested with right_free: only white space may stand between the name
    // and the assignment sign. So "Motor := 1" assigns Motor, but "Motor.Run := 1" does not.
    for (qsizetype i = line.indexOf(name); i >= 0; i = line.indexOf(name, i + 1)) {
        if (!left_free(line, i))
            continue;
        qsizetype j = i + name.size();
        while (j < line.size() && line[j].isSpace())
            ++j;
        // Here j may equal the length of the line; the slice is then empty and does not match.
        if (line.sliced(j).startsWith(u":="))
            return true;
    }
    return false;
}

}  // namespace

bool token_in_text(QStringView text, QStringView name)
{
    return !text.isEmpty() && !name.isEmpty() && whole_token_from(text, name, 0) >= 0;
}

bool writes_tag(QStringView text, QStringView name)
{
    if (text.isEmpty() || name.isEmpty())
        return false;
    // Lines are tested one at a time because the white-space skip in line_assigns would also pass
    // a line break. A name that ends one line is therefore not joined with an assignment sign on
    // the next.
    for (QStringView line : text.tokenize(u'\n')) {
        if (line_assigns(line, name))
            return true;
    }
    return false;
}

QString replace_token(const QString& text, const QString& old_name, const QString& new_name)
{
    if (text.isEmpty() || old_name.isEmpty())
        return text;
    qsizetype at = whole_token_from(text, old_name, 0);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    // Marks how much of the source text has been copied. The search goes on in the source and not
    // in the output, so a new name that contains the old one is not replaced again: in "A + A",
    // renaming A to A.B gives "A.B + A.B".
    qsizetype done = 0;
    while (at >= 0) {
        out += QStringView(text).sliced(done, at - done);
        out += new_name;
        done = at + old_name.size();
        at = whole_token_from(text, old_name, done);
    }
    out += QStringView(text).sliced(done);
    return out;
}

bool rename_dict_key(Dict map, const QString& old_name, const QString& new_name)
{
    if (!map.contains(old_name))
        return false;
    // The map is a handle, so the caller's map changes. If the new name is already a key, its
    // value is overwritten by the old name's; replace_all_references removes the old entry
    // beforehand for that case.
    Value value = map.take(old_name);
    map.set(new_name, std::move(value));
    return true;
}

// Builds one result row. The target holds the kind and the ids that lead back to the place, and
// the callers pass as destructive whether the place writes the tag.
Dict tag_reference(const QString& category, const QString& location, const QString& detail, Dict target,
                   bool destructive)
{
    return Dict{{QStringLiteral("category"), category},
                {QStringLiteral("location"), location},
                {QStringLiteral("detail"), detail},
                {QStringLiteral("target"), std::move(target)},
                {QStringLiteral("destructive"), destructive}};
}

// ---------------------------------------------------------------------------
// Shared walking

namespace {

Logger& log()
{
    return get_logger(u"xref");
}

// The records of a list; an entry that is no record is logged and skipped,
// by the finder and the renamer alike.
template <class Each>
void records(const List& list, QStringView what, Each&& each)
{
    // Skipped entries are counted too, so the index is the position in the stored list. The second
    // step override is therefore called number 2 even when the first is no record.
    qsizetype i = 0;
    for (const Value& v : list) {
        if (v.is_dict())
            each(v.as_dict(), i);
        else
            log().warning("Cross reference: entry %d of %s is no record; skipped", int(i), what);
        ++i;
    }
}

// An existing list comes back as a handle to the record's own storage, which is what lets the
// renamers write through it. A missing or wrongly typed member gives an empty list that belongs to
// no record, so a write to it would be lost. The same holds for dict_at.
List list_at(const Dict& rec, QStringView key)
{
    const Value* v = rec.find(key);
    return v && v->is_list() ? v->as_list() : List();
}

Dict dict_at(const Dict& rec, QStringView key)
{
    const Value* v = rec.find(key);
    return v && v->is_dict() ? v->as_dict() : Dict();
}

// Missing, wrongly typed and empty text all give an empty string; a caller that must tell them
// apart has to look at the member itself.
QString text_at(const Dict& rec, QStringView key)
{
    const Value* v = rec.find(key);
    return v && v->is_string() ? v->as_string() : QString();
}

Value id_at(const Dict& rec, QStringView key)
{
    return rec.get(key);
}

// A missing field does not match even an empty tag, but a field holding an empty text does. That
// is why find_all_references turns an empty tag away.
bool holds(const Dict& rec, QStringView key, const QString& tag)
{
    const Value* v = rec.find(key);
    return v && v->is_string() && v->as_string() == tag;
}

// Renames one field; 1 when it changed.
int rename_field(const Dict& rec, QStringView key, const QString& old_name, const QString& new_name)
{
    if (!holds(rec, key, old_name))
        return 0;
    // The new Dict shares its map with the const record, so this write changes the record in the
    // project.
    Dict(rec).set(key.toString(), new_name);
    return 1;
}

// Renames every equal entry of a list of names, in its place.
int rename_entries(const List& names, const QString& old_name, const QString& new_name)
{
    int count = 0;
    // A second handle to the same entries, made only to get write access: assigning to an entry
    // changes the caller's list.
    List list(names);
    for (Value& v : list) {
        if (v.is_string() && v.as_string() == old_name) {
            v = Value(new_name);
            ++count;
        }
    }
    return count;
}

bool lists(const List& names, const QString& tag)
{
    for (const Value& v : names) {
        if (v.is_string() && v.as_string() == tag)
            return true;
    }
    return false;
}

// A free Structured Text field: renamed as a whole when the name stands in it.
int rename_text(const Dict& rec, QStringView key, const QString& old_name, const QString& new_name)
{
    const QString text = text_at(rec, key);
    // The count is 1 per field, however many times the name stands in the text, while
    // replace_token changes all whole occurrences at once.
    if (!token_in_text(text, old_name))
        return 0;
    Dict(rec).set(key.toString(), replace_token(text, old_name, new_name));
    return 1;
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// ---- layouts: screens, dialogs, masters, reports ----

// One row per widget of the layout that names the tag: its detail
// `Type "label" (hit, hit)`, its id and whether any hit writes.
template <class Row>
void scan_layout(const Value& layout, const QString& tag, Row&& row)
{
    if (!layout.is_dict())
        return;
    records(list_at(layout.as_dict(), u"widgets"), u"widgets", [&](const Dict& w, qsizetype) {
        const std::vector<WidgetTagHit> hits = widget_tag_hits(w, tag);
        if (hits.empty())
            return;
        QStringList labels;
        bool writes = false;
        // A widget gets one row for all its hits: the labels are collected in order, and a single
        // writing hit marks the whole row as writing.
        for (const WidgetTagHit& h : hits) {
            labels << h.label;
            writes = writes || h.writes;
        }
        QString label = text_at(w, u"label");
        // The text between the quotes falls back from the label to the widget's id, then to its
        // type, and to the word widget when the record has no type at all.
        if (label.isEmpty())
            label = w.get(u"widget_id").is_null() ? QString() : w.get(u"widget_id").to_text();
        if (label.isEmpty())
            label = w.contains(u"type") ? w.get(u"type").to_text() : QStringLiteral("widget");
        // A widget of type Button with the label Start and two hits labelled X and Y reads: Button
        // "Start" (X, Y).
        const QString detail = text_at(w, u"type") + u' ' + quoted(label) + QStringLiteral(" (") +
                               labels.join(QStringLiteral(", ")) + u')';
        row(detail, w.get(u"widget_id"), writes);
    });
}

int rename_layout(const Value& layout, const QString& old_name, const QString& new_name)
{
    int count = 0;
    if (!layout.is_dict())
        return 0;
    // A canvas without a widget list gives an empty list here, so the count stays 0.
    records(list_at(layout.as_dict(), u"widgets"), u"widgets",
            [&](const Dict& w, qsizetype) { count += rename_widget_tags(w, old_name, new_name); });
    return count;
}

// A kind of record that holds a layout: its own tag fields come first (their
// rows name no widget), then one row per widget of its `canvas`.
struct LayoutHolder {
    const char* category;
    // Used for the warning about an entry that is no record; nothing is looked up by it.
    QStringView list_name;
    const char* kind;
    QStringView id_key;
    const char* unnamed;  // the location of an entry without `name`
    // Its own tag fields with their details; an empty key ends the list.
    std::array<std::pair<QStringView, const char*>, 2> fields;
};

List find_in_layouts(const List& entries, const QString& tag, const LayoutHolder& h)
{
    List rows;
    const QString category = QString::fromUtf8(h.category);
    records(entries, h.list_name, [&](const Dict& e, qsizetype) {
        // The presence of the name member decides, not its content: an entry with an empty name
        // keeps an empty location, and the fallback serves only an entry without the member.
        const QString location = e.contains(u"name") ? text_at(e, u"name") : QString::fromUtf8(h.unnamed);
        // Builds the way back to the place from the entry's kind and id. Rows for the entry's own
        // fields pass a null widget id, which sets them apart from widget rows.
        const auto target = [&](const Value& widget_id) {
            return Dict{{QStringLiteral("kind"), QString::fromUtf8(h.kind)},
                        {h.id_key.toString(), id_at(e, h.id_key)},
                        {QStringLiteral("widget_id"), widget_id}};
        };
        for (const auto& [key, detail] : h.fields) {
            // A slot without a key is skipped, so screens and masters, whose slots are all empty,
            // yield widget rows only. A row for an own field is reported as reading the tag.
            if (!key.isEmpty() && holds(e, key, tag))
                rows.append(tag_reference(category, location, QString::fromUtf8(detail), target(Value()), false));
        }
        scan_layout(e.get(u"canvas"), tag, [&](const QString& detail, const Value& widget_id, bool writes) {
            rows.append(tag_reference(category, location, detail, target(widget_id), writes));
        });
    });
    return rows;
}

int rename_in_layouts(const List& entries, const QString& old_name, const QString& new_name, const LayoutHolder& h)
{
    int count = 0;
    records(entries, h.list_name, [&](const Dict& e, qsizetype) {
        for (const auto& field : h.fields) {
            if (!field.first.isEmpty())
                count += rename_field(e, field.first, old_name, new_name);
        }
        // Adds the count that rename_widget_tags returns for each widget. As the search gives one
        // row per widget with all its hits, the count and the number of rows need not be equal.
        count += rename_layout(e.get(u"canvas"), old_name, new_name);
    });
    return count;
}

// The finder and the renamer of a kind both work from its entry here, so a tag field added to an
// entry is searched and renamed alike.
const LayoutHolder SCREENS{"Screen", u"screens", "screen_widget", u"screen_id", "", {}};
const LayoutHolder DIALOGS{"Dialog", u"dialogs", "dialog_widget", u"dialog_id", "",
                           {{{u"auto_open_tag", "Auto-Open Tag"}, {QStringView(), nullptr}}}};
const LayoutHolder MASTERS{"Master Template", u"masters", "master_widget", u"master_id", "Master", {}};
const LayoutHolder REPORTS{"Report", u"reports", "report", u"report_id", "",
                           {{{u"name_tag", "Name Tag"}, {u"trigger_tag", "Trigger Tag"}}}};

}  // namespace

List find_screen_references(const List& screens, const QString& tag)
{
    return find_in_layouts(screens, tag, SCREENS);
}

int rename_screen_references(const List& screens, const QString& old_name, const QString& new_name)
{
    return rename_in_layouts(screens, old_name, new_name, SCREENS);
}

List find_dialog_references(const List& dialogs, const QString& tag)
{
    return find_in_layouts(dialogs, tag, DIALOGS);
}

int rename_dialog_references(const List& dialogs, const QString& old_name, const QString& new_name)
{
    return rename_in_layouts(dialogs, old_name, new_name, DIALOGS);
}

List find_master_references(const List& masters, const QString& tag)
{
    return find_in_layouts(masters, tag, MASTERS);
}

int rename_master_references(const List& masters, const QString& old_name, const QString& new_name)
{
    return rename_in_layouts(masters, old_name, new_name, MASTERS);
}

// ---------------------------------------------------------------------------
// The names a walk looks for

namespace {

// The one tag of a search, or the wanted names of the delete-safety scan. A
// walk asks it which of its names a place holds, so one walk over the
// project answers for any number of names.
class Names {
public:
    explicit Names(const QString& tag) : one_(tag) {}
    explicit Names(const QSet<QString>& wanted) : many_(true)
    {
        for (const QString& name : wanted) {
            // An empty name has no first character to index and would match at any position, so it
            // is left out.
            if (name.isEmpty())
                continue;
            // The set keeps a view into the caller's string and no copy; the caller's set must
            // stay alive and unchanged while this object is in use.
            views_.insert(QStringView(name));
            firsts_.insert(name.front());
            lengths_.push_back(name.size());
        }
        // Sorted and without repeats, so in_text tries a length once per position and can stop at
        // the first one that runs past the end.
        std::sort(lengths_.begin(), lengths_.end());
        lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
    }

    // The looked-for name a tag value holds whole, or null.
    const QString* in_value(const Value* v) const
    {
        if (!v || !v->is_string())
            return nullptr;
        const QString& text = v->as_string();
        // The returned pointer leads either to the member of this object or into the value itself,
        // so it must not be kept beyond the life of either or past a change of the value.
        if (!many_)
            return text == one_ ? &one_ : nullptr;
        return views_.contains(QStringView(text)) ? &text : nullptr;
    }
    const QString* field(const Dict& rec, QStringView key) const { return in_value(rec.find(key)); }

    // Calls each(name) once for every looked-for name that stands whole in
    // `text`.
    template <class Each>
    void in_text(QStringView text, Each&& each) const
    {
        if (!many_) {
            if (token_in_text(text, one_))
                each(one_);
            return;
        }
        // Names are collected first and reported after the scan. This keeps one call per name, in
        // the order in which the names first stand in the text.
        QStringList found;
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            // A cheap test before the lookups: a position is worth trying only if some wanted name
            // begins with this character and nothing joins it from the left.
            if (!firsts_.contains(text[i]) || !left_free(text, i))
                continue;
            // The loop does not stop at the first match, because a name may contain a space and
            // begin with another name. With Pump and Pump 1 wanted, the text "Pump 1 > 0" yields
            // both, just as two single searches would.
            for (qsizetype len : lengths_) {
                // The lengths ascend, so the ones after this would run past the end as well.
                if (i + len > n)
                    break;
                if (!right_free(text, i + len))
                    continue;
                const auto it = views_.constFind(text.sliced(i, len));
                if (it != views_.cend() && !found.contains(*it))
                    found << it->toString();
            }
        }
        for (const QString& name : found)
            each(name);
    }

private:
    QString one_;
    bool many_ = false;
    QSet<QStringView> views_;  // views of the caller's set, which outlives the walk
    QSet<QChar> firsts_;
    std::vector<qsizetype> lengths_;
};

// Emits each of two looked-for names once: a term's or a compare's two
// fields may hold the same name.
template <class Emit>
void both_fields(const QString* first, const QString* second, Emit&& hit)
{
    // The flag tells whether the name came from the first field. When both fields hold the same
    // name, only the call with true is made, so an action that has A in both fields is reported
    // once, as writing A.
    if (first)
        hit(*first, true);
    if (second && (!first || *second != *first))
        hit(*second, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sequences

namespace {

// Pairs the member of a step's record with the label its rows show.
constexpr std::array<std::pair<QStringView, QStringView>, 3> ACTION_LISTS{{
    {u"on_activate", u"ON ACTIVATE"},
    {u"while_active", u"WHILE ON"},
    {u"on_deactivate", u"ON DEACTIVATE"},
}};

// The places of one sequence, in walk order. The finder and the renamer
// both run it, so they never disagree. `scanned` marks the term lists whose
// tag fields the delete-safety scan reads itself.
struct SequenceVisitor {
    // A condition term list: `tag1`, `tag2` and the term's raw text.
    std::function<void(const List& terms, const Value& step_number, const QString& detail, bool scanned)> terms;
    // Gets the step and the key instead of the value, so that the renamer can write the field
    // back.
    std::function<void(const Dict& step, QStringView key, const QString& detail)> step_field;
    std::function<void(const List& actions, const Value& step_number, const QString& detail)> actions;
    std::function<void(const List& watch)> watch;
};

void walk_sequence(const Dict& seq, const SequenceVisitor& v)
{
    // The null step number marks a place that belongs to no step, here as for the step overrides.
    v.terms(list_at(seq, u"start_condition"), Value(), QStringLiteral("Start Condition"), true);
    records(list_at(seq, u"steps"), u"steps", [&](const Dict& step, qsizetype) {
        const Value n = step.get(u"step_number");
        const QString prefix = QStringLiteral("Step ") + n.to_text() + QStringLiteral(": ");
        v.step_field(step, u"time_tag", prefix + QStringLiteral("Time Tag"));
        v.step_field(step, u"timeout_tag", prefix + QStringLiteral("TimeOut Tag"));
        const List transitions = list_at(step, u"transitions");
        // At most the first two transitions are visited, named T1 and T2. Since both the finder
        // and the renamer use this walk, the limit holds for both.
        for (qsizetype k = 0; k < std::min<qsizetype>(2, transitions.size()); ++k) {
            const Value& tr = transitions[k];
            if (!tr.is_dict()) {
                log().warning("Cross reference: a transition is no record; skipped");
                continue;
            }
            v.terms(list_at(tr.as_dict(), u"terms"), n,
                    prefix + QStringLiteral("Transition T%1 condition").arg(k + 1), true);
        }
        for (const auto& [key, label] : ACTION_LISTS)
            v.actions(list_at(step, key), n, prefix + label.toString());
    });
    // A step override's trigger decides a jump like a transition does.
    records(list_at(seq, u"step_overrides"), u"step_overrides", [&](const Dict& ovr, qsizetype i) {
        // These are the only terms passed with false, so sequence_hits reports their tag fields in
        // either mode. The row shows a position counted from 1.
        v.terms(list_at(ovr, u"trigger"), Value(), QStringLiteral("Step Override %1 trigger").arg(i + 1), false);
    });
    v.watch(list_at(seq, u"watch_tags"));
}

// Calls hit(name, step_number, detail, writes) for every place of the
// sequence that holds a looked-for name. Without `scanned_places` the tag
// fields the delete-safety scan reads itself are left out.
template <class Emit>
void sequence_hits(const Dict& seq, const Names& names, bool scanned_places, Emit&& hit)
{
    const auto raw = [&](const Dict& row, const Value& n, const QString& detail) {
        const Value* v = row.find(u"raw_st");
        if (!v || !v->is_string())
            return;
        // Whether the text writes is asked for each name found in it: "A := B" gives a writing hit
        // for A and a reading hit for B.
        const QString& text = v->as_string();
        names.in_text(text, [&](const QString& name) {
            hit(name, n, detail + QStringLiteral(" (Raw ST)"), writes_tag(text, name));
        });
    };
    SequenceVisitor v;
    v.terms = [&](const List& terms, const Value& n, const QString& detail, bool scanned) {
        records(terms, u"condition terms", [&](const Dict& t, qsizetype) {
            if (scanned_places || !scanned)
                both_fields(names.field(t, u"tag1"), names.field(t, u"tag2"),
                            [&](const QString& name, bool) { hit(name, n, detail, false); });
            // Runs in both modes: the flag for scanned places covers the tag fields, not the raw
            // text beside them.
            raw(t, n, detail);
        });
    };
    v.step_field = [&](const Dict& step, QStringView key, const QString& detail) {
        // The time and timeout tags are among the places the delete-safety scan reads itself, so
        // this walk stays silent about them in that mode.
        if (!scanned_places)
            return;
        if (const QString* name = names.field(step, key))
            hit(*name, step.get(u"step_number"), detail, false);
    };
    v.actions = [&](const List& actions, const Value& n, const QString& detail) {
        records(actions, u"actions", [&](const Dict& a, qsizetype) {
            // An action writes the tag in its first field.
            if (scanned_places)
                both_fields(names.field(a, u"tag1"), names.field(a, u"tag2"),
                            [&](const QString& name, bool first) { hit(name, n, detail, first); });
            // As with the terms, an action's raw text is reported in both modes, and there the
            // text itself decides whether it writes.
            raw(a, n, detail);
        });
    };
    v.watch = [&](const List& watch) {
        // A name gives one hit even if the list repeats it. Watch entries are reported in both
        // modes and have no step number.
        QStringList seen;
        for (const Value& entry : watch) {
            const QString* name = names.in_value(&entry);
            if (name && !seen.contains(*name)) {
                seen << *name;
                hit(*name, Value(), QStringLiteral("Watch Window"), false);
            }
        }
    };
    walk_sequence(seq, v);
}

}  // namespace

List find_sequence_references(const List& sequences, const QString& tag)
{
    List rows;
    const Names names(tag);
    records(sequences, u"sequences", [&](const Dict& seq, qsizetype) {
        const QString location = text_at(seq, u"name");
        // The first argument, the name, is ignored: the Names object holds a single tag, so it
        // could only be that one.
        sequence_hits(seq, names, true, [&](const QString&, const Value& step_number, const QString& detail, bool writes) {
            rows.append(tag_reference(QStringLiteral("Sequence"), location, detail,
                                      Dict{{QStringLiteral("kind"), QStringLiteral("sequence")},
                                           {QStringLiteral("sequence_id"), id_at(seq, u"sequence_id")},
                                           {QStringLiteral("step_number"), step_number}},
                                      writes));
        });
    });
    return rows;
}

int rename_sequence_references(const List& sequences, const QString& old_name, const QString& new_name)
{
    int count = 0;
    // Terms and actions keep names in the same three fields, so one function serves both. The
    // fields count separately: a row with the old name in tag1 and in tag2 adds 2, while the
    // search shows one row for it.
    const auto rows = [&](const List& list, QStringView what) {
        records(list, what, [&](const Dict& row, qsizetype) {
            count += rename_field(row, u"tag1", old_name, new_name);
            count += rename_field(row, u"tag2", old_name, new_name);
            count += rename_text(row, u"raw_st", old_name, new_name);
        });
    };
    SequenceVisitor v;
    // The scanned flag is ignored here, because a rename has to reach the places that the
    // delete-safety scan reads as well.
    v.terms = [&](const List& terms, const Value&, const QString&, bool) { rows(terms, u"condition terms"); };
    v.step_field = [&](const Dict& step, QStringView key, const QString&) {
        count += rename_field(step, key, old_name, new_name);
    };
    v.actions = [&](const List& actions, const Value&, const QString&) { rows(actions, u"actions"); };
    v.watch = [&](const List& watch) { count += rename_entries(watch, old_name, new_name); };
    records(sequences, u"sequences", [&](const Dict& seq, qsizetype) { walk_sequence(seq, v); });
    return count;
}

// ---------------------------------------------------------------------------
// Ladder conditions

namespace {

struct ConditionHits {
    // One label per place, repeats included: two contacts of the same tag on a rung read "contact,
    // contact".
    QStringList labels;
    bool writes = false;
};

// The hits of one rung (or one condition) per looked-for name, in the order
// the names turned up.
using NameHits = std::vector<std::pair<QString, ConditionHits>>;

// Finds the entry of a name or appends a new one, which keeps the names in order of first
// appearance. The reference points into the vector, so it is good only until the next call, which
// may make the vector grow.
ConditionHits& hits_of(NameHits& hits, const QString& name)
{
    for (auto& [n, h] : hits) {
        if (n == name)
            return h;
    }
    hits.emplace_back(name, ConditionHits());
    return hits.back().second;
}

// Goes through a condition tree by node type: a contact has one tag, a compare two, a raw node
// holds Structured Text, and series and parallel nodes hold children that are visited in turn. A
// node of another type yields nothing. A type added here must be added to rename_condition too, or
// the search would list places a rename leaves behind.
void condition_hits(const Value& node, const Names& names, NameHits& out)
{
    if (!node.is_dict())
        return;
    const Dict n = node.as_dict();
    const QString type = text_at(n, u"type");
    if (type == u"contact") {
        if (const QString* name = names.field(n, u"tag"))
            hits_of(out, *name).labels << QStringLiteral("contact");
    } else if (type == u"compare") {
        both_fields(names.field(n, u"tag1"), names.field(n, u"tag2"),
                    [&](const QString& name, bool) { hits_of(out, name).labels << QStringLiteral("compare"); });
    } else if (type == u"series" || type == u"parallel") {
        for (const Value& item : list_at(n, u"items"))
            condition_hits(item, names, out);
    } else if (type == u"raw") {
        const QString text = text_at(n, u"text");
        names.in_text(text, [&](const QString& name) {
            ConditionHits& h = hits_of(out, name);
            h.labels << QStringLiteral("raw condition");
            // The flag is only ever raised, so a later text that merely reads the name does not
            // take back an earlier write.
            h.writes = h.writes || writes_tag(text, name);
        });
    }
}

// Takes the same node types as condition_hits and adds up the changes of the whole tree. The node
// is const, but its map is shared with the project, so the fields change in the stored condition.
int rename_condition(const Value& node, const QString& old_name, const QString& new_name)
{
    if (!node.is_dict())
        return 0;
    const Dict n = node.as_dict();
    const QString type = text_at(n, u"type");
    if (type == u"contact")
        return rename_field(n, u"tag", old_name, new_name);
    if (type == u"compare")
        return rename_field(n, u"tag1", old_name, new_name) + rename_field(n, u"tag2", old_name, new_name);
    if (type == u"series" || type == u"parallel") {
        int count = 0;
        for (const Value& item : list_at(n, u"items"))
            count += rename_condition(item, old_name, new_name);
        return count;
    }
    if (type == u"raw")
        return rename_text(n, u"text", old_name, new_name);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Generator settings on routines

namespace {

// The tag places of the configuration a generator keeps on the routine it
// wrote; their names come back into the routine at the next regeneration.
// `field` holds one tag name whole, `text` Structured Text, `condition` a
// ladder condition node; `path` names the place in the routine's record.
struct SettingsVisitor {
    // The owner map and the key are passed instead of the value, so the same walk can serve a
    // rename, which has to write the field.
    std::function<void(const Dict& owner, QStringView key, const QString& path)> field;
    std::function<void(const Dict& owner, QStringView key, const QString& path)> text;
    std::function<void(const Value& node, const QString& path)> condition;
};

// Auto Alarms: the target tag, and each condition row's `value`: an
// expression on a "Raw ST" row, a tag on any other.
void walk_alarm_settings(const Dict& s, const QString& path, const SettingsVisitor& v)
{
    v.field(s, u"target_tag", path + QStringLiteral("target_tag"));
    records(list_at(s, u"alarms"), u"alarms", [&](const Dict& alarm, qsizetype a) {
        records(list_at(alarm, u"conditions"), u"alarm conditions", [&](const Dict& c, qsizetype k) {
            // The indexes in a path are stored positions counted from 0, unlike the rung and line
            // numbers in other rows. The third condition of the first alarm is
            // alarms[0].conditions[2].value.
            const QString at = path + QStringLiteral("alarms[%1].conditions[%2].value").arg(a).arg(k);
            if (text_at(c, u"type") == u"Raw ST")
                v.text(c, u"value", at);
            else
                v.field(c, u"value", at);
        });
    });
}

// Analog scaling: each input row's raw and scaled tag.
void walk_analog_settings(const Dict& s, const QString& path, const SettingsVisitor& v)
{
    records(list_at(s, u"inputs"), u"analog inputs", [&](const Dict& row, qsizetype i) {
        const QString at = path + QStringLiteral("inputs[%1].").arg(i);
        v.field(row, u"raw_tag", at + QStringLiteral("raw_tag"));
        v.field(row, u"scaled_tag", at + QStringLiteral("scaled_tag"));
    });
}

// Output program: the common input tags, each row's output and manual
// command tags, and the condition node of each additional interlock,
// stored as [position, join, node] or, in older records, [position, node].
// `seq_condition` is never read back, so it names nothing.
void walk_output_settings(const Dict& s, const QString& path, const SettingsVisitor& v)
{
    // An existing map is a handle to the stored settings, so a rename of these keys reaches the
    // routine. A missing one is empty, and the five lookups find nothing.
    const Dict system = dict_at(s, u"system_tags");
    for (QStringView key : {u"comm1", u"comm2", u"comm3", u"auto_mode", u"man_mode"})
        v.field(system, key, path + QStringLiteral("system_tags.") + key.toString());
    records(list_at(s, u"rows"), u"output rows", [&](const Dict& row, qsizetype i) {
        const QString at = path + QStringLiteral("rows[%1].").arg(i);
        v.field(row, u"output", at + QStringLiteral("output"));
        v.field(row, u"man_cmd", at + QStringLiteral("man_cmd"));
        // Counted by hand, because an extra is a list and the records helper would skip it as no
        // record.
        qsizetype k = 0;
        for (const Value& extra : list_at(row, u"extras")) {
            const List entry = extra.is_list() ? extra.as_list() : List();
            // The node is the last element in both stored forms: index 2 of three or index 1 of
            // two. An entry of another size is passed over but still counted, so the path keeps
            // naming the stored position.
            if (entry.size() == 2 || entry.size() == 3)
                v.condition(entry[entry.size() - 1], at + QStringLiteral("extras[%1]").arg(k));
            ++k;
        }
    });
}

// Ties the member that holds a generator's settings to the function that walks them. A row in the
// table below is enough for both search and rename, as settings_hits and rename_settings go
// through walk_settings.
struct Generator {
    QStringView key;
    void (*walk)(const Dict& settings, const QString& path, const SettingsVisitor& v);
};

constexpr Generator GENERATORS[] = {
    {u"auto_alarm_source", walk_alarm_settings},
    {u"auto_analog_scale_source", walk_analog_settings},
    {u"auto_output_source", walk_output_settings},
};

void walk_settings(const Dict& routine, const SettingsVisitor& v)
{
    for (const Generator& g : GENERATORS) {
        // A routine without this member, or with something other than a map in it, has no places
        // here. The path starts with the member's key and a dot.
        if (const Value* s = routine.find(g.key); s && s->is_dict())
            g.walk(s->as_dict(), g.key.toString() + u'.', v);
    }
}

// Calls hit(name, path) for every settings place of the routine that
// holds a looked-for name.
template <class Emit>
void settings_hits(const Dict& routine, const Names& names, Emit&& hit)
{
    SettingsVisitor v;
    v.field = [&](const Dict& owner, QStringView key, const QString& path) {
        if (const QString* name = names.field(owner, key))
            hit(*name, path);
    };
    v.text = [&](const Dict& owner, QStringView key, const QString& path) {
        names.in_text(text_at(owner, key), [&](const QString& name) { hit(name, path); });
    };
    v.condition = [&](const Value& node, const QString& path) {
        // Hits are gathered per name first, so a condition that holds a tag several times gives
        // one hit for its path. The labels collected on the way are not used here.
        NameHits hits;
        condition_hits(node, names, hits);
        for (const auto& found : hits)
            hit(found.first, path);
    };
    walk_settings(routine, v);
}

int rename_settings(const Dict& routine, const QString& old_name, const QString& new_name)
{
    int count = 0;
    SettingsVisitor v;
    v.field = [&](const Dict& owner, QStringView key, const QString&) {
        count += rename_field(owner, key, old_name, new_name);
    };
    v.text = [&](const Dict& owner, QStringView key, const QString&) {
        count += rename_text(owner, key, old_name, new_name);
    };
    // May add more than 1: the nodes of the condition count one by one, although the search shows
    // a single row for its path.
    v.condition = [&](const Value& node, const QString&) { count += rename_condition(node, old_name, new_name); };
    walk_settings(routine, v);
    return count;
}

const QString SETTINGS_DETAIL = QStringLiteral("generator settings: ");

}  // namespace

// ---------------------------------------------------------------------------
// Structured Text routines

namespace {

// Calls hit(name, detail, line, writes) for every place of the routine that
// holds a looked-for name. Without `bindings` the variable bindings, which
// the delete-safety scan reads itself, are left out.
template <class Emit>
void routine_hits(const Dict& r, const Names& names, bool bindings, Emit&& hit)
{
    if (bindings) {
        // The source names variables, not tags, so the walk first collects the variables bound to
        // a looked-for name and then searches the lines for those. The source is split only when
        // there is such a variable.
        std::vector<std::pair<QString, QString>> bound_paths;
        for (const auto& [path, bound] : dict_at(r, u"var_bindings")) {
            if (const QString* name = names.in_value(&bound))
                bound_paths.emplace_back(path, *name);
        }
        if (!bound_paths.empty()) {
            const QList<QStringView> lines = QStringView(text_at(r, u"source")).split(u'\n');
            for (const auto& [path, name] : bound_paths) {
                // A row stands for a line of source that uses the variable. A binding used on
                // three lines gives three rows, while a rename counts it once.
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (!token_in_text(lines[i], path))
                        continue;
                    hit(name,
                         QStringLiteral("line %1: ").arg(i + 1) + lines[i].trimmed().toString() +
                             QStringLiteral("  (var: ") + path + u')',
                         Value(std::int64_t(i + 1)), writes_tag(lines[i], path));
                }
            }
        }
    }
    // A settings place has no source line, hence the null line, and is reported as reading the
    // tag.
    settings_hits(r, names,
                  [&](const QString& name, const QString& path) { hit(name, SETTINGS_DETAIL + path, Value(), false); });
}

}  // namespace

List find_routine_references(const List& routines, const QString& tag)
{
    List rows;
    const Names names(tag);
    records(routines, u"logic_routines", [&](const Dict& r, qsizetype) {
        const QString location = text_at(r, u"name");
        routine_hits(r, names, true, [&](const QString&, const QString& detail, const Value& line, bool writes) {
            rows.append(tag_reference(QStringLiteral("Logic Routine"), location, detail,
                                      Dict{{QStringLiteral("kind"), QStringLiteral("routine")},
                                           {QStringLiteral("routine_id"), id_at(r, u"routine_id")},
                                           {QStringLiteral("line"), line}},
                                      writes));
        });
    });
    return rows;
}

int rename_routine_references(const List& routines, const QString& old_name, const QString& new_name)
{
    int count = 0;
    records(routines, u"logic_routines", [&](const Dict& r, qsizetype) {
        Dict bindings = dict_at(r, u"var_bindings");
        // The keys are a list of their own, so setting entries inside the loop does not disturb
        // the walk. Only the bound tag is changed; variable names and source text stay as they
        // are.
        for (const QString& path : bindings.keys()) {
            if (holds(bindings, path, old_name)) {
                bindings.set(path, new_name);
                ++count;
            }
        }
        count += rename_settings(r, old_name, new_name);
    });
    return count;
}

// ---------------------------------------------------------------------------
// Ladder routines

namespace {

// Calls hit(name, detail, writes) for every rung and settings place of the
// ladder routine that holds a looked-for name: one per rung and name.
template <class Emit>
void ladder_hits(const Dict& lr, const Names& names, Emit&& hit)
{
    qsizetype r = 0;
    for (const Value& rung_value : list_at(lr, u"rungs")) {
        // Raised before the record check, so a rung that is skipped still takes its number and the
        // others keep their position, counted from 1.
        ++r;
        if (!rung_value.is_dict())
            continue;
        const Dict rung = rung_value.as_dict();
        // One collection for the condition and the outputs of a rung. A contact and a coil of the
        // same tag on rung 2 become a single row, "rung 2: contact, coil", marked as writing
        // because of the coil.
        NameHits hits;
        condition_hits(rung.get(u"condition"), names, hits);
        for (const Value& out_value : list_at(rung, u"outputs")) {
            if (!out_value.is_dict())
                continue;
            const Dict out = out_value.as_dict();
            const QString type = text_at(out, u"type");
            if (type == u"coil") {
                if (const QString* name = names.field(out, u"tag")) {
                    ConditionHits& h = hits_of(hits, *name);
                    h.labels << QStringLiteral("coil");
                    h.writes = true;
                }
            } else if (type == u"counter") {
                // The reset condition is a condition tree like the rung's own, so its contacts and
                // compares land in the same row.
                condition_hits(out.get(u"reset_condition"), names, hits);
                // The counter writes its count into its accumulator tag.
                if (const QString* name = names.field(out, u"acc_tag")) {
                    ConditionHits& h = hits_of(hits, *name);
                    h.labels << QStringLiteral("counter");
                    h.writes = true;
                }
            } else if (type == u"motion") {
                // The axis member tags are the block's in-out variables.
                for (const auto& [member, bound] : dict_at(out, u"axis_tags")) {
                    if (const QString* name = names.in_value(&bound)) {
                        ConditionHits& h = hits_of(hits, *name);
                        h.labels << QStringLiteral("motion axis ") + member;
                        // A member tag is taken as written whatever the member, since the block
                        // may change an in-out variable.
                        h.writes = true;
                    }
                }
            } else if (type == u"raw_st") {
                const QString text = text_at(out, u"text");
                names.in_text(text, [&](const QString& name) {
                    ConditionHits& h = hits_of(hits, name);
                    h.labels << QStringLiteral("raw ST action");
                    h.writes = h.writes || writes_tag(text, name);
                });
            }
        }
        // Reported only after the whole rung is read, when the labels and the write flag of each
        // name are complete.
        for (const auto& [name, h] : hits)
            hit(name, QStringLiteral("rung %1: ").arg(r) + h.labels.join(QStringLiteral(", ")), h.writes);
    }
    settings_hits(lr, names,
                  [&](const QString& name, const QString& path) { hit(name, SETTINGS_DETAIL + path, false); });
}

}  // namespace

List find_ladder_references(const List& ladders, const QString& tag)
{
    List rows;
    const Names names(tag);
    records(ladders, u"ladder_routines", [&](const Dict& lr, qsizetype) {
        const QString location = text_at(lr, u"name");
        ladder_hits(lr, names, [&](const QString&, const QString& detail, bool writes) {
            rows.append(tag_reference(QStringLiteral("Ladder Routine"), location, detail,
                                      Dict{{QStringLiteral("kind"), QStringLiteral("ladder")},
                                           {QStringLiteral("ladder_id"), id_at(lr, u"ladder_id")}},
                                      writes));
        });
    });
    return rows;
}

int rename_ladder_references(const List& ladders, const QString& old_name, const QString& new_name)
{
    int count = 0;
    records(ladders, u"ladder_routines", [&](const Dict& lr, qsizetype) {
        // This loop repeats the places of ladder_hits in code of its own. An output type or field
        // added to one has to be added to the other, or search and rename would no longer agree.
        for (const Value& rung_value : list_at(lr, u"rungs")) {
            if (!rung_value.is_dict())
                continue;
            const Dict rung = rung_value.as_dict();
            // The value returned by get shares the stored node, so the rename reaches the rung
            // itself and not a copy.
            count += rename_condition(rung.get(u"condition"), old_name, new_name);
            for (const Value& out_value : list_at(rung, u"outputs")) {
                if (!out_value.is_dict())
                    continue;
                const Dict out = out_value.as_dict();
                const QString type = text_at(out, u"type");
                if (type == u"coil") {
                    count += rename_field(out, u"tag", old_name, new_name);
                } else if (type == u"counter") {
                    count += rename_condition(out.get(u"reset_condition"), old_name, new_name);
                    count += rename_field(out, u"acc_tag", old_name, new_name);
                } else if (type == u"motion") {
                    Dict axis = dict_at(out, u"axis_tags");
                    // Walks a separate list of the keys while rename_field writes to the map. The
                    // map is a handle to the output's own, so each changed member is stored and
                    // counted.
                    for (const QString& member : axis.keys())
                        count += rename_field(axis, member, old_name, new_name);
                } else if (type == u"raw_st") {
                    count += rename_text(out, u"text", old_name, new_name);
                }
            }
        }
        count += rename_settings(lr, old_name, new_name);
    });
    return count;
}

// ---------------------------------------------------------------------------
// Recipes and data logs

namespace {

// The key is the member in the record, the detail the text its row shows. In the map tables
// further down, the member holds a map instead of a single name.
struct Field {
    QStringView key;
    const char* detail;
};

// Read by both find_configured and rename_configured, so a field added here is searched and
// renamed. The table order is also the order of the rows.
constexpr Field RECIPE_FIELDS[] = {
    {u"save_trigger_tag", "Save Trigger"}, {u"load_trigger_tag", "Load Trigger"},
    {u"edit_trigger_tag", "Edit Trigger"}, {u"db_file_tag", "Database File Tag"},
    {u"unique_tag", "Unique Tag"},         {u"write_ack_tag", "Write ACK"},
    {u"read_ack_tag", "Read ACK"},
};

constexpr Field DATA_LOG_FIELDS[] = {
    {u"log_trigger_tag", "Log Trigger"},
    {u"retrieve_trigger_tag", "Retrieve Trigger"},
    {u"get_data_trigger_tag", "Get Data Trigger"},
    {u"write_ack_tag", "Write ACK"},
    {u"read_ack_tag", "Read ACK"},
    {u"db_file_tag", "Database File Tag"},
    {u"cell_id_tag", "Cell Row ID"},
    {u"cell_column_tag", "Cell Column"},
    {u"cell_value_tag", "Cell Value"},
    {u"cell_read_trigger_tag", "Read Cell Trigger"},
    {u"cell_write_trigger_tag", "Write Cell Trigger"},
    {u"unique_tag", "Unique Tag"},
};

// In these members tag names are the keys of a map, so a rename moves an entry to another key
// instead of changing a value.
constexpr Field RECIPE_MAPS[] = {{u"tag_descriptions", "Tag Descriptions"}};
constexpr Field DATA_LOG_MAPS[] = {{u"tag_descriptions", "Tag Descriptions"}, {u"tag_decimals", "Tag Decimals"}};

struct ConfiguredKind {
    QStringView list_name;
    const char* category;
    const char* kind;
    QStringView id_key;
    // The text of the row for a hit in the entry's list of tags.
    const char* listed_detail;
    // Whether standing in that list counts as being written: true for recipes, false for data
    // logs.
    bool listed_writes;
    // The spans only point to the tables above, which last as long as the program.
    std::span<const Field> fields;
    std::span<const Field> maps;
};

const ConfiguredKind RECIPES{u"recipes",  "Recipe",      "recipe", u"recipe_id", "Recipe Tag",
                             true,        RECIPE_FIELDS, RECIPE_MAPS};
const ConfiguredKind DATA_LOGS{u"data_logging_configs", "Data Logging", "data_logging", u"data_log_id", "Logged Tag",
                               false, DATA_LOG_FIELDS, DATA_LOG_MAPS};

List find_configured(const List& entries, const QString& tag, const ConfiguredKind& k)
{
    List rows;
    records(entries, k.list_name, [&](const Dict& e, qsizetype) {
        const auto add = [&](const char* detail, bool writes) {
            rows.append(tag_reference(QString::fromUtf8(k.category), text_at(e, u"name"), QString::fromUtf8(detail),
                                      Dict{{QStringLiteral("kind"), QString::fromUtf8(k.kind)},
                                           {k.id_key.toString(), id_at(e, k.id_key)}},
                                      writes));
        };
        // One row however often the list repeats the tag, while rename_configured counts each
        // entry it changes.
        if (lists(list_at(e, u"tags"), tag))
            add(k.listed_detail, k.listed_writes);
        for (const Field& f : k.fields) {
            if (holds(e, f.key, tag))
                add(f.detail, false);
        }
        // The lookup takes the tag as a whole key; the value beside it is not looked at.
        for (const Field& f : k.maps) {
            if (dict_at(e, f.key).contains(tag))
                add(f.detail, false);
        }
    });
    return rows;
}

int rename_configured(const List& entries, const QString& old_name, const QString& new_name, const ConfiguredKind& k)
{
    int count = 0;
    records(entries, k.list_name, [&](const Dict& e, qsizetype) {
        count += rename_entries(list_at(e, u"tags"), old_name, new_name);
        for (const Field& f : k.fields)
            count += rename_field(e, f.key, old_name, new_name);
        for (const Field& f : k.maps) {
            // The map is renamed through a handle to the stored one. When it already has the new
            // name as a key, that entry takes over the old name's value.
            if (const Value* m = e.find(f.key); m && m->is_dict())
                count += rename_dict_key(m->as_dict(), old_name, new_name) ? 1 : 0;
        }
    });
    return count;
}

}  // namespace

List find_recipe_references(const List& recipes, const QString& tag)
{
    return find_configured(recipes, tag, RECIPES);
}

int rename_recipe_references(const List& recipes, const QString& old_name, const QString& new_name)
{
    return rename_configured(recipes, old_name, new_name, RECIPES);
}

List find_data_logging_references(const List& logs, const QString& tag)
{
    return find_configured(logs, tag, DATA_LOGS);
}

int rename_data_logging_references(const List& logs, const QString& old_name, const QString& new_name)
{
    return rename_configured(logs, old_name, new_name, DATA_LOGS);
}

// ---------------------------------------------------------------------------
// Data transfers, SQL cell access, reports, devices

List find_data_transfer_references(const List& transfers, const QString& tag, const List& tags)
{
    // The project's tag names, gathered only once some transfer names a
    // prefix of the tag.
    std::optional<QSet<QString>> names;
    // The set is filled on the first call and kept for the rest of the search. The condition below
    // asks this last, after the prefix tests, so a search in which no transfer holds such a prefix
    // does not go through the tag list at all.
    const auto is_tag = [&](const QString& name) {
        if (!names) {
            names.emplace();
            for (const Value& t : tags) {
                if (t.is_dict())
                    names->insert(text_at(t.as_dict(), u"name"));
            }
        }
        return names->contains(name);
    };
    List rows;
    records(transfers, u"data_transfers", [&](const Dict& t, qsizetype) {
        const Value* dir = t.find(u"direction");
        // A transfer without a direction runs from A to B. A direction that is no text becomes
        // empty, matches none of the names below, and neither side counts as written.
        const QString direction = !dir ? QStringLiteral("A to B") : dir->is_string() ? dir->as_string() : QString();
        const bool a_writes = direction == u"B to A" || direction == u"Bidirectional";
        const bool b_writes = direction == u"A to B" || direction == u"Bidirectional";
        // The elements flag marks the fields in which a whole UDT instance may stand; the trigger
        // has to equal the tag.
        const struct {
            QStringView key;
            const char* detail;
            bool writes;
            bool elements;
        } fields[] = {{u"tag_a", "Tag A", a_writes, true},
                      {u"tag_b", "Tag B", b_writes, true},
                      {u"trigger_tag", "Trigger Tag", false, false}};
        for (const auto& f : fields) {
            const QString value = text_at(t, f.key);
            QString detail;
            // The second branch handles elements. For the tag Pump.Speed, a side holding Pump
            // matches, as a dot follows the prefix, but only if Pump is no tag of the project
            // itself. A side holding Pum fails, because the next character is p. The size test
            // stands before the character test, so the index stays inside the tag.
            if (!value.isEmpty() && value == tag) {
                detail = QString::fromUtf8(f.detail);
            } else if (f.elements && !value.isEmpty() && value.size() < tag.size() && tag.startsWith(value) &&
                       (tag[value.size()] == u'.' || tag[value.size()] == u'[') && !is_tag(value)) {
                // The transfer moves a whole UDT instance; the tag is one of
                // its elements.
                detail = QString::fromUtf8(f.detail) + QStringLiteral(" (UDT element)");
            }
            if (!detail.isEmpty())
                rows.append(tag_reference(QStringLiteral("Data Transfer"), text_at(t, u"name"), detail,
                                          Dict{{QStringLiteral("kind"), QStringLiteral("data_transfer")},
                                               {QStringLiteral("transfer_id"), id_at(t, u"transfer_id")}},
                                          f.writes));
        }
    });
    return rows;
}

int rename_data_transfer_references(const List& transfers, const QString& old_name, const QString& new_name)
{
    int count = 0;
    records(transfers, u"data_transfers", [&](const Dict& t, qsizetype) {
        // Compares whole names: a side that holds only the front part of the old name is left as
        // it is.
        for (QStringView key : {u"tag_a", u"tag_b", u"trigger_tag"})
            count += rename_field(t, key, old_name, new_name);
    });
    return count;
}

namespace {

// An SQL entry whose mappings are not all records is skipped whole: its
// model reads every mapping as one.
bool sound_sql_entry(const Dict& e)
{
    // Finder and renamer both ask this first, so an entry that the search passes over is not
    // changed by a rename either.
    for (const Value& m : list_at(e, u"mappings")) {
        if (!m.is_dict()) {
            log().warning("Cross reference: an SQL cell access mapping is no record; entry skipped");
            return false;
        }
    }
    return true;
}

}  // namespace

List find_sql_cell_access_references(const List& entries, const QString& tag)
{
    List rows;
    records(entries, u"sql_cell_access", [&](const Dict& e, qsizetype) {
        if (!sound_sql_entry(e))
            return;
        for (const sql_cell_access::TagRef& ref : sql_cell_access::tag_refs(e)) {
            // The label and the write flag come from the SQL cell access module, and an entry
            // gives one row for each reference that equals the tag.
            if (ref.tag == tag)
                rows.append(tag_reference(QStringLiteral("SQL Cell Access"), text_at(e, u"name"), ref.label,
                                          Dict{{QStringLiteral("kind"), QStringLiteral("sql_cell_access")},
                                               {QStringLiteral("cell_id"), id_at(e, u"cell_id")}},
                                          ref.written_by_us));
        }
    });
    return rows;
}

int rename_sql_cell_access_references(const List& entries, const QString& old_name, const QString& new_name)
{
    int count = 0;
    records(entries, u"sql_cell_access", [&](const Dict& e, qsizetype) {
        if (sound_sql_entry(e))
            count += sql_cell_access::rename_tag(e, old_name, new_name);
    });
    return count;
}

List find_report_references(const List& reports, const QString& tag)
{
    return find_in_layouts(reports, tag, REPORTS);
}

int rename_report_references(const List& reports, const QString& old_name, const QString& new_name)
{
    return rename_in_layouts(reports, old_name, new_name, REPORTS);
}

List find_device_references(const List& devices, const QString& tag)
{
    List rows;
    records(devices, u"device_io_modules", [&](const Dict& d, qsizetype) {
        if (holds(d, u"poll_enable_tag", tag))
            rows.append(tag_reference(QStringLiteral("Device"), text_at(d, u"name"),
                                      QStringLiteral("Polling Enable Tag"),
                                      Dict{{QStringLiteral("kind"), QStringLiteral("device")},
                                           {QStringLiteral("device_id"), id_at(d, u"device_id")}},
                                      false));
    });
    return rows;
}

int rename_device_references(const List& devices, const QString& old_name, const QString& new_name)
{
    int count = 0;
    records(devices, u"device_io_modules",
            [&](const Dict& d, qsizetype) { count += rename_field(d, u"poll_enable_tag", old_name, new_name); });
    return count;
}

// ---------------------------------------------------------------------------
// The scope and the search

ReferenceScope reference_scope(ProjectDocument& doc)
{
    const auto alias = [&](QStringView key) {
        const Value v = doc.get(key);
        // The list is a handle to the stored one, which lets a rename on the scope change the
        // document without a copy of the project.
        if (v.is_list())
            return v.as_list();
        // For a null member the empty list is also set in the document, so making a scope can
        // itself change the document.
        List fresh;
        // A member that holds something else is left as stored: it names no
        // tag a rename could reach.
        if (v.is_null())
            doc.set(key, Value(fresh));
        return fresh;
    };
    ReferenceScope s;
    s.screens = alias(u"screens");
    s.dialogs = alias(u"dialogs");
    s.masters = alias(u"masters");
    s.sequences = alias(u"sequences");
    s.logic_routines = alias(u"logic_routines");
    s.ladder_routines = alias(u"ladder_routines");
    s.recipes = alias(u"recipes");
    s.data_logging_configs = alias(u"data_logging_configs");
    s.data_transfers = alias(u"data_transfers");
    s.sql_cell_access = alias(u"sql_cell_access");
    s.reports = alias(u"reports");
    s.tags = alias(u"tags");
    s.device_io_modules = alias(u"device_io_modules");
    // A string and not a handle: a new name put into the scope reaches the document only through
    // store_scope.
    s.screen_nav_tag = doc.screen_nav_tag();
    s.io_diagnosis_watch = alias(u"io_diagnosis_watch");
    return s;
}

void store_scope(ProjectDocument& doc, const ReferenceScope& scope)
{
    const auto put = [&](QStringView key, const List& list) {
        // The counterpart of the rule in reference_scope: a member that holds something other than
        // a list had an empty list in the scope, and writing that back would erase what is stored.
        const Value v = doc.get(key);
        if (v.is_list() || v.is_null())
            doc.set(key, Value(list));
    };
    // The lists here match those filled in reference_scope; one added there needs its line here.
    put(u"screens", scope.screens);
    put(u"dialogs", scope.dialogs);
    put(u"masters", scope.masters);
    put(u"sequences", scope.sequences);
    put(u"logic_routines", scope.logic_routines);
    put(u"ladder_routines", scope.ladder_routines);
    put(u"recipes", scope.recipes);
    put(u"data_logging_configs", scope.data_logging_configs);
    put(u"data_transfers", scope.data_transfers);
    put(u"sql_cell_access", scope.sql_cell_access);
    put(u"reports", scope.reports);
    put(u"tags", scope.tags);
    put(u"device_io_modules", scope.device_io_modules);
    // Written without the type test that the lists get, so whatever the member held before is
    // replaced.
    doc.set(u"screen_nav_tag", Value(scope.screen_nav_tag));
    put(u"io_diagnosis_watch", scope.io_diagnosis_watch);
}

namespace {

// Every text and map key of a record tree, with the names of `names` each
// holds whole into `found`.
void names_in_value(const Value& v, const Names& names, QSet<QString>& found)
{
    // Takes any text in the tree, also labels and record names, because it does not know which
    // members hold tags. It may therefore report a name for which the finders give no row.
    const auto text = [&](QStringView t) { names.in_text(t, [&](const QString& name) { found.insert(name); }); };
    if (v.is_string()) {
        text(v.as_string());
    } else if (v.is_list()) {
        for (const Value& item : v.as_list())
            names_in_value(item, names, found);
    } else if (v.is_dict()) {
        for (const auto& [key, item] : v.as_dict()) {
            // Keys are searched as well, because the description and decimals maps use tag names
            // as keys.
            text(key);
            names_in_value(item, names, found);
        }
    }
}

}  // namespace

QSet<QString> names_in_scope(const ReferenceScope& scope, const QSet<QString>& names)
{
    QSet<QString> found;
    if (names.isEmpty())
        return found;
    const Names wanted(names);
    // The tag list is left out on purpose: it holds the definitions, and with it any defined name
    // would be found by its own entry.
    for (const List* l : {&scope.screens, &scope.dialogs, &scope.masters, &scope.sequences, &scope.logic_routines,
                          &scope.ladder_routines, &scope.recipes, &scope.data_logging_configs, &scope.data_transfers,
                          &scope.sql_cell_access, &scope.reports, &scope.device_io_modules, &scope.io_diagnosis_watch})
        names_in_value(Value(*l), wanted, found);
    // Compared as a whole name, not searched as text like the strings in the lists.
    if (names.contains(scope.screen_nav_tag))
        found.insert(scope.screen_nav_tag);
    return found;
}

List find_all_references(const ReferenceScope& scope, const QString& tag)
{
    List rows;
    // An empty tag would equal each field that holds an empty text and so bring up places that
    // name nothing.
    if (tag.isEmpty())
        return rows;
    const auto take = [&](const List& part) {
        for (const Value& row : part)
            rows.append(row);
    };
    // The rows keep the order of these calls, category by category, with no sorting afterwards.
    take(find_screen_references(scope.screens, tag));
    take(find_dialog_references(scope.dialogs, tag));
    take(find_master_references(scope.masters, tag));
    take(find_sequence_references(scope.sequences, tag));
    take(find_routine_references(scope.logic_routines, tag));
    take(find_ladder_references(scope.ladder_routines, tag));
    take(find_recipe_references(scope.recipes, tag));
    take(find_data_logging_references(scope.data_logging_configs, tag));
    // The tag list is not searched here. It only lets the finder tell whether the front part of a
    // tag is a tag of its own.
    take(find_data_transfer_references(scope.data_transfers, tag, scope.tags));
    take(find_sql_cell_access_references(scope.sql_cell_access, tag));
    take(find_report_references(scope.reports, tag));
    take(find_device_references(scope.device_io_modules, tag));
    return rows;
}

void search_only_references(const ProjectDocument& doc, ReferenceCollector& refs)
{
    // With no wanted names there is nothing to report, and the walk over the project is saved.
    if (refs.wanted().isEmpty())
        return;
    // One walk for all wanted names. The delete-safety scan reads a
    // sequence's tag fields and a routine's bindings itself; ladders it does
    // not read at all.
    const Names names(refs.wanted());
    const auto add = [&](const QString& name, const QString& category, const QString& location,
                         const QString& detail) {
        // For a raw term in step 2 of a sequence named Fill the text is: Sequence "Fill": Step 2:
        // Transition T1 condition (Raw ST).
        refs.add({name}, category + u' ' + quoted(location) + QStringLiteral(": ") + detail);
    };
    const QString sequence = QStringLiteral("Sequence");
    records(doc.list(u"sequences"), u"sequences", [&](const Dict& seq, qsizetype) {
        const QString location = text_at(seq, u"name");
        // With false, what remains is raw text, the tag fields of step override triggers and the
        // watch list; the other places would be reported twice.
        sequence_hits(seq, names, false, [&](const QString& name, const Value&, const QString& detail, bool) {
            add(name, sequence, location, detail);
        });
    });
    const QString routine = QStringLiteral("Logic Routine");
    records(doc.logic_routines(), u"logic_routines", [&](const Dict& r, qsizetype) {
        const QString location = text_at(r, u"name");
        // With false the variable bindings are left out, and only the generator settings of the
        // routine are reported.
        routine_hits(r, names, false, [&](const QString& name, const QString& detail, const Value&, bool) {
            add(name, routine, location, detail);
        });
    });
    const QString ladder = QStringLiteral("Ladder Routine");
    records(doc.list(u"ladder_routines"), u"ladder_routines", [&](const Dict& lr, qsizetype) {
        const QString location = text_at(lr, u"name");
        // There is no such flag for ladders: rungs, outputs and settings are all reported from
        // here.
        ladder_hits(lr, names, [&](const QString& name, const QString& detail, bool) { add(name, ladder, location, detail); });
    });
}

}  // namespace hmi

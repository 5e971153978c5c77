#include "logic/export/studio5000/st_routine.h"

#include "core/py_lines.h"
#include "core/pycompat.h"
#include "core/routine_roles.h"
#include "logic/export/studio5000/aoi.h"
#include "logic/export/studio5000/bool_simplify.h"
#include "logic/export/studio5000/declared_values.h"
#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/fb_call_rewrite.h"
#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/name_renames.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/scale_rewrite.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/timer_rewrite.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;
using detail::escaped;
using detail::text_mask;
using detail::routine_prefix;
using detail::binds_part_of_variable;
using detail::part_binding_warning;
using detail::SetAsideTexts;
using detail::set_texts_aside;
using detail::text_field;

namespace {

const QSet<QString>& scalar_initial_types()
{
    static const QSet<QString> types{u"BOOL"_s, u"SINT"_s, u"INT"_s, u"DINT"_s, u"REAL"_s, u"LREAL"_s};
    return types;
}

struct Binding {
    QString local;
    QString target;
};

template <class Pairs>
qsizetype index_of_key(const Pairs& pairs, const QString& key)
{
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].first == key)
            return static_cast<qsizetype>(i);
    }
    return -1;
}

// Stores under `key`: a new key at the end, an existing one in its place.
template <class Pairs, class V>
void put(Pairs& pairs, const QString& key, V value)
{
    const qsizetype at = index_of_key(pairs, key);
    if (at < 0)
        pairs.emplace_back(key, std::move(value));
    else
        pairs[static_cast<std::size_t>(at)].second = std::move(value);
}

template <class Pairs>
void rename_key(Pairs& pairs, const QString& from, const QString& to)
{
    const qsizetype at = index_of_key(pairs, from);
    if (at >= 0)
        pairs[static_cast<std::size_t>(at)].first = to;
}

bool illegal_name(const QString& name) { return is_reserved_word(name) || !is_valid_studio_identifier(name); }

// The line breaks inside string literals, each as a placeholder the
// passes take for a plain character of the text. Besides the line feed
// and the carriage return, the characters the routine's lines are split
// at (vertical tab, form feed, FS, GS, RS, NEL), which the soft PLC reads
// as characters of the text: each is marked too and written as its "$hh"
// escape, so that the literal stays on its line and keeps them.
constexpr char16_t kLineFeedMark = 0xF8FE;
constexpr char16_t kReturnMark = 0xF8FD;
struct LiteralMark {
    char16_t character;
    char16_t mark;
};
// The line and paragraph separators, which no STRING of the controller
// holds, are written as the escapes of their UTF-8 bytes (with a warning).
constexpr LiteralMark kOtherBreakMarks[] = {{0x0b, 0xF8F7},   {0x0c, 0xF8F8},  {0x1c, 0xF8F9},
                                            {0x1d, 0xF8FA},   {0x1e, 0xF8FB},  {0x85, 0xF8FC},
                                            {0x2028, 0xF8F5}, {0x2029, 0xF8F6}};

// A marked character's "$hh" escapes: its code, or its UTF-8 bytes past
// the first 256.
QString break_escape(char16_t c)
{
    QString out;
    const QByteArray bytes = c < 0x100 ? QByteArray(1, char(c)) : QString(QChar(c)).toUtf8();
    for (const char b : bytes)
        out += u'$' + QString::number(uchar(b), 16).toUpper().rightJustified(2, u'0');
    return out;
}

QString mark_literal_breaks(const QString& body)
{
    const auto is_break = [](QChar c) {
        return c == u'\n' || c == u'\r'
            || std::any_of(std::begin(kOtherBreakMarks), std::end(kOtherBreakMarks),
                           [&](const LiteralMark& m) { return c.unicode() == m.character; });
    };
    if (std::none_of(body.cbegin(), body.cend(), is_break))
        return body;
    const std::vector<bool> mask = text_mask(body, false);
    QString out = body;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!mask[std::size_t(i)])
            continue;
        if (out[i] == u'\n') {
            out[i] = QChar(kLineFeedMark);
        } else if (out[i] == u'\r') {
            out[i] = QChar(kReturnMark);
        } else {
            for (const LiteralMark& m : kOtherBreakMarks) {
                if (out[i].unicode() == m.character)
                    out[i] = QChar(m.mark);
            }
        }
    }
    return out;
}

// In the routine's text: Studio 5000's escapes for them.
QString literal_breaks_escaped(QString body)
{
    // Every mark is from U+F8F5 to U+F8FE: a body holding none is spared
    // a scan per mark.
    const auto marked = [](QChar c) { return c.unicode() >= 0xF8F5 && c.unicode() <= 0xF8FE; };
    if (std::none_of(body.cbegin(), body.cend(), marked))
        return body;
    body.replace(QChar(kLineFeedMark), u"$L"_s);
    body.replace(QChar(kReturnMark), u"$R"_s);
    for (const LiteralMark& m : kOtherBreakMarks)
        body.replace(QChar(m.mark), break_escape(m.character));
    return body;
}

// In a tag's starting text: the breaks themselves, but a line or paragraph
// separator, which no STRING holds, as its UTF-8 bytes (each written as its
// "$hh" escape, as in the code).
QString literal_breaks_restored(QString text)
{
    text.replace(QChar(kLineFeedMark), u'\n');
    text.replace(QChar(kReturnMark), u'\r');
    for (const LiteralMark& m : kOtherBreakMarks) {
        if (m.character < 0x100) {
            text.replace(QChar(m.mark), QChar(m.character));
            continue;
        }
        QString bytes;
        for (const char b : QString(QChar(m.character)).toUtf8())
            bytes += QChar(char16_t(uchar(b)));
        text.replace(QChar(m.mark), bytes);
    }
    return text;
}

// What Studio 5000's Structured Text has in place of a standard block it
// cannot call; empty for any other type.
QString st_block_equivalent(const QString& type)
{
    if (type == u"CTU" || type == u"CTD")
        return u"its counter there is CTUD, on an FBD_COUNTER tag"_s;
    if (type == u"TOF")
        return u"its off-delay timer there is TOFR, on an FBD_TIMER tag"_s;
    if (type == u"TP")
        return u"a pulse there is built from TONR, on an FBD_TIMER tag"_s;
    if (type == u"R_TRIG")
        return u"its rising-edge one-shot there is OSRI, on an FBD_ONESHOT tag"_s;
    if (type == u"F_TRIG")
        return u"its falling-edge one-shot there is OSFI, on an FBD_ONESHOT tag"_s;
    return {};
}

// The tokens of a source, each moved to where it stands once the blocks
// `removed` (in order) are taken out, and those inside a block dropped: the
// tokens of what is left, as the parser reads it alone. False where a token
// reaches into a block (a comment around one), whose text is then read
// again.
bool tokens_outside(const std::vector<SourceToken>& tokens, const std::vector<std::pair<qsizetype, qsizetype>>& removed,
                    std::vector<SourceToken>& out)
{
    out.clear();
    out.reserve(tokens.size());
    std::size_t block = 0;
    qsizetype shift = 0;
    for (const SourceToken& t : tokens) {
        while (block < removed.size() && removed[block].second <= t.start) {
            shift += removed[block].second - removed[block].first;
            ++block;
        }
        if (block < removed.size() && removed[block].first < t.start + t.length) {
            if (removed[block].first <= t.start && t.start + t.length <= removed[block].second)
                continue;  // a declaration's
            return false;
        }
        out.push_back({t.kind, t.start - shift, t.length});
    }
    return true;
}

}  // namespace

QString uncallable_block_warning(const QString& lead, const QString& name, const QString& type, QStringView declared_as)
{
    const QString instead = st_block_equivalent(type);
    if (instead.isEmpty())
        return {};
    return lead + u"'"_s + name + u"' is a "_s + type + u" instance, and Studio 5000's Structured Text has no "_s + type
        + u" instruction ("_s + instead + u") -- declared as a "_s + fb_instance_data_type(type) + u' '
        + declared_as.toString() + u" with its calls and member reads left as written, which Studio 5000 rejects; convert them "
                        u"by hand."_s;
}

QString studio_literals_written(const QString& body)
{
    return literal_breaks_escaped(studio_string_escapes(mark_literal_breaks(body)));
}

QString studio_string_escapes(const QString& body)
{
    if (!body.contains(u'$'))
        return body;
    const std::vector<bool> mask = text_mask(body, false);
    QString out;
    out.reserve(body.size() + 8);
    bool quoted = false;  // inside a literal that opened with "'"
    for (qsizetype i = 0; i < body.size(); ++i) {
        const bool in_text = mask[std::size_t(i)];
        if (!in_text)
            quoted = false;
        else if (i == 0 || !mask[std::size_t(i - 1)])
            quoted = body[i] == u'\'';
        out += body[i];
        if (quoted && body[i] == u'$')
            out += u'$';
    }
    return out;
}

QString replace_names(const QString& body, const std::vector<std::pair<QString, QString>>& replacements,
                      bool keep_jsr_targets)
{
    if (replacements.empty())
        return body;
    QHash<QString, QString> to;
    for (const auto& [from, target] : replacements)
        to.insert(from, target);
    // Found by the word scan with a lookup: a pattern of every name grows
    // past what the library compiles with a thousand long ones.
    QString out;
    qsizetype kept = 0;
    detail::for_each_name_use(
        body, false,
        [&to](QStringView word) {
            const auto it = to.constFind(QString::fromRawData(word.data(), word.size()));
            return it == to.cend() ? nullptr : &*it;
        },
        [&](qsizetype start, qsizetype end, const QString& text) {
            if (keep_jsr_targets && QStringView(body).left(start).endsWith(u"JSR("))
                return;
            out += QStringView(body).sliced(kept, start - kept);
            out += text;
            kept = end;
        });
    if (kept == 0)
        return body;
    out += QStringView(body).sliced(kept);
    return out;
}

namespace {

bool enabled_record(const Value& entry)
{
    if (!entry.is_dict())
        return false;
    const Dict rec = entry.as_dict();
    return !(rec.contains(u"enabled") && !rec.get(u"enabled").truthy());
}

}  // namespace

ProjectWrites::ProjectWrites(const List& routines) : routines_(routines)
{
    if (const qsizetype main = main_routine_index(routines); main >= 0)
        main_routine_ = text_field(routines.at(main), u"name");
}

void ProjectWrites::read_code() const
{
    if (read_)
        return;
    read_ = true;
    writes_.resize(std::size_t(routines_.size()));
    for (qsizetype i = 0; i < routines_.size(); ++i) {
        const Value& entry = routines_.at(i);
        if (!enabled_record(entry))
            continue;
        QSet<QString>& writes = writes_[std::size_t(i)];
        const StrippedSource stripped = strip_var_blocks(text_field(entry, u"source"));
        writes = code_writes(stripped.body);
        // The first declaration of a name gives the variable its type.
        for (const Decl& d : stripped.decls) {
            if (!typed_.contains(d.name)) {
                typed_.insert(d.name);
                if (d.type == u"STRING")
                    strings_.insert(d.name);
            }
        }
        for (const QString& name : writes)
            ++writers_[name];
        const Value bindings = entry.as_dict().get(u"var_bindings");
        if (bindings.is_dict()) {
            for (const auto& [local, target] : bindings.as_dict())
                bound_.insert(local.toCaseFolded());
        }
    }
}

bool ProjectWrites::written_by_others(const QString& folded, qsizetype routine) const
{
    read_code();
    const bool own = routine >= 0 && routine < qsizetype(writes_.size()) && writes_[std::size_t(routine)].contains(folded);
    return writers_.value(folded) > (own ? 1 : 0);
}

const QSet<QString>& ProjectWrites::strings() const
{
    // Only a source that spells the type can declare one: a project
    // without any has no code to read for them. Looked at once.
    if (!read_) {
        if (!spells_string_) {
            spells_string_ = std::any_of(routines_.begin(), routines_.end(), [](const Value& entry) {
                return enabled_record(entry) && text_field(entry, u"source").contains(u"STRING", Qt::CaseInsensitive);
            });
        }
        if (!*spells_string_)
            return strings_;
        read_code();
    }
    return strings_;
}

bool ProjectWrites::bound(const QString& folded) const
{
    read_code();
    return bound_.contains(folded);
}

namespace {

// 24-25: with the export's tags known, dispatch collapse and direct
// substitution of every binding whose target it writes, in `body`;
// `aliases` keeps the bindings still needed. The substitutions made.
std::vector<std::pair<QString, QString>> bind_targets(QString& body, std::vector<Binding>& aliases,
                                                      const StRoutineContext& context, const QString& name,
                                                      QStringList& warnings)
{
    std::vector<std::pair<QString, QString>> subst;
    if (!context.udts)
        return subst;
    const std::vector<FlatTag> no_flat_tags;
    const std::vector<FlatTag>& flat_tags = context.flat_tags ? *context.flat_tags : no_flat_tags;
    AliasTags pairs;
    for (const Binding& b : aliases)
        pairs.emplace_back(b.local, b.target);
    DispatchResult collapsed = collapse_indirect_array_dispatch(body, pairs, *context.udts, flat_tags, name, warnings);
    body = std::move(collapsed.body);
    std::erase_if(aliases, [&](const Binding& b) { return !collapsed.needed_aliases.contains(b.local); });
    for (const Binding& b : aliases) {
        // A target the export declares under another name is reached by it.
        const bool exists = context.alias_index ? context.alias_index->exists(b.target)
                                                : alias_target_exists(b.target, *context.udts, flat_tags);
        if (exists)
            subst.emplace_back(b.local, context.renames ? renamed_path(b.target, *context.renames) : b.target);
    }
    if (!subst.empty()) {
        body = replace_names(body, subst, true);
        std::erase_if(aliases, [&](const Binding& b) { return index_of_key(subst, b.local) >= 0; });
    }
    return subst;
}

}  // namespace

StRoutineResult build_st_routine(const Value& routine, const QString& prefix, int scan_ms,
                                 const StRoutineContext& context)
{
    return build_st_routine(routine, parse_routine_source(text_field(routine, u"source")), prefix, scan_ms, context);
}

StRoutineResult build_st_routine(const Value& routine, const ParsedRoutine& parsed, const QString& prefix,
                                 int scan_ms, const StRoutineContext& context)
{
    StRoutineResult r;
    // 1-2: the record, and each binding as (local, target without the namespace).
    r.name = text_field(routine, u"name");
    const QString source = text_field(routine, u"source");
    std::vector<Binding> aliases;
    QSet<QString> bound_names;
    if (routine.is_dict()) {
        const Value bindings = routine.as_dict().get(u"var_bindings");
        if (bindings.is_dict()) {
            for (const auto& [local, target] : bindings.as_dict()) {
                const QString real = target.is_string() ? target.as_string() : QString();
                aliases.push_back({local, strip_prefix(real, prefix)});
                bound_names.insert(local);
            }
        }
    }
    const std::vector<FlatTag> no_flat_tags;
    const std::vector<FlatTag>& flat_tags = context.flat_tags ? *context.flat_tags : no_flat_tags;
    const auto target_exists = [&](const QString& target) {
        return context.alias_index ? context.alias_index->exists(target)
                                   : alias_target_exists(target, *context.udts, flat_tags);
    };
    // 3: the bindings the export's own tags will answer.
    QSet<QString> resolvable_locals;
    if (context.udts) {
        for (const Binding& b : aliases) {
            if (target_exists(b.target))
                resolvable_locals.insert(b.local);
        }
    }
    QStringList& warnings = r.warnings;
    const QString lead = routine_prefix(r.name);
    // An element's or a member's binding: no alias reaches part of a tag
    // the routine declares whole.
    if (routine.is_dict()) {
        const Value bindings = routine.as_dict().get(u"var_bindings");
        if (bindings.is_dict()) {
            for (const auto& [local, target] : bindings.as_dict()) {
                if (binds_part_of_variable(local))
                    warnings.append(part_binding_warning(r.name, local, target.is_string() ? target.as_string() : target.to_text(),
                                                         u"Studio 5000"_s));
            }
        }
    }
    std::erase_if(aliases, [](const Binding& b) { return binds_part_of_variable(b.local); });
    // 4: the parser's complaint, once, first.
    if (!parsed.ast)
        warnings.append(lead + u"Tornelo's own ST parser rejects this source ("_s + parsed.error
                        + u") -- this line will also fail to compile in Studio 5000. Exported as-is; fix it in "
                          u"Tornelo and re-export."_s);
    // 5-6: the declaration blocks out of the body.
    StrippedSource stripped = strip_var_blocks(source);
    QString body = std::move(stripped.body);
    QSet<QString> string_names;
    QSet<QString> bool_names;
    for (const Decl& d : stripped.decls) {
        if (d.type == u"STRING")
            string_names.insert(d.name);
        else if (d.type == u"BOOL")
            bool_names.insert(d.name);
        if (bound_names.contains(d.name))
            put(r.alias_declared_types, d.name, d.type);
    }
    // The STRING names something besides this routine's code writes: a
    // binding, or another routine (they all share one variable scope).
    QSet<QString> written_outside;
    {
        const ProjectWrites* project = context.project_writes;
        for (const QString& name : string_names) {
            const QString folded = name.toCaseFolded();
            if (bound_names.contains(name)
                || (project && (project->bound(folded) || project->written_by_others(folded, context.routine_index))))
                written_outside.insert(name);
        }
        // A STRING only another routine declares is this routine's too (all
        // share one scope): its literal assignments become COPs as the
        // routine's own do, and never a starting value, which the
        // declaring routine gives. A binding the routine holds for such a
        // name (another routine's, shared with it) leaves it a STRING.
        if (project && !project->strings().isEmpty()) {
            QSet<QString> declared_here;
            for (const Decl& d : stripped.decls)
                declared_here.insert(d.name);
                    for (const QString& name : detail::names_used(body)) {
                if (project->strings().contains(name) && !declared_here.contains(name)) {
                    string_names.insert(name);
                    written_outside.insert(name);
                }
            }
        }
    }
    // 7: every unbound declaration a local tag, a timer as its accumulator
    // and its enable, under the tags the program chose for it.
    QSet<QString> seen_local;
    QSet<QString> timer_names;
    for (const Decl& d : stripped.decls) {
        if (!bound_names.contains(d.name) && d.type == u"TON")
            timer_names.insert(d.name);
    }
    TimerTagTable timer_tags = context.timer_tags ? *context.timer_tags : TimerTagTable();
    // Chosen here against every name the routine knows of, with the tags
    // for the Q and time of a timer this routine gives a variable preset.
    QSet<QString> variable_presets;
    const bool untagged = std::any_of(timer_names.begin(), timer_names.end(),
                                      [&](const QString& n) { return !timer_tags.contains(n); });
    if (untagged && names_a_preset(body))
        collect_variable_presets(detail::set_texts_aside(body).body, timer_names, variable_presets);
    add_missing_timer_tags(timer_tags, timer_names, [&](QSet<QString>& taken) {
        const QSet<QString>* known[] = {context.taken_names, context.reserved_names, context.controller_names};
        for (const QSet<QString>* names : known) {
            if (names) {
                for (const QString& n : *names)
                    taken.insert(n.toCaseFolded());
            }
        }
        for (const Decl& d : stripped.decls)
            taken.insert(d.name.toCaseFolded());
        for (const Binding& b : aliases)
            taken.insert(b.local.toCaseFolded());
        for (const QString& n : detail::names_used(source))
            taken.insert(n.toCaseFolded());
    }, variable_presets);
    for (const Decl& d : stripped.decls) {
        if (bound_names.contains(d.name) || seen_local.contains(d.name))
            continue;
        seen_local.insert(d.name);
        if (d.type == u"TON") {
            const TimerTags& t = *timer_tags.constFind(d.name);
            r.local_tags.emplace_back(t.acc, u"DINT"_s);
            r.local_tags.emplace_back(t.en, u"BOOL"_s);
            if (!t.q.isEmpty()) {
                r.local_tags.emplace_back(t.run, u"DINT"_s);
                r.local_tags.emplace_back(t.q, u"BOOL"_s);
            }
        } else if (const QString said = uncallable_block_warning(lead, d.name, d.type, u"tag"); !said.isEmpty()) {
            r.local_tags.emplace_back(d.name, d.type);
            warnings.append(said);
        } else if (const ArrayType* array = declared_array(parsed, d.name)) {
            // The element type and the count, as "DINT[4]".
            const TypeSpecPtr type_spec = std::make_shared<ArrayType>(*array);
            const auto [element, count] = type_spec_to_studio(type_spec);
            r.local_tags.emplace_back(d.name, element + u'[' + QString::number(count) + u']');
            warnings.append(array_warnings(lead, d.name, type_spec));
        } else {
            r.local_tags.emplace_back(d.name, d.type);
        }
    }
    // 8: the starting values of those locals.
    InitialValues decl_string_initials;
    const std::vector<DeclaredValue> declared =
        parsed.ast ? declared_initial_values(*parsed.ast) : std::vector<DeclaredValue>();
    for (const DeclaredValue& v : declared) {
        const bool first_elsewhere = context.first_declared_by
            && context.first_declared_by->value(v.name, context.routine_index) < context.routine_index;
        if (!seen_local.contains(v.name) || first_elsewhere)
            continue;
        if (v.type == u"STRING")
            put(decl_string_initials, v.name, v.value.as_string());
        else if (scalar_initial_types().contains(v.type))
            put(r.scalar_initial_values, v.name, ScalarInitial{v.type, v.value});
        else
            warnings.append(lead + u"initial value of '"_s + v.name + u"' ("_s + v.type
                            + u") isn't exported -- set it on the Studio 5000 tag by hand."_s);
    }
    // 9: the bare TRUE and FALSE literals, with the code still as the soft
    // PLC parses it.
    {
        const detail::KeywordSpelling no_respelling;
        const detail::KeywordSpelling& spelling = context.keywords ? *context.keywords : no_respelling;
        // A timer's literal enable is the timer pass's to take out: the
        // timers this routine may call, its own and the project's.
        QSet<QString> timers_here = timer_names;
        if (context.timers) {
            QSet<QString> declared_here = bound_names;
            for (const Decl& d : stripped.decls)
                declared_here.insert(d.name);
            for (auto it = context.timers->cbegin(); it != context.timers->cend(); ++it) {
                if (!declared_here.contains(it.key()))
                    timers_here.insert(it.key());
            }
        }
        std::vector<SourceToken> body_tokens;
        if (parsed.ast && !parsed.tokens.empty() && parsed.source == source
            && tokens_outside(parsed.tokens, stripped.removed, body_tokens))
            body = simplify_bool_literals(body, body_tokens, r.name, warnings, spelling, &timers_here);
        else
            body = simplify_bool_literals(body, r.name, warnings, spelling, &timers_here);
    }
    // 10-12 rewrite code only: the routine's strings and comments stand
    // aside meanwhile, so that no name, read or call spelt in one changes.
    const SetAsideTexts texts = set_texts_aside(body);
    body = texts.body;
    const qsizetype said_before = warnings.size();
    // 10-11: timers, function block calls.
    if (context.timers) {
        // One timer of a name for every routine: another routine's call
        // advances it, and a routine that only uses it reads it too.
        QSet<QString> declared_here = bound_names;
        for (const Decl& d : stripped.decls)
            declared_here.insert(d.name);
        // The names the code uses, read once (where a timer is not its
        // own), against the timers: the smaller set is walked, never the
        // body once per timer.
        const bool others = std::any_of(context.timers->keyBegin(), context.timers->keyEnd(),
                                        [&](const QString& n) { return !declared_here.contains(n); });
        const QSet<QString> words = others ? detail::names_used(body) : QSet<QString>();
        const auto add = [&](const QString& n) {
            if (!declared_here.contains(n))
                timer_names.insert(n);
        };
        if (words.size() < context.timers->size()) {
            for (const QString& w : words) {
                if (context.timers->contains(w))
                    add(w);
            }
        } else {
            for (auto it = context.timers->cbegin(); it != context.timers->cend(); ++it) {
                if (words.contains(it.key()))
                    add(it.key());
            }
        }
    }
    if (!timer_names.isEmpty()) {
        QSet<QString> called_by_others;
        if (context.timer_callers) {
            for (const QString& n : timer_names) {
                const QSet<qsizetype> callers = context.timer_callers->value(n);
                if (callers.size() > 1 || (callers.size() == 1 && !callers.contains(context.routine_index)))
                    called_by_others.insert(n);
            }
        }
        body = rockwellize_timers(body, timer_names, scan_ms, r.name, warnings, context.timers, &called_by_others,
                                  &timer_tags);
    }
    FbInstances fb_instances;
    {
        QSet<QString> fb_names;
        for (const Value& fb : context.function_blocks)
            fb_names.insert(text_field(fb, u"name"));
        if (context.fb_parameters) {
            for (auto it = context.fb_parameters->cbegin(); it != context.fb_parameters->cend(); ++it)
                fb_names.insert(it.key());
        }
        for (const Decl& d : stripped.decls) {
            if (fb_names.contains(d.type))
                put(fb_instances, d.name, d.type);
        }
    }
    if (!fb_instances.empty()) {
        body = context.fb_parameters
            ? rockwellize_fb_calls(body, fb_instances, *context.fb_parameters, r.name, warnings)
            : rockwellize_fb_calls(body, fb_instances, context.function_blocks, r.name, warnings);
    }
    // One line end form from here on, as the later passes read lines.
    body = detail::lines_joined_lf(std::move(body));
    // 12: TIME literals left from timer presets, as bare milliseconds.
    {
        const QRegularExpression& time_literal = time_literal_re();
        qsizetype count = 0;
        for (auto it = time_literal.globalMatch(body); it.hasNext(); it.next())
            ++count;
        if (count > 0) {
            warnings.append(lead + QString::number(count)
                            + u" 'T#<n>MS' TIME literal(s) were assigned to or compared against a plain REAL/DINT "
                              u"variable (a leftover from the now-removed TON usage) -- stripped to bare "
                              u"millisecond integers."_s);
            body.replace(time_literal, u"\\1"_s);
        }
    }
    body = texts.restore(body);
    // A warning quoting a line quotes it as written.
    for (qsizetype w = said_before; w < warnings.size(); ++w)
        warnings[w] = texts.restore(warnings[w]);
    // A line break inside a literal: the string passes read a literal on
    // one line, and Studio 5000 writes it as an escape.
    if (detail::literal_holds_separator(body)) {
        warnings.append(lead + u"a string literal holds a Unicode line or paragraph separator (U+2028 or U+2029), "
                               u"which no Studio 5000 STRING holds -- written as the '$hh' escapes of its UTF-8 "
                               u"bytes, so the tag's text is longer than Tornelo's and compares unequal to it; "
                               u"change the text in Tornelo and re-export."_s);
    }
    body = mark_literal_breaks(body);
    // 13-15: string functions, SCALE, literal arguments.
    body = rockwellize_string_funcs(body, r.name, warnings);
    // The names a new tag or a renamed local may not take: the export's
    // own set of them when it lends one (left as it was found, below),
    // else one made here.
    QSet<QString> own_taken;
    QSet<QString>& taken = context.taken_names ? *context.taken_names : own_taken;
    QStringList lent;  // what this routine put into the export's set
    const auto take = [&](const QString& name) {
        if (context.taken_names && !taken.contains(name))
            lent.append(name);
        taken.insert(name);
    };
    for (const Binding& b : aliases)
        take(b.local);
    for (const auto& [tag, type] : r.local_tags)
        take(tag);
    if (!context.taken_names) {
        if (context.reserved_names)
            taken.unite(*context.reserved_names);
        if (context.controller_names)
            taken.unite(*context.controller_names);
    }
    ScaleResult scaled = rockwellize_scale(body, r.name, taken, warnings);
    body = std::move(scaled.body);
    r.local_tags.insert(r.local_tags.end(), scaled.instances.begin(), scaled.instances.end());
    for (const auto& [tag, type] : scaled.instances)
        lent.append(tag);
    HoistResult hoisted = hoist_string_literal_args(body, r.name, taken, warnings);
    body = std::move(hoisted.body);
    for (const auto& [tag, type] : hoisted.new_tags)
        lent.append(tag);
    r.local_tags.insert(r.local_tags.end(), hoisted.new_tags.begin(), hoisted.new_tags.end());
    // 16: direct references into the export's namespace.
    if (!prefix.isEmpty()) {
        const QRegularExpression direct =
            py_regex(u"\\b"_s + escaped(prefix) + u":([A-Za-z_][A-Za-z0-9_.\\[\\]]*)"_s);
        const std::vector<bool> mask = text_mask(body, true);
        qsizetype count = 0;
        for (auto it = direct.globalMatch(body); it.hasNext();)
            count += mask[std::size_t(it.next().capturedStart())] ? 0 : 1;
        if (count > 0) {
            warnings.append(lead + QString::number(count) + u" direct '"_s + prefix
                            + u":' tag reference(s) in the source (not routed through var_bindings) were "
                              u"prefix-stripped in place."_s);
            QString out;
            qsizetype kept = 0;
            for (auto it = direct.globalMatch(body); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                if (mask[std::size_t(m.capturedStart())])
                    continue;
                out += QStringView(body).mid(kept, m.capturedStart() - kept);
                out += context.renames ? renamed_path(m.captured(1), *context.renames) : m.captured(1);
                kept = m.capturedEnd();
            }
            body = out + QStringView(body).mid(kept).toString();
        }
    }
    // 17: routine calls as JSR, each under the name its routine is
    // exported by; no later rename of a tag or local touches these.
    {
        const QRegularExpression& call = call_statement_re();
        const std::vector<bool> mask = text_mask(body, true);
        QString out;
        qsizetype kept = 0;
        for (auto it = call.globalMatch(body); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (mask[std::size_t(m.capturedStart())])
                continue;  // a call spelt in a string or a comment calls nothing
            const QString target = m.captured(1);
            r.called_routines.append(target);
            out += QStringView(body).mid(kept, m.capturedStart() - kept);
            out += u"JSR("_s + (context.routine_names ? context.routine_names->value(target, target) : target)
                + u",0);"_s;
            kept = m.capturedEnd();
        }
        if (!r.called_routines.isEmpty())
            body = out + QStringView(body).mid(kept).toString();
    }
    // 18-20: names Studio 5000 refuses, replaced consistently.
    for (const Binding& b : aliases)
        take(b.local);
    for (const auto& [tag, type] : r.local_tags)
        take(tag);
    const auto rename = [&](const QString& local) {
        const auto earlier = context.earlier_renames ? context.earlier_renames->constFind(local) : QHash<QString, QString>::const_iterator();
        const QString new_name = context.earlier_renames && earlier != context.earlier_renames->cend()
            ? *earlier
            : make_studio_safe_name(local, taken);
        take(new_name);
        r.renamed_locals.emplace_back(local, new_name);
        warnings.append(lead + u"local name '"_s + local
                        + u"' isn't a legal Studio 5000 tag name (reserved word, consecutive/trailing underscore, "
                          u"or over 40 characters) -- renamed to '"_s
                        + new_name + u"' throughout this routine."_s);
        body = replace_names(body, {{local, new_name}}, true);
        for (QSet<QString>* names : {&string_names, &bool_names, &written_outside}) {
            if (names->remove(local))
                names->insert(new_name);
        }
        return new_name;
    };
    for (Binding& b : aliases) {
        if (resolvable_locals.contains(b.local) || !illegal_name(b.local))
            continue;
        const QString old = b.local;
        b.local = rename(old);
        rename_key(r.alias_declared_types, old, b.local);
    }
    for (auto& [tag, type] : r.local_tags) {
        if (!illegal_name(tag))
            continue;
        const QString old = tag;
        tag = rename(old);
        rename_key(r.scalar_initial_values, old, tag);
        rename_key(decl_string_initials, old, tag);
    }
    // 21-23: boolean comparisons, STRING literals, the initial texts.
    body = simplify_bool_literal_comparisons(body, bool_names, r.name, warnings);
    LiteralSurroundings around;
    around.runs_every_scan = !context.project_writes || context.project_writes->main_routine() == r.name;
    around.written_outside = &written_outside;
    StringLiteralResult literals =
        rockwellize_string_literals(body, string_names, r.name, taken, warnings, &decl_string_initials, around);
    body = std::move(literals.body);
    r.local_tags.insert(r.local_tags.end(), literals.new_tags.begin(), literals.new_tags.end());
    for (const auto& [tag, type] : literals.new_tags)
        lent.append(tag);
    // The export's set as it was lent: the names this routine put in go
    // (each was new to it, so none is a controller or reserved name).
    for (const QString& name : lent)
        taken.remove(name);
    for (const NewTags* made : {&hoisted.new_tags, &literals.new_tags}) {
        for (const auto& [tag, type] : *made)
            r.generated_tags.append(tag);
    }
    for (const InitialValues* layer : {&hoisted.initial_values, &decl_string_initials, &literals.initial_values}) {
        for (const auto& [tag, text] : *layer)
            put(r.string_initial_values, tag, text);
    }
    // What the program's names for the routine's tags are put in before:
    // kept, so that the body under them is finished from here, not built
    // again (st_routine_body_renamed).
    r.unbound_body = body;
    for (const Binding& b : aliases)
        r.unbound_aliases.emplace_back(b.local, b.target);
    const std::vector<std::pair<QString, QString>> subst = bind_targets(body, aliases, context, r.name, warnings);
    std::erase_if(r.alias_declared_types, [&](const auto& e) { return index_of_key(subst, e.first) >= 0; });
    r.body = literal_breaks_escaped(studio_string_escapes(body));
    for (QString& w : r.warnings)
        w = literal_breaks_escaped(w);
    for (auto& [tag, text] : r.string_initial_values)
        text = literal_breaks_restored(text);
    for (const Binding& b : aliases)
        r.alias_tags.emplace_back(b.local, b.target);
    return r;
}

QString st_routine_body_renamed(const StRoutineResult& built, const std::vector<std::pair<QString, QString>>& renames,
                                const StRoutineContext& context)
{
    QString body = renames.empty() ? built.unbound_body : replace_names(built.unbound_body, renames, true);
    std::vector<Binding> aliases;
    aliases.reserve(built.unbound_aliases.size());
    for (const auto& [local, target] : built.unbound_aliases)
        aliases.push_back({local, target});
    QStringList said;  // given when the routine was built
    bind_targets(body, aliases, context, built.name, said);
    return literal_breaks_escaped(studio_string_escapes(body));
}

namespace {

// numbered_st_lines(body), written line by line into `out`.
void append_numbered_st_lines(QString& out, QStringView body)
{
    // Room for every line with its element around it, made once.
    qsizetype lines = 0;
    for_each_py_line(body, [&lines](QStringView) { ++lines; });
    out.reserve(out.size() + body.size() + (lines + 1) * 48);
    qsizetype n = 0;
    const auto line = [&](QStringView text) {
        constexpr qsizetype kDigits = 24;
        char16_t digits[kDigits];
        qsizetype at = kDigits;
        for (qsizetype v = n; at == kDigits || v > 0; v /= 10)
            digits[--at] = char16_t(u'0' + v % 10);
        const QStringView number(digits + at, kDigits - at);
        const QStringView before = n++ > 0 ? QStringView(u"\n<Line Number=\"") : QStringView(u"<Line Number=\"");
        if (cdata_plain(text)) {
            append_pieces(out, before, number, u"\"><![CDATA[", text, u"]]></Line>");
        } else {
            append_pieces(out, before, number, u"\">");
            out += cdata(text);
            out += u"</Line>";
        }
    };
    for_each_py_line(body, line);
    if (n == 0)
        line(QStringView());
}

}  // namespace

QString numbered_st_lines(const QString& body)
{
    QString out;
    append_numbered_st_lines(out, body);
    return out;
}

QString build_st_routine_xml(const QString& name, const QString& body, const QString& use)
{
    QString out = u"<Routine"_s;
    if (!use.isEmpty())
        out += u" Use=\""_s + use + u'"';
    out += u" Name=\""_s + xml_escape(name) + u"\" Type=\"ST\">\n<STContent>\n"_s;
    append_numbered_st_lines(out, body);
    out += u"\n</STContent>\n</Routine>"_s;
    return out;
}

}  // namespace hmi::logic::studio5000

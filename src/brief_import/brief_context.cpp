/*
 * Builds the table of tag names that a brief's expressions and cells may refer to, and resolves
 * words against it. The naming helpers turn free text into identifiers, and build_context uses
 * them to enter the brief's tags section by section, where the first entry of a name wins
 * regardless of case. lookup then tries the full name, a short I/O name and an actuator side in
 * turn, and io_tag adds the checks for a cell that must name a digital input or output. Changing a
 * naming helper renames the tags made with it.
 */
#include "brief_import/brief_context.h"

#include "brief_import/brief_values.h"
#include "brief_import/io_points.h"
#include "brief_import/naming.h"
#include "core/pycompat.h"

#include <QRegularExpression>
#include <QSet>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

// Entered right after the I/O points and before the brief's other sections, so a brief tag with
// one of these names is ignored and the type given here stands.
const StandardTag STANDARD_TAGS[10] = {
    {u"HMI_CMD.Auto_Mode", u"BOOL"}, {u"HMI_CMD.Man_Mode", u"BOOL"}, {u"HMI_CMD.Start", u"BOOL"},
    {u"HMI_CMD.Stop", u"BOOL"},      {u"HMI_CMD.Reset", u"BOOL"},    {u"STATUS.Auto_Mode", u"BOOL"},
    {u"STATUS.Man_Mode", u"BOOL"},   {u"STATUS.Any_Alarm", u"BOOL"}, {u"STATUS.Ready", u"BOOL"},
    {u"STATUS.Mode_No", u"DINT"},
};

namespace {

bool ascii_alnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// An empty text fails, so a word that ends in a dot is not tried as an actuator side.
bool ascii_letters_only(QStringView s)
{
    for (QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return !s.isEmpty();
}

Entry make_entry(const QString& name, const QString& type = u"BOOL"_s, const QString& io = QString(),
                 bool writable = true)
{
    Entry e;
    e.name = name;
    e.type = type;
    e.io = io;
    e.writable = writable;
    return e;
}

}  // namespace

// ident_ok refuses a leading digit, so "2nd_Pump" becomes "_2nd_Pump". An empty name stays empty,
// which lets callers still test for a missing one.
QString keep_name(QString name)
{
    if (!name.isEmpty() && name.front() >= u'0' && name.front() <= u'9')
        name.prepend(u'_');
    return name;
}

// Compares with lower-case words only, so the caller lowers the text first, as lookup does. Any
// word outside both lists gives an empty text, meaning no side.
QString act_side(QStringView w)
{
    static const QStringList a{u"a"_s, u"ext"_s, u"extend"_s, u"extended"_s, u"fwd"_s, u"forward"_s, u"on"_s};
    static const QStringList b{u"b"_s, u"ret"_s, u"retract"_s, u"retracted"_s, u"rev"_s, u"reverse"_s};
    if (a.contains(w))
        return u"A"_s;
    if (b.contains(w))
        return u"B"_s;
    return {};
}

// Dots do not pass either; a caller testing a grouped name replaces them first, as io_tag does.
bool ident_ok(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (!(first == u'_' || ((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z'))))
        return false;
    for (QChar c : text)
        if (!(c == u'_' || ascii_alnum(c)))
            return false;
    return true;
}

// Replaces and never drops inside the trimmed text: each foreign character becomes an underscore
// of its own, so "Valve #1" gives "Valve__1". The result can still be empty or start with a digit,
// which is why actuator_name passes it through keep_name.
QString ident(const QString& text)
{
    const QString trimmed = py_strip(text);
    QString out;
    out.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c == u'_' || ascii_alnum(c)) {
            out += c;
            continue;
        }
        // A character beyond the Basic Multilingual Plane is one character.
        if (c.isHighSurrogate() && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate())
            ++i;
        out += u'_';
    }
    return out;
}

// Edge underscores are removed after the cut because the cut can end on one: a styled
// "Main_Pump_Run" cut to 10 is "Main_Pump_" and ends as "Main_Pump". keep_name runs last, so a
// name starting with a digit can be one character longer than max_len.
QString member(const QString& text, const QString& case_style, int max_len)
{
    static const QRegularExpression edge_underscores(u"^_+|_+$"_s);
    const QString name = style_name(text, case_style).left(max_len).remove(edge_underscores);
    return name.isEmpty() ? u"Item"_s : keep_name(name);
}

// `position` counts from 1 and matters only without a name: an unnamed second sequence becomes
// "Sequence_2", so moving it renames its tags.
QString sequence_name(const Dict& sequence, std::int64_t position)
{
    QString text = raw_text(sequence, u"name");  // a name of blanks only is a name: "Item"
    if (text.isEmpty())
        text = u"Sequence_"_s + QString::number(position);
    return ident(member(text, u"Title_Snake"_s, 40));
}

QString step_name(const QString& name)
{
    return ident(member(name, u"Title_Snake"_s, 30));
}

// A blank name gives an empty text, which build_context takes as the sign to skip the actuator.
QString actuator_name(const Dict& actuator)
{
    return keep_name(ident(raw_text(actuator, u"name")));
}

// A later entry of a known name is dropped without notice, so the order of the calls sets the
// precedence. The index stores a position because entries_ may move as it grows.
void TagContext::add(Entry entry)
{
    const QString key = lower_name(entry.name);
    if (by_.contains(key))
        return;
    by_.insert(key, qsizetype(entries_.size()));
    entries_.push_back(std::move(entry));
}

// A full name already entered outranks a short one. A short name claimed for two different tags
// becomes ambiguous and stays so; claiming it again for the same tag changes nothing, as when a
// written tag equals its own member.
void TagContext::add_alias(const QString& alias, const QString& full_name)
{
    const QString key = lower_name(alias);
    if (key.isEmpty() || by_.contains(key))
        return;
    auto it = alias_.find(key);
    if (it != alias_.end() && *it != full_name)
        *it = QString(u""_s);
    else
        alias_.insert(key, full_name);
}

// Expects a name already passed through lower_name. The pointer leads into entries_, so it must
// not be kept across a later add.
const Entry* TagContext::find(const QString& lowered) const
{
    auto it = by_.constFind(lowered);
    return it == by_.cend() ? nullptr : &entries_[std::size_t(*it)];
}

// Has three outcomes: an entry, an error text for an ambiguous short name, or neither for an
// unknown word. Callers must check both fields.
TagContext::Lookup TagContext::lookup(const QString& word) const
{
    const QString low = lower_name(word);
    if (const Entry* e = find(low))
        return {e, std::nullopt};
    auto al = alias_.constFind(low);
    if (al != alias_.cend()) {
        if (al->isEmpty())
            return {nullptr, word + u" is in more than one I/O group. Write it with its group, e.g. INPUTS."_s + word};
        if (const Entry* e = find(lower_name(*al)))
            return {e, std::nullopt};
    }
    // Cut the lower-cased word at its own dot: lower case may lengthen a name.
    const qsizetype dot = low.lastIndexOf(u'.');
    // Lets side words stand for A and B: "Clamp.Extended" is cut at its last dot, "extended" means
    // side A, and "clamp.a" is looked up. At least one character must precede the dot.
    if (dot >= 1 && ascii_letters_only(QStringView(low).mid(dot + 1))) {
        const QString side = act_side(QStringView(low).mid(dot + 1));
        if (!side.isEmpty())
            if (const Entry* e = find(low.left(dot) + u'.' + side.toLower()))
                return {e, std::nullopt};
    }
    return {nullptr, std::nullopt};
}

// Gives the full tag name, an error text, or neither for a blank cell. `want` is compared with the
// second letter of the point's kind: 'I' for an input, 'O' for an output.
TagContext::IoRef TagContext::io_tag(const QString& cell, QChar want) const
{
    const QString ref = py_strip(cell);
    if (ref.isEmpty())
        return {};
    Lookup found;
    // Dots are replaced for this test only. A phrase that cannot be a tag name is not looked up
    // and ends in the error for an unlisted point.
    if (ident_ok(QString(ref).replace(u'.', u'_')))
        found = lookup(ref);
    if (found.error)
        return {QString(), found.error};
    // Tags without an I/O kind, such as STATUS.Ready, are known to lookup but refused here.
    if (!found.entry || found.entry->io.isEmpty())
        return {QString(), ref + u" is not in the I/O list"_s};
    const Entry& e = *found.entry;
    if (e.io.size() < 2 || e.io[1] != want) {
        const bool out = want == u'O';
        return {QString(), e.name + u" is an "_s + (out ? u"input"_s : u"output"_s) + u"; expected an "_s
                               + (out ? u"output"_s : u"input"_s)};
    }
    // Actuator sides switch on and off: an analog point is no actuator cell.
    if (e.io[0] != u'D') {
        const QString dir = want == u'O' ? u"output"_s : u"input"_s;
        return {QString(), e.name + u" is an analog "_s + dir + u"; expected a digital "_s + dir};
    }
    return {e.name, std::nullopt};
}

// The order of the sections below is their precedence, since the first entry of a name wins: I/O
// points, standard tags, sequences, recipe parameters, alarms, the brief's tags, extra tags,
// actuators. Moving a section changes which type and write permission a clashing name gets.
TagContext build_context(const Dict& brief, const Dict& extra_tags, std::vector<IoPoint>* points_out)
{
    TagContext ctx;
    const Dict tags = section(brief, u"tags");
    const QString style = raw_text(tags, u"case_style");

    // I/O points, with their I/O-list names and members as short names.
    List io_rows;
    for (const Value& row : rows(section(brief, u"io"), u"io_list")) {
        const QString kind = text(row_dict(row, u"io_list"), u"kind").toUpper();
        // Leaving out rows of other kinds keeps io_rows and points in step, so that index i below
        // means the same row in both. Otherwise a point would get the short name of another row.
        if (!group_for_kind(kind).isEmpty())
            io_rows.append(row);
    }
    // io_points skips the rows left out here: these are the brief's points.
    std::vector<IoPoint> own_points;
    std::vector<IoPoint>& points = points_out ? *points_out : own_points;
    points = io_points(Dict{{u"io"_s, Dict{{u"io_list"_s, io_rows}}}, {u"tags"_s, tags}});
    for (std::size_t i = 0; i < points.size() && qsizetype(i) < io_rows.size(); ++i) {
        const IoPoint& p = points[i];
        // Only output points are writable; for inputs the second letter of the kind is not 'O'.
        ctx.add(make_entry(p.tag, p.data_type, p.kind, p.kind.size() > 1 && p.kind[1] == u'O'));
        const QString written = text(io_rows[qsizetype(i)], u"tag");
        // A spare point can still be reached by its full tag but gets no short name.
        if (is_spare_name(written))
            continue;
        if (ident_ok(written))
            ctx.add_alias(written, p.tag);
        if (ident_ok(p.member))
            ctx.add_alias(p.member, p.tag);
    }

    for (const StandardTag& t : STANDARD_TAGS)
        ctx.add(make_entry(QString::fromUtf16(t.name), QString::fromUtf16(t.type)));

    const List sequences = rows(section(brief, u"sequences"), u"items");
    for (qsizetype n = 0; n < sequences.size(); ++n) {
        const Dict seq = row_dict(sequences[n], u"sequences");
        const QString name = sequence_name(seq, n + 1);
        ctx.add(make_entry(name + u".Step"_s, u"DINT"_s, QString(), false));
        for (const Value& s : rows(seq, u"steps")) {
            const Dict step = row_dict(s, u"steps");
            if (!text(step, u"name").isEmpty())
                ctx.add(make_entry(name + u"_STEP."_s + step_name(raw_text(step, u"name")), u"BOOL"_s, QString(), false));
        }
    }

    const Dict recipes = section(brief, u"recipes");
    const List params = rows(recipes, u"params");
    if (recipes.get(u"enabled").truthy() && !params.empty()) {
        for (const Value& pv : params) {
            const Dict param = row_dict(pv, u"params");
            const QString name = text(param, u"name");
            if (name.isEmpty())
                continue;
            const QString type = text(param, u"data_type");
            ctx.add(make_entry(u"RECIPE."_s + member(name, style, 40), type.isEmpty() ? u"REAL"_s : type));
        }
    }

    QSet<QString> used;
    for (const Value& av : rows(section(brief, u"alarms"), u"items")) {
        const Dict alarm = row_dict(av, u"alarms");
        QString said = raw_text(alarm, u"message");
        if (said.isEmpty())
            said = raw_text(alarm, u"trigger");
        said = py_strip(said);
        if (said.isEmpty())
            continue;
        QString m = member(said, u"Title_Snake"_s, 32);
        // The suffix is repeated until the name is free: X, X_2, X_2_2. It is added after the cut,
        // so the member can exceed 32 characters.
        while (used.contains(m))
            m += u"_2"_s;
        used.insert(m);
        ctx.add(make_entry(u"ALARMS."_s + m));
    }

    for (const Value& tv : rows(tags, u"tags")) {
        const Dict tag = row_dict(tv, u"tags");
        const QString name = text(tag, u"name");
        if (name.isEmpty())
            continue;
        const QString type = text(tag, u"data_type");
        ctx.add(make_entry(name, type.isEmpty() ? u"BOOL"_s : type));
    }

    for (const auto& [name, type] : extra_tags) {
        const QString t = type.is_string() ? type.as_string() : QString();
        ctx.add(make_entry(name, t.isEmpty() ? u"BOOL"_s : t));
    }

    // Has to follow the I/O points, because io_tag resolves the output and feedback cells through
    // the entries and short names already in ctx.
    for (const Value& av : rows(section(brief, u"actuators"), u"items")) {
        const Dict act = row_dict(av, u"actuators");
        const QString name = actuator_name(act);
        if (name.isEmpty())
            continue;
        for (const QString& side : {u"A"_s, u"B"_s}) {
            const QString low = side.toLower();
            const QString out_text = text(act, u"out_"_s + low);
            const QString fb_text = text(act, u"fb_"_s + low);
            // Side A is entered even when both its cells are blank; side B needs text in at least
            // one, so a one-sided actuator has no ".B" tag.
            if (side == u"B"_s && out_text.isEmpty() && fb_text.isEmpty())
                continue;
            Entry e = make_entry(name + u'.' + side);
            e.actuator = name;
            e.side = side;
            // Only the tag is taken, and it is empty when the cell does not resolve. The cell
            // texts stored below keep an unresolved cell distinguishable from a blank one.
            e.out = ctx.io_tag(out_text, u'O').tag;
            e.fb = ctx.io_tag(fb_text, u'I').tag;
            e.out_text = out_text;
            e.fb_text = fb_text;
            ctx.add(std::move(e));
        }
    }
    return ctx;
}

}  // namespace hmi::brief

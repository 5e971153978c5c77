/*
 * Holds a project's tags as a list of records and edits those records in place, next to the name
 * rules and message texts that go with such edits. Readers in `tag` fetch single fields with their
 * defaults, and the text builders turn lists of names and references into messages. An array
 * resize takes two steps: plan_array_resize only computes, its plan feeds the messages, and
 * apply_array_resize carries it out. Adding, removing, renaming, pasting and setting an initial
 * value emit tags_changed at most once per call; set_tags and apply_array_resize emit nothing
 * themselves.
 */
#include "project/tag_database.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/st/parser.h"
#include "project/tag_types.h"

namespace hmi {

namespace tag {

QString name(const Value& rec)
{
    return str(rec, u"name");
}
QString data_type(const Value& rec)
{
    return str(rec, u"data_type");
}
QString plc_address(const Value& rec)
{
    return str(rec, u"plc_address");
}
QString description(const Value& rec)
{
    return str(rec, u"description");
}
QString initial_value(const Value& rec)
{
    return str(rec, u"initial_value");
}
// A record without the key counts as a single tag, the same 1 that add_tags stores for a missing
// dimension.
std::int64_t array_dim(const Value& rec)
{
    return integer(rec, u"array_dim", 1);
}
// Absent means retentive, in line with the default add_tags writes; a different default here would
// change how a record lacking the key is read.
bool retentive(const Value& rec)
{
    return flag(rec, u"retentive", true);
}
bool is_internal(const Value& rec)
{
    return flag(rec, u"internal", false);
}
QString device_id(const Value& rec)
{
    return str(rec, u"device_id");
}
QString bit_of_tag(const Value& rec)
{
    return str(rec, u"bit_of_tag");
}
// 0 is returned both for bit 0 and for a record without the key, so bit_of_tag has to tell whether
// the tag is a bit at all.
std::int64_t bit_index(const Value& rec)
{
    return integer(rec, u"bit_index", 0);
}
QString udt_type(const Value& rec)
{
    return str(rec, u"udt_type");
}
QString udt_instance(const Value& rec)
{
    return str(rec, u"udt_instance");
}
QString udt_base_address(const Value& rec)
{
    return str(rec, u"udt_base_address");
}

}  // namespace tag

namespace {

// A non-empty text stored at key, else nullopt.
std::optional<QString> nonempty_text(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    if (v && v->is_string() && !v->as_string().isEmpty())
        return v->as_string();
    return std::nullopt;
}

// `rec` is passed by value but is a handle: the set reaches the record held in the tag list, which
// is how a resize updates the siblings.
void set_array_dim(Dict rec, std::int64_t dim)
{
    rec.set(QStringLiteral("array_dim"), dim);
}

// Lets add_tags treat an entry that is no record as one without a name, which it then skips.
Dict as_dict_or_empty(const Value& v)
{
    return v.is_dict() ? v.as_dict() : Dict();
}

QSet<QString> names_of(const List& tags)
{
    QSet<QString> names;
    names.reserve(tags.size());
    for (const Value& rec : tags)
        names.insert(tag::name(rec));
    return names;
}

// "name1\nname2..." with the first `limit` names and a line counting the rest.
QString name_lines(const QStringList& names, int limit)
{
    // With 12 names and a limit of 10 this gives ten name lines and then "… and 2 more"; with
    // exactly 10 names the last line is left out.
    QStringList lines = names.mid(0, limit);
    if (names.size() > limit)
        lines << QStringLiteral("… and %1 more").arg(names.size() - limit);
    return lines.join(u'\n');
}

// A linear search that takes the first entry for the name. The pointer leads into `refs`, so it
// holds only while the map is alive and unchanged.
const QStringList* references_of(const TagReferenceMap& refs, const QString& name)
{
    for (const auto& [n, texts] : refs)
        if (n == name)
            return &texts;
    return nullptr;
}

QString blocked_count_text(qsizetype n)
{
    return QStringLiteral("Can't delete %1 tag%2 still referenced elsewhere in the project:")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

QString refusal_lines(const QStringList& blocked, const TagReferenceMap& refs)
{
    QStringList lines;
    for (const QString& name : blocked.mid(0, REFUSAL_TAG_LIMIT)) {
        lines << QStringLiteral("\"") + name + QStringLiteral("\":");
        const QStringList* texts = references_of(refs, name);
        const QStringList none;
        // A blocked name without an entry in `refs` still gets its heading line, followed by no
        // references.
        if (!texts)
            texts = &none;
        for (const QString& t : texts->mid(0, REFUSAL_REFERENCE_LIMIT))
            lines << QStringLiteral("    • ") + t;
        // Counts what the limit cut off for this one tag; the line after the loop counts the tags
        // cut off as a whole.
        if (texts->size() > REFUSAL_REFERENCE_LIMIT)
            lines << QStringLiteral("    … and %1 more").arg(texts->size() - REFUSAL_REFERENCE_LIMIT);
    }
    if (blocked.size() > REFUSAL_TAG_LIMIT)
        lines << QStringLiteral("… and %1 more referenced tag(s)").arg(blocked.size() - REFUSAL_TAG_LIMIT);
    return lines.join(u'\n');
}

namespace {

bool is_separator(QChar c)
{
    return c == u'.' || c == u':';
}

// A digit of an index as Structured Text reads one: ASCII only ("Tag[\u0663]"
// is no element a routine can name).
bool is_index_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Where the name's separators stand wrong: a "." or ":" with no part on one
// side ("a..b", "Tank."), a "[" that opens no "[n]" index ("Tag[",
// "Tag[x]"), a "]" that closes none, an index followed by more of a part.
std::optional<QString> separator_problem(QStringView name)
{
    const QString STRAY_SEPARATOR = QStringLiteral("'.' and ':' must stand between two parts of the name");
    // Stays true across an index, so "Tank[3].Level" passes: the "." after "]" finds the part
    // "Tank" begun, resets the flag, and "Level" sets it again.
    bool in_part = false;  // a part has begun since the last separator
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (is_separator(c)) {
            if (!in_part)
                return STRAY_SEPARATOR;
            in_part = false;
        } else if (c == u'[') {
            // For "Tag[12]" `i` is 3 and `close` stops at 6, on the "]". No digits leave `close`
            // at i + 1, and an unclosed index leaves it at the end of the name, so the size test
            // must come before name[close] is read.
            qsizetype close = i + 1;
            while (close < name.size() && is_index_digit(name[close]))
                ++close;
            if (!in_part || close == i + 1 || close == name.size() || name[close] != u']')
                return QStringLiteral("'[' must follow a name and open an index of digits closed by ']'");
            // Continues behind the "]", which would otherwise reach the branch for a "]" that
            // closes nothing.
            i = close;
            // Another "[" may follow, so "Grid[2][5]" passes, while "Tag[1]x" is refused.
            if (i + 1 < name.size() && !is_separator(name[i + 1]) && name[i + 1] != u'[')
                return QStringLiteral("an index ']' must end the name or come before '.' or ':'");
        } else if (c == u']') {
            return QStringLiteral("it holds ']' that closes no '['");
        } else {
            in_part = true;
        }
    }
    // Catches a name that ends in a separator, which the loop cannot see because no later
    // character follows it.
    if (!in_part)
        return STRAY_SEPARATOR;
    return std::nullopt;
}

// The name a routine declares for the tag (the part before the first "." or
// ":", without its indexes: a plain tag, or a group whose members follow)
// when it spells a keyword or type name of Structured Text; "CALL := TRUE;"
// does not parse. A member may: the grammar reads any word after "." as one
// (the build's own device tags have a member DO).
std::optional<QString> reserved_declared_name(QStringView name)
{
    // Blanks are allowed in names, so the part is trimmed before the comparison: "CALL .x" is
    // judged as "CALL".
    const QStringView first = declared_tag_name(name).trimmed();
    if (logic::is_st_keyword(first))
        return first.toString();
    return std::nullopt;
}

}  // namespace

// Gives "Tank" for "Tank[3].Level" and "PLC1" for "PLC1:Motor"; a name without any of the three
// marks comes back whole. The result is a view into the caller's text and must not outlive it.
QStringView declared_tag_name(QStringView name)
{
    qsizetype end = 0;
    while (end < name.size() && !is_separator(name[end]) && name[end] != u'[')
        ++end;
    return name.left(end);
}

// The checks run from cheap to specific and the first failure is the one reported. The order
// matters: the empty test protects name[0], and the structure is examined only once every
// character is known to be allowed. nullopt means the name is acceptable.
std::optional<QString> tag_name_problem(QStringView name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name.size() > MAX_TAG_NAME_LENGTH)
        return QStringLiteral("it is longer than %1 characters").arg(MAX_TAG_NAME_LENGTH);
    const auto word = [](QChar c) { return c == u'_' || c.isLetterOrNumber(); };
    // isNumber is tested separately because `word` accepts digits, which may stand anywhere but in
    // front.
    if (!word(name[0]) || name[0].isNumber())
        return QStringLiteral("it must begin with a letter or _");
    // Separators and brackets are let through wherever they stand; separator_problem decides about
    // their position afterwards.
    for (const QChar c : name) {
        if (word(c) || is_separator(c) || c == u'[' || c == u']' || c == u' ' || c == u'-')
            continue;
        return QStringLiteral("it holds %1; use letters, digits, _, blanks and - (with . between a group and its "
                              "member, : after a device prefix and [n] for an array element)")
            .arg(py_repr_string(QString(c)));
    }
    if (std::optional<QString> problem = separator_problem(name))
        return problem;
    if (const std::optional<QString> part = reserved_declared_name(name))
        return *part + QStringLiteral(" is a reserved word of Structured Text");
    return std::nullopt;
}

// Quotes the name and cuts it for a message: 75 characters are shown as the first 60, quoted,
// followed by "... (75 characters)". The length given is that of the whole name.
QString shown_tag_name(QStringView name)
{
    constexpr qsizetype SHOWN = 60;
    return name.size() > SHOWN ? py_repr_string(name.left(SHOWN)) + QStringLiteral("... (%1 characters)").arg(name.size())
                               : py_repr_string(name);
}

// Splits off the last index only: "Grid[2][5]" has the base "Grid[2]" and the index 5. Reading
// from the end is what makes this work without looking at earlier brackets.
std::optional<ArrayElementName> parse_array_element(QStringView name)
{
    qsizetype end = name.size();
    // One line feed at the end is tolerated and ignored; one inside the base makes the name no
    // array element.
    if (end > 0 && name[end - 1] == u'\n')
        --end;
    // The shortest element name has four characters, as in "A[0]".
    if (end < 4 || name[end - 1] != u']')
        return std::nullopt;
    const qsizetype close = end - 1;
    qsizetype first_digit = close;
    while (first_digit > 0 && name[first_digit - 1].isDigit())
        --first_digit;
    // Refuses "A[]", where no digit was found, and "[12]", where first_digit is 1 and no base is
    // left. The test against 2 also keeps the index first_digit - 1 valid.
    if (first_digit == close || first_digit < 2 || name[first_digit - 1] != u'[')
        return std::nullopt;
    const QStringView base = name.left(first_digit - 1);
    if (base.contains(u'\n'))
        return std::nullopt;

    ArrayElementName out;
    out.base = base.toString();
    out.index.reserve(close - first_digit);
    for (qsizetype i = first_digit; i < close; ++i) {
        // Brings the index into one spelling: leading zeros go and any decimal digit of Unicode
        // becomes its ASCII form, so "A[007]" gives "7". ArraySiblings relies on this, since it
        // looks elements up by that text.
        const int d = name[i].digitValue();
        if (d == 0 && out.index.isEmpty())
            continue;
        out.index += QChar(u'0' + d);
    }
    // An index of zeros only has lost every digit by now: "A[00]" must still be element 0.
    if (out.index.isEmpty())
        out.index = QStringLiteral("0");
    out.value = parse_py_int(out.index);
    return out;
}

// Matches because parse_array_element stores the index as QString::number writes it, without
// leading zeros. A negative index finds nothing.
std::optional<Dict> ArraySiblings::find(std::int64_t index) const
{
    auto it = position_.constFind(QString::number(index));
    if (it == position_.constEnd())
        return std::nullopt;
    return members_[std::size_t(*it)].record;
}

// One member is kept per index. For a repeated index, such as "A[1]" and "A[01]", the later record
// replaces the earlier one at its old position, so the positions stored for the others stay valid.
void ArraySiblings::insert(const QString& index, std::optional<std::int64_t> value, const Dict& record)
{
    auto it = position_.constFind(index);
    if (it != position_.constEnd()) {
        members_[std::size_t(*it)].record = record;
        return;
    }
    position_.insert(index, qsizetype(members_.size()));
    members_.push_back(Member{index, value, record});
}

// The copies of "Motor" are "Motor_Copy", "Motor_Copy2", "Motor_Copy3" and so on; there is no
// "_Copy1". The caller has to add each result to its set before asking again, or two copies would
// get the same name.
QString _unique_tag_name(const QString& base_name, const QSet<QString>& existing_names)
{
    const QString base = base_name.isEmpty() ? QStringLiteral("Tag") : base_name;
    QString candidate = base + QStringLiteral("_Copy");
    for (std::int64_t n = 2; existing_names.contains(candidate); ++n)
        candidate = base + QStringLiteral("_Copy") + QString::number(n);
    return candidate;
}

// Compares the base exactly, so for "Grid" the tag "Grid[2][5]" is no sibling, its base being
// "Grid[2]".
ArraySiblings _array_siblings(const List& tags, const QString& base)
{
    ArraySiblings out;
    for (const Value& rec : tags) {
        if (!rec.is_dict())
            continue;
        auto element = parse_array_element(tag::name(rec));
        if (element && element->base == base)
            out.insert(element->index, element->value, rec.as_dict());
    }
    return out;
}

QString tag_value_text(const Value& value)
{
    return py_str(value);
}

QString duplicate_tags_text(const QStringList& taken)
{
    return QStringLiteral("These tag names already exist: ") + taken.join(QStringLiteral(", "));
}

QString shrink_confirmation_text(std::int64_t new_dim, const QStringList& doomed)
{
    // The names are joined on after the arg() calls, so a "%1" inside a name is shown as it is and
    // never taken for a placeholder.
    return QStringLiteral("Reducing Array Dim to %1 will delete these %2 tags:\n\n").arg(new_dim).arg(doomed.size())
        + name_lines(doomed, MESSAGE_NAME_LIMIT)
        + QStringLiteral("\n\nAny widget, log, or recipe still referencing one of these will show blank/0. Continue?");
}

QString deletion_refusal_text(const QStringList& blocked, const TagReferenceMap& refs, qsizetype deletable)
{
    QString text = blocked_count_text(blocked.size()) + QStringLiteral("\n\n") + refusal_lines(blocked, refs)
        + QStringLiteral("\n\nRemove or repoint those references first, then delete again.");
    // Reads "1 other selected tag has no references" or "3 other selected tags have no
    // references"; the plural "s" comes from the argument, not from the text.
    if (deletable > 0)
        text += QStringLiteral("\n\n%1 other selected tag%2 no references and will still be offered below.")
                    .arg(deletable)
                    .arg(deletable == 1 ? QStringLiteral(" has") : QStringLiteral("s have"));
    return text;
}

QString shrink_refusal_text(std::int64_t new_dim, const QStringList& blocked, const TagReferenceMap& refs)
{
    return QStringLiteral("Can't reduce Array Dim to %1: %2 of the tags it would delete %3 still referenced "
                          "elsewhere in the project:\n\n")
               .arg(new_dim)
               .arg(blocked.size())
               .arg(blocked.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")) + refusal_lines(blocked, refs)
        + QStringLiteral("\n\nRemove or repoint those references first, then resize again.");
}

QString deletion_confirmation_text(const QStringList& names)
{
    if (names.size() == 1)
        return QStringLiteral("Delete tag \"") + names.front() + QStringLiteral("\"?");
    return QStringLiteral("Delete these %1 tags?\n\n").arg(names.size()) + name_lines(names, MESSAGE_NAME_LIMIT);
}

QString deletion_title(qsizetype count)
{
    return count == 1 ? QStringLiteral("Delete Tag") : QStringLiteral("Delete Tags");
}

// Builds the record for a paste: the UDT membership is dropped, and a tag that belonged to a
// device becomes an internal one. Everything else, the old name included, is deep-copied, and
// paste_tags then sets the new name.
Dict pasted_copy(const Dict& entry)
{
    const bool routed_to_device = nonempty_text(entry, u"device_id").has_value();
    Dict copy;
    copy.reserve(entry.size());
    for (const auto& [key, value] : entry) {
        if (key == u"udt_type" || key == u"udt_instance" || key == u"udt_base_address")
            continue;
        // The key is dropped even when it is empty. When the entry has its own `internal` key, the
        // flag is set at that key's turn instead, so it is written once and keeps its place in the
        // key order.
        if (key == u"device_id") {
            // The internal flag takes the place of the device link.
            if (routed_to_device && !entry.contains(u"internal"))
                copy.set(QStringLiteral("internal"), true);
            continue;
        }
        if (key == u"internal" && routed_to_device) {
            copy.set(key, true);
            continue;
        }
        copy.set(key, value.deep_copy());
    }
    return copy;
}

// _adopted is computed from _tags, so the class must declare _tags first: members are initialised
// in the order of their declaration.
TagDatabase::TagDatabase(QObject* parent) : QObject(parent), _adopted(_tags.identity()) {}

// Takes over the list object and records its identity, by which check_invariants later notices
// that another object has taken its place. The methods below therefore change the list rather than
// assign a new one.
void TagDatabase::set_tags(List tags)
{
    _tags = std::move(tags);
    _adopted = _tags.identity();
}

QStringList TagDatabase::add_tags(const List& entries)
{
    // Grows with each tag added, so of two entries with one name in the same call only the first
    // is taken.
    QSet<QString> existing = names_of(_tags);
    QStringList added;
    for (const Value& entry_value : entries) {
        const Dict entry = as_dict_or_empty(entry_value);
        const Value name_value = entry.get(u"name");
        const QString name = name_value.is_string() ? py_strip(name_value.as_string()) : QString();
        if (name.isEmpty() || existing.contains(name))
            continue;

        Dict rec;
        // Room for the fullest record: seven keys always written, two for a bit, one for device or
        // internal, three for a UDT member.
        rec.reserve(13);
        rec.set(QStringLiteral("name"), name);
        rec.set(QStringLiteral("data_type"), entry.get(u"data_type", Value("BOOL")).deep_copy());
        rec.set(QStringLiteral("description"), entry.get(u"description", Value("")).deep_copy());
        // Without an address of its own the tag is addressed by its name; rename_tags keeps the
        // two together later.
        rec.set(QStringLiteral("plc_address"), nonempty_text(entry, u"plc_address").value_or(name));
        const Value dim = entry.get(u"array_dim");
        // A missing, null or 0 dimension becomes 1, the smallest value check_invariants accepts.
        rec.set(QStringLiteral("array_dim"), dim.truthy() ? dim.deep_copy() : Value(1));
        rec.set(QStringLiteral("initial_value"), entry.get(u"initial_value", Value("")).deep_copy());
        rec.set(QStringLiteral("retentive"), entry.get(u"retentive", Value(true)).deep_copy());
        if (auto bit_source = nonempty_text(entry, u"bit_of_tag")) {
            rec.set(QStringLiteral("bit_of_tag"), *bit_source);
            rec.set(QStringLiteral("bit_index"), entry.get(u"bit_index", Value(0)).deep_copy());
        }
        // A device link wins over the internal flag, so a record built here never carries both.
        if (auto device = nonempty_text(entry, u"device_id"))
            rec.set(QStringLiteral("device_id"), *device);
        else if (entry.get(u"internal").truthy())
            rec.set(QStringLiteral("internal"), true);
        if (auto instance = nonempty_text(entry, u"udt_instance")) {
            rec.set(QStringLiteral("udt_type"), entry.get(u"udt_type", Value("")).deep_copy());
            rec.set(QStringLiteral("udt_instance"), *instance);
            rec.set(QStringLiteral("udt_base_address"), entry.get(u"udt_base_address", Value("")).deep_copy());
        }
        _tags.append(rec);
        existing.insert(name);
        added << name;
    }
    if (!added.isEmpty())
        emit tags_changed();
    return added;
}

qsizetype TagDatabase::remove_tags(const QSet<QString>& names)
{
    std::vector<Value>& items = _tags.items();
    const auto old_count = qsizetype(items.size());
    // Erases within the existing storage, which keeps the list's identity. The count returned is
    // of records, not of names asked for.
    std::erase_if(items, [&](const Value& rec) { return names.contains(tag::name(rec)); });
    const qsizetype removed = old_count - qsizetype(items.size());
    if (removed > 0)
        emit tags_changed();
    return removed;
}

qsizetype TagDatabase::remove_tags(const QStringList& names)
{
    return remove_tags(QSet<QString>(names.begin(), names.end()));
}

// Applies the pairs one after the other, each against the names as they stand by then. With tags A
// and B, the pairs A to B, B to C rename only B, because B is still taken at the first pair; in
// the reverse order both succeed.
int TagDatabase::rename_tags(const RenameMap& mapping)
{
    QSet<QString> existing = names_of(_tags);
    int count = 0;
    for (const auto& [old_name, new_name] : mapping) {
        if (old_name == new_name || !existing.contains(old_name) || existing.contains(new_name))
            continue;
        for (const Value& rec : _tags) {
            if (!rec.is_dict() || tag::name(rec) != old_name)
                continue;
            Dict d = rec.as_dict();
            // Only an address equal to the old name follows the rename; one that was set to
            // something else still points at the same place in the PLC.
            const Value* address = d.find(u"plc_address");
            if (address && address->is_string() && address->as_string() == old_name)
                d.set(QStringLiteral("plc_address"), new_name);
            d.set(QStringLiteral("name"), new_name);
            existing.remove(old_name);
            existing.insert(new_name);
            ++count;
            break;
        }
    }
    if (count > 0)
        emit tags_changed();
    return count;
}

// The value is stored as text whatever its type. The signal follows whenever the tag is found,
// even if the text is the same as before.
bool TagDatabase::set_initial_value(const QString& name, const Value& value)
{
    for (const Value& rec : _tags) {
        if (rec.is_dict() && tag::name(rec) == name) {
            rec.as_dict().set(QStringLiteral("initial_value"), tag_value_text(value));
            emit tags_changed();
            return true;
        }
    }
    return false;
}

// Changes nothing in the tag list. The plan's members refer to the live records and its name
// conflicts are those of this moment, so it should be applied before the list changes again.
ArrayResizePlan TagDatabase::plan_array_resize(const QString& base, std::int64_t old_dim, std::int64_t new_dim,
                                               const QString& data_type) const
{
    ArrayResizePlan plan;
    plan.base = base;
    plan.old_dim = old_dim;
    plan.new_dim = new_dim;
    plan.members = _array_siblings(_tags, base);

    if (plan.grows()) {
        const std::optional<Dict> first = plan.members.find(0);
        const QString element0 = base + QStringLiteral("[0]");
        // Element 0 supplies the address, retentive flag and device for the new elements; without
        // it the address falls back to the name "base[0]".
        const QString base_address = first ? str(*first, u"plc_address", element0) : element0;
        const Value retentive = first ? first->get(u"retentive", Value(true)) : Value(true);
        // The new elements are read and written where their siblings are.
        const std::optional<QString> device = first ? nonempty_text(*first, u"device_id") : std::nullopt;
        const bool internal = first && first->get(u"internal").truthy();

        const QSet<QString> existing = names_of(_tags);
        for (std::int64_t i = old_dim; i < new_dim; ++i) {
            const QString name = base + u'[' + QString::number(i) + u']';
            Dict rec;
            rec.reserve(8);
            rec.set(QStringLiteral("name"), name);
            rec.set(QStringLiteral("data_type"), data_type);
            rec.set(QStringLiteral("description"), QString());
            // The offset counts from element 0, not from the old end: growing from 4 to 6 creates
            // [4] and [5] with offsets 4 and 5.
            rec.set(QStringLiteral("plc_address"), increment_plc_address(base_address, i, data_type));
            rec.set(QStringLiteral("array_dim"), new_dim);
            rec.set(QStringLiteral("initial_value"), QString());
            rec.set(QStringLiteral("retentive"), retentive.deep_copy());
            if (device)
                rec.set(QStringLiteral("device_id"), *device);
            else if (internal)
                rec.set(QStringLiteral("internal"), true);
            plan.new_records.append(rec);
            if (existing.contains(name))
                plan.taken << name;
        }
    } else {
        // Shrinking from 6 to 4 dooms [4] and [5] as far as they exist. An element beyond the old
        // dimension, such as [9], is not listed and so survives.
        for (std::int64_t i = new_dim; i < old_dim; ++i)
            if (auto member = plan.members.find(i))
                plan.doomed << tag::name(*member);
    }
    return plan;
}

// Returns false only for a growth that would duplicate a name, and then nothing has been changed,
// since the test precedes the first append.
bool TagDatabase::apply_array_resize(const ArrayResizePlan& plan)
{
    if (plan.grows()) {
        if (!plan.taken.isEmpty())
            return false;
        for (const Value& rec : plan.new_records)
            _tags.append(rec);
        for (const auto& member : plan.members)
            set_array_dim(member.record, plan.new_dim);
        return true;
    }
    if (!plan.doomed.isEmpty()) {
        const QSet<QString> doomed(plan.doomed.begin(), plan.doomed.end());
        std::erase_if(_tags.items(), [&](const Value& rec) { return doomed.contains(tag::name(rec)); });
    }
    // Skips the elements just erased, whose records the plan still holds, and those whose index
    // has no usable number; only indexes below the new dimension get the new value.
    for (const auto& member : plan.members)
        if (member.value && *member.value < plan.new_dim)
            set_array_dim(member.record, plan.new_dim);
    return true;
}

// The result follows the order of the tag list, not of `names`, and as deep copies the records do
// not change with later edits.
List TagDatabase::copy_tags(const QSet<QString>& names) const
{
    List out;
    for (const Value& rec : _tags)
        if (rec.is_dict() && names.contains(tag::name(rec)))
            out.append(rec.as_dict().deep_copy());
    return out;
}

QStringList TagDatabase::paste_tags(const List& clipboard)
{
    // Holds the names given out during this call too, so two clipboard entries called "Motor"
    // become "Motor_Copy" and "Motor_Copy2".
    QSet<QString> taken = names_of(_tags);
    std::vector<Dict> pasted;
    QStringList names;
    for (const Value& entry_value : clipboard) {
        if (!entry_value.is_dict())
            continue;
        const Dict entry = entry_value.as_dict();
        Dict copy = pasted_copy(entry);
        const Value old_name = entry.get(u"name", Value("Tag"));
        const QString base = old_name.is_string() ? old_name.as_string() : py_str(old_name);
        const QString name = _unique_tag_name(base, taken);
        copy.set(QStringLiteral("name"), name);
        taken.insert(name);
        names << name;
        pasted.push_back(copy);
    }
    // The list is touched only after the whole clipboard has been read, so appending cannot
    // disturb the loop even if both are the same list.
    if (pasted.empty())
        return names;
    _tags.reserve(_tags.size() + qsizetype(pasted.size()));
    for (Dict& d : pasted)
        _tags.append(std::move(d));
    emit tags_changed();
    return names;
}

// Only reports, one line per problem and an empty list when all holds. An entry that is no record
// or has no text name is left out of the further checks.
QStringList TagDatabase::check_invariants() const
{
    QStringList problems;
    if (_tags.identity() != _adopted)
        problems << QStringLiteral("the tag list is not the adopted list object");
    QSet<QString> seen;
    for (qsizetype i = 0; i < _tags.size(); ++i) {
        const Value& rec = _tags[i];
        if (!rec.is_dict()) {
            problems << QStringLiteral("entry %1 is not a record").arg(i);
            continue;
        }
        const Value* name = rec.as_dict().find(u"name");
        if (!name || !name->is_string()) {
            problems << QStringLiteral("entry %1 has no text name").arg(i);
            continue;
        }
        if (seen.contains(name->as_string()))
            problems << QStringLiteral("name %1 is taken twice").arg(name->as_string());
        seen.insert(name->as_string());
        if (const Value* dim = rec.as_dict().find(u"array_dim")) {
            const auto n = dim->to_int_exact();
            // A boolean is refused explicitly, so that true cannot pass as the dimension 1. A
            // record without the key is accepted, as the reader then gives 1.
            if (dim->is_bool() || !n || *n < 1)
                problems << QStringLiteral("%1 has array_dim %2").arg(name->as_string(), dim->repr());
        }
    }
    return problems;
}

}  // namespace hmi

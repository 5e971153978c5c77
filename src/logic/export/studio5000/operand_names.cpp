#include "logic/export/studio5000/operand_names.h"

#include "comms/logix/l5x_reader.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace hmi::logic::studio5000 {

namespace {

QString attribute(const QXmlStreamAttributes& attrs, QLatin1StringView key)
{
    return attrs.hasAttribute(key) ? attrs.value(key).toString() : QString();
}

// A scalar's Dimensions: none, or a member's "0".
bool is_scalar(const QString& dims)
{
    return dims.isEmpty() || dims == u"0";
}

bool is_integer(QStringView type)
{
    for (const QStringView t : {u"SINT"_s, u"INT"_s, u"DINT"_s, u"LINT"_s})
        if (type.compare(t, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool is_block(QStringView type)
{
    return type.compare(u"TIMER", Qt::CaseInsensitive) == 0 || type.compare(u"COUNTER", Qt::CaseInsensitive) == 0;
}

bool all_digits(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The elements of an array of one dimension whose elements the import's tag
// list holds as tags of their own; 0 for any other Dimensions.
int held_elements(const QString& dims)
{
    const QString d = dims.trimmed();
    if (!all_digits(d) || d.size() > 6)
        return 0;
    const int n = d.toInt();
    return n <= kMaxHeldElements ? n : 0;
}

// The end of the operand's name part that starts at `from`: the next "." or
// "[" (or the end).
qsizetype part_end(QStringView s, qsizetype from)
{
    qsizetype i = from;
    while (i < s.size() && s[i] != u'.' && s[i] != u'[')
        ++i;
    return i;
}

// Every operand is looked up by the hash of its name as folded, made in
// one pass without a folded copy of it.
using comms::logix::folded_name_hash;
using comms::logix::scoped_name_hash;

// The rest of a base tag's operand, from its first "." or "[": each member
// spelt as its type declares it, until a part the imported tags cannot hold.
OperandReading read_members(const DeclaredNames& names, const DeclaredNames::Name& tag, QStringView rest,
                            const QString& as_written)
{
    // A tag or a timer's or counter's member spelt as declared stays as
    // written.
    if (!as_written.isNull() && (rest.isEmpty() || (rest[0] == u'.' && is_block(tag.type))))
        return {as_written, {}};
    QString out = tag.name;
    QString type = tag.type;
    QString dims = tag.dims;
    qsizetype i = 0;
    while (i < rest.size()) {
        if (rest[i] == u'[') {
            const QString whole = out + rest.mid(i).toString();
            if (is_scalar(dims))
                return {whole, u"indexes '"_s + out + u"', which is no array"_s};
            const qsizetype close = rest.indexOf(u']', i);
            const QStringView index = close < 0 ? QStringView() : rest.mid(i + 1, close - i - 1).trimmed();
            const int elements = held_elements(dims);
            if (elements == 0)
                return {whole, u"is an element of the array '"_s + out + u"' (of Dimensions "_s + dims
                                   + u"), which the imported tags hold as one tag"_s};
            if (!all_digits(index))
                return {whole, u"is an element of the array '"_s + out
                                   + u"' chosen by a value, which the soft PLC's ladders do not index by"_s};
            if (index.size() > 6 || index.toInt() >= elements)
                return {whole,
                        u"is beyond the array '"_s + out + u"' of "_s + QString::number(elements) + u" elements"_s};
            out += u'[' + QString::number(index.toInt()) + u']';
            dims.clear();
            i = close + 1;
            continue;
        }
        const qsizetype end = part_end(rest, i + 1);
        const QStringView part = rest.mid(i + 1, end - i - 1);
        if (!is_scalar(dims))
            return {out + rest.mid(i).toString(), u"names a member of the array '"_s + out + u"' without an element"_s};
        // A timer's or counter's member is read by its block, which the soft
        // PLC has for a tag of its own only.
        if (is_block(type) && i == 0)
            return {out + rest.mid(i).toString(), {}};
        // One that a rung of the routine runs is a block of the soft PLC's,
        // which a contact on its done bit reads; nothing else reads it.
        if (is_block(type))
            return {out + rest.mid(i).toString(),
                    u"is a member of the "_s + type.toUpper() + u" '"_s + out
                        + u"', part of a larger tag: where a rung of this routine runs that "_s + type.toUpper()
                        + u", an XIC of its DN reads the soft PLC's block of it; any other reading of its members "
                          "reads a tag of that name of its own, which nothing else of the program reads or writes "
                          "-- check the rung"_s,
                    true};
        if (is_integer(type) && all_digits(part))
            return {out + rest.mid(i).toString(), u"is bit "_s + part.toString() + u" of the "_s + type.toUpper()
                                                      + u" tag '"_s + out
                                                      + u"', which the soft PLC holds as one number, not bit by bit"_s};
        const DeclaredNames::Name* member = names.member(type, part);
        if (!member) {
            if (names.is_structure(type))
                return {out + rest.mid(i).toString(), u"names no member of the type "_s + type};
            return {out + rest.mid(i).toString(),
              u"is a member of '"_s + out + u"', a "_s + type +
                  u", whose members the imported tags do not hold (an Add-On "
                  "Instruction's, a predefined or a module's type, or a type the file does not define)"_s};
        }
        out += u'.' + member->name;
        type = member->type;
        dims = member->dims;
        i = end;
    }
    return {out, {}};
}

}  // namespace

void DeclaredNames::start_element(const QXmlStreamReader& r, int scope)
{
    if (!open_type_.isEmpty())
        ++depth_in_type_;
    const QStringView element = r.qualifiedName();
    const bool aoi_name = is_aoi_scope(scope) && (element == u"Parameter" || element == u"LocalTag");
    if (element != u"DataType" && element != u"Member" && element != u"Tag" && !aoi_name)
        return;
    const QXmlStreamAttributes attrs = r.attributes();
    if (element == u"DataType" && open_type_.isEmpty()) {
        open_type_ = attribute(attrs, QLatin1StringView("Name")).toCaseFolded();
        depth_in_type_ = open_type_.isEmpty() ? 0 : 1;
        if (!open_type_.isEmpty())
            types_.remove(open_type_);  // a later definition replaces an earlier one
        // A predefined or a module's type is no structure of the tag list's,
        // which does not expand it: its members are no tags of the import.
        const QStringView cls = attrs.value(QLatin1StringView("Class"));
        open_type_expands_ = cls != u"Predefined" && cls != u"IO";
    } else if (element == u"Member" && !open_type_.isEmpty() && depth_in_type_ == 3 && open_type_expands_) {
        const QString name = attribute(attrs, QLatin1StringView("Name"));
        if (name.isEmpty() || attrs.value(QLatin1StringView("Hidden")).compare(u"true", Qt::CaseInsensitive) == 0)
            return;
        QString type = attribute(attrs, QLatin1StringView("DataType"));
        if (type.compare(u"BIT", Qt::CaseInsensitive) == 0 || type.isEmpty())
            type = u"BOOL"_s;
        // A type holds one member of a name in any letter case: the first,
        // as the tag reader takes it.
        QHash<QString, Name>& members = types_[open_type_];
        if (!members.contains(name.toCaseFolded()))
            members.insert(name.toCaseFolded(), Name{name, type, attribute(attrs, QLatin1StringView("Dimension")), {}});
    } else if (element == u"Tag" || aoi_name) {
        const QString name = attribute(attrs, QLatin1StringView("Name"));
        if (name.isEmpty())
            return;
        const QString type = attribute(attrs, QLatin1StringView("DataType"));
        auto shared = type_names_.constFind(type);
        if (shared == type_names_.cend())
            shared = type_names_.insert(type, type);
        Name n{name, *shared, attribute(attrs, QLatin1StringView("Dimensions")), {}, scope};
        if (attrs.value(QLatin1StringView("TagType")).compare(u"Alias", Qt::CaseInsensitive) == 0)
            n.alias = attribute(attrs, QLatin1StringView("AliasFor")).trimmed();
        add_tag(std::move(n));
    }
}

void DeclaredNames::add_tag(Name n)
{
    // A scope holds one tag of a name in any letter case: the first.
    const std::size_t folded = folded_name_hash(n.name);
    const std::size_t key = scoped_name_hash(folded, n.scope);
    int* link = nullptr;
    if (const auto it = scoped_.find(key); it != scoped_.end()) {
        int k = *it;
        for (;; k = tags_[std::size_t(k)].next_scoped) {
            const Name& t = tags_[std::size_t(k)];
            if (t.scope == n.scope && t.name.compare(n.name, Qt::CaseInsensitive) == 0)
                return;
            if (t.next_scoped < 0)
                break;
        }
        link = &tags_[std::size_t(k)].next_scoped;
    }
    const int index = int(tags_.size());
    if (link)
        *link = index;
    else
        scoped_.insert(key, index);
    // An Add-On Instruction's own names are no tags of the file's list, and
    // of no other scope's reading.
    if (is_aoi_scope(n.scope)) {
        tags_.push_back(std::move(n));
        return;
    }
    if (const auto it = any_.find(folded); it != any_.end()) {
        int k = *it;
        while (tags_[std::size_t(k)].next_any >= 0)
            k = tags_[std::size_t(k)].next_any;
        tags_[std::size_t(k)].next_any = index;
    } else {
        any_.insert(folded, index);
    }
    tags_.push_back(std::move(n));
}

void DeclaredNames::end_element()
{
    if (open_type_.isEmpty())
        return;
    if (--depth_in_type_ <= 0) {
        open_type_.clear();
        depth_in_type_ = 0;
    }
}

DeclaredNames::Parts DeclaredNames::leaf_parts(const QString& leaf, bool* alias) const
{
    Parts parts;
    *alias = false;
    const qsizetype end = part_end(leaf, 0);
    // The tag list names a tag as declared; of several scopes' tags of the
    // name, a base tag's.
    const QStringView root_name = QStringView(leaf).left(end);
    const Name* root = nullptr;
    bool any_alias = false;
    const auto it = any_.constFind(folded_name_hash(root_name));
    for (int k = it == any_.cend() ? -1 : *it; k >= 0 && !root; k = tags_[std::size_t(k)].next_any) {
        const Name& n = tags_[std::size_t(k)];
        if (n.name != root_name)
            continue;
        if (n.alias.isEmpty())
            root = &n;
        else
            any_alias = true;
    }
    if (!root) {
        *alias = any_alias;  // its rungs name what it stands for
        parts.push_back({end, 1});
        if (!any_alias)
            parts.back().end = leaf.size();
        return parts;
    }
    // The member path, part by part, each with its type's Dimension.
    parts.push_back({end, std::max(1, held_elements(root->dims))});
    QString type = root->type;
    for (qsizetype i = end; i < leaf.size() && leaf[i] == u'.';) {
        const qsizetype next = part_end(leaf, i + 1);
        const Name* m = type.isEmpty() ? nullptr : member(type, QStringView(leaf).mid(i + 1, next - i - 1));
        if (!m) {
            parts.push_back({leaf.size(), 1});
            return parts;
        }
        parts.push_back({next, std::max(1, held_elements(m->dims))});
        type = m->type;
        i = next;
    }
    parts.back().end = leaf.size();
    return parts;
}

std::size_t DeclaredNames::leaf_count(const QString& leaf) const
{
    bool alias = false;
    const Parts parts = leaf_parts(leaf, &alias);
    if (alias)
        return 0;
    std::size_t n = 1;
    for (const Part& p : parts) {
        n *= std::size_t(p.elements);
        if (n > kMaxImportedTags)
            return kMaxImportedTags + 1;
    }
    return n;
}

std::size_t DeclaredNames::leaf_chars(const QString& leaf, std::size_t bound) const
{
    bool alias = false;
    const Parts parts = leaf_parts(leaf, &alias);
    if (alias)
        return 0;
    std::size_t names = 1;
    for (const Part& p : parts) {
        names *= std::size_t(p.elements);
        if (names > kMaxImportedTags)
            return bound + 1;
    }
    // Each name holds the leaf's text and an index "[k]" for each part
    // held element by element; each index of a part stands in
    // names / elements of them.
    std::size_t out = names * std::size_t(leaf.size());
    for (const Part& p : parts) {
        if (p.elements == 1)
            continue;
        std::size_t index_chars = 0;
        for (int k = 0; k < p.elements; ++k)
            index_chars += 2 + std::size_t(QString::number(k).size());
        out += names / std::size_t(p.elements) * index_chars;
        if (out > bound)
            return bound + 1;
    }
    return out > bound ? bound + 1 : out;
}

QStringList DeclaredNames::leaf_names(const QString& leaf) const
{
    bool alias = false;
    const Parts parts = leaf_parts(leaf, &alias);
    if (alias)
        return {};
    if (std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.elements == 1; }))
        return {leaf};
    // Each element, the last part's fastest: "Ms[0].Vals[0]", "Ms[0].Vals[1]"..
    QStringList out{QString()};
    qsizetype from = 0;
    for (const Part& p : parts) {
        const QString text = leaf.mid(from, p.end - from);
        QStringList next;
        next.reserve(out.size() * p.elements);
        for (const QString& head : std::as_const(out)) {
            if (p.elements == 1) {
                next.append(head + text);
                continue;
            }
            for (int k = 0; k < p.elements; ++k)
                next.append(head + text + u'[' + QString::number(k) + u']');
        }
        out = std::move(next);
        from = p.end;
    }
    return out;
}

DeclaredNames DeclaredNames::arrays_and_aliases() const
{
    DeclaredNames out;
    // A base tag of a name that another scope aliases is kept too: the
    // alias alone would keep the tag out of the list.
    const bool any_alias = std::any_of(tags_.begin(), tags_.end(), [](const Name& n) { return !n.alias.isEmpty(); });
    const auto aliased = [&](const Name& n) {
        if (!any_alias)
            return false;
        const std::vector<const Name*> all = declarations(n.name);
        return std::any_of(all.begin(), all.end(), [](const Name* d) { return !d->alias.isEmpty(); });
    };
    QHash<QString, bool> structure;  // data type as written -> whether the file defines it
    const auto of_structure = [&](const QString& type) {
        auto it = structure.constFind(type);
        if (it == structure.cend())
            it = structure.insert(type, types_.contains(type.toCaseFolded()));
        return *it;
    };
    for (const Name& n : tags_)
        if (!n.alias.isEmpty() || !is_scalar(n.dims) || of_structure(n.type) || aliased(n)) {
            Name copy = n;
            copy.next_scoped = copy.next_any = -1;
            out.add_tag(std::move(copy));
        }
    out.types_ = types_;
    return out;
}

const DeclaredNames::Name* DeclaredNames::tag(QStringView name, int scope) const
{
    const std::size_t folded = folded_name_hash(name);
    // Most operands that name no declared tag end at one lookup; an Add-On
    // Instruction's own names are in the scoped index alone.
    const bool any = any_.contains(folded);
    if (!any && !is_aoi_scope(scope))
        return nullptr;
    for (const int s : {scope, kControllerScope}) {
        if (!any && s == kControllerScope)
            break;
        const auto it = scoped_.constFind(scoped_name_hash(folded, s));
        for (int k = it == scoped_.cend() ? -1 : *it; k >= 0; k = tags_[std::size_t(k)].next_scoped) {
            const Name& t = tags_[std::size_t(k)];
            if (t.scope == s && t.name.compare(name, Qt::CaseInsensitive) == 0)
                return &t;
        }
        if (s == kControllerScope)
            break;
    }
    return nullptr;
}

std::vector<const DeclaredNames::Name*> DeclaredNames::declarations(QStringView name) const
{
    std::vector<const Name*> out;
    const auto it = any_.constFind(folded_name_hash(name));
    for (int k = it == any_.cend() ? -1 : *it; k >= 0; k = tags_[std::size_t(k)].next_any)
        if (tags_[std::size_t(k)].name.compare(name, Qt::CaseInsensitive) == 0)
            out.push_back(&tags_[std::size_t(k)]);
    return out;
}

const DeclaredNames::Name* DeclaredNames::member(QStringView type, QStringView name) const
{
    const auto t = types_.constFind(type.toString().toCaseFolded());
    if (t == types_.cend())
        return nullptr;
    const auto m = t->constFind(name.toString().toCaseFolded());
    return m == t->cend() ? nullptr : &*m;
}

bool DeclaredNames::is_structure(QStringView type) const
{
    return types_.contains(type.toString().toCaseFolded());
}

namespace {

// An operand that names a module's or the controller's data ("Local:1:I.Data.3",
// "S:N"): the controller's first-scan bit apart, which the conversion reads
// as the runtime's.
bool is_module_data(QStringView operand)
{
    return operand.contains(u':') && operand.trimmed().compare(u"S:FS", Qt::CaseInsensitive) != 0;
}

}  // namespace

OperandReading read_operand(const DeclaredNames& names, const QString& written, int scope)
{
    if (is_module_data(written))
        return {written, u"names a module's, the controller's or another program's data, which the imported tags do "
                         "not hold"_s};
    if (!starts_as_name(written))
        return {written, {}};
    // Most operands name no declared tag, or a base tag as declared.
    const DeclaredNames::Name* first = names.tag(QStringView(written).left(part_end(written, 0)), scope);
    if (!first)
        return {written, {}};
    QString path = written;
    QStringList via;  // the aliases followed, "A = B"
    std::vector<const DeclaredNames::Name*> followed;
    const auto through = [&] {
        return via.isEmpty() ? QString() : u" (through the alias "_s + via.join(u", then "_s) + u')';
    };
    // Each alias is followed at most once: a loop ends at the first alias
    // met again, a chain after kMaxAliasHops.
    for (;;) {
        const qsizetype end = part_end(path, 0);
        const QStringView root = QStringView(path).left(end);
        const DeclaredNames::Name* tag = followed.empty() ? first : names.tag(root, scope);
        if (!tag) {
            if (via.isEmpty())
                return {written, {}};
            return {path, u"stands for '"_s + path + u"'"_s + through() + u", which names no tag of the file"_s};
        }
        if (tag->alias.isEmpty()) {
            const bool as_declared = via.isEmpty() && root == tag->name;
            OperandReading r = read_members(names, *tag, QStringView(path).mid(end), as_declared ? written : QString());
            if (!r.unheld.isEmpty() && (!via.isEmpty() || r.operand != written))
                r.unheld = u"stands for '"_s + r.operand + u"'"_s + through() + u", which "_s + r.unheld;
            return r;
        }
        if (std::find(followed.begin(), followed.end(), tag) != followed.end())
            return {written, u"is an alias that stands for itself"_s + through()
                                 + u", a loop of aliases the controller does not take"_s};
        if (int(followed.size()) >= kMaxAliasHops)
            return {written, u"is a chain of more than "_s + QString::number(kMaxAliasHops) + u" aliases"_s
                                 + through() + u", which the import does not follow"_s};
        followed.push_back(tag);
        via.append(tag->name + u" = "_s + tag->alias);
        // What an alias stands for is named in the alias's own scope.
        scope = tag->scope;
        path = tag->alias + path.mid(end);
        if (path.contains(u':'))
            return {path, u"stands for '"_s + path + u"'"_s + through()
                              + u", a module's or the controller's data, which the imported tags do not hold"_s};
        if (!starts_as_name(path))
            return {written, u"is an alias of '"_s + tag->alias + u"', which is no operand"_s};
    }
}

bool read_rung_operands(const DeclaredNames& names, RungSeries& items, int scope, QStringList* unheld)
{
    bool changed = false;
    for (RungItem& item : items) {
        for (RungSeries& alt : item.alts)
            changed = read_rung_operands(names, alt, scope, unheld) || changed;
        if (!item.is_instr()
            || (item.name.size() == 3 && (item.name == u"JSR" || item.name == u"JMP" || item.name == u"LBL")))
            continue;
        for (QString& a : item.args) {
            OperandReading r = read_operand(names, a, scope);
            if (!r.unheld.isEmpty() && unheld) {
                const QString note = u'\'' + a + u"' "_s + r.unheld
                    + (r.runs_as_written ? QString()
                                         : u" -- imported as a tag of that name of its own, which nothing else of "
                                           "the program reads or writes; rebuild the rung by hand"_s);
                if (!unheld->contains(note))
                    unheld->append(note);
            }
            // An operand read as written shares its text: no comparison.
            if (r.operand.constData() != a.constData() && r.operand != a) {
                a = std::move(r.operand);
                changed = true;
            }
        }
    }
    return changed;
}

namespace {

void append_series(QString& out, const RungSeries& items)
{
    for (const RungItem& item : items) {
        if (item.is_instr()) {
            out += item.name + u'(' + item.args.join(u',') + u')';
            continue;
        }
        out += u'[';
        for (std::size_t k = 0; k < item.alts.size(); ++k) {
            if (k > 0)
                out += u',';
            append_series(out, item.alts[k]);
        }
        out += u']';
    }
}

}  // namespace

QString rung_text_of(const RungSeries& items)
{
    QString out;
    append_series(out, items);
    return out + u';';
}

bool names_otherwise(const DeclaredNames& names, QStringView text, int scope)
{
    if (names.empty())
        return false;
    bool otherwise = false;
    for_each_name(text, [&](QStringView name) {
        if (otherwise)
            return;
        const DeclaredNames::Name* tag = names.tag(name, scope);
        otherwise = tag && (!tag->alias.isEmpty() || tag->name != name);
    });
    return otherwise;
}

}  // namespace hmi::logic::studio5000

#include "logic/codegen/ladder_codegen.h"

#include "core/pycompat.h"
#include "logic/codegen/array_refs.h"
#include "logic/codegen/raw_text.h"

#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <tuple>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HMI_SCRATCH_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HMI_SCRATCH_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HMI_SCRATCH_POISON(p, n) ((void)(p), (void)(n))
#define HMI_SCRATCH_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace hmi::logic::codegen {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kType = u"type"_s;
const QString kRungs = u"rungs"_s;
const QString kOutputs = u"outputs"_s;

// The text of a record field: absent and null are empty, a text as stored,
// anything else (a number) as its text.
QString text_of(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    if (!v || v->is_null())
        return QString();
    return v->is_string() ? v->as_string() : v->to_text();
}

// A condition or output node: null for none, its record otherwise. Anything
// else stops generation, since nothing sensible can be written for it.
std::optional<Dict> node_record(const Value& node)
{
    if (node.is_null())
        return std::nullopt;
    if (!node.is_dict())
        throw CodegenError("A rung of the ladder routine holds a condition or output that is not a record.");
    return node.as_dict();
}

// str.strip() of a text, sharing it when there is nothing to strip: most
// names have no blanks around them.
QString stripped(const QString& text)
{
    if (text.isEmpty() || (!is_py_space(text.front().unicode()) && !is_py_space(text.back().unicode())))
        return text;
    return py_strip(text);
}

// The list a field holds; absent, null or any other value is none.
List list_of(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    return v && v->is_list() ? v->as_list() : List();
}

// A free text with its tag references written as local names. The ladder has
// no array groups, so an indirect reference stays as written and nothing has
// to run before the text.
QString substitute(const QString& raw, const LadderContext& ctx)
{
    static const ArrayGroups no_groups;
    static const KnownTags no_types;
    TempAllocator temps(u"Ld"_s);
    GenContext gen{ctx.local_map, no_groups, no_types, temps, ctx.own_names};
    return substitute_raw(raw, gen).text;
}

// An operand as written: a referenced tag as its local name, anything else
// (a literal, a keyword) unchanged. The map holds only tags the collection
// kept (trimmed), never a literal, so looking it up first answers as
// local_name does without testing every operand for a literal again.
const QString& operand(const QString& text, const LadderContext& ctx)
{
    const QString* local = find_local(text, ctx.local_map);
    return local ? *local : text;
}

// Where the collection put a tag field's name: its position among the
// routine's tag names, kNoTag for a name it kept as no tag (a literal, a
// blank), kNotCollected for a field no collection has seen.
constexpr std::int32_t kNoTag = -1;
constexpr std::int32_t kNotCollected = -2;

// operand() of a tag field: a field the routine's collection placed is
// written from the collection's local names, with no lookup by its text (in
// a large routine each lookup reaches a table and a stored text far apart in
// memory); any other through the map.
const QString& operand(const QString& text, std::int32_t id, const LadderContext& ctx)
{
    if (ctx.tag_locals && id >= 0)
        return *(*ctx.tag_locals)[std::size_t(id)];
    if (ctx.tag_locals && id == kNoTag)
        return text;
    return operand(text, ctx);
}

// What a condition node is: TRUE stands for a null tree and for a type
// nothing is written for.
enum class CondKind : std::uint8_t { True, Contact, Compare, FbBit, Raw, Series, Parallel };

// A condition node's fields, read from its record once: the walks of the
// collection and the renderers all work on these, and a ladder is
// generated after every edit.
const QString kNoText;
const QString kEquals = u"="_s;
const QString kQ = u"Q"_s;

// The memory a generation reads its routine into: its nodes and the copies
// of their texts, taken from blocks one after the other and given back all
// at once when the generation ends. A designer regenerates after every edit,
// so a thread keeps the blocks of its last generation for the next one (up
// to kKeptBytes): a large routine then neither asks the heap for each node
// nor has the system hand it fresh pages, which it zeroes and maps one by
// one, every time it is generated. Under the address sanitizer a kept block
// is poisoned until it is taken again, so a text or node read after its
// generation still shows.
class ScratchBlocks {
public:
    ScratchBlocks() = default;
    ScratchBlocks(const ScratchBlocks&) = delete;
    ScratchBlocks& operator=(const ScratchBlocks&) = delete;
    ~ScratchBlocks()
    {
        std::vector<Block>& kept = kept_blocks();
        for (Block& b : blocks_) {
            if (kept_bytes() + b.size <= kKeptBytes) {
                kept_bytes() += b.size;
                HMI_SCRATCH_POISON(b.memory.get(), b.size);
                kept.push_back(std::move(b));
            }
        }
    }

    // Room for `size` bytes aligned to `align` (at most that of std::max_align_t).
    void* allocate(std::size_t size, std::size_t align)
    {
        std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
        if (!next_ || pad + size > left_) {
            take_block(size);
            pad = 0;
        }
        void* const at = next_ + pad;
        next_ += pad + size;
        left_ -= pad + size;
        return at;
    }
    // `n` new objects of a type that owns nothing (the blocks never run a
    // destructor).
    template <typename T>
    T* make(std::size_t n)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        T* const first = static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
        std::uninitialized_value_construct_n(first, n);
        return first;
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    static constexpr std::size_t kKeptBytes = 32 * 1024 * 1024;
    struct Unpoisoned {
        std::size_t size = 0;
        void operator()(std::max_align_t* p) const
        {
            HMI_SCRATCH_UNPOISON(p, size);
            delete[] p;
        }
    };
    struct Block {
        std::unique_ptr<std::max_align_t[], Unpoisoned> memory;
        std::size_t size = 0;
    };
    static std::vector<Block>& kept_blocks()
    {
        thread_local std::vector<Block> kept;
        return kept;
    }
    static std::size_t& kept_bytes()
    {
        thread_local std::size_t bytes = 0;
        return bytes;
    }

    // A block of at least `size` bytes: the smallest kept one that is large
    // enough, else a new one.
    void take_block(std::size_t size)
    {
        const std::size_t want = std::max(size, kBlockBytes);
        std::vector<Block>& kept = kept_blocks();
        auto fits = kept.end();
        for (auto b = kept.begin(); b != kept.end(); ++b)
            if (b->size >= want && (fits == kept.end() || b->size < fits->size))
                fits = b;
        if (fits != kept.end()) {
            HMI_SCRATCH_UNPOISON(fits->memory.get(), fits->size);
            kept_bytes() -= fits->size;
            blocks_.push_back(std::move(*fits));
            kept.erase(fits);
        } else {
            const std::size_t units = (want + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
            const std::size_t bytes = units * sizeof(std::max_align_t);
            blocks_.push_back(Block{std::unique_ptr<std::max_align_t[], Unpoisoned>(
                                        new std::max_align_t[units], Unpoisoned{bytes}),
                                    bytes});
        }
        next_ = reinterpret_cast<char*>(blocks_.back().memory.get());
        left_ = blocks_.back().size;
    }

    std::vector<Block> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// A run of nodes in a generation's scratch blocks.
template <typename T>
struct NodeRun {
    T* first = nullptr;
    std::uint32_t count = 0;
    T* begin() const { return first; }
    T* end() const { return first + count; }
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    T& operator[](std::size_t i) const { return first[i]; }
};

// The texts of a generation's nodes, copied side by side as the nodes are
// read, in the scratch blocks beside the nodes. The passes after the reading
// go over the nodes again in rung order; the routine's own texts are spread
// over its records (a large routine far exceeds the processor's caches), and
// every pass would fetch each of them from memory anew. Copied here, they lie
// in a few blocks read in order.
// A held text points into the blocks without owning them (a raw text owns
// nothing, so the blocks never destroy it): it lives for the generation
// only, and what outlives it is copied out (see owned()).
class HeldTexts {
public:
    HeldTexts() = default;
    HeldTexts(const HeldTexts&) = delete;
    HeldTexts& operator=(const HeldTexts&) = delete;

    // The text of `v`, held here; an empty text is the stored one.
    const QString* text(const Value& v)
    {
        if (v.is_string()) {
            const QString& s = v.as_string();
            return s.isEmpty() ? &s : copy(s);
        }
        const QString t = v.to_text();
        return copy(t);
    }
    // `n` new nodes, held with the texts.
    template <typename T>
    NodeRun<T> nodes(std::size_t n)
    {
        return NodeRun<T>{n ? blocks_.make<T>(n) : nullptr, std::uint32_t(n)};
    }

private:
    const QString* copy(QStringView s)
    {
        auto* const chars = static_cast<char16_t*>(
            blocks_.allocate(std::size_t(s.size()) * sizeof(char16_t), alignof(char16_t)));
        std::copy_n(s.utf16(), s.size(), chars);
        void* const at = blocks_.allocate(sizeof(QString), alignof(QString));
        return new (at) QString(QString::fromRawData(reinterpret_cast<const QChar*>(chars), s.size()));
    }

    ScratchBlocks blocks_;
};

// A text that outlives the generation: a held text's own copy. Entered in
// what the generation hands back (the collection's names and types).
QString owned(const QString& text)
{
    return text.isEmpty() ? text : QString(text.constData(), text.size());
}

// The entry of a name in a table the generation hands back, a new one keyed
// by the name's own copy.
template <typename V>
V& entry_of(NameMap<V>& map, const QString& name)
{
    V* v = map.find(name);
    return v ? *v : map[owned(name)];
}

struct CondNode {
    CondKind kind = CondKind::True;
    const QString* op = &kNoText;        // a contact's op; a compare's operator ("=" when absent)
    const QString* tag = &kNoText;       // a contact's tag; a compare's first operand
    const QString* tag2 = &kNoText;      // a compare's second operand
    const QString* instance = &kNoText;  // an edge contact's or a block bit's instance, as stored
    const QString* field = &kNoText;     // a block bit's field ("Q" when absent)
    const QString* text = &kNoText;      // a free expression
    QStringView edge_fb;  // an edge contact's block type; empty for any other contact
    bool negated = false;  // an XIO contact
    // A block bit's or free expression's "blocks_read" (instance -> block
    // type), or nullptr: the blocks it reads that another routine may run.
    const Value* blocks_read = nullptr;
    // Where the collection put `tag` and `tag2` (kNotCollected until it runs).
    mutable std::int32_t tag_id = kNotCollected, tag2_id = kNotCollected;
    NodeRun<CondNode> items;  // a series or parallel group's items
};

bool key_is(QStringView key, QStringView name)
{
    return key.size() == name.size() &&
           std::memcmp(key.utf16(), name.utf16(), std::size_t(name.size()) * sizeof(char16_t)) == 0;
}

// The fields of a record named in `names`, found in one pass over it: each
// the stored value, or nullptr when the record has no such field.
template <std::size_t N>
std::array<const Value*, N> fields_of(const Dict& record, const std::array<QStringView, N>& names)
{
    std::array<const Value*, N> found{};
    for (const auto& [key, v] : record.entries()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key_is(key, names[i])) {
                found[i] = &v;
                break;
            }
        }
    }
    return found;
}

// text_of for a field already found, held in `held`: absent and null are
// empty, a text is the stored one, anything else its text.
const QString* value_text(const Value* v, HeldTexts& held)
{
    if (!v || v->is_null())
        return &kNoText;
    return held.text(*v);
}

// A condition tree read into `n`, which is a new node. Throws CodegenError
// for a node (or a group's item) that is neither null nor a record.
void read_condition_into(CondNode& n, const Value& node, HeldTexts& held)
{
    const auto rec = node_record(node);
    if (!rec)
        return;
    static constexpr std::array<QStringView, 11> kFields{u"type", u"op",       u"tag",   u"tag1", u"tag2",       u"opr",
                                                         u"instance", u"field", u"text", u"items", u"blocks_read"};
    const auto [type, op, tag, tag1, tag2, opr, instance, field, text, items, blocks_read] = fields_of(*rec, kFields);
    // The type compared where it is stored; a type that is no text is none
    // of these.
    const QStringView t = type && type->is_string() ? QStringView(type->as_string()) : QStringView();
    if (key_is(t, u"contact")) {
        n.kind = CondKind::Contact;
        n.op = value_text(op, held);
        n.tag = value_text(tag, held);
        n.edge_fb = edge_fb_type(*n.op);
        n.negated = *n.op == u"XIO";
        if (!n.edge_fb.isEmpty())
            n.instance = value_text(instance, held);
    } else if (key_is(t, u"compare")) {
        n.kind = CondKind::Compare;
        n.tag = value_text(tag1, held);
        n.tag2 = value_text(tag2, held);
        n.op = opr ? value_text(opr, held) : &kEquals;
    } else if (key_is(t, u"fb_bit")) {
        n.kind = CondKind::FbBit;
        n.instance = value_text(instance, held);
        n.field = field ? value_text(field, held) : &kQ;
        n.blocks_read = blocks_read && blocks_read->is_dict() ? blocks_read : nullptr;
    } else if (key_is(t, u"raw")) {
        n.kind = CondKind::Raw;
        n.text = value_text(text, held);
        n.blocks_read = blocks_read && blocks_read->is_dict() ? blocks_read : nullptr;
    } else if (key_is(t, u"series") || key_is(t, u"parallel")) {
        n.kind = key_is(t, u"series") ? CondKind::Series : CondKind::Parallel;
        if (items && items->is_list()) {
            const List list = items->as_list();
            n.items = held.nodes<CondNode>(std::size_t(list.size()));
            for (qsizetype i = 0; i < list.size(); ++i)
                read_condition_into(n.items[std::size_t(i)], list[i], held);
        }
    }
}

CondNode read_condition(const Value& node, HeldTexts& held)
{
    CondNode n;
    read_condition_into(n, node, held);
    return n;
}

bool is_group(const CondNode& n)
{
    return n.kind == CondKind::Series || n.kind == CondKind::Parallel;
}

// The tags of a tag field go to `add_tag` with the place of the field's
// collection, those a free text names to `add_text_tag`.
template <typename AddTag, typename AddTextTag>
void condition_tags(const CondNode& n, const QSet<QString>& own_names, AddTag& add_tag, AddTextTag& add_text_tag)
{
    switch (n.kind) {
    case CondKind::Contact:
        add_tag(*n.tag, n.tag_id);
        break;
    case CondKind::Compare:
        add_tag(*n.tag, n.tag_id);
        add_tag(*n.tag2, n.tag2_id);
        break;
    case CondKind::Raw:
        raw_tags(*n.text, own_names, [&add_text_tag](const QString& tag, QStringView) { add_text_tag(tag); });
        break;
    case CondKind::Series:
    case CondKind::Parallel:
        for (const CondNode& item : n.items)
            condition_tags(item, own_names, add_tag, add_text_tag);
        break;
    default:
        break;
    }
}

// Every block a tree's "blocks_read" names that the routine declares not
// (yet), with its type: a block another routine runs, declared here too so
// that the routine loads and reads it whether or not that routine is in the
// project (the engine's instances are one per name over all routines; a
// block that no routine runs reads as one never called).
void condition_read_fbs(const CondNode& n, NameMap<QString>& fb_instances)
{
    if (n.blocks_read) {
        for (const auto& [instance, type] : n.blocks_read->as_dict().entries())
            if (type.is_string() && !type.as_string().isEmpty() && !fb_instances.find(instance))
                entry_of(fb_instances, instance) = owned(type.as_string());
    } else if (is_group(n)) {
        for (const CondNode& item : n.items)
            condition_read_fbs(item, fb_instances);
    }
}

void condition_edge_fbs(const CondNode& n, NameMap<QString>& fb_instances)
{
    if (n.kind == CondKind::Contact && !n.edge_fb.isEmpty()) {
        entry_of(fb_instances, *n.instance) = n.edge_fb.toString();
    } else if (is_group(n)) {
        for (const CondNode& item : n.items)
            condition_edge_fbs(item, fb_instances);
    }
}

// What an output is, decided once from its type: the passes over a large
// routine then never read the stored type again.
enum class OutKind : std::uint8_t { Other, Coil, Timer, Counter, Motion, RawSt };

// A rung's output, its fields read from its record once, with a counter's
// reset condition. Like the condition nodes, it points at the record's
// fields: the routine holds the record for the whole generation.
struct OutputNode {
    OutKind kind = OutKind::Other;
    bool latch = false, unlatch = false;  // a coil's OTL or OTU
    const QString *type = &kNoText, *op = &kNoText, *tag = &kNoText, *instance = &kNoText,
                  *acc_tag = &kNoText, *axis_name = &kNoText, *text = &kNoText;
    const QString* fb_type = &kNoText;  // empty when absent or null
    bool has_fb_type = false;           // the field is there, even if null
    // position, velocity, acceleration, deceleration
    std::array<const QString*, 4> motion{&kNoText, &kNoText, &kNoText, &kNoText};
    const Value* preset_ms = nullptr;  // fields of `rec`, or nullptr when absent
    const Value* preset = nullptr;
    // A timer's or counter's preset, read with its record; none when it
    // cannot be written.
    std::optional<std::int64_t> preset_value;
    const Value* axis_tags = nullptr;
    // A free statement's "blocks_read", as a condition's (see
    // condition_read_fbs), or nullptr.
    const Value* blocks_read = nullptr;
    bool has_reset = false;  // a counter's reset condition is not null
    CondNode reset;
    // Where the collection put `tag`, `acc_tag` and the motion operands.
    mutable std::int32_t tag_id = kNotCollected, acc_id = kNotCollected;
    mutable std::array<std::int32_t, 4> motion_ids{kNotCollected, kNotCollected, kNotCollected, kNotCollected};

    // The block type: the stored one when the field is there, else `def`.
    QString fb_type_or(const QString& def) const { return has_fb_type ? *fb_type : def; }
};

// The preset of a timer in whole milliseconds (halves to the even
// neighbour, negatives 0) or of a counter as a whole number (a fraction cut
// toward zero, a text of a whole decimal number read as it; no bound but the
// 64 bits of a literal); none when it has no such value. An absent preset
// is 0.
std::optional<std::int64_t> preset_of(const OutputNode& o)
{
    if (o.kind == OutKind::Counter)
        return o.preset ? py_int(*o.preset) : std::optional<std::int64_t>(0);
    const Value* v = o.preset_ms;
    if (o.kind != OutKind::Timer || !v)
        return 0;
    std::optional<std::int64_t> m;
    if (v->is_bool())
        m = v->as_bool() ? 1 : 0;
    else if (v->is_int())
        m = v->as_int();
    else if (v->is_float())
        m = round_half_even_int(v->as_float());
    if (!m)
        return std::nullopt;
    return std::max<std::int64_t>(*m, 0);
}

OutputNode read_output(const Dict& rec, HeldTexts& held)
{
    OutputNode o;
    static constexpr std::array<QStringView, 17> kFields{
        u"type",     u"op",           u"tag",          u"instance",  u"acc_tag", u"axis_name",
        u"text",     u"fb_type",      u"position",     u"velocity",  u"acceleration",
        u"deceleration", u"preset_ms", u"preset",      u"axis_tags", u"reset_condition", u"blocks_read"};
    const auto f = fields_of(rec, kFields);
    o.type = value_text(f[0], held);
    const QString& type = *o.type;
    o.kind = type == u"coil"      ? OutKind::Coil
             : type == u"timer"   ? OutKind::Timer
             : type == u"counter" ? OutKind::Counter
             : type == u"motion"  ? OutKind::Motion
             : type == u"raw_st"  ? OutKind::RawSt
                                  : OutKind::Other;
    o.op = value_text(f[1], held);
    o.latch = *o.op == u"OTL";
    o.unlatch = *o.op == u"OTU";
    o.tag = value_text(f[2], held);
    o.instance = value_text(f[3], held);
    o.acc_tag = value_text(f[4], held);
    o.axis_name = value_text(f[5], held);
    o.text = value_text(f[6], held);
    o.fb_type = value_text(f[7], held);
    o.has_fb_type = f[7] != nullptr;
    for (std::size_t i = 0; i < o.motion.size(); ++i)
        o.motion[i] = value_text(f[8 + i], held);
    o.preset_ms = f[12];
    o.preset = f[13];
    o.preset_value = preset_of(o);
    o.axis_tags = f[14];
    if (o.kind == OutKind::RawSt && f[16] && f[16]->is_dict())
        o.blocks_read = f[16];
    const Value* reset = f[15];
    if (o.kind == OutKind::Counter && reset) {
        // An empty record is no condition, as the editor reads it: rendered,
        // it would hold the counter in reset on every scan.
        o.has_reset = !reset->is_null() && !(reset->is_dict() && reset->as_dict().empty());
        read_condition_into(o.reset, *reset, held);
    }
    return o;
}

struct RungNodes {
    const QString* comment = &kNoText;  // as text_of reads it
    CondNode condition;
    NodeRun<OutputNode> outputs;  // the outputs that are records, in order
};
using Rungs = NodeRun<RungNodes>;

// The rungs of a routine, read into nodes once. Throws CodegenError for a
// rung that is not a record (before anything else), then for a condition or
// output node that is neither null nor a record.
Rungs read_rungs(const Dict& routine, HeldTexts& held)
{
    const List list = list_of(routine, kRungs);
    for (const Value& r : list)
        if (!r.is_dict())
            throw CodegenError("The ladder routine holds a rung that is not a record.");
    const Rungs out = held.nodes<RungNodes>(std::size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Dict rung = list[i].as_dict();
        static constexpr std::array<QStringView, 3> kRungFields{u"comment", u"condition", u"outputs"};
        // Read, never written: the const lookups leave the record as it is.
        const auto [comment, condition, outputs_field] = fields_of(rung, kRungFields);
        RungNodes& r = out[std::size_t(i)];
        r.comment = value_text(comment, held);
        if (condition)
            read_condition_into(r.condition, *condition, held);
        const List outputs = outputs_field && outputs_field->is_list() ? outputs_field->as_list() : List();
        r.outputs = held.nodes<OutputNode>(std::size_t(
            std::count_if(outputs.begin(), outputs.end(), [](const Value& o) { return o.is_dict(); })));
        std::size_t n = 0;
        for (const Value& o : outputs) {
            if (const auto rec = node_record(o))
                r.outputs[n++] = read_output(*rec, held);
        }
    }
    return out;
}

// A whole number written on the stack, as QString::number writes it.
class Decimal {
public:
    explicit Decimal(std::int64_t v)
    {
        std::uint64_t m = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
        do {
            buf_[--start_] = char16_t(u'0' + m % 10);
            m /= 10;
        } while (m);
        if (v < 0)
            buf_[--start_] = u'-';
    }
    QStringView view() const { return QStringView(buf_ + start_, kSize - start_); }

private:
    static constexpr qsizetype kSize = 20;  // "-9223372036854775808"
    char16_t buf_[kSize];
    qsizetype start_ = kSize;
};

// One piece of a generated line: a text as it is, or a block or axis name as
// stored, written as its identifier.
struct Part {
    Part(QStringView t) : text(t) {}
    Part(const QString& t) : text(t) {}
    Part(const Decimal& d) : text(d.view()) {}
    template <std::size_t N>
    Part(const char16_t (&literal)[N]) : text(literal, qsizetype(N - 1))
    {
    }
    static Part id(QStringView stored)
    {
        Part p(stored);
        p.is_id = true;
        return p;
    }
    QStringView text;
    bool is_id = false;
};

// The parts written straight into the text's buffer, with a line feed after
// them when `line_feed`: one resize for them all rather than one append each.
void append_parts(QString& out, std::initializer_list<Part> parts, bool line_feed = false)
{
    qsizetype room = line_feed ? 1 : 0;
    for (const Part& p : parts)
        room += p.is_id ? sanitized_name_room(p.text) : p.text.size();
    const qsizetype start = out.size();
    if (out.capacity() < start + room)
        out.reserve(std::max(start + room, 2 * out.capacity()));
    out.resize(start + room);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* dst = begin + start;
    for (const Part& p : parts) {
        if (p.is_id) {
            dst = write_sanitized_name(dst, p.text);
        } else {
            std::copy_n(p.text.utf16(), p.text.size(), dst);
            dst += p.text.size();
        }
    }
    if (line_feed)
        *dst++ = u'\n';
    out.truncate(dst - begin);
}

// An instance or axis as declared: its sanitized name, or the identifier it
// was renamed to.
Part block_part(const QString& stored, const NameMap<BlockRename>* renamed)
{
    if (renamed && !renamed->empty())
        if (const BlockRename* r = renamed->find(stored))
            return Part(r->id);
    return Part::id(stored);
}

Part instance_part(const QString& stored, const LadderContext& ctx)
{
    return block_part(stored, ctx.blocks ? &ctx.blocks->instances : nullptr);
}

Part axis_part(const QString& trimmed, const LadderContext& ctx)
{
    return block_part(trimmed, ctx.blocks ? &ctx.blocks->axes : nullptr);
}

// Where the renderers put their lines: straight into the routine's one text,
// each line ended by a line feed, with no text of its own per line or piece
// (the text is rebuilt after every edit)...
struct TextSink {
    QString& text;
    void line(std::initializer_list<Part> parts) { append_parts(text, parts, true); }
};
// ... or into a list, one entry per line, for a caller that takes them apart.
struct ListSink {
    QStringList& lines;
    void line(std::initializer_list<Part> parts)
    {
        QString l;
        append_parts(l, parts);
        lines << std::move(l);
    }
};

template <typename Sink>
void emit_edge_lines(const CondNode& n, const LadderContext& ctx, Sink& sink)
{
    if (n.kind == CondKind::Contact && !n.edge_fb.isEmpty()) {
        sink.line({instance_part(*n.instance, ctx), u"(CLK:=(", operand(*n.tag, n.tag_id, ctx), u"));"});
    } else if (is_group(n)) {
        for (const CondNode& item : n.items)
            emit_edge_lines(item, ctx, sink);
    }
}

// The tree as one boolean expression appended to `out`; "TRUE" for a null tree.
void append_condition(QString& out, const CondNode& n, const LadderContext& ctx)
{
    switch (n.kind) {
    case CondKind::Contact:
        if (!n.edge_fb.isEmpty()) {
            append_parts(out, {instance_part(*n.instance, ctx), u".Q"});
            return;
        }
        if (n.negated)
            out += u"NOT ";
        out += operand(*n.tag, n.tag_id, ctx);
        return;
    case CondKind::Compare:
        append_parts(out, {u"(", operand(*n.tag, n.tag_id, ctx), u" ", *n.op, u" ", operand(*n.tag2, n.tag2_id, ctx),
                           u")"});
        return;
    case CondKind::FbBit: {
        // A timer's time or a counter's count is a number: as a contact it
        // is TRUE while it is not 0, so that a coil on it takes a truth.
        const QString& f = *n.field;
        const bool time = f.compare(u"ET", Qt::CaseInsensitive) == 0 || f.compare(u"PT", Qt::CaseInsensitive) == 0;
        const bool count = f.compare(u"CV", Qt::CaseInsensitive) == 0 || f.compare(u"PV", Qt::CaseInsensitive) == 0;
        if (time || count)
            out += u'(';
        append_parts(out, {instance_part(*n.instance, ctx), u".", f});
        if (time || count)
            out += time ? u" <> T#0MS)" : u" <> 0)";
        return;
    }
    case CondKind::Raw: {
        const QString text = py_strip(substitute(*n.text, ctx));
        out += text.isEmpty() ? u"(TRUE)"_s : parenthesized_raw(text);
        return;
    }
    case CondKind::Series:
    case CondKind::Parallel: {
        if (n.items.empty())
            break;
        const QStringView join = n.kind == CondKind::Series ? u" AND " : u" OR ";
        bool first = true;
        for (const CondNode& item : n.items) {
            if (!first)
                out += join;
            first = false;
            out += u'(';
            append_condition(out, item, ctx);
            out += u')';
        }
        return;
    }
    case CondKind::True:
        break;
    }
    out += u"TRUE";
}

// A timer's or counter's preset as written (see preset_of), with what
// cannot be written stopping generation rather than writing a value the
// engine would read as something else.
std::int64_t timer_preset_ms(const OutputNode& out)
{
    if (!out.preset_value)
        throw CodegenError(QStringLiteral("Timer '%1': the preset %2 ms cannot be written in whole milliseconds.")
                               .arg(single_line(*out.instance), single_line(out.preset_ms->repr()))
                               .toStdString());
    return *out.preset_value;
}

std::int64_t counter_preset(const OutputNode& out)
{
    if (!out.preset_value)
        throw CodegenError(QStringLiteral("Counter '%1': the preset %2 is not a whole number.")
                               .arg(single_line(*out.instance), single_line(out.preset->repr()))
                               .toStdString());
    return *out.preset_value;
}

// A motion operand: its local name, or `fallback` when it is empty.
QString motion_operand(const QString& text, std::int32_t id, const LadderContext& ctx,
                       const QString& fallback = u"0"_s)
{
    return text.isEmpty() ? fallback : operand(text, id, ctx);
}

template <typename Sink>
void emit_motion(const OutputNode& out, QStringView c, const LadderContext& ctx, Sink& sink)
{
    const QString fb = out.fb_type_or(u"MC_Power"_s);
    QString line;
    line.reserve(160);
    // The axis as declared: its name trimmed, as the collection keys it.
    const QString axis = stripped(*out.axis_name);
    append_parts(line, {instance_part(*out.instance, ctx), u"(Axis:=(", axis_part(axis, ctx), u"), ",
                        fb == u"MC_Power" ? QStringView(u"Enable:=(") : QStringView(u"Execute:=("), c, u")"});
    if (stdlib::motion_takes_position(fb))
        append_parts(line, {u", Position:=(", motion_operand(*out.motion[0], out.motion_ids[0], ctx), u")"});
    if (stdlib::motion_takes_velocity(fb))
        append_parts(line, {u", Velocity:=(", motion_operand(*out.motion[1], out.motion_ids[1], ctx), u")"});
    // A stop block's filled Acceleration is left out (it has no such input).
    const bool accel = stdlib::motion_takes_acceleration(fb);
    const bool decel = stdlib::motion_takes_deceleration(fb);
    for (const auto& [on, value, id, pin] :
         {std::tuple{accel, out.motion[2], out.motion_ids[2], QStringView(u", Acceleration:=(")},
          std::tuple{decel, out.motion[3], out.motion_ids[3], QStringView(u", Deceleration:=(")}}) {
        const QString v = stripped(*value);
        if (on && !v.isEmpty())
            append_parts(line, {pin, operand(v, id, ctx), u")"});
    }
    line += u");";
    sink.line({line});
}

template <typename Sink>
void emit_raw_st(const OutputNode& out, QStringView c, const LadderContext& ctx, Sink& sink)
{
    QString s = py_strip(substitute(*out.text, ctx));
    if (s.isEmpty())
        return;
    // The ";" goes after the last code, ahead of a trailing comment that
    // would otherwise swallow it.
    const qsizetype code_end = raw_code_end(s);
    if (code_end > 0 && s[code_end - 1] != u';')
        s.insert(code_end, u';');
    // Every line of the statement indented under the IF.
    s.replace(u'\n', u"\n    "_s);
    sink.line({u"IF (", c, u") THEN"});
    sink.line({u"    ", s});
    sink.line({u"END_IF;"});
}

template <typename Sink>
void emit_output(const OutputNode& out, QStringView c, const LadderContext& ctx, Sink& sink)
{
    if (out.kind == OutKind::Coil) {
        const QString& tag = operand(*out.tag, out.tag_id, ctx);
        if (out.latch || out.unlatch) {
            sink.line({u"IF (", c, u") THEN"});
            sink.line({u"    ", tag, out.latch ? QStringView(u" := TRUE;") : QStringView(u" := FALSE;")});
            sink.line({u"END_IF;"});
        } else {
            sink.line({tag, u" := (", c, u");"});
        }
    } else if (out.kind == OutKind::Timer) {
        const Decimal preset(timer_preset_ms(out));
        sink.line({instance_part(*out.instance, ctx), u"(IN:=(", c, u"), PT:=T#", preset, u"MS);"});
    } else if (out.kind == OutKind::Counter) {
        QString r;
        if (out.has_reset)
            append_condition(r, out.reset, ctx);
        else
            r = u"FALSE"_s;
        const Decimal pv(counter_preset(out));
        if (*out.fb_type == u"CTD")
            sink.line({instance_part(*out.instance, ctx), u"(CD:=(", c, u"), LD:=(", r, u"), PV:=", pv, u");"});
        else
            sink.line({instance_part(*out.instance, ctx), u"(CU:=(", c, u"), R:=(", r, u"), PV:=", pv, u");"});
        const QString acc = stripped(*out.acc_tag);
        if (!acc.isEmpty())
            sink.line({operand(acc, out.acc_id, ctx), u" := ", instance_part(*out.instance, ctx), u".CV;"});
    } else if (out.kind == OutKind::Motion) {
        emit_motion(out, c, ctx, sink);
    } else if (out.kind == OutKind::RawSt) {
        emit_raw_st(out, c, ctx, sink);
    }
}

// Fills the instances and axes of the collection; returns their identifiers.
BlockNames collect_fbs(const Rungs& rungs, LadderCollection& c)
{
    for (const RungNodes& rung : rungs) {
        condition_edge_fbs(rung.condition, c.fb_instances);
        for (const OutputNode& o : rung.outputs) {
            if (o.kind == OutKind::Timer) {
                entry_of(c.fb_instances, *o.instance) = o.has_fb_type ? owned(*o.fb_type) : u"TON"_s;
            } else if (o.kind == OutKind::Counter) {
                const QString type = o.has_fb_type ? owned(*o.fb_type) : u"CTU"_s;
                QString& entry = entry_of(c.fb_instances, *o.instance);
                // One instance is one block: a CTU's call has no count-down
                // input and a CTD's no count-up input.
                if ((entry == u"CTU" && type == u"CTD") || (entry == u"CTD" && type == u"CTU"))
                    throw CodegenError(QStringLiteral("Counter '%1' is both a CTU and a CTD: one counter instance "
                                                      "is one block of one type -- give the count-down an "
                                                      "instance of its own.")
                                           .arg(single_line(*o.instance))
                                           .toStdString());
                entry = type;
                condition_edge_fbs(o.reset, c.fb_instances);
            } else if (o.kind == OutKind::Motion) {
                entry_of(c.fb_instances, *o.instance) = o.has_fb_type ? owned(*o.fb_type) : u"MC_Power"_s;
                const QString axis = stripped(*o.axis_name);
                if (axis.isEmpty())
                    continue;
                NameMap<QString>& members = entry_of(c.axis_members, axis);
                if (!o.axis_tags || !o.axis_tags->is_dict())
                    continue;
                for (const auto& [member, tag] : o.axis_tags->as_dict()) {
                    const QString t = tag.is_null() ? QString() : py_strip(tag.is_string() ? tag.as_string()
                                                                                           : tag.to_text());
                    if (!t.isEmpty() && !members.contains(member))
                        members[member] = t;
                }
            }
        }
    }
    // The blocks the rungs read that other routines may run, once the
    // routine's own have their types.
    for (const RungNodes& rung : rungs) {
        condition_read_fbs(rung.condition, c.fb_instances);
        for (const OutputNode& o : rung.outputs) {
            if (o.kind == OutKind::Counter && o.has_reset)
                condition_read_fbs(o.reset, c.fb_instances);
            if (o.blocks_read)
                for (const auto& [instance, type] : o.blocks_read->as_dict().entries())
                    if (type.is_string() && !type.as_string().isEmpty() && !c.fb_instances.find(instance))
                        entry_of(c.fb_instances, instance) = owned(type.as_string());
        }
    }
    return block_names(c);
}

}  // namespace

QStringView edge_fb_type(QStringView op)
{
    for (const auto& [edge_op, fb] : EDGE_FB_TYPES)
        if (edge_op == op)
            return fb;
    return {};
}

BlockNames block_names(const LadderCollection& collected)
{
    BlockNames b;
    b.ids.reserve(collected.fb_instances.size() + collected.axis_members.size());
    struct Pending {
        const QString* name;
        NameMap<BlockRename>* renamed;
        QString id;
        bool reserved;
    };
    std::vector<Pending> pending;
    const auto claim = [&](const QString& name, NameMap<BlockRename>& renamed) {
        QString id = sanitize_instance_name(name);
        const bool reserved = is_reserved_reference(id);
        const qsizetype before = b.ids.size();
        if (!reserved)
            b.ids.insert(id);
        if (reserved || b.ids.size() == before)
            pending.push_back({&name, &renamed, std::move(id), reserved});
    };
    for (const auto& [instance, type] : collected.fb_instances.entries())
        claim(instance, b.instances);
    for (const auto& [axis, members] : collected.axis_members.entries())
        claim(axis, b.axes);
    if (pending.empty())
        return b;
    // Who holds a clashing identifier: the first name that spells it. Only
    // looked for when a name clashes, which is rare.
    const auto holder = [&collected](const QString& id) {
        for (const auto& [instance, type] : collected.fb_instances.entries())
            if (sanitize_instance_name(instance) == id)
                return u"instance '"_s + instance + u"'"_s;
        for (const auto& [axis, members] : collected.axis_members.entries())
            if (sanitize_instance_name(axis) == id)
                return u"axis '"_s + axis + u"'"_s;
        return QString();
    };
    // The renamed take what no name claimed as its own.
    for (const Pending& p : pending) {
        QString candidate;
        for (std::int64_t n = 2;; ++n) {
            candidate = p.id + u'_' + QString::number(n);
            if (!b.ids.contains(candidate) && !is_reserved_reference(candidate))
                break;
        }
        b.ids.insert(candidate);
        const QString why = p.reserved ? u"is a reserved word"_s : u"spells the same identifier as "_s + holder(p.id);
        (*p.renamed)[*p.name] = BlockRename{candidate, u"renamed: '"_s + *p.name + u"' "_s + why};
    }
    return b;
}

QSet<QString> own_names(const LadderCollection& collected)
{
    return block_names(collected).ids;
}

void walk_condition_tags(const Value& node, const QSet<QString>& own_names,
                         const std::function<void(const QString&)>& add_tag)
{
    HeldTexts held;
    // The names outlive the nodes.
    const auto add_held_tag = [&add_tag](const QString& name) { add_tag(owned(name)); };
    const auto add_field_tag = [&add_held_tag](const QString& name, std::int32_t&) { add_held_tag(name); };
    condition_tags(read_condition(node, held), own_names, add_field_tag, add_held_tag);
}

void walk_condition_edge_fbs(const Value& node, NameMap<QString>& fb_instances)
{
    HeldTexts held;
    condition_edge_fbs(read_condition(node, held), fb_instances);
}

QStringList edge_update_lines(const Value& node, const LadderContext& ctx)
{
    QStringList out;
    ListSink sink{out};
    HeldTexts held;
    emit_edge_lines(read_condition(node, held), ctx, sink);
    return out;
}

QString render_condition(const Value& node, const LadderContext& ctx)
{
    QString out;
    HeldTexts held;
    append_condition(out, read_condition(node, held), ctx);
    return out;
}

QStringList output_lines(const Dict& out, const QString& c, const LadderContext& ctx)
{
    QStringList lines;
    ListSink sink{lines};
    HeldTexts held;
    emit_output(read_output(out, held), c, ctx, sink);
    return lines;
}

namespace {

// Fills the collection from the rungs; returns the identifiers of its own
// instances and axes.
BlockNames collect_rungs(const Rungs& rungs, LadderCollection& c)
{
    // Instances and axes first: a free text may read a block placed in a
    // later rung, and such a name is no tag.
    BlockNames blocks = collect_fbs(rungs, c);
    const QSet<QString>& own = blocks.ids;

    // Every name decided so far, so a name met again is not tested again:
    // taken ones and literals, and keywords met in a free text only (a tag
    // field naming one later still takes it).
    // A decided name keeps where the collection put it, for the fields that
    // name it again.
    enum class Seen : std::uint8_t { New, Decided, TextKeyword };
    struct Decision {
        Seen state = Seen::New;
        std::int32_t id = kNoTag;
    };
    NameMap<Decision> seen;
    seen.reserve(qsizetype(rungs.size()) * 4);
    c.tag_names.reserve(qsizetype(rungs.size()) * 4);
    // A tag field names a tag whatever it is called: one called like a
    // reserved word ("Q", "In", "IF") is declared under a safe local name
    // rather than dropped, which would leave the rung reading an undeclared
    // name. In a free text a keyword is the keyword; a block's or pin's name
    // standing alone can only be a tag.
    // Returns where the name went: its position among the tag names, or
    // kNoTag (a blank, a literal, a keyword in a free text).
    const auto add = [&](const QString& name, bool from_text) -> std::int32_t {
        const QString t = stripped(name);
        if (t.isEmpty())
            return kNoTag;
        Decision& d = seen[t];
        if (d.state == Seen::Decided || (d.state == Seen::TextKeyword && from_text))
            return d.id;
        if (d.state == Seen::New && from_text && is_keyword_reference(t)) {
            d.state = Seen::TextKeyword;
            return kNoTag;
        }
        d.state = Seen::Decided;
        if (!is_literal(t)) {
            d.id = std::int32_t(c.tag_names.size());
            c.tag_names << owned(t);
        }
        return d.id;
    };
    const auto add_tag = [&add](const QString& name, std::int32_t& id) { id = add(name, false); };
    const auto add_text_tag = [&add](const QString& name) { add(name, true); };
    for (const RungNodes& rung : rungs) {
        condition_tags(rung.condition, own, add_tag, add_text_tag);
        for (const OutputNode& o : rung.outputs) {
            if (o.kind == OutKind::Coil) {
                add_tag(*o.tag, o.tag_id);
            } else if (o.kind == OutKind::Counter) {
                add_tag(*o.acc_tag, o.acc_id);
                condition_tags(o.reset, own, add_tag, add_text_tag);
            } else if (o.kind == OutKind::Motion) {
                for (std::size_t i = 0; i < o.motion.size(); ++i)
                    add_tag(*o.motion[i], o.motion_ids[i]);
            } else if (o.kind == OutKind::RawSt) {
                raw_tags(*o.text, own, [&add_text_tag](const QString& tag, QStringView) { add_text_tag(tag); });
            }
        }
    }
    return blocks;
}

}  // namespace

LadderCollection collect(const Dict& ladder_routine)
{
    LadderCollection c;
    HeldTexts held;
    collect_rungs(read_rungs(ladder_routine, held), c);
    return c;
}

namespace {

// The routine's text from its collection and the local names built from its
// tag names (so the map's entries are those names, in their order).
// A declaration's note on a renamed block: which name it stands for, and why.
void append_rename_note(QString& text, const NameMap<BlockRename>& renamed, const QString& name)
{
    if (const BlockRename* r = renamed.empty() ? nullptr : renamed.find(name)) {
        text.chop(1);  // into the line, ahead of its line feed
        text += u"  (* ";
        append_note_text(text, r->why);
        text += u" *)\n";
    }
}

QString routine_text(const Dict& ladder_routine, const Rungs& rungs, const LadderCollection& c,
                     const BlockNames& blocks, const LocalNameMap& local_map, const KnownTags& known_tags)
{
    // The local names in the order of the tag names, which the map's entries
    // keep.
    std::vector<const QString*> locals;
    locals.reserve(std::size_t(local_map.size()));
    for (const auto& [tag, local] : local_map.entries())
        locals.push_back(&local);
    const LadderContext ctx{local_map, blocks.ids, &blocks,
                            local_map.size() == c.tag_names.size() ? &locals : nullptr};

    QString text;
    text.reserve(qsizetype(rungs.size()) * 160 + c.tag_names.size() * 64 + 256);
    TextSink sink{text};
    const QString name = text_of(ladder_routine, u"name");
    text += u"// Auto-generated by Ladder Designer -- routine '";
    append_single_line(text, name);
    text += u"'\n";
    sink.line({u"// Regenerating will overwrite this routine's source."});
    sink.line({u"VAR"});
    for (const auto& [instance, type] : c.fb_instances.entries()) {
        sink.line({u"    ", instance_part(instance, ctx), u" : ", type, u";"});
        append_rename_note(text, blocks.instances, instance);
    }
    sink.line({u"END_VAR"});
    sink.line({u"VAR_IN_OUT"});
    for (const auto& [tag, local] : local_map.entries()) {
        append_parts(text, {u"    ", local, u" : ", declared_type(known_tags, tag), u";"});
        if (local != tag) {
            text += u"  (* tag: ";
            append_note_text(text, tag);
            text += u" *)";
        }
        text += u'\n';
    }
    for (const auto& [axis, members] : c.axis_members.entries()) {
        sink.line({u"    ", axis_part(axis, ctx), u" : AXIS_REF;"});
        append_rename_note(text, blocks.axes, axis);
    }
    sink.line({u"END_VAR"});
    sink.line({});

    // The rung's condition, rendered once for all its outputs into one
    // buffer that keeps its room from rung to rung.
    QString cond;
    std::int64_t n = 0;
    for (const RungNodes& rung : rungs) {
        const QString& comment = *rung.comment;
        append_parts(text, {u"// Rung ", Decimal(++n)});
        if (!comment.isEmpty()) {
            text += u": ";
            append_single_line(text, comment);
        }
        text += u'\n';
        emit_edge_lines(rung.condition, ctx, sink);
        cond.truncate(0);
        append_condition(cond, rung.condition, ctx);
        for (const OutputNode& out : rung.outputs) {
            if (out.kind == OutKind::Counter)
                emit_edge_lines(out.reset, ctx, sink);
            emit_output(out, cond, ctx, sink);
        }
        sink.line({});
    }
    return text;
}

Dict bindings_of(const LadderCollection& c, const BlockNames& blocks, const LocalNameMap& local_map)
{
    std::vector<Dict::Entry> entries;
    entries.reserve(std::size_t(local_map.size()));
    for (const auto& [tag, local] : local_map.entries())
        entries.emplace_back(local, Value(tag));
    for (const auto& [axis, members] : c.axis_members.entries()) {
        const BlockRename* renamed = blocks.axes.find(axis);
        const QString id = renamed ? renamed->id : sanitize_instance_name(axis);
        for (const auto& [member, tag] : members.entries())
            entries.emplace_back(id % u'.' % member, Value(tag));
    }
    return Dict::from_entries(entries.data(), entries.data() + entries.size());
}

Rungs rungs_to_generate(const Dict& ladder_routine, HeldTexts& held)
{
    const Rungs rungs = read_rungs(ladder_routine, held);
    if (rungs.empty())
        throw CodegenError("Ladder routine has no rungs -- add at least one rung before generating ST.");
    return rungs;
}

}  // namespace

QString generate_st(const Dict& ladder_routine, const KnownTags& known_tags)
{
    HeldTexts held;
    const Rungs rungs = rungs_to_generate(ladder_routine, held);
    LadderCollection c;
    const BlockNames blocks = collect_rungs(rungs, c);
    return routine_text(ladder_routine, rungs, c, blocks, build_local_name_map(c.tag_names, blocks.ids, true),
                        known_tags);
}

QString empty_routine_st(const Dict& ladder_routine)
{
    const LadderCollection none;
    return routine_text(ladder_routine, {}, none, BlockNames(), LocalNameMap(), KnownTags());
}

Dict build_var_bindings(const Dict& ladder_routine)
{
    HeldTexts held;
    LadderCollection c;
    const BlockNames blocks = collect_rungs(read_rungs(ladder_routine, held), c);
    return bindings_of(c, blocks, build_local_name_map(c.tag_names, blocks.ids, true));
}


GeneratedRoutine generate_routine(const Dict& ladder_routine, const KnownTags& known_tags)
{
    HeldTexts held;
    const Rungs rungs = rungs_to_generate(ladder_routine, held);
    LadderCollection c;
    const BlockNames blocks = collect_rungs(rungs, c);
    const LocalNameMap local_map = build_local_name_map(c.tag_names, blocks.ids, true);
    return GeneratedRoutine{routine_text(ladder_routine, rungs, c, blocks, local_map, known_tags),
                            bindings_of(c, blocks, local_map)};
}

bool uses_motion_instructions(const Dict& ladder_routine)
{
    const Value rungs = ladder_routine.get(kRungs);
    if (!rungs.is_list())
        return false;
    for (const Value& rung : rungs.as_list()) {
        if (!rung.is_dict())
            continue;
        for (const Value& out : list_of(rung.as_dict(), kOutputs))
            if (out.is_dict() && text_of(out.as_dict(), kType) == u"motion")
                return true;
    }
    return false;
}

}  // namespace hmi::logic::codegen

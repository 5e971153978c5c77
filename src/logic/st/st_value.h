// Runtime values of the soft PLC.
//
// A Structured Text variable holds one StValue: a boolean, a wide (64-bit)
// integer, a 64-bit float, a text, an array, a structure or a function block
// instance. The declared type only decides the starting value: assignment
// stores whatever the expression produced, so an INT variable may later hold a
// float or a text. TIME and DT values are plain integers of milliseconds.
//
// Arrays, structures and block instances are held by reference: reading a
// variable yields the same object, and changes through one name show through
// every other. Copies are made only where a whole array or structure is
// assigned. Reference counts are not atomic: every value belongs to the one
// thread that runs its engine.
//
// An StValue is 16 bytes: a kind and either the scalar itself or a pointer to
// a counted heap object, so the interpreter copies numbers without touching
// memory elsewhere.
#pragma once

#include "core/pycompat.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The interpreter's loop copies values in every instruction: these must
// inline even in a function as large as that loop.
#define HMI_ST_INLINE [[gnu::always_inline]] inline

namespace hmi::logic {

// The soft PLC's fault: a message ready to show and the source line of the
// statement where it arose (0 when not known; the statement runner then
// supplies the line of the statement that was running).
class ScanFault : public std::runtime_error {
public:
    explicit ScanFault(QString message, int line = 0);

    const QString& message() const noexcept { return message_; }
    int line() const noexcept { return line_; }

private:
    QString message_;
    int line_;
};

// ---------------------------------------------------------------- heap objects

// Base of the counted objects a value can point to. Objects released while
// another one is being destroyed are destroyed afterwards, in a loop, so a long
// chain of structures that hold each other never recurses deeply.
class HeapObject {
public:
    HeapObject() noexcept = default;
    HeapObject(const HeapObject&) noexcept {}
    HeapObject& operator=(const HeapObject&) noexcept { return *this; }
    virtual ~HeapObject() = default;

    HMI_ST_INLINE void retain() const noexcept { ++refs_; }
    HMI_ST_INLINE void release() const noexcept
    {
        if (--refs_ == 0)
            destroy(this);
    }
    std::uint32_t use_count() const noexcept { return refs_; }

private:
    static void destroy(const HeapObject* object) noexcept;
    mutable std::uint32_t refs_ = 0;
};

// An owning pointer to a counted object.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    explicit Ref(T* p) noexcept : p_(p)
    {
        if (p_)
            p_->retain();
    }
    template <class U>
    Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get()))
    {
    }
    Ref(const Ref& o) noexcept : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref()
    {
        if (p_)
            p_->release();
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> make_ref(Args&&... args)
{
    return Ref<T>(new T(std::forward<Args>(args)...));
}

class StValue;
class ArrayValue;
class StructValue;
class FbInstance;

// ---------------------------------------------------------------- the value

enum class ValueKind : std::uint8_t {
    Absent,  // no value: a name that no declaration made (yet)
    Bool,
    Int,
    Real,
    // Kinds from here on point to a heap object.
    String,
    Array,
    Struct,
    Block,
};

class StValue {
public:
    HMI_ST_INLINE StValue() noexcept : kind_(ValueKind::Absent), i_(0) {}

    HMI_ST_INLINE static StValue from_bool(bool b) noexcept
    {
        StValue v;
        v.kind_ = ValueKind::Bool;
        v.b_ = b;
        return v;
    }
    HMI_ST_INLINE static StValue from_int(std::int64_t i) noexcept
    {
        StValue v;
        v.kind_ = ValueKind::Int;
        v.i_ = i;
        return v;
    }
    HMI_ST_INLINE static StValue from_real(double f) noexcept
    {
        StValue v;
        v.kind_ = ValueKind::Real;
        v.f_ = f;
        return v;
    }
    static StValue from_string(QString text);
    static StValue from_array(Ref<ArrayValue> a) noexcept;
    static StValue from_struct(Ref<StructValue> s) noexcept;
    static StValue from_block(Ref<FbInstance> b) noexcept;

    HMI_ST_INLINE StValue(const StValue& o) noexcept : kind_(o.kind_), i_(o.i_)
    {
        if (is_heap())
            p_->retain();
    }
    HMI_ST_INLINE StValue(StValue&& o) noexcept : kind_(o.kind_), i_(o.i_) { o.kind_ = ValueKind::Absent; }
    HMI_ST_INLINE StValue& operator=(const StValue& o) noexcept
    {
        if (o.is_heap())
            o.p_->retain();
        if (is_heap())
            p_->release();
        kind_ = o.kind_;
        i_ = o.i_;
        return *this;
    }
    HMI_ST_INLINE StValue& operator=(StValue&& o) noexcept
    {
        if (this != &o) {
            if (is_heap())
                p_->release();
            kind_ = o.kind_;
            i_ = o.i_;
            o.kind_ = ValueKind::Absent;
        }
        return *this;
    }
    HMI_ST_INLINE ~StValue()
    {
        if (is_heap())
            p_->release();
    }

    // Stores a scalar in place (cheaper than assigning a new value).
    HMI_ST_INLINE void set_bool(bool b) noexcept
    {
        if (is_heap())
            p_->release();
        kind_ = ValueKind::Bool;
        b_ = b;
    }
    HMI_ST_INLINE void set_int(std::int64_t i) noexcept
    {
        if (is_heap())
            p_->release();
        kind_ = ValueKind::Int;
        i_ = i;
    }
    HMI_ST_INLINE void set_real(double f) noexcept
    {
        if (is_heap())
            p_->release();
        kind_ = ValueKind::Real;
        f_ = f;
    }

    // Replace the value of a BOOL (an INT) that stays one: the kind must
    // already be Bool (Int).
    HMI_ST_INLINE void replace_bool(bool b) noexcept { b_ = b; }
    HMI_ST_INLINE void replace_int(std::int64_t i) noexcept { i_ = i; }

    ValueKind kind() const noexcept { return kind_; }
    bool is_absent() const noexcept { return kind_ == ValueKind::Absent; }
    bool is_heap() const noexcept { return kind_ >= ValueKind::String; }
    // Bool or Int: the kinds that integer arithmetic and bit logic take.
    bool is_integer() const noexcept { return kind_ == ValueKind::Bool || kind_ == ValueKind::Int; }
    // Bool, Int or Real.
    bool is_number() const noexcept
    {
        return kind_ == ValueKind::Bool || kind_ == ValueKind::Int || kind_ == ValueKind::Real;
    }
    bool is_string() const noexcept { return kind_ == ValueKind::String; }
    bool is_array() const noexcept { return kind_ == ValueKind::Array; }
    bool is_struct() const noexcept { return kind_ == ValueKind::Struct; }
    bool is_block() const noexcept { return kind_ == ValueKind::Block; }

    // Raw access; the kind must match.
    bool as_bool() const noexcept { return b_; }
    std::int64_t as_int() const noexcept { return i_; }
    double as_real() const noexcept { return f_; }
    const QString& as_string() const noexcept;
    HMI_ST_INLINE ArrayValue& as_array() const noexcept;
    HMI_ST_INLINE StructValue& as_struct() const noexcept;
    HMI_ST_INLINE FbInstance& as_block() const noexcept;
    const HeapObject* heap() const noexcept { return is_heap() ? p_ : nullptr; }

    // A Bool or Int as an integer (TRUE is 1).
    std::int64_t integer() const noexcept { return kind_ == ValueKind::Bool ? (b_ ? 1 : 0) : i_; }
    // A number as a float.
    double real() const noexcept
    {
        return kind_ == ValueKind::Real ? f_ : static_cast<double>(integer());
    }

private:
    ValueKind kind_;
    union {
        bool b_;
        std::int64_t i_;
        double f_;
        HeapObject* p_;
    };
};
static_assert(sizeof(StValue) == 16);

// ---------------------------------------------------------------- containers

class StringValue final : public HeapObject {
public:
    explicit StringValue(QString t) : text(std::move(t)) {}
    const QString text;
};

// Elements in index order and the declared lower bound: the element with
// index i sits at position i - lower.
class ArrayValue final : public HeapObject {
public:
    ArrayValue() = default;
    ArrayValue(std::vector<StValue> items, std::int64_t lower = 0)
        : lower(lower), items(std::move(items))
    {
    }

    std::int64_t lower = 0;
    std::vector<StValue> items;
};

// The member names of a structure, in order, with their positions. Shared by
// every structure of one user-defined type, so a member access caches the
// position once per layout.
class StructLayout {
public:
    // Names in order; a repeated name keeps its first position.
    explicit StructLayout(const std::vector<QString>& names);

    const std::vector<QString>& names() const noexcept { return names_; }
    int size() const noexcept { return int(names_.size()); }
    // The position of a member, or -1.
    int find(QStringView name) const noexcept;

private:
    std::vector<QString> names_;
};

// Members by name, in the order they were put in. Member names compare
// exactly, letter case included. A structure never gains or loses members.
class StructValue final : public HeapObject {
public:
    StructValue(std::shared_ptr<const StructLayout> layout, std::vector<StValue> values)
        : layout(std::move(layout)), values(std::move(values))
    {
    }
    // From (name, value) pairs in order; a repeated name keeps its first place
    // and its last value.
    static Ref<StructValue> from_pairs(std::vector<std::pair<QString, StValue>> pairs);

    const StValue* find(QStringView name) const noexcept
    {
        const int i = layout->find(name);
        return i < 0 ? nullptr : &values[std::size_t(i)];
    }

    std::shared_ptr<const StructLayout> layout;
    std::vector<StValue> values;
};

// A function block instance: a built-in block of the library or a user
// FUNCTION_BLOCK. Members (its parameters and variables) are read and written
// by name; running one step of the block is the interpreter's business.
class FbInstance : public HeapObject {
public:
    enum class Origin : std::uint8_t { Builtin, User };

    explicit FbInstance(Origin origin) noexcept : origin_(origin) {}

    Origin origin() const noexcept { return origin_; }
    // The block type's name (TON, or the user block's declared name).
    virtual QString type_name() const = 0;
    // One address per block type: two instances of one type give the same key.
    virtual const void* type_key() const noexcept = 0;
    // The member's index, or -1 when no block of this type has a member of
    // that name. The index of a name is the same for every instance of a type.
    virtual int find_member(QStringView name) const = 0;
    // Whether this instance has the member at an index find_member gave (a user
    // block's FOR counter that no declaration names becomes a member only once
    // a loop has stored it).
    virtual bool has_member(int index) const { return index >= 0; }
    // Indexes run from 0 to member_count() - 1 (test has_member on each).
    virtual int member_count() const = 0;
    // The name of the member at an index (the routine editor lists them).
    virtual QString member_name(int index) const = 0;
    virtual StValue member(int index) const = 0;
    // Stores the value as given: no conversion, no copy.
    virtual void set_member(int index, StValue value) = 0;
    // A new instance in the same state, with members copied the way a whole
    // structure assignment copies (nested arrays and structures are copies).
    // `depth` is the nesting level of the instance inside the value being
    // copied (pass it on to deep_copy). Empty when a member is nested too
    // deeply to copy.
    virtual Ref<FbInstance> clone(int depth) const = 0;

private:
    Origin origin_;
};

HMI_ST_INLINE ArrayValue& StValue::as_array() const noexcept
{
    return *static_cast<ArrayValue*>(p_);
}
HMI_ST_INLINE StructValue& StValue::as_struct() const noexcept
{
    return *static_cast<StructValue*>(p_);
}
HMI_ST_INLINE FbInstance& StValue::as_block() const noexcept
{
    return *static_cast<FbInstance*>(p_);
}

// ---------------------------------------------------------------- rules on values

// Truth value: FALSE, 0 and 0.0 are false; a text, array or structure is true
// when not empty; a block instance is always true.
bool truth(const StValue& v) noexcept;
// The same for the kinds the blocks' inputs mostly are, inline.
HMI_ST_INLINE bool fast_truth(const StValue& v) noexcept
{
    if (v.kind() == ValueKind::Bool)
        return v.as_bool();
    if (v.kind() == ValueKind::Int)
        return v.as_int() != 0;
    return truth(v);
}

// The plain text form: integers in decimal, True / False, floats as the
// shortest text that reads back (4.0, 1e+16, inf, nan), texts as they are;
// arrays, structures and instances as in literal_text.
QString plain_text(const StValue& v);
// The literal form: as plain_text, but texts quoted and escaped ('abc'),
// structures as {'x': 0, 'y': 1.5}, arrays as [0, 0, 0], block instances as
// <TON instance>. Values nested too deeply (or holding themselves) show "...".
QString literal_text(const StValue& v);

// The name of a value's kind in type faults: BOOL, INT, REAL, STRING, ARRAY,
// STRUCT, or the block's type name.
QString kind_name(const StValue& v);

// `=`: numbers by exact value across BOOL, INT and REAL (NaN equals nothing);
// texts exactly; a text never equals a number; arrays element by element
// (lower bounds aside); structures by the same members with equal values,
// order aside; a block instance only itself. Empty when the values are nested
// too deeply to compare.
std::optional<bool> values_equal(const StValue& a, const StValue& b);

// Three-way comparison of an integer and a float, exact (no rounding of the
// integer); empty when the float is NaN.
std::optional<int> compare_int_real(std::int64_t i, double d) noexcept;
// Texts by code point (not by UTF-16 unit): <0, 0, >0.
using hmi::compare_code_points;

// A copy of an array or structure, level by level (keeping member order and
// lower bounds; block instances cloned); any other value is returned as it
// is. Empty when nested too deeply (beyond kMaxValueDepth levels, counting
// from `depth`).
std::optional<StValue> deep_copy(const StValue& v, int depth = 0);

// Whether `target` is the object of `v` or is reachable from it through
// elements, members and block members. Empty when `v` nests deeper than
// kMaxValueDepth. Values are kept free of cycles with this test: nothing is
// stored, uncopied, inside an object that the stored value reaches.
std::optional<bool> reaches(const StValue& v, const HeapObject* target);

// Deepest nesting that copies, comparisons and text forms follow.
inline constexpr int kMaxValueDepth = 200;

}  // namespace hmi::logic

// Value: the record and tag-value type of the whole system.
//
// Project files and their records were defined by a dynamic language, and the
// code that edits them relies on that language's reference semantics: a record
// handed to an editor is the same object that sits in the project list, and two
// editors of one record see each other's edits. Value keeps those semantics:
//
//  - scalars (null, bool, 64-bit integer, double, string) are plain values;
//    an integer beyond 64 bits, read from a file, is a double that keeps
//    its digits, so that it is written back as it was read;
//  - List and Dict are shared handles: copying a Value, a List or a Dict aliases
//    the same container; deep_copy() makes an independent copy;
//  - identity ("the same list object") is pointer equality: same_object().
//
// A holder keeps a record by its Value (or Dict handle), never by a reference,
// pointer or iterator into the parent container: inserting or removing siblings,
// or replacing the parent, never leaves the holder dangling.
//
// Equality, truthiness and text forms follow the original language exactly
// (see pycompat.h): 1 == 1.0 == true, a text never equals a number, NaN never
// equals itself, dicts compare without regard to key order.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QMetaType>

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

class Value;
class List;
class Dict;

class ListTail;

namespace detail {
struct ListData;
struct DictData;
}  // namespace detail

// A shared, mutable sequence of Values. Copying the handle aliases the list.
class List {
public:
    List();                                   // a new, empty list
    List(std::initializer_list<Value> items); // a new list with these items
    explicit List(std::vector<Value> items);

    qsizetype size() const noexcept;
    bool empty() const noexcept { return size() == 0; }

    // Element access; indexes are not wrapped (no negative indexes here).
    const Value& operator[](qsizetype i) const;
    Value& operator[](qsizetype i);
    const Value& at(qsizetype i) const;  // throws std::out_of_range
    Value& at(qsizetype i);

    void append(Value v);
    void insert(qsizetype i, Value v);      // i clamped to [0, size] like list.insert
    void remove_at(qsizetype i);            // throws std::out_of_range
    Value take_at(qsizetype i);             // list.pop(i); throws std::out_of_range
    bool remove_one(const Value& v);        // list.remove(v) by equality; false when absent
    void clear();
    void reserve(qsizetype n);

    // First index of an element equal to v (value equality), or -1.
    qsizetype index_of(const Value& v) const;
    // First index of an element that is the same List/Dict object as v, or -1.
    qsizetype index_of_object(const Value& v) const;
    bool contains(const Value& v) const { return index_of(v) >= 0; }

    std::vector<Value>::iterator begin();
    std::vector<Value>::iterator end();
    std::vector<Value>::const_iterator begin() const;
    std::vector<Value>::const_iterator end() const;

    // The underlying vector (for sorting, bulk edits); it belongs to every alias.
    // Handing it out gives back the slots an erase_front() left at its front,
    // which moves the elements: only this writable call does, no const
    // accessor writes (const readers use size(), [] or the iterators).
    std::vector<Value>& items();

    List deep_copy() const;
    bool same_object(const List& other) const noexcept { return d_ == other.d_; }
    const void* identity() const noexcept { return d_.get(); }

private:
    explicit List(std::shared_ptr<detail::ListData> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::ListData> d_;
    friend class Value;
    friend void erase_front(List& list, qsizetype n);
    friend struct ListInsides;
};

// A shared, mutable, insertion-ordered map from text keys to Values.
// Copying the handle aliases the dict. Setting an existing key keeps its
// position; a new key is appended at the end; removing a key keeps the order
// of the others.
class Dict {
public:
    using Entry = std::pair<QString, Value>;

    Dict();  // a new, empty dict
    Dict(std::initializer_list<Entry> entries);

    qsizetype size() const noexcept;
    bool empty() const noexcept { return size() == 0; }

    bool contains(QStringView key) const;
    // Pointer to the stored value, or nullptr. Valid until the dict changes.
    const Value* find(QStringView key) const;
    Value* find(QStringView key);
    // The stored value, or `def` (null when not given) when the key is
    // missing (dict.get).
    Value get(QStringView key) const;
    Value get(QStringView key, const Value& def) const;

    // d[key] = v: replaces in place or appends.
    void set(const QString& key, Value v);
    // d.setdefault(key, def): returns the stored value, inserting def when missing.
    Value setdefault(const QString& key, Value def);
    // Reference to the value of key, inserting null when missing. Like
    // find(), it is valid only until the dict changes: `d[a] = d[b]` is not
    // safe, `d.set(a, d.get(b))` is.
    Value& operator[](const QString& key);

    // Room for n entries without reallocating (readers that know the size).
    void reserve(qsizetype n);
    // A new dict of the entries in [first, last), moved out of the range in
    // their order, as a reader builds a record: a repeated key keeps its
    // first place and takes the last value, exactly as set() one by one.
    static Dict from_entries(Entry* first, Entry* last);

    bool remove(QStringView key);                       // del d[key] if present
    Value take(QStringView key);                        // d.pop(key, None)
    Value take(QStringView key, const Value& def);      // d.pop(key, def)
    void clear();

    // Entries in insertion order.
    const std::vector<Entry>& entries() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    QStringList keys() const;

    // d.update(other): sets every entry of other in its order.
    void update(const Dict& other);

    Dict deep_copy() const;
    bool same_object(const Dict& other) const noexcept { return d_ == other.d_; }
    const void* identity() const noexcept { return d_.get(); }

private:
    explicit Dict(std::shared_ptr<detail::DictData> d) : d_(std::move(d)) {}
    std::shared_ptr<detail::DictData> d_;
    friend class Value;
};

class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Int, Float, String, List, Dict };

    Value() noexcept;
    Value(std::nullptr_t) noexcept;
    Value(bool b) noexcept;
    Value(int i) noexcept;
    Value(unsigned int i) noexcept;
    Value(long i) noexcept;
    Value(long long i) noexcept;
    Value(unsigned long i);       // throws std::overflow_error above INT64_MAX
    Value(unsigned long long i);  // throws std::overflow_error above INT64_MAX
    Value(double d) noexcept;
    Value(float f) noexcept;
    Value(const char* utf8);
    Value(const QString& s);
    Value(QString&& s) noexcept;
    Value(QStringView s);
    Value(QLatin1StringView s);
    Value(List l) noexcept;
    Value(Dict d) noexcept;

    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Type type() const noexcept { return type_; }
    bool is_null() const noexcept { return type_ == Type::Null; }
    bool is_bool() const noexcept { return type_ == Type::Bool; }
    bool is_int() const noexcept { return type_ == Type::Int; }
    bool is_float() const noexcept { return type_ == Type::Float; }
    // Int or Float; a bool is not a number here (test is_bool first where the
    // original language would have treated it as an int).
    bool is_number() const noexcept { return type_ == Type::Int || type_ == Type::Float; }
    bool is_string() const noexcept { return type_ == Type::String; }
    bool is_list() const noexcept { return type_ == Type::List; }
    bool is_dict() const noexcept { return type_ == Type::Dict; }
    bool is_container() const noexcept { return is_list() || is_dict(); }

    // Raw access; the type must match (checked: throws std::logic_error).
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_float() const;
    const QString& as_string() const;
    List as_list() const;  // an alias of the stored list
    Dict as_dict() const;  // an alias of the stored dict

    // An integer beyond the 64-bit range, as a file gave it: a Float holding
    // the nearest double, which keeps `digits` (an optional '-' and decimal
    // digits, no leading zero) for its text forms and for writing back.
    static Value big_integer(double nearest, std::string digits);
    // Those digits, or null for every other value; a computed result is a
    // plain double again.
    const std::string* integer_digits() const noexcept
    {
        return type_ == Type::Float ? f_.digits.get() : nullptr;
    }

    // Numeric view of bool/int/float (True is 1); nullopt for anything else.
    std::optional<double> to_double() const noexcept;
    // Integer view of bool/int, and of a float that is integral and in range.
    std::optional<std::int64_t> to_int_exact() const noexcept;

    // Truthiness of the original language: None, False, 0, 0.0, "", [] and {}
    // are false; everything else (NaN included) is true.
    bool truthy() const noexcept;

    // Text forms of the original language: str(v) and repr(v).
    QString to_text() const;
    QString repr() const;

    // Independent copy of containers, recursively; scalars are returned as is.
    Value deep_copy() const;
    // True when both hold the same List or Dict object (never for scalars).
    bool same_object(const Value& other) const noexcept;

    QVariant to_qvariant() const;
    static Value from_qvariant(const QVariant& v);

    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

private:
    void destroy() noexcept;
    void copy_from(const Value& o);
    void move_from(Value& o) noexcept;

    // A Float's double, and the digits of an integer it stands for (null
    // but for big_integer()).
    struct FloatRep {
        double value;
        std::shared_ptr<const std::string> digits;
    };

    Type type_;
    union {
        bool b_;
        std::int64_t i_;
        FloatRep f_;
        QString s_;
        std::shared_ptr<detail::ListData> l_;
        std::shared_ptr<detail::DictData> d_;
    };
};

namespace detail {
// The list's elements are items[head, end): a trim of the front only moves
// `head` on, and the dead slots before it (nulls) are given back when they
// outnumber the live ones, or whenever the vector itself is handed out.
// A list may also have a tail (core/list_tail.h): elements after `items`
// kept in a form of their own, built into `items` before any access reads
// or writes the list (while `tail_pending`).
struct ListData {
    std::vector<Value> items;
    std::size_t head = 0;
    std::unique_ptr<ListTail> tail;
    bool tail_pending = false;
    ListData();
    ~ListData();
    std::size_t size() const noexcept { return items.size() - head; }
    // The vector with the dead slots gone: its elements are the list's.
    std::vector<Value>& compacted() noexcept;
};
}  // namespace detail

// repr() of the value, for test failure messages and debugging.
std::ostream& operator<<(std::ostream& os, const Value& v);
std::ostream& operator<<(std::ostream& os, const List& l);
std::ostream& operator<<(std::ostream& os, const Dict& d);

}  // namespace hmi

Q_DECLARE_METATYPE(hmi::Value)

// Binding paths: the dotted variable paths through which a routine's
// variables are bound to project tags.
//
// A path is one or more segments joined by "."; a segment, blanks around it
// stripped, is a name followed by zero or more bracketed indices
// (IO.UDT_IN.Arr[2], Valves[1].Open, A[1][2]). An index is the array index
// as declared (for ARRAY[3..12] the first element is 3), never an offset.
// Only a scalar leaf of a VAR_INPUT, VAR_OUTPUT or VAR_IN_OUT variable can be
// bound: never a local VAR, a whole array or structure, or a function block
// instance or anything inside one.
#pragma once

#include "logic/st/ast_nodes.h"
#include "logic/st/st_value.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace hmi::logic {

class Scope;
class Types;

// A path that cannot be bound; the message says why.
class BindingError : public std::runtime_error {
public:
    explicit BindingError(const QString& message);
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// A step of a bound path that the value at run time does not have (a member
// the structure lacks, an index outside the array, a step into a value that
// is neither).
class PathLookupError : public std::runtime_error {
public:
    explicit PathLookupError(const QString& message);
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// One step of a path: a member name, or a declared index.
struct PathStep {
    QString name;                        // empty for an index step
    std::optional<std::int64_t> index;   // set for an index step (empty: beyond 64 bits)
    QString index_text;                  // the index as written, for messages

    bool is_index() const noexcept { return name.isEmpty(); }
};

// The path of a member of the structure at `parent`, and of the element
// `index` (the declared index) of the array at `parent`: the two steps every
// bindable path is built from, the inverse of path_steps.
inline QString member_path(const QString& parent, const QString& member)
{
    return parent + u'.' + member;
}
inline QString element_path(const QString& parent, std::int64_t index)
{
    return parent + u'[' + QString::number(index) + u']';
}

// The steps of a path in order; the first is always the top-level variable.
// Throws BindingError "'{segment}' is not a valid variable path segment".
std::vector<PathStep> path_steps(const QString& path);

// The declared variables a path is checked against: name to type, and name
// to kind ("input", "output", "inout" or "local").
struct DeclaredVariables {
    QHash<QString, TypeSpecPtr> types;
    QHash<QString, QString> kinds;
};

// Checks that a path names a bindable scalar leaf; throws BindingError with
// the reason. `types` supplies the user-defined types.
void validate_binding(const QString& path, const DeclaredVariables& declared, const Types& types);

// Whether two values count as the same tag value: exact equality, except
// that numbers involving a REAL are the same within a relative tolerance of
// 1e-06 (absolute 1e-12), because a REAL written to a controller and read
// back is a 32-bit round trip of what was written. NaN equals nothing; no
// value equals only no value.
bool same_value(const StValue& a, const StValue& b);

// A checked path compiled against a scope: the top-level variable as a slot,
// member positions cached per structure layout. Trusted at run time; a value
// whose shape changed reports PathLookupError.
class BoundPath {
public:
    BoundPath(const QString& path, std::vector<PathStep> steps, Scope& scope);

    const QString& path() const noexcept { return path_; }
    bool is_variable() const noexcept { return steps_.empty(); }
    // The top-level variable and its scope slot.
    const QString& root() const noexcept { return root_; }
    int slot() const noexcept { return slot_; }

    // The value at the path itself, not a copy. Throws ScanFault for an
    // undeclared top-level variable, PathLookupError for a bad step.
    const StValue& get(const Scope& scope) const;
    // Stores the value as given, in place: no conversion.
    void set(Scope& scope, StValue value) const;

private:
    struct Step {
        PathStep step;
        mutable const void* layout = nullptr;  // the layout the cached position belongs to
        mutable std::shared_ptr<const StructLayout> held;
        mutable int position = -1;
    };
    StValue& walk(StValue& from, const Step& step) const;
    StValue& leaf(const Scope& scope) const;

    QString path_;
    QString root_;
    int slot_;
    std::vector<Step> steps_;  // after the top-level variable
};

}  // namespace hmi::logic

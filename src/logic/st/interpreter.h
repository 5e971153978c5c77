// The Structured Text interpreter: type registries, starting values of
// declared variables, and the runner of routine bodies.
//
// Bodies are compiled once (Interpreter::compile) against the interpreter's
// scope and CALL table and then run any number of times
// (Interpreter::execute_routine). A run never throws: every fault becomes one
// text, "[Routine] line N: message", and the run goes on with the statement
// after the one that faulted. Semantics are those of the dialect, not of C++:
// integers are 64-bit and an overflow is a fault, `/` always gives a float,
// MOD is floored, there is no short-circuit, and assignment never converts.
//
// One interpreter, its scope, its types and every value in them belong to one
// thread at a time.
#pragma once

#include "logic/st/ast_nodes.h"
#include "logic/st/scope.h"
#include "logic/st/st_library.h"
#include "logic/st/st_value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace hmi::logic {

class Code;
class UserFbType;
class Vm;
struct RoutineCell;

// ---------------------------------------------------------------- types

// The user-defined types and user function blocks a project declares, and the
// library whose built-in blocks and functions its code uses.
class Types {
public:
    explicit Types(const Library& library = Library::standard());
    Types(const Types&) = delete;
    Types& operator=(const Types&) = delete;
    ~Types();

    const Library& library() const noexcept { return *library_; }

    // Files a type under the name its declaration gives; a later type of the
    // same name replaces an earlier one.
    void add_udt(UdtDecl udt);
    const UdtDecl* find_udt(QStringView name) const;
    // The member layout shared by every structure of that type.
    std::shared_ptr<const StructLayout> udt_layout(QStringView name) const;

    // Compiles a block's body and files the block under its declared name,
    // replacing an earlier one. Throws ScanFault only for a tree nested deeper
    // than the parser returns.
    void add_function_block(FunctionBlockAst block);
    void clear_function_blocks();
    std::shared_ptr<const UserFbType> find_function_block(QStringView name) const;

private:
    struct Udt {
        UdtDecl decl;
        std::shared_ptr<const StructLayout> layout;
    };
    const Library* library_;
    std::map<QString, Udt> udts_;
    std::map<QString, std::shared_ptr<const UserFbType>> blocks_;
};

// A fresh default value for a declared type: FALSE, 0, 0.0, '' by scalar
// type; arrays of separate element values with their lower bound; structures
// of a UDT; a new instance of a built-in or user block (looked up in that
// order: library blocks, user blocks, UDTs). Throws ScanFault ("Unknown type
// 'X'", "Array bounds [5..3] are empty/invalid", and for types that contain
// themselves or are too large).
StValue default_value(const TypeSpec& type, const Types& types);

// The starting value of a declared variable: its constant initializer
// converted to the declared scalar type, or the default value of its type.
// Throws ScanFault with the initializer faults.
StValue initial_value(const VarDecl& decl, const Types& types);

// The initializer check of the parse entry points: the fault text of a bad
// ":= value" initializer (evaluated with no types and no variables), or
// nothing when it is fine.
std::optional<QString> check_initializer(const VarDecl& decl);

// ---------------------------------------------------------------- running

// A compiled body.
class Routine {
public:
    Routine() = default;
    bool is_null() const noexcept { return !code_; }

private:
    friend class Interpreter;
    explicit Routine(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
    std::shared_ptr<const Code> code_;
};

class Interpreter {
public:
    // A loop statement faults once it has completed more iterations than this.
    static constexpr int kMaxLoopIterations = 100000;
    // CALLs and user block calls nest at most this deep.
    static constexpr int kDefaultMaxCallDepth = 200;
    // Loop iterations that one run may complete in all its loops together
    // before it is stopped (nested loops could otherwise hold the scan for
    // hours, each within its own limit).
    static constexpr std::int64_t kDefaultIterationBudget = 10'000'000;

    explicit Interpreter(std::shared_ptr<const Types> types);
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;
    ~Interpreter();

    // The variables every compiled body reads and writes.
    Scope& scope() noexcept { return scope_; }
    const Scope& scope() const noexcept { return scope_; }
    const Types& types() const noexcept { return *types_; }

    // Compiles a body against scope() and the CALL table: names that no
    // declaration has made yet get absent slots. Compile after declaring.
    // Throws ScanFault only for a tree nested deeper than the parser returns.
    Routine compile(const StmtList& body);

    // The CALL table: a CALL of `name` (exact, letter case included) runs
    // that routine; a CALL of a name that has none faults "Unknown routine".
    // Adding under a name already present replaces its body.
    void add_routine(const QString& name, Routine routine);
    // Makes a CALL of `call_name` run the routine added as `name`, whose
    // name stays the one its faults give. Add `name` first.
    void add_routine_alias(const QString& call_name, const QString& name);
    bool has_routine(QStringView name) const;
    void clear_routines();

    // Runs before every CALL of every run until replaced or cleared with an
    // empty function. An exception from it faults the CALL statement (a
    // ScanFault with its message and line, any other with its text), and the
    // routine is not run.
    void set_before_call(std::function<void()> hook);

    // Runs a body to its end (or RETURN) and returns the fault texts in the
    // order they arose; empty after a clean run. Faults inside the body are
    // prefixed "[name] " with the innermost running routine's name (none for
    // the top level when `routine_name` is empty). A statement that faults
    // again in the same run adds no second text: its first text gets
    // " (N times)" at the end. Never throws.
    QStringList execute_routine(const Routine& body, const QString& routine_name = {});

    // Which variables the routines stored into. Bodies compiled after
    // record_stores_to record every store into any part of those variables
    // (assignments, FOR loop variables), once the store has succeeded;
    // stored(slot) tells whether one happened since clear_stores(). Block
    // bodies store only into their own instance and record nothing.
    void record_stores_to(QSet<QString> variables);
    void clear_stores();
    bool stored(int slot) const noexcept;

    void set_max_call_depth(int depth) noexcept { max_call_depth_ = depth; }
    int max_call_depth() const noexcept { return max_call_depth_; }
    void set_iteration_budget(std::int64_t iterations) noexcept { iteration_budget_ = iterations; }
    std::int64_t iteration_budget() const noexcept { return iteration_budget_; }

    // Routines compiled after this call run calls of built-in blocks whose
    // inputs are variables and constants in one step (the default), or
    // through the general call sequence; both behave the same, and tests
    // compare them.
    void set_direct_block_calls(bool on) noexcept { direct_block_calls_ = on; }

private:
    RoutineCell* cell(const QString& name);

    std::shared_ptr<const Types> types_;
    Scope scope_;
    std::map<QString, std::unique_ptr<RoutineCell>> routines_;
    std::function<void()> before_call_;
    QSet<QString> marked_;
    int max_call_depth_ = kDefaultMaxCallDepth;
    std::int64_t iteration_budget_ = kDefaultIterationBudget;
    bool direct_block_calls_ = true;
    std::unique_ptr<Vm> vm_;
};

}  // namespace hmi::logic

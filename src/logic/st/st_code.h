// The compiled form of Structured Text (internal to the interpreter).
//
// A body compiles once, at load, into a flat array of instructions for a small
// stack machine: variables are slot numbers, functions are library entries,
// routines of the CALL table are table cells, and member accesses carry a
// cache of the member's position per structure layout or block type. Nothing
// on the path of a scan looks a name up.
//
// Control flow is jumps, so running a body never recurses in C++: CALLs and
// user function block bodies push frames on the interpreter's own stack.
//
// Every instruction belongs to one statement (stmt_of), and every statement
// knows its source line and where the body goes on after it (resume). A fault
// records the statement's line and continues at its resume point, which is how
// one bad statement skips only itself.
#pragma once

#include "logic/st/ast_nodes.h"
#include "logic/st/scope.h"
#include "logic/st/st_library.h"
#include "logic/st/st_value.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace hmi::logic {

class Code;
class UserFbType;

// The instruction set, in one list so that the enum and the interpreter's
// dispatch table cannot disagree. Stack effects are written before -> after.
#define HMI_ST_OPS(X)                                                                         \
    X(PushConst)   /* a: constant                              -> value */                    \
    X(Load)        /* a: slot                                  -> value */                    \
    X(LoadElem)    /* a: array slot, b: index slot             -> element */                  \
    X(LoadElemK)   /* a: array slot, b: index constant         -> element */                  \
    X(LoadMember)  /* a: member name, b: root name, c: cache   container -> value */          \
    X(LoadIndex)   /* b: root name                             container, index -> value */   \
    X(Store)       /* a: slot                                  value -> */                    \
    X(StoreOwn)    /* a: slot of a block's own variable        value -> */                    \
    X(StoreElem)   /* a: array slot, b: index slot             value -> */                    \
    X(StoreElemK)  /* a: array slot, b: index constant         value -> */                    \
    X(StoreMember) /* a: member name, b: root name, c: cache   value, container -> */         \
    X(StoreIndex)  /* b: root name                             value, container, index -> */  \
    X(Neg)                                                                                    \
    X(Not)                                                                                    \
    X(Add)                                                                                    \
    X(Sub)                                                                                    \
    X(Mul)                                                                                    \
    X(Div)                                                                                    \
    X(Mod)                                                                                    \
    X(Eq)                                                                                     \
    X(Ne)                                                                                     \
    X(Lt)                                                                                     \
    X(Gt)                                                                                     \
    X(Le)                                                                                     \
    X(Ge)                                                                                     \
    X(And)                                                                                    \
    X(Or)                                                                                     \
    X(Xor)                                                                                    \
    X(AddK)        /* the operator with constant a as right operand */                        \
    X(SubK)                                                                                   \
    X(MulK)                                                                                   \
    X(DivK)                                                                                   \
    X(ModK)                                                                                   \
    X(EqK)                                                                                    \
    X(NeK)                                                                                    \
    X(LtK)                                                                                    \
    X(GtK)                                                                                    \
    X(LeK)                                                                                    \
    X(GeK)                                                                                    \
    X(AddSK)       /* the operator on variable a and constant b      -> value */              \
    X(SubSK)                                                                                  \
    X(MulSK)                                                                                  \
    X(DivSK)                                                                                  \
    X(ModSK)                                                                                  \
    X(EqSK)                                                                                   \
    X(NeSK)                                                                                   \
    X(LtSK)                                                                                   \
    X(GtSK)                                                                                   \
    X(LeSK)                                                                                   \
    X(GeSK)                                                                                   \
    X(AddStoreSK)  /* a: source slot, b: constant, c: target slot. Prefix of the AddSK and */  \
    X(SubStoreSK)  /* Store that follow: does both inline and skips them, or nothing */        \
    X(AddElemStore) /* a: array slot, b: index slot, c: constant. Prefix of LoadElem, */       \
    X(SubElemStore) /* AddK / SubK and StoreElem on that element: all three inline, or none */ \
    X(CallFn)      /* a: function site                         args -> value */               \
    X(Jump)        /* a: target */                                                            \
    X(JumpFalse)   /* a: target                                value -> */                    \
    X(JumpTrue)    /* a: target                                value -> */                    \
    X(StoreTemp)   /* a: temp                                  value -> */                    \
    X(CaseTest)    /* a: selector temp, b: label set, c: target when no label matches */     \
    X(ToInt)       /* the top value as an integer (FOR bounds) */                             \
    X(ForInit)     /* a: four temps (counter, stop, step, count)   start, stop, step -> */    \
    X(ForTest)     /* a: temps, b: loop variable slot, c: target after the loop */            \
    X(ForNext)     /* a: temps, b: loop head, c: target after the loop */                     \
    X(LoopInit)    /* a: count temp */                                                        \
    X(WhileNext)   /* a: count temp, b: loop head */                                          \
    X(RepeatCount) /* a: count temp */                                                        \
    X(RepeatNext)  /* a: count temp, b: loop head */                                          \
    X(Call)        /* a: routine cell, b: routine name */                                     \
    X(Return)                                                                                 \
    X(FbLoad)      /* a: slot, b: instance name                -> instance */                 \
    X(FbCall)      /* a: block call site                       instance, args -> */           \
    X(FbDirect)    /* a: direct call site, b: instance slot, c: its general sequence. */     \
                   /* A call of a built-in block with variables and constants as inputs: */ \
                   /* the whole call inline, or a jump to the general sequence (after the */ \
                   /* body, and back) */                                                    \
    X(FbInline)    /* as FbDirect, once its site has bound a type whose step is one of */    \
                   /* inline_steps.h: that step, or FbDirect where it declines */             \
    X(FbInlineCountUp4)    /* FbInline for the calls of HMI_INLINE_STEP_OPS, each with its */ \
    X(FbInlineCountUp6)    /* step in line (inline_op) */                                      \
    X(FbInlineCountDown4)                                                                     \
    X(FbInlineCountDown6)                                                                     \
    X(Fault)       /* a: message: a fault of the statement, with its line */                  \
    X(Mark)        /* a: slot: the routine stored into that variable (the engine asks) */     \
    X(Result)      /* value -> : ends an expression with its value */

enum class Op : std::uint8_t {
#define HMI_ST_OP_ENUM(name) name,
    HMI_ST_OPS(HMI_ST_OP_ENUM)
#undef HMI_ST_OP_ENUM
};

// The op of a direct call site bound to run `call`: one of its own for the
// most common calls, FbInline for the others, FbDirect for none. Each op
// that the interpreter's dispatch can reach costs every other op a little
// (the compiler keeps fewer of the interpreter's values in registers), so
// only a few calls get one.
constexpr Op inline_op(InlineCall call)
{
    switch (call.code()) {
#define HMI_ST_INLINE_OP_CASE(step, fixed) \
    case InlineCall::code_of(InlineStep::step, fixed): return Op::FbInline##step##fixed;
        HMI_INLINE_STEP_OPS(HMI_ST_INLINE_OP_CASE)
#undef HMI_ST_INLINE_OP_CASE
    default: return call.runs() ? Op::FbInline : Op::FbDirect;
    }
}

struct Instr {
    // A direct call site's instruction is FbDirect, or the op of the
    // inline step of the type its site last bound (inline_op): that op
    // changes as the code runs, and no other does.
    mutable Op op;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
};

struct StmtInfo {
    int line;    // source line, 0 when not known
    int resume;  // where the enclosing body goes on after this statement
};

// A function call: the library entry (null: unknown function), the argument
// count and the name as written (for fault texts).
struct FnSite {
    const FunctionEntry* entry;
    int argc;
    int name;
};

// A function block call: instance name and the input names, in source order.
struct FbSite {
    int instance_name;
    std::vector<int> input_names;
    int cache;
};

// The position of a member in the last structure layout or block type seen at
// a site. A layout seen is held, so its address cannot come back as another
// layout's while the cache remembers it.
struct MemberCache {
    const void* key = nullptr;
    std::shared_ptr<const StructLayout> layout;
    int index = -1;
};

// How the inputs of a call map to the slots of the last user block type seen
// at a site; `error` is the call's type error for that type, if any.
// `builtin`: the same for the last built-in block type seen there.
struct FbCallCache {
    const void* key = nullptr;
    std::vector<int> targets;
    QString error;
    FbBinding builtin;
};

// A block call whose inputs are all plain variables or constants, for the
// FbDirect prefix (whose b is the instance's slot): what a call reads, in one
// cache line, so that a run of calls reads its sites one line after another.
// The cache holds, for the last built-in type seen there, the address of
// each of its inputs (`in`) as they lie for the variables at `vars`: a call
// over other variables (the body of a user block run for another instance)
// works the addresses out again from the site's sources (FbDirectCall). The
// addresses of up to four inputs are kept in the line itself, those of a
// type with more in the site's FbDirectCall (`more`). A type without a step
// of its own, or a site whose names do not fit it, caches a step that
// always sends the call the general way. A type whose step is one of
// inline_steps.h runs it from the site's FbInlineSite instead, and takes
// `step` only where that declines.
struct alignas(64) FbDirectSite {
    static constexpr int kInline = 4;
    struct Cache {
        const void* key = nullptr;
        FbStep step = &fb_step_declined;
        const StValue* vars = nullptr;
        std::array<const StValue*, kInline> in{};
        bool more = false;
    };
    mutable Cache cache;
};
static_assert(sizeof(FbDirectSite) == 64, "a direct call site fills one cache line");

// What a direct call site of a type whose step is one of inline_steps.h
// reads (same index as its FbDirectSite), when the site's inputs fit the
// step: the type bound (`key`, null for none), the step and where its
// inputs come from; the site's instruction is then the step's (inline_op).
// Programs call these blocks by the thousand, so a site takes half a cache
// line, and a call over another instance's variables finds its inputs
// without working anything out again.
struct alignas(32) FbInlineSite {
    struct Cache {
        const void* key = nullptr;
        std::array<InlineInput, inline_steps::kMaxInputs> in{};
        InlineCall call;
    };
    mutable Cache cache;
};
static_assert(sizeof(FbInlineSite) == 32, "two inline call sites share a cache line");

// What a direct call site needs only to bind, to find its inputs again and
// to fail (same index as its FbDirectSite): the FbSite of the general
// sequence that follows; per argument in call order its slot, or -1 - k for
// constant k; and for the type bound, where each of its inputs comes from
// (in the type's order) and the addresses of a type with more inputs than
// the site's line holds.
struct FbDirectCall {
    int site = 0;
    std::vector<int> operands;
    mutable std::vector<FbSource> from;
    mutable std::vector<const StValue*> more_in;
};
static_assert(alignof(StValue) > 1, "FbDirectCall tells slots from addresses by the lowest bit");

// One cell of the CALL table: a routine name and its body (null until a
// routine of that name is added, and then a CALL faults "Unknown routine").
struct RoutineCell {
    QString name;
    std::shared_ptr<const Code> code;
};

class Code {
public:
    Code() = default;
    Code(const Code&) = delete;  // the direct call sites point into its constants
    Code& operator=(const Code&) = delete;

    std::vector<Instr> instrs;
    std::vector<int> stmt_of;  // per instruction: its statement, or -1
    std::vector<StmtInfo> stmts;
    std::vector<StValue> constants;
    std::vector<QString> names;
    std::vector<FnSite> functions;
    std::vector<FbSite> fb_sites;
    std::vector<FbDirectSite> fb_direct;
    std::vector<FbInlineSite> fb_inline;  // one per direct site
    std::vector<FbDirectCall> fb_direct_calls;  // one per direct site
    std::vector<std::vector<std::int64_t>> case_labels;  // TRUE as 1, FALSE as 0
    std::vector<RoutineCell*> routines;  // null entries: no CALL table (block bodies)
    mutable std::vector<MemberCache> member_caches;
    mutable std::vector<FbCallCache> fb_caches;
    int num_temps = 0;
    int max_stack = 0;
};

// Where compiled names go: the slots of a scope and the cells of a CALL table.
struct CompileContext {
    Scope* scope;                // names become its slots (absent until declared)
    bool block_body = false;     // the body of a user block, run over its instance's scope
    const Library* library = nullptr;  // function names become its entries
    // The cell of a routine name; null for block bodies, whose CALLs fault.
    std::function<RoutineCell*(const QString&)> routine_cell = {};
    // Routine bodies: variables whose stores are recorded (Mark after every
    // store into any part of them, the loop variable of a FOR included).
    const QSet<QString>* marked = nullptr;
    // Calls of built-in blocks with variables and constants as inputs get
    // the FbDirect prefix. Without it every call takes the general sequence,
    // which behaves the same.
    bool direct_block_calls = true;
};

// Evaluates compiled expression code against a scope: true with the value,
// false with the fault's message.
bool run_expression(const Code& code, Scope& scope, StValue& result, QString& fault);

// Compiles a statement list. Throws ScanFault only for a tree nested deeper
// than the parser ever returns.
std::shared_ptr<Code> compile_body(const StmtList& body, const CompileContext& context);
// Compiles one expression whose value a Result instruction delivers.
std::shared_ptr<Code> compile_expression(const Expr& expr, const CompileContext& context);

// A user FUNCTION_BLOCK, compiled: its layout of variables (inputs, outputs,
// locals in declaration order, then the other names its body mentions), its
// body and its declarations with their compiled initializers.
class UserFbType {
public:
    struct Decl {
        const VarDecl* decl;
        int slot;
        std::shared_ptr<const Code> init;  // null without initializer
    };

    QString name;
    FunctionBlockAst ast;
    std::shared_ptr<const SlotLayout> layout;
    std::shared_ptr<const SlotLayout> init_layout;  // of the scope initializers run in (empty)
    std::shared_ptr<const Code> body;
    std::vector<Decl> decls;                // inputs, outputs, locals in order
    std::vector<QString> inputs_sorted;     // distinct input names by code point
    std::vector<bool> is_input;             // by slot
};

// The instance of a user function block: its variables in a private scope.
class UserFbInstance final : public FbInstance {
public:
    UserFbInstance(std::shared_ptr<const UserFbType> type, Scope scope)
        : FbInstance(Origin::User), type_(std::move(type)), scope_(std::move(scope))
    {
    }

    QString type_name() const override { return type_->name; }
    const void* type_key() const noexcept override { return type_.get(); }
    int find_member(QStringView name) const override { return scope_.find_slot(name); }
    bool has_member(int index) const override { return index >= 0 && !scope_.at(index).is_absent(); }
    int member_count() const override { return scope_.layout().size(); }
    QString member_name(int index) const override { return scope_.layout().name(index); }
    StValue member(int index) const override { return scope_.at(index); }
    void set_member(int index, StValue value) override { scope_.define(index, std::move(value)); }
    Ref<FbInstance> clone(int depth) const override;

    const UserFbType& type() const noexcept { return *type_; }
    Scope& scope() noexcept { return scope_; }
    const Scope& scope() const noexcept { return scope_; }

private:
    std::shared_ptr<const UserFbType> type_;
    Scope scope_;
};

}  // namespace hmi::logic

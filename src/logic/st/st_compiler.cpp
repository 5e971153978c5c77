// Structured Text syntax trees to the interpreter's instructions.
#include "logic/st/st_code.h"

#include <QHash>
#include <QStringBuilder>

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace hmi::logic {
namespace {

// Trees from the parser nest at most kMaxNestingDepth levels; the compiler
// follows a little more before it refuses a tree built some other way.
constexpr int kMaxCompileDepth = 4 * kMaxNestingDepth;

// What an instruction does to the height of the value stack.
int stack_effect(const Instr& in, const Code& code)
{
    switch (in.op) {
    case Op::AddSK:
    case Op::SubSK:
    case Op::MulSK:
    case Op::DivSK:
    case Op::ModSK:
    case Op::EqSK:
    case Op::NeSK:
    case Op::LtSK:
    case Op::GtSK:
    case Op::LeSK:
    case Op::GeSK:
    case Op::PushConst:
    case Op::Load:
    case Op::LoadElem:
    case Op::LoadElemK:
    case Op::FbLoad: return 1;
    case Op::AddK:
    case Op::SubK:
    case Op::MulK:
    case Op::DivK:
    case Op::ModK:
    case Op::EqK:
    case Op::NeK:
    case Op::LtK:
    case Op::GtK:
    case Op::LeK:
    case Op::GeK:
    case Op::LoadMember:
    case Op::Neg:
    case Op::Not:
    case Op::ToInt:
    case Op::Jump:
    case Op::CaseTest:
    case Op::ForTest:
    case Op::ForNext:
    case Op::LoopInit:
    case Op::WhileNext:
    case Op::RepeatCount:
    case Op::RepeatNext:
    case Op::Call:
    case Op::Return:
    case Op::AddStoreSK:
    case Op::SubStoreSK:
    case Op::AddElemStore:
    case Op::SubElemStore:
    case Op::Fault:
    case Op::FbDirect:
    case Op::FbInline:
    case Op::FbInlineCountUp4:
    case Op::FbInlineCountUp6:
    case Op::FbInlineCountDown4:
    case Op::FbInlineCountDown6:
    case Op::Mark: return 0;
    case Op::LoadIndex:
    case Op::Store:
    case Op::StoreOwn:
    case Op::StoreElem:
    case Op::StoreElemK:
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::JumpFalse:
    case Op::JumpTrue:
    case Op::StoreTemp:
    case Op::Result: return -1;
    case Op::StoreMember: return -2;
    case Op::StoreIndex:
    case Op::ForInit: return -3;
    case Op::CallFn: return 1 - code.functions[std::size_t(in.a)].argc;
    case Op::FbCall: return -1 - int(code.fb_sites[std::size_t(in.a)].input_names.size());
    }
    return 0;
}

Op binary_op(BinaryOperator op)
{
    switch (op) {
    case BinaryOperator::Or: return Op::Or;
    case BinaryOperator::Xor: return Op::Xor;
    case BinaryOperator::And: return Op::And;
    case BinaryOperator::Eq: return Op::Eq;
    case BinaryOperator::Ne: return Op::Ne;
    case BinaryOperator::Lt: return Op::Lt;
    case BinaryOperator::Gt: return Op::Gt;
    case BinaryOperator::Le: return Op::Le;
    case BinaryOperator::Ge: return Op::Ge;
    case BinaryOperator::Add: return Op::Add;
    case BinaryOperator::Sub: return Op::Sub;
    case BinaryOperator::Mul: return Op::Mul;
    case BinaryOperator::Div: return Op::Div;
    case BinaryOperator::Mod: return Op::Mod;
    }
    return Op::Add;
}

// The variant of a binary operator that takes its right operand from the
// constants, where there is one.
std::optional<Op> with_constant(Op op)
{
    switch (op) {
    case Op::Add: return Op::AddK;
    case Op::Sub: return Op::SubK;
    case Op::Mul: return Op::MulK;
    case Op::Div: return Op::DivK;
    case Op::Mod: return Op::ModK;
    case Op::Eq: return Op::EqK;
    case Op::Ne: return Op::NeK;
    case Op::Lt: return Op::LtK;
    case Op::Gt: return Op::GtK;
    case Op::Le: return Op::LeK;
    case Op::Ge: return Op::GeK;
    default: return std::nullopt;
    }
}

// The variant that reads its left operand from a variable as well.
Op with_variable(Op k)
{
    return Op(int(k) - int(Op::AddK) + int(Op::AddSK));
}

// The value of a literal, which evaluates without any fault.
std::optional<StValue> literal_value(const Expr& e)
{
    switch (e.kind) {
    case ExprKind::NumberLit: {
        const auto& n = node_as<NumberLit>(e);
        if (const auto* i = std::get_if<std::int64_t>(&n.value))
            return StValue::from_int(*i);
        return StValue::from_real(std::get<double>(n.value));
    }
    case ExprKind::StringLit: return StValue::from_string(node_as<StringLit>(e).value);
    case ExprKind::BoolLit: return StValue::from_bool(node_as<BoolLit>(e).value);
    case ExprKind::TimeLit: return StValue::from_int(node_as<TimeLit>(e).millis);
    default: return std::nullopt;
    }
}

class Compiler {
public:
    explicit Compiler(const CompileContext& context) : ctx_(context), code_(std::make_shared<Code>()) {}

    std::shared_ptr<Code> body(const StmtList& stmts)
    {
        list(stmts);
        op(Op::Return);
        general_block_calls();
        return finish();
    }

    std::shared_ptr<Code> expression(const Expr& e)
    {
        cur_stmt_ = int(code_->stmts.size());
        code_->stmts.push_back({0, 0});
        expr(e);
        op(Op::Result);
        code_->stmts.back().resume = here();
        return finish();
    }

private:
    struct Deeper {
        explicit Deeper(int& depth) : depth_(depth)
        {
            if (++depth_ > kMaxCompileDepth)
                throw ScanFault(QStringLiteral("Nesting too deep (more than %1 levels)").arg(kMaxNestingDepth));
        }
        ~Deeper() { --depth_; }
        int& depth_;
    };

    std::shared_ptr<Code> finish()
    {
        code_->member_caches.shrink_to_fit();
        return std::move(code_);
    }

    int here() const { return int(code_->instrs.size()); }

    int op(Op code, int a = 0, int b = 0, int c = 0)
    {
        code_->instrs.push_back({code, a, b, c});
        code_->stmt_of.push_back(cur_stmt_);
        height_ += stack_effect(code_->instrs.back(), *code_);
        code_->max_stack = std::max(code_->max_stack, height_);
        return here() - 1;
    }

    void set_a(int at, int target) { code_->instrs[std::size_t(at)].a = target; }
    void set_c(int at, int target) { code_->instrs[std::size_t(at)].c = target; }

    int name(const QString& n)
    {
        const auto it = names_.constFind(n);
        if (it != names_.constEnd())
            return it.value();
        const int i = int(code_->names.size());
        code_->names.push_back(n);
        names_.insert(n, i);
        return i;
    }

    // Equal numbers and truth values share one entry: a body that passes the
    // same constant to many calls then reads it from one place, not one line
    // per call. (Bit for bit: 0.0 and -0.0 stay apart.)
    int constant(const StValue& v)
    {
        std::optional<std::uint64_t> bits;
        switch (v.kind()) {
        case ValueKind::Bool: bits = std::uint64_t(v.as_bool()); break;
        case ValueKind::Int: bits = std::bit_cast<std::uint64_t>(v.as_int()); break;
        case ValueKind::Real: bits = std::bit_cast<std::uint64_t>(v.as_real()); break;
        default: break;
        }
        const std::pair<ValueKind, std::uint64_t> key{v.kind(), bits.value_or(0)};
        if (bits) {
            if (const auto it = numbers_.find(key); it != numbers_.end())
                return it->second;
        }
        code_->constants.push_back(v);
        const int i = int(code_->constants.size()) - 1;
        if (bits)
            numbers_.emplace(key, i);
        return i;
    }

    int string_constant(const QString& s)
    {
        const auto it = strings_.constFind(s);
        if (it != strings_.constEnd())
            return it.value();
        const int i = constant(StValue::from_string(s));
        strings_.insert(s, i);
        return i;
    }

    int slot(const QString& n) { return ctx_.scope->slot(n); }

    int member_cache()
    {
        code_->member_caches.emplace_back();
        return int(code_->member_caches.size()) - 1;
    }

    int temps(int n)
    {
        const int t = next_temp_;
        next_temp_ += n;
        code_->num_temps = std::max(code_->num_temps, next_temp_);
        return t;
    }

    // ---------------------------------------------------------------- statements

    void list(const StmtList& stmts)
    {
        for (const StmtPtr& s : stmts)
            stmt(*s);
    }

    void stmt(const Stmt& s)
    {
        Deeper guard(depth_);
        const int outer = cur_stmt_;
        const int self = int(code_->stmts.size());
        code_->stmts.push_back({s.line, 0});
        cur_stmt_ = self;
        switch (s.kind) {
        case StmtKind::Assign: assign(node_as<Assign>(s)); break;
        case StmtKind::If: if_stmt(node_as<IfStmt>(s)); break;
        case StmtKind::Case: case_stmt(node_as<CaseStmt>(s)); break;
        case StmtKind::For: for_stmt(node_as<ForStmt>(s)); break;
        case StmtKind::While: while_stmt(node_as<WhileStmt>(s)); break;
        case StmtKind::Repeat: repeat_stmt(node_as<RepeatStmt>(s)); break;
        case StmtKind::FbCall: fb_call(node_as<FbCallStmt>(s)); break;
        case StmtKind::Call: call(node_as<CallStmt>(s)); break;
        case StmtKind::Return: op(Op::Return); break;
        case StmtKind::Exit:
            // EXIT leaves the innermost loop of this body; outside any loop it
            // ends the body, as RETURN does.
            if (loops_.empty())
                op(Op::Return);
            else
                loops_.back().push_back(op(Op::Jump));
            break;
        }
        code_->stmts[std::size_t(self)].resume = here();
        cur_stmt_ = outer;
    }

    // x := y + k, x := y - k, a[i] := a[i] + k and a[i] := a[i] - k with a
    // numeric literal k: counters, accumulators and loops over arrays. They
    // get a prefix instruction that does the whole statement inline when the
    // values are plain numbers and otherwise leaves it to the instructions
    // that follow, so every other case behaves exactly as without it.
    void in_place_prefix(const Assign& a)
    {
        const auto* bin = node_cast<BinOp>(a.value);
        if (!bin || (bin->op != BinaryOperator::Add && bin->op != BinaryOperator::Sub))
            return;
        const auto k = literal_value(*bin->right);
        const auto* source = node_cast<VarRef>(bin->left);
        if (!k || (k->kind() != ValueKind::Int && k->kind() != ValueKind::Real) || !source)
            return;
        const bool add = bin->op == BinaryOperator::Add;
        const VarRef& target = *a.target;
        if (target.trailers.empty() && source->trailers.empty()) {
            op(add ? Op::AddStoreSK : Op::SubStoreSK, slot(source->name), constant(*k), slot(target.name));
            return;
        }
        if (target.trailers.size() != 1 || source->trailers.size() != 1 || source->name != target.name)
            return;
        const auto* ti = std::get_if<IndexTrailer>(&target.trailers[0]);
        const auto* si = std::get_if<IndexTrailer>(&source->trailers[0]);
        const auto* tv = ti ? node_cast<VarRef>(ti->index_expr) : nullptr;
        const auto* sv = si ? node_cast<VarRef>(si->index_expr) : nullptr;
        if (tv && sv && tv->trailers.empty() && sv->trailers.empty() && tv->name == sv->name)
            op(add ? Op::AddElemStore : Op::SubElemStore, slot(target.name), slot(tv->name), constant(*k));
    }

    // After a store into a variable whose stores are recorded: the Mark
    // runs only when the store did (a store that faults skips the rest of
    // its statement).
    void mark(const QString& variable, int s)
    {
        if (!ctx_.block_body && ctx_.marked && ctx_.marked->contains(variable))
            op(Op::Mark, s);
    }

    void assign(const Assign& a)
    {
        in_place_prefix(a);
        expr(*a.value);
        store(*a.target);
        mark(a.target->name, slot(a.target->name));
    }

    void store(const VarRef& target)
    {
        const int root = name(target.name);
        const int s = slot(target.name);
        const auto& steps = target.trailers;
        if (steps.empty()) {
            op(ctx_.block_body ? Op::StoreOwn : Op::Store, s);
            return;
        }
        if (steps.size() == 1) {
            if (auto index = simple_index(steps[0])) {
                op(index->constant ? Op::StoreElemK : Op::StoreElem, s, index->operand);
                return;
            }
        }
        op(Op::Load, s);
        for (std::size_t i = 0; i + 1 < steps.size(); ++i)
            read_step(steps[i], root);
        const Trailer& last = steps.back();
        if (const auto* m = std::get_if<MemberTrailer>(&last)) {
            op(Op::StoreMember, name(m->name), root, member_cache());
        } else {
            expr(*std::get<IndexTrailer>(last).index_expr);
            op(Op::StoreIndex, 0, root);
        }
    }

    void if_stmt(const IfStmt& s)
    {
        std::vector<int> to_end;
        for (std::size_t i = 0; i < s.branches.size(); ++i) {
            const ConditionBlock& b = s.branches[i];
            expr(*b.condition);
            const int skip = op(Op::JumpFalse);
            list(b.body);
            if (i + 1 < s.branches.size() || !s.else_body.empty())
                to_end.push_back(op(Op::Jump));
            set_a(skip, here());
        }
        list(s.else_body);
        for (int j : to_end)
            set_a(j, here());
    }

    void case_stmt(const CaseStmt& s)
    {
        expr(*s.selector);
        const int t = temps(1);
        op(Op::StoreTemp, t);
        std::vector<int> to_end;
        for (const CaseBranch& b : s.branches) {
            std::vector<std::int64_t> labels;
            labels.reserve(b.labels.size());
            for (const CaseLabel& l : b.labels) {
                if (const auto* i = std::get_if<std::int64_t>(&l))
                    labels.push_back(*i);
                else
                    labels.push_back(std::get<bool>(l) ? 1 : 0);
            }
            code_->case_labels.push_back(std::move(labels));
            const int test = op(Op::CaseTest, t, int(code_->case_labels.size()) - 1);
            list(b.body);
            to_end.push_back(op(Op::Jump));
            set_c(test, here());
        }
        list(s.else_body);
        for (int j : to_end)
            set_a(j, here());
        next_temp_ -= 1;
    }

    void for_stmt(const ForStmt& s)
    {
        expr(*s.start);
        op(Op::ToInt);
        expr(*s.stop);
        op(Op::ToInt);
        if (s.step) {
            expr(*s.step);
            op(Op::ToInt);
        } else {
            op(Op::PushConst, constant(StValue::from_int(1)));
        }
        const int t = temps(4);
        op(Op::ForInit, t);
        const int head = here();
        const int test = op(Op::ForTest, t, slot(s.var_name));
        mark(s.var_name, slot(s.var_name));  // each pass through the head stores the variable
        loops_.emplace_back();
        list(s.body);
        const int next = op(Op::ForNext, t, head);
        end_loop(here());
        set_c(test, here());
        set_c(next, here());
        next_temp_ -= 4;
    }

    void while_stmt(const WhileStmt& s)
    {
        const int t = temps(1);
        op(Op::LoopInit, t);
        const int head = here();
        expr(*s.condition);
        const int done = op(Op::JumpFalse);
        loops_.emplace_back();
        list(s.body);
        op(Op::WhileNext, t, head);
        end_loop(here());
        set_a(done, here());
        next_temp_ -= 1;
    }

    void repeat_stmt(const RepeatStmt& s)
    {
        const int t = temps(1);
        op(Op::LoopInit, t);
        const int head = here();
        loops_.emplace_back();
        list(s.body);
        op(Op::RepeatCount, t);
        int done = -1;
        if (s.condition) {
            expr(*s.condition);
            done = op(Op::JumpTrue);
        } else {
            op(Op::Fault, name(QStringLiteral("Cannot evaluate expression None")));
        }
        op(Op::RepeatNext, t, head);
        end_loop(here());
        if (done >= 0)
            set_a(done, here());
        next_temp_ -= 1;
    }

    void end_loop(int end)
    {
        for (int j : loops_.back())
            set_a(j, end);
        loops_.pop_back();
    }

    // A call whose inputs are all plain variables and literals, each of which
    // compiles to one Load or PushConst.
    bool direct_call(const FbCallStmt& s) const
    {
        if (!ctx_.direct_block_calls || s.args.size() > std::size_t(FbBinding::kMaxInputs))
            return false;
        for (const FbArg& a : s.args) {
            const Expr& e = *a.value;
            const auto* v = e.kind == ExprKind::VarRef ? &node_as<VarRef>(e) : nullptr;
            if (!(v && v->trailers.empty()) && !literal_value(e))
                return false;
        }
        return true;
    }

    // A call with the FbDirect prefix keeps only the prefix in line: the
    // general sequence it hands the call to goes after the body and jumps
    // back, so a call taken directly runs straight on to the next statement.
    void fb_call(const FbCallStmt& s)
    {
        if (!direct_call(s)) {
            general_block_call(s);
            return;
        }
        const int direct = op(Op::FbDirect, int(code_->fb_direct.size()), slot(s.instance_name));
        code_->fb_direct.emplace_back();
        code_->fb_inline.emplace_back();
        code_->fb_direct_calls.emplace_back();
        // The slots the arguments take, in the order the general sequence in
        // line would have made them (a name no declaration made gets its slot
        // where it is first mentioned).
        for (const FbArg& a : s.args) {
            if (a.value->kind == ExprKind::VarRef)
                slot(node_as<VarRef>(*a.value).name);
        }
        deferred_calls_.push_back({&s, cur_stmt_, direct});
    }

    // FbLoad, the arguments and FbCall; the index of the first argument's
    // instruction.
    int general_block_call(const FbCallStmt& s)
    {
        const int inst = name(s.instance_name);
        const int first_arg = op(Op::FbLoad, slot(s.instance_name), inst) + 1;
        FbSite site{inst, {}, int(code_->fb_caches.size())};
        code_->fb_caches.emplace_back();
        for (const FbArg& a : s.args) {
            expr(*a.value);
            site.input_names.push_back(name(a.name));
        }
        code_->fb_sites.push_back(std::move(site));
        op(Op::FbCall, int(code_->fb_sites.size()) - 1);
        return first_arg;
    }

    // The general sequences of the calls with the FbDirect prefix, each a
    // part of its own statement.
    void general_block_calls()
    {
        for (const DeferredCall& call : deferred_calls_) {
            cur_stmt_ = call.stmt;
            const int start = here();
            const int first_arg = general_block_call(*call.s);
            const int after = here();
            op(Op::Jump, call.direct + 1);
            Instr& prefix = code_->instrs[std::size_t(call.direct)];
            FbDirectCall& d = code_->fb_direct_calls[std::size_t(prefix.a)];
            d.site = int(code_->fb_sites.size()) - 1;
            prefix.c = start;
            // The operands the general sequence loads, read from its instructions.
            for (int k = first_arg; k + 1 < after; ++k) {
                const Instr& in = code_->instrs[std::size_t(k)];
                if (in.op != Op::Load && in.op != Op::PushConst) {
                    // Not one instruction per input after all: the prefix
                    // becomes a step to the general sequence.
                    prefix = {Op::Jump, start};
                    break;
                }
                d.operands.push_back(in.op == Op::Load ? in.a : -1 - in.a);
            }
        }
        cur_stmt_ = -1;
        deferred_calls_.clear();
    }

    void call(const CallStmt& s)
    {
        RoutineCell* cell = ctx_.routine_cell ? ctx_.routine_cell(s.routine_name) : nullptr;
        code_->routines.push_back(cell);
        op(Op::Call, int(code_->routines.size()) - 1, name(s.routine_name));
    }

    // ---------------------------------------------------------------- expressions

    // An index that is a plain variable or a literal, read by the fused
    // element instructions.
    struct SimpleIndex {
        bool constant;
        int operand;  // slot or constant
    };
    std::optional<SimpleIndex> simple_index(const Trailer& step)
    {
        const auto* index = std::get_if<IndexTrailer>(&step);
        if (!index)
            return std::nullopt;
        const Expr& e = *index->index_expr;
        if (auto k = literal_value(e))
            return SimpleIndex{true, constant(*k)};
        if (e.kind == ExprKind::VarRef && node_as<VarRef>(e).trailers.empty())
            return SimpleIndex{false, slot(node_as<VarRef>(e).name)};
        return std::nullopt;
    }

    void read_step(const Trailer& step, int root)
    {
        if (const auto* m = std::get_if<MemberTrailer>(&step)) {
            op(Op::LoadMember, name(m->name), root, member_cache());
        } else {
            expr(*std::get<IndexTrailer>(step).index_expr);
            op(Op::LoadIndex, 0, root);
        }
    }

    void expr(const Expr& e)
    {
        Deeper guard(depth_);
        switch (e.kind) {
        case ExprKind::NumberLit: {
            const auto& n = node_as<NumberLit>(e);
            if (const auto* i = std::get_if<std::int64_t>(&n.value))
                op(Op::PushConst, constant(StValue::from_int(*i)));
            else
                op(Op::PushConst, constant(StValue::from_real(std::get<double>(n.value))));
            break;
        }
        case ExprKind::StringLit:
            op(Op::PushConst, string_constant(node_as<StringLit>(e).value));
            break;
        case ExprKind::BoolLit:
            op(Op::PushConst, constant(StValue::from_bool(node_as<BoolLit>(e).value)));
            break;
        case ExprKind::TimeLit:
            op(Op::PushConst, constant(StValue::from_int(node_as<TimeLit>(e).millis)));
            break;
        case ExprKind::VarRef: {
            const auto& r = node_as<VarRef>(e);
            const int root = name(r.name);
            std::size_t first = 0;
            if (!r.trailers.empty()) {
                if (auto index = simple_index(r.trailers[0])) {
                    op(index->constant ? Op::LoadElemK : Op::LoadElem, slot(r.name), index->operand);
                    first = 1;
                }
            }
            if (first == 0)
                op(Op::Load, slot(r.name));
            for (std::size_t i = first; i < r.trailers.size(); ++i)
                read_step(r.trailers[i], root);
            break;
        }
        case ExprKind::UnaryOp: {
            const auto& u = node_as<UnaryOp>(e);
            expr(*u.operand);
            op(u.op == UnaryOperator::Neg ? Op::Neg : Op::Not);
            break;
        }
        case ExprKind::BinOp: {
            // A chain a + b + c + ... leans left as deep as it is long: walk
            // its left spine in a loop, recursing only into right operands.
            std::vector<const BinOp*> spine;
            const Expr* node = &e;
            while (node->kind == ExprKind::BinOp) {
                spine.push_back(&node_as<BinOp>(*node));
                node = spine.back()->left.get();
            }
            auto it = spine.rbegin();
            // A variable with a constant, the commonest operation, in one step.
            const Op first = binary_op((*it)->op);
            const auto first_k = with_constant(first) ? literal_value(*(*it)->right) : std::nullopt;
            if (first_k && node->kind == ExprKind::VarRef && node_as<VarRef>(*node).trailers.empty()) {
                op(with_variable(*with_constant(first)), slot(node_as<VarRef>(*node).name), constant(*first_k));
                ++it;
            } else {
                expr(*node);
            }
            for (; it != spine.rend(); ++it) {
                const Op code = binary_op((*it)->op);
                const auto fused = with_constant(code);
                const auto k = fused ? literal_value(*(*it)->right) : std::nullopt;
                if (k) {
                    op(*fused, constant(*k));
                } else {
                    expr(*(*it)->right);
                    op(code);
                }
            }
            break;
        }
        case ExprKind::FuncCall: {
            const auto& f = node_as<FuncCall>(e);
            for (const ExprPtr& a : f.args)
                expr(*a);
            const FunctionEntry* entry = ctx_.library->find_function(f.name.toUpper());
            code_->functions.push_back({entry, int(f.args.size()), name(f.name)});
            op(Op::CallFn, int(code_->functions.size()) - 1);
            break;
        }
        }
    }

    const CompileContext& ctx_;
    std::shared_ptr<Code> code_;
    QHash<QString, int> names_;
    QHash<QString, int> strings_;
    std::map<std::pair<ValueKind, std::uint64_t>, int> numbers_;
    std::vector<std::vector<int>> loops_;  // per enclosing loop: its EXIT jumps
    // Calls with the FbDirect prefix, whose general sequences follow the body.
    struct DeferredCall {
        const FbCallStmt* s;
        int stmt;
        int direct;  // the prefix
    };
    std::vector<DeferredCall> deferred_calls_;
    int cur_stmt_ = -1;
    int height_ = 0;
    int next_temp_ = 0;
    int depth_ = 0;
};

}  // namespace

std::shared_ptr<Code> compile_body(const StmtList& body, const CompileContext& context)
{
    return Compiler(context).body(body);
}

std::shared_ptr<Code> compile_expression(const Expr& expr, const CompileContext& context)
{
    return Compiler(context).expression(expr);
}

}  // namespace hmi::logic

// The interpreter's machine: one loop over compiled instructions, with the
// common cases (integers, slots, jumps) inline and everything rare out of
// line. Faults are values, never C++ exceptions: an instruction that faults
// fills in a Fault and jumps to the one place that records it and resumes
// after the faulting statement.
#include "hmi/logic/interpreter.h"

#include "hmi/core/pycompat.h"
#include "hmi/logic/st_code.h"

#include <QHash>
#include <QStringBuilder>

#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace hmi::logic {

namespace {

struct Fault {
    QString message;
    int line = 0;           // the statement's own line when the fault names it
    bool stop_run = false;  // the run ends here (iteration budget spent)
};

QString op_text(Op op)
{
    switch (op) {
    case Op::Add: return QStringLiteral("+");
    case Op::Sub: return QStringLiteral("-");
    case Op::Mul: return QStringLiteral("*");
    case Op::Div: return QStringLiteral("/");
    case Op::Mod: return QStringLiteral("MOD");
    case Op::Eq: return QStringLiteral("=");
    case Op::Ne: return QStringLiteral("<>");
    case Op::Lt: return QStringLiteral("<");
    case Op::Gt: return QStringLiteral(">");
    case Op::Le: return QStringLiteral("<=");
    case Op::Ge: return QStringLiteral(">=");
    case Op::And: return QStringLiteral("AND");
    case Op::Or: return QStringLiteral("OR");
    case Op::Xor: return QStringLiteral("XOR");
    default: return {};
    }
}

const QString& string_operands_text()
{
    static const QString t = QStringLiteral("STRING operands require CONCAT(), not arithmetic operators");
    return t;
}

QString overflow_text(const QString& expression)
{
    return u"Integer overflow: " % expression % u" is beyond the 64-bit range";
}

// x / y for two integers, correctly rounded where both are exact as floats.
double int_true_div(std::int64_t x, std::int64_t y)
{
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    if (x > -exact && x < exact && y > -exact && y < exact)
        return double(x) / double(y);
    return double(static_cast<long double>(x) / static_cast<long double>(y));
}

// a := a op b for + - * / MOD on anything but two plain integers; b is
// cleared. False with the fault.
bool arith_slow(Op op, StValue& a, StValue& b, Fault& f)
{
    if (a.is_string() || b.is_string()) {
        f.message = string_operands_text();
        return false;
    }
    if (!a.is_number() || !b.is_number()) {
        f.message = u"unsupported operand type(s) for " % op_text(op) % u": '" % kind_name(a) %
                    u"' and '" % kind_name(b) % u'\'';
        return false;
    }
    if (a.is_integer() && b.is_integer()) {
        const std::int64_t x = a.integer();
        const std::int64_t y = b.integer();
        std::int64_t r = 0;
        bool over = false;
        switch (op) {
        case Op::Add: over = __builtin_add_overflow(x, y, &r); break;
        case Op::Sub: over = __builtin_sub_overflow(x, y, &r); break;
        case Op::Mul: over = __builtin_mul_overflow(x, y, &r); break;
        case Op::Div:
            if (y == 0) {
                f.message = QStringLiteral("Division by zero");
                return false;
            }
            a = StValue::from_real(int_true_div(x, y));
            b = StValue();
            return true;
        case Op::Mod:
            if (y == 0) {
                f.message = QStringLiteral("Division by zero (MOD)");
                return false;
            }
            r = *floor_mod(x, y);
            break;
        default: break;
        }
        if (over) {
            f.message = overflow_text(QString::number(x) % u' ' % op_text(op) % u' ' % QString::number(y));
            return false;
        }
        a = StValue::from_int(r);
        b = StValue();
        return true;
    }
    const double x = a.real();
    const double y = b.real();
    double r = 0.0;
    switch (op) {
    case Op::Add: r = x + y; break;
    case Op::Sub: r = x - y; break;
    case Op::Mul: r = x * y; break;
    case Op::Div:
        if (y == 0.0) {
            f.message = QStringLiteral("Division by zero");
            return false;
        }
        r = x / y;
        break;
    case Op::Mod:
        if (y == 0.0) {
            f.message = QStringLiteral("Division by zero (MOD)");
            return false;
        }
        r = *floor_mod(x, y);
        break;
    default: break;
    }
    a = StValue::from_real(r);
    b = StValue();
    return true;
}

// a := (a op b) for the six comparisons; b is cleared.
bool compare(Op op, StValue& a, StValue& b, Fault& f)
{
    std::optional<int> order;  // empty: unordered (NaN) or not comparable
    bool ordered_kinds = true;
    if (a.is_number() && b.is_number()) {
        if (a.kind() == ValueKind::Real && b.kind() == ValueKind::Real) {
            const double x = a.as_real();
            const double y = b.as_real();
            if (x < y)
                order = -1;
            else if (x > y)
                order = 1;
            else if (x == y)
                order = 0;
        } else if (a.kind() == ValueKind::Real) {
            if (auto c = compare_int_real(b.integer(), a.as_real()))
                order = -*c;
        } else if (b.kind() == ValueKind::Real) {
            order = compare_int_real(a.integer(), b.as_real());
        } else {
            const std::int64_t x = a.integer();
            const std::int64_t y = b.integer();
            order = x < y ? -1 : (x > y ? 1 : 0);
        }
    } else if (a.is_string() && b.is_string()) {
        order = compare_code_points(a.as_string(), b.as_string());
    } else {
        ordered_kinds = false;
    }
    bool r = false;
    if (ordered_kinds) {
        switch (op) {
        case Op::Eq: r = order == 0; break;
        case Op::Ne: r = order != 0; break;
        case Op::Lt: r = order && *order < 0; break;
        case Op::Gt: r = order && *order > 0; break;
        case Op::Le: r = order && *order <= 0; break;
        case Op::Ge: r = order && *order >= 0; break;
        default: break;
        }
    } else if (op == Op::Eq || op == Op::Ne) {
        const std::optional<bool> eq = values_equal(a, b);
        if (!eq) {
            f.message = QStringLiteral("Values nested too deeply to compare");
            return false;
        }
        r = (op == Op::Eq) == *eq;
    } else {
        f.message = u"'" % op_text(op) % u"' not supported between '" % kind_name(a) % u"' and '" %
                    kind_name(b) % u'\'';
        return false;
    }
    a = StValue::from_bool(r);
    b = StValue();
    return true;
}

// a := a AND/OR/XOR b; b is cleared.
bool logic(Op op, StValue& a, StValue& b, Fault& f)
{
    if (a.kind() == ValueKind::Bool && b.kind() == ValueKind::Bool) {
        const bool x = a.as_bool();
        const bool y = b.as_bool();
        a = StValue::from_bool(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
        return true;
    }
    if (a.is_integer() && b.is_integer()) {
        const std::int64_t x = a.integer();
        const std::int64_t y = b.integer();
        a = StValue::from_int(op == Op::And ? (x & y) : op == Op::Or ? (x | y) : (x ^ y));
        return true;
    }
    f.message = op_text(op) % u" requires BOOL or INT operands";
    return false;
}

bool negate(StValue& v, Fault& f)
{
    switch (v.kind()) {
    case ValueKind::Real: v = StValue::from_real(-v.as_real()); return true;
    case ValueKind::Bool:
    case ValueKind::Int: {
        const std::int64_t x = v.integer();
        if (x == std::numeric_limits<std::int64_t>::min()) {
            f.message = overflow_text(u"-(" % QString::number(x) % u')');
            return false;
        }
        v = StValue::from_int(-x);
        return true;
    }
    case ValueKind::String: f.message = string_operands_text(); return false;
    default:
        f.message = u"bad operand type for unary -: '" % kind_name(v) % u'\'';
        return false;
    }
}

QString conversion_text(const StValue& v)
{
    return u"cannot convert " % literal_text(v) % u" to an integer";
}

// A FOR bound or step as an integer: floats truncate, TRUE is 1, a text must
// read as a decimal integer.
bool to_int(StValue& v, Fault& f)
{
    switch (v.kind()) {
    case ValueKind::Int: return true;
    case ValueKind::Bool: v = StValue::from_int(v.integer()); return true;
    case ValueKind::Real:
        if (auto i = float_to_int(v.as_real())) {
            v = StValue::from_int(*i);
            return true;
        }
        break;
    case ValueKind::String:
        if (auto i = parse_py_int(v.as_string())) {
            v = StValue::from_int(*i);
            return true;
        }
        break;
    default: break;
    }
    f.message = conversion_text(v);
    return false;
}

// The position of an index in an array, or a fault naming the variable.
bool array_position(const StValue& index, const ArrayValue& array, const QString& root,
                    std::size_t& position, Fault& f)
{
    std::int64_t i = 0;
    bool outside = false;
    switch (index.kind()) {
    case ValueKind::Int:
    case ValueKind::Bool: i = index.integer(); break;
    case ValueKind::Real: {
        const double d = index.as_real();
        if (!std::isfinite(d)) {
            f.message = conversion_text(index);
            return false;
        }
        if (auto t = float_to_int(d))
            i = *t;
        else
            outside = true;
        break;
    }
    case ValueKind::String: {
        bool overflow = false;
        if (auto t = parse_py_int(index.as_string(), &overflow)) {
            i = *t;
        } else if (overflow) {
            outside = true;
        } else {
            f.message = conversion_text(index);
            return false;
        }
        break;
    }
    default: f.message = conversion_text(index); return false;
    }
    std::int64_t pos = 0;
    if (outside || __builtin_sub_overflow(i, array.lower, &pos) || pos < 0 ||
        std::uint64_t(pos) >= array.items.size()) {
        f.message = u"Array index " % plain_text(index) % u" out of bounds on '" % root % u'\'';
        return false;
    }
    position = std::size_t(pos);
    return true;
}

// ---------------------------------------------------------------- whole-value assignment

QString what_text(const StValue& current)
{
    return current.is_struct() ? QStringLiteral("a structure (UDT)") : QStringLiteral("an array");
}

QString bounds_text(const ArrayValue& a)
{
    return u'[' % QString::number(a.lower) % u".." %
           QString::number(a.lower + std::int64_t(a.items.size()) - 1) % u']';
}

// Whether `source` has the shape of `target` wherever the target holds an
// array, a structure or a block instance; else `detail` says where not.
bool same_shape(const StValue& target, const StValue& source, const QString& path, int depth,
                QString& detail)
{
    if (!target.is_array() && !target.is_struct() && !target.is_block())
        return true;
    const QString at = path.isEmpty() ? QString() : path % u": ";
    if (depth >= kMaxValueDepth) {
        detail = at % u"nested too deeply";
        return false;
    }
    if (target.is_block()) {
        if (source.is_block() && source.as_block().type_key() == target.as_block().type_key())
            return true;
        detail = at % u"a " % target.as_block().type_name() % u" instance, not " % literal_text(source);
        return false;
    }
    if (source.kind() != target.kind()) {
        detail = at % what_text(target) % u", not " % literal_text(source);
        return false;
    }
    if (target.is_array()) {
        const ArrayValue& t = target.as_array();
        const ArrayValue& s = source.as_array();
        if (t.lower != s.lower || t.items.size() != s.items.size()) {
            detail = at % u"bounds " % bounds_text(s) % u", not " % bounds_text(t);
            return false;
        }
        for (std::size_t i = 0; i < t.items.size(); ++i) {
            if (!same_shape(t.items[i], s.items[i],
                            path % u'[' % QString::number(t.lower + std::int64_t(i)) % u']', depth + 1,
                            detail))
                return false;
        }
        return true;
    }
    const StructValue& t = target.as_struct();
    const StructValue& s = source.as_struct();
    if (t.layout != s.layout && t.layout->names() != s.layout->names()) {
        QStringList sn(s.layout->names().begin(), s.layout->names().end());
        QStringList tn(t.layout->names().begin(), t.layout->names().end());
        detail = at % u"members " % sn.join(u", ") % u", not " % tn.join(u", ");
        return false;
    }
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        if (!same_shape(t.values[i], s.values[i], path % u'.' % t.layout->names()[i], depth + 1, detail))
            return false;
    }
    return true;
}

// What a whole-value store puts where `current` is: the value itself, or a
// copy when `current` is an array or a structure, which only a value of the
// same shape may replace.
bool checked_value(const StValue& current, StValue& value, Fault& f)
{
    if (!current.is_array() && !current.is_struct())
        return true;
    if (value.kind() != current.kind()) {
        f.message = u"Cannot assign " % literal_text(value) % u" to " % what_text(current) %
                    u" -- assign its members individually or copy another variable of the same type";
        return false;
    }
    QString detail;
    if (!same_shape(current, value, QString(), 0, detail)) {
        f.message = u"Cannot assign to " % what_text(current) % u" of another shape (" % detail % u')';
        return false;
    }
    std::optional<StValue> copy = deep_copy(value);
    if (!copy) {
        f.message = QStringLiteral("Value nested too deeply to copy");
        return false;
    }
    value = std::move(*copy);
    return true;
}

// A value stored uncopied inside a container must not reach that container:
// values stay finite trees, and counted references never form a cycle.
bool acyclic_store(const StValue& value, const HeapObject* container, Fault& f)
{
    if (value.kind() < ValueKind::Array)
        return true;
    const std::optional<bool> r = reaches(value, container);
    if (!r) {
        f.message = QStringLiteral("Value nested too deeply to store inside another");
        return false;
    }
    if (*r) {
        f.message = QStringLiteral("Cannot store a value inside itself");
        return false;
    }
    return true;
}

bool is_container(const StValue& v)
{
    return v.kind() == ValueKind::Array || v.kind() == ValueKind::Struct;
}

enum class FrameKind : std::uint8_t { Routine, Block, Expression };

struct Frame {
    const Code* code;
    Scope* scope;
    std::size_t base;      // first temp in the value stack
    std::ptrdiff_t pc;     // next instruction when the frame is suspended
    FrameKind kind;
    const QString* name;   // routine name for fault texts, or null
    Ref<FbInstance> instance;  // a running user block, kept alive
};

}  // namespace

// ---------------------------------------------------------------- the machine

class Vm {
public:
    QStringList run_routine(const Code& code, Scope& scope, const QString& name,
                            const std::function<void()>* before_call, int max_depth,
                            std::int64_t budget);
    bool run_expression(const Code& code, Scope& scope, StValue& result, QString& fault);

private:
    void push_frame(const Code* code, Scope* scope, FrameKind kind, const QString* name,
                    Ref<FbInstance> instance, std::size_t base);
    void execute();
    void record(const Frame& frame, int stmt, const Fault& fault);
    void unwind();
    void bind(FbCallCache& cache, const UserFbType& type, const FbSite& site, const Code& code);

    std::vector<StValue> stack_;
    std::vector<Frame> frames_;
    std::vector<FbArgument> fb_args_;

    const std::function<void()>* before_call_ = nullptr;
    int max_depth_ = Interpreter::kDefaultMaxCallDepth;
    std::int64_t budget_ = 0;
    std::int64_t budget_limit_ = 0;

    struct Logged {
        QString text;
        int count;
    };
    std::vector<Logged> log_;
    QHash<std::pair<quintptr, int>, qsizetype> logged_;

    StValue result_;
    std::optional<Fault> expression_fault_;
};

void Vm::push_frame(const Code* code, Scope* scope, FrameKind kind, const QString* name,
                    Ref<FbInstance> instance, std::size_t base)
{
    const std::size_t need = base + std::size_t(code->num_temps + code->max_stack) + 1;
    if (stack_.size() < need)
        stack_.resize(std::max(need, stack_.size() * 2));
    frames_.push_back({code, scope, base, 0, kind, name, std::move(instance)});
}

void Vm::unwind()
{
    for (StValue& v : stack_)
        v = StValue();
    frames_.clear();
}

void Vm::record(const Frame& frame, int stmt, const Fault& fault)
{
    const std::pair<quintptr, int> key{quintptr(frame.code), stmt};
    const auto it = logged_.constFind(key);
    if (it != logged_.constEnd()) {
        ++log_[std::size_t(it.value())].count;
        return;
    }
    const int line = fault.line ? fault.line : (stmt >= 0 ? frame.code->stmts[std::size_t(stmt)].line : 0);
    QString text = line ? u"line " % QString::number(line) % u": " % fault.message : fault.message;
    if (frame.name && !frame.name->isEmpty())
        text = u'[' % *frame.name % u"] " % text;
    logged_.insert(key, qsizetype(log_.size()));
    log_.push_back({std::move(text), 1});
}

void Vm::bind(FbCallCache& cache, const UserFbType& type, const FbSite& site, const Code& code)
{
    cache.key = &type;
    cache.targets.clear();
    cache.error.clear();
    auto given = [&](const QString& n) {
        for (int i : site.input_names) {
            if (code.names[std::size_t(i)] == n)
                return true;
        }
        return false;
    };
    for (const QString& input : type.inputs_sorted) {
        if (!given(input)) {
            cache.error = u"missing required argument: '" % input % u'\'';
            return;
        }
    }
    const QString* unexpected = nullptr;
    for (int i : site.input_names) {
        const QString& n = code.names[std::size_t(i)];
        const int slot = type.layout->find(n);
        if (slot < 0 || !type.is_input[std::size_t(slot)]) {
            if (!unexpected || compare_code_points(n, *unexpected) < 0)
                unexpected = &n;
        }
        cache.targets.push_back(slot);
    }
    if (unexpected) {
        cache.error = u"unexpected keyword argument '" % *unexpected % u'\'';
        cache.targets.clear();
    }
}

QStringList Vm::run_routine(const Code& code, Scope& scope, const QString& name,
                            const std::function<void()>* before_call, int max_depth,
                            std::int64_t budget)
{
    before_call_ = before_call && *before_call ? before_call : nullptr;
    max_depth_ = max_depth;
    budget_ = budget;
    budget_limit_ = budget;
    log_.clear();
    logged_.clear();
    QString escaped;
    try {
        push_frame(&code, &scope, FrameKind::Routine, &name, {}, 0);
        execute();
    } catch (const ScanFault& e) {
        escaped = e.line() ? u"line " % QString::number(e.line()) % u": " % e.message() : e.message();
    } catch (const std::exception& e) {
        escaped = QString::fromUtf8(e.what());
    }
    unwind();
    before_call_ = nullptr;
    QStringList out;
    out.reserve(qsizetype(log_.size()) + 1);
    for (const Logged& l : log_)
        out.push_back(l.count > 1 ? l.text % u" (" % QString::number(l.count) % u" times)" : l.text);
    if (!escaped.isNull())
        out.push_back(escaped);
    log_.clear();
    logged_.clear();
    return out;
}

bool Vm::run_expression(const Code& code, Scope& scope, StValue& result, QString& fault)
{
    expression_fault_.reset();
    result_ = StValue();
    try {
        push_frame(&code, &scope, FrameKind::Expression, nullptr, {}, 0);
        execute();
    } catch (const std::exception& e) {
        expression_fault_ = Fault{QString::fromUtf8(e.what())};
    }
    unwind();
    if (expression_fault_) {
        fault = expression_fault_->message;
        return false;
    }
    result = std::move(result_);
    return true;
}

void Vm::execute()
{
    Frame* f = nullptr;
    const Code* code = nullptr;
    const Instr* ins = nullptr;
    const Instr* ip = nullptr;
    StValue* temps = nullptr;
    StValue* sp = nullptr;
    StValue* vars = nullptr;
    Fault fault;

    // Enters the top frame at its saved instruction, with its value stack
    // empty (frames are only ever suspended between statements).
    auto enter = [&] {
        f = &frames_.back();
        code = f->code;
        ins = code->instrs.data();
        ip = ins + f->pc;
        temps = stack_.data() + f->base;
        sp = temps + code->num_temps;
        vars = f->scope->slot_values();
    };
    auto pc_of = [&] { return int(ip - ins) - 1; };  // the instruction being run
    auto stmt_line = [&] {
        const int s = code->stmt_of[std::size_t(pc_of())];
        return s >= 0 ? code->stmts[std::size_t(s)].line : 0;
    };
    auto drop = [&](int n) {
        for (int i = 0; i < n; ++i)
            *--sp = StValue();
    };
    auto leave = [&] {
        while (sp > temps)
            *--sp = StValue();
        frames_.pop_back();
    };
    auto root_name = [&](int name) -> const QString& { return code->names[std::size_t(name)]; };
    auto unknown_variable = [&](int slot) {
        fault = {u"Unknown variable '" % f->scope->layout().name(slot) % u'\''};
    };

    enter();
    for (;;) {
        const Instr& in = *ip++;
        switch (in.op) {
        case Op::PushConst:
            *sp++ = code->constants[std::size_t(in.a)];
            continue;

        case Op::Load: {
            const StValue& v = vars[in.a];
            if (v.is_absent()) {
                unknown_variable(in.a);
                goto on_fault;
            }
            *sp++ = v;
            continue;
        }

        case Op::Store: {
            StValue& cur = vars[in.a];
            if (is_container(cur)) {
                if (!checked_value(cur, sp[-1], fault))
                    goto on_fault;
            } else if (cur.is_absent()) {
                unknown_variable(in.a);
                goto on_fault;
            } else if (f->instance && !acyclic_store(sp[-1], f->instance.get(), fault)) {
                goto on_fault;  // a block's own variable
            }
            cur = std::move(*--sp);
            continue;
        }

        case Op::LoadMember:
        case Op::StoreMember: {
            const bool store = in.op == Op::StoreMember;
            StValue& cont = sp[-1];
            const QString& member = code->names[std::size_t(in.a)];
            MemberCache& cache = code->member_caches[std::size_t(in.c)];
            if (cont.is_struct()) {
                StructValue& s = cont.as_struct();
                if (cache.key != s.layout.get()) {
                    cache.key = s.layout.get();
                    cache.layout = s.layout;
                    cache.index = s.layout->find(member);
                }
                if (cache.index < 0) {
                    fault = {u"Unknown member '" % member % u'\''};
                    goto on_fault;
                }
                StValue& slot = s.values[std::size_t(cache.index)];
                if (store) {
                    if (is_container(slot) ? !checked_value(slot, sp[-2], fault)
                                           : !acyclic_store(sp[-2], &s, fault))
                        goto on_fault;
                    slot = std::move(sp[-2]);
                    drop(2);
                } else {
                    StValue v = slot;
                    cont = std::move(v);
                }
                continue;
            }
            if (cont.is_block()) {
                FbInstance& b = cont.as_block();
                if (cache.key != b.type_key()) {
                    cache.key = b.type_key();
                    cache.layout.reset();
                    cache.index = b.find_member(member);
                }
                if (b.has_member(cache.index)) {
                    if (store) {
                        if (!acyclic_store(sp[-2], &b, fault))
                            goto on_fault;
                        b.set_member(cache.index, std::move(sp[-2]));
                        drop(2);
                    } else {
                        cont = b.member(cache.index);
                    }
                    continue;
                }
            }
            fault = {u'\'' % root_name(in.b) % u"' has no member '" % member % u'\''};
            goto on_fault;
        }

        case Op::LoadIndex:
        case Op::StoreIndex: {
            StValue& cont = sp[-2];
            if (!cont.is_array()) {
                fault = {u'\'' % root_name(in.b) % u"' is not an array"};
                goto on_fault;
            }
            ArrayValue& a = cont.as_array();
            std::size_t pos = 0;
            if (!array_position(sp[-1], a, root_name(in.b), pos, fault))
                goto on_fault;
            if (in.op == Op::LoadIndex) {
                StValue v = a.items[pos];
                drop(1);
                sp[-1] = std::move(v);
            } else {
                StValue& cur = a.items[pos];
                if (is_container(cur) ? !checked_value(cur, sp[-3], fault)
                                      : !acyclic_store(sp[-3], &a, fault))
                    goto on_fault;
                cur = std::move(sp[-3]);
                drop(3);
            }
            continue;
        }

        case Op::Neg:
            if (sp[-1].kind() == ValueKind::Int && sp[-1].as_int() != std::numeric_limits<std::int64_t>::min()) {
                sp[-1] = StValue::from_int(-sp[-1].as_int());
                continue;
            }
            if (!negate(sp[-1], fault))
                goto on_fault;
            continue;

        case Op::Not:
            sp[-1] = StValue::from_bool(!truth(sp[-1]));
            continue;

        case Op::Add:
        case Op::Sub:
        case Op::Mul: {
            StValue& a = sp[-2];
            const StValue& b = sp[-1];
            if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int) {
                std::int64_t r;
                const bool over = in.op == Op::Add   ? __builtin_add_overflow(a.as_int(), b.as_int(), &r)
                                  : in.op == Op::Sub ? __builtin_sub_overflow(a.as_int(), b.as_int(), &r)
                                                     : __builtin_mul_overflow(a.as_int(), b.as_int(), &r);
                if (!over) {
                    a = StValue::from_int(r);
                    --sp;
                    continue;
                }
            } else if (a.kind() == ValueKind::Real && b.kind() == ValueKind::Real) {
                const double x = a.as_real();
                const double y = b.as_real();
                a = StValue::from_real(in.op == Op::Add ? x + y : in.op == Op::Sub ? x - y : x * y);
                --sp;
                continue;
            }
            if (!arith_slow(in.op, sp[-2], sp[-1], fault))
                goto on_fault;
            --sp;
            continue;
        }

        case Op::Div:
        case Op::Mod:
            if (!arith_slow(in.op, sp[-2], sp[-1], fault))
                goto on_fault;
            --sp;
            continue;

        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Gt:
        case Op::Le:
        case Op::Ge: {
            StValue& a = sp[-2];
            const StValue& b = sp[-1];
            if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int) {
                const std::int64_t x = a.as_int();
                const std::int64_t y = b.as_int();
                bool r = false;
                switch (in.op) {
                case Op::Eq: r = x == y; break;
                case Op::Ne: r = x != y; break;
                case Op::Lt: r = x < y; break;
                case Op::Gt: r = x > y; break;
                case Op::Le: r = x <= y; break;
                default: r = x >= y; break;
                }
                a = StValue::from_bool(r);
                --sp;
                continue;
            }
            if (!compare(in.op, sp[-2], sp[-1], fault))
                goto on_fault;
            --sp;
            continue;
        }

        case Op::And:
        case Op::Or:
        case Op::Xor:
            if (!logic(in.op, sp[-2], sp[-1], fault))
                goto on_fault;
            --sp;
            continue;

        case Op::CallFn: {
            const FnSite& site = code->functions[std::size_t(in.a)];
            StValue* args = sp - site.argc;
            if (!site.entry) {
                fault = {u"Unknown function '" % code->names[std::size_t(site.name)] % u'\''};
                goto on_fault;
            }
            StValue result;
            QString message;
            const FnStatus st = site.entry->function()(
                std::span<const StValue>(args, std::size_t(site.argc)), result, message);
            drop(site.argc);
            if (st != FnStatus::Ok) {
                fault = {st == FnStatus::Fault ? message
                                               : code->names[std::size_t(site.name)] % u"(): " % message};
                goto on_fault;
            }
            *sp++ = std::move(result);
            continue;
        }

        case Op::Jump:
            ip = ins + in.a;
            continue;

        case Op::JumpFalse:
        case Op::JumpTrue: {
            const StValue& v = sp[-1];
            const bool t = v.kind() == ValueKind::Bool ? v.as_bool() : truth(v);
            drop(1);
            if (t == (in.op == Op::JumpTrue))
                ip = ins + in.a;
            continue;
        }

        case Op::StoreTemp:
            temps[in.a] = std::move(*--sp);
            continue;

        case Op::CaseTest: {
            const StValue& sel = temps[in.a];
            bool match = false;
            const auto& labels = code->case_labels[std::size_t(in.b)];
            if (sel.is_integer()) {
                const std::int64_t x = sel.integer();
                for (std::int64_t l : labels)
                    match = match || l == x;
            } else if (sel.kind() == ValueKind::Real) {
                for (std::int64_t l : labels)
                    match = match || compare_int_real(l, sel.as_real()) == 0;
            }
            if (!match)
                ip = ins + in.c;
            continue;
        }

        case Op::ToInt:
            if (sp[-1].kind() != ValueKind::Int && !to_int(sp[-1], fault))
                goto on_fault;
            continue;

        case Op::ForInit: {
            StValue* t = temps + in.a;
            if (sp[-1].as_int() == 0) {
                fault = {QStringLiteral("FOR step cannot be 0"), stmt_line()};
                goto on_fault;
            }
            t[0] = std::move(sp[-3]);
            t[1] = std::move(sp[-2]);
            t[2] = std::move(sp[-1]);
            t[3] = StValue::from_int(0);
            sp -= 3;
            continue;
        }

        case Op::ForTest: {
            const StValue* t = temps + in.a;
            const std::int64_t c = t[0].as_int();
            const std::int64_t step = t[2].as_int();
            if (step > 0 ? c <= t[1].as_int() : c >= t[1].as_int()) {
                StValue& var = vars[in.b];
                if (var.is_absent())
                    f->scope->define(in.b, StValue::from_int(c));
                else
                    var = StValue::from_int(c);
            } else {
                ip = ins + in.c;
            }
            continue;
        }

        case Op::ForNext: {
            StValue* t = temps + in.a;
            std::int64_t c;
            const bool over = __builtin_add_overflow(t[0].as_int(), t[2].as_int(), &c);
            t[0] = StValue::from_int(c);
            const std::int64_t n = t[3].as_int() + 1;
            t[3] = StValue::from_int(n);
            if (n > Interpreter::kMaxLoopIterations) {
                fault = {QStringLiteral("FOR loop exceeded max iterations (possible runaway)"), stmt_line()};
                goto on_fault;
            }
            if (--budget_ < 0)
                goto out_of_budget;
            ip = ins + (over ? in.c : in.b);
            continue;
        }

        case Op::LoopInit:
            temps[in.a] = StValue::from_int(0);
            continue;

        case Op::WhileNext:
        case Op::RepeatCount: {
            const std::int64_t n = temps[in.a].as_int() + 1;
            temps[in.a] = StValue::from_int(n);
            if (in.op == Op::WhileNext && n > Interpreter::kMaxLoopIterations) {
                fault = {QStringLiteral("WHILE loop exceeded max iterations (possible runaway)"), stmt_line()};
                goto on_fault;
            }
            if (--budget_ < 0)
                goto out_of_budget;
            if (in.op == Op::WhileNext)
                ip = ins + in.b;
            continue;
        }

        case Op::RepeatNext:
            if (temps[in.a].as_int() > Interpreter::kMaxLoopIterations) {
                fault = {QStringLiteral("REPEAT loop exceeded max iterations (possible runaway)"), stmt_line()};
                goto on_fault;
            }
            ip = ins + in.b;
            continue;

        case Op::Call: {
            RoutineCell* cell = code->routines[std::size_t(in.a)];
            if (!cell || !cell->code) {
                fault = {u"Unknown routine '" % code->names[std::size_t(in.b)] % u'\'', stmt_line()};
                goto on_fault;
            }
            if (before_call_) {
                bool failed = true;
                try {
                    (*before_call_)();
                    failed = false;
                } catch (const ScanFault& e) {
                    fault = {e.message(), e.line()};
                } catch (const std::exception& e) {
                    fault = {QString::fromUtf8(e.what())};
                }
                vars = f->scope->slot_values();  // the hook may have added names
                if (failed)
                    goto on_fault;
            }
            if (int(frames_.size()) >= max_depth_) {
                fault = {QStringLiteral("CALL nesting deeper than %1 levels (a routine that calls itself?)")
                             .arg(max_depth_),
                         stmt_line()};
                goto on_fault;
            }
            f->pc = ip - ins;
            push_frame(cell->code.get(), f->scope, FrameKind::Routine, &cell->name, {},
                       std::size_t(sp - stack_.data()));
            enter();
            continue;
        }

        case Op::Return:
            leave();
            if (frames_.empty())
                return;
            enter();
            continue;

        case Op::FbLoad: {
            const StValue& v = vars[in.a];
            if (v.is_absent()) {
                unknown_variable(in.a);
                goto on_fault;
            }
            if (!v.is_block()) {
                fault = {u'\'' % root_name(in.b) % u"' is not a function block instance", stmt_line()};
                goto on_fault;
            }
            *sp++ = v;
            continue;
        }

        case Op::FbCall: {
            const FbSite& site = code->fb_sites[std::size_t(in.a)];
            const int argc = int(site.input_names.size());
            StValue* args = sp - argc;
            FbInstance& block = args[-1].as_block();
            const QString& inst = code->names[std::size_t(site.instance_name)];
            auto inputs_acyclic = [&] {
                for (int k = 0; k < argc; ++k) {
                    if (!acyclic_store(args[k], &block, fault))
                        return false;
                }
                return true;
            };
            if (block.origin() == FbInstance::Origin::User) {
                auto& user = static_cast<UserFbInstance&>(block);
                FbCallCache& cache = code->fb_caches[std::size_t(site.cache)];
                if (cache.key != &user.type())
                    bind(cache, user.type(), site, *code);
                if (!cache.error.isEmpty()) {
                    fault = {inst % u"(): " % cache.error, stmt_line()};
                    goto on_fault;
                }
                if (!inputs_acyclic())
                    goto on_fault;
                if (int(frames_.size()) >= max_depth_) {
                    fault = {QStringLiteral("Function block calls nested deeper than %1 levels")
                                 .arg(max_depth_),
                             stmt_line()};
                    goto on_fault;
                }
                Scope& s = user.scope();
                for (int k = 0; k < argc; ++k)
                    s.define(cache.targets[std::size_t(k)], std::move(args[k]));
                Ref<FbInstance> keep(&block);
                drop(argc + 1);
                f->pc = ip - ins;
                push_frame(user.type().body.get(), &s, FrameKind::Block, nullptr, std::move(keep),
                           std::size_t(sp - stack_.data()));
                enter();
                continue;
            }
            if (!inputs_acyclic())
                goto on_fault;
            fb_args_.clear();
            for (int k = 0; k < argc; ++k)
                fb_args_.push_back({&code->names[std::size_t(site.input_names[std::size_t(k)])], &args[k]});
            QString message;
            const FbStatus st = static_cast<BuiltinFb&>(block).update(fb_args_, message);
            drop(argc + 1);
            if (st == FbStatus::TypeError) {
                fault = {inst % u"(): " % message, stmt_line()};
                goto on_fault;
            }
            if (st == FbStatus::Fault) {
                fault = {message};
                goto on_fault;
            }
            continue;
        }

        case Op::Fault:
            fault = {code->names[std::size_t(in.a)], stmt_line()};
            goto on_fault;

        case Op::Result:
            result_ = std::move(*--sp);
            leave();
            return;
        }

    out_of_budget:
        fault = {QStringLiteral("Run stopped after %1 loop iterations (possible runaway)").arg(budget_limit_),
                 stmt_line(), true};

    on_fault: {
        // A block body records nothing: the fault leaves the block and belongs
        // to the call statement of the routine below it.
        int pc = pc_of();
        while (f->kind == FrameKind::Block) {
            leave();
            enter();
            pc = int(f->pc) - 1;
        }
        if (f->kind == FrameKind::Expression) {
            expression_fault_ = std::move(fault);
            leave();
            return;
        }
        const int stmt = code->stmt_of[std::size_t(pc)];
        record(*f, stmt, fault);
        if (fault.stop_run) {
            while (!frames_.empty())
                leave();
            return;
        }
        while (sp > temps + code->num_temps)
            *--sp = StValue();
        ip = ins + (stmt >= 0 ? code->stmts[std::size_t(stmt)].resume : int(code->instrs.size()) - 1);
        fault = Fault{};
    }
    }
}

bool run_expression(const Code& code, Scope& scope, StValue& result, QString& fault)
{
    Vm vm;
    return vm.run_expression(code, scope, result, fault);
}

// ---------------------------------------------------------------- Interpreter

Interpreter::Interpreter(std::shared_ptr<const Types> types)
    : types_(std::move(types)), vm_(std::make_unique<Vm>())
{
}

Interpreter::~Interpreter() = default;

RoutineCell* Interpreter::cell(const QString& name)
{
    auto& c = routines_[name];
    if (!c)
        c = std::make_unique<RoutineCell>(RoutineCell{name, nullptr});
    return c.get();
}

Routine Interpreter::compile(const StmtList& body)
{
    CompileContext ctx{&scope_, &types_->library(), [this](const QString& n) { return cell(n); }};
    return Routine(compile_body(body, ctx));
}

void Interpreter::add_routine(const QString& name, Routine routine)
{
    cell(name)->code = std::move(routine.code_);
}

bool Interpreter::has_routine(QStringView name) const
{
    const auto it = routines_.find(name.toString());
    return it != routines_.end() && it->second->code;
}

void Interpreter::clear_routines()
{
    // Compiled bodies keep their cells; emptying them makes CALLs fault.
    for (auto& [name, c] : routines_)
        c->code.reset();
}

void Interpreter::set_before_call(std::function<void()> hook)
{
    before_call_ = std::move(hook);
}

QStringList Interpreter::execute_routine(const Routine& body, const QString& routine_name)
{
    if (!body.code_)
        return {};
    return vm_->run_routine(*body.code_, scope_, routine_name, &before_call_, max_call_depth_,
                            iteration_budget_);
}

}  // namespace hmi::logic

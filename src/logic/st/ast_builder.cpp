/*
 * Builds the syntax tree of a routine, user type or function block bottom-up, one call per
 * construct. For a source token, an Sv holds offset and length; for a built value it holds the
 * slot in items_ and the nesting depth. put() stores a value, and the enclosing construct removes
 * it once with take(). A negative `a` marks an absent part or a list not yet begun. Once failed()
 * reports a failure, the actions build nothing more and return empty handles. The decl_block(),
 * udt_member() and finish methods move the results into routine_, udt_ or fb_.
 */
#include "logic/st/ast_builder.h"

#include "core/datetime_value.h"
#include "core/pycompat.h"
#include "logic/st/parser.h"

#include <algorithm>
#include <unordered_set>

namespace hmi::logic::detail {

namespace {

constexpr int kMaxShown = 40;

int deeper(int a, int b) {
    return a > b ? a : b;
}

// Milliseconds per unit of a T# group.
std::int64_t unit_millis(QStringView unit) {
    // MS has to be tested before the first letter is looked at, or it would be read as minutes.
    if (unit.compare(u"MS", Qt::CaseInsensitive) == 0) {
        return 1;
    }
    switch (unit[0].toUpper().unicode()) {
    case u'D': return 86400000;
    case u'H': return 3600000;
    case u'M': return 60000;
    default: return 1000;  // S
    }
}

// ASCII digits only. QChar::isDigit() also accepts the digits of other scripts, for which
// subtracting '0' gives no digit value.
bool is_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Sum of the digit-and-unit groups of a T# literal, scanned left to right;
// units are tried as MS, D, H, M, S. Characters outside groups are skipped.
std::optional<std::int64_t> time_millis(QStringView text) {
    QStringView body = text;
    // The prefix is optional and may be in either case. "T#1h30m" gives 3600000 + 1800000 =
    // 5400000.
    if (body.size() >= 2 && body.first(2).compare(u"T#", Qt::CaseInsensitive) == 0) {
        body = body.sliced(2);
    }
    std::int64_t total = 0;
    qsizetype i = 0;
    while (i < body.size()) {
        if (!is_digit(body[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < body.size() && is_digit(body[j])) {
            ++j;
        }
        qsizetype unit_len = 0;
        // Two characters are tried first, so "500ms" is 500 milliseconds and not 500 minutes
        // followed by a stray "s".
        if (j + 1 < body.size() && body.sliced(j, 2).compare(u"MS", Qt::CaseInsensitive) == 0) {
            unit_len = 2;
        } else if (j < body.size() && QStringView(u"DHMS").contains(body[j].toUpper())) {
            unit_len = 1;
        }
        // Digits without a unit add nothing. The scan goes on at the character after them, so it
        // always moves forward.
        if (unit_len == 0) {
            i = j;
            continue;
        }
        std::int64_t count = 0;
        for (qsizetype k = i; k < j; ++k) {
            // Both the count and its product with the unit are checked. A number of days can fit
            // 64 bits and still overflow as milliseconds; time() reports either case as out of
            // range.
            if (__builtin_mul_overflow(count, 10, &count) ||
                __builtin_add_overflow(count, body[k].unicode() - u'0', &count)) {
                return std::nullopt;
            }
        }
        std::int64_t part = 0;
        if (__builtin_mul_overflow(count, unit_millis(body.sliced(j, unit_len)), &part) ||
            __builtin_add_overflow(total, part, &total)) {
            return std::nullopt;
        }
        i = j + unit_len;
    }
    return total;
}


// Tells the two number forms apart by spelling alone: "1E3" and "1.0" are real, "1000" is an
// integer.
bool is_real_literal(QStringView literal) {
    return literal.contains(u'.') || literal.contains(u'e') || literal.contains(u'E');
}

QString integer_out_of_range(QStringView literal) {
    return QStringLiteral("Integer literal out of range '%1'").arg(literal);
}

}  // namespace

AstBuilder::AstBuilder(QStringView source, Entry entry) : src_(source), entry_(entry) {
    // Only a starting capacity. Slots are reused, so items_ grows with the number of values
    // waiting at one time and not with the length of the source.
    items_.reserve(64);
}

// ---------------------------------------------------------------- slots

template <class T>
Sv AstBuilder::put(T&& value, int depth) {
    // The slot freed last is used first. A construct that takes its parts and then stores itself
    // therefore usually lands in a slot one of them has just left.
    std::int32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::int32_t>(items_.size());
        items_.emplace_back();
    }
    items_[static_cast<std::size_t>(slot)].template emplace<std::decay_t<T>>(std::forward<T>(value));
    return Sv{slot, depth};
}

// Empties the slot and frees it, so a handle may be taken only once: the next put() may fill the
// slot with something else. T must be the type that was stored, or std::get throws.
template <class T>
T AstBuilder::take(Sv handle) {
    Item& item = items_[static_cast<std::size_t>(handle.a)];
    T value = std::move(std::get<T>(item));
    item.template emplace<std::monostate>();
    free_.push_back(handle.a);
    return value;
}

// Gives access without freeing the slot. The reference stays good across take(), which does not
// resize items_, but must not be kept across put(), which may.
template <class T>
T& AstBuilder::at(Sv handle) {
    return std::get<T>(items_[static_cast<std::size_t>(handle.a)]);
}

QString AstBuilder::text(Sv token) {
    const QStringView t = src_.sliced(token.a, token.b);
    // The map is searched with a view of the source, so a QString is made only for the first use
    // of a spelling. Later uses share its buffer.
    const std::u16string_view key(t.utf16(), static_cast<std::size_t>(t.size()));
    auto [it, added] = texts_.try_emplace(key);
    if (added) {
        it->second = t.toString();
    }
    return it->second;
}

// The first failure is kept, since later ones may only follow from it. `positioned` is false when
// the message already names its line.
void AstBuilder::fail(Pos p, QString message, bool positioned) {
    if (!build_failure_) {
        build_failure_ = Failure{p, std::move(message), positioned};
    }
}

// A depth equal to the limit is still allowed. On false the failure is already recorded, so the
// caller only has to return an empty handle, leaving its parts in their slots.
bool AstBuilder::depth_ok(int depth, Pos p) {
    if (depth <= kMaxNestingDepth) {
        return true;
    }
    fail(p, QStringLiteral("Nesting too deep (more than %1 levels)").arg(kMaxNestingDepth));
    return false;
}

// Kept apart from the failures of fail(), and here too the first one stays.
void AstBuilder::syntax_error(Pos p, QString message) {
    if (!syntax_failure_) {
        syntax_failure_ = Failure{p, std::move(message), true};
    }
}

// Shortens the current token for a message: cut at its first line break, then to kMaxShown
// characters. A token of 41 characters shows 40 and "...", one of exactly 40 is shown whole.
// Without a lookahead the result is empty.
QString AstBuilder::lookahead_display() const {
    if (lookahead_.a < 0) {
        return {};
    }
    QStringView shown = src_.sliced(lookahead_.a, lookahead_.b);
    bool cut = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == u'\n' || shown[i] == u'\r') {
            shown = shown.first(i);
            cut = true;
            break;
        }
    }
    if (shown.size() > kMaxShown) {
        shown = shown.first(kMaxShown);
        cut = true;
    }
    return cut ? shown.toString() + QStringLiteral("...") : shown.toString();
}

// Base-10 integer of a token, with an optional leading minus.
std::optional<std::int64_t> AstBuilder::decimal(Sv token, bool negative, Pos p) {
    const QStringView digits = src_.sliced(token.a, token.b);
    // The sign joins the digits before parsing, so the range is judged on the signed number:
    // 9223372036854775808 is too large for 64 bits, while -9223372036854775808 fits. The message
    // then shows the sign too.
    const QString signed_text = negative ? QStringLiteral("-") + digits.toString() : QString();
    const QStringView literal = negative ? QStringView(signed_text) : digits;
    const auto value = parse_py_int(literal);
    if (!value) {
        fail(p, integer_out_of_range(literal));
    }
    return value;
}

// ---------------------------------------------------------------- types

Sv AstBuilder::scalar_type(Scalar s) {
    if (failed()) {
        return {};
    }
    return put(TypeSpecPtr(std::make_shared<ScalarType>(s)), 1);
}

// The number is stored with depth 0, as bounds are not nested parts; array_type() counts only its
// element.
Sv AstBuilder::bound(Sv integer, bool negative, Pos p) {
    if (failed()) {
        return {};
    }
    const auto value = decimal(integer, negative, p);
    if (!value) {
        return {};
    }
    return put(std::int64_t{*value}, 0);
}

// Each array level adds one to the depth of its element: an array of arrays of a scalar has depth
// 3. The depth is checked before anything is taken.
Sv AstBuilder::array_type(Sv lower, Sv upper, Sv element, Pos p) {
    if (failed() || !depth_ok(element.b + 1, p)) {
        return {};
    }
    const std::int64_t lo = take<std::int64_t>(lower);
    const std::int64_t hi = take<std::int64_t>(upper);
    return put(TypeSpecPtr(std::make_shared<ArrayType>(lo, hi, take<TypeSpecPtr>(element))),
               element.b + 1);
}

Sv AstBuilder::named_type(Sv name) {
    if (failed()) {
        return {};
    }
    return put(TypeSpecPtr(std::make_shared<NamedType>(text(name))), 1);
}

// ---------------------------------------------------------------- declarations

Sv AstBuilder::name_list(Sv list, Sv name) {
    if (failed()) {
        return {};
    }
    if (list.a < 0) {
        return put(std::vector<QString>{text(name)}, 0);
    }
    at<std::vector<QString>>(list).push_back(text(name));
    return list;
}

Sv AstBuilder::var_decl(Sv names, Sv type, Sv init, Pos p) {
    if (failed()) {
        return {};
    }
    const std::vector<QString> declared = take<std::vector<QString>>(names);
    // All names of one declaration share the same type and initial value nodes: "a, b : INT := 5"
    // gives two VarDecl entries that point to one ScalarType and one NumberLit.
    const TypeSpecPtr type_spec = take<TypeSpecPtr>(type);
    const ExprPtr value = init.a >= 0 ? take<ExprPtr>(init) : nullptr;
    std::vector<VarDecl> decls;
    decls.reserve(declared.size());
    for (const QString& name : declared) {
        decls.push_back(VarDecl{name, type_spec, value, p.line});
    }
    return put(std::move(decls), deeper(type.b, init.b));
}

Sv AstBuilder::decl_list(Sv list, Sv decls) {
    if (failed()) {
        return {};
    }
    // The opening call ignores `decls`, so nothing may be passed there that should be kept.
    if (list.a < 0) {
        return put(std::vector<VarDecl>{}, 0);
    }
    // `all` stays valid while the second list is taken, because take() leaves items_ at its size.
    auto& all = at<std::vector<VarDecl>>(list);
    auto more = take<std::vector<VarDecl>>(decls);
    all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return Sv{list.a, deeper(list.b, decls.b)};
}

// Appends to what is there, so several blocks of one kind add up in source order.
void AstBuilder::decl_block(BlockKind kind, Sv decls) {
    if (failed()) {
        return;
    }
    auto list = take<std::vector<VarDecl>>(decls);
    std::vector<VarDecl>* target = nullptr;
    if (entry_ == Entry::FunctionBlock) {
        switch (kind) {
        case BlockKind::Input: target = &fb_.var_input; break;
        case BlockKind::Output: target = &fb_.var_output; break;
        case BlockKind::Local: target = &fb_.var_local; break;
        // The declarations are dropped and only the fact is noted. finish_function_block() turns
        // it into the failure once the whole block has been read.
        case BlockKind::InOut: saw_inout_block_ = true; return;
        }
    } else {
        switch (kind) {
        case BlockKind::Input: target = &routine_.var_input; break;
        case BlockKind::Output: target = &routine_.var_output; break;
        case BlockKind::InOut: target = &routine_.var_inout; break;
        case BlockKind::Local: target = &routine_.var_local; break;
        }
    }
    target->insert(target->end(), std::make_move_iterator(list.begin()),
                   std::make_move_iterator(list.end()));
}

void AstBuilder::udt_member(Sv name, Sv type) {
    if (failed()) {
        return;
    }
    udt_.members.push_back(VarDecl{text(name), take<TypeSpecPtr>(type), nullptr, 0});
}

void AstBuilder::finish_routine(Sv body) {
    if (failed()) {
        return;
    }
    routine_.body = take<StmtList>(body);
}

void AstBuilder::finish_udt(Sv name) {
    if (failed()) {
        return;
    }
    udt_.name = text(name);
}

void AstBuilder::finish_function_block(Sv name, Sv body, Pos p) {
    if (failed()) {
        return;
    }
    if (saw_inout_block_) {
        // The text carries its own "line" part, filled from `p`, so the failure gets an empty
        // position and is marked as not positioned.
        fail(Pos{}, QStringLiteral("ValueError: line %1: VAR_IN_OUT is not supported in "
                                   "FUNCTION_BLOCK declarations -- use VAR_INPUT/VAR_OUTPUT "
                                   "instead")
                        .arg(p.line),
             false);
        return;
    }
    fb_.name = text(name);
    fb_.body = take<StmtList>(body);
}

// ---------------------------------------------------------------- statements

Sv AstBuilder::stmt_list(Sv list, Sv stmt) {
    if (failed()) {
        return {};
    }
    if (list.a < 0) {
        return put(StmtList{}, 0);
    }
    // The statement leaves its slot for the list, which keeps its own. Only the handle changes, as
    // its depth must cover the deepest statement so far.
    at<StmtList>(list).push_back(take<StmtPtr>(stmt));
    return Sv{list.a, deeper(list.b, stmt.b)};
}

// The target has to be a value made by lvalue(): the cast to VarRef below is not checked at run
// time. The target and the value count alike for the depth.
Sv AstBuilder::assign(Sv target, Sv value, Pos p) {
    const int depth = deeper(target.b, value.b) + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    auto ref = std::static_pointer_cast<const VarRef>(take<ExprPtr>(target));
    return put(StmtPtr(std::make_shared<Assign>(std::move(ref), take<ExprPtr>(value), p.line)),
               depth);
}

Sv AstBuilder::elsif_list(Sv list, Sv condition, Sv body) {
    if (failed()) {
        return {};
    }
    if (list.a < 0) {
        return put(std::vector<ConditionBlock>{}, 0);
    }
    at<std::vector<ConditionBlock>>(list).push_back(
        ConditionBlock{take<ExprPtr>(condition), take<StmtList>(body)});
    return Sv{list.a, deeper(list.b, deeper(condition.b, body.b))};
}

// `elsifs` must be a list that was begun, even without any ELSIF, because it is taken without a
// test. Only `else_body` may be absent, which gives an empty list.
Sv AstBuilder::if_stmt(Sv condition, Sv then_body, Sv elsifs, Sv else_body, Pos p) {
    const int depth =
        deeper(deeper(condition.b, then_body.b), deeper(elsifs.b, else_body.b)) + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    std::vector<ConditionBlock> branches;
    auto more = take<std::vector<ConditionBlock>>(elsifs);
    // The IF condition becomes the first branch and the ELSIF ones follow in source order: one IF
    // with two ELSIF parts gives three branches.
    branches.reserve(more.size() + 1);
    branches.push_back(ConditionBlock{take<ExprPtr>(condition), take<StmtList>(then_body)});
    branches.insert(branches.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    StmtList otherwise = else_body.a >= 0 ? take<StmtList>(else_body) : StmtList{};
    return put(StmtPtr(std::make_shared<IfStmt>(std::move(branches), std::move(otherwise), p.line)),
               depth);
}

Sv AstBuilder::int_label(Sv integer, bool negative, Pos p) {
    if (failed()) {
        return {};
    }
    const auto value = decimal(integer, negative, p);
    if (!value) {
        return {};
    }
    // The alternative is named explicitly, so this label is stored as an integer and that of
    // bool_label() as a bool, with no conversion between the two.
    return put(CaseLabel{std::in_place_type<std::int64_t>, *value}, 0);
}

Sv AstBuilder::bool_label(bool value) {
    if (failed()) {
        return {};
    }
    return put(CaseLabel{std::in_place_type<bool>, value}, 0);
}

Sv AstBuilder::label_list(Sv list, Sv label) {
    if (failed()) {
        return {};
    }
    if (list.a < 0) {
        return put(std::vector<CaseLabel>{take<CaseLabel>(label)}, 0);
    }
    at<std::vector<CaseLabel>>(list).push_back(take<CaseLabel>(label));
    return list;
}

// Labels have depth 0, so a branch is as deep as its body.
Sv AstBuilder::case_branches(Sv list, Sv labels, Sv body) {
    if (failed()) {
        return {};
    }
    if (list.a < 0) {
        return put(std::vector<CaseBranch>{}, 0);
    }
    at<std::vector<CaseBranch>>(list).push_back(
        CaseBranch{take<std::vector<CaseLabel>>(labels), take<StmtList>(body)});
    return Sv{list.a, deeper(list.b, body.b)};
}

// As in if_stmt(), the list of branches must have been begun, while the ELSE part may be absent.
Sv AstBuilder::case_stmt(Sv selector, Sv branches, Sv else_body, Pos p) {
    const int depth = deeper(selector.b, deeper(branches.b, else_body.b)) + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    ExprPtr sel = take<ExprPtr>(selector);
    auto arms = take<std::vector<CaseBranch>>(branches);
    StmtList otherwise = else_body.a >= 0 ? take<StmtList>(else_body) : StmtList{};
    return put(StmtPtr(std::make_shared<CaseStmt>(std::move(sel), std::move(arms),
                                                  std::move(otherwise), p.line)),
               depth);
}

Sv AstBuilder::for_stmt(Sv var, Sv start, Sv stop, Sv step, Sv body, Pos p) {
    const int depth = deeper(deeper(start.b, stop.b), deeper(step.b, body.b)) + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    ExprPtr from = take<ExprPtr>(start);
    ExprPtr to = take<ExprPtr>(stop);
    // Without BY the step is a null pointer, so readers of the node must expect one.
    ExprPtr by = step.a >= 0 ? take<ExprPtr>(step) : nullptr;
    return put(StmtPtr(std::make_shared<ForStmt>(text(var), std::move(from), std::move(to),
                                                 std::move(by), take<StmtList>(body), p.line)),
               depth);
}

Sv AstBuilder::while_stmt(Sv condition, Sv body, Pos p) {
    const int depth = deeper(condition.b, body.b) + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    ExprPtr cond = take<ExprPtr>(condition);
    return put(StmtPtr(std::make_shared<WhileStmt>(std::move(cond), take<StmtList>(body), p.line)),
               depth);
}

Sv AstBuilder::repeat_stmt(Sv body, Sv condition, Pos p) {
    const int depth = deeper(condition.b, body.b) + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    StmtList stmts = take<StmtList>(body);
    return put(StmtPtr(std::make_shared<RepeatStmt>(std::move(stmts), take<ExprPtr>(condition),
                                                    p.line)),
               depth);
}

Sv AstBuilder::fb_args(Sv list, Sv name, Sv value) {
    if (failed()) {
        return {};
    }
    QString input = text(name);
    ExprPtr expr = take<ExprPtr>(value);
    if (list.a < 0) {
        return put(std::vector<FbArg>{FbArg{std::move(input), std::move(expr)}}, value.b);
    }
    auto& args = at<std::vector<FbArg>>(list);
    // A name given twice keeps its first position and takes the later value.
    const auto same = std::find_if(args.begin(), args.end(),
                                   [&](const FbArg& a) { return a.name == input; });
    if (same != args.end()) {
        same->value = std::move(expr);
    } else {
        args.push_back(FbArg{std::move(input), std::move(expr)});
    }
    return Sv{list.a, deeper(list.b, value.b)};
}

// The arguments may be absent, as in a call with empty parentheses. The instance name is only text
// here and is not looked up.
Sv AstBuilder::fb_call(Sv instance, Sv args, Pos p) {
    const int depth = args.b + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    std::vector<FbArg> inputs = args.a >= 0 ? take<std::vector<FbArg>>(args) : std::vector<FbArg>{};
    return put(StmtPtr(std::make_shared<FbCallStmt>(text(instance), std::move(inputs), p.line)),
               depth);
}

// Builds the node and also records where the call stands in the source, from the start of `first`
// to just past `semi`. An `end` of one call is thus the offset of the first character after its
// semicolon.
Sv AstBuilder::call_stmt(Sv first, Sv routine, Sv semi, Pos p) {
    if (failed()) {
        return {};
    }
    auto node = std::make_shared<CallStmt>(text(routine), p.line);
    CallSite site;
    site.routine = node->routine_name;
    site.start = first.a;
    site.name_start = routine.a;
    site.name_length = routine.b;
    site.end = qsizetype(semi.a) + semi.b;
    site.line = p.line;
    site.column = p.column;
    // The raw pointer serves only to recognise the node later. Whether the call is at top level
    // cannot be known yet, as an enclosing statement is built after it.
    calls_.emplace_back(node.get(), std::move(site));
    return put(StmtPtr(std::move(node)), 1);
}

// Must run after finish_routine() has filled routine_.body, or no call is found at top level. A
// call inside an IF or a loop is not an element of the body itself, so its flag is false. The
// sites come in the order they were recorded.
std::vector<CallSite> AstBuilder::call_sites() const {
    std::unordered_set<const Stmt*> body;
    for (const StmtPtr& s : routine_.body) {
        body.insert(s.get());
    }
    std::vector<CallSite> out;
    out.reserve(calls_.size());
    for (const auto& [node, site] : calls_) {
        out.push_back(site);
        out.back().top_level = body.contains(node);
    }
    return out;
}

Sv AstBuilder::return_stmt(Pos p) {
    if (failed()) {
        return {};
    }
    return put(StmtPtr(std::make_shared<ReturnStmt>(p.line)), 1);
}

Sv AstBuilder::exit_stmt(Pos p) {
    if (failed()) {
        return {};
    }
    return put(StmtPtr(std::make_shared<ExitStmt>(p.line)), 1);
}

// ---------------------------------------------------------------- expressions

Sv AstBuilder::trailers(Sv list, Sv member_name, Sv index_expr) {
    if (failed()) {
        return {};
    }
    if (list.a < 0) {
        return put(std::vector<Trailer>{}, 0);
    }
    auto& steps = at<std::vector<Trailer>>(list);
    if (member_name.a >= 0) {
        steps.emplace_back(MemberTrailer{text(member_name)});
        return list;
    }
    steps.emplace_back(IndexTrailer{take<ExprPtr>(index_expr)});
    return Sv{list.a, deeper(list.b, index_expr.b)};
}

// `trailers` must be a list that was begun, even for a plain name, which then has depth 1.
Sv AstBuilder::lvalue(Sv name, Sv trailers, Pos p) {
    const int depth = trailers.b + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    return put(ExprPtr(std::make_shared<VarRef>(text(name), take<std::vector<Trailer>>(trailers))),
               depth);
}

// An integer literal is read without a sign here, so it has to fit 64 bits by itself. bound() and
// int_label() pass the sign along.
Sv AstBuilder::number(Sv token, Pos p) {
    if (failed()) {
        return {};
    }
    const QStringView t = src_.sliced(token.a, token.b);
    if (is_real_literal(t)) {
        // Beyond the double range a literal reads as an infinity, below it as zero.
        return put(ExprPtr(std::make_shared<NumberLit>(parse_py_float(t).value_or(0.0))), 1);
    }
    const auto value = decimal(token, false, p);
    if (!value) {
        return {};
    }
    return put(ExprPtr(std::make_shared<NumberLit>(*value)), 1);
}

Sv AstBuilder::string(Sv token) {
    if (failed()) {
        return {};
    }
    // Drops one quote at each end: 'abc' is a token of length 5, of which 3 characters from the
    // second on are kept, just as they are written.
    return put(ExprPtr(std::make_shared<StringLit>(src_.sliced(token.a + 1, token.b - 2).toString())),
               1);
}

Sv AstBuilder::time(Sv token, Pos p) {
    if (failed()) {
        return {};
    }
    const auto millis = time_millis(src_.sliced(token.a, token.b));
    if (!millis) {
        fail(p, QStringLiteral("Time literal out of range '%1'").arg(text(token)));
        return {};
    }
    return put(ExprPtr(std::make_shared<TimeLit>(*millis)), 1);
}

Sv AstBuilder::date_time(Sv token, Pos p) {
    if (failed()) {
        return {};
    }
    // The whole literal, prefix included, as the date-time module reads it.
    const auto value = datetime_value::parse(Value(src_.sliced(token.a, token.b)));
    if (!value) {
        fail(p, QStringLiteral("Invalid date/time literal '%1'").arg(text(token)));
        return {};
    }
    // The parsed date becomes an ordinary NumberLit, so the tree no longer shows that it was
    // written as a date.
    return put(ExprPtr(std::make_shared<NumberLit>(*value)), 1);
}

Sv AstBuilder::boolean(bool value) {
    if (failed()) {
        return {};
    }
    return put(ExprPtr(std::make_shared<BoolLit>(value)), 1);
}

// The first call passes its expression and starts the list with it, so a list held here is not
// empty. Empty argument lists reach func_call() as an absent handle.
Sv AstBuilder::expr_list(Sv list, Sv expr) {
    if (failed()) {
        return {};
    }
    if (list.a < 0) {
        return put(std::vector<ExprPtr>{take<ExprPtr>(expr)}, expr.b);
    }
    at<std::vector<ExprPtr>>(list).push_back(take<ExprPtr>(expr));
    return Sv{list.a, deeper(list.b, expr.b)};
}

// Counts one level above the deepest argument; a call without arguments has depth 1, like a
// literal.
Sv AstBuilder::func_call(Sv name, Sv args, Pos p) {
    const int depth = args.b + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    std::vector<ExprPtr> values = args.a >= 0 ? take<std::vector<ExprPtr>>(args) : std::vector<ExprPtr>{};
    return put(ExprPtr(std::make_shared<FuncCall>(text(name), std::move(values))), depth);
}

Sv AstBuilder::unary(UnaryOperator op, Sv operand, Pos p) {
    const int depth = operand.b + 1;
    if (failed() || !depth_ok(depth, p)) {
        return {};
    }
    return put(ExprPtr(std::make_shared<UnaryOp>(op, take<ExprPtr>(operand))), depth);
}

// With leaves of depth 1, a + b has depth 2, and adding c gives max(2, 1 + 1) = 2, so a long sum
// stays at 2. A right operand does add: a + (b + c) has 3 for the parentheses and 4 in all.
Sv AstBuilder::binary(BinaryOperator op, Sv left, Sv right, Pos p) {
    if (failed()) {
        return {};
    }
    // Walkers follow a left operand that is itself a BinOp in a loop, so a
    // left-leaning chain adds no level.
    const bool chain = at<ExprPtr>(left)->kind == ExprKind::BinOp;
    const int depth = chain ? deeper(left.b, right.b + 1) : deeper(left.b, right.b) + 1;
    if (!depth_ok(depth, p)) {
        return {};
    }
    ExprPtr l = take<ExprPtr>(left);
    return put(ExprPtr(std::make_shared<BinOp>(op, std::move(l), take<ExprPtr>(right))), depth);
}

Sv AstBuilder::compare(Sv left, Sv op, Sv right, Pos p) {
    if (failed()) {
        return {};
    }
    const QStringView t = src_.sliced(op.a, op.b);
    // Eq is the start value and covers the remaining operator, so a new comparison token needs its
    // own branch or it would count as equality.
    BinaryOperator which = BinaryOperator::Eq;
    if (t == u"<>") {
        which = BinaryOperator::Ne;
    } else if (t == u"<=") {
        which = BinaryOperator::Le;
    } else if (t == u">=") {
        which = BinaryOperator::Ge;
    } else if (t == u"<") {
        which = BinaryOperator::Lt;
    } else if (t == u">") {
        which = BinaryOperator::Gt;
    }
    return binary(which, left, right, p);
}

// Parentheses leave no node: the handle keeps the slot of the inner expression and only its depth
// grows. Deep nesting of parentheses thus meets the limit although the tree does not show it, and
// binary() still sees a BinOp inside them as a chain.
Sv AstBuilder::paren(Sv inner, Pos p) {
    if (failed() || !depth_ok(inner.b + 1, p)) {
        return {};
    }
    return Sv{inner.a, inner.b + 1};
}

}  // namespace hmi::logic::detail

namespace hmi::logic {

// Applies the same tests and message as number() without building anything, so both agree on which
// literals are out of range. A real literal gives no error, however large it is.
std::optional<QString> number_literal_error(QStringView literal) {
    if (detail::is_real_literal(literal) || parse_py_int(literal)) {
        return std::nullopt;
    }
    return detail::integer_out_of_range(literal);
}

}  // namespace hmi::logic

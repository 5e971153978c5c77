// Turns the reductions of the Structured Text parser into syntax trees.
//
// Internal to the parser: the grammar's actions call one operation per rule,
// bottom-up and left to right, so children are always built before their
// parent and no tree walk (and no recursion) is needed. Values travel on the
// parser's stack as small handles (Sv) to slots of this builder.
//
// The first failure of an operation (an unreadable DT# literal, a literal out
// of range, nesting deeper than kMaxNestingDepth, a VAR_IN_OUT block in a
// function block) is kept and ends the building: later operations do nothing.
// Parsing goes on, because a syntax error anywhere in the source is the error
// that is reported, before any failure of the builder.
#pragma once

#include "logic/st/ast_nodes.h"
#include "logic/st/parser.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace hmi::logic::detail {

// Position of a token or rule: line and 1-based column of its first token.
struct Pos {
    int line = 0;
    int column = 0;
};

// A value on the parser's stack. A token carries its text as offset `a` and
// length `b` in the source; a rule carries slot `a` of the builder (-1: none)
// and its nesting depth `b`.
struct Sv {
    std::int32_t a = -1;
    std::int32_t b = 0;
};

enum class Entry : std::uint8_t { Routine, Udt, FunctionBlock };
enum class BlockKind : std::uint8_t { Input, Output, InOut, Local };

class AstBuilder {
public:
    AstBuilder(QStringView source, Entry entry);

    // Types.
    Sv scalar_type(Scalar s);
    Sv bound(Sv integer, bool negative, Pos p);
    Sv array_type(Sv lower, Sv upper, Sv element, Pos p);
    Sv named_type(Sv name);

    // Declarations and program units.
    Sv name_list(Sv list, Sv name);  // list.a < 0 starts a new list
    Sv var_decl(Sv names, Sv type, Sv init, Pos p);
    Sv decl_list(Sv list, Sv decls);
    void decl_block(BlockKind kind, Sv decls);
    void udt_member(Sv name, Sv type);
    void finish_routine(Sv body);
    void finish_udt(Sv name);
    void finish_function_block(Sv name, Sv body, Pos p);

    // Statements.
    Sv stmt_list(Sv list, Sv stmt);  // stmt.a < 0: an empty list
    Sv assign(Sv target, Sv value, Pos p);
    Sv elsif_list(Sv list, Sv condition, Sv body);
    Sv if_stmt(Sv condition, Sv then_body, Sv elsifs, Sv else_body, Pos p);
    Sv int_label(Sv integer, bool negative, Pos p);
    Sv bool_label(bool value);
    Sv label_list(Sv list, Sv label);
    Sv case_branches(Sv list, Sv labels, Sv body);
    Sv case_stmt(Sv selector, Sv branches, Sv else_body, Pos p);
    Sv for_stmt(Sv var, Sv start, Sv stop, Sv step, Sv body, Pos p);
    Sv while_stmt(Sv condition, Sv body, Pos p);
    Sv repeat_stmt(Sv body, Sv condition, Pos p);
    Sv fb_args(Sv list, Sv name, Sv value);
    Sv fb_call(Sv instance, Sv args, Pos p);
    // A call: its first token (CALL, or the name itself), the name, the ";".
    Sv call_stmt(Sv first, Sv routine, Sv semi, Pos p);
    Sv return_stmt(Pos p);
    Sv exit_stmt(Pos p);

    // References and expressions.
    Sv trailers(Sv list, Sv member_name, Sv index_expr);  // one of the two is set
    Sv lvalue(Sv name, Sv trailers, Pos p);
    Sv number(Sv token, Pos p);
    Sv string(Sv token);
    Sv time(Sv token, Pos p);
    Sv date_time(Sv token, Pos p);
    Sv boolean(bool value);
    Sv expr_list(Sv list, Sv expr);  // expr.a < 0: an empty list
    Sv func_call(Sv name, Sv args, Pos p);
    Sv unary(UnaryOperator op, Sv operand, Pos p);
    Sv binary(BinaryOperator op, Sv left, Sv right, Pos p);
    Sv compare(Sv left, Sv op, Sv right, Pos p);
    Sv paren(Sv inner, Pos p);

    // Rejections by the parser.
    void syntax_error(Pos p, QString message);
    // The token being handed to the parser, for error messages.
    void set_lookahead(Sv token) { lookahead_ = token; }
    // Its text as shown in a one-line message (shortened, first line only).
    QString lookahead_display() const;

    struct Failure {
        Pos pos;
        QString message;
        bool positioned = true;  // false: reported without line and column
    };
    const std::optional<Failure>& syntax_failure() const { return syntax_failure_; }
    const std::optional<Failure>& build_failure() const { return build_failure_; }

    // The call statements read, in source order; asked before take_routine.
    std::vector<CallSite> call_sites() const;
    RoutineAst take_routine() { return std::move(routine_); }
    UdtDecl take_udt() { return std::move(udt_); }
    FunctionBlockAst take_function_block() { return std::move(fb_); }

private:
    using Item = std::variant<std::monostate, ExprPtr, StmtPtr, TypeSpecPtr, std::int64_t,
                              CaseLabel, std::vector<QString>, std::vector<VarDecl>, StmtList,
                              std::vector<ExprPtr>, std::vector<Trailer>,
                              std::vector<ConditionBlock>, std::vector<CaseBranch>,
                              std::vector<CaseLabel>, std::vector<FbArg>>;

    bool failed() const { return build_failure_.has_value(); }
    void fail(Pos p, QString message, bool positioned = true);
    // Records a failure when `depth` is beyond the limit; true when it is fine.
    bool depth_ok(int depth, Pos p);

    template <class T>
    Sv put(T&& value, int depth);
    template <class T>
    T take(Sv handle);
    template <class T>
    T& at(Sv handle);

    // A token's text. Names repeat a lot, so each distinct text is made once
    // per parse and shared by every node that uses it.
    QString text(Sv token);
    std::optional<std::int64_t> decimal(Sv token, bool negative, Pos p);

    QStringView src_;
    Entry entry_;
    std::vector<Item> items_;
    std::vector<std::int32_t> free_;
    std::unordered_map<std::u16string_view, QString> texts_;
    std::optional<Failure> syntax_failure_;
    std::optional<Failure> build_failure_;
    bool saw_inout_block_ = false;
    Sv lookahead_;

    // Each call statement with the node it made (for telling the ones of
    // the body itself from those inside a block).
    std::vector<std::pair<const Stmt*, CallSite>> calls_;

    RoutineAst routine_;
    UdtDecl udt_;
    FunctionBlockAst fb_;
};

}  // namespace hmi::logic::detail

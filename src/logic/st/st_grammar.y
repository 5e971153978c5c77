/* Structured Text: routines, user-defined types and function blocks.
 *
 * One start rule serves three entry points: the driver pushes a synthetic
 * first token that picks the program unit. The parser is a push parser, so
 * the hand-written lexer can ask, word by word, whether the parser could take
 * a keyword at this point (st_token_acceptable); a word is a keyword only
 * there. The tables are canonical LR(1) with default reductions kept to the
 * accepting state: a state acts on exactly the tokens that can follow what
 * was read, so that question is one table lookup, an error is found at the
 * first token that cannot follow, before any reduction, and the expected
 * tokens of error messages are exact. (LALR tables with lookahead correction
 * give the same answers, but pay a simulated parse wherever a token causes a
 * reduction.)
 *
 * Lists are left-recursive and binary operators left-associative, so long
 * sequences and chains (a + b + c ...) keep the parser's stack flat; the
 * stack only grows with nesting, and YYMAXDEPTH bounds it. Operator levels
 * are precedence declarations on one expression rule rather than one rule
 * per level, which spares every operand a climb through all the levels.
 */

%require "3.8"
%define api.pure full
%define api.push-pull push
%define api.prefix {st_}
%define api.token.prefix {TK_}
%define api.value.type {hmi::logic::detail::Sv}
%define lr.type canonical-lr
%define lr.default-reduction accepting
%define parse.error custom
%locations
%parse-param {hmi::logic::detail::AstBuilder& b}
%expect 0

%code requires {
#include "logic/st/ast_builder.h"
#include <type_traits>

/* The stacks are plain arrays that grow by copying, which the skeleton only
   does for trivially copyable values (and its own location type). */
static_assert(std::is_trivially_copyable_v<hmi::logic::detail::Sv>);
}

%code provides {
/* Whether the parser, in its present state, can take `token` next (after
   whatever reductions that token would cause). */
bool st_token_acceptable(st_pstate* ps, int token);
}

%code {
using hmi::logic::BinaryOperator;
using hmi::logic::Scalar;
using hmi::logic::UnaryOperator;
using hmi::logic::detail::BlockKind;
using hmi::logic::detail::Pos;
using hmi::logic::detail::Sv;

/* Enough for kMaxNestingDepth levels of the most stack-hungry constructs;
   deeper sources fail on the builder's depth check first, and sources that
   nest only parentheses fail here. */
#define YYMAXDEPTH 10000

/* Line and column of a symbol's first token. */
static Pos at(const ST_LTYPE& loc)
{
    return Pos{loc.first_line, loc.first_column};
}

static void st_error(ST_LTYPE* loc, hmi::logic::detail::AstBuilder& b, const char* msg);
}

%token END 0 "end of input"
%token START_ROUTINE "start of routine" START_UDT "start of type" START_FB "start of function block"

%token NAME "name" INTEGER "integer" NUMBER "number" STRING_LIT "string"
%token TIME_LIT "time literal" DT_LIT "date and time literal" COMPARE_OP "comparison operator"

%token KW_TYPE "'TYPE'" KW_STRUCT "'STRUCT'" KW_END_STRUCT "'END_STRUCT'" KW_END_TYPE "'END_TYPE'"
%token KW_FUNCTION_BLOCK "'FUNCTION_BLOCK'" KW_END_FUNCTION_BLOCK "'END_FUNCTION_BLOCK'"
%token KW_VAR "'VAR'" KW_VAR_INPUT "'VAR_INPUT'" KW_VAR_OUTPUT "'VAR_OUTPUT'"
%token KW_VAR_IN_OUT "'VAR_IN_OUT'" KW_END_VAR "'END_VAR'"
%token KW_BOOL "'BOOL'" KW_INT "'INT'" KW_DINT "'DINT'" KW_REAL "'REAL'" KW_LREAL "'LREAL'"
%token KW_STRING "'STRING'" KW_TIME "'TIME'" KW_DT "'DT'" KW_DATE_AND_TIME "'DATE_AND_TIME'"
%token KW_DATE_TIME "'DATE_TIME'" KW_ARRAY "'ARRAY'" KW_OF "'OF'"
%token KW_IF "'IF'" KW_THEN "'THEN'" KW_ELSIF "'ELSIF'" KW_ELSE "'ELSE'" KW_END_IF "'END_IF'"
%token KW_CASE "'CASE'" KW_END_CASE "'END_CASE'"
%token KW_FOR "'FOR'" KW_TO "'TO'" KW_BY "'BY'" KW_DO "'DO'" KW_END_FOR "'END_FOR'"
%token KW_WHILE "'WHILE'" KW_END_WHILE "'END_WHILE'"
%token KW_REPEAT "'REPEAT'" KW_UNTIL "'UNTIL'" KW_END_REPEAT "'END_REPEAT'"
%token KW_CALL "'CALL'" KW_RETURN "'RETURN'" KW_EXIT "'EXIT'"
%token KW_AND "'AND'" KW_OR "'OR'" KW_XOR "'XOR'" KW_NOT "'NOT'" KW_MOD "'MOD'"
%token KW_TRUE "'TRUE'" KW_FALSE "'FALSE'"

%token ASSIGN "':='" COLON "':'" SEMI "';'" COMMA "','" DOT "'.'" DOTDOT "'..'"
%token LPAREN "'('" RPAREN "')'" LBRACK "'['" RBRACK "']'"
%token PLUS "'+'" MINUS "'-'" STAR "'*'" SLASH "'/'"

%left KW_OR
%left KW_XOR
%left KW_AND
%nonassoc COMPARE_OP
%left PLUS MINUS
%left STAR SLASH KW_MOD
%precedence UNARY

%%

start
    : START_ROUTINE decl_blocks stmt_list               { b.finish_routine($3); }
    | START_UDT udt
    | START_FB KW_FUNCTION_BLOCK NAME decl_blocks stmt_list KW_END_FUNCTION_BLOCK opt_semi
                                                        { b.finish_function_block($3, $5, at(@2)); }
    ;

opt_semi
    : %empty
    | SEMI
    ;

/* ---------------------------------------------------------------- declarations */

decl_blocks
    : %empty
    | decl_blocks decl_block
    ;

decl_block
    : KW_VAR_INPUT var_decls KW_END_VAR opt_semi        { b.decl_block(BlockKind::Input, $2); }
    | KW_VAR_OUTPUT var_decls KW_END_VAR opt_semi       { b.decl_block(BlockKind::Output, $2); }
    | KW_VAR_IN_OUT var_decls KW_END_VAR opt_semi       { b.decl_block(BlockKind::InOut, $2); }
    | KW_VAR var_decls KW_END_VAR opt_semi              { b.decl_block(BlockKind::Local, $2); }
    ;

var_decls
    : %empty                                            { $$ = b.decl_list(Sv{}, Sv{}); }
    | var_decls var_decl                                { $$ = b.decl_list($1, $2); }
    ;

var_decl
    : names COLON type_spec SEMI                        { $$ = b.var_decl($1, $3, Sv{}, at(@1)); }
    | names COLON type_spec ASSIGN expr SEMI            { $$ = b.var_decl($1, $3, $5, at(@1)); }
    ;

names
    : NAME                                              { $$ = b.name_list(Sv{}, $1); }
    | names COMMA NAME                                  { $$ = b.name_list($1, $3); }
    ;

udt
    : KW_TYPE NAME COLON KW_STRUCT udt_members KW_END_STRUCT opt_semi KW_END_TYPE opt_semi
                                                        { b.finish_udt($2); }
    ;

udt_members
    : %empty
    | udt_members udt_member
    ;

udt_member
    : NAME COLON type_spec SEMI                         { b.udt_member($1, $3); }
    ;

/* ---------------------------------------------------------------- types */

type_spec
    : KW_BOOL                                           { $$ = b.scalar_type(Scalar::Bool); }
    | KW_INT                                            { $$ = b.scalar_type(Scalar::Int); }
    | KW_DINT                                           { $$ = b.scalar_type(Scalar::Dint); }
    | KW_REAL                                           { $$ = b.scalar_type(Scalar::Real); }
    | KW_LREAL                                          { $$ = b.scalar_type(Scalar::Lreal); }
    | KW_STRING                                         { $$ = b.scalar_type(Scalar::String); }
    | KW_STRING LBRACK INTEGER RBRACK                   { $$ = b.scalar_type(Scalar::String); }
    | KW_TIME                                           { $$ = b.scalar_type(Scalar::Time); }
    | KW_DT                                             { $$ = b.scalar_type(Scalar::Dt); }
    | KW_DATE_AND_TIME                                  { $$ = b.scalar_type(Scalar::Dt); }
    | KW_DATE_TIME                                      { $$ = b.scalar_type(Scalar::Dt); }
    | KW_ARRAY LBRACK bound DOTDOT bound RBRACK KW_OF type_spec
                                                        { $$ = b.array_type($3, $5, $8, at(@1)); }
    | NAME                                              { $$ = b.named_type($1); }
    ;

bound
    : INTEGER                                           { $$ = b.bound($1, false, at(@1)); }
    | MINUS INTEGER                                     { $$ = b.bound($2, true, at(@1)); }
    ;

/* ---------------------------------------------------------------- statements */

stmt_list
    : %empty                                            { $$ = b.stmt_list(Sv{}, Sv{}); }
    | stmt_list stmt                                    { $$ = b.stmt_list($1, $2); }
    ;

stmt
    : lvalue ASSIGN expr SEMI                           { $$ = b.assign($1, $3, at(@1)); }
    | KW_IF expr KW_THEN stmt_list elsifs opt_else KW_END_IF opt_semi
                                                        { $$ = b.if_stmt($2, $4, $5, $6, at(@1)); }
    | KW_CASE expr KW_OF case_branches opt_else KW_END_CASE opt_semi
                                                        { $$ = b.case_stmt($2, $4, $5, at(@1)); }
    | KW_FOR NAME ASSIGN expr KW_TO expr KW_DO stmt_list KW_END_FOR opt_semi
                                                        { $$ = b.for_stmt($2, $4, $6, Sv{}, $8, at(@1)); }
    | KW_FOR NAME ASSIGN expr KW_TO expr KW_BY expr KW_DO stmt_list KW_END_FOR opt_semi
                                                        { $$ = b.for_stmt($2, $4, $6, $8, $10, at(@1)); }
    | KW_WHILE expr KW_DO stmt_list KW_END_WHILE opt_semi
                                                        { $$ = b.while_stmt($2, $4, at(@1)); }
    | KW_REPEAT stmt_list KW_UNTIL expr KW_END_REPEAT opt_semi
                                                        { $$ = b.repeat_stmt($2, $4, at(@1)); }
    | NAME LPAREN fb_args RPAREN SEMI                   { $$ = b.fb_call($1, $3, at(@1)); }
    | NAME LPAREN RPAREN SEMI                           { $$ = b.fb_call($1, Sv{}, at(@1)); }
    | KW_CALL NAME SEMI                                 { $$ = b.call_stmt($1, $2, $3, at(@1)); }
    | NAME SEMI                                         { $$ = b.call_stmt($1, $1, $2, at(@1)); }
    | KW_RETURN SEMI                                    { $$ = b.return_stmt(at(@1)); }
    | KW_EXIT SEMI                                      { $$ = b.exit_stmt(at(@1)); }
    ;

elsifs
    : %empty                                            { $$ = b.elsif_list(Sv{}, Sv{}, Sv{}); }
    | elsifs KW_ELSIF expr KW_THEN stmt_list            { $$ = b.elsif_list($1, $3, $5); }
    ;

opt_else
    : %empty                                            { $$ = Sv{}; }
    | KW_ELSE stmt_list                                 { $$ = $2; }
    ;

case_branches
    : %empty                                            { $$ = b.case_branches(Sv{}, Sv{}, Sv{}); }
    | case_branches labels COLON stmt_list              { $$ = b.case_branches($1, $2, $4); }
    ;

labels
    : label                                             { $$ = b.label_list(Sv{}, $1); }
    | labels COMMA label                                { $$ = b.label_list($1, $3); }
    ;

label
    : INTEGER                                           { $$ = b.int_label($1, false, at(@1)); }
    | MINUS INTEGER                                     { $$ = b.int_label($2, true, at(@1)); }
    | KW_TRUE                                           { $$ = b.bool_label(true); }
    | KW_FALSE                                          { $$ = b.bool_label(false); }
    ;

fb_args
    : NAME ASSIGN expr                                  { $$ = b.fb_args(Sv{}, $1, $3); }
    | fb_args COMMA NAME ASSIGN expr                    { $$ = b.fb_args($1, $3, $5); }
    ;

/* ---------------------------------------------------------------- expressions */

lvalue
    : NAME trailers                                     { $$ = b.lvalue($1, $2, at(@1)); }
    ;

trailers
    : %empty                                            { $$ = b.trailers(Sv{}, Sv{}, Sv{}); }
    | trailers DOT NAME                                 { $$ = b.trailers($1, $3, Sv{}); }
    | trailers LBRACK expr RBRACK                       { $$ = b.trailers($1, Sv{}, $3); }
    ;

/* Operator levels, loosest first; comparisons do not chain. A prefix "-" or
   NOT takes the operand of the tightest level: NOT A AND B is (NOT A) AND B. */
expr
    : expr KW_OR expr                                   { $$ = b.binary(BinaryOperator::Or, $1, $3, at(@1)); }
    | expr KW_XOR expr                                  { $$ = b.binary(BinaryOperator::Xor, $1, $3, at(@1)); }
    | expr KW_AND expr                                  { $$ = b.binary(BinaryOperator::And, $1, $3, at(@1)); }
    | expr COMPARE_OP expr                              { $$ = b.compare($1, $2, $3, at(@1)); }
    | expr PLUS expr                                    { $$ = b.binary(BinaryOperator::Add, $1, $3, at(@1)); }
    | expr MINUS expr                                   { $$ = b.binary(BinaryOperator::Sub, $1, $3, at(@1)); }
    | expr STAR expr                                    { $$ = b.binary(BinaryOperator::Mul, $1, $3, at(@1)); }
    | expr SLASH expr                                   { $$ = b.binary(BinaryOperator::Div, $1, $3, at(@1)); }
    | expr KW_MOD expr                                  { $$ = b.binary(BinaryOperator::Mod, $1, $3, at(@1)); }
    | MINUS expr %prec UNARY                            { $$ = b.unary(UnaryOperator::Neg, $2, at(@1)); }
    | KW_NOT expr %prec UNARY                           { $$ = b.unary(UnaryOperator::Not, $2, at(@1)); }
    | primary
    ;

primary
    : NUMBER                                            { $$ = b.number($1, at(@1)); }
    | STRING_LIT                                        { $$ = b.string($1); }
    | TIME_LIT                                          { $$ = b.time($1, at(@1)); }
    | DT_LIT                                            { $$ = b.date_time($1, at(@1)); }
    | KW_TRUE                                           { $$ = b.boolean(true); }
    | KW_FALSE                                          { $$ = b.boolean(false); }
    | lvalue
    | NAME LPAREN RPAREN                                { $$ = b.func_call($1, Sv{}, at(@1)); }
    | NAME LPAREN args RPAREN                           { $$ = b.func_call($1, $3, at(@1)); }
    | LPAREN expr RPAREN                                { $$ = b.paren($2, at(@1)); }
    ;

args
    : expr                                              { $$ = b.expr_list(Sv{}, $1); }
    | args COMMA expr                                   { $$ = b.expr_list($1, $3); }
    ;

%%

bool st_token_acceptable(st_pstate* ps, int token)
{
    const int state = *ps->yyssp;
    const int symbol = YYTRANSLATE(token);
    int n = yypact[state];
    if (yypact_value_is_default(n))
        return yydefact[state] != 0;
    n += symbol;
    if (n < 0 || YYLAST < n || yycheck[n] != symbol)
        return yydefact[state] != 0;
    n = yytable[n];
    return n > 0 || !yytable_value_is_error(n);
}

/* "Unexpected 'x'; expected 'A', 'B' or 'C'", the expected part only when the
   list is short enough to help. */
static int yyreport_syntax_error(const yypcontext_t* ctx, hmi::logic::detail::AstBuilder& b)
{
    enum { kMaxListed = 6 };
    yysymbol_kind_t expected[kMaxListed];
    int n = yypcontext_expected_tokens(ctx, expected, kMaxListed);
    if (n < 0) {
        n = 0;
    }
    const yysymbol_kind_t token = yypcontext_token(ctx);
    QString message = QStringLiteral("Unexpected ");
    if (token == YYSYMBOL_YYEOF) {
        message += QStringLiteral("end of input");
    } else {
        message += QStringLiteral("'") + b.lookahead_display() + QStringLiteral("'");
    }
    if (n > 0 && expected[0] != YYSYMBOL_YYEMPTY) {
        message += QStringLiteral("; expected ");
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                message += i == n - 1 ? QStringLiteral(" or ") : QStringLiteral(", ");
            }
            message += QString::fromUtf8(yysymbol_name(expected[i]));
        }
    }
    b.syntax_error(at(*yypcontext_location(ctx)), message);
    return 0;
}

static void st_error(ST_LTYPE* loc, hmi::logic::detail::AstBuilder& b, const char* msg)
{
    /* Only stack exhaustion gets here: syntax errors are reported above. */
    (void)msg;
    b.syntax_error(at(*loc), QStringLiteral("Nesting too deep (more than %1 levels)")
                             .arg(hmi::logic::kMaxNestingDepth));
}

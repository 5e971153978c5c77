/*
 * Turns Structured Text sources into syntax trees and answers lookups on the results. A standard
 * exception thrown by the parser ends up as text in the result's error field, with no tree, so one
 * bad source does not stop a list of blocks. The lookups therefore test for a tree before reading
 * it. The parameter table is built from the list of parsed blocks, in two passes over it.
 */
#include "logic/export/studio5000/parsed_source.h"

#include "logic/export/studio5000/pass_support.h"
#include "logic/st/parser.h"

namespace hmi::logic::studio5000 {

namespace {

// The parser's complaint as the warnings quote it.
QString complaint_of(const std::exception& e)
{
    const auto* pe = dynamic_cast<const ParseError*>(&e);
    return pe ? pe->text() : QString::fromUtf8(e.what());
}

}  // namespace

ParsedRoutine parse_routine_source(QStringView source, bool keep_tokens)
{
    ParsedRoutine p;
    // A plain substring search: "IsTrueNow" or a comment with the word keeps the tokens too, while
    // a source without either word skips the copy.
    keep_tokens = keep_tokens
        && (source.contains(u"TRUE", Qt::CaseInsensitive) || source.contains(u"FALSE", Qt::CaseInsensitive));
    try {
        if (keep_tokens) {
            p.ast = parse_routine(source, p.tokens);
            p.source = source.toString();
        } else {
            p.ast = parse_routine(source);
        }
    } catch (const std::exception& e) {
        p.error = complaint_of(e);
        // The parser may have filled some tokens before it threw; an empty list keeps meaning "not
        // kept".
        p.tokens.clear();
    }
    return p;
}

// The pointer leads into the routine's own tree, so it must not outlive `routine`. Names compare
// case-sensitively.
const ArrayType* declared_array(const ParsedRoutine& routine, const QString& name)
{
    if (!routine.ast)
        return nullptr;
    const RoutineAst& ast = *routine.ast;
    for (const auto* decls : {&ast.var_input, &ast.var_output, &ast.var_local, &ast.var_inout}) {
        for (const VarDecl& d : *decls) {
            if (d.name == name)
                return node_cast<ArrayType>(d.type_spec);
        }
    }
    return nullptr;
}

QString soft_plc_block_name(const ParsedFunctionBlock& function_block)
{
    return function_block.ast ? function_block.ast->name : function_block.name;
}

ParsedFunctionBlock parse_function_block_record(const Value& function_block)
{
    return parse_function_block_record(detail::text_field(function_block, u"name"),
                                       detail::text_field(function_block, u"source"));
}

ParsedFunctionBlock parse_function_block_record(const QString& name, const QString& source)
{
    ParsedFunctionBlock p;
    p.name = name;
    p.source = source;
    try {
        p.ast = parse_function_block(p.source);
    } catch (const std::exception& e) {
        p.error = complaint_of(e);
    }
    return p;
}

std::vector<ParsedFunctionBlock> parse_function_block_records(const List& function_blocks)
{
    std::vector<ParsedFunctionBlock> out;
    out.reserve(static_cast<std::size_t>(function_blocks.size()));
    for (const Value& fb : function_blocks)
        out.push_back(parse_function_block_record(fb));
    return out;
}

FbParameterTable fb_parameter_table(const std::vector<ParsedFunctionBlock>& function_blocks)
{
    FbParameterTable table;
    for (const ParsedFunctionBlock& fb : function_blocks) {
        // The first record decides even when it did not parse: a later one of the same name that
        // does parse is passed over.
        if (table.contains(fb.name))
            continue;
        if (!fb.ast) {
            // An empty optional means unknown parameters, unlike a parsed block that declares
            // none, which gets two empty lists.
            table.insert(fb.name, std::nullopt);
            continue;
        }
        FbParameters p;
        for (const VarDecl& d : fb.ast->var_input)
            p.inputs.append(d.name);
        for (const VarDecl& d : fb.ast->var_output)
            p.outputs.append(d.name);
        table.insert(fb.name, std::move(p));
    }
    // Runs only once every record name is in, so a record's own name wins: with records "Valve
    // Ctl" (source name Valve_Ctl) and "Valve_Ctl", the key "Valve_Ctl" stays with the second.
    for (const ParsedFunctionBlock& fb : function_blocks) {
        if (!table.contains(soft_plc_block_name(fb)))
            table.insert(soft_plc_block_name(fb), table.value(fb.name));
    }
    return table;
}

}  // namespace hmi::logic::studio5000

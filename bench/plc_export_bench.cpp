// The Studio 5000 export of a large project, generated at run time: 20,000
// tags in 1,000 dotted groups (ten scalar members with starting values and
// one ten-element array each), 300 Structured Text routines of 40 bindings
// each and 30 function blocks. Rows, from one process and interleaved rounds:
//   - the whole document (build_l5x_document: inference, every routine
//     translated, add-on instructions, tags, document text), with the alias
//     lookups answered by the index built once per export and by walking the
//     tag lists for every binding. Every routine declares the same Io0-Io39
//     and binds them to tags of its own; as all routines share one variable
//     scope, that is one variable a name, each of 300 bindings but the last
//     overridden, with a warning a name listing them all;
//   - the same document where each routine binds names of its own
//     (Io<routine>_<k>), as a project under one scope is written: the same
//     tags, bindings and code otherwise; and that one again with the
//     routines and the tags doubled (each pass linear: about 2x);
//   - its tag and data-type part alone (build_controller_data);
//   - the project JSON writer (json_dump_compact) over the same tag list,
//     the baseline; the goal is the tag part within 3x of it;
//   - the TIA Portal SCL export of the same project (build_scl_source), of
//     the project whose routines bind names of their own, and of both with
//     the routines and the tags doubled (each pass linear: about 2x), and
//     its tag part alone (inference, SCL names, TYPE blocks and the tag data
//     block; the inference with the SCL names as a row of its own), the
//     same 3x goal against the same baseline;
//   - the leftover TIME literal pass over one body of 5,000 literals;
//   - one long routine alone, of 5,000 and 20,000 lines of EXPT, SCALE,
//     CONCAT and DELETE calls, through both exports, and one of 2,500 and
//     10,000 SCALEs that write one destination through the L5X export
//     (each pass linear: about 4x per 4x);
//   - the bare TRUE/FALSE literal pass alone (simplify_bool_literals) over a
//     body of 2,000 and 8,000 literal IF blocks among plain statements (and
//     handed the tokens of the body, as the export hands it), and the L5X
//     export of one routine of 2,000 and 8,000 of them (linear: about 4x);
//   - one statement holding 20,000 and 80,000 block comments between its
//     tokens, and 5,000 and 20,000 statements on one line each with a
//     comment before its ";", through both exports (the comments are taken
//     out of each statement and follow its ";": linear, about 4x per 4x);
//   - one routine of 5,000 and 20,000 timer call-and-read pairs (a TON each,
//     called and read on its line) through the L5X export (linear: about 4x
//     per 4x; the goal is 20,000 pairs well under a second), and the same
//     timers over three routines: one declaring and calling them, one
//     reading them, one as long naming none (linear too).
// Medians with the fastest and slowest round, and ratios of the medians.
// An argument N multiplies the groups (so the tags) by N; the whole-document
// rows then stay out, the tag parts being what grows with the tags. A second
// argument keeps the baseline and the rows whose name holds it, a third
// sets the rounds (one row once, under a profiler).
#include "bench_timing.h"
#include "core/json.h"
#include "logic/export/studio5000/bool_simplify.h"
#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/tia/scl_export.h"
#include "logic/export/tia/scl_rewrites.h"
#include "logic/export/tia/scl_sanitize.h"
#include "logic/export/tia/scl_tag_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace hmi;
using namespace hmi::logic::studio5000;
namespace tia = hmi::logic::tia;
using hmi::bench::Clock;
using hmi::bench::ms_since;

namespace {

constexpr int kBaseGroups = 1000;
int kGroups = kBaseGroups;
constexpr int kRoutines = 300;
constexpr int kBindings = 40;
constexpr int kFunctionBlocks = 30;
constexpr int kRounds = 7;
constexpr int kTimeLiterals = 5000;

List make_tags(int groups)
{
    List tags;
    const char* types[] = {"DINT", "REAL", "BOOL", "INT", "DINT"};
    for (int g = 0; g < groups; ++g) {
        const QString group = QStringLiteral("PLC:Station%1.").arg(g);
        for (int m = 0; m < 10; ++m)
            tags.append(Dict{{QStringLiteral("name"), group + QStringLiteral("Value%1").arg(m)},
                             {QStringLiteral("data_type"), QString::fromLatin1(types[m % 5])},
                             {QStringLiteral("initial_value"), QString::number(g + m) + QStringLiteral(".0")},
                             {QStringLiteral("description"), QStringLiteral("Station value")}});
        for (int i = 0; i < 10; ++i)
            tags.append(Dict{{QStringLiteral("name"), group + QStringLiteral("Hist[%1]").arg(i)},
                             {QStringLiteral("data_type"), QStringLiteral("REAL")},
                             {QStringLiteral("array_dim"), 10}});
    }
    return tags;
}

// `own_names`: each routine's variables carry its number, none shared.
// `times`: the routines and the tag groups multiplied.
Value make_project(bool own_names, int times = 1)
{
    const int groups = kGroups * times;
    List fbs;
    for (int f = 0; f < kFunctionBlocks; ++f)
        fbs.append(Dict{{QStringLiteral("name"), QStringLiteral("Block%1").arg(f)},
                        {QStringLiteral("source"),
                         QStringLiteral("FUNCTION_BLOCK Block%1\nVAR_INPUT\n  Enable : BOOL;\n  Limit : DINT;\nEND_VAR\n"
                                        "VAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nVAR\n  Count : DINT;\nEND_VAR\n"
                                        "IF Enable THEN\n  Count := Count + 1;\nEND_IF;\nQ := Count > Limit;\n"
                                        "END_FUNCTION_BLOCK\n")
                             .arg(f)}});
    List routines;
    for (int r = 0; r < kRoutines * times; ++r) {
        QString decls = QStringLiteral("VAR_IN_OUT\n");
        QString body;
        Dict bindings;
        const auto io = [&](int b) {
            return own_names ? QStringLiteral("Io%1_%2").arg(r).arg(b) : QStringLiteral("Io%1").arg(b);
        };
        for (int b = 0; b < kBindings; ++b) {
            const QString local = io(b);
            decls += QStringLiteral("  %1 : DINT;\n").arg(local);
            const int g = (r * kBindings + b) % groups;
            // One binding in eight points at a tag the export does not write.
            const QString target = b % 8 == 7 ? QStringLiteral("PLC:Gone%1_%2").arg(r).arg(b)
                                              : QStringLiteral("PLC:Station%1.Value%2").arg(g).arg(b % 10);
            bindings.set(local, target);
            body += QStringLiteral("%1 := %1 + %2;\n").arg(local).arg(b);
        }
        decls += QStringLiteral("END_VAR\nVAR\n  Unit : Block%1;\n  Total : DINT := 0;\nEND_VAR\n").arg(r % kFunctionBlocks);
        body += QStringLiteral("Unit(Enable := %1 > 0, Limit := %2);\nTotal := Total + 1;\n").arg(io(0), io(1));
        routines.append(Dict{{QStringLiteral("routine_id"), QStringLiteral("r%1").arg(r)},
                             {QStringLiteral("name"), QStringLiteral("Routine%1").arg(r)},
                             {QStringLiteral("is_main"), r == 0},
                             {QStringLiteral("source"), decls + body},
                             {QStringLiteral("var_bindings"), bindings}});
    }
    return Dict{{QStringLiteral("tags"), make_tags(groups)},
                {QStringLiteral("logic_routines"), routines},
                {QStringLiteral("logic_function_blocks"), fbs}};
}

// A project of one routine of `lines` statements: the four calls the
// exports rewrite in turn, or (`one_destination`) SCALEs that all write Y.
Value long_routine_project(int lines, bool one_destination)
{
    static const char* const calls[] = {"X := EXPT(A, 2);", "Y := SCALE(A, 0, 10, 0, 100);", "S := CONCAT(S1, S2);",
                                        "S := DELETE(S1, 2, 1);"};
    QString source = QStringLiteral("VAR\n  A : REAL;\n  X : REAL;\n  Y : REAL;\n  S : STRING;\n  S1 : STRING;\n"
                                    "  S2 : STRING;\nEND_VAR\n");
    source.reserve(source.size() + lines * 32);
    for (int i = 0; i < lines; ++i)
        source += QString::fromLatin1(one_destination ? calls[1] : calls[i % 4]) + u'\n';
    List routines;
    routines.append(Dict{{QStringLiteral("name"), QStringLiteral("Main")}, {QStringLiteral("is_main"), Value(true)},
                         {QStringLiteral("source"), source}});
    List tags;
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("PLC:Run")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}});
    return Dict{{QStringLiteral("tags"), tags}, {QStringLiteral("logic_routines"), routines}};
}

// A project of one routine whose one statement holds `comments` block
// comments, one after each operand ("X := A (*c*) + A (*c*) ..."), or
// (`one_line`) of `comments` statements on one line, each with a comment
// before its ";".
Value commented_project(int comments, bool one_line)
{
    QString source = QStringLiteral("VAR\n  A : DINT;\n  X : DINT;\nEND_VAR\n");
    source.reserve(source.size() + comments * 16);
    if (one_line) {
        for (int i = 0; i < comments; ++i)
            source += QStringLiteral("X := A (*c*); ");
    } else {
        source += QStringLiteral("X := A");
        for (int i = 0; i < comments; ++i)
            source += QStringLiteral(" (*c*) + A");
        source += u';';
    }
    source += u'\n';
    List routines;
    routines.append(Dict{{QStringLiteral("name"), QStringLiteral("Main")}, {QStringLiteral("is_main"), Value(true)},
                         {QStringLiteral("source"), source}});
    List tags;
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("PLC:Run")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}});
    return Dict{{QStringLiteral("tags"), tags}, {QStringLiteral("logic_routines"), routines}};
}

// A routine body of `blocks` IFs on a bare literal, of the kinds the
// literal pass takes out (IF (TRUE), IF (FALSE) ... ELSE, an AND (TRUE) in
// a condition, a nested IF (TRUE)), each among plain statements.
QString literal_if_body(int blocks)
{
    static const char* const kinds[] = {
        "IF (TRUE) THEN\n    X := X + 1;\nEND_IF;\n",
        "IF (FALSE) THEN\n    X := 0;\nELSE\n    Y := Y + 1;\nEND_IF;\n",
        "IF Run AND (TRUE) THEN\n    X := X + 2;\nEND_IF;\n",
        "IF X > 5 THEN\n    IF (TRUE) THEN\n        Y := 0;\n    END_IF;\nEND_IF;\n",
    };
    QString body;
    body.reserve(blocks * 64);
    for (int i = 0; i < blocks; ++i)
        body += QString::fromLatin1(kinds[i % 4]) + QStringLiteral("Z := Z + %1;\n").arg(i % 7);
    return body;
}

Value literal_if_project(int blocks)
{
    const QString source = QStringLiteral("VAR\n  X : DINT;\n  Y : DINT;\n  Z : DINT;\n  Run : BOOL;\nEND_VAR\n")
        + literal_if_body(blocks);
    List routines;
    routines.append(Dict{{QStringLiteral("name"), QStringLiteral("Main")}, {QStringLiteral("is_main"), Value(true)},
                         {QStringLiteral("source"), source}});
    List tags;
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("PLC:Run")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}});
    return Dict{{QStringLiteral("tags"), tags}, {QStringLiteral("logic_routines"), routines}};
}

// A project of one routine of `pairs` timers, each called and read on a
// line of its own: "T<k>(IN := Run, PT := T#500MS); Done := T<k>.Q;".
Value timer_pairs_project(int pairs)
{
    QString decls = QStringLiteral("VAR\n  Run : BOOL;\n  Done : BOOL;\n");
    QString code;
    decls.reserve(pairs * 16);
    code.reserve(pairs * 48);
    for (int i = 0; i < pairs; ++i) {
        const QString t = QStringLiteral("T") + QString::number(i);
        decls += QStringLiteral("  ") + t + QStringLiteral(" : TON;\n");
        code += t + QStringLiteral("(IN := Run, PT := T#500MS); Done := ") + t + QStringLiteral(".Q;\n");
    }
    List routines;
    routines.append(Dict{{QStringLiteral("name"), QStringLiteral("Main")}, {QStringLiteral("is_main"), Value(true)},
                         {QStringLiteral("source"), decls + QStringLiteral("END_VAR\n") + code}});
    List tags;
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("PLC:Run")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}});
    return Dict{{QStringLiteral("tags"), tags}, {QStringLiteral("logic_routines"), routines}};
}

// The same timers over three routines: Main declares and calls them,
// "Reads" reads each (without declaring it), and "Plain", as long, names
// none of them.
Value timer_pairs_split_project(int pairs)
{
    QString decls = QStringLiteral("VAR\n  Run : BOOL;\n");
    QString calls;
    QString reads = QStringLiteral("VAR\n  Done : BOOL;\nEND_VAR\n");
    QString plain = QStringLiteral("VAR\n  Count : DINT;\nEND_VAR\n");
    decls.reserve(pairs * 16);
    calls.reserve(pairs * 40);
    reads.reserve(pairs * 20);
    plain.reserve(pairs * 24);
    for (int i = 0; i < pairs; ++i) {
        const QString t = QStringLiteral("T") + QString::number(i);
        decls += QStringLiteral("  ") + t + QStringLiteral(" : TON;\n");
        calls += t + QStringLiteral("(IN := Run, PT := T#500MS);\n");
        reads += QStringLiteral("Done := ") + t + QStringLiteral(".Q;\n");
        plain += QStringLiteral("Count := Count + ") + QString::number(i % 7) + QStringLiteral(";\n");
    }
    List routines;
    routines.append(Dict{{QStringLiteral("name"), QStringLiteral("Main")}, {QStringLiteral("is_main"), Value(true)},
                         {QStringLiteral("source"), decls + QStringLiteral("END_VAR\n") + calls
                                                        + QStringLiteral("CALL Reads;\nCALL Plain;\n")}});
    routines.append(Dict{{QStringLiteral("name"), QStringLiteral("Reads")}, {QStringLiteral("source"), reads}});
    routines.append(Dict{{QStringLiteral("name"), QStringLiteral("Plain")}, {QStringLiteral("source"), plain}});
    List tags;
    tags.append(Dict{{QStringLiteral("name"), QStringLiteral("PLC:Run")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}});
    return Dict{{QStringLiteral("tags"), tags}, {QStringLiteral("logic_routines"), routines}};
}

struct Row {
    const char* name;
    std::function<qsizetype()> run;
    std::vector<double> ms;
    qsizetype size = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    kGroups = kBaseGroups * scale;
    const Value project = make_project(false);
    const Value own_project = make_project(true);
    const Value project_x2 = scale == 1 ? make_project(false, 2) : Value();
    const Value own_project_x2 = scale == 1 ? make_project(true, 2) : Value();
    const List tags = project.as_dict().get(u"tags").as_list();
    const Value tags_doc = Dict{{QStringLiteral("tags"), tags}};
    L5xExportOptions indexed;
    indexed.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    L5xExportOptions walked = indexed;
    walked.index_alias_targets = false;
    std::vector<Row> rows;
    rows.push_back({"json_dump_compact(tags) [baseline]", [&] { return json_dump_compact(tags_doc).size(); }, {}});
    rows.push_back({"build_controller_data (tags, types)", [&] {
                        QStringList w;
                        const ControllerData d = build_controller_data(tags, QStringLiteral("PLC"), QString(), w);
                        return d.data_types_block.size() + d.tags_block.size();
                    }, {}});
    rows.push_back({"  of which infer_udts", [&] {
                        QStringList w;
                        return qsizetype(infer_udts(tags, QStringLiteral("PLC"), w).udts.size());
                    }, {}});
    if (scale == 1) {
        rows.push_back(
            {"build_l5x_document, alias index", [&] { return build_l5x_document(project, indexed).text.size(); }, {}});
        rows.push_back(
            {"build_l5x_document, lists walked", [&] { return build_l5x_document(project, walked).text.size(); }, {}});
        rows.push_back({"build_l5x_document, own names, index",
                        [&] { return build_l5x_document(own_project, indexed).text.size(); }, {}});
        rows.push_back({"build_l5x_document, own names, walked",
                        [&] { return build_l5x_document(own_project, walked).text.size(); }, {}});
    }
    if (scale == 1)
        rows.push_back({"build_l5x_document, own names, x2, index",
                        [&] { return build_l5x_document(own_project_x2, indexed).text.size(); }, {}});
    rows.push_back({"SCL tag part (types, tag data block)", [&] {
                        QStringList w;
                        InferredTypes inferred = infer_udts(tags, QStringLiteral("PLC"), w);
                        const tia::SanitizedNames names = tia::sanitize_project_names(
                            std::move(inferred.udts), std::move(inferred.flat_tags), w);
                        qsizetype n = 0;
                        for (const auto& [group, members] : names.udts)
                            n += tia::build_type_block(group, members, w).size();
                        return n + tia::build_hmi_tags_db(names.udts, names.flat_tags, QStringLiteral("HMI_Tags"), w).size();
                    }, {}});
    rows.push_back({"  of which infer + sanitize_project_names", [&] {
                        QStringList w;
                        InferredTypes inferred = infer_udts(tags, QStringLiteral("PLC"), w);
                        return qsizetype(tia::sanitize_project_names(std::move(inferred.udts),
                                                                     std::move(inferred.flat_tags), w)
                                             .udts.size());
                    }, {}});
    if (scale == 1) {
        rows.push_back(
            {"build_scl_source (whole SCL export)", [&] { return tia::build_scl_source(project).text.size(); }, {}});
        rows.push_back({"build_scl_source, x2 routines and tags",
                        [&] { return tia::build_scl_source(project_x2).text.size(); }, {}});
        rows.push_back(
            {"build_scl_source, own names", [&] { return tia::build_scl_source(own_project).text.size(); }, {}});
        rows.push_back({"build_scl_source, own names, x2", [&] { return tia::build_scl_source(own_project_x2).text.size(); },
                        {}});
    }
    // One long routine body of TIME literals, each not a PT argument.
    QString literal_body;
    for (int i = 0; i < kTimeLiterals; ++i)
        literal_body += QStringLiteral("#Step_%1 := T#%1MS;\n").arg(i);
    rows.push_back({"strip_leftover_time_literals (5,000)", [&] {
                        QStringList w;
                        return tia::strip_leftover_time_literals(literal_body, QStringLiteral("R"), w).size();
                    }, {}});
    const Value calls_1 = long_routine_project(5000, false);
    const Value calls_4 = long_routine_project(20000, false);
    const Value scales_1 = long_routine_project(2500, true);
    const Value scales_4 = long_routine_project(10000, true);
    rows.push_back({"one routine, 5,000 calls, L5X", [&] { return build_l5x_document(calls_1, indexed).text.size(); }, {}});
    rows.push_back({"one routine, 20,000 calls, L5X", [&] { return build_l5x_document(calls_4, indexed).text.size(); }, {}});
    rows.push_back({"one routine, 5,000 calls, SCL", [&] { return tia::build_scl_source(calls_1).text.size(); }, {}});
    rows.push_back({"one routine, 20,000 calls, SCL", [&] { return tia::build_scl_source(calls_4).text.size(); }, {}});
    rows.push_back({"2,500 SCALEs to one tag, L5X", [&] { return build_l5x_document(scales_1, indexed).text.size(); }, {}});
    rows.push_back({"10,000 SCALEs to one tag, L5X", [&] { return build_l5x_document(scales_4, indexed).text.size(); }, {}});
    const QString literal_if_text = literal_if_body(2000);
    rows.push_back({"literal pass alone, 2,000 literal IFs", [&] {
                        QStringList w;
                        return simplify_bool_literals(literal_if_text, QStringLiteral("Main"), w).size();
                    }, {}});
    const QString literal_if_text_4 = literal_if_body(8000);
    rows.push_back({"literal pass alone, 8,000 literal IFs", [&] {
                        QStringList w;
                        return simplify_bool_literals(literal_if_text_4, QStringLiteral("Main"), w).size();
                    }, {}});
    // The same pass handed the body's tokens, as the export hands it those
    // of the routine's one parse.
    const std::vector<logic::SourceToken> literal_if_tokens =
        logic::source_tokens(literal_if_text_4, logic::SourceUnit::Routine);
    rows.push_back({"literal pass, tokens given, 8,000 IFs", [&] {
                        QStringList w;
                        return simplify_bool_literals(literal_if_text_4, literal_if_tokens, QStringLiteral("Main"), w).size();
                    }, {}});
    const Value literal_ifs_1 = literal_if_project(2000);
    const Value literal_ifs_4 = literal_if_project(8000);
    rows.push_back({"one routine, 2,000 literal IFs, L5X", [&] { return build_l5x_document(literal_ifs_1, indexed).text.size(); }, {}});
    rows.push_back({"one routine, 8,000 literal IFs, L5X", [&] { return build_l5x_document(literal_ifs_4, indexed).text.size(); }, {}});
    const Value comments_1 = commented_project(20000, false);
    const Value comments_4 = commented_project(80000, false);
    const Value line_1 = commented_project(5000, true);
    const Value line_4 = commented_project(20000, true);
    rows.push_back({"one statement, 20,000 comments, L5X", [&] { return build_l5x_document(comments_1, indexed).text.size(); }, {}});
    rows.push_back({"one statement, 80,000 comments, L5X", [&] { return build_l5x_document(comments_4, indexed).text.size(); }, {}});
    rows.push_back({"one statement, 20,000 comments, SCL", [&] { return tia::build_scl_source(comments_1).text.size(); }, {}});
    rows.push_back({"one statement, 80,000 comments, SCL", [&] { return tia::build_scl_source(comments_4).text.size(); }, {}});
    rows.push_back({"5,000 statements on a line, L5X", [&] { return build_l5x_document(line_1, indexed).text.size(); }, {}});
    rows.push_back({"20,000 statements on a line, L5X", [&] { return build_l5x_document(line_4, indexed).text.size(); }, {}});
    rows.push_back({"5,000 statements on a line, SCL", [&] { return tia::build_scl_source(line_1).text.size(); }, {}});
    rows.push_back({"20,000 statements on a line, SCL", [&] { return tia::build_scl_source(line_4).text.size(); }, {}});
    const Value timers_1 = timer_pairs_project(5000);
    const Value timers_4 = timer_pairs_project(20000);
    rows.push_back({"one routine, 5,000 timer pairs, L5X", [&] { return build_l5x_document(timers_1, indexed).text.size(); }, {}});
    rows.push_back({"one routine, 20,000 timer pairs, L5X", [&] { return build_l5x_document(timers_4, indexed).text.size(); }, {}});
    const Value split_1 = timer_pairs_split_project(5000);
    const Value split_4 = timer_pairs_split_project(20000);
    rows.push_back({"3 routines, 5,000 timer pairs, L5X", [&] { return build_l5x_document(split_1, indexed).text.size(); }, {}});
    rows.push_back({"3 routines, 20,000 timer pairs, L5X", [&] { return build_l5x_document(split_4, indexed).text.size(); }, {}});
    if (argc > 2) {
        const QString only = QString::fromLocal8Bit(argv[2]);
        rows.erase(std::remove_if(rows.begin() + 1, rows.end(),
                                  [&](const Row& row) { return !QString::fromLatin1(row.name).contains(only); }),
                   rows.end());
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : kRounds;
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            const auto t0 = Clock::now();
            row.size = row.run();
            row.ms.push_back(ms_since(t0));
            bench::clobber(&row.size);
        }
    }
    if (scale == 1 && argc <= 2
        && (build_l5x_document(project, indexed).text != build_l5x_document(project, walked).text
            || build_l5x_document(own_project, indexed).text != build_l5x_document(own_project, walked).text)) {
        std::fprintf(stderr, "the two lookups disagree\n");
        return 1;
    }
    std::printf("%d tags in %d groups, %d routines x %d bindings, %d function blocks; %d rounds, medians "
                "(fastest..slowest) in ms\n",
                int(tags.size()), kGroups, kRoutines, kBindings, kFunctionBlocks, rounds);
    const double base = bench::spread(rows[0].ms).median;
    for (const Row& row : rows) {
        const bench::Spread s = bench::spread(row.ms);
        std::printf("  %-40s %9.1f (%7.1f..%7.1f)  x%5.2f of baseline  %8.1f kB out\n", row.name, s.median, s.lo, s.hi,
                    s.median / base, row.size / 1024.0);
    }
    const auto median_of = [&](const char* name) {
        for (const Row& row : rows) {
            if (std::strcmp(row.name, name) == 0)
                return bench::spread(row.ms).median;
        }
        return 0.0;
    };
    const auto ratio = [&](const char* what, const char* small, const char* large) {
        if (median_of(small) > 0 && median_of(large) > 0)
            std::printf("  %s: x%.2f\n", what, median_of(large) / median_of(small));
    };
    ratio("one routine, 4x its lines, L5X", "one routine, 5,000 calls, L5X", "one routine, 20,000 calls, L5X");
    ratio("one routine, 4x its lines, SCL", "one routine, 5,000 calls, SCL", "one routine, 20,000 calls, SCL");
    ratio("4x literal IFs, the pass alone", "literal pass alone, 2,000 literal IFs", "literal pass alone, 8,000 literal IFs");
    ratio("4x literal IFs, L5X", "one routine, 2,000 literal IFs, L5X", "one routine, 8,000 literal IFs, L5X");
    ratio("4x SCALEs to one tag, L5X", "2,500 SCALEs to one tag, L5X", "10,000 SCALEs to one tag, L5X");
    ratio("4x comments in one statement, L5X", "one statement, 20,000 comments, L5X", "one statement, 80,000 comments, L5X");
    ratio("4x comments in one statement, SCL", "one statement, 20,000 comments, SCL", "one statement, 80,000 comments, SCL");
    ratio("4x statements on a line, L5X", "5,000 statements on a line, L5X", "20,000 statements on a line, L5X");
    ratio("4x statements on a line, SCL", "5,000 statements on a line, SCL", "20,000 statements on a line, SCL");
    ratio("4x timer pairs, L5X", "one routine, 5,000 timer pairs, L5X", "one routine, 20,000 timer pairs, L5X");
    ratio("4x timer pairs over 3 routines, L5X", "3 routines, 5,000 timer pairs, L5X", "3 routines, 20,000 timer pairs, L5X");
    if (scale == 1 && argc <= 2) {
        std::printf("  alias index speed-up on the whole document: x%.2f\n",
                    median_of("build_l5x_document, lists walked") / median_of("build_l5x_document, alias index"));
        std::printf("  routines and tags doubled: L5X own names x%.2f, SCL x%.2f, SCL own names x%.2f\n",
                    median_of("build_l5x_document, own names, x2, index")
                        / median_of("build_l5x_document, own names, index"),
                    median_of("build_scl_source, x2 routines and tags")
                        / median_of("build_scl_source (whole SCL export)"),
                    median_of("build_scl_source, own names, x2") / median_of("build_scl_source, own names"));
    }
    return 0;
}

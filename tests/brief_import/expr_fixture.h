// A small brief for the expression tests and the Structured Text front end
// that every structured result must pass.
#pragma once

#include "brief_import/brief_context.h"
#include "brief_import/expr_tokens.h"
#include "core/value.h"
#include "logic/st/parser.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace hmi::brief::test {

using namespace Qt::Literals::StringLiterals;

inline Dict row(std::initializer_list<Dict::Entry> entries)
{
    return Dict(entries);
}

// BOOL tags A, B, C, a DINT T, a REAL Speed; the input Start_PB, the output
// Pump_Run, an actuator Clamp whose side A has Output and Feedback cells and
// whose side B has a Feedback cell only; the sequence Fill.
inline Dict expr_brief()
{
    return Dict{
        {u"tags"_s, Dict{{u"case_style"_s, u"Title_Snake"_s},
                         {u"tags"_s, List{row({{u"name"_s, u"A"_s}}), row({{u"name"_s, u"B"_s}}),
                                          row({{u"name"_s, u"C"_s}}),
                                          row({{u"name"_s, u"T"_s}, {u"data_type"_s, u"DINT"_s}}),
                                          row({{u"name"_s, u"Speed"_s}, {u"data_type"_s, u"REAL"_s}})}}}},
        {u"io"_s, Dict{{u"io_list"_s,
                        List{row({{u"kind"_s, u"DI"_s}, {u"tag"_s, u"Start PB"_s}}),
                             row({{u"kind"_s, u"DO"_s}, {u"tag"_s, u"Pump run"_s}}),
                             row({{u"kind"_s, u"DO"_s}, {u"tag"_s, u"Clamp close"_s}}),
                             row({{u"kind"_s, u"DI"_s}, {u"tag"_s, u"Clamp closed"_s}}),
                             row({{u"kind"_s, u"DI"_s}, {u"tag"_s, u"Clamp open"_s}})}}}},
        {u"actuators"_s, Dict{{u"items"_s, List{row({{u"name"_s, u"Clamp"_s},
                                                     {u"out_a"_s, u"Clamp_Close"_s},
                                                     {u"fb_a"_s, u"clamp_closed"_s},
                                                     {u"fb_b"_s, u"INPUTS.Clamp_Open"_s}})}}}},
        {u"sequences"_s,
         Dict{{u"items"_s, List{row({{u"name"_s, u"Fill"_s}, {u"steps"_s, List{row({{u"name"_s, u"Open valve"_s}})}}})}}}},
    };
}

// The error of the Structured Text parser for a routine, or empty.
inline QString st_error(const QString& source)
{
    try {
        (void)logic::parse_routine(source);
    } catch (const logic::ParseError& e) {
        return e.text();
    }
    return {};
}
// A condition as the test of an IF statement.
inline QString if_error(const QString& condition)
{
    return st_error(u"IF "_s + condition + u" THEN\n    Probe := 1;\nEND_IF;\n"_s);
}
// An action row as an assignment.
inline QString assign_error(const Dict& action_row)
{
    return st_error(action_row.get(u"tag1").as_string() + u" := "_s + action_row.get(u"tag2").as_string() + u";\n"_s);
}

// A fixture that parses texts with `Parse` against the context of
// expr_brief(); a text must give a verdict.
template <std::optional<Result> (*Parse)(const QString&, const TagContext&)>
class VerdictTest : public ::testing::Test {
protected:
    Result parse(const QString& text)
    {
        std::optional<Result> r = Parse(text, ctx);
        EXPECT_TRUE(r) << text.toStdString();
        return r ? *r : Result();
    }
    TagContext ctx = build_context(expr_brief());
};

inline QStringList strings(const List& l)
{
    QStringList out;
    for (const Value& v : l)
        out << (v.is_string() ? v.as_string() : v.repr());
    return out;
}

}  // namespace hmi::brief::test

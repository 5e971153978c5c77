/*
 * Checks the pass that turns a CASE with one branch per array element into a single statement
 * indexed by the selector. Generators build the alias list, the CASE text and the guarded result;
 * the first table then compares the new body, the aliases still needed and the warnings. The
 * second test breaks the pattern in one detail at a time, first in the text and then in the alias
 * targets, and wants the body back unchanged without a warning.
 */
#include "logic/export/studio5000/dispatch_collapse.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The two counts are independent: a block can collapse while all of its aliases are still used
// elsewhere, which gives 1 and 0.
QString collapsed(int n, int removed)
{
    return q("Routine 'R': ") + QString::number(n)
        + q(" indirect array-element CASE dispatch(es) collapsed into native Rockwell array indexing "
            "(e.g. 'Group.Member[Idx] := X;') -- Studio 5000 supports a runtime-variable array index "
            "directly, unlike this app's own ST dialect, which avoids it for its own reasons (see "
            "sequence_codegen's module docstring). ")
        + QString::number(removed) + q(" now-unused per-element alias tag(s) were removed.");
}

// Pairs a local name with the element it stands for: elems("Group.Member", 2) gives Elem0 for
// Group.Member[0] and Elem1 for Group.Member[1].
AliasTags elems(const char* base, int n, const char* prefix = "Elem")
{
    AliasTags a;
    for (int i = 0; i < n; ++i)
        a.emplace_back(q(prefix) + QString::number(i), q(base) + u'[' + QString::number(i) + u']');
    return a;
}

QString five(const char* rhs = "X")
{
    // Labels run from 0 to 4 without a gap and match the alias numbers. There is no break after
    // END_CASE, so callers add their own before more text.
    QString s = q("  CASE Test_ID OF\n");
    for (int i = 0; i < 5; ++i)
        s += q("    ") + QString::number(i) + q(": Elem") + QString::number(i) + q(" := ") + q(rhs) + q(";\n");
    return s + q("  END_CASE;");
}

// The collapsed statement behind its range guard.
QString guarded(const char* indent, const char* sel, int n, const char* stmt)
{
    // A CASE without ELSE does nothing for a selector that has no label. The guard keeps that:
    // with n = 5 the statement runs for 0 to 4 only, and no other value reaches the array index.
    return q(indent) + q("IF (") + q(sel) + q(" >= 0) AND (") + q(sel) + q(" < ") + QString::number(n)
        + q(") THEN\n") + q(indent) + q("    ") + q(stmt) + q("\n") + q(indent) + q("END_IF;");
}

}  // namespace

TEST(DispatchCollapse, Table)
{
    // Member has five elements, as many as the labels in five(), while Wide has ten and serves as
    // the target that five labels cannot cover.
    const UdtGroups udts = {{q("Group"), {{q("Member"), q("DINT"), 5, {}}, {q("Wide"), q("DINT"), 10, {}}}}};
    const std::vector<FlatTag> flat = {{q("Test_Value"), q("DINT"), 5, {}}};
    const AliasTags group = elems("Group.Member", 5);
    // The answer wanted when a block that uses all five aliases stays in the text.
    QSet<QString> all_five;
    for (const auto& a : group)
        all_five.insert(a.first);
    // Labels may come in any order, and a statement may stand on the line below its label. Two
    // branches on the five-element Member are not enough, so that block stays and both aliases
    // stay needed. A CRLF body comes back with LF breaks and no final break.
    const struct {
        QString body;
        AliasTags aliases;
        QString want;
        QSet<QString> needed;
        QStringList warnings;
    } cases[] = {
        {five() + q("\r\nY := 1;\r\n"), group, guarded("  ", "Test_ID", 5, "Group.Member[Test_ID] := X;") + q("\nY := 1;"), {}, {collapsed(1, 5)}},
        {five(), elems("Test_Value", 5), guarded("  ", "Test_ID", 5, "Test_Value[Test_ID] := X;"), {}, {collapsed(1, 5)}},
        {q("CASE I OF\n0: COP(Src,Elem0,1);\n1: COP(Src,Elem1,1);\nEND_CASE;"), elems("Group.Member", 2),
         q("CASE I OF\n0: COP(Src,Elem0,1);\n1: COP(Src,Elem1,1);\nEND_CASE;"), {q("Elem0"), q("Elem1")}, {}},
        {q("CASE I OF\n1:\n  Elem1 := X;\n0: Elem0 := X;\n2: Elem2 := X;\n3: Elem3 := X;\n4: Elem4 := X;\nEND_CASE;"),
         group, guarded("", "I", 5, "Group.Member[I] := X;"), {}, {collapsed(1, 5)}},
        {q("CASE I OF\n0: COP(Src,Elem0,1);\n1: COP(Src,Elem1,1);\n2: COP(Src,Elem2,1);\n3: COP(Src,Elem3,1);\n"
           "4: COP(Src,Elem4,1);\nEND_CASE;"),
         group, guarded("", "I", 5, "COP(Src,Group.Member[I],1);"), {}, {collapsed(1, 5)}},
        // An absorbed alias still used elsewhere stays needed.
        {five() + q("\nZ := Elem2;"), group, guarded("  ", "Test_ID", 5, "Group.Member[Test_ID] := X;") + q("\nZ := Elem2;"), {q("Elem2")},
         {collapsed(1, 4)}},
        // A block given up on leaves the next one to collapse on its own.
        {QString(five()).replace(q("END_CASE;"), q("END_CASE; // x")) + q("\n") + five(), group,
         QString(five()).replace(q("END_CASE;"), q("END_CASE; // x")) + q("\n")
             + guarded("  ", "Test_ID", 5, "Group.Member[Test_ID] := X;"),
         all_five, {collapsed(1, 0)}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        const DispatchResult r = collapse_indirect_array_dispatch(c.body, c.aliases, udts, flat, q("R"), warnings);
        EXPECT_EQ(r.body, c.want) << c.body.toStdString();
        EXPECT_EQ(r.needed_aliases, c.needed) << c.body.toStdString();
        EXPECT_EQ(warnings, c.warnings) << c.body.toStdString();
    }
}

TEST(DispatchCollapse, BlocksThatDoNotFitStayLineForLine)
{
    const UdtGroups udts = {{q("Group"), {{q("Member"), q("DINT"), 5, {}}, {q("Wide"), q("DINT"), 10, {}}}}};
    const std::vector<FlatTag> flat;
    AliasTags group = elems("Group.Member", 5);
    const QString alarm = q("CASE Test_ID OF\n1: Alarm_ID := 61;\n2: Alarm_ID := 62;\nEND_CASE;");
    // The first occurrence only.
    const auto replace = [](QString s, const char* from, const char* to) {
        // Changing every occurrence would defeat some cases: 'X;' altered in all five branches
        // would make them alike again. If `from` is not found the body stays collapsible, so a
        // mistyped pattern shows up as a failure below.
        const qsizetype at = s.indexOf(q(from));
        return at < 0 ? s : s.replace(at, q(from).size(), q(to));
    };
    // The first body is an ordinary CASE that sets one variable to different constants, with no
    // array behind it. The others are five() with a single detail changed, so each failure points
    // to one condition.
    const QString bodies[] = {
        alarm,
        replace(five(), "4: Elem4", "5: Elem4"),                 // a gap
        replace(five(), "4: Elem4", "3: Elem4"),                 // a duplicate label
        replace(five(), "  END_CASE;", "  ELSE\n  END_CASE;"),
        replace(five(), "  END_CASE;", "  // note\n  END_CASE;"),
        replace(five(), "0: Elem0 := X;", "0: Elem0 := X; Y := 1;"),
        replace(five(), "0: Elem0 := X;", "0:\n Elem0 := X;\n Y := 1;"),
        replace(five(), "X;", "X ;"),                            // one right-hand side differs
        replace(five(), "CASE Test_ID OF", "CASE Test_ID OF // sel"),
        replace(five(), "CASE Test_ID OF", "CASE G.Sel OF"),
        replace(five(), "END_CASE;", "END_CASE"),
        replace(five(), "\n  END_CASE;", ""),
        replace(five(), "0: Elem0 := X;", "0: COP(X, Elem0, 1);"),
        replace(five(), "0: Elem0 := X;", "0: COP(X,Elem0,1);"),  // mixed directions
        replace(five(), "0: Elem0", "0: Other"),                  // a local without an alias
        replace(five(), "0: Elem0", "0 : Elem0"),
        replace(five(), "0: Elem0", "-0: Elem0"),
    };
    for (const QString& body : bodies) {
        QStringList warnings;
        const DispatchResult r = collapse_indirect_array_dispatch(body, group, udts, flat, q("R"), warnings);
        EXPECT_EQ(r.body, body) << body.toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << body.toStdString();
        // All five aliases count as needed when nothing collapses, even for the alarm body, whose
        // text mentions none of them.
        EXPECT_EQ(r.needed_aliases.size(), 5);
    }
    // Targets that do not fit: different bases, an index unlike its label,
    // two dots, a member of dimension 10.
    const AliasTags wrong[] = {
        [&] { AliasTags a = group; a[1].second = q("Group.Other[1]"); return a; }(),
        [&] { AliasTags a = group; a[1].second = q("Group.Member[2]"); return a; }(),
        [&] { AliasTags a = group; for (auto& p : a) p.second.replace(q("Group."), q("A.Group.")); return a; }(),
        elems("Group.Wide", 5),
    };
    // The CASE text is the same collapsible one each time, so only the alias targets can be the
    // reason for leaving it.
    for (const AliasTags& aliases : wrong) {
        QStringList warnings;
        const DispatchResult r = collapse_indirect_array_dispatch(five(), aliases, udts, flat, q("R"), warnings);
        EXPECT_EQ(r.body, five());
        EXPECT_TRUE(warnings.isEmpty());
    }
}

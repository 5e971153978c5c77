// The line passes over a long routine. Each line's search for a call goes
// on from where the line before left off, so a routine made of many parts
// that stand on their own must come out, warnings and all, as the parts do
// one at a time: a search that went stale, skipped a line or found a call
// of a comment would show here.
#include "logic/export/studio5000/scale_rewrite.h"
#include "logic/export/studio5000/string_rewrite.h"

#include "text_printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace hmi::logic::studio5000;

namespace {

// Calls in code, in comments (one running over two lines, with code after
// it), in literals, split over two lines, two on a line; every third part
// holds none, so the search runs on past it.
QString part(int i)
{
    const QString n = QString::number(i);
    if (i % 3 == 0)
        return QStringLiteral("Count := Count + %1;\n  IF Count > 9 THEN Count := 0; END_IF;").arg(n);
    return QStringLiteral("Msg_%1 := CONCAT(Prefix, Name_%1);  // CONCAT(\n"
                          "X_%1 := 1; (* DELETE(S, 1, 2); SCALE(\n"
                          "  REAL_TO_STRING( *) Y_%1 := DELETE(S_%1, 2, 1);\n"
                          "Z_%1 := 'SCALE(Raw);'; V_%1 := SCALE(Raw_%1, 0, 10, 0.0, 1.0);\n"
                          "W_%1 := SCALE\n"
                          "(Raw_%1, 0, 10, 0.0, 1.0);\n"
                          "N_%1 := CONCAT(A, 'a, (b %1'); M_%1 := REAL_TO_STRING(R_%1);\n"
                          "Count := Count + 1;")
        .arg(n);
}

}  // namespace

TEST(StatementLines, ALongRoutineComesOutAsItsPartsDoOneByOne)
{
    QStringList parts;
    for (int i = 0; i < 600; ++i)
        parts.append(part(i));
    const QString body = parts.join(u'\n');
    const std::vector<std::pair<const char*, std::function<QString(const QString&, QSet<QString>&, QStringList&)>>>
        passes{
            {"string functions",
             [](const QString& b, QSet<QString>&, QStringList& w) { return rockwellize_string_funcs(b, QStringLiteral("R"), w); }},
            {"SCALE",
             [](const QString& b, QSet<QString>& taken, QStringList& w) {
                 return rockwellize_scale(b, QStringLiteral("R"), taken, w).body;
             }},
            {"literal hoist",
             [](const QString& b, QSet<QString>& taken, QStringList& w) {
                 return hoist_string_literal_args(b, QStringLiteral("R"), taken, w).body;
             }},
        };
    for (const auto& [name, pass] : passes) {
        QSet<QString> taken;
        QStringList warnings;
        const QString whole = pass(body, taken, warnings);
        QSet<QString> part_taken;
        QStringList part_warnings;
        QStringList each;
        for (const QString& p : parts)
            each.append(pass(p, part_taken, part_warnings));
        EXPECT_EQ(whole, each.join(u'\n')) << name;
        EXPECT_EQ(warnings, part_warnings) << name;
        EXPECT_EQ(taken, part_taken) << name;
        EXPECT_NE(whole, body) << name;
    }
}

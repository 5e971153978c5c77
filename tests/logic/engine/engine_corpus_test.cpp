// Conformance corpus: small projects under tests/data/st, each loaded into a
// LogicEngine and run for some scans (after STARTUP when it has one), then
// checked against the variables, tags and faults its file expects.
//
// A file holds sections, each opened by a line "//---- <kind> [words]":
//   udt, block               a type or function block source
//   routine <Name> [role]    a routine; Main is the Main routine, a role
//                            "startup" or "shutdown" makes a system routine
//   bind                     lines "<Routine> <path> -> <tag>"
//   tags                     lines "<tag> = <JSON value>": the tag cache at start
//   expect                   lines "scans N"; "load <text>" (the load problems,
//                            in order); "<path> = <literal>" (a variable,
//                            stepping into members and elements as declared:
//                            Book[1].Temps); "tag <name> = <JSON value>" (the
//                            cache after the last scan); "fault <text>" (the
//                            faults of the last scan, in order)
#include "engine_fixture.h"

#include "core/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;

struct Corpus {
    List udts, blocks, routines;
    QHash<QString, std::vector<std::pair<QString, QString>>> bindings;
    QHash<QString, Value> tags;
    int scans = 1;
    QStringList load;
    std::vector<std::pair<QString, QString>> values;
    std::vector<std::pair<QString, Value>> tag_values;
    QStringList faults;
};

Corpus read_corpus(const QString& text)
{
    Corpus c;
    QStringList header;
    QString body;
    std::vector<std::pair<QStringList, QString>> routines;
    auto close = [&] {
        const QString kind = header.value(0);
        if (kind == u"udt")
            c.udts.append(test::named_source(u"UDT"_s + QString::number(c.udts.size()), body));
        else if (kind == u"block")
            c.blocks.append(test::named_source(u"FB"_s + QString::number(c.blocks.size()), body));
        else if (kind == u"routine")
            routines.emplace_back(header, body);
        for (const QString& raw : body.split(u'\n')) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            if (kind == u"bind") {
                const QStringList w = line.split(u' ', Qt::SkipEmptyParts);
                if (w.size() == 4 && w[2] == u"->")
                    c.bindings[w[0]].emplace_back(w[1], w[3]);
            } else if (kind == u"tags") {
                const qsizetype eq = line.indexOf(u" = ");
                c.tags.insert(line.left(eq), json_parse(line.mid(eq + 3)));
            } else if (kind == u"expect") {
                if (line.startsWith(u"scans "))
                    c.scans = line.mid(6).toInt();
                else if (line.startsWith(u"load "))
                    c.load << line.mid(5);
                else if (line.startsWith(u"fault "))
                    c.faults << line.mid(6);
                else if (line.startsWith(u"tag ")) {
                    const qsizetype eq = line.indexOf(u" = ");
                    c.tag_values.emplace_back(line.mid(4, eq - 4), json_parse(line.mid(eq + 3)));
                } else if (const qsizetype eq = line.indexOf(u" = "); eq > 0)
                    c.values.emplace_back(line.left(eq), line.mid(eq + 3));
            }
        }
        body.clear();
    };
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(u"//---- ")) {
            close();
            header = line.mid(7).split(u' ', Qt::SkipEmptyParts);
        } else {
            body += line + u'\n';
        }
    }
    close();
    for (const auto& [h, source] : routines) {
        const QString name = h.value(1);
        c.routines.append(test::routine(name, source, name == u"Main", c.bindings.value(name), h.value(2)));
    }
    return c;
}

// Reads a path of members and [index] steps, indexes as declared.
QString read_path(const LogicSnapshot& s, const QString& path)
{
    static const QRegularExpression step(uR"((\.?)([A-Za-z_]\w*)|\[(-?\d+)\])"_s);
    StValue cur;
    bool first = true;
    for (auto it = step.globalMatch(path); it.hasNext();) {
        const auto m = it.next();
        if (first) {
            const StValue* v = s.find(m.captured(2));
            if (!v)
                return u"<absent>"_s;
            cur = *v;
            first = false;
        } else if (m.capturedLength(3)) {
            if (!cur.is_array())
                return u"<not an array>"_s;
            const ArrayValue& a = cur.as_array();
            const std::int64_t i = m.captured(3).toLongLong() - a.lower;
            if (i < 0 || std::size_t(i) >= a.items.size())
                return u"<out of bounds>"_s;
            cur = a.items[std::size_t(i)];
        } else if (cur.is_struct()) {
            const StValue* v = cur.as_struct().find(m.captured(2));
            if (!v)
                return u"<no member>"_s;
            cur = *v;
        } else if (cur.is_block()) {
            const int i = cur.as_block().find_member(m.captured(2));
            if (!cur.as_block().has_member(i))
                return u"<no member>"_s;
            cur = cur.as_block().member(i);
        } else {
            return u"<no member>"_s;
        }
    }
    return literal_text(cur);
}

class CorpusProjects : public testing::TestWithParam<QString> {};

TEST_P(CorpusProjects, MeetTheirExpectations)
{
    const QString file = GetParam();
    const Corpus c = read_corpus(QString::fromUtf8(hmi::test::read_file(hmi::test::data_path(u"st/"_s + file))));
    ASSERT_FALSE(c.routines.empty()) << file.toStdString();
    LogicEngine engine;
    EXPECT_EQ(engine.load(c.routines, c.udts, c.blocks).join(u'\n').toStdString(), c.load.join(u'\n').toStdString())
        << file.toStdString();
    test::TagStore tags;
    tags.values = c.tags;
    if (engine.has_startup())
        engine.run_startup(tags);
    for (int i = 0; i < c.scans; ++i)
        engine.tick(tags);
    EXPECT_EQ(engine.last_errors().get(u"_runtime"_s).to_text().toStdString(),
              (c.faults.isEmpty() ? u"None"_s : c.faults.join(u"; ")).toStdString())
        << file.toStdString();
    const LogicSnapshot snapshot = engine.snapshot();
    for (const auto& [path, literal] : c.values)
        EXPECT_EQ(read_path(snapshot, path).toStdString(), literal.toStdString())
            << file.toStdString() << ": " << path.toStdString();
    for (const auto& [tag, value] : c.tag_values)
        EXPECT_EQ(tags.values.value(tag), value) << file.toStdString() << ": tag " << tag.toStdString();
}

std::vector<QString> corpus_files()
{
    std::vector<QString> out;
    for (const QString& f : QDir(hmi::test::data_path(u"st"_s)).entryList({u"*.st"_s}, QDir::Files, QDir::Name))
        out.push_back(f);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusProjects, testing::ValuesIn(corpus_files()),
                         [](const testing::TestParamInfo<QString>& info) {
                             QString n = info.param;
                             n.chop(3);
                             return n.toStdString();
                         });

}  // namespace
}  // namespace hmi::logic

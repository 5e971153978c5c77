// One ladder project run two ways, scan by scan: the soft PLC on the
// ladder's generated Structured Text, and the controller model on the
// rungs the L5X export wrote. Both start from the same tags, get the same
// values written from outside before each scan and the same time between
// scans; the values of the project's tags after each scan are set side by
// side.
#pragma once

#include "rll_excuses.h"
#include "rll_scan_model.h"

#include "core/clock.h"
#include "core/json.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/engine/engine.h"
#include "logic/engine/tag_io.h"
#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/studio5000/l5x_import.h"
#include "logic/stdlib/standard_library.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace rll_compare {

using namespace hmi;

struct Run {
    // Tag (without the device prefix) -> its values after each scan, as
    // "0 1 0 1": in the soft PLC and in the file.
    std::map<QString, QString> soft, file;
    QStringList warnings;
    QString refused;  // why the model refuses the file, or empty
    QString load_errors;
    // The soft PLC's faults of each scan that had any, "scan N: ...".
    QStringList scan_faults;
    QString l5x, st;
    Value project;  // the project exported
    // The tags whose rows differ.
    QStringList differing() const
    {
        QStringList out;
        for (const auto& [tag, row] : soft) {
            const auto it = file.find(tag);
            if (it == file.end() || it->second != row)
                out.append(tag);
        }
        return out;
    }
    // Both rows of every differing tag, for a failure message.
    std::string report() const
    {
        QString out;
        if (!refused.isEmpty())
            out += QStringLiteral("refused: ") + refused + u'\n';
        if (!load_errors.isEmpty())
            out += QStringLiteral("soft PLC: ") + load_errors + u'\n';
        for (const QString& tag : differing()) {
            const auto it = file.find(tag);
            out += tag + QStringLiteral(": soft PLC ") + soft.at(tag) + QStringLiteral(" | file ")
                + (it == file.end() ? QStringLiteral("-") : it->second) + u'\n';
        }
        out += QStringLiteral("warnings:\n") + warnings.join(u'\n') + QStringLiteral("\nrungs:\n");
        static const QRegularExpression text(QStringLiteral("<Text>\\s*<!\\[CDATA\\[(.*?)\\]\\]>\\s*</Text>"));
        for (auto m = text.globalMatch(l5x); m.hasNext();)
            out += m.next().captured(1) + u'\n';
        return out.toStdString();
    }
};

// Values written from outside before scan k (0-based): tag -> value.
using Writes = std::vector<std::vector<std::pair<QString, double>>>;

// A tag stored without the device prefix (a sequence's step tag), and its
// name in the file, by which its row and its writes go.
struct StoredTag {
    QString name;
    QString type;
    QString in_file;
};

// `tags`: (name without prefix, data type); `ladders`: the ladder routine
// records (name, rungs); the first is the main routine. The controller's
// prescan runs before the first scan unless asked not to.
// `run.l5x` under the controller's rules into `run.file` (or `run.refused`):
// the rows (name in the file, type) after each scan.
inline void run_file(Run& run, const std::vector<std::pair<QString, QString>>& rows, const Writes& writes, int scans,
                     std::int64_t dt_ms = 100, bool prescan = true);

// `main_st`, when given, is the source of a Structured Text main routine
// ("CALL Lad0; CALL Lad1;"), and no ladder is the main routine.
inline Run run_both(const std::vector<std::pair<QString, QString>>& tags, const List& ladders, const Writes& writes,
                    int scans = 12, std::int64_t dt_ms = 100, bool prescan = true,
                    const std::vector<StoredTag>& stored = {}, const QString& main_st = {})
{
    Run run;
    // Each tag's row (its name in the file), its name in the soft PLC and
    // its type.
    struct Row {
        QString name, soft, type;
    };
    std::vector<Row> rows;
    for (const auto& [name, type] : tags)
        rows.push_back({name, QStringLiteral("PLC:") + name, type});
    for (const StoredTag& t : stored)
        rows.push_back({t.in_file, t.name, t.type});
    List tag_list;
    for (const Row& r : rows)
        tag_list.append(Dict{{QStringLiteral("name"), Value(r.soft)}, {QStringLiteral("data_type"), Value(r.type)}});
    const logic::codegen::KnownTags known = logic::codegen::known_tags_from(tag_list);
    List routines;
    List linked;
    std::int64_t id = 0;
    for (const Value& l : ladders) {
        Dict ladder = l.as_dict().deep_copy();
        ++id;
        ladder.set(QStringLiteral("linked_routine_id"), Value(id));
        const logic::codegen::GeneratedRoutine g = logic::codegen::generate_routine(ladder, known);
        run.st += g.source;
        routines.append(Dict{{QStringLiteral("routine_id"), Value(id)},
                             {QStringLiteral("name"), ladder.get(u"name")},
                             {QStringLiteral("is_main"), Value(id == 1 && main_st.isEmpty())},
                             {QStringLiteral("source"), Value(g.source)},
                             {QStringLiteral("var_bindings"), Value(g.var_bindings)}});
        linked.append(ladder);
    }
    if (!main_st.isEmpty()) {
        run.st += main_st;
        // The project's tags the main routine names, bound by their names.
        Dict bindings;
        for (const Row& r : rows)
            if (main_st.contains(QRegularExpression(QStringLiteral("\\b") + r.name + QStringLiteral("\\b"))))
                bindings.set(r.name, Value(r.soft));
        routines.append(Dict{{QStringLiteral("routine_id"), Value(++id)},
                             {QStringLiteral("name"), Value(QStringLiteral("Main"))},
                             {QStringLiteral("is_main"), Value(true)},
                             {QStringLiteral("source"), Value(main_st)},
                             {QStringLiteral("var_bindings"), Value(bindings)}});
    }
    const Dict project{{QStringLiteral("tags"), Value(tag_list)},
                       {QStringLiteral("ladder_routines"), Value(linked)},
                       {QStringLiteral("logic_routines"), Value(routines)}};

    // The soft PLC.
    logic::Library lib;
    logic::stdlib::register_standard_library(lib);
    auto clock = std::make_shared<ManualClock>();
    lib.set_clock(clock);
    QHash<QString, Value> values;
    for (const Row& r : rows)
        values.insert(r.soft, r.type == u"BOOL" ? Value(false) : r.type == u"REAL" ? Value(0.0) : Value(std::int64_t(0)));
    logic::FunctionTagIo io([&](const QString& t) { return values.value(t); },
                            [&](const QString& t, const Value& v) { values.insert(t, v); });
    logic::LogicEngine engine(lib);
    run.load_errors = engine.load(routines, List()).join(u"; ");
    const auto text_of = [](double v) { return QString::number(v, 'g', 12); };
    const auto soft_value = [](const Value& v) {
        if (v.is_bool())
            return v.as_bool() ? 1.0 : 0.0;
        return v.to_double().value_or(std::nan(""));
    };
    for (int k = 0; k < scans; ++k) {
        if (std::size_t(k) < writes.size())
            for (const std::pair<QString, double>& w : writes[std::size_t(k)]) {
                const Row& r = *std::find_if(rows.begin(), rows.end(), [&](const Row& t) { return t.name == w.first; });
                const double v = w.second;
                values.insert(r.soft, r.type == u"BOOL" ? Value(v != 0)
                                      : r.type == u"REAL" ? Value(v)
                                                          : Value(std::int64_t(v)));
            }
        clock->advance(std::chrono::milliseconds(dt_ms));
        engine.tick(io);
        if (const Value fault = engine.last_errors().get(u"_runtime"); fault.is_string())
            run.scan_faults.append(QStringLiteral("scan %1: ").arg(k + 1) + fault.as_string());
        for (const Row& r : rows) {
            QString& row = run.soft[r.name];
            row += (row.isEmpty() ? QString() : QStringLiteral(" ")) + text_of(soft_value(values.value(r.soft)));
        }
    }

    // The file under the controller's rules.
    logic::studio5000::L5xExportOptions o;
    o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    const logic::studio5000::L5xDocument doc = logic::studio5000::build_l5x_document(Value(project), o);
    run.l5x = doc.text;
    run.warnings = doc.warnings;
    run.project = Value(project);
    std::vector<std::pair<QString, QString>> file_rows;
    for (const Row& r : rows)
        file_rows.emplace_back(r.name, r.type);
    run_file(run, file_rows, writes, scans, dt_ms, prescan);
    return run;
}

inline void run_file(Run& run, const std::vector<std::pair<QString, QString>>& rows, const Writes& writes, int scans,
                     std::int64_t dt_ms, bool prescan)
{
    const auto text_of = [](double v) { return QString::number(v, 'g', 12); };
    run.file.clear();
    run.refused.clear();
    try {
        rll_model::Controller plc(run.l5x);
        if (prescan)
            plc.prescan();
        for (int k = 0; k < scans; ++k) {
            if (std::size_t(k) < writes.size())
                for (const auto& [tag, v] : writes[std::size_t(k)])
                    plc.set(tag, v);
            plc.scan(dt_ms);
            for (const auto& [name, type] : rows) {
                QString& row = run.file[name];
                row += (row.isEmpty() ? QString() : QStringLiteral(" "))
                    + (plc.has_operand(name) ? text_of(plc.get(name)) : QStringLiteral("?"));
            }
        }
    } catch (const rll_model::Refused& e) {
        run.refused = QString::fromStdString(e.what());
    }
}

// The rung records with every name of `tags` given the device prefix again
// (an import gives them without it).
inline Value prefixed(const Value& v, const QSet<QString>& tags)
{
    if (v.is_list()) {
        List out;
        for (const Value& item : v.as_list())
            out.append(prefixed(item, tags));
        return out;
    }
    if (!v.is_dict())
        return v;
    Dict out;
    for (const auto& [key, value] : v.as_dict().entries()) {
        const bool tag_key = key == u"tag" || key == u"tag1" || key == u"tag2" || key == u"acc_tag";
        if (tag_key && value.is_string() && tags.contains(value.as_string())) {
            out.set(key, Value(QStringLiteral("PLC:") + value.as_string()));
        } else if (key == u"text" && value.is_string()) {
            // A free text's tags, each a name standing alone ("N0 := ...").
            static const QRegularExpression name(QStringLiteral("(?<![.\\w:])[A-Za-z_]\\w*(?![\\w(])"));
            QString text = value.as_string();
            for (qsizetype at = 0;;) {
                const QRegularExpressionMatch m = name.match(text, at);
                if (!m.hasMatch())
                    break;
                at = m.capturedEnd();
                if (tags.contains(m.captured(0)) && (at >= text.size() || text[at] != u'.')) {
                    text.insert(m.capturedStart(), QStringLiteral("PLC:"));
                    at += 4;
                }
            }
            out.set(key, Value(text));
        } else {
            out.set(key, prefixed(value, tags));
        }
    }
    return out;
}

// Every warning that names both texts.
inline QStringList warnings_naming(const Run& run, const QString& a, const QString& b)
{
    QStringList out;
    for (const QString& w : run.warnings)
        if (w.contains(a) && w.contains(b))
            out.append(w);
    return out;
}

// A ladder routine of the file, its rungs numbered from 0.
inline QString rll_routine(const QString& name, const QStringList& rungs)
{
    QString out = QStringLiteral("<Routine Name=\"") + name + QStringLiteral("\" Type=\"RLL\"><RLLContent>\n");
    int k = 0;
    for (const QString& r : rungs)
        out += QStringLiteral("<Rung Number=\"%1\" Type=\"N\"><Text><![CDATA[%2]]></Text></Rung>\n").arg(k++).arg(r);
    return out + QStringLiteral("</RLLContent></Routine>\n");
}

// A file of controller tags (`tags`: name and type of each base tag, then
// `more_tags` as the file writes them) and MainProgram, whose Structured
// Text main routine calls the `ladders` in order; `more_routines` stand
// after them.
inline QString main_program_file(const std::vector<std::pair<QString, QString>>& tags, const QString& more_tags,
                                 const std::vector<std::pair<QString, QStringList>>& ladders,
                                 const QString& more_routines = {})
{
    QString out = QStringLiteral("<RSLogix5000Content><Controller><Tags>\n");
    for (const auto& [name, type] : tags)
        out += QStringLiteral("<Tag Name=\"") + name + QStringLiteral("\" TagType=\"Base\" DataType=\"") + type
            + QStringLiteral("\"/>\n");
    out += more_tags;
    out += QStringLiteral("</Tags><Programs><Program Name=\"MainProgram\" MainRoutineName=\"Main\"><Tags/><Routines>\n"
                          "<Routine Name=\"Main\" Type=\"ST\"><STContent>");
    int line = 0;
    for (const auto& ladder : ladders)
        out += QStringLiteral("<Line Number=\"%1\"><![CDATA[JSR(%2,0);]]></Line>").arg(line++).arg(ladder.first);
    out += QStringLiteral("</STContent></Routine>\n");
    for (const auto& [name, rungs] : ladders)
        out += rll_routine(name, rungs);
    return out + more_routines + QStringLiteral("</Routines></Program></Programs></Controller></RSLogix5000Content>");
}

// `doc` written as the L5X file own.L5X of `dir`; its path.
inline QString write_l5x(const QTemporaryDir& dir, const QString& doc)
{
    const QString path = dir.filePath(QStringLiteral("own.L5X"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(doc.toUtf8());
    return path;
}

// The ladder `name` that the import `got` brought in, as the soft PLC runs
// it beside the others: its rungs with the tags of `names` prefixed. The
// tags the import did not keep are taken out of `kept`.
inline Dict imported_ladder(const logic::studio5000::RllImport& got, const QString& name, const QSet<QString>& names,
                            QSet<QString>& kept)
{
    QSet<QString> tags;
    for (const Value& t : got.tags)
        tags.insert(t.as_dict().get(u"name").as_string());
    kept.intersect(tags);
    return Dict{{QStringLiteral("name"), Value(name)},
                {QStringLiteral("rungs"), prefixed(got.routine.as_dict().get(u"rungs"), names)}};
}

// A ladder of the file the controller runs: its routine's name in the
// program, its rungs as the file writes them (by which the warnings
// excuse), and whether it is imported (one that is not still runs in the
// file, and what it writes passes excuses on).
struct FileLadder {
    QString name;
    QStringList rungs;
    bool imported = true;
};

struct ImportedRun {
    Run run;  // its warnings each ladder's, "<ladder>: Rung N: ..."
    std::vector<logic::studio5000::RllImport> got;  // each imported ladder's, in order
    QStringList kept_tags;  // the tags every import kept, which are compared
    // The tags whose rows differ and that no warning excuses: one naming
    // ("Rung N: ") an element of a rung whose condition reaches a write of
    // the tag, or of what a rung or line that writes it reads, and so on.
    QStringList unexcused;
};

// The ladders of `program` in the file `imported` imported and run in the
// soft PLC (`main`, when given, the Structured Text main routine that calls
// them, whose lines read and write as `lines` say) beside the file `file`
// (the one imported, or the same with what the import is not given) under
// the controller's rules. `rows`: the tags compared, (name, type); `aliases`:
// each alias (folded) -> what it stands for (folded).
inline ImportedRun run_imported(const QString& imported, const QString& file, const QString& program,
                                const std::vector<FileLadder>& ladders,
                                const std::vector<std::pair<QString, QString>>& rows, const QString& main,
                                const std::vector<rll_excuse::Line>& lines, const QHash<QString, QString>& aliases,
                                const Writes& writes, int scans)
{
    ImportedRun out;
    QTemporaryDir dir;
    const QString path = write_l5x(dir, imported);
    QSet<QString> names;
    for (const auto& [name, type] : rows)
        names.insert(name);
    List soft_ladders;
    QSet<QString> kept = names;
    for (const FileLadder& l : ladders) {
        if (!l.imported)
            continue;
        out.got.push_back(logic::studio5000::import_rll_routine(path, program + u'/' + l.name));
        soft_ladders.append(imported_ladder(out.got.back(), l.name, names, kept));
    }
    out.kept_tags = QStringList(kept.begin(), kept.end());
    out.run = run_both(rows, soft_ladders, writes, scans, 100, true, {}, main);
    EXPECT_TRUE(out.run.load_errors.isEmpty()) << out.run.load_errors.toStdString() << "\n" << out.run.st.toStdString();
    out.run.l5x = file;
    run_file(out.run, rows, writes, scans);
    EXPECT_TRUE(out.run.refused.isEmpty()) << out.run.refused.toStdString();
    out.run.warnings.clear();
    // A warning excuses what follows the element of its rung it names.
    std::vector<rll_excuse::Rung> excuse_rungs;
    std::size_t got = 0;
    for (const FileLadder& l : ladders) {
        const QStringList warnings = l.imported ? out.got[got++].warnings : QStringList();
        for (const QString& w : warnings)
            out.run.warnings.append(l.name + QStringLiteral(": ") + w);
        for (qsizetype k = 0; k < l.rungs.size(); ++k)
            excuse_rungs.push_back({rll_excuse::elements_of(l.rungs[k], aliases),
                                    warnings.filter(QStringLiteral("Rung %1: ").arg(k + 1))});
    }
    // Only the tags the imports kept are the routines'; the export's own
    // bits they recognised are not.
    for (auto* compared : {&out.run.soft, &out.run.file})
        for (auto it = compared->begin(); it != compared->end();)
            it = kept.contains(it->first) ? std::next(it) : compared->erase(it);
    const QSet<QString> excused = rll_excuse::excused(excuse_rungs, lines);
    for (const QString& tag : out.run.differing())
        if (!rll_excuse::covers(excused, tag))
            out.unexcused.append(tag);
    return out;
}

// The seeds a random test runs: `first`..`last`, or the range "A-B" that the
// environment's RLL_SCAN_SEEDS names, for runs by hand.
inline std::pair<unsigned, unsigned> seed_range(unsigned first, unsigned last)
{
    const QStringList parts = qEnvironmentVariable("RLL_SCAN_SEEDS").split(u'-');
    bool ok_a = false;
    bool ok_b = false;
    const unsigned a = parts.size() == 2 ? parts[0].toUInt(&ok_a) : 0;
    const unsigned b = parts.size() == 2 ? parts[1].toUInt(&ok_b) : 0;
    return ok_a && ok_b && a <= b ? std::pair{a, b} : std::pair{first, last};
}

}  // namespace rll_compare

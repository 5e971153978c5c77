// A built project's logic as one text (every routine's record keys, source
// and bindings, then the ladders as JSON), compared with a golden file of
// tests/data/brief. With TORNELO_WRITE_GOLDEN set in the environment the
// file is written instead, to be read line by line before it is committed.
#pragma once

#include "core/json.h"
#include "core/value.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace hmi::brief::test {

inline QString logic_text(const List& routines, const List& ladders)
{
    QString out;
    for (const Value& v : routines) {
        const Dict r = v.as_dict();
        out += QStringLiteral("=== routine ") + r.get(u"routine_id").to_text() + u' ' + r.get(u"name").to_text()
               + QStringLiteral("\nkeys: ") + r.keys().join(u", ") + QStringLiteral("\nis_main: ")
               + (r.get(u"is_main").truthy() ? QStringLiteral("true") : QStringLiteral("false"));
        if (r.contains(u"system_role"))
            out += QStringLiteral("\nsystem_role: ") + r.get(u"system_role").to_text();
        out += QStringLiteral("\n--- source\n") + r.get(u"source").to_text() + QStringLiteral("\n--- bindings\n");
        for (const auto& [path, tag] : r.get(u"var_bindings").as_dict())
            out += path + QStringLiteral(" -> ") + tag.to_text() + u'\n';
        for (const char16_t* key : {u"auto_alarm_source", u"auto_analog_scale_source"})
            if (r.contains(key))
                out += QStringLiteral("--- ") + QString::fromUtf16(key) + u'\n' + json_dump_string(r.get(key), 1) + u'\n';
    }
    for (const Value& l : ladders)
        out += QStringLiteral("=== ladder\n") + json_dump_string(l, 1) + u'\n';
    return out;
}

inline void expect_golden(const QString& actual, const QString& path)
{
    QFile f(path);
    if (qEnvironmentVariableIsSet("TORNELO_WRITE_GOLDEN")) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(actual.toUtf8());
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList want = QString::fromUtf8(f.readAll()).split(u'\n');
    const QStringList got = actual.split(u'\n');
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
        const QString w = i < want.size() ? want[i] : QStringLiteral("<end>");
        const QString g = i < got.size() ? got[i] : QStringLiteral("<end>");
        ASSERT_EQ(g.toStdString(), w.toStdString()) << path.toStdString() << " line " << i + 1;
    }
}

}  // namespace hmi::brief::test

// Project records and a tag store for driving a LogicEngine the way the
// run-time session does.
#pragma once

#include "core/value.h"
#include "logic/engine/engine.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi::logic::test {

// A routine record; bindings are (path, tag) pairs in order.
inline Value routine(const QString& name, const QString& source, bool is_main = false,
                     std::vector<std::pair<QString, QString>> bindings = {}, const QString& system_role = {})
{
    Dict b;
    for (const auto& [path, tag] : bindings)
        b.set(path, Value(tag));
    Dict r{{QStringLiteral("name"), Value(name)},       {QStringLiteral("source"), Value(source)},
           {QStringLiteral("is_main"), Value(is_main)}, {QStringLiteral("var_bindings"), Value(b)},
           {QStringLiteral("enabled"), Value(true)}};
    if (!system_role.isEmpty())
        r.set(QStringLiteral("system_role"), Value(system_role));
    return Value(r);
}

inline Value named_source(const QString& name, const QString& source)
{
    return Value(Dict{{QStringLiteral("name"), Value(name)}, {QStringLiteral("source"), Value(source)}});
}

// The host's tag cache: reads answer from it, writes land in it and are
// recorded in order. A tag named in `failing_reads` or `failing_writes`
// throws, as a broken host callable would.
class TagStore final : public TagIo {
public:
    Value read_tag(const QString& tag) override
    {
        ++reads;
        if (failing_reads.contains(tag))
            throw std::runtime_error("cache unavailable");
        return values.value(tag);
    }
    void write_tag(const QString& tag, const Value& value) override
    {
        if (failing_writes.contains(tag))
            throw std::runtime_error("device refused the write");
        writes.emplace_back(tag, value);
        values.insert(tag, value);
    }
    // "Tag=repr" for every write since the last call, in order.
    QStringList take_writes()
    {
        QStringList out;
        for (const auto& [tag, value] : writes)
            out << tag + u'=' + value.repr();
        writes.clear();
        return out;
    }

    QHash<QString, Value> values;
    std::vector<std::pair<QString, Value>> writes;
    QStringList failing_reads;
    QStringList failing_writes;
    int reads = 0;
};

// A variable's literal form in the engine's snapshot, or "<absent>".
inline QString var(const LogicEngine& engine, const QString& name)
{
    const LogicSnapshot s = engine.snapshot();
    const StValue* v = s.find(name);
    return v ? literal_text(*v) : QStringLiteral("<absent>");
}

}  // namespace hmi::logic::test

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << '}';
}

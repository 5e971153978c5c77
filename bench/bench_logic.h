// What the soft-PLC benchmarks share: a routine record, the host's tag
// cache, and a Main routine that copies n bound DINT inputs to n bound
// outputs (o_k := i_k), with its bindings.
#pragma once

#include "core/value.h"
#include "logic/engine/tag_io.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace hmi::bench {

// A routine as the project stores it.
inline Value routine(const QString& name, const QString& source, bool is_main, const Dict& bindings = Dict())
{
    return Value(Dict{{QStringLiteral("name"), Value(name)},
                      {QStringLiteral("source"), Value(source)},
                      {QStringLiteral("is_main"), Value(is_main)},
                      {QStringLiteral("var_bindings"), Value(bindings)}});
}

// The host's tag cache: a bare name -> value hash that counts the writes.
class CacheIo final : public logic::TagIo {
public:
    Value read_tag(const QString& tag) override { return values.value(tag); }
    void write_tag(const QString& tag, const Value& value) override
    {
        ++writes;
        values.insert(tag, value);
    }
    QHash<QString, Value> values;
    int writes = 0;
};

struct IoCopyProgram {
    QString source;
    Dict bindings;        // i_k -> input tag, o_k -> output tag
    QStringList in_tags;  // in k order
    QStringList out_tags;
};

// Inputs are named `in_prefix` + k, outputs `out_prefix` + k.
inline IoCopyProgram io_copy_program(int n, const QString& in_prefix, const QString& out_prefix)
{
    IoCopyProgram p;
    p.source = QStringLiteral("VAR_INPUT\n");
    for (int k = 0; k < n; ++k)
        p.source += QStringLiteral("  i_%1 : DINT;\n").arg(k);
    p.source += QStringLiteral("END_VAR\nVAR_OUTPUT\n");
    for (int k = 0; k < n; ++k)
        p.source += QStringLiteral("  o_%1 : DINT;\n").arg(k);
    p.source += QStringLiteral("END_VAR\n");
    for (int k = 0; k < n; ++k)
        p.source += QStringLiteral("o_%1 := i_%1;\n").arg(k);
    for (int k = 0; k < n; ++k) {
        p.in_tags << in_prefix + QString::number(k);
        p.out_tags << out_prefix + QString::number(k);
        p.bindings.set(QStringLiteral("i_%1").arg(k), Value(p.in_tags.back()));
        p.bindings.set(QStringLiteral("o_%1").arg(k), Value(p.out_tags.back()));
    }
    return p;
}

}  // namespace hmi::bench

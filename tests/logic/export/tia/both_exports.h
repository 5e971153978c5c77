// Both exports' documents of a project beside the soft PLC's run of it.
#pragma once

#include "logic/export/studio5000/l5x_export.h"
#include "logic/export/tia/scl_export.h"

#include "core/value.h"
#include "logic/engine/engine.h"
#include "logic/engine/tag_io.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>

namespace hmi::logic::testing {

struct Files {
    studio5000::L5xDocument l5x;
    tia::SclSource scl;
};

inline Files export_both(const Value& project)
{
    studio5000::L5xExportOptions o;
    o.clock = [] { return QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9)); };
    return {studio5000::build_l5x_document(project, o), tia::build_scl_source(project)};
}

// The tag's value after each of `scans` scans of the soft PLC, STARTUP run
// once before the first as the run-time session runs it.
inline QStringList soft_plc_scans(const Value& project, const QString& tag, int scans)
{
    QHash<QString, Value> tags;
    FunctionTagIo io([&](const QString& t) { return tags.value(t); }, [&](const QString& t, const Value& v) { tags.insert(t, v); });
    LogicEngine engine;
    const Value blocks = project.as_dict().get(u"logic_function_blocks");
    EXPECT_EQ(engine.load(project.as_dict().get(u"logic_routines").as_list(), List(),
                          blocks.is_list() ? blocks.as_list() : List()),
              QStringList());
    engine.run_startup(io);
    QStringList out;
    for (int i = 0; i < scans; ++i) {
        engine.tick(io);
        out.append(tags.value(tag).to_text());
    }
    return out;
}

}  // namespace hmi::logic::testing

// The small plant project the workspace tests work on: Main calling Alarms
// and Output_Program, the I/O and STATUS groups with their types, a device,
// a master with screen tabs. Read through the project loader and written
// back, as the builder window hands a project to its workspace.
#pragma once

#include "ai_workspace/workspace.h"
#include "core/json.h"
#include "project/project_document.h"

#include <QFile>

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {

inline Dict plant_record()
{
    QFile file(QStringLiteral(TORNELO_TEST_DATA_DIR "/ai_workspace/plant.hmi"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture plant.hmi");
    const ProjectLoad load = load_project_document(file.readAll(), file.fileName());
    return json_parse(project_document_bytes(load.document)).as_dict();
}

// The tag record of that name in the workspace, or null.
inline Value tag_of(const Workspace& ws, const QString& name)
{
    return ws.tags().get(name);
}

// Runs `write` and expects it to refuse with exactly `message`, leaving the
// whole document and the change log as they were.
template <class Write>
void expect_refused_unchanged(Workspace& ws, Write&& write, const QString& message)
{
    const QString before = ws.result_json();
    const QStringList changes = ws.changes;
    try {
        write();
        ADD_FAILURE() << "not refused; expected: " << message.toStdString();
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message().toStdString(), message.toStdString());
    }
    EXPECT_EQ(ws.result_json().toStdString(), before.toStdString());
    EXPECT_EQ(ws.changes, changes);
}

// Runs `write` and expects a refusal whose text begins with `prefix`.
template <class Write>
QString expect_refused_prefix(Workspace& ws, Write&& write, const QString& prefix)
{
    const QString before = ws.result_json();
    const QStringList changes = ws.changes;
    QString message;
    try {
        write();
        ADD_FAILURE() << "not refused; expected: " << prefix.toStdString();
    } catch (const ToolError& e) {
        message = e.message();
        EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    }
    EXPECT_EQ(ws.result_json().toStdString(), before.toStdString());
    EXPECT_EQ(ws.changes, changes);
    return message;
}

}  // namespace hmi::ai_workspace::test

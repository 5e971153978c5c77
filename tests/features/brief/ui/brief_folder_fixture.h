// Brief folders for the flow tests: a sample brief of tests/data/brief copied
// into a temporary folder, and later revisions of it saved as the Brief
// Builder saves them (brief.json and its history copy).
#pragma once

#include "brief_import/brief_load.h"
#include "core/json.h"
#include "features/brief/core/brief_update_plan.h"
#include "support/test_support.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace hmi::test {

// <parent>/<folder>/brief.json from the sample, with its history copy.
inline QString sample_brief(const QString& parent, const char* sample, const QString& folder)
{
    const QString to = QDir(parent).filePath(folder);
    const QByteArray bytes =
        read_file(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QLatin1StringView(sample) + QStringLiteral("/brief.json"));
    EXPECT_TRUE(write_file(to + QStringLiteral("/brief.json"), bytes));
    const Value brief = json_parse(bytes);
    if (brief.is_dict() && brief.as_dict().contains(u"revision")) {
        EXPECT_TRUE(write_file(brief::history_path(to, brief::revision_of(brief)), bytes));
    }
    return to;
}

// Saves the brief of `folder` as revision `revision`, changed by `edit`.
inline void revise_brief(const QString& folder, int revision, const std::function<void(Dict&)>& edit = {})
{
    Dict brief = brief::load_brief(folder).as_dict();
    brief.set(QStringLiteral("revision"), Value(revision));
    if (edit)
        edit(brief);
    const QByteArray bytes = json_dump(Value(brief), 2);
    ASSERT_TRUE(write_file(folder + QStringLiteral("/brief.json"), bytes));
    ASSERT_TRUE(write_file(brief::history_path(folder, revision), bytes));
}

// A brief edit: the DINT tag `name` added to the brief's tag list (a change
// of the project that brings no to-do item).
inline void add_brief_tag(Dict& brief, const QString& name)
{
    Dict tags = brief.get(u"tags").as_dict();
    List rows = tags.get(u"tags").as_list();
    rows.append(Value(Dict{{QStringLiteral("name"), Value(name)}, {QStringLiteral("data_type"), Value(QStringLiteral("DINT"))}}));
    tags.set(QStringLiteral("tags"), Value(rows));
    brief.set(QStringLiteral("tags"), Value(tags));
}

}  // namespace hmi::test

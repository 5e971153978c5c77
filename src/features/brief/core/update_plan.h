// The record that passes from planning a brief update to applying it, and
// the update's error type.
//
// Planning computes everything and writes nothing; applying writes what the
// plan holds. The update dialog shows the same record as its preview.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace hmi::brief {

// A condition of the update that the user is told about; what() is ready to
// show after "The update failed: ".
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }

    // No brief folder, or no brief.json in it.
    static UpdateError no_brief_folder();
    // Neither the history copy of `revision` nor the build base is there.
    static UpdateError nothing_to_compare(std::int64_t revision);
    // The plan is up to date or holds no merged project.
    static UpdateError nothing_to_apply();
};

// One brief revision after the applied one: its number, its note and what
// it changed, in words.
struct BriefRevisionChange {
    std::int64_t revision = 0;
    QString note;
    QStringList changes;
};

struct UpdatePlan {
    UpdatePlan(QString project_path, QString brief_dir, std::int64_t old_revision, std::int64_t new_revision);

    QString project_path;
    QString brief_dir;
    std::int64_t old_revision = 0;   // 0 when the project has no applied record
    std::int64_t new_revision = 0;   // 0 when the brief has none
    std::optional<Dict> merged;      // the project to write
    std::optional<Dict> new_build;   // the new revision as the builder numbered it: the next build base
    std::optional<Dict> applied;     // the builder's applied record for the new revision
    std::vector<BriefRevisionChange> brief_changes;  // ascending revisions
    QStringList project_changes;
    QStringList conflicts;           // each wording once
    QStringList new_todo;
    QStringList compile_errors;
    QStringList warnings;

    // The brief holds no newer revision than the one applied.
    bool up_to_date() const noexcept { return new_revision <= old_revision; }
};

// A revision as the brief folder's history names it: at least three digits
// ("000", "012", "1234"; "-05" below zero).
QString revision_digits(std::int64_t revision);

}  // namespace hmi::brief

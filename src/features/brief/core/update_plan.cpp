/*
 * Builds the update's error messages and the plan's starting state. The named constructors return
 * an UpdateError for the caller to throw, and a new plan holds only its paths and revisions until
 * planning fills in the rest.
 */
#include "features/brief/core/update_plan.h"

#include <cstdint>
#include <utility>

namespace hmi::brief {

UpdateError::UpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}

UpdateError UpdateError::no_brief_folder()
{
    return UpdateError(QStringLiteral(
        "The project's brief folder was not found (brief_applied.json next to the project names it). "
        "Choose the <Project>_Brief folder with brief.json."));
}

UpdateError UpdateError::nothing_to_compare(std::int64_t revision)
{
    // The number is plain in the sentence but padded in the file name: revision 7 reads "Revision
    // 7" and "brief_rev_007.json".
    return UpdateError(QStringLiteral("Revision %1 of the brief (history/brief_rev_%2.json) and the project's "
                                      "build_base.json are both missing -- nothing to compare against.")
                           .arg(revision)
                           .arg(revision_digits(revision)));
}

UpdateError UpdateError::nothing_to_apply()
{
    return UpdateError(QStringLiteral("Nothing to apply."));
}

UpdatePlan::UpdatePlan(QString project_path_, QString brief_dir_, std::int64_t old_revision_,
                       std::int64_t new_revision_)
    : project_path(std::move(project_path_)),
      brief_dir(std::move(brief_dir_)),
      old_revision(old_revision_),
      new_revision(new_revision_)
{
}

// The magnitude is taken in unsigned arithmetic because negating the lowest 64-bit value would
// overflow. So -5 gives "-05" and -123 gives "-123".
QString revision_digits(std::int64_t revision)
{
    // The sign counts towards the width, as "%03d" writes it.
    if (revision < 0)
        return QStringLiteral("-") + QString::number(std::uint64_t(0) - std::uint64_t(revision)).rightJustified(2, u'0');
    return QString::number(revision).rightJustified(3, u'0');
}

}  // namespace hmi::brief

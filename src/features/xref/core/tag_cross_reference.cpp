/*
 * Keeps the replace operations as a part of the project session and hands out copies of them while
 * their owner lives.
 */
#include "features/xref/core/tag_cross_reference.h"

#include "runtime/project_session.h"

#include <utility>

namespace hmi {

namespace {

// The registration, a part of the session.
struct ReplaceSupportPart : SessionPart {
    ReplaceSupport support;
};

}  // namespace

void set_replace_support(ProjectSession& session, ReplaceSupport support)
{
    ReplaceSupportPart* part = session.part<ReplaceSupportPart>();
    if (!part)
        part = &session.attach(std::make_unique<ReplaceSupportPart>());
    part->support = std::move(support);
}

std::optional<ReplaceSupport> replace_support(const ProjectSession& session)
{
    const ReplaceSupportPart* part = session.part<ReplaceSupportPart>();
    // A QPointer turns null when its object is destroyed, so an owner never set and one already
    // gone both read as no support.
    if (!part || !part->support.owner)
        return std::nullopt;
    return part->support;
}

}  // namespace hmi

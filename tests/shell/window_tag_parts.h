// The window's Tags panel and the tag upkeep behind it, as their features
// build them: the window holds the panel as a kit TagsPanel, and the upkeep
// is the cross reference module's, published in the window's registry.
#pragma once

#include "features/tags/ui/tag_browser_panel.h"
#include "features/xref/ui/tag_maintenance.h"
#include "shell/main_window.h"

namespace hmi {

inline widgets::TagBrowserPanel& tag_browser(MainWindow& w)
{
    return dynamic_cast<widgets::TagBrowserPanel&>(*w._panels.tag_browser);
}

inline TagMaintenance& tag_maintenance(MainWindow& w)
{
    return dynamic_cast<TagMaintenance&>(w._feature_host->services().get<TagReferenceUpkeep>());
}

}  // namespace hmi

#include "features/tags/ui/tags_panel_maker.h"

#include "features/tags/core/udt_tag_upkeep.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "kit/feature_module.h"
#include "project/project_document.h"
#include "runtime/project_session.h"

namespace hmi::tags {

TagsPanel* TagsPanelBuilder::make_tags_panel()
{
    FeatureHost* host = &host_;
    auto* panel = new widgets::TagBrowserPanel;
    panel->set_prompter(&host->host_prompter());
    // The Edit menu's Copy and Paste reach the panel when it has the focus.
    panel->set_own_edit_keys(false);
    // It sits behind the Components tab, and the runtime never shows it.
    panel->set_fill_when_shown(true);
    // The panel edits the project's very tag list object.
    panel->set_tags(host->host_session().document().tags());
    panel->set_udt_source([host] { return host->host_session().document().logic_udt_defs(); });
    // The panel has carried the element tags' references over before it
    // calls this step, so nothing here can be refused half-way.
    panel->set_udt_rename_hook([host, panel](const RenameMap& type_renames, const MemberRenames& member_renames) {
        const ProjectDocument& doc = host->host_session().document();
        QStringList report =
            apply_udt_renames_to_project_logic(doc.logic_routines(), doc.list(u"logic_function_blocks"), type_renames,
                                               member_renames, doc.logic_udt_defs());
        if (!report.isEmpty())
            host->host_mark_unsaved();
        report += panel->apply_udt_tag_renames(type_renames, member_renames);
        return report;
    });
    return panel;
}

}  // namespace hmi::tags

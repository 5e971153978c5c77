// EditorPanels: the window's editor panels (palette, Tags panel, project
// tree, properties panel, AI assistant panel), each built when first asked
// for (see shell/lazy_panel.h), and the runtime's shelf for them. The Tags
// panel is a feature's (kit/tags_panel.h): null where no feature builds it.
//
// The designer places its panels in the window's docks as it builds them.
// The runtime never shows them: the few it ever builds are parented to the
// shelf, a widget that is never shown and never part of the window, so
// nothing of them is styled by the window, laid out or shown, and none of
// them can appear as a window of its own.
//
// The window owns one holder and says how each panel is built and placed.
// Everything runs on the GUI thread.
#pragma once

#include "shell/lazy_panel.h"

class QWidget;

namespace hmi {

class AIAssistantPanel;
class Palette;
class ProjectExplorerPanel;
class PropertiesPanel;
class TagsPanel;

class EditorPanels {
public:
    EditorPanels() = default;
    EditorPanels(const EditorPanels&) = delete;
    EditorPanels& operator=(const EditorPanels&) = delete;
    ~EditorPanels() { close(); }

    LazyPanel<Palette> palette;
    LazyPanel<TagsPanel> tag_browser;
    LazyPanel<ProjectExplorerPanel> project_explorer;
    LazyPanel<PropertiesPanel> props;
    LazyPanel<AIAssistantPanel> ai;

    // Makes the runtime's shelf (owned; once).
    void make_shelf();
    // The runtime's shelf; null in the designer.
    QWidget* shelf() const { return _shelf; }

    // Deletes the shelf with the panels on it and builds no panel any more;
    // the panels placed in the window go with the window.
    void close();

private:
    QWidget* _shelf = nullptr;
};

}  // namespace hmi

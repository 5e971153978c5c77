#include "shell/editor_panels.h"

#include <QWidget>

#include <utility>

namespace hmi {

void EditorPanels::make_shelf()
{
    if (!_shelf)
        _shelf = new QWidget;
}

void EditorPanels::close()
{
    delete std::exchange(_shelf, nullptr);
    palette.close();
    tag_browser.close();
    project_explorer.close();
    props.close();
    ai.close();
}

}  // namespace hmi

// What widgets reach of the open project's folder through their canvas (a
// screen's or a popup's alike): where the project file lies and how a file
// of it is opened with the desktop's application for it. A session part
// attached under this type, found with CanvasInterface::store<ProjectFiles>().
#pragma once

#include "runtime/project_session.h"

#include <QString>

namespace hmi {

class ProjectFiles : public SessionPart {
public:
    // The project file's folder; empty while the project was never saved.
    virtual QString project_folder() const = 0;
    // Opens a file with the desktop's default application; false when it
    // could not be started.
    virtual bool open_file(const QString& path) = 0;
};

}  // namespace hmi

// The SQL configuration commands of the window.
#pragma once

namespace hmi {
class FeatureHost;
}

namespace hmi::sql_ui {

// "SQL Connections…": edits the project's connections; when anything
// changed, the session's client takes them over and the project is unsaved.
void manage_sql_connections(FeatureHost& host);

}  // namespace hmi::sql_ui

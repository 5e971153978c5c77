// The SQL configuration commands of the window.
#pragma once

namespace hmi {
class FeatureHost;
}

namespace hmi::sql_ui {

// "SQL Connections…": edits the project's connections; when anything
// changed, the session's client takes them over and the project is unsaved.
void manage_sql_connections(FeatureHost& host);
// "SQL Cell / Row Access…": edits the project's entries; when anything
// changed, every trigger memory is forgotten, the project is unsaved and, in
// Run mode, the entries' tags are subscribed.
void manage_sql_cell_access(FeatureHost& host);

}  // namespace hmi::sql_ui

// Registers the routine editor window (LogicWindowKind::RoutineEditor) and
// the text editor of one data type (LogicWindowKind::UdtEditor) with the
// factory.
#pragma once

namespace hmi {

class FeatureHost;
class FeatureServices;
class LogicWindowFactory;

// `module_services` is read as each window is built (null: no AI Assist panel).
void register_routine_editor(LogicWindowFactory& factory, FeatureHost& host,
                             FeatureServices* const* module_services = nullptr);

}  // namespace hmi

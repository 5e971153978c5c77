// Registers the routine editor window (LogicWindowKind::RoutineEditor) with
// the factory. Until the editor exists nothing is registered, and opening a
// routine for editing does nothing.
#pragma once

namespace hmi {

class FeatureHost;
class LogicWindowFactory;

void register_routine_editor(LogicWindowFactory& factory, FeatureHost& host);

}  // namespace hmi

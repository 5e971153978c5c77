// Registers the routine editor window (LogicWindowKind::RoutineEditor) and
// the text editor of one data type (LogicWindowKind::UdtEditor) with the
// factory.
#pragma once

namespace hmi {

class FeatureHost;
class LogicWindowFactory;

void register_routine_editor(LogicWindowFactory& factory, FeatureHost& host);

}  // namespace hmi

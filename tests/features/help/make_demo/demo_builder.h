// The shipped demo project, built with the program's own records and written
// by its own writer: tornelo_make_demo writes it to
// docs/Tornelo_Demo/Tornelo_Demo.hmi, and the demo test runs it.
#pragma once

#include "project/project_document.h"

namespace hmi::test {

// A small working panel: a master with the title and the screen buttons, an
// "Overview" of the tank and pump and a "Pump Station" with the operator's
// controls. The tank level and the line pressure come from the simulator
// (the project's main connection); the pump, its valve, the high-level lamp
// and the cycle count come from the Main routine of the soft PLC. No
// security.
ProjectDocument build_demo_project();

}  // namespace hmi::test

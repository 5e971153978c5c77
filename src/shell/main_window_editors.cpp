// Editor and diagnosis windows (one open window per object) and the jumps to
// a reference: IO and logic diagnosis, Data Exchange, OPC UA server, Logic
// Editor, sequence and ladder designers, function blocks.
//
// Not built yet: each command does nothing.
#include "shell/main_window.h"

namespace hmi {

void MainWindow::_open_io_diagnosis() {}
void MainWindow::_open_logic_diagnosis() {}

void MainWindow::_jump_to_tag_reference(const Value& target, bool live)
{
    Q_UNUSED(target);
    Q_UNUSED(live);
}
void MainWindow::_jump_to_routine(std::int64_t routine_id, std::optional<std::int64_t> line)
{
    Q_UNUSED(routine_id);
    Q_UNUSED(line);
}
void MainWindow::_jump_to_sequence(std::int64_t sequence_id, std::optional<std::int64_t> step)
{
    Q_UNUSED(sequence_id);
    Q_UNUSED(step);
}
void MainWindow::_jump_to_ladder(std::int64_t ladder_id)
{
    Q_UNUSED(ladder_id);
}
void MainWindow::_jump_to_function_block(std::int64_t fb_id)
{
    Q_UNUSED(fb_id);
}
void MainWindow::_add_routine_from_explorer() {}
void MainWindow::_add_sequence_from_explorer() {}
void MainWindow::_add_ladder_from_explorer() {}
void MainWindow::_add_function_block_from_explorer() {}

}  // namespace hmi

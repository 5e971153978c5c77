// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace hmi::test {

// Path of a fixture under tests/data.
QString data_path(const QString& relative);

// Reads a whole file; empty when it cannot be read.
QByteArray read_file(const QString& path);
// Writes a whole file (creating parent folders); false on failure.
bool write_file(const QString& path, const QByteArray& bytes);

// Runs a program and returns its standard output; *exit_code gets its exit
// code (-1 when it could not be started or timed out).
QByteArray run_program(const QString& program, const QStringList& args,
                       const QByteArray& stdin_bytes = {}, int* exit_code = nullptr,
                       int timeout_ms = 60000);

// Waits until pred() holds or the deadline passes, processing Qt events;
// returns pred()'s last result. Use instead of sleeps.
bool wait_until(const std::function<bool()>& pred,
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace hmi::test

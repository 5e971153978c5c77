// The PLC handshake that every run-time data service (data logs, recipes,
// SQL cell access, reports, transfers) shares: a trigger acts on its rising
// edge against a memory of the last on-state seen, an acknowledge BOOL is set
// on success and cleared on every fall, and the connect-time push puts the
// handshake tags into a known state.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace hmi {

class ProjectSession;

enum class Edge { None, Rise, Fall };

// One trigger's edge: `memory` takes `on` before anything acts on it, so a
// trigger that rises while nothing can be done must fall and rise again.
inline Edge step_edge(bool& memory, bool on)
{
    const bool prev = memory;
    memory = on;
    if (on && !prev)
        return Edge::Rise;
    if (prev && !on)
        return Edge::Fall;
    return Edge::None;
}

// The handshake tag named under `key` of an entry, trimmed; empty when the
// entry has none (missing, absent or blank).
QString handshake_tag(const Dict& entry, QStringView key);

// Writes `state` to the handshake tag under `key` through the session's
// write path as a service write (which runs the trigger checks again for
// it before returning). A blank name writes nothing.
void write_handshake(ProjectSession& session, const Dict& entry, QStringView key, bool state);

// Whether the connect-time pass of the main connection (`main_driver`) or
// of the Data Exchange devices writes `tag`: Internal tags go with the main
// connection; a device's tag only while its device is connected.
bool handshake_pass_writes(ProjectSession& session, const QString& tag, bool main_driver);

// The connect-time push of one entry: for each key in order, the tag under
// it (when this pass owns it) gets `file_text` for "db_file_tag" (nothing
// when `file_text` is empty) and false for any other key.
void push_handshake_tags(ProjectSession& session, const Dict& entry, std::initializer_list<QStringView> keys,
                         const QString& file_text, bool main_driver);

}  // namespace hmi

// The label engine's side of the tag bridge: where a process finds the
// bridge (the environment the HMI gives a label designer it launches, else
// the discovery file a running HMI writes), the file itself, and the one
// blocking request through which every exchange passes.
//
// Nothing is cached: the environment and the file are read again on every
// call, so an HMI that restarts with a new port and token is found by the
// next request. Each request opens a connection of its own; the callers are
// watch and monitor threads without an event loop.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace hmi::label {

class EngineContext;

inline constexpr const char* ENV_URL = "TORNELO_HMI_BRIDGE";
inline constexpr const char* ENV_TOKEN = "TORNELO_HMI_BRIDGE_TOKEN";
inline constexpr double DEFAULT_REQUEST_TIMEOUT = 3.0;

// <LOCALAPPDATA or ~/.local/share>/Tornelo/hmi_tag_bridge.json; nothing is
// created or tested.
QString discovery_path();
// The discovery file's object, or an empty map when it is missing, cannot
// be read, is not UTF-8 JSON or holds no object.
Dict discovered();
// The URL variable when set, else the file's url; trailing "/" removed.
QString bridge_url();
// The token from the same source as the URL (the URL variable alone picks
// it), possibly empty.
QString bridge_token();
// A provider is registered in `context` (may be null), or a bridge URL is
// known; nothing is sent.
bool available(const EngineContext* context);

// One request to the bridge: GET without a payload, POST with it as JSON.
// Returns the reply's JSON value. Throws RuntimeError when no bridge is
// known, it cannot be reached, or it answers an error other than 404;
// LookupError for 404 (the detail, else "Unknown HMI tag"). A time-out
// after the request went out, a broken reply or a URL that is no http one
// throw their own errors.
Value bridge_request(const QString& path, const std::optional<Value>& payload = std::nullopt,
                     double timeout = DEFAULT_REQUEST_TIMEOUT);

// One line of JSON: url, token, pid, project.
QByteArray discovery_record(const QString& url, const QString& token, qint64 pid, const QString& project);
// Writes the record for this user only (the file 0600, a folder it creates
// 0700) through a temporary file renamed over the old one; false with
// `error` on failure.
bool write_discovery(const QString& path, const QByteArray& record, QString* error);
// Deletes the file when it is this bridge's (its url equals `url`); any
// error is ignored.
void remove_discovery_if_ours(const QString& path, const QString& url);

}  // namespace hmi::label

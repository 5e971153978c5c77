// Project records in exactly the shape the designer saves them: a routine,
// the security section with hashed passwords, a widget record from its
// type's defaults, a screen canvas, and an image file as base64 text.
// Every call returns a new record; nothing keeps state.
#pragma once

#include "core/value.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace hmi::brief {

// A RoutineEntry: routine_id, name, is_main, enabled (true), source,
// var_bindings (`bind` itself), system_role only when `role` is not empty,
// then the pairs of `extra`, which replace a key where it stands.
Dict routine(std::int64_t rid, const QString& name, const QString& src, const Dict& bind, bool main = false,
             const QString& role = QString(), const Dict& extra = Dict());

// One user of the security section: stored as a salted hash, never in the
// clear.
struct BriefUser {
    QString username;
    QString group;
    QString password;
};

// The project security section: `enabled` (the truth of the brief's
// security.enabled), `groups` (the brief's group names, trimmed, rows
// without a group skipped) and `users` (each hashed with a fresh salt).
// The brief's `security` section is required (BriefKeyError).
Dict security(const Value& brief, const std::vector<BriefUser>& users);

// A widget record of the kind from the type's default table: a new
// widget_id, x, y, w, h as doubles (a number, or text holding one), then the
// pairs of `kw` in order (they may replace any key). An unknown kind is a
// BriefKeyError, a coordinate that is no number a BriefValueError.
Dict W(const QString& kind, const Value& x, const Value& y, const Value& w, const Value& h, const Dict& kw = Dict());

// A CanvasDict around `widgets` (the list itself): the four zone keys of
// `grid` (each required), auto_display_sizing (false) and manual_scale (1.0)
// from it, the background colour, an empty connection list.
Dict canvas(const List& widgets, const Dict& grid, const QString& bg = QStringLiteral("#ffffff"));

// The file's bytes as standard base64 text with padding and no line breaks.
// Throws std::runtime_error with the file's open or read error.
QString image_data(const QString& path);

}  // namespace hmi::brief

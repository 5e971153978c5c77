// The brief's user groups, one user per group with a temporary password,
// the project's security record, and the rule that turns a screen's
// free-text access wish into its allowed groups.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// A temporary password: ten characters drawn from the system's secure
// random source, lower-case letters and digits without the look-alikes
// (i, l, o, 0, 1), so an operator can type it on the touch keyboard.
QString temporary_password();

// Fills s.groups, s.security and s.report.users. The passwords reach only
// the report (the engineer's preview); the project holds salted hashes.
void build_security(BuildState& s, const Value& brief);

// The allowed groups for an access text, `groups` most privileged first:
// empty (everyone) for an empty text, one beginning with "all" or no
// groups; else the first group that begins the lower-cased text, alone
// when the text says "only" anywhere, otherwise with every group before it.
// `matched` tells whether a group was found.
QStringList access_groups(const QStringList& groups, const QString& access_text, bool* matched = nullptr);

// access_groups for s.groups; an access text naming no group of the brief
// keeps the screen open and adds a to-do naming `screen`.
QStringList access(BuildState& s, const QString& access_text, const QString& screen);

}  // namespace hmi::brief

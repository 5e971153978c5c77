// The web viewer's wire forms of tag values and messages.
//
// A real that is NaN or infinite has no JSON token, and the browser's JSON
// parser rejects a whole message holding one: such a real travels as the
// string "nan", "inf" or "-inf", at any depth of a list or map.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>

namespace hmi::webviewer {

// The value with every NaN or infinite real, also inside lists and maps,
// replaced by its text; new containers only where something changed.
Value sanitize(const Value& value);

// The value as it travels: sanitized; a list or map that the writer cannot
// encode (one holding itself) becomes a string holding its text form.
Value wire_value(const Value& value);
// A map's members each as wire_value.
Dict wire_values(const Dict& tags);

// JSON for an HTTP answer: compact, non-ASCII as UTF-8; a map's members
// each as wire_value.
QByteArray http_json(const Value& value);

// The WebSocket messages, in the one-line form (", " and ": "), ASCII with
// lower-case \u escapes, members in the order type, tag, value and type, tags.
QByteArray update_message(const QString& tag, const Value& value);
// The same message appended to `out`: a sender of many reuses one buffer.
void append_update_message(QByteArray& out, const QString& tag, const Value& value);
QByteArray snapshot_message(const Dict& tags);

// A snapshot message is, byte for byte, SNAPSHOT_HEAD, the members of its
// tags joined by ", ", and SNAPSHOT_TAIL; a tag's member is its update
// message's tag, ": " and its value (see update_parts). So a sender may
// write a snapshot a tag at a time from the tags' update messages.
inline constexpr char SNAPSHOT_HEAD[] = "{\"type\": \"snapshot\", \"tags\": {";
inline constexpr char SNAPSHOT_TAIL[] = "}}";
// Where an update message's tag (quoted, as JSON) and value lie in it.
struct UpdateParts {
    qsizetype tag_begin = 0;
    qsizetype tag_end = 0;
    qsizetype value_begin = 0;
    qsizetype value_end = 0;
};
UpdateParts update_parts(const QByteArray& update);

}  // namespace hmi::webviewer

// The frame shared by every exchange bundle kind: a JSON object whose first
// keys are `format` and `version`, followed by the kind's payload. Loading
// checks the file in one fixed order and fails only with a BundleError whose
// message is ready to show; writing goes through a temporary file that is
// renamed into place, so a failed export never leaves a partial bundle.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>

namespace hmi::bundles {

// A bundle that cannot be loaded; message() is ready to show.
class BundleError : public std::runtime_error {
public:
    explicit BundleError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// A bundle that could not be written; message() is the file system's text.
class BundleWriteError : public std::runtime_error {
public:
    explicit BundleWriteError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    QString message() const { return message_; }

private:
    QString message_;
};

// What one kind of bundle calls itself: its format text, supported version,
// payload key and the messages of its load checks.
struct BundleKind {
    QString format;
    std::int64_t version = 1;
    QString payload_key;
    QString read_failure;     // followed by the failure's description
    QString wrong_kind;       // after the quoted path
    QString version_head;     // followed by the version's printed form
    QString missing_payload;
    QString missing_tags;     // empty: the kind checks its lists itself
    QString malformed_grid;   // empty: the kind carries no grid
    // Whether bytes that are not UTF-8 get the read-failure prefix too.
    bool prefix_decode_failure = false;
};

// The version as the newer-version message prints it: digits, None, '1', 1.5.
QString version_printed_form(const Value* version);

// The read checks: the file parses as one JSON object of the kind's format,
// with a supported version, a payload record with a name, and a tag list
// whose names may be made (tag_name_refusal). Returns the envelope as read.
// Throws BundleError.
Dict load_envelope(const QString& path, const BundleKind& kind);

// `grid` of a loaded envelope: an empty-like value (missing, null, false, 0,
// empty text, list or object) as a new empty record. Throws BundleError with
// the kind's grid message for any other value that is not an object.
Dict envelope_grid(const Dict& envelope, const BundleKind& kind);

// The tags that travel: for each referenced name in order, the project tag
// with a non-empty `name` and `plc_address` (the later of two with one name)
// or, when there is none, the name among the missing ones. The synthetic
// system and device entries carry no address and so never travel.
struct TagSelection {
    List included;  // the project's own records
    QStringList missing;
};
TagSelection select_tags(const QStringList& referenced, const List& project_tags);

// `name` of each record, in order.
QStringList tag_names(const List& tags);

// The message refusing the first tag of `tags` (not a device's) whose name
// the tag dialog refuses (tag_name_problem): "The bundle's tag 'If': If is a
// reserved word of Structured Text; nothing is imported."; nullopt when
// every name may be made.
std::optional<QString> tag_name_refusal(const List& tags);

// Writes the envelope as indented JSON through a temporary file renamed over
// `path`. Throws BundleWriteError with the file system's text.
void write_envelope(const QString& path, const Dict& envelope);

// The record itself (an alias), or a new empty one for any other value.
inline Dict record_of(const Value& v)
{
    return v.is_dict() ? v.as_dict() : Dict();
}

// The frame of a kind whose file is its payload and tags alone: writes
// format, version, the payload under the kind's key and the included tags;
// returns (included names, missing names). Throws BundleWriteError.
std::pair<QStringList, QStringList> write_tagged_envelope(const QString& path, const BundleKind& kind,
                                                          const Dict& payload, const TagSelection& tags);
// The loaded payload as a shallow copy, for the kind to clear its ids on,
// and the tag list as read. Throws BundleError.
std::pair<Dict, List> load_tagged_envelope(const QString& path, const BundleKind& kind);

// A new record holding the same entries, values shared.
Dict shallow_copy(const Dict& record);

// The text in double quotes, as the bundle messages show names and paths.
QString quoted(const QString& text);

}  // namespace hmi::bundles

// The reading rules every reader of a project brief applies where it reads a
// key, and the two kinds of error the brief importer raises.
//
// A brief value that is missing, null, false, 0, an empty text, list or
// object counts as not given and takes the reader's default; a value of
// another JSON type than the reader expects makes the read fail. Texts are
// trimmed of white space (the 29 characters py_strip removes) unless the
// reader says otherwise. Nothing is defaulted when a brief is loaded: these
// helpers apply the rules at the moment a key is read.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <stdexcept>

namespace hmi::brief {

// A key the reader cannot do without is missing. what() names the key.
class BriefKeyError : public std::out_of_range {
public:
    explicit BriefKeyError(const QString& key);
    const QString& key() const noexcept { return key_; }

private:
    QString key_;
};

// A value the reader cannot use: a wrong JSON type, a refused record.
// what() is ready to show.
class BriefValueError : public std::runtime_error {
public:
    explicit BriefValueError(const QString& message);
};

// The value under key, which must be present (BriefKeyError otherwise).
// `rec` must be an object.
Value required(const Value& rec, QStringView key);
// The object under key: a new empty object when not given; BriefValueError
// when it is another kind of value.
Dict section(const Value& rec, QStringView key);
// As section(), but a missing key is a BriefKeyError.
Dict required_section(const Value& rec, QStringView key);
// The list under key: a new empty list when not given; BriefValueError for
// another kind.
List rows(const Value& rec, QStringView key);
// One row of a list, which must be an object (what: the list's name, for the
// message).
Dict row_dict(const Value& row, QStringView what);
// The text under key, trimmed; empty when not given; BriefValueError for a
// value that is not text.
QString text(const Value& rec, QStringView key);
// The same text untrimmed.
QString raw_text(const Value& rec, QStringView key);
// A value as text: not given gives empty, a text is trimmed, anything else is
// a BriefValueError naming `what`.
QString text_value(const Value& v, QStringView what);
// A switch whose default is on: only a missing key gives `true`; a present
// value counts by its truth.
bool switch_on(const Value& rec, QStringView key);

}  // namespace hmi::brief

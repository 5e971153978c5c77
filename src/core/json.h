// JSON reader and writer of Value, used for every file the system writes.
//
// The output of json_dump is byte-for-byte what the original language's json module
// writes: ASCII only (lower-case \uXXXX escapes, surrogate pairs beyond the
// BMP), floats in their shortest round-trip form with ".0" on whole numbers,
// integers as integers, NaN / Infinity / -Infinity written and read, no
// trailing newline.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace hmi {

// A JSON text that cannot be read. what() reads like
// "Expecting value: line 1 column 1 (char 0)". Bytes that are not UTF-8 give
// the decoder's own text instead ("'utf-8' codec can't decode byte 0xff in
// position 7: invalid start byte"), with line() 0 and no position.
class JsonError : public std::runtime_error {
public:
    JsonError(const QString& msg, int line, int column, qint64 pos);
    QString message() const { return msg_; }  // without the position
    int line() const noexcept { return line_; }
    int column() const noexcept { return column_; }
    qint64 position() const noexcept { return pos_; }  // in characters

private:
    QString msg_;
    int line_;
    int column_;
    qint64 pos_;
};

// Reads one JSON document. Throws JsonError. Integers that do not fit in 64
// bits are read as the nearest double. Nesting deeper than 1000 levels is
// refused.
//
// From bytes: strict UTF-8 (encoded surrogates are let through as lone
// surrogates); a leading UTF-8 byte order mark is skipped.
Value json_parse(const QByteArray& utf8);
// A run of a list member's elements as one part of a split read holds them:
// at the part's start (`head`: the part began inside the list) or at its end.
struct SplitRun {
    std::size_t part = 0;  // the parts counted in text order
    bool head = false;
    std::size_t count = 0;

    friend bool operator==(const SplitRun&, const SplitRun&) = default;
};

// The member a split read hands over early, and what is done with its
// elements as the parts holding them are read.
struct SplitEarly {
    QString key;
    // Called at most once, on one of the reading threads, with the member
    // named `key` as soon as the parts that hold it are read, while the
    // others are still being read: it may touch nothing but that value until
    // the read returns. The value handed to it is the one the result holds
    // under that name, unless the text names it twice or is read whole after
    // all: a caller checks that before it relies on it. `runs`: the runs the
    // list was joined from, in text order (none when one part held the whole
    // member, or it is no list). What it throws is dropped.
    std::function<void(const Value& member, const std::vector<SplitRun>& runs)> on_member;
    // Called on the thread that read a part, before the member is joined,
    // with each run of list elements the part holds that may be the member's:
    // the run at its end when that list is named `key`, and otherwise the
    // run at its start, whose list's name the part cannot know (it may be
    // any list member's). It may read those elements, and touch nothing else
    // of the read. What it throws is dropped.
    std::function<void(const SplitRun& run, const std::vector<Value>& items)> on_run;
    // The first element of the list member named `first_key`, for a reader
    // that shows it while the rest is read: the text's first part is then
    // read before the others, and `on_first` called, on the thread that read
    // it, with the element when that part holds it (the value the result
    // holds there, unless the text is read whole after all: a caller checks
    // that before it relies on it). It may touch nothing but that element
    // until the read returns. What it throws is dropped.
    QString first_key;
    std::function<void(const Value& element)> on_first;
};

// The same value, or the same error, as json_parse(utf8), with the
// top-level object read in up to `pieces` parts on as many threads (the
// caller's among them). The parts are cut between the elements of the
// object's list members where the text is laid out as json_dump's indented
// form lays it out; every part is checked to end where the next one starts,
// and a text that does not read that way is read whole. With a member
// wanted early (`early.on_member`), the parts are smaller and read from the
// text's end (after the first, when a first element is wanted too).
Value json_parse_split(const QByteArray& utf8, int pieces, const SplitEarly& early = {});
// From text: a leading U+FEFF is an error, as for the original reader.
Value json_parse(QStringView text);

// indent < 0: the one-line form with ", " and ": " separators (clipboard,
// single-line payloads). indent >= 0: one item per line, "," and ": "
// separators, nested levels indented by `indent` spaces.
QByteArray json_dump(const Value& v, int indent = 2);
QString json_dump_string(const Value& v, int indent = 2);
// The compact one-line form: "," and ":" separators and every character
// outside ASCII written as UTF-8, not escaped (a lone surrogate stays a
// \uXXXX escape: it has no UTF-8 form). NaN and the infinities are written
// as in json_dump.
QByteArray json_dump_compact(const Value& v);
// json_dump's indented form (indent >= 0) with every character outside ASCII
// written as UTF-8, as json_dump_compact writes it: only quotation marks,
// backslashes and control characters are escaped.
QByteArray json_dump_utf8(const Value& v, int indent);

}  // namespace hmi

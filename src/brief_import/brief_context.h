// The tag context of a project brief: every tag name a brief expression may
// use, named the way the project build names the tags it creates, and the
// naming rules both share (members, identifiers, sequence, step and actuator
// names), so that a name written in a brief expression is the name of the tag
// that gets created.
//
// Names are compared by their Unicode lower case; the first entry of a name
// wins and keeps the case it was given in. Pure data, no state beyond the
// context itself: callable from any thread, one context per thread.
#pragma once

#include "brief_import/io_points.h"
#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::brief {

// One tag name brief expressions may use.
struct Entry {
    QString name;             // the full tag name, as the project will have it
    QString type = QStringLiteral("BOOL");
    QString io;               // "DI", "DO", "AI" or "AO" for an I/O point, else empty
    bool writable = true;     // false for inputs, step numbers and step flags
    QString actuator;         // for an actuator side: the actuator's name
    QString side;             // "A" or "B" for an actuator side
    QString out;              // the side's resolved output point, or empty
    QString fb;               // the side's resolved feedback point, or empty
    QString out_text;         // the side's Output cell as written, trimmed
    QString fb_text;          // the side's Feedback cell as written, trimmed
};

// The ten tags every brief may name, in order: (name, type).
struct StandardTag {
    const char16_t* name;
    const char16_t* type;
};
extern const StandardTag STANDARD_TAGS[10];

// The side ("A" or "B") a lower-cased side word after an actuator name
// stands for ("ext", "fwd", "retracted", ...), or empty. "off" is none.
QString act_side(QStringView lowered_word);

// Non-empty, an ASCII letter or "_" first, then ASCII letters, digits and
// "_" only: the names the Structured Text grammar takes.
bool ident_ok(QStringView text);

// Naming rules.
// One tag member from free text in a name style: style_name, cut to
// `max_len` characters, "_" removed at both ends, "Item" when nothing is
// left; a result that begins with a digit keeps one "_" in front, so that it
// stays a name ("2nd fill" -> "_2nd_Fill").
QString member(const QString& text, const QString& case_style, int max_len = 40);
// The text trimmed, every character but ASCII letters, digits and "_" one "_".
QString ident(const QString& text);
// One "_" in front of a name that begins with a digit, so that it stays a name.
QString keep_name(QString name);
// The name part of the tags of a brief sequence at 1-based `position`.
QString sequence_name(const Dict& sequence, std::int64_t position);
// The member part of a step's flag tag.
QString step_name(const QString& name);
// The name part of an actuator's side tags ("Clamp cylinder 1" ->
// "Clamp_cylinder_1"); empty for a nameless actuator. A leading digit keeps
// one "_" in front, as member does.
QString actuator_name(const Dict& actuator);

class TagContext {
public:
    struct Lookup {
        const Entry* entry = nullptr;       // valid while the context lives
        std::optional<QString> error;       // an ambiguous short name
    };
    struct IoRef {
        QString tag;                        // the full I/O tag, or empty
        std::optional<QString> problem;
    };

    // Stores the entry unless its name (any case) is stored already.
    void add(Entry entry);
    // A short name for `full_name`; two different full names make it
    // ambiguous for good. Ignored when empty or when it is a full name.
    void add_alias(const QString& alias, const QString& full_name);

    Lookup lookup(const QString& word) const;
    // An actuator's Output (`want` 'O') or Feedback ('I') cell resolved to an
    // I/O point of that direction.
    IoRef io_tag(const QString& cell, QChar want) const;

    // The entries in the order they were stored.
    const std::vector<Entry>& entries() const { return entries_; }
    qsizetype size() const { return qsizetype(entries_.size()); }

private:
    const Entry* find(const QString& lowered) const;

    std::vector<Entry> entries_;
    QHash<QString, qsizetype> by_;       // lower-cased name -> index in entries_
    QHash<QString, QString> alias_;      // lower-cased alias -> full name ("" ambiguous)
};

// The context of a brief: I/O points, standard tags, step numbers and
// flags, recipe parameters, alarms, the brief's tags, `extra_tags` (tag name
// to data type, in its order) and the actuator sides, in that order. Throws
// for a brief value of the wrong type. `points`, when given, receives the
// brief's I/O points: io_points of it, made on the way.
TagContext build_context(const Dict& brief, const Dict& extra_tags = Dict(),
                         std::vector<IoPoint>* points = nullptr);

}  // namespace hmi::brief

// Free Structured Text inside a ladder or sequence design (a raw condition, a
// raw output, a raw term or action) as the generators read it: one scanner
// finds the tag references, and one substitution rewrites them to the
// routine's local identifiers and resolves indirect array-tag access.
//
// The scanner knows enough of the language not to take for a tag what is
// none: quoted strings, comments, numbers, typed and time literals (T#5s,
// INT#3, 16#FF), a name followed by "(" (a function or block call), a call's
// formal parameter ("IN :=", "Done =>") and a name whose first segment is one
// of the routine's own names (an instance, an axis, an internal variable) are
// passed over. Everything between the tokens is left exactly as written.
#pragma once

#include "logic/codegen/array_refs.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/st_names.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace hmi::logic::codegen {

enum class RawTokenKind {
    Write,     // "Base[IndexTag] := value;": an indirect write, its ";" included
    Indirect,  // "Base[IndexTag]" read
    Plain,     // a tag path, optionally with a literal index ("Arr[3]", "Arr [ 3 ]")
};

struct RawToken {
    RawTokenKind kind;
    qsizetype start = 0;   // the whole match, as offsets into the scanned text
    qsizetype length = 0;
    // Write only: the indirect target, and the right-hand side between ":="
    // and the ";" (line breaks included), as offsets into the scanned text.
    qsizetype target_start = 0, target_length = 0;
    qsizetype rhs_start = 0, rhs_length = 0;
};

// The tokens of a raw text, left to right, not overlapping. With `writes`
// false an indirect write is reported as its Indirect target and the tokens
// of its right-hand side. `own_names` holds the routine's own instance, axis
// and internal names: a token whose part before the first "." is one of them
// is no tag and not reported.
std::vector<RawToken> scan_raw_tokens(QStringView text, bool writes,
                                      const QSet<QString>& own_names = {});

// The offset just after the text's last character of code, one that is
// neither a blank nor part of a comment (0 when there is none): where a
// statement's missing ";" goes, ahead of a trailing comment.
qsizetype raw_code_end(QStringView text);

// The generation context every renderer of one routine shares.
struct GenContext {
    const LocalNameMap& local_map;
    const ArrayGroups& array_groups;
    const KnownTags& known_tags;
    TempAllocator& temp_alloc;
    // The routine's own names (see scan_raw_tokens); their tokens stay as written.
    const QSet<QString>& own_names;
};

// A rendered piece of text and the statement lines (unindented) that must run
// before it: the CASE dispatches filling the scratch variables of its
// indirect reads.
struct Rendered {
    QString text;
    QStringList preamble;
};

// A raw text with every tag token that is a key of the local-name map written
// as its identifier, every indirect read of a known group as a scratch
// variable (its dispatch in the preamble), and every indirect write of a known
// group "Base[Idx] := value;" replaced by the write dispatch. Anything else is
// left as written. Line breaks come out as bare line feeds, the only line end
// of generated source. Never throws for any text (a group element missing from
// the local-name map is a fault of the caller: see array_read_case).
Rendered substitute_raw(QStringView raw, GenContext& ctx);

// Whether a name's part before its first "." (the whole name without one)
// is one of the routine's own names: such a name is no tag.
bool is_own_reference(QStringView name, const QSet<QString>& own_names);

// The tag references a free text offers, each passed to add_tag(tag,
// indirect): a plain path as written (`indirect` empty), and the index tag
// of an indirect reference (`indirect` the whole "Base[Idx]" as written; an
// index that is one of the own names is none).
template <typename AddTag>
void raw_tags(QStringView text, const QSet<QString>& own_names, AddTag&& add_tag)
{
    for (const RawToken& t : scan_raw_tokens(text, false, own_names)) {
        const QStringView token = text.sliced(t.start, t.length);
        if (t.kind == RawTokenKind::Plain) {
            add_tag(token.toString(), QStringView());
        } else if (const auto ref = indirect_ref(token); ref && !is_own_reference(ref->index_tag, own_names)) {
            add_tag(ref->index_tag, token);
        }
    }
}

// A raw expression in parentheses, fit to stand inside a longer line: when
// the text ends in a "//" comment, the closing parenthesis goes on a line of
// its own so that the comment cannot swallow it (and the rest of the line).
QString parenthesized_raw(const QString& text);

}  // namespace hmi::logic::codegen

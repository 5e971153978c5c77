/*
 * Declares the tags a routine references as in-out variables and records the binding of each one
 * in the same pass.
 */
#include "logic/codegen/tag_declarations.h"

namespace hmi::logic::codegen {

void append_tag_declarations(QString& src, Dict& bindings, const LocalNameMap& locals, const KnownTags& known_tags,
                             const FallbackType& fallback)
{
    src += QStringLiteral("VAR_IN_OUT\n");
    for (const auto& [tag, local] : locals.entries()) {
        src += QStringLiteral("    ") + local + QStringLiteral(" : ") + declared_type(known_tags, tag, fallback(tag)) +
               u';';
        if (local != tag)
            src += QStringLiteral("  (* tag: ") + note_text(tag) + QStringLiteral(" *)");
        src += u'\n';
        // The binding is stored even when local and tag are spelled alike; just the note is left
        // out then.
        bindings.set(local, Value(tag));
    }
    src += QStringLiteral("END_VAR\n\n");
}

}  // namespace hmi::logic::codegen

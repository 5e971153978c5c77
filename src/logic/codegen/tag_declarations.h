// The VAR_IN_OUT block the routine generators write: one line per tag the
// routine references, each local bound to its tag.
#pragma once

#include "core/value.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/st_names.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace hmi::logic::codegen {

// The type a tag unknown to the project is declared with.
using FallbackType = std::function<QStringView(const QString& tag)>;

// Appends "VAR_IN_OUT", then for every local in order "    <local> : <type>;"
// (the known type, else the fallback's) with "  (* tag: <tag> *)" where the
// local differs from the tag, then "END_VAR" and an empty line; each local is
// bound to its tag in `bindings`. Throws CodegenError for a UDT-typed tag.
void append_tag_declarations(QString& src, Dict& bindings, const LocalNameMap& locals, const KnownTags& known_tags,
                             const FallbackType& fallback);

}  // namespace hmi::logic::codegen

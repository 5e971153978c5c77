// The bindable leaves of Structured Text declarations, and the application
// of a generated routine (source and bindings) to a stored routine record.
//
// A leaf is one scalar reached from a declared variable: the variable's
// name, ".member" per structure level and "[index]" per array level, the
// index as declared ("Arr[0]", "IO.UDT_IN.Arr[2]", "Valves[1].Open"). Its
// type label is the scalar's name, DT given as "DATE_TIME"; a tag created
// for the leaf gets it as data type. Function block instances, whole arrays
// and whole structures are no leaves.
#pragma once

#include "core/value.h"
#include "logic/st/ast_nodes.h"
#include "logic/udt/udt_model.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace hmi::logic {

struct BindableLeaf {
    QString path;
    QString type_label;

    friend bool operator==(const BindableLeaf&, const BindableLeaf&) = default;
};

// The leaves of the declarations in order: depth first, array elements by
// rising index, members in declared order. `prefix` goes in front of every
// declaration's name as it is. A structure that contains itself, directly
// or through others, yields nothing at the repeated type. Throws
// UdtTypeError when the declarations have more than MAX_UDT_LEAVES leaves.
std::vector<BindableLeaf> leaf_bindable_paths(const std::vector<VarDecl>& decls, const UdtRegistry& registry,
                                              const QString& prefix = QString());

// Appends the leaves of one type reached under `path`.
void expand_bindable(const QString& path, const TypeSpec& type, const UdtRegistry& registry,
                     std::vector<BindableLeaf>& out);

// The tag name of a leaf: "<device name>:<path>" when a device name is
// given, else the path itself.
QString real_name(const QString& path, const QString& device_name = QString());

// add_tags of the tag list: creates the tags of the entries (maps with
// `name`, `data_type` and optionally `device_id`), skipping names that
// exist; returns the names it created.
using AddTagsCallback = std::function<QStringList(const List& entries)>;

struct SyncResult {
    bool changed = false;
    int filled = 0;  // tags created and bound by the call
};

// Applies a generated pair to `routine` in place. Every generated binding is
// kept; a stored binding survives where the generated map lacks its path
// and the path is a VAR_IN_OUT leaf of the new source. With add_tags, one
// call creates a tag (named by real_name) for each unbound VAR_IN_OUT leaf,
// and the leaves whose tag was created are bound to it. The record changes
// only when its source or its bindings (compared without regard to order)
// differ. Throws ParseError (nothing changed, no tag created) when the
// source does not parse, and UdtTypeError as leaf_bindable_paths does.
SyncResult sync_routine_bindings(Dict routine, const QString& source, const Dict& var_bindings,
                                 const List& udt_defs, const AddTagsCallback& add_tags = {},
                                 const QString& device_id = QString(), const QString& device_name = QString());

}  // namespace hmi::logic

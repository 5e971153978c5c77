// The routine bundle: one Logic Editor routine as a ".hmiroutine" file, with
// the full records of the tags it is bound to (and their parent words), the
// user function blocks and data types its declarations use, the devices of
// its tags, and the names of the routines it CALLs. The import side plans
// what would be created, what exists and what clashes before anything
// changes, then only adds: existing tags and definitions are never touched.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace hmi::bundles::routine_bundle {

inline constexpr QStringView BUNDLE_FORMAT = u"hmi_logic_routine_bundle";
inline constexpr std::int64_t BUNDLE_VERSION = 1;
inline constexpr QStringView FILE_EXTENSION = u".hmiroutine";

// The keys of a tag that make up its definition, in comparison order.
extern const std::vector<QString> TAG_IDENTITY_KEYS;
// Routine keys that mean something only in their own project.
extern const std::vector<QString> PROJECT_LOCAL_ROUTINE_KEYS;

// The distinct bound tag names (trimmed) in binding order.
QStringList referenced_tag_names(const Dict& routine);

// A built-in entry of the browsable list (system tag, device status): it has
// a `plc_address` key with an empty value and is not internal.
bool is_synthetic(const Dict& tag);

struct RoutineTags {
    List included;  // copies, each before the parent words it pulls in
    QStringList missing;
    QStringList builtin;
};
// The tag closure over bindings and `bit_of_tag` chains (each name once).
RoutineTags resolve_routine_tags(const Dict& routine, const List& project_tags);

struct RoutineDependencies {
    List udt_defs;         // the project's records, breadth first
    List function_blocks;  // the project's records, breadth first
    QStringList called_routines;
};
// Function blocks and data types the declarations use, through one another,
// and the CALL targets of the body. Throws logic::ParseError when the
// routine's own source does not parse; a block or type that does not parse
// is kept but not followed.
RoutineDependencies resolve_dependencies(const Dict& routine, const List& udt_defs, const List& function_blocks);

// The bundle object, keys in file order. Throws logic::ParseError.
Dict build_bundle(const Dict& routine, const List& project_tags, const List& udt_defs = {},
                  const List& function_blocks = {}, const List& devices = {}, const QString& devtool_version = {});

// Builds the bundle, then writes it to `path`; returns it. Throws
// logic::ParseError (no file is touched) or BundleWriteError.
Dict export_routine(const Dict& routine, const List& project_tags, const QString& path, const List& udt_defs = {},
                    const List& function_blocks = {}, const List& devices = {},
                    const QString& devtool_version = {});

// The bundle as read. Throws BundleError with a message ready to show.
Dict load_bundle(const QString& path);

// The normalised definition of a tag: the identity keys in order.
Dict tag_identity(const Dict& tag);

struct TagConflict {
    QString name;
    // key -> (value here, value in the file), only differing keys, in
    // identity-key order
    std::vector<std::pair<QString, std::pair<Value, Value>>> differences;
};

struct RoutineImportPlan {
    List new_tags;
    QStringList same_tags;
    std::vector<TagConflict> conflicting_tags;
    List new_function_blocks;
    QStringList conflicting_function_blocks;
    List new_udt_defs;
    QStringList conflicting_udt_defs;
    List missing_devices;
    Dict device_remap;  // incoming device_id -> target device_id
    QStringList missing_called_routines;
    QStringList missing_tags;
    bool name_taken = false;
};

// What the import would do; changes nothing.
RoutineImportPlan plan_import(const Dict& bundle, const List& project_tags, const List& udt_defs,
                              const List& function_blocks, const List& devices, const List& routines);

// The confirmation's summary and its warning paragraphs.
std::pair<QString, QStringList> import_plan_text(const QString& routine_name, const RoutineImportPlan& plan);

// `base`, else `base` with "_2", "_3", ... whichever no routine bears.
QString unique_routine_name(const QString& base, const List& routines);

// A name other routines can CALL: an ASCII letter or "_", then ASCII
// letters, digits and "_".
bool is_valid_routine_name(const QString& name);

// The routine the import adds: a fresh routine_id, never the main routine,
// no project-local keys. `name` empty: the incoming name.
Dict make_routine(const Dict& bundle, const List& routines, const QString& name = {});

// Creates the plan's new tags through `add_tags` (which returns the names it
// created), appends the new data types and function blocks (each with a free
// id of the target list) and the routine. Returns the routine and the names
// created.
using AddTags = std::function<QStringList(const List&)>;
std::pair<Dict, QStringList> apply_import(const Dict& bundle, const RoutineImportPlan& plan, List& routines,
                                          List& udt_defs, List& function_blocks, const AddTags& add_tags,
                                          const QString& name = {});

// The text shown after an export.
QString export_summary(const QString& routine_name, const Dict& bundle);

}  // namespace hmi::bundles::routine_bundle

/*
 * Turns a workbook or an analog scaling configuration into generated ST and installs it as a
 * routine in the project's list. Both install commands follow one order: gather the input,
 * generate inside a try block, and touch `logic_routines` only once the generator has returned.
 * Reader and generator exceptions end here as text in the returned struct, so callers look at the
 * outcome or the error. The analog configuration is stored in its routine under a link key, and
 * `analog_scale_routine` looks for that same key to get back to it.
 */
#include "features/autogen/core/routine_commands.h"

#include "logic/codegen/analog_scale_codegen.h"
#include "logic/codegen/io_mapping_codegen.h"
#include "logic/codegen/st_names.h"
#include "logic/spreadsheets/io_mapping_rows.h"

namespace hmi::autogen {

namespace lc = logic::codegen;

IoMappingFromWorkbook io_mapping_from_workbook(const QString& path, const QString& file_name, const List& tags,
                                               List& logic_routines, const MainCallEditor& main_calls)
{
    // The outcome starts as Refused, so both catch blocks need only fill in the text before
    // returning.
    IoMappingFromWorkbook out;
    logic::IoMappingRows read;
    try {
        read = logic::parse_io_mapping_excel(path);
    } catch (const logic::SpreadsheetError& e) {
        out.text = QString::fromUtf8(e.what());
        return out;
    }
    const List mappings = logic::build_mappings(read.rows);
    if (mappings.empty()) {
        out.outcome = IoMappingFromWorkbook::Outcome::NothingToBridge;
        out.text = QStringLiteral("No row in this sheet has an ADDRESS filled in -- nothing for IO_Mapping to bridge. "
                                  "(Only hardware-bound INPUTS/OUTPUTS rows need one; internal tags like "
                                  "MAN_CMD/Auto_Bits don't.)");
        return out;
    }
    // `tags` itself stays untouched; the extended list goes back in `out.tags` for the caller to
    // store. The generator is given the extended list, so it also knows the tags that the mappings
    // have just added.
    const List new_tags = logic::ensure_tags_exist(mappings, tags);
    lc::GeneratedRoutine generated;
    try {
        generated = lc::generate_io_mapping_st(mappings, lc::known_tags_from(new_tags));
    } catch (const lc::CodegenError& e) {
        out.text = QString::fromUtf8(e.what());
        return out;
    }
    out.outcome = IoMappingFromWorkbook::Outcome::Installed;
    out.tags = new_tags;
    // First change to `logic_routines`. Moving it above the generation would leave a half-made
    // routine behind when the generator throws.
    out.routine = install_named_routine(logic_routines, QString::fromUtf16(lc::IO_MAPPING_ROUTINE), generated.source,
                                        generated.var_bindings, main_calls);
    out.text = QStringLiteral("The \"IO_Mapping\" routine now bridges ") + QString::number(mappings.size()) +
               QStringLiteral(" hardware I/O element(s) from ") + file_name + u'.';
    // With two skipped rows the report ends in " (2 row(s) skipped -- see below.)", a blank line,
    // and then one "Row n: reason" line for each.
    if (!read.skipped.empty()) {
        out.text += QStringLiteral(" (") + QString::number(read.skipped.size()) +
                    QStringLiteral(" row(s) skipped -- see below.)\n\n");
        QStringList lines;
        for (const auto& [row, reason] : read.skipped)
            lines << QStringLiteral("Row ") + QString::number(row) + QStringLiteral(": ") + reason;
        out.text += lines.join(u'\n');
    }
    return out;
}

std::optional<Dict> analog_scale_routine(const List& logic_routines)
{
    // A routine that has the key but no truthy value under it is passed over like one without the
    // key.
    for (const Value& r : logic_routines)
        if (r.is_dict() && r.as_dict().get(ANALOG_SCALE_SOURCE_KEY).truthy())
            return r.as_dict();
    return std::nullopt;
}

// A row {"scaled_tag": "T1_Scaled"} gives {"name": "T1_Scaled", "data_type": "REAL"}. A row
// without that key still gives a request, with an empty name; entries that aren't dicts give none.
List analog_scale_tag_requests(const Dict& config)
{
    List out;
    const Value inputs = config.get(u"inputs");
    if (!inputs.is_list())
        return out;
    for (const Value& row : inputs.as_list())
        if (row.is_dict())
            out.append(Value(Dict{{QStringLiteral("name"), row.as_dict().get(u"scaled_tag", Value(QString()))},
                                  {QStringLiteral("data_type"), Value(QStringLiteral("REAL"))}}));
    return out;
}

// Reads `tags` but creates none, so the tags requested through `analog_scale_tag_requests` must
// already be in the list for the generator to know them.
AnalogScaleInstall install_analog_scale(const Dict& config, const List& tags, List& logic_routines,
                                        const MainCallEditor& main_calls)
{
    AnalogScaleInstall out;
    lc::GeneratedRoutine generated;
    try {
        generated = lc::generate_analog_scale_st(config, lc::known_tags_from(tags));
    } catch (const lc::CodegenError& e) {
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    const Value name = config.get(u"name");
    // The whole configuration is stored with the routine, so the dialog can be filled from it
    // again. A name that isn't a string is passed on as an empty one.
    out.routine = install_linked_routine(logic_routines, QString::fromUtf16(ANALOG_SCALE_SOURCE_KEY), Value(config),
                                         name.is_string() ? name.as_string() : QString(), generated.source,
                                         generated.var_bindings, main_calls);
    return out;
}

}  // namespace hmi::autogen

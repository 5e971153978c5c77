// The generator commands on the project's records, without a window: each
// generates its routine first and changes nothing when that fails, then
// creates the tags it needs and installs the routine (system_routines).
#pragma once

#include "core/value.h"
#include "project/system_routines.h"

#include <QString>

#include <optional>

namespace hmi::autogen {

inline constexpr const char16_t IO_MAPPING_EXCEL_TITLE[] = u"Generate IO_Mapping from Excel";
inline constexpr const char16_t ANALOG_SCALE_TITLE[] = u"Auto-Generation Analog Program";
// The routine key that links the analog scaling routine to its configuration.
inline constexpr const char16_t ANALOG_SCALE_SOURCE_KEY[] = u"auto_analog_scale_source";

// What "Generate IO_Mapping from Excel…" made of one workbook.
struct IoMappingFromWorkbook {
    enum class Outcome { Refused, NothingToBridge, Installed };
    Outcome outcome = Outcome::Refused;
    // Refused: the reader's or generator's message; NothingToBridge: the
    // information text; Installed: the final report.
    QString text;
    List tags;      // Installed: the project's new tag list
    Dict routine;   // Installed: the IO_Mapping routine
};

// Reads the workbook at `path`, maps its rows with an address, generates the
// routine over the tags the mappings need (existing ones kept) and installs
// it in `logic_routines` (changed only when Installed). `file_name` is the
// name the report gives the workbook.
IoMappingFromWorkbook io_mapping_from_workbook(const QString& path, const QString& file_name, const List& tags,
                                               List& logic_routines, const MainCallEditor& main_calls = {});

// The first routine carrying an analog scaling configuration, or nullopt.
std::optional<Dict> analog_scale_routine(const List& logic_routines);

// The tag requests of an accepted analog configuration: one REAL tag per
// row's scaled tag.
List analog_scale_tag_requests(const Dict& config);

// Generates the analog routine of `config` over `tags` and installs it in
// `logic_routines` (found again by its link key, named uniquely, Main's CALL
// following a rename). Returns the routine, or the generator's message with
// nothing changed.
struct AnalogScaleInstall {
    std::optional<Dict> routine;
    QString error;
};
AnalogScaleInstall install_analog_scale(const Dict& config, const List& tags, List& logic_routines,
                                        const MainCallEditor& main_calls = {});

}  // namespace hmi::autogen

// A TAGS_List workbook read as hardware I/O: the rows with an ADDRESS bridge
// that hardware address (the raw tag) to the row's own "<UDT_Name>.<Element>"
// tag, Read for inputs and Write for any UDT_Name holding OUTPUT. The
// mappings feed the IO_Mapping generator. QtCore only.
#pragma once

#include "core/value.h"
#include "logic/spreadsheets/tags_excel.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace hmi::logic {

// One usable row: the texts trimmed, the data type upper-cased and one of
// the tag data types, the array length at least 1, the address maybe empty.
struct IoMappingRow {
    QString udt_name;
    QString element;
    QString data_type;
    std::int64_t array_dim = 1;
    QString address;
};

struct IoMappingRows {
    std::vector<IoMappingRow> rows;
    std::vector<SkippedRow> skipped;  // (sheet row, reason), in sheet order
};

// Reads the active sheet. Throws SpreadsheetError ("Could not open
// workbook: ...", "File is empty.", the missing-columns text) when the
// workbook cannot be read, holds no row or lacks one of UDT_Name, Element,
// Data Type and ADDRESS. Blank rows are passed over; a short row, a row
// without UDT_Name, Element or Data Type, an unknown data type and a DIM past
// the workbook limits are skipped with their reason.
IoMappingRows parse_io_mapping_excel(const QString& path);

// One mapping {raw_tag, bridge_tag, direction, data_type} per row with an
// address, one per element (its address stepped) for an array row.
List build_mappings(const std::vector<IoMappingRow>& rows);

// `existing_tags` (the same records) followed by a new plain tag {name,
// data_type, description "", plc_address = name, array_dim 1} for each raw,
// then bridge, tag of the mappings that no tag names yet.
List ensure_tags_exist(const List& mappings, const List& existing_tags);

}  // namespace hmi::logic

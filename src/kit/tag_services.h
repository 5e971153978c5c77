// The services around the project's tags that features offer each other
// through the registry (kit/services.h): the cross-reference window, the
// rename cascade a device rename runs, and the tag workbook reader of the
// Connect and Data Exchange dialogs (published by tags). Until a feature
// publishes one, looking it up answers that it is not available.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace hmi {

// The cross-reference results window, opened for one tag from the tag
// panel, the diagnosis windows, the routine editor and the designers.
class CrossReferenceViewer {
public:
    static QString feature_title() { return QStringLiteral("The tag cross reference"); }
    virtual ~CrossReferenceViewer() = default;

    // Opens a non-modal window listing `references` (TagReference records)
    // of `tag_name`, deleted when it closes, raised and activated. Its Go To
    // hands the chosen record's "target" to `on_jump` (empty: Go To does
    // nothing) and the window stays open. Returns the window.
    virtual QWidget* show_cross_reference(const QString& tag_name, const List& references,
                                          std::function<void(const Value& target)> on_jump, QWidget* parent) = 0;
};

// A Data Exchange device's new name carried through its tags and every
// reference to them.
class RenameCascade {
public:
    static QString feature_title() { return QStringLiteral("Renaming tags throughout the project"); }
    virtual ~RenameCascade() = default;

    // The dry run: {"mapping": old tag name -> new, "needs_review": the
    // device's tags that follow neither "<old>:" nor "<old>.", "impact":
    // category -> number of references}. Changes nothing.
    virtual Dict preview_device_rename(const QString& device_id, const QString& old_name,
                                       const QString& new_name) = 0;
    // Gives the device's tags their new names and updates every reference
    // to them at once: {"mapping", "needs_review"} as above.
    virtual Dict apply_device_rename(const QString& device_id, const QString& old_name, const QString& new_name) = 0;
};

// What a TAGS_List workbook holds.
struct TagWorkbook {
    // ImportedTag records (name, data_type, description, plc_address,
    // array_dim, initial_value; a UDT instance's members also udt_type,
    // udt_instance, udt_base_address), array rows expanded per element.
    List entries;
    // UdtDef records (udt_id, name, source) of the types the project lacks.
    List new_udt_defs;
    // (the sheet's row number, why the row was left out).
    std::vector<std::pair<std::int64_t, QString>> skipped;
    // One text per row group imported as plain tags instead of a UDT.
    QStringList notes;
};

// The lines that tell a user what an import left out: "Row <n>: <reason>"
// per skipped row, then the notes as they are.
inline QStringList workbook_detail_lines(const std::vector<std::pair<std::int64_t, QString>>& skipped,
                                         const QStringList& notes)
{
    QStringList lines;
    for (const auto& [row, reason] : skipped)
        lines.append(QStringLiteral("Row ") + QString::number(row) + QStringLiteral(": ") + reason);
    lines += notes;
    return lines;
}

// The title of the message that shows those lines.
inline QString workbook_detail_title(const TagWorkbook& book)
{
    return book.skipped.empty() ? QStringLiteral("Excel Import Notes") : QStringLiteral("Some Rows Skipped");
}

// The tag workbook reader.
class SpreadsheetImport {
public:
    static QString feature_title() { return QStringLiteral("The spreadsheet import"); }
    virtual ~SpreadsheetImport() = default;

    // Reads the workbook's active sheet against the project's data types
    // (`udt_defs`, not changed; the caller adds the new ones). Throws with a
    // message ready to show when the workbook cannot be opened, is empty or
    // lacks the Element or Data Type column.
    virtual TagWorkbook import_tags_and_udts(const QString& path, const List& udt_defs) = 0;
};

}  // namespace hmi

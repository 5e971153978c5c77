// The tag-list import page that the connection dialogs share: a hint, the
// read-only path of the last imported file with its Browse buttons, a status
// line and a preview list of the imported tags; and the texts that go with
// it (counts, status styles, the capped detail text of a skip message).
//
// Only the page's hint is rich text. Everything read from a tag file (names,
// descriptions, data types, skip reasons) reaches the preview, its tooltips
// and the message boxes as plain text: a label named "<b>x</b>" shows those
// characters and is never rendered.
//
// Records are ImportedTag dicts (name, data_type, description, plc_address,
// array_dim, ...) or project tag records; a missing key reads as empty text
// (array_dim as 0).
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace hmi {

// Style sheets of the status line.
inline constexpr char kImportStatusSuccess[] = "color:#0a8a3a; font-size:9pt;";
inline constexpr char kImportStatusNothingUsable[] = "color:#cc2222; font-size:9pt;";
inline constexpr char kImportStatusNothingLoaded[] = "color:#6080a8; font-size:9pt;";

// One Browse button of a page.
struct ImportBrowseButton {
    QString text;
    // The button is at least this wide, and always wide enough for its text.
    int min_width = 100;
    std::function<void()> clicked;
};

// What a page is made of, in the order shown.
struct TagImportPageSpec {
    QString hint_html;          // rich text, word-wrapped
    QString hint_style;         // the hint's style sheet
    std::vector<ImportBrowseButton> buttons;
    QString button_style;       // every Browse button's style sheet
    int preview_max_height = 0; // 0: the preview takes the room it is given
};

// The widgets a page created; the layout owns them.
struct TagImportPage {
    QLabel* hint = nullptr;
    QLineEdit* path = nullptr;    // read-only, placeholder "No file selected"
    std::vector<QPushButton*> buttons;
    QLabel* status = nullptr;     // "No tags loaded." in the nothing-loaded style
    QListWidget* preview = nullptr;  // Consolas 9 pt
};

// Adds the page's rows to `layout`: the hint, a row with the path field and
// the buttons, the status line and the preview.
TagImportPage add_tag_import_rows(QVBoxLayout* layout, const TagImportPageSpec& spec);

// How a preview line is written.
enum class PreviewLine {
    NameType,          // "Motor  (DINT)"
    NameTypeDim,       // "Motor  (DINT[8])" when array_dim > 1, else as NameType
    NameTypeAddress,   // "Motor  (DINT)  →  D100"
};
// What a preview item's tooltip shows.
enum class PreviewTip {
    Description,  // the description; the name when it is empty
    Name,
};

// The line of one record.
QString preview_line(const Value& tag, PreviewLine form);
// Clears the preview and adds one item per record, in order, with no limit.
void fill_tag_preview(QListWidget* preview, const List& tags, PreviewLine form, PreviewTip tip);
// The same from lines made by the caller: (text, tooltip) per item.
struct PreviewItem {
    QString text;
    QString tooltip;
};
void fill_tag_preview(QListWidget* preview, const std::vector<PreviewItem>& items);

// "1 tag", "3 tags", "1 label", "0 rows": n, a blank, the noun, "s" unless n is 1.
QString counted(qsizetype n, const QString& noun);
// "3 tags imported."
QString imported_count_text(qsizetype n);
// Sets the status line's text (plain) and style.
void set_import_status(QLabel* status, const QString& text, const char* style);

// The detail text of a skip message: the first `limit` lines joined by "\n";
// beyond them a further line "… and <m> more".
QString skip_detail_text(const QStringList& lines, int limit = 20);

// Text from a file made safe for a tooltip or a message box, which render
// anything that looks like markup: returned unchanged when it does not, else
// escaped inside a pre-wrapped paragraph so it shows exactly as written.
QString shown_as_plain(const QString& text);

}  // namespace hmi

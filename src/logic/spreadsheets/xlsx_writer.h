// A thin writer of XLSX workbooks over libxlsxwriter: titled sheets, typed
// cells, a few cell styles, widths, heights, frozen panes and list and
// whole-number validations.
//
// Texts are always written as text cells, never as formulas ("=SUM(A1)"
// stays a text), and characters that XML cannot carry are kept through the
// format's "_xHHHH_" escape. The workbook is written to a temporary file
// beside the target and put in its place (synced, keeping an existing
// target's permissions) only when complete, so a failed save leaves an
// earlier file as it was and no temporary file behind. Failures throw std::runtime_error
// with the writer's or the file system's message.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace hmi::logic {

enum class CellAlign : std::uint8_t { None, Center, Top };

// A cell style; the defaults leave the workbook's own.
struct CellStyle {
    bool bold = false;
    double font_size = 0;       // 0: the default size
    std::int32_t font_color = -1;  // 0xRRGGBB, or -1
    std::int32_t fill = -1;        // solid fill colour 0xRRGGBB, or -1
    bool center = false;           // centred horizontally
    CellAlign vertical = CellAlign::None;
    bool wrap = false;
    QString num_format;  // "@" for text

    auto key() const { return std::tie(bold, font_size, font_color, fill, center, vertical, wrap, num_format); }
    bool operator<(const CellStyle& o) const { return key() < o.key(); }
};

class XlsxWriter;

// One sheet; rows and columns count from 0.
class XlsxSheetWriter {
public:
    void text(int row, int col, const QString& value, const CellStyle* style = nullptr);
    void number(int row, int col, double value, const CellStyle* style = nullptr);
    void blank(int row, int col, const CellStyle& style);
    void column_width(int first_col, int last_col, double width);
    void row_height(int row, double height);
    void freeze(int row, int col);
    void activate();
    // A drop-down list over the range, blank cells allowed, no input prompt;
    // an invalid entry shows the error (the format's default text when none).
    void list_validation(int first_row, int col, int last_row, const QStringList& values,
                         const QString& error_title = QString(), const QString& error_message = QString());
    // A whole number of at least `minimum`, blank cells allowed.
    void whole_number_min_validation(int first_row, int col, int last_row, double minimum, const QString& error_title,
                                     const QString& error_message);

private:
    friend class XlsxWriter;
    XlsxSheetWriter(XlsxWriter* book, lxw_worksheet* sheet) : book_(book), sheet_(sheet) {}
    XlsxWriter* book_;
    lxw_worksheet* sheet_;
};

class XlsxWriter {
public:
    // Nothing is written to `path` before save().
    explicit XlsxWriter(const QString& path);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    XlsxSheetWriter add_sheet(const QString& title);
    // Writes the workbook and puts it in place of the target.
    void save();

private:
    friend class XlsxSheetWriter;
    lxw_format* format(const CellStyle& style);
    void check(int error, const char* what);

    QString path_;
    QString temp_path_;
    lxw_workbook* book_ = nullptr;
    std::map<CellStyle, lxw_format*> formats_;
};

// A text as the format stores it: characters XML 1.0 cannot carry, and text
// that would read as such an escape, become "_xHHHH_".
QString escape_ooxml_text(const QString& text);

}  // namespace hmi::logic

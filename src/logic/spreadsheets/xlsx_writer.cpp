/*
 * Builds an XLSX workbook in a hidden temporary file and copies it over the target in save().
 * XlsxWriter owns the library's workbook and the format cache. The XlsxSheetWriter objects from
 * add_sheet() hold plain pointers to both the writer and a sheet, so they must not be used after
 * save() or after the writer is gone. Status codes from the cell, size and validation calls go
 * through check(), which turns an error into an exception. A writer destroyed without save()
 * leaves the target untouched.
 */
#include "logic/spreadsheets/xlsx_writer.h"

#include "logic/spreadsheets/xlsx_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace hmi::logic {

namespace {

// Judges one UTF-16 unit, not a whole character. Surrogates pass, so a character outside the basic
// plane keeps its two units.
bool xml_can_carry(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// Upper case is applied to the digits alone, so the "x" of the prefix stays small: 0x1F gives
// "_x001F_".
QString hex4(char16_t c)
{
    return QStringLiteral("_x") + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper() + u'_';
}

}  // namespace

// Escaping the leading underscore is enough to keep a literal escape as text: "_x0041_" becomes
// "_x005F_x0041_", which reads back as "_x0041_" and not as "A".
QString escape_ooxml_text(const QString& text)
{
    // The first pass only looks, and stops at the first unit that needs an escape. A plain text is
    // returned as it is, without building a copy.
    bool plain = true;
    for (qsizetype i = 0; i < text.size() && plain; ++i)
        plain = xml_can_carry(text[i].unicode()) && !is_ooxml_escape_at(text, i);
    if (plain)
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!xml_can_carry(c) || is_ooxml_escape_at(text, i))
            out += hex4(c);
        else
            out += QChar(c);
    }
    return out;
}

XlsxWriter::XlsxWriter(const QString& path) : path_(path)
{
    const QFileInfo info(path);
    // For "report.xlsx" the name is ".report.xlsx.", twelve hex digits and ".tmp" in the same
    // folder. The random part keeps two writers of one target apart.
    temp_path_ = info.absoluteDir().filePath(QStringLiteral(".") + info.fileName() + u'.' +
                                             QUuid::createUuid().toString(QUuid::Id128).left(12) +
                                             QStringLiteral(".tmp"));
    // Creating the temporary file here gives the file system's own reason
    // when the folder is missing or not writable.
    std::FILE* probe = std::fopen(QFile::encodeName(temp_path_).constData(), "wb");
    if (!probe)
        throw std::runtime_error(std::string("[Errno ") + std::to_string(errno) + "] " + std::strerror(errno) +
                                 ": '" + path.toStdString() + "'");
    std::fclose(probe);
    book_ = workbook_new(QFile::encodeName(temp_path_).constData());
    if (!book_) {
        // A constructor that throws gets no destructor call, so the file made by the probe has to
        // be removed here.
        QFile::remove(temp_path_);
        throw std::runtime_error("the workbook could not be created");
    }
}

XlsxWriter::~XlsxWriter()
{
    // save() clears book_ before it does anything else, so a workbook still held here was never
    // handed to workbook_close().
    if (book_) {
        // Never saved: drop the workbook and its temporary file.
        lxw_workbook_free(book_);
        QFile::remove(temp_path_);
    }
}

// `error` is a plain int because the header only forward-declares the library's structs and does
// not include its error type.
void XlsxWriter::check(int error, const char* what)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string(what) + ": " + lxw_strerror(lxw_error(error)));
}

XlsxSheetWriter XlsxWriter::add_sheet(const QString& title)
{
    const QByteArray t = title.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book_, t.constData());
    // The library answers null for a title it refuses, such as one longer than 31 characters or
    // one already used in the workbook.
    if (!sheet)
        throw std::runtime_error("the sheet '" + title.toStdString() + "' could not be added");
    return XlsxSheetWriter(this, sheet);
}

// Equal styles share one format, so a style used for thousands of cells adds a single entry to the
// workbook. The formats belong to the workbook, and the cached pointers are of no use once save()
// has closed it.
lxw_format* XlsxWriter::format(const CellStyle& style)
{
    const auto found = formats_.find(style);
    if (found != formats_.end())
        return found->second;
    lxw_format* f = workbook_add_format(book_);
    if (style.bold)
        format_set_bold(f);
    if (style.font_size > 0)
        format_set_font_size(f, style.font_size);
    if (style.font_color >= 0)
        format_set_font_color(f, lxw_color_t(style.font_color));
    if (style.fill >= 0) {
        // A solid pattern is painted in its foreground colour, so that one has to be set for the
        // fill to show.
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_fg_color(f, lxw_color_t(style.fill));
        format_set_bg_color(f, lxw_color_t(style.fill));
    }
    if (style.center)
        format_set_align(f, LXW_ALIGN_CENTER);
    // The library keeps horizontal and vertical alignment apart, so this call adds to the centring
    // above and does not replace it.
    if (style.vertical == CellAlign::Center)
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    else if (style.vertical == CellAlign::Top)
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    if (style.wrap)
        format_set_text_wrap(f);
    if (!style.num_format.isEmpty())
        format_set_num_format(f, style.num_format.toUtf8().constData());
    formats_.emplace(style, f);
    return f;
}

void XlsxWriter::save()
{
    lxw_workbook* book = book_;
    // workbook_close() frees the workbook even when it fails. Clearing book_ first keeps the
    // destructor from freeing it again, but also from removing the temporary file, so each failure
    // below must do that itself.
    book_ = nullptr;
    const lxw_error err = workbook_close(book);
    if (err != LXW_NO_ERROR) {
        QFile::remove(temp_path_);
        throw std::runtime_error(lxw_strerror(err));
    }
    // The finished workbook reaches the target through QSaveFile, as the
    // project's own saves do: on disk before it replaces the target, whose
    // permissions it keeps. The writer's own file goes in every case.
    const auto fail = [this](const QString& why) {
        QFile::remove(temp_path_);
        throw std::runtime_error("could not write '" + path_.toStdString() + "': " + why.toStdString());
    };
    QFile temp(temp_path_);
    if (!temp.open(QIODevice::ReadOnly))
        fail(temp.errorString());
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly))
        fail(out.errorString());
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = temp.read(buffer, sizeof buffer);
        if (got < 0)
            fail(temp.errorString());
        // Zero bytes mean the end of the file; a read error is negative and was handled above.
        if (got == 0)
            break;
        if (out.write(buffer, got) != got)
            fail(out.errorString());
    }
    temp.close();
    if (!out.commit())
        fail(out.errorString());
    QFile::remove(temp_path_);
}

void XlsxSheetWriter::text(int row, int col, const QString& value, const CellStyle* style)
{
    // An empty text leaves no cell at all unless a style is given; then a blank cell carries the
    // style.
    if (value.isEmpty()) {
        if (style)
            blank(row, col, *style);
        return;
    }
    // The library's limit of 32767 characters for a cell applies to the escaped text, where one
    // escaped character counts as seven.
    const QByteArray utf8 = escape_ooxml_text(value).toUtf8();
    book_->check(worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(col), utf8.constData(),
                                        style ? book_->format(*style) : nullptr),
                 "writing a text cell");
}

void XlsxSheetWriter::number(int row, int col, double value, const CellStyle* style)
{
    book_->check(worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(col), value,
                                        style ? book_->format(*style) : nullptr),
                 "writing a number cell");
}

// The style is required here, unlike in text() and number(), because the library ignores a blank
// cell without a format.
void XlsxSheetWriter::blank(int row, int col, const CellStyle& style)
{
    book_->check(worksheet_write_blank(sheet_, lxw_row_t(row), lxw_col_t(col), book_->format(style)),
                 "formatting a cell");
}

// Both columns are included. The width is in character units of the default font, while
// row_height() takes points.
void XlsxSheetWriter::column_width(int first_col, int last_col, double width)
{
    book_->check(worksheet_set_column(sheet_, lxw_col_t(first_col), lxw_col_t(last_col), width, nullptr),
                 "setting a column width");
}

void XlsxSheetWriter::row_height(int row, double height)
{
    book_->check(worksheet_set_row(sheet_, lxw_row_t(row), height, nullptr), "setting a row height");
}

// Freezes what lies above `row` and left of `col`: freeze(1, 0) keeps the top row in view.
void XlsxSheetWriter::freeze(int row, int col)
{
    worksheet_freeze_panes(sheet_, lxw_row_t(row), lxw_col_t(col));
}

void XlsxSheetWriter::activate()
{
    worksheet_activate(sheet_);
}

// The library joins the values into one string of at most 255 characters, and limits the title to
// 32 and the message to 255. Beyond that it returns an error, which check() throws.
void XlsxSheetWriter::list_validation(int first_row, int col, int last_row, const QStringList& values,
                                      const QString& error_title, const QString& error_message)
{
    std::vector<QByteArray> utf8;
    for (const QString& v : values)
        utf8.push_back(v.toUtf8());
    // Pointers are collected only after `utf8` is complete. They point into its byte arrays, which
    // must stay unchanged until the library call below has returned.
    std::vector<char*> list;
    for (QByteArray& v : utf8)
        list.push_back(v.data());
    // The library finds the end of the list by this null pointer.
    list.push_back(nullptr);
    const QByteArray title = error_title.toUtf8();
    const QByteArray message = error_message.toUtf8();
    lxw_data_validation dv{};
    dv.validate = LXW_VALIDATION_TYPE_LIST;
    dv.value_list = list.data();
    dv.ignore_blank = LXW_VALIDATION_ON;
    dv.show_input = LXW_VALIDATION_OFF;
    dv.show_error = LXW_VALIDATION_ON;
    // A title or message left null makes the spreadsheet program show its default text.
    if (!error_title.isEmpty())
        dv.error_title = const_cast<char*>(title.constData());
    if (!error_message.isEmpty())
        dv.error_message = const_cast<char*>(message.constData());
    book_->check(worksheet_data_validation_range(sheet_, lxw_row_t(first_row), lxw_col_t(col), lxw_row_t(last_row),
                                                 lxw_col_t(col), &dv),
                 "adding a list validation");
}

// With a minimum of 1 the cell accepts 1 and 2 but refuses 0 and 1.5.
void XlsxSheetWriter::whole_number_min_validation(int first_row, int col, int last_row, double minimum,
                                                  const QString& error_title, const QString& error_message)
{
    const QByteArray title = error_title.toUtf8();
    const QByteArray message = error_message.toUtf8();
    lxw_data_validation dv{};
    dv.validate = LXW_VALIDATION_TYPE_INTEGER;
    dv.criteria = LXW_VALIDATION_CRITERIA_GREATER_THAN_OR_EQUAL_TO;
    dv.value_number = minimum;
    dv.ignore_blank = LXW_VALIDATION_ON;
    dv.show_input = LXW_VALIDATION_OFF;
    dv.show_error = LXW_VALIDATION_ON;
    dv.error_title = const_cast<char*>(title.constData());
    dv.error_message = const_cast<char*>(message.constData());
    book_->check(worksheet_data_validation_range(sheet_, lxw_row_t(first_row), lxw_col_t(col), lxw_row_t(last_row),
                                                 lxw_col_t(col), &dv),
                 "adding a whole-number validation");
}

}  // namespace hmi::logic

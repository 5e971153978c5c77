// A query's rows kept as texts in one buffer: a reader of a large table (the
// log viewer reads a whole log) makes no record, no key and no heap text per
// row or cell, only a few growing arrays; the table is freed as quickly.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace hmi {

class TextTable {
public:
    TextTable() = default;
    explicit TextTable(QStringList columns);

    const QStringList& columns() const noexcept { return columns_; }
    int width() const noexcept { return static_cast<int>(columns_.size()); }
    qsizetype row_count() const noexcept { return width() == 0 ? 0 : qsizetype(ends_.size()) / width(); }

    // The column a record of the row would hold under `name` (the last of
    // that name, as a record takes the last of repeated keys), or -1.
    int column_index(QStringView name) const noexcept;

    // The cell's text as a record's value reads in text (Value::to_text), the
    // empty text for NULL. Valid until the table changes.
    QStringView text(qsizetype row, int column) const noexcept
    {
        const std::size_t at = std::size_t(row * width() + column);
        const qsizetype begin = at == 0 ? 0 : ends_[at - 1];
        return QStringView(chars_.data() + begin, ends_[at] - begin);
    }

    // Writing a row: each cell appended in column order, then the next row's.
    void append_cell(QStringView text);
    void append_utf8_cell(const char* utf8, qsizetype bytes);
    void append_integer_cell(long long number);

private:
    void end_cell() { ends_.push_back(qsizetype(chars_.size())); }

    QStringList columns_;
    std::vector<char16_t> chars_;
    std::vector<qsizetype> ends_;  // per cell, row after row: one past its last char
};

}  // namespace hmi

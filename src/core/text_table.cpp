#include "core/text_table.h"

#include <algorithm>

namespace hmi {

TextTable::TextTable(QStringList columns) : columns_(std::move(columns)) {}

int TextTable::column_index(QStringView name) const noexcept
{
    for (int i = width() - 1; i >= 0; --i) {
        if (columns_[i] == name)
            return i;
    }
    return -1;
}

void TextTable::append_cell(QStringView text)
{
    chars_.insert(chars_.end(), text.utf16(), text.utf16() + text.size());
    end_cell();
}

void TextTable::append_utf8_cell(const char* utf8, qsizetype bytes)
{
    const auto* in = reinterpret_cast<const unsigned char*>(utf8);
    const bool ascii = std::all_of(in, in + bytes, [](unsigned char c) { return c < 0x80; });
    if (!ascii) {
        // Decoded exactly as a record's text is, invalid sequences included.
        append_cell(QString::fromUtf8(utf8, bytes));
        return;
    }
    chars_.insert(chars_.end(), in, in + bytes);  // each byte widened, as Latin-1
    end_cell();
}

void TextTable::append_integer_cell(long long number)
{
    // Decimal digits with a leading minus, as an integer reads in text.
    char16_t digits[24];
    char16_t* end = digits + 24;
    char16_t* p = end;
    unsigned long long magnitude = number < 0 ? 0ULL - static_cast<unsigned long long>(number)
                                              : static_cast<unsigned long long>(number);
    do {
        *--p = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        *--p = u'-';
    chars_.insert(chars_.end(), p, end);
    end_cell();
}

}  // namespace hmi

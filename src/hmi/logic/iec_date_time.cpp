#include "hmi/logic/iec_date_time.h"

namespace hmi::logic {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    bool prefix() {
        for (QStringView p : {QStringView(u"DATE_AND_TIME#"), QStringView(u"DT#")}) {
            if (text_.size() >= p.size() &&
                text_.first(p.size()).compare(p, Qt::CaseInsensitive) == 0) {
                pos_ = p.size();
                return true;
            }
        }
        return false;
    }
    // min..max decimal digits.
    bool digits(int min, int max, int* out) {
        int n = 0;
        int value = 0;
        while (n < max && pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
            value = value * 10 + (text_[pos_].unicode() - u'0');
            ++pos_;
            ++n;
        }
        if (n < min) {
            return false;
        }
        *out = value;
        digit_count_ = n;
        return true;
    }
    bool sep(char16_t c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool at_end() const { return pos_ == text_.size(); }
    int last_digit_count() const { return digit_count_; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
    int digit_count_ = 0;
};

}  // namespace

std::optional<std::int64_t> read_iec_date_time(QStringView text) {
    Reader r(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!r.prefix() || !r.digits(4, 4, &year) || !r.sep(u'-') || !r.digits(1, 2, &month) ||
        !r.sep(u'-') || !r.digits(1, 2, &day) || !r.sep(u'-') || !r.digits(1, 2, &hour) ||
        !r.sep(u':') || !r.digits(1, 2, &minute)) {
        return std::nullopt;
    }
    if (r.sep(u':')) {
        if (!r.digits(1, 2, &second)) {
            return std::nullopt;
        }
        if (r.sep(u'.')) {
            if (!r.digits(1, 3, &millis)) {
                return std::nullopt;
            }
            for (int n = r.last_digit_count(); n < 3; ++n) {
                millis *= 10;
            }
        }
    }
    if (!r.at_end()) {
        return std::nullopt;
    }
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return ((days * 24 + hour) * 60 + minute) * 60000 + std::int64_t{second} * 1000 + millis;
}

}  // namespace hmi::logic

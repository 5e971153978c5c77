#include "widgets/base/font_fit.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

// The search measured directly, size by size, as the widgets made it.
int measured(const FontFitRequest& r)
{
    int best = r.min_size;
    for (int size = r.min_size; size <= r.max_size; ++size) {
        QFont font;
        font.setFamily(r.family);
        font.setPointSize(std::max(1, size));
        font.setBold(r.bold);
        font.setItalic(r.italic);
        const QFontMetrics fm(font);
        const bool fits = r.layout == FitLayout::SingleLine
                              ? fm.horizontalAdvance(r.text) <= r.avail_w && fm.height() <= r.avail_h
                              : fm.boundingRect(QRect(0, 0, r.avail_w, 10000), Qt::TextWordWrap, r.text).height() <=
                                    r.avail_h;
        if (!fits)
            break;
        best = size;
    }
    return best;
}

TEST(FontFit, AnswersAsTheSearchDoesForEveryPartOfTheRequest)
{
    const FitLayout line = FitLayout::SingleLine, wrap = FitLayout::WordWrap;
    // Requests that differ from the first in one field each: an answer kept
    // for one is never given for another.
    const std::vector<FontFitRequest> requests = {
        {"0.00", "Tahoma", true, false, 8, 299, 64, 50, line},
        {"0.000", "Tahoma", true, false, 8, 299, 64, 50, line},
        {"0.00", "Serif", true, false, 8, 299, 64, 50, line},
        {"0.00", "Tahoma", false, false, 8, 299, 64, 50, line},
        {"0.00", "Tahoma", true, true, 8, 299, 64, 50, line},
        {"0.00", "Tahoma", true, false, 8, 12, 64, 50, line},     // capped by the range
        {"0.00", "Tahoma", true, false, 8, 299, 124, 50, line},
        {"0.00", "Tahoma", true, false, 8, 299, 64, 20, line},
        {"0.00 0.00 0.00", "Tahoma", true, false, 8, 299, 64, 50, line},
        {"0.00 0.00 0.00", "Tahoma", true, false, 8, 299, 64, 50, wrap},
        {"12345678901234567890", "Tahoma", false, false, 8, 199, 10, 10, line},  // nothing fits
        {"Pump", "Tahoma", false, false, 8, 5, 100, 100, wrap},                    // an empty range
    };
    std::vector<int> first;
    for (const FontFitRequest& r : requests)
        first.push_back(fitted_font_size(r));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i], measured(requests[i]));
        EXPECT_EQ(fitted_font_size(requests[i]), first[i]);  // now from the table
    }
    EXPECT_EQ(first[10], 8);
    EXPECT_EQ(first[11], 8);
    EXPECT_LE(first[5], 12);
}

TEST(FontFit, ANewDefaultFontIsMeasuredAgain)
{
    const FontFitRequest r{"0.00", "Tahoma", true, false, 8, 299, 80, 60, FitLayout::SingleLine};
    const int before = fitted_font_size(r);
    const QFont saved = QGuiApplication::font();
    QFont wide = saved;
    wide.setLetterSpacing(QFont::AbsoluteSpacing, 12);
    QGuiApplication::setFont(wide);
    const int spaced = fitted_font_size(r);
    EXPECT_EQ(spaced, measured(r));
    EXPECT_LT(spaced, before);
    QGuiApplication::setFont(saved);
    EXPECT_EQ(fitted_font_size(r), before);
}

}  // namespace
}  // namespace hmi::widgets::test

// The numeric display draws its number and units line itself: every pixel
// is what the display built of a box and two centred labels drew, at every
// size, font, colour, mode and state.
#include "types_fixture.h"

#include "core/json.h"
#include "widgets/base/canvas.h"
#include "widgets/base/sheet_color.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/display_common.h"
#include "widgets/types/numeric_display.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>


namespace hmi::widgets::test {
namespace {

// The display as it was built: a widget of the display's box sheet holding
// a column of two centred labels (the number in its fitted font, the units
// in the widget's font, both in the text colour), the edit badge under them.
class LabelledDisplay : public HMIWidget {
public:
    LabelledDisplay(const NumericDisplay& nd, QWidget* parent) : HMIWidget(parent)
    {
        _badge = nd.write_enabled.truthy() && nd.edit_mode();
        setStyleSheet(nd.styleSheet());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 4, 6, 4);
        const QString sheet = QStringLiteral("background:transparent; border:none; ") + sheet_decl(u"color:", nd.text_color);
        const auto add = [&](const QString& text, const QFont& font, bool shown) {
            auto* label = new QLabel(text, this);
            label->setAlignment(Qt::AlignCenter);
            label->setStyleSheet(sheet);
            label->setFont(font);
            column->addWidget(label);
            label->setVisible(shown);
        };
        add(nd.value_text(), nd.value_font(), true);
        add(nd.units_line(), nd.units_font(), nd.units_shown());
        setGeometry(nd.geometry());
        setEnabled(nd.isEnabled());
        show();
    }

protected:
    void paint_content(QPainter& painter) override
    {
        if (_badge)
            paint_edit_badge(painter, width());
    }

private:
    bool _badge = false;
};

// Counts the paint events its watched widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(int& count) : _count(count) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++_count;
        return QObject::eventFilter(watched, event);
    }

private:
    int& _count;
};

struct Case {
    const char* record;
    bool run;
    bool enabled;
};

class NumericDisplayRender : public ::testing::TestWithParam<bool> {
protected:
    NumericDisplayRender()
    {
        ensure_widget_types();
        // Parameter: whether the canvas lies in a styled window, as in the
        // runtime (every widget in it then goes through the sheet style).
        if (GetParam())
            window.setStyleSheet(QStringLiteral("QSplitter::handle { background:#b0bcd4; }"));
        window.resize(900, 700);
        canvas = new Canvas(&window);
        canvas->resize(900, 700);
        window.show();
    }

    // The display built from the record as a screen builds it, and its
    // picture beside the labelled one's, both after the posted events.
    void compare(const Case& c)
    {
        Dict rec = json_parse(QByteArray(c.record)).as_dict();
        rec.set(QStringLiteral("type"), NumericDisplay::TYPE.toString());
        auto* nd = static_cast<NumericDisplay*>(build_widget(Value(rec), 1.0).release());
        canvas->add_widget(nd);
        canvas->set_edit_mode(!c.run);
        if (const Value* v = rec.find(u"shown"))
            nd->set_value(*v);
        nd->setEnabled(c.enabled);
        QCoreApplication::sendPostedEvents();
        const LabelledDisplay reference(*nd, canvas);
        QCoreApplication::sendPostedEvents();
        // Each drawn once first: the first picture of glyphs at a new size may
        // differ from every later one (they are not cached yet), whoever draws.
        auto* labelled = const_cast<LabelledDisplay*>(&reference);
        shot(nd);
        shot(labelled);
        const QImage mine = shot(nd);
        const QImage theirs = shot(labelled);
        ASSERT_EQ(mine.size(), theirs.size()) << c.record;
        int differing = 0;
        for (int y = 0; y < mine.height(); ++y) {
            for (int x = 0; x < mine.width(); ++x)
                differing += mine.pixel(x, y) != theirs.pixel(x, y);
        }
        EXPECT_EQ(differing, 0) << c.record << " run " << c.run << " enabled " << c.enabled;
        // The number was drawn at all (the box is not empty of ink).
        EXPECT_FALSE(nd->value_rect().isEmpty()) << c.record;
        canvas->remove_widget(nd);
        delete nd;
    }

    QWidget window;
    Canvas* canvas = nullptr;
};

TEST_P(NumericDisplayRender, DrawsAsItsLabelsDid)
{
    // Sizes from cramped to large; with and without units (one line and two);
    // long and scientific numbers; text colours valid, translucent and
    // naming none; the box off; fonts bold, plain, italic and of a family;
    // units that are rich text.
    const char* const records[] = {
        R"({"w": 80, "h": 60})",
        R"({"w": 140, "h": 90, "units": "bar"})",
        R"({"w": 40, "h": 24, "units": "m3/h", "shown": 12345.678})",
        R"({"w": 300, "h": 200, "units": "kPa", "shown": -0.000123, "notation": "scientific"})",
        R"({"w": 200, "h": 50, "units": "rpm", "text_color": "#80ff0000", "font_size": 14})",
        R"({"w": 120, "h": 70, "text_color": "no colour", "background_enabled": false})",
        R"({"w": 160, "h": 100, "units": "°C", "font_bold": false, "font_italic": true, "write_enabled": true,
            "tag_name": "T"})",
        R"({"w": 90, "h": 120, "units": "two\nlines", "font_family": "Serif", "decimals": 0, "shown": 7})",
        R"({"w": 60, "h": 30, "units": "x", "font_size": 30})",
        // Units a label takes for rich text: a superscript, bold, an entity.
        R"({"w": 140, "h": 90, "units": "m<sup>3</sup>/h"})",
        R"({"w": 120, "h": 60, "units": "<b>bar</b>", "text_color": "#80ff0000", "write_enabled": true,
            "tag_name": "T"})",
        R"({"w": 160, "h": 100, "units": "&lt;5 bar", "font_size": 14, "background_enabled": false})",
    };
    for (const char* record : records) {
        for (const bool run : {false, true}) {
            for (const bool enabled : {true, false})
                compare({record, run, enabled});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Window, NumericDisplayRender, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("Styled") : std::string("Plain");
});

// A display that changes what it shows lays its lines out again before it
// paints: the units turned on, rich and plain again and off, a longer
// number, a resize; a new number of the same length repaints the display.
TEST_P(NumericDisplayRender, FollowsItsChanges)
{
    Dict rec = json_parse(QByteArray(R"({"w": 140, "h": 90, "tag_name": "P"})")).as_dict();
    rec.set(QStringLiteral("type"), NumericDisplay::TYPE.toString());
    auto* nd = static_cast<NumericDisplay*>(build_widget(Value(rec), 1.0).release());
    canvas->add_widget(nd);
    canvas->set_edit_mode(false);
    const auto same_as_labels = [&](const char* step) {
        QCoreApplication::sendPostedEvents();
        const LabelledDisplay reference(*nd, canvas);
        QCoreApplication::sendPostedEvents();
        auto* labelled = const_cast<LabelledDisplay*>(&reference);
        shot(nd);
        shot(labelled);
        EXPECT_EQ(shot(nd), shot(labelled)) << step;
    };
    same_as_labels("loaded");
    nd->units = QStringLiteral("bar");
    nd->refresh_labels();
    nd->_update_fonts();
    EXPECT_TRUE(nd->units_shown());
    same_as_labels("units on");
    canvas->update_tag(QStringLiteral("P"), Value(98765.4321));
    same_as_labels("longer number");
    nd->resize(220, 60);
    same_as_labels("resized");
    const auto set_units = [&](const char* units) {
        nd->units = QString::fromUtf8(units);
        nd->refresh_labels();
        nd->_update_fonts();
    };
    set_units("m<sup>3</sup>/h");
    EXPECT_TRUE(nd->units_shown());
    EXPECT_FALSE(nd->units_rect().isEmpty());
    same_as_labels("rich units");
    nd->text_color = QStringLiteral("#c00000");
    nd->_update_fonts();
    same_as_labels("rich units, new colour");
    set_units("bar");
    same_as_labels("plain units again");

    // grab() draws afresh whatever was asked: count the paints the window
    // makes of the display once the events are through.
    int paints = 0;
    PaintCounter counter(paints);
    nd->installEventFilter(&counter);
    QCoreApplication::processEvents();
    paints = 0;
    canvas->update_tag(QStringLiteral("P"), Value(12345.6789));
    ASSERT_EQ(nd->value_text(), QStringLiteral("12345.68"));
    QCoreApplication::processEvents();
    EXPECT_GT(paints, 0) << "a new number of the same length was not repainted";
    nd->removeEventFilter(&counter);
    same_as_labels("same length");
    nd->units = QString();
    nd->refresh_labels();
    EXPECT_TRUE(nd->units_rect().isEmpty());
    same_as_labels("units off");
    canvas->remove_widget(nd);
    delete nd;
}

}  // namespace
}  // namespace hmi::widgets::test

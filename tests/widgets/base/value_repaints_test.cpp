// What a canvas shows after deliveries that change many widgets at once:
// past the first changes of a frame they are repainted by tiles of the
// canvas, and the screen must still show every change.
#include "support/canvas_fixture.h"

#include "widgets/base/value_repaints.h"

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <stdexcept>

namespace hmi::widgets::test {
namespace {

const QColor kOn(0x20, 0xb0, 0x40);
const QColor kOff(0xc0, 0x30, 0x30);

// A swatch that fills itself with its state's colour; `reports` makes it
// take part in the canvas's batched repaints.
class Swatch : public HMIWidget {
public:
    explicit Swatch(bool reports) : _reports(reports) {}
    bool reports_value_repaints() const override { return _reports; }
    void set_value(const Value& value) override
    {
        if (fail_next) {
            fail_next = false;
            update();
            throw std::runtime_error("hook failed");
        }
        const bool on = value.truthy();
        if (on == _on)
            return;
        _on = on;
        update();
        if (_reports)
            _shown_value_changed();
    }
    bool on() const { return _on; }
    bool fail_next = false;

protected:
    void paint_content(QPainter& painter) override { painter.fillRect(rect(), _on ? kOn : kOff); }

private:
    bool _reports;
    bool _on = false;
};

class ValueRepaintsTest : public CanvasTest {
protected:
    static constexpr int kColumns = 20;
    static constexpr int kRows = 12;  // 240 swatches, well past the changes that repaint alone

    ValueRepaintsTest()
    {
        canvas.set_edit_mode(false);
        canvas.resize(kColumns * 30, kRows * 20);
        for (int i = 0; i < kColumns * kRows; ++i) {
            // Every seventh one repaints by itself, as widgets of other types do.
            auto* w = new Swatch(i % 7 != 3);
            w->tag_name = QStringLiteral("T%1").arg(i);
            w->setGeometry((i % kColumns) * 30, (i / kColumns) * 20, 28, 18);
            canvas.add_widget(w);
            swatches.push_back(w);
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        EXPECT_TRUE(settled());
    }

    // What has been painted to the window.
    QImage on_screen() const { return canvas.screen()->grabWindow(canvas.winId()).toImage(); }
    // Whether the window shows what the canvas would paint now, waiting for
    // the pending repaints up to a deadline.
    bool settled()
    {
        return QTest::qWaitFor(
            [&] {
                return on_screen().convertToFormat(QImage::Format_RGB32) ==
                       canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
            },
            5000);
    }
    // The swatches whose centre on screen is not their state's colour.
    std::vector<int> wrong_on_screen() const
    {
        const QImage img = on_screen();
        std::vector<int> wrong;
        for (int i = 0; i < int(swatches.size()); ++i) {
            const QColor want = swatches[i]->on() ? kOn : kOff;
            if (img.pixelColor(swatches[i]->geometry().center()) != want)
                wrong.push_back(i);
        }
        return wrong;
    }
    void deliver(int i, bool on) { canvas.update_tag(QStringLiteral("T%1").arg(i), Value(on)); }

    std::vector<Swatch*> swatches;
};

TEST_F(ValueRepaintsTest, EveryChangeReachesTheScreenWhetherFewOrManyChangeInAFrame)
{
    struct Round {
        const char* what;
        int step;  // every step-th swatch changes
        bool on;
    };
    for (const Round& r : {Round{"a few", 40, true}, Round{"all", 1, true}, Round{"every third", 3, false},
                           Round{"all back", 1, false}, Round{"every other", 2, true}}) {
        SCOPED_TRACE(r.what);
        for (int i = 0; i < int(swatches.size()); i += r.step)
            deliver(i, r.on);
        // A value delivered twice in the frame, and one that changes nothing.
        deliver(0, r.on);
        deliver(1, swatches[1]->on());
        ASSERT_TRUE(settled());
        EXPECT_EQ(wrong_on_screen(), std::vector<int>{});
    }
}

TEST_F(ValueRepaintsTest, AFailingHookLeavesTheWidgetRepaintingAndUpdatesDisabledElsewhereAlone)
{
    // Past the changes that repaint alone: the next deliveries hold repaints back.
    for (int i = 0; i < int(swatches.size()); ++i)
        deliver(i, true);
    swatches[5]->fail_next = true;
    EXPECT_THROW(deliver(5, false), std::runtime_error);
    EXPECT_TRUE(swatches[5]->updatesEnabled());

    swatches[6]->setUpdatesEnabled(false);
    deliver(6, false);
    EXPECT_FALSE(swatches[6]->updatesEnabled());
    swatches[6]->setUpdatesEnabled(true);

    ASSERT_TRUE(settled());
    EXPECT_EQ(wrong_on_screen(), std::vector<int>{});
    for (Swatch* s : swatches)
        EXPECT_TRUE(s->updatesEnabled());
}

}  // namespace
}  // namespace hmi::widgets::test

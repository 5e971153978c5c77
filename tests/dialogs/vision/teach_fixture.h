// What the teach dialog tests share: a frame source standing in for the
// camera (frames made as the scripted USB source makes them), drags and
// clicks on a canvas in pixmap-local pixels, and answers for the prompter.
#pragma once

#include "dialogs/prompter.h"
#include "dialogs/vision/frame_canvases.h"
#include "dialogs/vision/teach_frame_source.h"
#include "project/graphics_widget_records.h"
#include "support/dialog_answer.h"
#include "support/scripted_video_source.h"
#include "vision/image_codec.h"
#include "widgets/types/camera_widget.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi::test {

using namespace Qt::StringLiterals;
using widgets::RoiCanvas;
using widgets::TwoPointCanvas;

class FakeTeachCamera : public QObject, public widgets::TeachFrameSource {
public:
    QObject* frame_source_object() override { return this; }
    std::optional<vision::BgrFrame> last_usb_frame() const override { return frame; }
    std::uint64_t usb_frame_no() const override { return frame_no; }
    List teach_program_list() const override { return programs; }
    std::optional<vision::BgrFrame> get_teach_master_frame(int index) override
    {
        ++master_requests;
        if (index < 0 || index >= programs.size())
            return std::nullopt;
        const std::optional<QByteArray> bytes =
            decode_picture(programs[index].as_dict().get(u"master_image", Value(QString())).to_text());
        if (!bytes || bytes->isEmpty())
            return std::nullopt;
        return vision::decode_image(*bytes);
    }
    QImage frame_image(const vision::BgrFrame& f) const override { return widgets::frame_to_qimage(f); }

    std::optional<vision::BgrFrame> frame;
    // Bumped by a test that gives the dialog a new frame.
    std::uint64_t frame_no = 0;
    List programs;
    int master_requests = 0;
};

// A frame whose left half is one colour and right half another, so a crop
// tells where it came from.
inline vision::BgrFrame two_tone_frame(int width, int height)
{
    vision::BgrFrame f = solid_frame(width, height, 10, 20, 30);
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2; x < width; ++x) {
            std::uint8_t* p = f.pixel(x, y);
            p[0] = 200;
            p[1] = 100;
            p[2] = 50;
        }
    }
    return f;
}

// A left drag on the canvas from `from` to `to`, both pixmap-local.
inline void drag(widgets::FrameCanvas* canvas, QPoint from, QPoint to)
{
    const QPoint off = canvas->pixmap_offset();
    QTest::mousePress(canvas, Qt::LeftButton, {}, from + off);
    QTest::mouseMove(canvas, to + off);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to + off);
}

// A rectangle of `w` by `h` pixmap-local pixels at (x, y) (the canvas's
// rectangles include their bottom-right corner).
inline void drag_rect(widgets::FrameCanvas* canvas, int x, int y, int w, int h)
{
    drag(canvas, {x, y}, {x + w - 1, y + h - 1});
}

inline void click(widgets::FrameCanvas* canvas, QPoint at)
{
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at + canvas->pixmap_offset());
}

// Warnings and informations the prompter was asked, as "title|text".
inline QStringList boxes(const widgets::RecordingPrompter& p)
{
    QStringList out;
    for (const widgets::PromptCall& c : p.calls()) {
        if (c.kind == widgets::PromptKind::Warning || c.kind == widgets::PromptKind::Information)
            out << c.title + u'|' + c.text;
    }
    return out;
}

}  // namespace hmi::test

/*
 * Checks which teach program is active and when stored picture texts are decoded again. Records
 * are built as the dictionaries the code reads, with small one-colour JPEG pictures as masters and
 * symbols. The decode counter shows whether a call was served from its slot, so the expected
 * counts add up through a test and depend on the order of the calls. A log callback collects the
 * messages, which separates texts that are reported from those that are passed over silently.
 */
#include "vision/taught_images.h"

#include "project/graphics_widget_records.h"
#include "vision/image_codec.h"
#include "vision_test_support.h"

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

// The callback keeps a pointer to this object, so it must stay where it was built and not be
// copied. The log list comes first so that it exists before the callback can run and outlives it.
struct Images {
    QStringList logs;
    TaughtImages images{[this](const QString& message, const QString&) { logs << message; }};
};

// JPEG is lossy, so tests compare a decoded channel with a bound such as 200, not with 255.
QString jpeg_of(test::Bgr colour)
{
    return encode_picture(encode_jpeg(test::solid(16, 12, colour)).value());
}

Value program(const QString& master)
{
    return Value(Dict{{"name", "P"}, {"master_image", master}, {"regions", List()}});
}

Value record_with(int programs, const QString& select_tag, int manual)
{
    List list;
    for (int i = 0; i < programs; ++i)
        list.append(program(jpeg_of({0, 0, 255})));
    return Value(Dict{{"teach_programs", list}, {"teach_program_select_tag", select_tag},
                      {"teach_active_program_index", manual}});
}

TEST(TaughtImageSelect, ActiveProgramRule)
{
    struct Case {
        const char* name;
        int programs;
        QString select_tag;
        int manual;
        std::optional<std::int64_t> received;
        int expected;
    };
    // The received number counts only while a select tag is set and the number is a valid index: 3
    // is out of range for three programs and valid for four. Otherwise the manual choice applies,
    // and -1 means that it names no program either.
    const std::vector<Case> cases{
        {"no programs", 0, {}, 0, std::nullopt, -1},
        {"manual choice", 3, {}, 2, std::nullopt, 2},
        {"manual out of range", 2, {}, 5, std::nullopt, -1},
        {"select tag delivered 1", 3, "sel", 0, 1, 1},
        {"select tag out of range falls back", 3, "sel", 0, 3, 0},
        {"the stored number takes over once enough programs exist", 4, "sel", 0, 3, 3},
        {"a negative number: the manual choice", 3, "sel", 2, -1, 2},
        {"select tag emptied: the received number is irrelevant", 3, {}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps a received number from leaking into the next one.
        Images i;
        i.images.set_selected_program_index(c.received);
        EXPECT_EQ(i.images.active_program_index(record_with(c.programs, c.select_tag, c.manual)), c.expected)
            << c.name;
    }
}

TEST(TaughtImageDecode, OncePerTextAndSlot)
{
    Images i;
    const QString red = jpeg_of({0, 0, 255});
    const Value rec = Value(Dict{{"teach_programs", List{program(red), program(red)}},
                                 {"count_symbol_image", red},
                                 {"distance_symbol_a_image", red},
                                 {"distance_symbol_b_image", jpeg_of({255, 0, 0})}});
    EXPECT_FALSE(i.images.teach_master_frame(rec, -1));
    EXPECT_FALSE(i.images.teach_master_frame(rec, 2));
    // An index outside the program list is refused before anything is decoded.
    EXPECT_EQ(i.images.decodes(), 0);

    const std::optional<BgrFrame> first = i.images.teach_master_frame(rec, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 16);
    EXPECT_EQ(i.images.teach_master_frame(rec, 0)->data(), first->data());  // the cached frame itself
    EXPECT_EQ(i.images.decodes(), 1);
    // The same text under another program index is another key.
    i.images.teach_master_frame(rec, 1);
    EXPECT_EQ(i.images.decodes(), 2);
    i.images.teach_master_frame(rec, 0);
    // The masters share one slot: asking for program 1 replaced program 0's frame, so going back
    // decodes it again.
    EXPECT_EQ(i.images.decodes(), 3);

    // Symbol A and B keep separate slots: alternating asks decode each once.
    for (int k = 0; k < 3; ++k) {
        i.images.distance_symbol_frame(rec, 'a');
        i.images.distance_symbol_frame(rec, 'b');
    }
    // Three rounds add only two decodes to the 3 so far. Symbol A does not reuse the master's
    // frame although the text is the same.
    EXPECT_EQ(i.images.decodes(), 5);
    const auto blue = i.images.distance_symbol_frame(rec, 'b');
    EXPECT_GT(blue->pixel(0, 0)[0], 200);

    // A changed text is decoded again without being told; forgetting empties the slot.
    i.images.count_symbol_frame(rec);
    EXPECT_EQ(i.images.decodes(), 6);
    // The record is changed in place, and no call tells the cache. The next request notices that
    // the text differs.
    rec.as_dict().set("count_symbol_image", jpeg_of({0, 255, 0}));
    EXPECT_GT(i.images.count_symbol_frame(rec)->pixel(0, 0)[1], 200);
    EXPECT_EQ(i.images.decodes(), 7);
    i.images.forget_count_symbol();
    i.images.count_symbol_frame(rec);
    // The text is unchanged here, so only the forgetting can cause this decode.
    EXPECT_EQ(i.images.decodes(), 8);
    EXPECT_TRUE(i.logs.isEmpty());
}

TEST(TaughtImageDecode, BadTextsLogEveryCallNonImagesDoNot)
{
    Images i;
    const Value rec = Value(Dict{{"teach_programs", List{program("QUJDR")}},  // five characters: bad padding
                                 {"count_symbol_image", encode_picture("not an image")},
                                 {"distance_symbol_a_image", QStringLiteral("QUJD\u00e9")},
                                 {"distance_symbol_b_image", ""}});
    EXPECT_FALSE(i.images.teach_master_frame(rec, 0));
    EXPECT_FALSE(i.images.teach_master_frame(rec, 0));
    // Two calls, two messages: a failed decode is reported again each time it is asked for.
    EXPECT_EQ(i.logs, QStringList(2, "CameraWidget: teach master image decode failed"));
    i.logs.clear();
    // This text decodes properly, but its bytes are no picture. That and the empty text below give
    // no frame and no message.
    EXPECT_FALSE(i.images.count_symbol_frame(rec));
    EXPECT_FALSE(i.images.distance_symbol_frame(rec, 'b'));
    EXPECT_TRUE(i.logs.isEmpty());
    // A letter outside ASCII makes the text itself invalid, which is logged with the symbol's
    // name.
    EXPECT_FALSE(i.images.distance_symbol_frame(rec, 'a'));
    EXPECT_EQ(i.logs, QStringList{"CameraWidget: distance symbol a image decode failed"});
}

}  // namespace
}  // namespace hmi::vision

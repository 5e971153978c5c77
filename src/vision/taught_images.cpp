/*
 * Turns the record's Base64 picture texts into frames, through one slot per kind of picture. The
 * public getters differ only in which text and slot they hand to decoded(), which returns the
 * slot's frame while the text still matches and otherwise decodes and refills the slot. A text
 * that fails to decode gives no frame and leaves the slot as it was.
 */
#include "vision/taught_images.h"

#include "core/record.h"
#include "project/graphics_widget_records.h"
#include "vision/image_codec.h"

namespace hmi::vision {

namespace {

bool valid_index(std::int64_t index, qsizetype count)
{
    return index >= 0 && index < count;
}

}  // namespace

TaughtImages::TaughtImages(ErrorLog log_error) : log_error_(std::move(log_error)) {}

int TaughtImages::active_program_index(const Value& record) const
{
    const qsizetype count = list_of(record, u"teach_programs").size();
    // A selected number outside the list falls through to the manual index: with 2 programs, a
    // selected 2 is ignored and a manual index of 1 is used.
    if (!str(record, u"teach_program_select_tag").isEmpty() && selected_program_index_ &&
        valid_index(*selected_program_index_, count))
        return static_cast<int>(*selected_program_index_);
    const std::int64_t manual = integer(record, u"teach_active_program_index", 0);
    return valid_index(manual, count) ? static_cast<int>(manual) : -1;
}

std::optional<BgrFrame> TaughtImages::teach_master_frame(const Value& record, int program_index)
{
    const List programs = list_of(record, u"teach_programs");
    QString text;
    // An index out of range leaves the text empty, which decoded() answers with no value and no
    // log line.
    if (valid_index(program_index, programs.size()))
        text = str(programs[program_index], u"master_image");
    return decoded(master_, text, program_index, "CameraWidget: teach master image decode failed");
}

std::optional<BgrFrame> TaughtImages::count_symbol_frame(const Value& record)
{
    return decoded(count_symbol_, str(record, u"count_symbol_image"), -1,
                   "CameraWidget: count symbol image decode failed");
}

std::optional<BgrFrame> TaughtImages::distance_symbol_frame(const Value& record, char which)
{
    if (which == 'a')
        return decoded(symbol_a_, str(record, u"distance_symbol_a_image"), -1,
                       "CameraWidget: distance symbol a image decode failed");
    return decoded(symbol_b_, str(record, u"distance_symbol_b_image"), -1,
                   "CameraWidget: distance symbol b image decode failed");
}

std::optional<BgrFrame> TaughtImages::decoded(Slot& slot, const QString& text, int program_index,
                                              const char* failure)
{
    if (text.isEmpty())
        return std::nullopt;
    // Called on every analysed frame with the record's own text: the same
    // string shares its data with the slot's, and the compare ends there.
    const bool same_data = text.constData() == slot.text.constData() && text.size() == slot.text.size();
    // The program index is part of the key, so switching programs decodes again even when both
    // hold the same text. The symbol slots pass -1 throughout.
    if (slot.frame && slot.program_index == program_index && (same_data || slot.text == text)) {
        // An equal text may have arrived in another buffer; taking it over lets the pointer
        // compare succeed on the next frame.
        slot.text = text;
        return slot.frame;
    }
    const auto fail = [&](const char* detail) {
        log_error_(QString::fromLatin1(failure), QString::fromLatin1(detail));
        return std::nullopt;
    };
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return fail("the picture text holds a character outside ASCII");
    }
    const std::optional<QByteArray> bytes = decode_picture(text);
    if (!bytes)
        return fail("the picture text is not valid Base64 (wrong padding)");
    if (bytes->isEmpty())
        return fail("the picture text holds no bytes");
    ++decodes_;
    std::optional<BgrFrame> frame = decode_image(*bytes);
    if (!frame)
        return std::nullopt;
    // Reached only after a successful decode, so frame, index and text in a slot describe the same
    // picture.
    slot = {frame, program_index, text};
    return frame;
}

}  // namespace hmi::vision

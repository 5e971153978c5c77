// The images a camera's operator teaches (the masters of the teach programs,
// the counting symbol, the two distance symbols), stored in the widget record
// as Base64 text of JPEG files, turned into frames for the vision pipeline.
// Each image is decoded once and kept, in a single slot, with the text it
// came from, so a changed text is decoded again without being told. And the
// rule that picks the active teach program.
#pragma once

#include "core/value.h"
#include "vision/bgr_frame.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace hmi::vision {

class TaughtImages {
public:
    // Receives the ERROR line of a text that cannot be decoded, with what
    // was wrong with it.
    using ErrorLog = std::function<void(const QString& message, const QString& detail)>;

    explicit TaughtImages(ErrorLog log_error);

    // The last whole number the program-select tag delivered; no value before
    // any.
    void set_selected_program_index(std::optional<std::int64_t> index) { selected_program_index_ = index; }
    std::optional<std::int64_t> selected_program_index() const { return selected_program_index_; }

    // The index into the record's teach_programs of the program that runs:
    // the select tag's number while that tag is set and the number is a valid
    // index, else teach_active_program_index when valid, else -1.
    int active_program_index(const Value& record) const;

    // The decoded master of teach_programs[program_index], Symbol A or B
    // ('a' or 'b'; any other letter is B), the counting symbol: no value when
    // the text is empty or cannot be decoded. The frame handed out is the
    // cached one; callers only read it.
    std::optional<BgrFrame> teach_master_frame(const Value& record, int program_index);
    std::optional<BgrFrame> count_symbol_frame(const Value& record);
    std::optional<BgrFrame> distance_symbol_frame(const Value& record, char which);

    // Empties a symbol's slot, after a new symbol has been taught.
    void forget_count_symbol() { count_symbol_ = {}; }
    void forget_distance_symbol(char which) { (which == 'a' ? symbol_a_ : symbol_b_) = {}; }

    // How many images have been decoded (not taken from a slot) so far.
    int decodes() const { return decodes_; }

private:
    struct Slot {
        std::optional<BgrFrame> frame;
        int program_index = -1;
        QString text;  // shares the record's data while the record is unchanged
    };
    std::optional<BgrFrame> decoded(Slot& slot, const QString& text, int program_index, const char* failure);

    ErrorLog log_error_;
    std::optional<std::int64_t> selected_program_index_;
    Slot master_;
    Slot count_symbol_;
    Slot symbol_a_;
    Slot symbol_b_;
    int decodes_ = 0;
};

}  // namespace hmi::vision

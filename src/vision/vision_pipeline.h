// The vision pipeline of a USB camera: which frames are analysed, the six
// features run in a fixed order on each of them (colour detection, counting,
// distance between two taught symbols, text reading, code reading, the active
// teach program), the project tags their results are written to, and the
// per-frame result record the overlay draws.
//
// It runs on the GUI thread, inside the camera's poll tick or a trigger edge;
// every write leaves through the host before the run goes on.
#pragma once

#include "core/clock.h"
#include "core/value.h"
#include "vision/bgr_frame.h"
#include "vision/code_reading.h"
#include "vision/taught_images.h"
#include "vision/text_reading.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace hmi::vision {

// The results of one processed frame. Only the keys of the enabled features
// that produced something are present (the overlay tells the cases apart by
// presence): colour detection always sets its three; counting, distance,
// text and code reading set either their error or their results; the teach
// feature its four or none. Values are unrounded.
struct VisionResult {
    std::optional<double> coverage;
    std::optional<bool> match;
    std::optional<QString> color_name;

    std::optional<QString> count_error;
    std::optional<std::vector<PixelBox>> boxes;  // whole-frame pixels
    std::optional<std::int64_t> count;

    std::optional<QString> distance_error;
    std::optional<PixelBox> distance_box_a;
    std::optional<PixelBox> distance_box_b;
    std::optional<double> distance_mm;

    std::optional<QString> ocr_error;
    std::optional<QString> ocr_text;
    std::optional<bool> ocr_match;

    std::optional<QString> barcode_error;
    std::optional<std::vector<CodeReading>> barcodes;

    std::optional<QString> teach_program_name;
    // One copy of each taught region with score, match, found_x and found_y.
    std::optional<List> teach_regions;
    std::optional<bool> teach_overall_match;
    std::optional<double> teach_overall_score;

    // No key at all.
    bool empty() const;
};

// A pixel coordinate or size from a record's number: truncated toward zero,
// saturated to int, 0 for no number.
int pixel_int(double v);

// The result as a record: its present keys in their order, boxes as
// [x, y, w, h] lists, codes as {type, data, box} records.
Dict vision_result_record(const VisionResult& result);

// What the pipeline needs of its camera.
class VisionHost {
public:
    virtual ~VisionHost() = default;
    // One result to one project tag, synchronously.
    virtual void write_tag(const QString& tag, const Value& value) = 0;
    // An ERROR line on the application logger; `detail` is the failure's.
    virtual void log_error(const QString& message, const QString& detail);
};

class VisionPipeline {
public:
    // A failure that repeats on every frame is logged at most this often.
    static constexpr std::chrono::seconds FAILURE_LOG_INTERVAL{60};

    explicit VisionPipeline(VisionHost& host, std::shared_ptr<const Clock> clock = Clock::steady());
    VisionPipeline(const VisionPipeline&) = delete;
    VisionPipeline& operator=(const VisionPipeline&) = delete;
    ~VisionPipeline();

    // Analyses `frame` with the camera record's settings. A polled frame
    // (force false) is counted and processed only every
    // vision_interval_frames; a triggered one (force true) always, leaving
    // the count alone. With nothing enabled the result is cleared.
    void run(const BgrFrame& frame, const Value& record, bool force = false);

    // A USB capture starts or stops: no result, the frame count from 0.
    void reset();

    // The latest result; null before the first processed frame and after the
    // enable gate or a reset. Never changed once stored.
    const std::shared_ptr<const VisionResult>& result() const { return result_; }
    std::int64_t frame_no() const { return frame_no_; }
    // The camera keeps the count across passes (it restarts it with capture).
    void set_frame_no(std::int64_t n) { frame_no_ = n; }

    TaughtImages& taught_images() { return taught_; }
    const TaughtImages& taught_images() const { return taught_; }

private:
    struct Run;
    void count_objects(Run& run);
    void measure_distance(Run& run);
    void read_text_of(Run& run);
    void read_codes_of(Run& run);
    void evaluate_teach(Run& run);
    void report_failure(const QString& detail);
    TextReader* text_reader(const QString& lang, const QString& tesseract_path, QString* error);

    VisionHost& host_;
    std::shared_ptr<const Clock> clock_;
    TaughtImages taught_;
    std::shared_ptr<const VisionResult> result_;
    std::int64_t frame_no_ = 0;

    // One text engine per camera and language, kept while they stay; a
    // language that cannot be loaded is not tried again until it changes.
    std::unique_ptr<TextReader> reader_;
    QString reader_lang_;
    QString reader_path_;
    QString reader_error_;
    bool reader_tried_ = false;

    // The failure guard's log: the first failure at once, then at most one
    // line per FAILURE_LOG_INTERVAL with the number of failures meanwhile.
    std::optional<Clock::time_point> last_failure_log_;
    int failures_unlogged_ = 0;
};

}  // namespace hmi::vision

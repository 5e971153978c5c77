/*
 * Runs the enabled vision steps over a camera frame, writes their outcomes to the tags named in
 * the record and publishes a result. Each pass collects into a local Run, which the step methods
 * fill in turn; only at the end does it replace result_ as a whole. Expected problems, such as an
 * empty region or an untaught symbol, become error texts in the result, while an exception that
 * escapes a step ends the pass in run(). Decoded pictures and the text reader are kept between
 * passes, because rebuilding them for every frame would be costly.
 */
#include "vision/vision_pipeline.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "vision/colour.h"
#include "vision/shapes.h"
#include "vision/symbols.h"
#include "vision/vision_errors.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace hmi::vision {

namespace {

const QString TEACH_SYMBOL_CAPTION = QStringLiteral("Teach Symbol\u2026");
const QString CALIBRATE_CAPTION = QStringLiteral("Calibrate Distance\u2026");

// A region key pair (w, h) counts only when both are above 0.
struct Region {
    double x = 0, y = 0, w = 0, h = 0;
    bool set() const { return w > 0 && h > 0; }
};

// Reads four keys made of the prefix and a letter: "count_roi_" gives count_roi_x, count_roi_y,
// count_roi_w and count_roi_h.
Region region_of(const Value& rec, QLatin1StringView prefix)
{
    const auto key = [&](char c) { return prefix + QLatin1Char(c); };
    return {num(rec, key('x')), num(rec, key('y')), num(rec, key('w')), num(rec, key('h'))};
}

// A region field the evaluation cannot do without: a region lacking it is a
// malformed record, which fails the whole run.
double required_number(const Value& region, QStringView key)
{
    // A region that is not a dictionary, a missing key and a value that is no number all end in
    // the same exception, which run() catches.
    const Value* v = region.is_dict() ? region.as_dict().find(key) : nullptr;
    const std::optional<double> d = v ? v->to_double() : std::nullopt;
    if (!d)
        throw std::runtime_error("teach region without a number at '" + key.toString().toStdString() + "'");
    return *d;
}

}  // namespace

// Converts a record number to a pixel value without overflowing: a number that float_to_int cannot
// convert becomes 0, and 3000000000 is held at 2147483647.
int pixel_int(double v)
{
    const std::optional<std::int64_t> i = float_to_int(v);
    if (!i)
        return 0;
    return static_cast<int>(std::clamp<std::int64_t>(*i, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
}

// Tests whether fields are present, not what they hold: a count of 0 or an empty box list still
// makes the result non-empty. A field added to the result has to be added here and in
// vision_result_record.
bool VisionResult::empty() const
{
    return !coverage && !match && !color_name && !count_error && !boxes && !count && !distance_error &&
           !distance_box_a && !distance_box_b && !distance_mm && !ocr_error && !ocr_text && !ocr_match &&
           !barcode_error && !barcodes && !teach_program_name && !teach_regions && !teach_overall_match &&
           !teach_overall_score;
}

namespace {

// The record form of a box is a plain list in the order x, y, w, h.
Value box_value(const PixelBox& b)
{
    return List{b.x, b.y, b.w, b.h};
}

}  // namespace

// Copies only the fields that hold a value, so a missing key means the step did not deliver it,
// which differs from a false or a 0. Boxes and codes are converted by hand because they are
// structs; the other fields go through put.
Dict vision_result_record(const VisionResult& r)
{
    Dict d;
    const auto put = [&d](const char* key, const auto& opt) {
        if (opt)
            d.set(QString::fromLatin1(key), Value(*opt));
    };
    put("coverage", r.coverage);
    put("match", r.match);
    put("color_name", r.color_name);
    put("count_error", r.count_error);
    if (r.boxes) {
        List boxes;
        for (const PixelBox& b : *r.boxes)
            boxes.append(box_value(b));
        d.set(QStringLiteral("boxes"), boxes);
    }
    put("count", r.count);
    put("distance_error", r.distance_error);
    if (r.distance_box_a)
        d.set(QStringLiteral("distance_box_a"), box_value(*r.distance_box_a));
    if (r.distance_box_b)
        d.set(QStringLiteral("distance_box_b"), box_value(*r.distance_box_b));
    put("distance_mm", r.distance_mm);
    put("ocr_error", r.ocr_error);
    put("ocr_text", r.ocr_text);
    put("ocr_match", r.ocr_match);
    put("barcode_error", r.barcode_error);
    if (r.barcodes) {
        List codes;
        for (const CodeReading& c : *r.barcodes)
            codes.append(Dict{{"type", c.type}, {"data", c.data}, {"box", box_value(c.box)}});
        d.set(QStringLiteral("barcodes"), codes);
    }
    put("teach_program_name", r.teach_program_name);
    put("teach_regions", r.teach_regions);
    put("teach_overall_match", r.teach_overall_match);
    put("teach_overall_score", r.teach_overall_score);
    return d;
}

void VisionHost::log_error(const QString& message, const QString& detail)
{
    app_logger().error("%s\n%s", message, detail);
}

// The state of one pass. It refers to the caller's frame and record and must not outlive the run()
// call that made it; the steps add to result.
struct VisionPipeline::Run {
    const BgrFrame& frame;
    const Value& rec;
    VisionResult result;

    void write(QStringView key, const Value& value, VisionHost& host) const
    {
        // A key without a tag name means that the output is not wanted, so nothing is written.
        const QString tag = str(rec, key);
        if (!tag.isEmpty())
            host.write_tag(tag, value);
    }
};

// The callback captures this, so the pipeline has to stay at one address for as long as taught_
// can call it.
VisionPipeline::VisionPipeline(VisionHost& host, std::shared_ptr<const Clock> clock)
    : host_(host),
      clock_(std::move(clock)),
      taught_([this](const QString& message, const QString& detail) { host_.log_error(message, detail); })
{
}

VisionPipeline::~VisionPipeline() = default;

// Forgets the result and restarts the frame count. The decoded pictures, the text reader and the
// failure log's timing are kept.
void VisionPipeline::reset()
{
    result_.reset();
    frame_no_ = 0;
}

void VisionPipeline::run(const BgrFrame& frame, const Value& rec, bool force)
{
    const bool color = flag(rec, u"vision_color_enabled");
    const bool count = flag(rec, u"vision_count_enabled");
    const bool distance = flag(rec, u"vision_distance_enabled");
    const bool ocr = flag(rec, u"vision_ocr_enabled");
    const bool barcode = flag(rec, u"vision_barcode_enabled");
    // Teaching without any program counts as switched off, so on its own it does not start a pass.
    const bool teach = flag(rec, u"teach_enabled") && !list_of(rec, u"teach_programs").empty();
    if (!color && !count && !distance && !ocr && !barcode && !teach) {
        // With every step off the result becomes null; a failed pass leaves an empty result object
        // instead.
        result_.reset();
        return;
    }
    if (!force) {
        // With an interval of 3, frames 3, 6 and 9 are processed and the others keep the previous
        // result. The lower bound of 1 keeps the remainder below from dividing by zero. A forced
        // run neither checks nor advances the count.
        ++frame_no_;
        const std::int64_t interval = std::max<std::int64_t>(1, integer(rec, u"vision_interval_frames", 3));
        if (frame_no_ % interval != 0)
            return;
    }
    Run r{frame, rec, {}};
    try {
        if (color) {
            const double coverage = color_coverage_pct(frame, str(rec, u"color_target", QStringLiteral("#ff0000")),
                                                       num(rec, u"color_tolerance", 20));
            // Compares the unrounded coverage: 9.96 against a threshold of 10 is no match,
            // although the coverage tag shows 10.0.
            const bool match = coverage >= num(rec, u"color_match_threshold", 10.0);
            const QString name = dominant_color_name(frame);
            r.result.coverage = coverage;
            r.result.match = match;
            r.result.color_name = name;
            r.write(u"color_coverage_tag", round_ndigits(coverage, 1), host_);
            r.write(u"color_match_tag", match, host_);
            r.write(u"color_name_tag", name, host_);
        }
        if (count)
            count_objects(r);
        if (distance)
            measure_distance(r);
        if (ocr)
            read_text_of(r);
        if (barcode)
            read_codes_of(r);
        if (teach)
            evaluate_teach(r);
    } catch (const std::exception& e) {
        // An exception skips the remaining steps and discards what the pass had collected, but
        // tags written before it keep their new values.
        report_failure(QString::fromUtf8(e.what()));
        // The last pass would stay on screen and in the result tag while
        // nothing has been evaluated: the program's result reads false and
        // the record holds nothing.
        if (teach) {
            // The index is looked up again because the failure may have come from a step before
            // the teach evaluation.
            const int index = taught_.active_program_index(rec);
            if (index >= 0) {
                const QString result_tag = str(list_of(rec, u"teach_programs")[index], u"result_tag");
                if (!result_tag.isEmpty())
                    host_.write_tag(result_tag, false);
            }
        }
        result_ = std::make_shared<const VisionResult>();
        return;
    }
    // The finished result is swapped in as a new const object, so a holder of the previous pointer
    // keeps an unchanged result.
    result_ = std::make_shared<const VisionResult>(std::move(r.result));
}

void VisionPipeline::report_failure(const QString& detail)
{
    // A failure of the settings repeats on every processed frame: one line
    // for it, then one a minute that says how often it happened meanwhile.
    const Clock::time_point now = clock_->now();
    // The first failure finds no earlier time and is logged at once. Suppressed failures do not
    // move the time, so a steady stream of them cannot postpone the next line.
    if (last_failure_log_ && now - *last_failure_log_ < FAILURE_LOG_INTERVAL) {
        ++failures_unlogged_;
        return;
    }
    QString message = QStringLiteral("CameraWidget: vision processing raised");
    if (failures_unlogged_ > 0)
        message += QStringLiteral(" (%1 more times since the last report)").arg(failures_unlogged_);
    host_.log_error(message, detail);
    // Time and counter are reset together, so the next line reports only the failures that came
    // after this one.
    last_failure_log_ = now;
    failures_unlogged_ = 0;
}

// Counts in the chosen region, or in the whole frame when none is set, then moves the boxes back
// into frame coordinates. The early returns set count_error and leave the count tag untouched.
void VisionPipeline::count_objects(Run& r)
{
    const Value& rec = r.rec;
    BgrFrame image = r.frame;
    int off_x = 0;
    int off_y = 0;
    const Region roi = region_of(rec, QLatin1StringView("count_roi_"));
    if (roi.set()) {
        image = crop_frame(r.frame, roi.x, roi.y, roi.w, roi.h);
        // The crop starts where the clamped region does, never left of or
        // above the frame.
        off_x = std::max(0, pixel_int(roi.x));
        // A region starting at y = -5 is cropped from row 0, so its offset is 0 and not -5.
        off_y = std::max(0, pixel_int(roi.y));
    }
    if (image.empty()) {
        r.result.count_error = QStringLiteral("Count region is empty -- reset it (Count Region\u2026)");
        return;
    }
    const QString source = str(rec, u"count_source", QStringLiteral("By Target Color"));
    // Checked before the search so that an untaught symbol gives an instruction to the operator
    // instead of a count of 0.
    if (source == u"By Symbol" && str(rec, u"count_symbol_image").isEmpty()) {
        r.result.count_error = QStringLiteral("No symbol taught yet -- click \"%1\"").arg(TEACH_SYMBOL_CAPTION);
        return;
    }
    const int min_area = pixel_int(num(rec, u"count_min_area", 200));
    const bool invert = flag(rec, u"count_invert");
    std::vector<PixelBox> boxes;
    if (source == u"By Target Color") {
        boxes = count_by_color(image, str(rec, u"color_target", QStringLiteral("#ff0000")),
                               num(rec, u"color_tolerance", 20), min_area);
    } else if (source == u"By Shape") {
        boxes = count_by_shape(image, min_area, str(rec, u"count_shape", QStringLiteral("Any")), invert);
    } else if (source == u"By Symbol") {
        if (const std::optional<BgrFrame> symbol = taught_.count_symbol_frame(rec))
            boxes = count_by_symbol(image, *symbol, num(rec, u"count_symbol_threshold", 70.0));
    } else {
        // Any other source name ends here and is counted by contrast.
        boxes = count_by_contrast(image, min_area, invert);
    }
    if (off_x != 0 || off_y != 0) {
        // A box at x = 12 in a crop starting at x = 100 becomes x = 112 in the frame.
        for (PixelBox& b : boxes) {
            b.x += off_x;
            b.y += off_y;
        }
    }
    // The size has to be read before the boxes are moved into the result.
    const auto n = static_cast<std::int64_t>(boxes.size());
    r.result.boxes = std::move(boxes);
    r.result.count = n;
    r.write(u"count_tag", n, host_);
}

// Finds both symbols in the full frame and scales their pixel distance to millimetres. The
// settings are checked first, so nothing is decoded or searched until both symbols are taught and
// the scale is set. The distance tag is written only on success and otherwise keeps its last
// value.
void VisionPipeline::measure_distance(Run& r)
{
    const Value& rec = r.rec;
    if (str(rec, u"distance_symbol_a_image").isEmpty() || str(rec, u"distance_symbol_b_image").isEmpty()) {
        r.result.distance_error = QStringLiteral("Teach both Symbol A and Symbol B first");
        return;
    }
    const double mm_per_px = num(rec, u"distance_mm_per_px", 0.0);
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (!(mm_per_px > 0)) {
        r.result.distance_error = QStringLiteral("Not calibrated -- click \"%1\"").arg(CALIBRATE_CAPTION);
        return;
    }
    const std::optional<BgrFrame> a = taught_.distance_symbol_frame(rec, 'a');
    const std::optional<BgrFrame> b = taught_.distance_symbol_frame(rec, 'b');
    const double threshold = num(rec, u"distance_symbol_threshold", 70.0);
    const std::optional<SymbolMatch> found_a = a ? find_symbol(r.frame, *a, threshold) : std::nullopt;
    // B is searched even when A was not found, so that the message can name both.
    const std::optional<SymbolMatch> found_b = b ? find_symbol(r.frame, *b, threshold) : std::nullopt;
    if (!found_a || !found_b) {
        QStringList missing;
        if (!found_a)
            missing << QStringLiteral("Symbol A");
        if (!found_b)
            missing << QStringLiteral("Symbol B");
        r.result.distance_error = missing.join(QStringLiteral(" and ")) + QStringLiteral(" not found in frame");
        return;
    }
    // At 0.25 mm per pixel, boxes 200 pixels apart give 50 mm.
    const double mm = distance_between_boxes_px(found_a->box, found_b->box) * mm_per_px;
    r.result.distance_box_a = found_a->box;
    r.result.distance_box_b = found_b->box;
    r.result.distance_mm = mm;
    r.write(u"distance_tag", round_ndigits(mm, 2), host_);
}

// Returns the kept reader, or null with the reason in error. The pipeline owns the reader, and a
// later call with another language or path destroys it, so callers must not hold on to the
// pointer.
TextReader* VisionPipeline::text_reader(const QString& lang, const QString& tesseract_path, QString* error)
{
    // reader_tried_ makes a failed start count as an answer too: the same settings return the
    // stored error instead of starting the engine on every frame. Only a changed language or path
    // tries again.
    if (!reader_tried_ || lang != reader_lang_ || tesseract_path != reader_path_) {
        // The old reader goes first, so a failed start cannot leave one for the previous language
        // behind.
        reader_.reset();
        reader_error_.clear();
        reader_lang_ = lang;
        reader_path_ = tesseract_path;
        reader_tried_ = true;
        try {
            reader_ = std::make_unique<TextReader>(lang, tesseract_path);
        } catch (const MissingDependency& e) {
            reader_error_ = e.engine() + QStringLiteral(" not installed");
        } catch (const std::exception& e) {
            reader_error_ = QString::fromUtf8(e.what());
            if (reader_error_.isEmpty())
                reader_error_ = QStringLiteral("OCR failed");
        }
    }
    *error = reader_error_;
    return reader_.get();
}

// Reads the text of the region or the whole frame and optionally compares it with an expected
// text. Failures stay in ocr_error, so the later steps of the pass still run.
void VisionPipeline::read_text_of(Run& r)
{
    const Value& rec = r.rec;
    BgrFrame image = r.frame;
    const Region roi = region_of(rec, QLatin1StringView("ocr_roi_"));
    if (roi.set())
        image = crop_frame(r.frame, roi.x, roi.y, roi.w, roi.h);
    if (image.empty()) {
        r.result.ocr_error = QStringLiteral("OCR region is empty -- reset it (OCR Region\u2026)");
        return;
    }
    QString error;
    TextReader* reader =
        text_reader(str(rec, u"ocr_language", QStringLiteral("eng")), str(rec, u"ocr_tesseract_path"), &error);
    if (reader == nullptr) {
        r.result.ocr_error = error;
        return;
    }
    QString text;
    try {
        text = reader->read_text(image, str(rec, u"ocr_whitelist"), num(rec, u"ocr_min_confidence", 60)).text;
    } catch (const MissingDependency& e) {
        r.result.ocr_error = e.engine() + QStringLiteral(" not installed");
        return;
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        r.result.ocr_error = message.isEmpty() ? QStringLiteral("OCR failed") : message;
        return;
    }
    r.result.ocr_text = text;
    r.write(u"ocr_text_tag", text, host_);
    const QString match_text = str(rec, u"ocr_match_text");
    // Without an expected text ocr_match stays unset, which is not the same as false.
    if (!match_text.isEmpty()) {
        // The expected text may stand anywhere and in either case: "lot 42" matches "Best LOT
        // 42A".
        const bool match = text.toLower().contains(match_text.toLower());
        r.result.ocr_match = match;
        r.write(u"ocr_match_tag", match, host_);
    }
}

// Publishes the number of codes and the first one's content. Only a missing engine is handled
// here; other exceptions reach run() and end the pass.
void VisionPipeline::read_codes_of(Run& r)
{
    std::vector<CodeReading> codes;
    try {
        codes = read_codes(r.frame);
    } catch (const MissingDependency& e) {
        r.result.barcode_error = e.engine() + QStringLiteral(" not installed");
        return;
    }
    r.write(u"barcode_count_tag", static_cast<std::int64_t>(codes.size()), host_);
    // Copied out before the list is moved into the result. With no code in view both are empty,
    // and writing them clears the previous code from the tags.
    const QString data = codes.empty() ? QString() : codes.front().data;
    const QString type = codes.empty() ? QString() : codes.front().type;
    r.result.barcodes = std::move(codes);
    r.write(u"barcode_data_tag", data, host_);
    r.write(u"barcode_type_tag", type, host_);
}

// Scores each region of the active program against the live frame, then combines them into one
// verdict. Without an active program or a usable master picture it returns and leaves the teach
// fields unset.
void VisionPipeline::evaluate_teach(Run& r)
{
    const Value& rec = r.rec;
    const int index = taught_.active_program_index(rec);
    if (index < 0)
        return;
    const Value program = list_of(rec, u"teach_programs")[index];
    const std::optional<BgrFrame> master = taught_.teach_master_frame(rec, index);
    if (!master)
        return;
    List results;
    double sum = 0.0;
    bool all_match = true;
    for (const Value& region : list_of(program, u"regions")) {
        const double x = required_number(region, u"x");
        const double y = required_number(region, u"y");
        const double w = required_number(region, u"w");
        const double h = required_number(region, u"h");
        const BgrFrame master_crop = crop_frame(*master, x, y, w, h);
        // The taught corner is the default position; only a shape search with a margin replaces
        // it.
        PixelPoint found{pixel_int(x), pixel_int(y)};
        double score = 0.0;
        if (str(region, u"detect") == u"Shape") {
            const int margin = pixel_int(num(region, u"search_margin", 0));
            // With no margin the shape is compared at the taught place only; with one it is
            // searched for around that place.
            if (margin > 0) {
                const SearchResult s = shape_search_pct(master_crop, r.frame, pixel_int(x), pixel_int(y),
                                                        pixel_int(w), pixel_int(h), margin);
                score = s.score;
                found = s.found;
            } else {
                score = shape_similarity_pct(master_crop, crop_frame(r.frame, x, y, w, h));
            }
        } else {
            const BgrFrame live = crop_frame(r.frame, x, y, w, h);
            // Blue, green, red order: a region without a taught colour is measured against pure
            // red.
            std::array<double, 3> bgr{0, 0, 255};
            const Value* taught = region.as_dict().find(u"color_bgr");
            if (taught != nullptr && !taught->is_null()) {
                // A colour that is not a list, or a list that is too short, gives NaN for the
                // missing channels rather than a made-up colour.
                const List parts = taught->is_list() ? taught->as_list() : List();
                for (qsizetype i = 0; i < 3; ++i)
                    bgr[static_cast<std::size_t>(i)] =
                        i < parts.size() ? parts[i].to_double().value_or(std::nan("")) : std::nan("");
            }
            // A region that lies wholly off a smaller live frame holds no
            // colour: it scores nothing instead of failing every frame.
            score = live.empty() ? 0.0 : taught_color_coverage_pct(live, bgr, num(region, u"tolerance", 20));
        }
        const bool match = score >= num(region, u"match_threshold", 60.0);
        // The outcome goes into a deep copy, so the record's own region stays unchanged.
        Dict copy = region.as_dict().deep_copy();
        copy.set(QStringLiteral("score"), score);
        copy.set(QStringLiteral("match"), match);
        copy.set(QStringLiteral("found_x"), found.x);
        copy.set(QStringLiteral("found_y"), found.y);
        results.append(copy);
        sum += score;
        all_match = all_match && match;
        const QString score_tag = str(region, u"score_tag");
        if (!score_tag.isEmpty())
            host_.write_tag(score_tag, round_ndigits(score, 1));
        const QString match_tag = str(region, u"match_tag");
        if (!match_tag.isEmpty())
            host_.write_tag(match_tag, match);
    }
    // A program without regions must not pass, although all_match is still true for it.
    const bool overall_match = !results.empty() && all_match;
    // The mean is for display and does not decide the verdict: scores of 90 and 70 against
    // thresholds of 60 and 75 average 80, yet the program fails.
    const double overall_score = results.empty() ? 0.0 : sum / static_cast<double>(results.size());
    const QString name = str(program, u"name");
    r.result.teach_program_name = name;
    r.result.teach_regions = results;
    r.result.teach_overall_match = overall_match;
    r.result.teach_overall_score = overall_score;
    const QString result_tag = str(program, u"result_tag");
    if (!result_tag.isEmpty())
        host_.write_tag(result_tag, overall_match);
    const QString program_score_tag = str(program, u"score_tag");
    if (!program_score_tag.isEmpty())
        host_.write_tag(program_score_tag, round_ndigits(overall_score, 1));
    r.write(u"teach_active_program_name_tag", name, host_);
}

}  // namespace hmi::vision

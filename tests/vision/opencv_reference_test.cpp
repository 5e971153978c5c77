// The routines against the same OpenCV operations in Debian's python3-opencv:
// Otsu's threshold, the correlation maxima and the float32 shape scores are
// OpenCV's own values, so they are expected from OpenCV itself.
#include "vision/colour.h"
#include "vision/engine_steps.h"
#include "vision/shapes.h"
#include "vision/symbols.h"
#include "vision/text_reading.h"
#include "vision_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

// Antialiased shapes, a noise symbol pasted twice (once dimmed) and a master
// crop with a shifted copy: soft edges make the thresholds and scores depend
// on OpenCV's own arithmetic.
BgrFrame scene()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(235, 230, 225));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 60, 90));
    p.drawEllipse(QPointF(60.3, 70.6), 33.2, 31.7);
    p.drawRect(QRectF(150.5, 30.25, 61.5, 58.75));
    p.setBrush(QColor(90, 70, 50));
    p.drawPolygon(QPolygonF({QPointF(40.5, 200), QPointF(120, 130.5), QPointF(140, 220)}));
    p.setBrush(QColor(180, 40, 30));
    p.drawEllipse(QPointF(250, 180), 40, 25);
    // Painting must be finished before the image is read into a frame.
    p.end();
    BgrFrame frame = test::from_image(image);
    // The fixed seed gives the same noise on every run, so both tests work on the same scene.
    std::uint32_t seed = 17;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320 * 3; ++x) {
            // The unsigned multiplication wraps at 32 bits by design of the generator. Its top
            // three bits, 0 to 7, minus 4 shift each channel byte by -4 to 3, and the clamp keeps
            // the sum from wrapping around at 0 or 255.
            seed = seed * 1664525U + 1013904223U;
            frame.row(y)[x] = static_cast<std::uint8_t>(std::clamp(frame.row(y)[x] + int(seed >> 29) - 4, 0, 255));
        }
    }
    return frame;
}

// Turns boxes into compact JSON such as [[10,12,3,3]], so that one string comparison covers the
// number of boxes, their values and their order.
QString boxes_json(const std::vector<PixelBox>& boxes)
{
    QJsonArray a;
    for (const PixelBox& b : boxes)
        a.append(QJsonArray{b.x, b.y, b.w, b.h});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Runs a Python script on the given frames and returns the JSON object it prints. The scripts use
// frames, np, cv2 and json without defining them, so the helper that runs them has to provide
// these names.
class VisionOpenCvReference : public ::testing::Test {
protected:
    QJsonObject reference(const QString& script, const std::vector<BgrFrame>& frames)
    {
        QString reason;
        const std::optional<QByteArray> out = test::python_opencv(script, frames, &reason);
        if (!out) {
            // GTEST_SKIP returns from the function it stands in and cannot be used in one that
            // returns a value. The reason is therefore stored, and each test must look at it
            // before it uses the result.
            skipped_ = reason;
            return {};
        }
        // Output that is not valid JSON gives an empty object and no skip reason, so the
        // comparisons fail and the test is not skipped.
        return QJsonDocument::fromJson(*out).object();
    }
    QString skipped_;
};

TEST_F(VisionOpenCvReference, ContrastAndShapeCounts)
{
    const BgrFrame frame = scene();
    // The script repeats the steps with OpenCV's Python calls: gray, 5x5 blur, Otsu's threshold,
    // 3x3 opening, 5x5 closing, outer contours, minimum area, then the kind. Four corners make a
    // Square when width over height lies between 0.85 and 1.18, so the drawn 61.5 by 58.75
    // rectangle, at about 1.05, is one. A change to any step or limit in the library has to be
    // made here as well.
    const QJsonObject ref = reference(QStringLiteral(R"(
f = frames[0]
def boxes(mask, min_area, kind=None):
    k3 = np.ones((3, 3), np.uint8); k5 = np.ones((5, 5), np.uint8)
    m = cv2.morphologyEx(cv2.morphologyEx(mask, cv2.MORPH_OPEN, k3), cv2.MORPH_CLOSE, k5)
    cs, _ = cv2.findContours(m, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
    out = []
    for c in cs:
        if cv2.contourArea(c) < min_area: continue
        if kind is not None and classify(c) != kind: continue
        out.append(list(cv2.boundingRect(c)))
    return out
def classify(c):
    peri = cv2.arcLength(c, True); area = cv2.contourArea(c)
    if peri <= 0 or area <= 0: return "Polygon"
    approx = cv2.approxPolyDP(c, 0.04 * peri, True); n = len(approx)
    if n <= 3: return "Triangle"
    if n == 4:
        _, _, w, h = cv2.boundingRect(approx); a = float(w) / h if h else 1.0
        return "Square" if 0.85 <= a <= 1.18 else "Rectangle"
    return "Circle" if 4.0 * np.pi * area / (peri * peri) >= 0.8 else "Polygon"
def mask(inv):
    g = cv2.GaussianBlur(cv2.cvtColor(f, cv2.COLOR_BGR2GRAY), (5, 5), 0)
    t = cv2.THRESH_BINARY if inv else cv2.THRESH_BINARY_INV
    return cv2.threshold(g, 0, 255, t | cv2.THRESH_OTSU)[1]
otsu = cv2.threshold(cv2.cvtColor(f, cv2.COLOR_BGR2GRAY), 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)[1]
out = {"contrast": boxes(mask(False), 50), "inverted": boxes(mask(True), 50),
       "otsu_set": int(np.count_nonzero(otsu))}
for k in ["Circle", "Triangle", "Square", "Rectangle", "Polygon"]:
    out[k] = boxes(mask(False), 50, k)
print(json.dumps(out, separators=(",", ":")))
)"),
                                      {frame});
    if (!skipped_.isEmpty())
        GTEST_SKIP() << skipped_.toStdString();
    // Writes the script's lists through the same JSON writer as boxes_json, so spacing and number
    // format cannot cause a difference.
    const auto as_text = [&](const char* key) {
        return QString::fromUtf8(QJsonDocument(ref.value(QLatin1StringView(key)).toArray()).toJson(QJsonDocument::Compact));
    };
    EXPECT_EQ(boxes_json(count_by_contrast(frame, 50)), as_text("contrast"));
    EXPECT_EQ(boxes_json(count_by_contrast(frame, 50, true)), as_text("inverted"));
    for (const QLatin1StringView kind : SHAPE_KINDS)
        EXPECT_EQ(boxes_json(count_by_shape(frame, 50, kind)), as_text(kind.data())) << kind.data();
    // Guards against two empty lists agreeing with each other: the scene has four drawn shapes.
    EXPECT_GE(ref.value(QStringLiteral("contrast")).toArray().size(), 4);
    // Circle means round enough, at 0.8 or more. An ideal ellipse with radii 40 and 25 scores
    // about 0.92, so it counts beside the nearly round one.
    EXPECT_EQ(ref.value(QStringLiteral("Circle")).toArray().size(), 2);
    // Text reading's binarising is Otsu's on the plain gray frame.
    const GrayFrame binary = detail::otsu_binarized(frame);
    // Only the number of white pixels is compared, not where they lie.
    int set = 0;
    for (int y = 0; y < binary.height(); ++y) {
        for (int x = 0; x < binary.width(); ++x)
            set += binary.row(y)[x] == 255 ? 1 : 0;
    }
    EXPECT_EQ(set, ref.value(QStringLiteral("otsu_set")).toInt());
}

TEST_F(VisionOpenCvReference, SymbolCorrelationAndShapeScores)
{
    const BgrFrame frame = scene();
    // Crops share the frame's pixels; clone gives each template its own copy.
    const BgrFrame symbol = crop_frame(frame, 140, 20, 40, 30).clone();
    const BgrFrame master = crop_frame(frame, 30, 40, 60, 50).clone();
    // This crop is shifted and measures 70x44 against the master's 60x50, so the similarity has to
    // resize it first.
    const BgrFrame test_crop = crop_frame(frame, 33, 42, 70, 44).clone();
    // Candidates are taken best score first, and one is dropped when it overlaps a kept box by
    // more than 30 % of the symbol's area. For 40x30 that is 360 pixels: a sideways shift of 28
    // leaves 12 * 30 = 360 and is kept, a shift of 27 leaves 390 and is dropped. The similarity is
    // the lower of two scores, the ratio of the gray deviations and the mean gray difference, so
    // both must be good. The search window is the master's place grown by 10 on each side, hence
    // rows 30 to 100 and columns 20 to 110.
    const QJsonObject ref = reference(QStringLiteral(R"(
f, sym, master, test = frames
res = cv2.matchTemplate(f, sym, cv2.TM_CCOEFF_NORMED)
_, best, _, loc = cv2.minMaxLoc(res)
th = max(max(0.0, min(100.0, 40.0)) / 100.0, 0.35)
ys, xs = np.where(res >= th)
cands = sorted([(int(x), int(y), float(res[y, x])) for y, x in zip(ys, xs)], key=lambda c: -c[2])
sh, sw = sym.shape[:2]; kept = []
for x, y, s in cands:
    ok = True
    for bx, by, bw, bh in kept:
        ox0, oy0, ox1, oy1 = max(x, bx), max(y, by), min(x + sw, bx + bw), min(y + sh, by + bh)
        if ox1 > ox0 and oy1 > oy0 and (ox1 - ox0) * (oy1 - oy0) > 0.3 * sw * sh:
            ok = False; break
    if ok: kept.append([x, y, sw, sh])
def sim(m, t):
    mh, mw = m.shape[:2]
    if t.shape[:2] != (mh, mw): t = cv2.resize(t, (mw, mh))
    a = cv2.cvtColor(m, cv2.COLOR_BGR2GRAY).astype(np.float32)
    b = cv2.cvtColor(t, cv2.COLOR_BGR2GRAY).astype(np.float32)
    mad = max(0.0, min(100.0, 100.0 * (1.0 - float(np.mean(np.abs(a - b))) / 255.0)))
    ms, ts = float(np.std(a)), float(np.std(b)); hi, lo = max(ms, ts), min(ms, ts)
    return min(100.0 if hi < 3.0 else 100.0 * lo / hi, mad)
mg = cv2.cvtColor(master, cv2.COLOR_BGR2GRAY)
win = cv2.cvtColor(f[30:100, 20:110], cv2.COLOR_BGR2GRAY)
_, sbest, _, sloc = cv2.minMaxLoc(cv2.matchTemplate(win, mg, cv2.TM_CCOEFF_NORMED))
print(json.dumps({"best": best, "loc": list(loc), "kept": kept, "sim": sim(master, test),
                  "search": [max(0.0, sbest) * 100.0, 20 + sloc[0], 30 + sloc[1]]}))
)"),
                                      {frame, symbol, master, test_crop});
    if (!skipped_.isEmpty())
        GTEST_SKIP() << skipped_.toStdString();
    // A minimum of 0 lets the best match through, so its score can be compared with OpenCV's
    // maximum.
    const std::optional<SymbolMatch> found = find_symbol(frame, symbol, 0);
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->match_pct, ref.value(QStringLiteral("best")).toDouble() * 100.0);
    EXPECT_EQ(found->box.x, ref.value(QStringLiteral("loc")).toArray().at(0).toInt());
    EXPECT_EQ(found->box.y, ref.value(QStringLiteral("loc")).toArray().at(1).toInt());
    // The symbol was cut out at x = 140, so the best match must be its own place.
    EXPECT_EQ(found->box.x, 140);
    // The 40 must equal the 40.0 in the script. It gives a threshold of 0.40, just above the lower
    // limit of 0.35.
    EXPECT_EQ(boxes_json(count_by_symbol(frame, symbol, 40)),
              QString::fromUtf8(QJsonDocument(ref.value(QStringLiteral("kept")).toArray()).toJson(QJsonDocument::Compact)));
    // numpy reduces float32 in float32; the routine sums the same float32 values in double.
    EXPECT_NEAR(shape_similarity_pct(master, test_crop), ref.value(QStringLiteral("sim")).toDouble(), 1e-4);
    const SearchResult search = shape_search_pct(master, frame, 30, 40, 60, 50, 10);
    const QJsonArray s = ref.value(QStringLiteral("search")).toArray();
    EXPECT_DOUBLE_EQ(search.score, s.at(0).toDouble());
    // The position is in frame coordinates: the script adds the window's corner, 20 and 30, to the
    // place found inside the window.
    EXPECT_EQ(search.found, (PixelPoint{s.at(1).toInt(), s.at(2).toInt()}));
}

}  // namespace
}  // namespace hmi::vision

// The pipeline in a build without Tesseract and ZBar: the two features show
// which engine is missing, and the other features of the frame still run.
#include "vision/vision_pipeline.h"

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

class Host : public VisionHost {
public:
    void write_tag(const QString& tag, const Value&) override { tags << tag; }
    void log_error(const QString& message, const QString&) override { logs << message; }
    QStringList tags;
    QStringList logs;
};

TEST(VisionPipelineMissing, EnginesMissingShowTheirNames)
{
    Host host;
    VisionPipeline pipeline(host);
    const Value rec(Dict{{"vision_ocr_enabled", true},
                         {"ocr_text_tag", "text"},
                         {"vision_barcode_enabled", true},
                         {"barcode_count_tag", "codes"},
                         {"vision_count_enabled", true},
                         {"count_source", "By Symbol"}});
    pipeline.run(BgrFrame(32, 24), rec, true);
    const auto r = pipeline.result();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ocr_error, "Tesseract not installed");
    EXPECT_EQ(r->barcode_error, "ZBar not installed");
    EXPECT_EQ(r->count_error, QStringLiteral("No symbol taught yet -- click \"Teach Symbol\u2026\""));
    EXPECT_FALSE(r->ocr_text || r->barcodes);
    EXPECT_TRUE(host.tags.isEmpty());
    EXPECT_TRUE(host.logs.isEmpty());
    // The engine is not tried again while its language stays.
    pipeline.run(BgrFrame(32, 24), rec, true);
    EXPECT_EQ(pipeline.result()->ocr_error, "Tesseract not installed");
}

}  // namespace
}  // namespace hmi::vision

// A build without OpenCV reads no video: every source fails to open.
#include "vision/capture_sources.h"

namespace hmi::vision {

namespace {

class NoSource : public CaptureSource {
public:
    bool open() override { return false; }
    bool is_open() const override { return false; }
    std::optional<BgrFrame> read() override { return std::nullopt; }
    void close() override {}
    QString error() const override { return QStringLiteral("OpenCV is not installed"); }
};

}  // namespace

bool capture_available() { return false; }
std::unique_ptr<CaptureSource> network_source(const QString&, int, int, const StreamLimits&)
{
    return std::make_unique<NoSource>();
}
std::unique_ptr<CaptureSource> file_source(const QString&) { return std::make_unique<NoSource>(); }
std::unique_ptr<CaptureSource> usb_source(int) { return std::make_unique<NoSource>(); }
QString usb_backend_name() { return QStringLiteral("none"); }

}  // namespace hmi::vision

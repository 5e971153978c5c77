#include "vision/capture_sources.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <exception>
#include <vector>

namespace hmi::vision {

namespace {

class OpenCvSource : public CaptureSource {
public:
    enum class Kind { Network, File, Usb };
    OpenCvSource(Kind kind, QString target, int index, int open_ms, int read_ms)
        : kind_(kind), target_(std::move(target)), index_(index), open_ms_(open_ms), read_ms_(read_ms)
    {
    }
    ~OpenCvSource() override { close(); }

    bool open() override
    {
        error_.clear();
        try {
            switch (kind_) {
            case Kind::Network: {
                const std::vector<int> params = {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, open_ms_,
                                                 cv::CAP_PROP_READ_TIMEOUT_MSEC, read_ms_};
                cap_.open(target_.toStdString(), cv::CAP_FFMPEG, params);
                break;
            }
            case Kind::File: cap_.open(target_.toStdString(), cv::CAP_ANY); break;
            case Kind::Usb:
#ifdef Q_OS_WIN
                cap_.open(index_, cv::CAP_DSHOW);
#else
                cap_.open(index_, cv::CAP_V4L2);
#endif
                break;
            }
        } catch (const std::exception& e) {
            error_ = QStringLiteral("VideoCapture raised: %1").arg(QString::fromUtf8(e.what()));
            return false;
        }
        if (!cap_.isOpened()) {
            if (error_.isEmpty())
                error_ = QStringLiteral("VideoCapture did not open");
            return false;
        }
        return true;
    }
    bool is_open() const override { return cap_.isOpened(); }
    std::optional<BgrFrame> read() override
    {
        error_.clear();
        // A fresh matrix for every read: the decoder writes into whatever
        // buffer the matrix holds once its size and type match, whoever else
        // shares it, so reusing one would rewrite a frame handed out before.
        cv::Mat mat;
        try {
            if (!cap_.read(mat) || mat.empty()) {
                if (kind_ != Kind::File)
                    error_ = QStringLiteral("read returned no frame");
                return std::nullopt;
            }
        } catch (const std::exception& e) {
            error_ = QStringLiteral("read raised: %1").arg(QString::fromUtf8(e.what()));
            return std::nullopt;
        }
        if (mat.type() != CV_8UC3) {
            error_ = QStringLiteral("frame is not 8-bit BGR");
            return std::nullopt;
        }
        // The frame owns the buffer this read filled and nothing writes it
        // again: no copy here.
        auto owner = std::make_shared<cv::Mat>(std::move(mat));
        return BgrFrame::adopt(owner, owner->data, owner->cols, owner->rows, static_cast<std::ptrdiff_t>(owner->step));
    }
    void close() override
    {
        if (cap_.isOpened())
            cap_.release();
    }
    QString error() const override { return error_; }
    bool rewind() override { return kind_ == Kind::File && cap_.isOpened() && cap_.set(cv::CAP_PROP_POS_FRAMES, 0); }

private:
    Kind kind_;
    QString target_;
    int index_;
    int open_ms_;
    int read_ms_;
    cv::VideoCapture cap_;
    QString error_;
};

}  // namespace

bool capture_available() { return true; }

std::unique_ptr<CaptureSource> network_source(const QString& url, int open_timeout_ms, int read_timeout_ms)
{
    return std::make_unique<OpenCvSource>(OpenCvSource::Kind::Network, url, 0, open_timeout_ms, read_timeout_ms);
}

std::unique_ptr<CaptureSource> file_source(const QString& path)
{
    return std::make_unique<OpenCvSource>(OpenCvSource::Kind::File, path, 0, 0, 0);
}

std::unique_ptr<CaptureSource> usb_source(int index)
{
    return std::make_unique<OpenCvSource>(OpenCvSource::Kind::Usb, QString(), index, 0, 0);
}

QString usb_backend_name()
{
#ifdef Q_OS_WIN
    return QStringLiteral("DSHOW");
#else
    return QStringLiteral("V4L2");
#endif
}

}  // namespace hmi::vision

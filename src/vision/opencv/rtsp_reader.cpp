#include "vision/opencv/rtsp_reader.h"

#include "core/error_log.h"

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

namespace hmi::vision {

namespace {

using Clock = std::chrono::steady_clock;

// Slice threads share one picture; more than this gains a camera little.
constexpr int DECODER_THREADS = 4;

QString av_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The library writes its messages to standard error by default, and some
// hold the address with the camera's user and password (at each redirect,
// for one). Its errors go to error.log instead, through the logger, which
// takes the credentials out of every record; the rest goes nowhere. A
// message may come in pieces: they are put together into its line first,
// so that no address is cut in two before the logger sees it.
void library_log(void* object, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    constexpr std::size_t MOST = 4096;
    thread_local std::string line;
    thread_local int prefix = 1;
    char piece[1024];
    av_log_format_line2(object, level, format, args, piece, sizeof piece, &prefix);
    line.append(piece, std::min(std::strlen(piece), MOST - std::min(line.size(), MOST)));
    if (!line.empty() && line.back() != '\n' && line.size() < MOST)
        return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty())
        get_logger(u"vision.rtsp").warning("video library: %s", line);
    line.clear();
}

// One of the decoder's picture buffers, counted in what it holds until the
// decoder lets it go.
struct CountedPicture {
    AVBufferRef* buffer;
    std::atomic<std::int64_t>* held;
    std::int64_t bytes;
};

void release_counted(void* opaque, std::uint8_t*)
{
    auto* picture = static_cast<CountedPicture*>(opaque);
    picture->held->fetch_sub(picture->bytes);
    av_buffer_unref(&picture->buffer);
    delete picture;
}

// `ref` replaced by a reference to the same bytes that counts them in `held`
// while it lives; false (`ref` unchanged) when that cannot be made.
bool count_buffer(AVBufferRef*& ref, std::atomic<std::int64_t>* held)
{
    auto* picture = new CountedPicture{ref, held, std::int64_t(ref->size)};
    AVBufferRef* counted = av_buffer_create(ref->data, ref->size, release_counted, picture, 0);
    if (!counted) {
        delete picture;
        return false;
    }
    held->fetch_add(picture->bytes);
    ref = counted;
    return true;
}

}  // namespace

RtspReader::RtspReader(const StreamLimits& limits, std::function<void()> on_packet)
    : limits_(limits), on_packet_(std::move(on_packet))
{
}

RtspReader::~RtspReader() { close(); }

int RtspReader::interrupt_callback(void* self)
{
    auto* reader = static_cast<RtspReader*>(self);
    return reader->interrupted_.load() || Clock::now().time_since_epoch().count() > reader->deadline_.load();
}

void RtspReader::set_deadline(int ms)
{
    deadline_.store((Clock::now() + std::chrono::milliseconds(ms)).time_since_epoch().count());
}

QString RtspReader::failure(int code, const char* what) const
{
    if (interrupted_.load())
        return QStringLiteral("the source was stopped");
    if (code == AVERROR_EXIT)
        return QStringLiteral("the camera sent nothing in time");
    if (code == AVERROR_EOF)
        return QStringLiteral("the camera closed the stream");
    return QStringLiteral("%1: %2").arg(QLatin1String(what), av_text(code));
}

int RtspReader::get_picture(AVCodecContext* codec, AVFrame* frame, int flags)
{
    auto* self = static_cast<RtspReader*>(codec->opaque);
    const std::int64_t limit = self->limits_.max_decoder_bytes;
    // Before any of it is allocated: the pictures the stream makes the
    // decoder keep at once (those it may refer to, the one it decodes and
    // those held back to be put in order), and what the decoder holds now.
    const std::int64_t bytes =
        av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
    const std::int64_t pictures = std::int64_t(std::max(codec->refs, 1)) + 1 + std::max(codec->has_b_frames, 0);
    if (bytes > 0 && pictures * bytes > limit) {
        self->refusal_ = QStringLiteral("the camera's video keeps up to %1 pictures of %2 x %3 (%4 bytes), more than "
                                        "the limit of %5 bytes of pictures for its decoder")
                             .arg(pictures)
                             .arg(frame->width)
                             .arg(frame->height)
                             .arg(pictures * bytes)
                             .arg(limit);
        return AVERROR(ENOMEM);
    }
    const auto refuse = [&] {
        self->refusal_ = QStringLiteral("the camera's video makes its decoder hold more than the limit of %1 bytes "
                                        "of pictures")
                             .arg(limit);
        return AVERROR(ENOMEM);
    };
    if (self->held_bytes_.load() + std::max<std::int64_t>(bytes, 0) > limit)
        return refuse();
    const int r = avcodec_default_get_buffer2(codec, frame, flags);
    if (r < 0)
        return r;
    // Counted by the buffers themselves, whichever way the decoder shares
    // and lets go of them.
    bool counted = true;
    for (AVBufferRef*& ref : frame->buf)
        if (ref && !count_buffer(ref, &self->held_bytes_))
            counted = false;
    for (int i = 0; i < frame->nb_extended_buf; ++i)
        if (!count_buffer(frame->extended_buf[i], &self->held_bytes_))
            counted = false;
    if (!counted) {
        av_frame_unref(frame);
        return AVERROR(ENOMEM);
    }
    if (self->held_bytes_.load() > limit) {
        av_frame_unref(frame);
        return refuse();
    }
    return 0;
}

bool RtspReader::open(const QString& url, int open_ms, QString* error)
{
    close();
    // Set again at every open: OpenCV's own capture sets the library's log
    // callback when its environment asks it to.
    av_log_set_callback(library_log);
    set_deadline(open_ms);
    format_ = avformat_alloc_context();
    if (!format_) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    format_->interrupt_callback = {&RtspReader::interrupt_callback, this};
    AVDictionary* options = nullptr;
    // Interleaved on the RTSP connection, which the relay reads; the TCP
    // protocol only (the RTSP connection itself), so that nothing reaches
    // the camera around it. The list names protocols, not hosts: that the
    // library dials no host but the relay rests on the relay, which never
    // gives it an address to follow (no Location, no redirect status).
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "protocol_whitelist", "tcp", 0);
    av_dict_set(&options, "allowed_media_types", "video", 0);
    av_dict_set(&options, "reorder_queue_size", "0", 0);
    const QByteArray address = url.toUtf8();
    int r = avformat_open_input(&format_, address.constData(), nullptr, &options);  // frees format_ on failure
    av_dict_free(&options);
    if (r < 0) {
        format_ = nullptr;
        *error = failure(r, "the camera's stream did not open");
        return false;
    }
    // No stream probe: it would decode pictures with the library's own
    // decoder, without the limits set below. The description gives the codec.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* st = format_->streams[i];
        if (stream_ < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            stream_ = int(i);
        else
            st->discard = AVDISCARD_ALL;
    }
    if (stream_ < 0) {
        *error = QStringLiteral("the camera's stream holds no video");
        close();
        return false;
    }
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) {
        *error = QStringLiteral("the camera's video (%1) has no decoder here").arg(QLatin1String(avcodec_get_name(par->codec_id)));
        close();
        return false;
    }
    jpeg_ = par->codec_id == AV_CODEC_ID_MJPEG;
    codec_ = avcodec_alloc_context3(decoder);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!codec_ || !packet_ || !frame_ || avcodec_parameters_to_context(codec_, par) < 0) {
        *error = QStringLiteral("out of memory");
        close();
        return false;
    }
    // The decoder refuses a picture of more pixels before it allocates it.
    codec_->max_pixels = limits_.max_frame_pixels > 0 && limits_.max_frame_pixels < INT_MAX
                             ? limits_.max_frame_pixels
                             : INT_MAX;
    codec_->thread_type = FF_THREAD_SLICE;
    codec_->thread_count = DECODER_THREADS;
    // Every picture the decoder makes room for is counted against
    // max_decoder_bytes, and one past it is refused.
    codec_->opaque = this;
    codec_->get_buffer2 = &RtspReader::get_picture;
    if ((r = avcodec_open2(codec_, decoder, nullptr)) < 0) {
        *error = failure(r, "the camera's video decoder did not open");
        close();
        return false;
    }
    return true;
}

std::optional<BgrFrame> RtspReader::read(int read_ms, QString* error)
{
    if (!format_) {
        *error = QStringLiteral("the stream is not open");
        return std::nullopt;
    }
    set_deadline(read_ms);
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (!refusal_.isEmpty()) {
            *error = refusal_;
            return std::nullopt;
        }
        if (r == 0)
            return convert(error);
        if (r == AVERROR(EINVAL) && !interrupted_.load()) {
            // What the decoder refuses a picture for that is larger than
            // max_pixels.
            *error = QStringLiteral("the camera's picture is refused: more than %1 pixels, or damaged")
                         .arg(limits_.max_frame_pixels);
            return std::nullopt;
        }
        if (r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
            *error = failure(r, "the camera's video cannot be decoded");
            return std::nullopt;
        }
        if ((r = av_read_frame(format_, packet_)) < 0) {
            *error = failure(r, "the camera's stream failed");
            return std::nullopt;
        }
        const std::unique_ptr<AVPacket, void (*)(AVPacket*)> taken(packet_, av_packet_unref);
        if (packet_->stream_index != stream_)
            continue;
        if (on_packet_)
            on_packet_();
        if (jpeg_) {
            // Its size from its header, before the decoder sees it.
            if (const auto size = jpeg_size(packet_->data, packet_->size);
                size && std::int64_t(size->first) * size->second > limits_.max_frame_pixels) {
                *error = QStringLiteral("a frame of %1 x %2 pixels is larger than the limit of %3 pixels")
                             .arg(size->first)
                             .arg(size->second)
                             .arg(limits_.max_frame_pixels);
                return std::nullopt;
            }
        }
        r = avcodec_send_packet(codec_, packet_);
        if (!refusal_.isEmpty()) {
            *error = refusal_;
            return std::nullopt;
        }
        if (r == AVERROR(EINVAL) && !interrupted_.load()) {
            *error = QStringLiteral("the camera's picture is refused: more than %1 pixels, or damaged")
                         .arg(limits_.max_frame_pixels);
            return std::nullopt;
        }
        // A damaged packet is skipped, as a damaged picture is by the
        // decoder; the deadline still bounds the read.
        if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR(EAGAIN)) {
            *error = failure(r, "the camera's video cannot be decoded");
            return std::nullopt;
        }
        if (interrupt_callback(this)) {
            *error = failure(AVERROR_EXIT, "");
            return std::nullopt;
        }
    }
}

std::optional<BgrFrame> RtspReader::convert(QString* error)
{
    const std::unique_ptr<AVFrame, void (*)(AVFrame*)> taken(frame_, av_frame_unref);
    const int w = frame_->width;
    const int h = frame_->height;
    if (w <= 0 || h <= 0 || std::int64_t(w) * h > limits_.max_frame_pixels) {
        *error = QStringLiteral("a frame of %1 x %2 pixels is larger than the limit of %3 pixels")
                     .arg(w)
                     .arg(h)
                     .arg(limits_.max_frame_pixels);
        return std::nullopt;
    }
    // The JPEG formats are the plain ones at full range: named so, the
    // converter neither warns nor makes itself anew for every frame.
    AVPixelFormat format = AVPixelFormat(frame_->format);
    bool full_range = frame_->color_range == AVCOL_RANGE_JPEG;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: format = AV_PIX_FMT_YUV420P; full_range = true; break;
    case AV_PIX_FMT_YUVJ422P: format = AV_PIX_FMT_YUV422P; full_range = true; break;
    case AV_PIX_FMT_YUVJ444P: format = AV_PIX_FMT_YUV444P; full_range = true; break;
    case AV_PIX_FMT_YUVJ440P: format = AV_PIX_FMT_YUV440P; full_range = true; break;
    case AV_PIX_FMT_YUVJ411P: format = AV_PIX_FMT_YUV411P; full_range = true; break;
    default: break;
    }
    scaler_ = sws_getCachedContext(scaler_, w, h, format, w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
    if (scaler_) {
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(scaler_, coefficients, full_range ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    if (!scaler_) {
        *error = QStringLiteral("the camera's pictures (%1) cannot be converted")
                     .arg(QLatin1String(av_get_pix_fmt_name(AVPixelFormat(frame_->format))));
        return std::nullopt;
    }
    // A fresh matrix for every frame: the frames handed out keep theirs.
    auto owner = std::make_shared<cv::Mat>(h, w, CV_8UC3);
    std::uint8_t* planes[4] = {owner->data, nullptr, nullptr, nullptr};
    int strides[4] = {int(owner->step), 0, 0, 0};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, h, planes, strides);
    return BgrFrame::adopt(owner, owner->data, owner->cols, owner->rows, static_cast<std::ptrdiff_t>(owner->step));
}

void RtspReader::close()
{
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_)
        avformat_close_input(&format_);
    stream_ = -1;
    jpeg_ = false;
    refusal_.clear();
}

}  // namespace hmi::vision

#include "vision/capture_sources.h"

#include "comms/kit/tcp_link.h"
#include "vision/camera_address.h"
#include "vision/opencv/camera_link.h"
#include "vision/opencv/rtsp_relay.h"
#ifdef TORNELO_HAVE_FFMPEG
#include "vision/opencv/rtsp_reader.h"
#endif

#include <QByteArray>
#include <QFileInfo>
#include <QUrl>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::vision {

namespace {

// Whether the source's interrupt() came (`flag`); then `error` says so.
bool stopped(const std::atomic<bool>& flag, QString& error)
{
    if (!flag.load())
        return false;
    error = QStringLiteral("the source was stopped");
    return true;
}

class OpenCvSource : public CaptureSource {
public:
    // No network stream: those are read within bounds (below).
    enum class Kind { File, Usb };
    OpenCvSource(Kind kind, QString target, int index) : kind_(kind), target_(std::move(target)), index_(index) {}
    ~OpenCvSource() override { close(); }

    bool open() override
    {
        error_.clear();
        if (stopped(interrupted_, error_))
            return false;
        try {
            switch (kind_) {
            case Kind::File:
                // Only a file: the library would read a protocol prefix as
                // a protocol, another name as a pipeline of its own, and
                // block on a FIFO or a device until something writes to it.
                error_ = clip_path_refusal(target_);
                if (error_.isEmpty() && !QFileInfo(target_).isFile())
                    error_ = QStringLiteral("no video file at this path");
                if (!error_.isEmpty())
                    return false;
                open_file();
                break;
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
    // A read or an open inside the library cannot be ended from outside:
    // it ends by itself, and no open follows.
    void interrupt() override { interrupted_.store(true); }
    bool rewind() override { return kind_ == Kind::File && cap_.isOpened() && cap_.set(cv::CAP_PROP_POS_FRAMES, 0); }

private:
    // The library's readers of a file, in the order it tries them itself,
    // but for the one that takes the name for a tethered still camera's:
    // it reads no file, loses memory at every try, and frees what another
    // thread still uses when two cameras try it at once (a file the first
    // readers cannot read goes on to it).
    void open_file()
    {
        const std::string path = target_.toStdString();
        QString raised;
        for (const cv::VideoCaptureAPIs api : cv::videoio_registry::getStreamBackends()) {
            if (api == cv::CAP_GPHOTO2)
                continue;
            try {
                if (cap_.open(path, api))
                    return;
            } catch (const std::exception& e) {
                raised = QString::fromUtf8(e.what());
            }
        }
        if (!raised.isEmpty())
            error_ = QStringLiteral("VideoCapture raised: %1").arg(raised);
    }

    Kind kind_;
    QString target_;
    int index_;
    cv::VideoCapture cap_;
    QString error_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace

std::optional<std::pair<int, int>> jpeg_size(const unsigned char* p, qsizetype n)
{
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return std::nullopt;
    qsizetype i = 2;
    while (i + 1 < n) {
        if (p[i] != 0xFF)
            return std::nullopt;
        const unsigned char marker = p[i + 1];
        if (marker == 0xFF) {  // a fill byte
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // markers without a length
        if (marker == 0xD9 || marker == 0xDA || i + 1 >= n)
            return std::nullopt;
        const int length = (p[i] << 8) | p[i + 1];
        const bool frame_header = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame_header) {
            if (length < 7 || i + 6 >= n)
                return std::nullopt;
            return std::make_pair((p[i + 5] << 8) | p[i + 6], (p[i + 3] << 8) | p[i + 4]);
        }
        if (length < 2)
            return std::nullopt;
        i += length;
    }
    return std::nullopt;
}

namespace {

std::optional<std::pair<int, int>> jpeg_part_size(const QByteArray& data)
{
    return jpeg_size(reinterpret_cast<const unsigned char*>(data.constData()), data.size());
}

// A network camera's MJPEG stream over HTTP or HTTPS (multipart/x-mixed-
// replace, one JPEG a part), read here and not by FFmpeg, which holds a part
// whole whatever size it declares and decodes a frame whatever its size:
// what one camera may make this process hold is bounded by StreamLimits, and
// a part or a frame beyond them fails the read, which drops the stream (it
// is then reopened as after any other failure). An http:// or https://
// camera never reaches FFmpeg: an answer that is not an MJPEG stream (an
// error status, another stream format, an authentication other than Basic)
// fails the open with what the camera answered, and a redirect is followed
// here, to another http:// or https:// address only.
class MjpegHttpSource : public CaptureSource {
public:
    MjpegHttpSource(QString url, int open_ms, int read_ms, const StreamLimits& limits)
        : url_(std::move(url)), open_ms_(open_ms), read_ms_(read_ms), limits_(limits)
    {
    }
    ~MjpegHttpSource() override { close(); }

    bool open() override
    {
        close();
        error_.clear();
        QUrl url(url_);
        bool basic = false;
        int redirects = 0;
        for (;;) {
            const std::optional<Answer> answer = ask(url, basic);
            if (!answer) {
                link_.close();
                return false;
            }
            if (answer->status == 200 && !answer->boundary.isEmpty()) {
                boundary_ = answer->boundary;
                open_ = true;
                return true;
            }
            link_.close();
            buffer_.clear();
            // Basic authentication, with the URL's own user and password,
            // once asked for.
            if (answer->status == 401 && !basic && answer->basic && !url.userName().isEmpty()) {
                basic = true;
                continue;
            }
            const bool redirect = answer->status == 301 || answer->status == 302 || answer->status == 303 ||
                                  answer->status == 307 || answer->status == 308;
            if (redirect && !answer->location.isEmpty()) {
                const QUrl next = url.resolved(QUrl(QString::fromLatin1(answer->location)));
                if (!is_web(next) || next.host().isEmpty()) {
                    error_ = QStringLiteral("the camera redirects to an address that is not http:// or https://");
                    return false;
                }
                if (++redirects > MAX_REDIRECTS) {
                    error_ = QStringLiteral("the camera redirects more than %1 times").arg(MAX_REDIRECTS);
                    return false;
                }
                // A relative address keeps the user and password; another
                // host gets only those its address names.
                url = next;
                basic = false;
                continue;
            }
            if (answer->status != 200)
                error_ = QStringLiteral("the camera answered %1 %2")
                             .arg(answer->status)
                             .arg(QString::fromLatin1(answer->reason.left(80)))
                             .trimmed();
            else
                error_ = QStringLiteral("the camera's answer is not an MJPEG stream (Content-Type '%1')")
                             .arg(QString::fromLatin1(answer->type.left(80)));
            return false;
        }
    }
    bool is_open() const override { return open_; }
    std::optional<BgrFrame> read() override
    {
        error_.clear();
        if (!open_) {
            error_ = QStringLiteral("the stream is not open");
            return std::nullopt;
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(read_ms_);
        std::optional<QByteArray> jpeg = next_part(deadline);
        if (!jpeg)
            return drop();
        const std::optional<std::pair<int, int>> size = jpeg_part_size(*jpeg);
        if (!size) {
            error_ = QStringLiteral("a part of the stream holds no JPEG frame");
            return drop();
        }
        if (std::int64_t(size->first) * size->second > limits_.max_frame_pixels) {
            error_ = QStringLiteral("a frame of %1 x %2 pixels is larger than the limit of %3 pixels")
                         .arg(size->first)
                         .arg(size->second)
                         .arg(limits_.max_frame_pixels);
            return drop();
        }
        cv::Mat mat;
        try {
            mat = cv::imdecode(cv::Mat(1, int(jpeg->size()), CV_8UC1, jpeg->data()),
                               cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
        } catch (const std::exception& e) {
            error_ = QStringLiteral("read raised: %1").arg(QString::fromUtf8(e.what()));
            return drop();
        }
        if (mat.empty() || mat.type() != CV_8UC3) {
            error_ = QStringLiteral("a part of the stream does not decode as a JPEG frame");
            return drop();
        }
        auto owner = std::make_shared<cv::Mat>(std::move(mat));
        return BgrFrame::adopt(owner, owner->data, owner->cols, owner->rows, static_cast<std::ptrdiff_t>(owner->step));
    }
    void close() override
    {
        link_.close();
        buffer_.clear();
        open_ = false;
    }
    // Shuts the connection down: a send or receive on the reading thread
    // returns at once (a connect under way at its timeout), and the flag
    // fails whatever would follow.
    void interrupt() override
    {
        interrupted_.store(true);
        link_.shutdown();
    }
    QString error() const override { return error_; }

private:
    using Clock = comms::TcpLink::Clock;

    static constexpr int MAX_REDIRECTS = 5;

    static bool is_tls(const QUrl& url) { return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0; }
    static bool is_web(const QUrl& url)
    {
        return is_tls(url) || url.scheme().compare(u"http", Qt::CaseInsensitive) == 0;
    }

    struct Answer {
        int status = 0;
        QByteArray reason;    // the status line's text after the code
        QByteArray type;      // Content-Type
        QByteArray location;  // Location, for a redirect
        QByteArray boundary;  // the part separator line, for an MJPEG stream
        bool basic = false;   // a 401 asking for Basic authentication
    };

    std::nullopt_t drop()
    {
        link_.close();
        buffer_.clear();
        open_ = false;
        return std::nullopt;
    }

    // Connects and sends the request; the answer's head, or nullopt with
    // error_.
    std::optional<Answer> ask(const QUrl& url, bool basic)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(open_ms_);
        QString why;
        if (stopped(interrupted_, error_))
            return std::nullopt;
        if (link_.open(url.host(), std::uint16_t(url.port(is_tls(url) ? 443 : 80)), is_tls(url),
                       std::chrono::milliseconds(open_ms_), &why) != CameraLink::Status::Ok) {
            error_ = QStringLiteral("cannot connect: ") + why;
            return std::nullopt;
        }
        // A stop that came while the link was being made finds it now.
        if (stopped(interrupted_, error_))
            return std::nullopt;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: " + (url.port() < 0 ? url.host(QUrl::FullyEncoded) : url.host(QUrl::FullyEncoded) + u':' + QString::number(url.port())).toLatin1() +
                             "\r\nUser-Agent: Tornelo\r\nAccept: */*\r\n";
        if (basic)
            request += "Authorization: Basic " +
                       (url.userName(QUrl::FullyDecoded) + u':' + url.password(QUrl::FullyDecoded)).toUtf8().toBase64() + "\r\n";
        request += "\r\n";
        if (!check(link_.send_all(request.constData(), std::size_t(request.size()), deadline, &why), why))
            return std::nullopt;
        std::optional<QByteArray> status_line = line(deadline);
        if (!status_line)
            return std::nullopt;
        const QList<QByteArray> words = status_line->simplified().split(' ');
        Answer answer;
        if (words.size() < 2 || !words[0].startsWith("HTTP/")) {
            error_ = QStringLiteral("the camera sent no HTTP status line");
            return std::nullopt;
        }
        answer.status = words[1].toInt();
        answer.reason = words.mid(2).join(' ');
        const std::optional<Headers> headers = header_lines(deadline, status_line->size(), "the camera's answer head");
        if (!headers)
            return std::nullopt;
        for (const auto& [name, value] : *headers) {
            if (name == "content-type")
                answer.type = value;
            else if (name == "location")
                answer.location = value;
            else if (name == "www-authenticate" && value.toLower().startsWith("basic"))
                answer.basic = true;
        }
        if (answer.type.toLower().startsWith("multipart/x-mixed-replace")) {
            for (QByteArray param : answer.type.split(';')) {
                param = param.trimmed();
                if (!param.toLower().startsWith("boundary="))
                    continue;
                QByteArray b = param.mid(9).trimmed();
                if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
                    b = b.mid(1, b.size() - 2);
                if (!b.isEmpty())
                    answer.boundary = b.startsWith("--") ? b : "--" + b;
            }
        }
        return answer;
    }

    // The next part's JPEG bytes, or nullopt with error_.
    std::optional<QByteArray> next_part(Clock::time_point deadline)
    {
        // The separator, past whatever comes between two parts.
        std::int64_t skipped = 0;
        for (;;) {
            std::optional<QByteArray> l = line(deadline);
            if (!l)
                return std::nullopt;
            // The separator is taken as FFmpeg takes it: a line of the
            // declared boundary, or any "--" line (cameras that declare one
            // boundary and send another are common).
            const QByteArray t = l->trimmed();
            if (t == boundary_ + "--") {
                error_ = QStringLiteral("the camera ended the stream");
                return std::nullopt;
            }
            if (t == boundary_ || t.startsWith("--"))
                break;
            skipped += l->size();
            if (skipped > limits_.max_part_bytes) {
                error_ = QStringLiteral("no part separator within %1 bytes").arg(limits_.max_part_bytes);
                return std::nullopt;
            }
        }
        const std::optional<Headers> headers = header_lines(deadline, 0, "a part head");
        if (!headers)
            return std::nullopt;
        std::optional<std::int64_t> length;
        for (const auto& [name, value] : *headers) {
            if (name != "content-length")
                continue;
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            if (!ok || n < 0) {
                error_ = QStringLiteral("a part declares the length '%1'").arg(QString::fromLatin1(value.left(40)));
                return std::nullopt;
            }
            length = n;
        }
        if (length) {
            // Refused before a byte of it is held.
            if (*length > limits_.max_part_bytes) {
                error_ = QStringLiteral("a part of %1 bytes is larger than the limit of %2 bytes")
                             .arg(*length)
                             .arg(limits_.max_part_bytes);
                return std::nullopt;
            }
            while (buffer_.size() < *length)
                if (!fill(deadline))
                    return std::nullopt;
            QByteArray part = buffer_.left(qsizetype(*length));
            buffer_.remove(0, qsizetype(*length));
            return part;
        }
        // No length: the part runs up to the next separator.
        qsizetype from = 0;
        for (;;) {
            const std::optional<qsizetype> at = separator_at(from);
            if (at) {
                QByteArray part = buffer_.left(*at > 0 && buffer_[*at - 1] == '\r' ? *at - 1 : *at);
                buffer_.remove(0, *at + 1);
                return part;
            }
            if (buffer_.size() > limits_.max_part_bytes) {
                error_ = QStringLiteral("a part is larger than the limit of %1 bytes").arg(limits_.max_part_bytes);
                return std::nullopt;
            }
            if (!fill(deadline))
                return std::nullopt;
        }
    }

    // Where the part that starts the buffer ends: the index of the line end
    // before a separator line, searched from `from`, which is moved on past
    // what can no longer hold one. A separator is a line of the declared
    // boundary, or (cameras that declare one boundary and send another are
    // common) a line that starts with "--" and is followed by a line of a
    // part head ("Content-Type: image/jpeg"): the JPEG's own bytes may hold
    // a line break and two dashes, seldom a header after them as well.
    std::optional<qsizetype> separator_at(qsizetype& from) const
    {
        for (;;) {
            const qsizetype at = buffer_.indexOf("\n--", from);
            if (at < 0) {
                from = std::max<qsizetype>(0, buffer_.size() - 2);
                return std::nullopt;
            }
            const qsizetype line_end = buffer_.indexOf('\n', at + 1);
            if (line_end < 0 && buffer_.size() - at <= limits_.max_head_bytes) {
                from = at;  // the line is not whole yet
                return std::nullopt;
            }
            if (line_end >= 0 && line_end - at <= limits_.max_head_bytes) {
                QByteArray sep = buffer_.mid(at + 1, line_end - at - 1);
                if (sep.endsWith('\r'))
                    sep.chop(1);
                if (sep == boundary_ || sep == boundary_ + "--")
                    return at;
                const qsizetype header_end = buffer_.indexOf('\n', line_end + 1);
                if (header_end < 0 && buffer_.size() - line_end <= limits_.max_head_bytes) {
                    from = at;  // the line after it is not whole yet
                    return std::nullopt;
                }
                if (header_end >= 0 && is_header_line(buffer_.mid(line_end + 1, header_end - line_end - 1)))
                    return at;
            }
            from = at + 1;
        }
    }

    // "Name: value", the name a token of letters, digits and dashes.
    static bool is_header_line(const QByteArray& line)
    {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        for (qsizetype i = 0; i < colon; ++i) {
            const char c = line[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        }
        return true;
    }

    // Header lines up to the blank one, names in lower case; nullopt with
    // error_ (`what` names the head) past max_head_bytes with `before`.
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
    std::optional<Headers> header_lines(Clock::time_point deadline, qsizetype before, const char* what)
    {
        Headers out;
        qsizetype head = before;
        for (;;) {
            std::optional<QByteArray> header = line(deadline);
            if (!header)
                return std::nullopt;
            head += header->size();
            if (head > limits_.max_head_bytes) {
                error_ = QStringLiteral("%1 is larger than %2 bytes").arg(QLatin1StringView(what)).arg(limits_.max_head_bytes);
                return std::nullopt;
            }
            if (header->trimmed().isEmpty())
                return out;
            const qsizetype colon = header->indexOf(':');
            if (colon > 0)
                out.emplace_back(header->left(colon).trimmed().toLower(), header->mid(colon + 1).trimmed());
        }
    }

    // One line of the head, without its line end; nullopt with error_.
    std::optional<QByteArray> line(Clock::time_point deadline)
    {
        for (;;) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end >= 0) {
                QByteArray l = buffer_.left(end);
                buffer_.remove(0, end + 1);
                if (l.endsWith('\r'))
                    l.chop(1);
                return l;
            }
            if (buffer_.size() > limits_.max_head_bytes) {
                error_ = QStringLiteral("a head line of the stream is longer than %1 bytes").arg(limits_.max_head_bytes);
                return std::nullopt;
            }
            if (!fill(deadline))
                return std::nullopt;
        }
    }

    // Takes what has arrived (at least a byte) before the deadline.
    bool fill(Clock::time_point deadline)
    {
        char chunk[65536];
        std::size_t got = 0;
        QString why;
        if (stopped(interrupted_, error_))
            return false;
        if (!check(link_.recv_some(chunk, sizeof chunk, &got, deadline, &why), why))
            return false;
        // Grown by doubling, but never past what a read may hold: the
        // growth itself then costs no more than the bound.
        const qsizetype need = buffer_.size() + qsizetype(got);
        if (need > buffer_.capacity()) {
            const qsizetype most = qsizetype(limits_.max_part_bytes) + limits_.max_head_bytes + qsizetype(sizeof chunk);
            buffer_.reserve(std::max(need, std::min(buffer_.capacity() * 2, most)));
        }
        buffer_.append(chunk, qsizetype(got));
        return true;
    }

    bool check(comms::TcpLink::Status status, const QString& why)
    {
        switch (status) {
        case comms::TcpLink::Status::Ok: return true;
        case comms::TcpLink::Status::Closed: error_ = QStringLiteral("the camera closed the stream"); break;
        case comms::TcpLink::Status::TimedOut: error_ = QStringLiteral("the camera sent nothing in time"); break;
        case comms::TcpLink::Status::Failed: error_ = why; break;
        }
        return false;
    }

    QString url_;
    int open_ms_;
    int read_ms_;
    StreamLimits limits_;
    CameraLink link_;
    QByteArray buffer_;  // received, not yet taken
    QByteArray boundary_;
    bool open_ = false;
    QString error_;
    std::atomic<bool> interrupted_{false};
};

#ifdef TORNELO_HAVE_FFMPEG
// An rtsp:// or rtsps:// camera, read with FFmpeg (RtspReader) through a
// relay of our own (RtspRelay), which keeps what the camera sends on its
// RTSP connection within StreamLimits and drops the stream when it does
// not: the open or the read then fails with the relay's reason. The
// decoder refuses a picture of more than max_frame_pixels. A stop ends the
// relay's connections and the library's waits at once.
class RtspSource : public CaptureSource {
public:
    RtspSource(QString url, int open_ms, int read_ms, const StreamLimits& limits)
        : relay_(std::move(url), open_ms, read_ms, limits),
          reader_(limits, [this] { relay_.note_packet(); }),
          open_ms_(open_ms),
          read_ms_(read_ms)
    {
    }
    ~RtspSource() override { close(); }

    bool open() override
    {
        close();
        error_.clear();
        if (stopped(interrupted_, error_) || !relay_.start(&error_))
            return false;
        // A redirect the relay follows ends the library's connection; the
        // library opens the next address at the relay, all within the one
        // time-out of the open.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(open_ms_);
        QString url = relay_.library_url();
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            QString why = QStringLiteral("the camera sent nothing in time");
            if (left.count() > 0 && reader_.open(url, int(left.count()), &why))
                return true;
            const QString next = relay_.take_redirect();
            if (next.isEmpty() || left.count() <= 0 || !relay_.error().isEmpty() || interrupted_.load()) {
                error_ = relay_.error().isEmpty() ? why : relay_.error();
                close();
                return false;
            }
            url = next;
        }
    }
    bool is_open() const override { return reader_.is_open(); }
    std::optional<BgrFrame> read() override
    {
        error_.clear();
        QString why;
        std::optional<BgrFrame> frame = reader_.read(read_ms_, &why);
        if (!frame)
            error_ = !relay_.error().isEmpty()       ? relay_.error()
                     : relay_.take_redirect().isEmpty() ? why
                                                        : QStringLiteral("the camera redirects the stream while it plays");
        return frame;
    }
    void close() override
    {
        // The library first, so that it ends its session on a connection
        // that is still there.
        reader_.close();
        relay_.stop();
    }
    QString error() const override { return error_; }
    void interrupt() override
    {
        interrupted_.store(true);
        reader_.interrupt();
        relay_.shutdown();
    }

private:
    RtspRelay relay_;
    RtspReader reader_;
    int open_ms_;
    int read_ms_;
    QString error_;
    std::atomic<bool> interrupted_{false};
};
#endif

// An address no source here may open: every open fails with the reason.
class RefusedSource : public CaptureSource {
public:
    explicit RefusedSource(QString why) : why_(std::move(why)) {}
    bool open() override { return false; }
    bool is_open() const override { return false; }
    std::optional<BgrFrame> read() override { return std::nullopt; }
    void close() override {}
    QString error() const override { return why_; }

private:
    QString why_;
};

}  // namespace

bool capture_available() { return true; }

std::unique_ptr<CaptureSource> network_source(const QString& url, int open_timeout_ms, int read_timeout_ms,
                                              const StreamLimits& limits)
{
    if (!is_stream_address(url))
        return std::make_unique<RefusedSource>(
            QStringLiteral("not an rtsp://, rtsps://, http:// or https:// address: a network source opens no other"));
    // FFmpeg knows its protocols by their lower-case names only: "RTSP://"
    // would open nothing.
    const qsizetype colon = url.indexOf(u':');
    const QString address = url.left(colon).toLower() + url.mid(colon);
    if (address.startsWith(u"http://") || address.startsWith(u"https://"))
        return std::make_unique<MjpegHttpSource>(address, open_timeout_ms, read_timeout_ms, limits);
    // RTSP tunnelled over HTTP takes two connections at once, which the
    // relay does not serve, and RTP over UDP would pass by the relay and its
    // bounds: both are refused here, rather than left to time out.
    if (const qsizetype query = address.lastIndexOf(u'?'); query >= 0) {
        for (const QString& option : address.mid(query + 1).split(u'&')) {
            if (option == u"http" || option == u"https")
                return std::make_unique<RefusedSource>(
                    QStringLiteral("RTSP tunnelled over HTTP (the \"%1\" option) is not read: open the camera's "
                                   "rtsp:// address without it")
                        .arg(option));
            if (option == u"udp" || option == u"multicast")
                return std::make_unique<RefusedSource>(
                    QStringLiteral("RTSP over UDP (the \"%1\" option) is not read: open the camera's rtsp:// "
                                   "address without it")
                        .arg(option));
        }
    }
#ifdef TORNELO_HAVE_FFMPEG
    return std::make_unique<RtspSource>(address, open_timeout_ms, read_timeout_ms, limits);
#else
    return std::make_unique<RefusedSource>(
        QStringLiteral("this build reads no rtsp:// or rtsps:// camera: it was built without FFmpeg's libraries"));
#endif
}

std::unique_ptr<CaptureSource> file_source(const QString& path)
{
    return std::make_unique<OpenCvSource>(OpenCvSource::Kind::File, path, 0);
}

std::unique_ptr<CaptureSource> usb_source(int index)
{
    return std::make_unique<OpenCvSource>(OpenCvSource::Kind::Usb, QString(), index);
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

#include "vision/camera_address.h"

#include "core/redaction.h"

#include <QUrl>

namespace hmi::vision {

namespace {

// The characters the video library takes for a protocol's name.
bool scheme_char(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
}

// The prefix that would make the library read `text` as something other than
// a file ("tcp:", "cache:", "subfile,"), empty when there is none.
QString protocol_prefix(const QString& text)
{
    if (text.startsWith(u"subfile,", Qt::CaseInsensitive))
        return text.left(8);
    qsizetype n = 0;
    while (n < text.size() && scheme_char(text[n]))
        ++n;
    // One character before the colon is a drive letter ("C:\clips").
    if (n >= 2 && n < text.size() && text[n] == u':')
        return n <= 24 ? text.left(n + 1) : text.left(24) + QStringLiteral("\u2026");
    return {};
}

}  // namespace

bool is_stream_address(const QString& url)
{
    for (const char* scheme : {"rtsp://", "rtsps://", "http://", "https://"}) {
        if (url.startsWith(QLatin1StringView(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString clip_path_refusal(const QString& path)
{
    const QString prefix = protocol_prefix(path);
    if (prefix.isEmpty())
        return {};
    return QStringLiteral("\"%1\" is not a path to a video file: a video file is opened by its path, with no scheme")
        .arg(prefix);
}

CameraAddress network_camera_address(const QString& text)
{
    if (is_stream_address(text))
        return {CameraAddress::Kind::Stream, text, {}};
    if (text.startsWith(u"file:", Qt::CaseInsensitive)) {
        // A file URL names a local file: the file is opened by that path,
        // which must itself be one.
        const QUrl url(text);
        const QString path = url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
        if (path.isEmpty())
            return {CameraAddress::Kind::Refused, {}, QStringLiteral("\"%1\" names no video file").arg(redact_credentials(text).left(80))};
        if (QString why = clip_path_refusal(path); !why.isEmpty())
            return {CameraAddress::Kind::Refused, {}, why};
        return {CameraAddress::Kind::File, path, {}};
    }
    const QString prefix = protocol_prefix(text);
    if (!prefix.isEmpty())
        return {CameraAddress::Kind::Refused,
                {},
                QStringLiteral("\"%1\" is not an address a Network Camera opens: it opens rtsp://, rtsps://, http:// "
                               "and https:// streams and paths to video files")
                    .arg(prefix)};
    return {CameraAddress::Kind::File, text, {}};
}

}  // namespace hmi::vision

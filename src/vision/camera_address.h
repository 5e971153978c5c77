// What a camera's text may open. The video library reads more than streams
// and files from a name: a "name:" prefix picks one of its protocols
// (tcp:, cache:, concat:, subfile, pipe:, ...), some of which hold whatever
// a peer sends or block without a time-out. A camera therefore opens only a
// stream whose reading is bounded and a path to a file; everything else is
// refused here, before anything is opened, by the widget and by the sources
// alike.
#pragma once

#include <QString>

namespace hmi::vision {

// A Network Camera's address, blanks around it already removed.
struct CameraAddress {
    enum class Kind { Stream, File, Refused };
    Kind kind = Kind::Refused;
    // What is opened: the address itself for a stream, a file's path (a
    // file: URL made a path) for a file.
    QString target;
    // Why it is not opened (Refused only).
    QString refusal;
};

// rtsp://, rtsps://, http:// and https:// (any case) are streams; text with
// no scheme is a video file's path, and so is a file: URL, read as the path
// it names; any other scheme is refused. One letter before a colon is a
// Windows drive ("C:\clips\a.mp4"), not a scheme.
CameraAddress network_camera_address(const QString& text);

// Whether `url` is one of the stream addresses above.
bool is_stream_address(const QString& url);

// Why `path` is not opened as a video file (a scheme prefix of two or more
// characters, or the library's "subfile," form); empty when it is a path.
QString clip_path_refusal(const QString& path);

}  // namespace hmi::vision

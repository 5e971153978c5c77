// Peers of the camera tests and the capture benchmark:
//  - MjpegServer: a multipart MJPEG stream over HTTP on 127.0.0.1, every
//    frame a flat grey whose level stamps its index (see frame_level), so a
//    reader can tell which frames it got. Stopping it drops every client;
//    starting it again on the same port serves new ones.
//  - write_mjpg_clip: a clip file (MJPG in AVI) of numbered frames, written
//    with OpenCV's VideoWriter.
#pragma once

#include "vision/bgr_frame.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace hmi::test {

// The grey level frame `index` carries, and back (JPEG keeps it within a few
// levels; levels step by 8).
inline int frame_level(int index) { return 16 + (index % 28) * 8; }
inline int frame_index_of_level(int level) { return (level - 16 + 4) / 8; }
vision::BgrFrame numbered_frame(int index, int width, int height);

class MjpegServer {
public:
    MjpegServer() = default;
    ~MjpegServer();
    MjpegServer(const MjpegServer&) = delete;
    MjpegServer& operator=(const MjpegServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free one); false when it cannot.
    bool start(int port = 0, int width = 64, int height = 48);
    // Closes the listener and every client; joins the server's thread.
    void stop();
    int port() const { return port_; }
    QString url() const;
    int frames_sent() const { return sent_.load(); }
    int clients() const { return clients_.load(); }

private:
    void serve();

    int port_ = 0;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int width_ = 64;
    int height_ = 48;
    std::atomic<int> sent_{0};
    std::atomic<int> clients_{0};
    std::thread thread_;
};

// Writes `count` numbered frames of `width` x `height` at `fps`; false when
// the writer cannot.
bool write_mjpg_clip(const QString& path, int count, int width, int height, double fps = 30.0);

}  // namespace hmi::test

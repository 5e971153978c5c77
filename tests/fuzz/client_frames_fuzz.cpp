// Reads arbitrary bytes as what a WebSocket client sends the web viewer, fed
// in pieces whose sizes the input's first byte chooses: the reader never
// reads past what it was given, keeps no more than a frame's worth of what
// it has not read, and says nothing after a close or a failure.
#include "features/webviewer/core/client_frames.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

using hmi::webviewer::ClientFrameReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    constexpr qint64 MAX_MESSAGE = 4096;
    const std::size_t piece = std::size_t(data[0] % 32) + 1;
    ClientFrameReader reader(MAX_MESSAGE);
    QByteArray in;
    bool ended = false;
    for (std::size_t at = 1; at < size && !ended; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        in.append(reinterpret_cast<const char*>(data + at), qsizetype(n));
        reader.read(in, [&](const ClientFrameReader::Event& e) {
            if (ended)
                std::abort();  // something read after a close or a failure
            if (e.kind == ClientFrameReader::Event::Ping && e.payload.size() > 125)
                std::abort();
            if (e.kind == ClientFrameReader::Event::Close && e.payload.size() != 0 && e.payload.size() != 2)
                std::abort();
            ended = e.kind != ClientFrameReader::Event::Ping;
            return true;
        });
        // What is kept unread is at most one frame still arriving: its head
        // and mask, and a payload within the message limit.
        if (in.size() > 14 + MAX_MESSAGE)
            std::abort();
    }
    return 0;
}

// Feeds arbitrary bytes to the MC protocol 3E codec, as requests (the test
// server's side) and as replies (the client's side). A request it accepts
// must encode back to the same bytes (its monitoring timer aside); a reply header it accepts
// must announce a length within bounds; word data of any length decodes to
// a value or a refusal, never a crash.
#include "comms/melsec/mc_codec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hmi::comms::melsec;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto r = decode_request(bytes)) {
        // The monitoring timer (bytes 9 and 10) is the client's own choice.
        QByteArray same = bytes;
        same[9] = 0x04;
        same[10] = 0x00;
        if (encode_request(*r) != same)
            std::abort();
        if (request_frame_size(bytes) != bytes.size())
            std::abort();
    }
    McReplyHeader h;
    if (!check_reply_header(bytes, &h) && (h.length < 2 || h.length > MC_MAX_REPLY_LENGTH))
        std::abort();

    const std::vector<qint16> words = words_from_bytes(bytes);
    const int points = size > 0 ? data[0] : 0;
    if (bits_from_bytes(bytes, points).size() > std::size_t(points))
        std::abort();
    for (const char* type : {"INT", "DINT", "REAL", "LREAL"}) {
        try {
            (void)decode_words(words, QString::fromLatin1(type));
        } catch (const std::exception&) {
        }
    }
    const QString text = decode_string(words);
    if (text.size() > qsizetype(words.size()) * 2)
        std::abort();
    return 0;
}

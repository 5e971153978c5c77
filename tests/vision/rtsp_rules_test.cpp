// The relay's reading of RTSP messages: what of a camera's answer reaches
// the video library, which answers are refused and why, and which
// redirects the relay follows.
#include "vision/opencv/rtsp_message.h"
#include "vision/opencv/rtsp_relay.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hmi::vision {
namespace {

// What the relay writes on of `bytes` (whole messages), or the reason it
// refuses them.
std::string relayed(RtspMessageReader::Role role, const QByteArray& bytes)
{
    RtspMessageReader reader(role, QStringLiteral("the camera's RTSP answer"), 16384, 1 << 20);
    QByteArray out;
    const bool ok = reader.feed(
        bytes.constData(), std::size_t(bytes.size()),
        [&](RtspMessage& m) {
            out += m.written();
            return true;
        },
        [&](const QByteArray& p) {
            out += p;
            return true;
        });
    return ok ? out.toStdString() : "refused: " + reader.error().toStdString();
}

// Of an answer, only the headers the library's stream needs pass, in the
// relay's spelling, and the relay's own length; a Location never does. A
// value that its header may not hold refuses the answer with the reason,
// and so does a header line that starts with '$'.
TEST(RtspRules, AnAnswerReachesTheLibraryAsTheHeadersOfAClosedListWithValuesTheyMayHold)
{
    struct Case {
        const char* what;
        QByteArray head;  // after the status line, up to the blank line
        std::string written;
    };
    const QByteArray status = "RTSP/1.0 200 OK\r\n";
    const std::vector<Case> cases{
        {"the listed headers in any case, the rest dropped",
         "cseq: 3\r\nX-Vendor: a\r\nLocation: rtsp://127.0.0.3/x\r\nsession:  12;timeout=60 \r\nServer: cam\r\n"
         "content-base: rtsp://127.0.0.1/cam/\r\nPUBLIC: OPTIONS, DESCRIBE\r\nContent-Length: 2\r\n\r\nab",
         "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12;timeout=60\r\nContent-Base: rtsp://127.0.0.1/cam/\r\n"
         "Public: OPTIONS, DESCRIBE\r\nContent-Length: 2\r\n\r\nab"},
        {"two challenges", "CSeq: 4\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"1\"\r\n"
                           "WWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 4\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"1\"\r\n"
         "WWW-Authenticate: Basic realm=\"cam\"\r\n\r\n"},
        {"a header named \"$\"", "CSeq: 1\r\n$: x\r\n\r\n",
         "refused: the camera's RTSP answer holds a header line that starts with '$'"},
        {"a header named \"$a!!\"", "$a!!: x\r\nCSeq: 1\r\n\r\n",
         "refused: the camera's RTSP answer holds a header line that starts with '$'"},
        {"a CSeq of other than digits", "CSeq: 3x\r\n\r\n",
         "refused: the camera's RTSP answer holds a CSeq header that is not a valid one (\"3x\", 2 bytes)"},
        {"an empty CSeq", "CSeq:\r\n\r\n",
         "refused: the camera's RTSP answer holds a CSeq header that is not a valid one (\"\", 0 bytes)"},
        {"a control character", "CSeq: 1\r\nSession: 12\x01$3\r\n\r\n",
         "refused: the camera's RTSP answer holds a Session header that is not a valid one (\"12?$3\", 5 bytes)"},
        {"a tab inside a value", "CSeq: 1\r\nRange: npt=0\t-\r\n\r\n",
         "refused: the camera's RTSP answer holds a Range header that is not a valid one (\"npt=0?-\", 7 bytes)"},
        {"a base with a blank", "CSeq: 1\r\nContent-Base: rtsp://a/ b\r\n\r\n",
         "refused: the camera's RTSP answer holds a Content-Base header that is not a valid one (\"rtsp://a/ b\", "
         "11 bytes)"},
        {"a session longer than the library keeps", "Session: " + QByteArray(513, 'a') + "\r\n\r\n",
         "refused: the camera's RTSP answer holds a Session header that is not a valid one (\"" + std::string(40, 'a') +
             "…\", 513 bytes)"},
        {"two sessions", "Session: 1\r\nSession: 2\r\n\r\n",
         "refused: the camera's RTSP answer holds the header Session twice"},
        {"an unlisted header's value is not read", "CSeq: 1\r\nX-Note: \x01\x02\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(relayed(RtspMessageReader::Role::Answers, status + c.head), c.written);
    }
    EXPECT_EQ(relayed(RtspMessageReader::Role::Answers, "RTSP/1.0 200 O\x01K\r\nCSeq: 1\r\n\r\n"),
              "refused: the camera's RTSP answer holds a control character in its status line");
    // The library's own requests reach the camera with their headers as
    // they were read.
    const QByteArray request = "DESCRIBE rtsp://127.0.0.1:5/cam RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n"
                               "User-Agent: lib\r\nAuthorization: Basic YTpi\r\n\r\n";
    EXPECT_EQ(relayed(RtspMessageReader::Role::Requests, request), request.toStdString());
}

// A redirect keeps the address's user and password on the camera's own
// host and port, each port with its scheme's default filled in, and off
// plain rtsp:// once on rtsps://.
TEST(RtspRules, ARedirectWithCredentialsStaysOnTheCamerasHostAndPortWithDefaultPortsFilledIn)
{
    const std::string elsewhere = "the camera redirects to another host, which would be sent the address's user and "
                                  "password";
    const std::string clear = "the camera redirects from rtsps:// to rtsp://, which would send the address's user "
                              "and password in the clear";
    const std::string scheme = "the camera redirects to an address that is not rtsp:// or rtsps://";
    struct Case {
        const char* from;
        const char* to;
        bool credentials;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"rtsp://u:pw@cam/a", "rtsps://cam/b", true, elsewhere},  // 554 against 322
        {"rtsps://u:pw@cam/a", "rtsp://cam:322/b", true, clear},
        {"rtsp://u:pw@cam/a", "rtsp://cam:554/b", true, {}},
        {"rtsp://u:pw@cam:554/a", "rtsp://cam/b", true, {}},
        {"rtsp://u:pw@cam:322/a", "rtsps://cam/b", true, {}},
        {"rtsps://u:pw@cam/a", "rtsps://cam:322/b", true, {}},
        {"rtsp://u:pw@cam/a", "rtsp://cam:8554/b", true, elsewhere},
        {"rtsp://u:pw@cam/a", "rtsp://other/a", true, elsewhere},
        {"rtsp://cam/a", "rtsps://other:9/a", false, {}},
        {"rtsp://cam/a", "http://cam/a", false, scheme},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        EXPECT_EQ(redirect_refusal(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to)), c.credentials)
                      .toStdString(),
                  c.refusal);
    }
}

}  // namespace
}  // namespace hmi::vision

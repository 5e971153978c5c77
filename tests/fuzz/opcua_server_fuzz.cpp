// Fuzz target for what the OPC UA server decodes from its clients: any
// request body ends in a request or a clean error, and a decoded request
// re-encodes to bytes that decode to the same encoding again; the framing
// (Hello, secure chunks), the server's lossless conversion and the value a
// client's write hands on never crash.
//
// The first byte picks what the rest is decoded as. See CMakeLists.txt here
// for building and running it; every build replays corpus/opcua_server.
#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_server_stack.h"
#include "comms/opcua/opcua_transport.h"
#include "comms/opcua/opcua_value.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace hmi::comms::ua;

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
}

// Small limits, as a server under attack would meet them.
DecodeLimits limits()
{
    DecodeLimits l;
    l.max_string_length = 4096;
    l.max_array_length = 1000;
    l.max_depth = 16;
    return l;
}

void request_round_trip(QByteArrayView bytes)
{
    AnyRequest r;
    try {
        r = decode_request(bytes, limits());
    } catch (const DecodeError&) {
        return;
    }
    const QByteArray once = std::visit([](const auto& m) { return encode_message(m); }, r);
    const QByteArray twice =
        std::visit([](const auto& m) { return encode_message(m); }, decode_request(once, limits()));
    if (once != twice)
        broken("request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
    case 0: request_round_trip(bytes); break;
    case 1:
        try {
            (void)decode_from_bytes<HelloMessage>(bytes, limits());
        } catch (const DecodeError&) {
        }
        break;
    case 2:
        try {
            const SecureChunk c = decode_secure_chunk(bytes, limits());
            ChunkAssembler a(65536, 16);
            (void)a.add(c);
        } catch (const DecodeError&) {
        } catch (const Error&) {
        }
        break;
    case 3:
        try {
            Variant v;
            Reader r(bytes, limits());
            decode(r, v);
            for (int t = 1; t <= 12; ++t)
                if (std::optional<Variant> c = convert_losslessly(v, static_cast<BuiltinType>(t)))
                    (void)hmi::comms::opcua::to_value(*c, nullptr);  // what a client's write hands on
        } catch (const DecodeError&) {
        }
        break;
    }
    return 0;
}

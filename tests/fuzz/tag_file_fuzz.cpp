// Feeds arbitrary bytes to the tag file readers of the connection dialogs:
// the GX Works3 label export, the L5X export and, as text, a MELSEC address.
#include "comms/logix/l5x_reader.h"
#include "comms/melsec/melsec_address.h"
#include "comms/melsec/melsec_labels.h"

#include <cstddef>
#include <cstdint>

using namespace hmi::comms;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)melsec::parse_gxworks3_xml_bytes(bytes);
    } catch (const melsec::LabelImportError&) {
    }
    try {
        (void)logix::parse_l5x_bytes(bytes);
    } catch (const logix::InvalidL5xError&) {
    }
    if (size < 64) {
        try {
            const melsec::MelsecAddress a = melsec::parse_address(QString::fromUtf8(bytes), size % 2 == 0);
            // What is written back reads back as the same address.
            if (melsec::parse_address(melsec::format_address(a, size % 2 == 0), size % 2 == 0) != a)
                __builtin_trap();
        } catch (const melsec::InvalidAddressError&) {
        }
    }
    return 0;
}

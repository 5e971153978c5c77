// Feeds arbitrary bytes to the project loader as a project file's contents.
// A document it accepts must write and load again.
#include "project/project_document.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = QStringLiteral("fuzz.hmi");
    QByteArray written;
    try {
        const hmi::ProjectLoad load = hmi::load_project_document(bytes, path);
        written = hmi::project_document_bytes(load.document);
    } catch (const std::exception&) {
        return 0;  // refused with a message: fine
    }
    try {
        const hmi::ProjectLoad again = hmi::load_project_document(written, path);
        if (hmi::project_document_bytes(again.document) != written)
            __builtin_trap();  // a saved document loads back unchanged
    } catch (const std::exception&) {
        __builtin_trap();  // what the loader wrote it must read
    }
    return 0;
}

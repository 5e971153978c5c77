/*
 * Builds the launcher's name and bytes and writes them to disk. launcher_bytes quotes both paths
 * and passes the finished line to encode_for_launcher, which throws on a character the code page
 * cannot hold. write_launcher takes finished bytes, so an encoding failure comes before the target
 * file is touched.
 */
#include "features/launcher/core/runtime_launcher.h"

#include "core/pycompat.h"

#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <array>

namespace hmi {

namespace {

#ifndef Q_OS_WIN
// Windows-1252 at 0x80-0x9F (0: unassigned); the rest of the page is
// Latin-1.
constexpr std::array<char16_t, 32> CP1252_HIGH{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of one UTF-16 unit, or -1 when the code page has none.
int cp1252_byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // The table index is the offset from 0x80: the bullet U+2022 stands at index 21 and becomes
    // 0x95. Surrogate halves are not in the table and give -1.
    for (std::size_t i = 0; i < CP1252_HIGH.size(); ++i) {
        if (CP1252_HIGH[i] != 0 && CP1252_HIGH[i] == c)
            return int(0x80 + i);
    }
    return -1;
}
#endif

[[noreturn]] void unencodable(const QString& text)
{
    throw LauncherEncodingError(
        QStringLiteral("The path cannot be written into a batch file in the code page %1:\n%2")
            .arg(launcher_code_page(), text)
            .toStdString());
}

// A path inside double quotes, with every "%" doubled.
QString quoted(const QString& path)
{
    // A batch file has no way to hold a quote inside a quoted path, so such a path is refused with
    // the same error as an unencodable character.
    if (path.contains(u'"'))
        unencodable(path);
    QString escaped = path;
    escaped.replace(u'%', QStringLiteral("%%"));
    return u'"' + escaped + u'"';
}

}  // namespace

QString proposed_launcher_path(const QString& project_file)
{
    const QFileInfo info(project_file);
    return info.absolutePath() + u'/' + split_ext(info.fileName()).first + QStringLiteral("_Run.bat");
}

QString with_bat_suffix(const QString& chosen)
{
    return chosen.endsWith(QStringLiteral(".bat")) ? chosen : chosen + QStringLiteral(".bat");
}

QString launcher_code_page()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows-%1").arg(GetACP());
#else
    return QStringLiteral("Windows-1252");
#endif
}

QByteArray encode_for_launcher(const QString& text)
{
#ifdef Q_OS_WIN
    // The Windows call returns 0 for zero-length input, which the check below would take for a
    // failure.
    if (text.isEmpty())
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    BOOL used_default = FALSE;
    // First call measures, second converts. Without WC_NO_BEST_FIT_CHARS Windows may put in a
    // similar-looking character, and the launcher would name a different path without any error.
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), nullptr, 0, nullptr, &used_default);
    QByteArray bytes(size, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), bytes.data(), size, nullptr,
                        &used_default);
    if (size == 0 || used_default)
        unencodable(text);
    return bytes;
#else
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const int b = cp1252_byte(c.unicode());
        if (b < 0)
            unencodable(text);
        bytes.append(char(b));
    }
    return bytes;
#endif
}

QByteArray launcher_bytes(const QString& program, const QString& project_file)
{
    // "start" takes its first quoted argument as the window title; without the empty pair it would
    // take the program path for that.
    const QString line2 = QStringLiteral("start \"\" ") + quoted(program) + u' ' + quoted(project_file) +
                          QStringLiteral(" --run\r\n");
    return QByteArrayLiteral("@echo off\r\n") + encode_for_launcher(line2);
}

void write_launcher(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // The target is replaced only by commit(); when an earlier step fails, the QSaveFile
    // destructor discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace hmi

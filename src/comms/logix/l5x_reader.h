// The tags of a Studio 5000 ".L5X" export as a flat list of addressable
// leaves, for the connection dialogs' tag imports.
//
// Every Tags container is read (the controller's and each program's). A tag
// of a user-defined structure becomes one leaf per member, recursively
// ("Motor_Control.Start"), hidden members left out, at most nine member
// names deep; arrays stay one tag with their Dimensions text; local module
// tags (Local:1:I) stay as they are. The list is sorted by name without
// regard to case and holds each exact name once (the first in the file).
// Names are matched as the controller matches them, without regard to
// letter case: a member of type `myudt` is a `MyUdt` where the file defines
// that, a later definition of a type in any letter case replaces an earlier
// one, a type holds one member of a name in any letter case (the first),
// and a scope (the controller's, or a program's) holds one tag of a name
// in any letter case, the first.
//
// A file is refused (InvalidL5xError, with the reason) before any leaf is
// made where a data type contains itself, directly or through the types of
// its members, as the controller refuses it; where its leaves would come
// to more than kMaxL5xLeaves; and where their names would come to more than
// kMaxL5xNameChars characters (a structure nested a few levels deep with
// long member names multiplies out from a file of a few kilobytes).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace hmi::comms::logix {

// More leaves than any controller holds.
inline constexpr std::size_t kMaxL5xLeaves = 1000000;
// The most characters the names of a file's leaves come to, all together:
// 32 a leaf on average at the bound on leaves.
inline constexpr std::size_t kMaxL5xNameChars = 32000000;

struct L5XTag {
    QString name;         // the symbolic address: tag name and dotted member path
    QString data_type;    // as written in the file
    QString description;  // always empty from this reader
    QString dimensions;   // the tag's Dimensions as written; empty for scalars and members
};

// Every leaf in `all`, and the same records split by a naming convention
// into exactly one of the four categories; each list keeps the order of `all`.
struct L5XTagDB {
    std::vector<L5XTag> all;
    std::vector<L5XTag> inputs;
    std::vector<L5XTag> outputs;
    std::vector<L5XTag> analog;
    std::vector<L5XTag> internal;
};

// A document that is not well-formed XML: "Invalid L5X file: " and the fault.
class InvalidL5xError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The file cannot be opened or read.
class L5xFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands every token of an L5X document, in order, to
// `on_token(reader, token)`, with the reader set up the way every L5X reader
// needs it: names taken as written (an export declares no namespaces) and no
// document type declaration, which an export never has and which could make
// the reader expand entities without end. Throws InvalidL5xError
// ("Invalid L5X file: <fault> (line L, column C)") for a document that is not
// well-formed or declares a document type; `on_token` sees no token after
// the fault.
template <typename OnToken>
void for_each_l5x_token(const QByteArray& bytes, OnToken&& on_token);

std::vector<L5XTag> parse_l5x(const QString& path);
std::vector<L5XTag> parse_l5x_bytes(const QByteArray& bytes);
L5XTagDB parse_l5x_full(const QString& path);
L5XTagDB parse_l5x_full_bytes(const QByteArray& bytes);
// The category list a leaf belongs in: inputs, outputs, analog or internal.
std::vector<L5XTag> L5XTagDB::* l5x_category(const L5XTag& tag);

// A hash of a name as the controller's names compare, in any letter case,
// made in one pass over the name without a folded copy of it: names that
// differ only in letter case hash alike (a character past the 16-bit range
// folded whole, as a comparison in any letter case folds it).
inline std::size_t folded_name_hash(QStringView name)
{
    std::size_t h = 14695981039346656037ull;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t u = name[i].unicode();
        if (u < 0x80) {
            u = u >= U'A' && u <= U'Z' ? u + 32 : u;
        } else if (QChar::isHighSurrogate(u) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            u = QChar::toCaseFolded(QChar::surrogateToUcs4(name[i], name[i + 1]));
            ++i;
        } else {
            u = QChar::toCaseFolded(u);
        }
        h ^= u;
        h *= 1099511628211ull;
    }
    return h;
}

// That hash with a scope (a place in the file) mixed in.
inline std::size_t scoped_name_hash(std::size_t folded, int scope)
{
    return folded ^ (std::size_t(scope + 2) * 0x9E3779B97F4A7C15ull);
}

namespace detail {
void refuse_document_type(QXmlStreamReader& reader);
[[noreturn]] void throw_invalid_l5x(const QXmlStreamReader& reader);
}  // namespace detail

template <typename OnToken>
void for_each_l5x_token(const QByteArray& bytes, OnToken&& on_token)
{
    // Read through a device, the reader decodes the text a block at a time;
    // handed the bytes, it decodes the whole document into one text first.
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader r(&device);
    r.setNamespaceProcessing(false);
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (token == QXmlStreamReader::DTD) {
            detail::refuse_document_type(r);
            break;
        }
        on_token(r, token);
    }
    if (r.hasError())
        detail::throw_invalid_l5x(r);
}

}  // namespace hmi::comms::logix

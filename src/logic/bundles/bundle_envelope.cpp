/*
 * Turns a bundle file into a checked envelope and an envelope back into a file, with a BundleKind
 * supplying the wording and the limits for each kind. On loading, parse_file makes one JSON value
 * of the bytes and load_envelope tests it from the outside in, stopping at the first failure;
 * load_tagged_envelope then hands out the payload and the tags. On saving, select_tags picks the
 * records, write_tagged_envelope builds the frame and write_envelope puts it on disk. Nothing is
 * kept between calls.
 */
#include "logic/bundles/bundle_envelope.h"

#include "core/json.h"
#include "core/pycompat.h"
#include "project/tag_database.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

namespace hmi::bundles {

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

namespace {

bool empty_like(const Value& v)
{
    // Python's falsy values, except that NaN is a number that is not empty.
    return !v.truthy();
}

// The file's text as one JSON value, or the kind's read failure.
Value parse_file(const QString& path, const BundleKind& kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BundleError(kind.read_failure + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever bytes it got and has no failure result of its own, so a read that
    // broke off shows only in error(). Without this test a cut-off file would be reported as bad
    // JSON.
    if (file.error() != QFileDevice::NoError)
        throw BundleError(kind.read_failure + file.errorString());
    // A byte-order mark is not part of a bundle: the reader takes the file
    // as plain UTF-8 and refuses it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw BundleError(kind.read_failure +
                          QStringLiteral("Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"));
    try {
        return json_parse(bytes);
    } catch (const JsonError& e) {
        // A decoding failure is reported in the decoder's own words.
        if (e.line() == 0 && !kind.prefix_decode_failure)
            throw BundleError(QString::fromStdString(e.what()));
        throw BundleError(kind.read_failure + QString::fromStdString(e.what()));
    }
}

}  // namespace

QString version_printed_form(const Value* version)
{
    // A missing key and an explicit null print alike. For the rest, repr keeps a text in quotes,
    // so a refused '1' can be told from the number 1.
    if (!version || version->is_null())
        return QStringLiteral("None");
    return version->repr();
}

std::optional<QString> tag_name_refusal(const List& tags)
{
    for (const Value& tag : tags) {
        if (!tag.is_dict())
            continue;
        const Dict record = tag.as_dict();
        // A device's tags are named after the device, under its own rule.
        if (record.get(u"device_id").truthy())
            continue;
        const Value name = record.get(u"name");
        // Entries without a usable name are passed over, not refused. The name is trimmed before
        // it is tested, so " If " is judged and shown as "If".
        if (!name.is_string() || py_strip(name.as_string()).isEmpty())
            continue;
        const QString n = py_strip(name.as_string());
        if (const std::optional<QString> problem = tag_name_problem(n))
            return QStringLiteral("The bundle's tag ") + shown_tag_name(n) + QStringLiteral(": ") + *problem +
                   QStringLiteral("; nothing is imported.");
    }
    return std::nullopt;
}

Dict load_envelope(const QString& path, const BundleKind& kind)
{
    const Value parsed = parse_file(path, kind);
    if (!parsed.is_dict())
        throw BundleError(quoted(path) + kind.wrong_kind);
    const Dict env = parsed.as_dict();
    const Value* format = env.find(u"format");
    // The format is tested before the version, so a foreign file that has a high version number is
    // called the wrong kind and not a newer one.
    if (!format || !format->is_string() || format->as_string() != kind.format)
        throw BundleError(quoted(path) + kind.wrong_kind);
    const Value* version = env.find(u"version");
    // With kind.version 1, a 2 is refused as newer. A missing version, "1" and 1.5 are no integers
    // and get the same message, with the value printed in it.
    if (!version || !version->is_int() || version->as_int() > kind.version)
        throw BundleError(kind.version_head + version_printed_form(version) +
                          QStringLiteral(", this app supports up to ") + QString::number(kind.version) +
                          QStringLiteral("). Please update the app first."));
    const Value payload = env.get(kind.payload_key);
    // A name that is no text (a number, a list) names nothing either.
    const Value name = payload.is_dict() ? payload.as_dict().get(u"name") : Value();
    if (!payload.is_dict() || !name.is_string() || py_strip(name.as_string()).isEmpty())
        throw BundleError(kind.missing_payload);
    // A kind with a missing_tags text must have a tag list; with an empty text a file without one
    // passes, and the kind has to check `tags` itself before using it as a list.
    if (!kind.missing_tags.isEmpty() && !env.get(u"tags").is_list())
        throw BundleError(kind.missing_tags);
    if (const Value tags = env.get(u"tags"); tags.is_list()) {
        if (const std::optional<QString> refusal = tag_name_refusal(tags.as_list()))
            throw BundleError(*refusal);
    }
    // Called only for the exception it may throw; the grid itself is fetched again by whoever
    // needs it.
    if (!kind.malformed_grid.isEmpty())
        envelope_grid(env, kind);
    return env;
}

Dict envelope_grid(const Dict& envelope, const BundleKind& kind)
{
    const Value grid = envelope.get(u"grid");
    if (empty_like(grid))
        return Dict();
    if (!grid.is_dict())
        throw BundleError(kind.malformed_grid);
    return grid.as_dict();
}

TagSelection select_tags(const QStringList& referenced, const List& project_tags)
{
    // Project tags are indexed once, and insert replaces an earlier record of the same name. The
    // result follows the order of `referenced`, not that of the hash, and a name repeated there
    // would be added each time.
    QHash<QString, Value> eligible;
    for (const Value& tag : project_tags) {
        if (!tag.is_dict())
            continue;
        const Value name = tag.as_dict().get(u"name");
        const Value address = tag.as_dict().get(u"plc_address");
        // Nothing is trimmed: an address of blanks is an address.
        if (name.is_string() && !name.as_string().isEmpty() && address.is_string() &&
            !address.as_string().isEmpty())
            eligible.insert(name.as_string(), tag);
    }
    TagSelection out;
    for (const QString& name : referenced) {
        auto it = eligible.constFind(name);
        if (it != eligible.constEnd())
            out.included.append(*it);
        else
            out.missing.append(name);
    }
    return out;
}

QStringList tag_names(const List& tags)
{
    QStringList names;
    // An entry that is no record gives an empty name, so the result has as many entries as `tags`.
    for (const Value& tag : tags)
        names.append(tag.is_dict() ? tag.as_dict().get(u"name").to_text() : QString());
    return names;
}

void write_envelope(const QString& path, const Dict& envelope)
{
    const QByteArray text = json_dump(Value(envelope), 2);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw BundleWriteError(file.errorString());
    // write returns -1 or a smaller count on failure. The error text is taken before cancelWriting
    // so that nothing the cancel does can change it.
    if (file.write(text) != text.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw BundleWriteError(error);
    }
    // Until commit succeeds the old file at `path` stays as it was. Buffered data may fail only at
    // this point, so the result has to be checked.
    if (!file.commit())
        throw BundleWriteError(file.errorString());
}

std::pair<QStringList, QStringList> write_tagged_envelope(const QString& path, const BundleKind& kind,
                                                          const Dict& payload, const TagSelection& tags)
{
    Dict envelope;
    envelope.set(QStringLiteral("format"), kind.format);
    envelope.set(QStringLiteral("version"), kind.version);
    envelope.set(kind.payload_key, payload);
    envelope.set(QStringLiteral("tags"), tags.included);
    write_envelope(path, envelope);
    return {tag_names(tags.included), tags.missing};
}

std::pair<Dict, List> load_tagged_envelope(const QString& path, const BundleKind& kind)
{
    const Dict envelope = load_envelope(path, kind);
    // as_list needs a tag list to be there, so this function suits only kinds that set
    // missing_tags.
    return {shallow_copy(envelope.get(kind.payload_key).as_dict()), envelope.get(u"tags").as_list()};
}

// Entries are copied one by one because a Dict taken from a Value is an alias of the same record.
// Nested lists and records are still shared with the original.
Dict shallow_copy(const Dict& record)
{
    Dict copy;
    copy.reserve(record.size());
    for (const auto& [key, value] : record)
        copy.set(key, value);
    return copy;
}

}  // namespace hmi::bundles

#include "logic/spreadsheets/xlsx_reader.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QTime>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace hmi::logic {

namespace {

// The entities a part may use are the five predefined ones; a declaration
// of others needs a DTD, which is refused. The limit bounds what is left.
constexpr int ENTITY_EXPANSION_LIMIT = 1024;

struct ZipCloser {
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};

// The inflated bytes of one part, read in chunks as the XML reader asks
// for them, so no part is ever held whole. A read past a cap or a zip
// fault ends the stream with an error the reader reports (no exception
// crosses the XML reader).
class PartDevice : public QIODevice {
public:
    PartDevice(std::unique_ptr<zip_file_t, ZipFileCloser> file, const QString& name, const XlsxLimits& limits,
               std::int64_t& total)
        : file_(std::move(file)), name_(name), limits_(limits), total_(total)
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return done_ && QIODevice::bytesAvailable() == 0; }
    bool done() const { return done_; }
    // A token of the XML reader has ended: the bytes of the next one count
    // from here.
    void token_ended() { since_token_ = 0; }
    // The fault that ended the stream early, if any.
    const std::string& failure() const { return failure_; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (done_)
            return failure_.empty() ? 0 : -1;
        if (max <= 0)
            return 0;
        const zip_int64_t got = zip_fread(file_.get(), data, zip_uint64_t(std::min<qint64>(max, CHUNK_BYTES)));
        if (got < 0)
            return stop(std::string("cannot read '") + name_.toStdString() + "': " + zip_file_strerror(file_.get()));
        if (got == 0) {
            done_ = true;
            return 0;
        }
        part_ += got;
        total_ += got;
        since_token_ += got;
        if (part_ > limits_.max_part_bytes || total_ > limits_.max_total_bytes)
            return stop("'" + name_.toStdString() + "' inflates beyond the size limit");
        // The XML reader holds a text run whole before it gives it: one
        // beyond any cell's text is refused before it is held.
        if (since_token_ > limits_.max_token_bytes)
            return stop("'" + name_.toStdString() + "' holds a text longer than the limit");
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 CHUNK_BYTES = 1 << 16;

    qint64 stop(std::string why)
    {
        failure_ = std::move(why);
        done_ = true;
        return -1;
    }

    std::unique_ptr<zip_file_t, ZipFileCloser> file_;
    QString name_;
    XlsxLimits limits_;
    std::int64_t& total_;
    std::int64_t part_ = 0;
    std::int64_t since_token_ = 0;
    bool done_ = false;
    std::string failure_;
};

class Archive {
public:
    Archive(const QString& path, const XlsxLimits& limits) : limits_(limits)
    {
        int err = 0;
        const QByteArray name = QFile::encodeName(path);
        zip_.reset(zip_open(name.constData(), ZIP_RDONLY, &err));
        if (!zip_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            const QString text = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS)
                throw XlsxError("File is not a zip file (" + text.toStdString() + ")");
            throw XlsxError(text.toStdString());
        }
        const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
        if (n < 0 || n > limits_.max_entries)
            throw XlsxError("the archive holds more than " + std::to_string(limits_.max_entries) + " entries");
    }

    bool has(const QString& name) const { return locate(name) >= 0; }
    const XlsxLimits& limits() const { return limits_; }

    // A part as a stream of its inflated bytes; what actually comes out is
    // counted against the caps, whatever size the archive states.
    std::unique_ptr<PartDevice> open(const QString& name)
    {
        const zip_int64_t index = locate(name);
        if (index < 0)
            throw XlsxError("There is no item named '" + name.toStdString() + "' in the archive");
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_.get(), zip_uint64_t(index), 0));
        if (!file)
            throw XlsxError(std::string("cannot read '") + name.toStdString() + "': " + zip_strerror(zip_.get()));
        return std::make_unique<PartDevice>(std::move(file), name, limits_, total_);
    }

private:
    zip_int64_t locate(const QString& name) const
    {
        const QByteArray n = name.toUtf8();
        return zip_name_locate(zip_.get(), n.constData(), ZIP_FL_NOCASE);
    }

    XlsxLimits limits_;
    std::unique_ptr<zip_t, ZipCloser> zip_;
    std::int64_t total_ = 0;
};

// A reader over one part that refuses a DTD and reports any XML fault.
class Xml {
public:
    Xml(Archive& zip, const QString& part)
        : device_(zip.open(part)), r_(device_.get()), part_(part), max_text_(zip.limits().max_string_chars),
          max_depth_(zip.limits().max_depth)
    {
        r_.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
    }

    // The next start element (true) or the end of the document (false).
    bool next_start()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::StartElement)
                return true;
            if (t == QXmlStreamReader::EndDocument)
                return false;
        }
    }

    QXmlStreamReader::TokenType next()
    {
        QXmlStreamReader::TokenType t = r_.readNext();
        // The reader stops where its buffer ends, not only at the end of the
        // part: it resumes while the part has bytes left.
        while (t == QXmlStreamReader::Invalid && r_.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
               !device_->done())
            t = r_.readNext();
        device_->token_ended();
        if (t == QXmlStreamReader::DTD)
            throw XlsxError("'" + part_.toStdString() + "' holds a document type declaration, which is not allowed");
        // A stream cut short by a cap may still close as a document.
        if (t == QXmlStreamReader::Invalid || (t == QXmlStreamReader::EndDocument && !device_->failure().empty()))
            fail();
        // The reader keeps every open element: a part of nothing but start
        // tags would make it hold millions.
        if (t == QXmlStreamReader::StartElement && ++depth_ > max_depth_)
            throw XlsxError("'" + part_.toStdString() + "' nests elements deeper than " + std::to_string(max_depth_) +
                            " levels (line " + std::to_string(r_.lineNumber()) + ")");
        if (t == QXmlStreamReader::EndElement)
            --depth_;
        return t;
    }

    // The text of the current element up to its end, child elements' text
    // included (none stops the reading).
    QString element_text()
    {
        QString text;
        int depth = 1;
        while (depth > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement: ++depth; break;
            case QXmlStreamReader::EndElement: --depth; break;
            case QXmlStreamReader::Characters:
                text += r_.text();
                too_long(text);
                break;
            case QXmlStreamReader::EndDocument: fail(); break;
            default: break;
            }
        }
        return text;
    }

    void skip()
    {
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else if (t == QXmlStreamReader::EndDocument)
                fail();
        }
    }

    // A text past the longest one a cell may hold ends the read.
    void too_long(const QString& text) const
    {
        if (text.size() > max_text_)
            throw XlsxError("'" + part_.toStdString() + "' holds a text longer than " + std::to_string(max_text_) +
                            " characters (line " + std::to_string(r_.lineNumber()) + ")");
    }

    QStringView name() const { return r_.name(); }
    // A copy: the reader's attribute list is a temporary, and the next token
    // reuses what its views point into.
    QString attr(QStringView name) const
    {
        const QXmlStreamAttributes attributes = r_.attributes();
        for (const QXmlStreamAttribute& a : attributes)
            if (a.name() == name)
                return a.value().toString();
        return {};
    }
    // The relationship id of a sheet (r:id, in whichever prefix).
    QString rel_id() const
    {
        const QXmlStreamAttributes attributes = r_.attributes();
        for (const QXmlStreamAttribute& a : attributes)
            if (a.name() == u"id" && a.namespaceUri().contains(u"relationships"))
                return a.value().toString();
        return {};
    }
    [[noreturn]] void fail() const
    {
        if (!device_->failure().empty())
            throw XlsxError(device_->failure());
        const QString msg = r_.error() == QXmlStreamReader::NoError ? QStringLiteral("unexpected end of document")
                                                                     : r_.errorString();
        throw XlsxError("'" + part_.toStdString() + "' is not well-formed XML: " + msg.toStdString() + " (line " +
                        std::to_string(r_.lineNumber()) + ")");
    }

private:
    std::unique_ptr<PartDevice> device_;
    QXmlStreamReader r_;
    QString part_;
    qsizetype max_text_;
    int max_depth_;
    int depth_ = 0;
};

// A target of a relationship, resolved against the folder of its source part.
QString resolve(const QString& base_dir, QStringView target)
{
    QString t = target.toString();
    if (t.startsWith(u'/'))
        return t.mid(1);
    QStringList parts = base_dir.isEmpty() ? QStringList() : base_dir.split(u'/');
    for (const QString& p : t.split(u'/')) {
        if (p == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (p != u"." && !p.isEmpty()) {
            parts.append(p);
        }
    }
    return parts.join(u'/');
}

QString folder_of(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

QString rels_of(const QString& part)
{
    const QString dir = folder_of(part);
    const QString file = part.mid(dir.isEmpty() ? 0 : dir.size() + 1);
    return (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/") + file + QStringLiteral(".rels");
}

// Every text the reader keeps, from whichever part (sheet names and
// relationships as well as cells), adds to `held`, the characters of the
// workbook's texts so far, each item counting its upkeep too: one bound
// for them all.
constexpr std::int64_t UPKEEP_CHARS = 32;

void hold_text(std::int64_t& held, qsizetype chars, const XlsxLimits& limits)
{
    held += chars;
    if (held > limits.max_text_chars)
        throw XlsxError("the workbook's texts are larger than " + std::to_string(limits.max_text_chars) +
                        " characters");
}

struct Relationship {
    QString type;
    QString target;
};

QHash<QString, Relationship> read_rels(Archive& zip, const QString& part, std::int64_t& held)
{
    QHash<QString, Relationship> out;
    const QString name = rels_of(part);
    if (!zip.has(name))
        return out;
    Xml x(zip, name);
    const QString dir = folder_of(part);
    while (x.next_start()) {
        if (x.name() == u"Relationship" && x.attr(u"TargetMode") != u"External") {
            const QString id = x.attr(u"Id");
            Relationship r{x.attr(u"Type"), resolve(dir, x.attr(u"Target"))};
            hold_text(held, UPKEEP_CHARS + id.size() + r.type.size() + r.target.size(), zip.limits());
            out.insert(id, std::move(r));
        }
    }
    return out;
}

QString target_of_type(const QHash<QString, Relationship>& rels, QStringView type_suffix, const QString& fallback)
{
    for (const Relationship& r : rels)
        if (r.type.endsWith(type_suffix))
            return r.target;
    return fallback;
}

}  // namespace

bool is_ooxml_escape_at(QStringView s, qsizetype i)
{
    if (i < 0 || i + 6 >= s.size() || s[i] != u'_' || s[i + 1] != u'x' || s[i + 6] != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const char16_t c = s[k].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

QString unescape_ooxml_text(const QString& s)
{
    if (!s.contains(u"_x"))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (is_ooxml_escape_at(s, i)) {
            out += QChar(char16_t(QStringView(s).mid(i + 2, 4).toUInt(nullptr, 16)));
            i += 6;
            continue;
        }
        out += s[i];
    }
    return out;
}

namespace {

// The text of a string item (<si>, <is>): its <t>, or the <t> of its rich
// runs in order; phonetic runs (<rPh>) are not part of the text.
QString string_item(Xml& x)
{
    QString text;
    int depth = 1;
    while (depth > 0) {
        const QXmlStreamReader::TokenType t = x.next();
        if (t == QXmlStreamReader::StartElement) {
            if (x.name() == u"t") {
                text += x.element_text();
                x.too_long(text);  // rich runs add up
            }
            else if (x.name() == u"rPh")
                x.skip();
            else
                ++depth;
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::EndDocument) {
            x.fail();
        }
    }
    return unescape_ooxml_text(text);
}

// Every string is held while the sheet is read: their number and their
// length together are bounded, an empty one costing its upkeep too. What they
// take is added to `held`, the characters of the workbook's texts so far.
std::vector<QString> read_shared_strings(Archive& zip, const QString& part, const XlsxLimits& limits,
                                         std::int64_t& held)
{
    std::vector<QString> out;
    if (part.isEmpty() || !zip.has(part))
        return out;
    Xml x(zip, part);
    while (x.next_start()) {
        if (x.name() != u"si")
            continue;
        out.push_back(string_item(x));
        held += UPKEEP_CHARS + out.back().size();
        if (held > limits.max_text_chars)
            throw XlsxError("the workbook's shared strings are larger than " +
                            std::to_string(limits.max_text_chars) + " characters");
    }
    return out;
}

// A number format shows a date or time when its code, outside quoted texts,
// escaped characters and bracketed parts ([Red], [$-409]), holds a date or
// time letter.
bool shows_date_or_time(QStringView code)
{
    bool date = false;
    bool time = false;
    bool in_quote = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (in_quote) {
            in_quote = c != u'"';
            continue;
        }
        if (c == u'"') {
            in_quote = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            const QString inner = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toString().toLower();
            if (inner == u"h" || inner == u"hh" || inner == u"m" || inner == u"mm" || inner == u"s" || inner == u"ss")
                time = true;
            if (end < 0)
                break;
            i = end;
        } else {
            const char16_t l = c.toLower().unicode();
            if (l == u'd' || l == u'y')
                date = true;
            else if (l == u'h' || l == u's')
                time = true;
            else if (l == u'm')
                date = date || !time;  // "mm" after hours is minutes
        }
    }
    if (code.compare(u"General", Qt::CaseInsensitive) == 0)
        return false;
    return date || time;
}

bool builtin_shows_date_or_time(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// Whether each cell format (<cellXfs>), by its index, shows a date or time.
std::vector<bool> read_styles(Archive& zip, const QString& part)
{
    std::vector<bool> out;
    if (part.isEmpty() || !zip.has(part))
        return out;
    Xml x(zip, part);
    QHash<int, bool> custom;
    bool in_xfs = false;
    while (true) {
        const QXmlStreamReader::TokenType t = x.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        if (t == QXmlStreamReader::EndElement && x.name() == u"cellXfs")
            in_xfs = false;
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == u"numFmt") {
            custom.insert(x.attr(u"numFmtId").toInt(), shows_date_or_time(x.attr(u"formatCode")));
        } else if (x.name() == u"cellXfs") {
            in_xfs = true;
        } else if (in_xfs && x.name() == u"xf") {
            const int id = x.attr(u"numFmtId").toInt();
            out.push_back(custom.contains(id) ? custom.value(id) : builtin_shows_date_or_time(id));
            x.skip();
        }
    }
    return out;
}

QString two(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

QString time_text(std::int64_t seconds)
{
    return two(int(seconds / 3600)) + u':' + two(int(seconds / 60 % 60)) + u':' + two(int(seconds % 60));
}

// A serial day number as a date-formatted cell shows it: a time of day
// alone below 1, else a date and time; none when out of the calendar.
std::optional<XlsxCell> serial_to_cell(double serial, bool epoch1904)
{
    if (!std::isfinite(serial) || serial < -693594.0 || serial > 2958466.0)
        return std::nullopt;
    double day = std::floor(serial);
    std::int64_t seconds = std::int64_t(std::llround((serial - day) * 86400.0));
    if (seconds >= 86400) {
        day += 1;
        seconds -= 86400;
    }
    if (serial >= 0 && serial < 1 && day == 0)
        return XlsxCell{CellKind::Time, Value(time_text(seconds))};
    // The 1900 system counts a 29 February 1900 that never was: days before
    // it are one off.
    QDate date;
    if (epoch1904) {
        date = QDate(1904, 1, 1).addDays(std::int64_t(day));
    } else {
        if (serial > 0 && serial < 60)
            day += 1;
        date = QDate(1899, 12, 30).addDays(std::int64_t(day));
    }
    if (!date.isValid())
        return std::nullopt;
    return XlsxCell{CellKind::DateTime, Value(date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time_text(seconds))};
}

XlsxCell iso_to_cell(const QString& text)
{
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (dt.isValid())
        return {CellKind::DateTime, Value(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))};
    const QTime t = QTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid())
        return {CellKind::Time, Value(t.toString(QStringLiteral("HH:mm:ss")))};
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (d.isValid())
        return {CellKind::DateTime, Value(d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"))};
    return {CellKind::Text, Value(text)};
}

XlsxCell number_cell(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (!t.contains(u'.') && !t.contains(u'e') && !t.contains(u'E')) {
        const qlonglong i = t.toLongLong(&ok);
        if (ok)
            return {CellKind::Int, Value(std::int64_t(i))};
    }
    const double d = t.toDouble(&ok);
    if (!ok)
        throw XlsxError("a numeric cell holds '" + t.left(40).toStdString() + "'");
    return {CellKind::Float, Value(d)};
}

// "B12" gives column 1 (zero-based) and row 12; -1 for a part that is absent.
void parse_reference(QStringView ref, std::int64_t& col, std::int64_t& row)
{
    col = -1;
    row = -1;
    qsizetype i = 0;
    std::int64_t c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (c > XLSX_MAX_COLUMNS)
            throw XlsxError("cell reference '" + ref.left(20).toString().toStdString() + "' is beyond the sheet");
        ++i;
    }
    if (i > 0)
        col = c - 1;
    if (i < ref.size()) {
        bool ok = false;
        const qlonglong r = ref.mid(i).toLongLong(&ok);
        if (!ok || r < 1 || r > XLSX_MAX_ROWS)
            throw XlsxError("cell reference '" + ref.left(20).toString().toStdString() + "' is beyond the sheet");
        row = r;
    }
    if (i == 0 && ref.size() > 0 && row < 0)
        throw XlsxError("cell reference '" + ref.left(20).toString().toStdString() + "' is not valid");
}

struct SheetContext {
    const std::vector<QString>* shared;
    const std::vector<bool>* date_styles;
    bool epoch1904;
    const XlsxLimits* limits;
    // The characters of the workbook's texts held so far, shared strings
    // included.
    std::int64_t* text_chars;
};

// A cell's own text (not a shared string's, which it shares) is held with
// the others under one bound.
XlsxCell held_text(const SheetContext& ctx, XlsxCell cell)
{
    if (cell.kind == CellKind::Text)
        hold_text(*ctx.text_chars, cell.value.to_text().size(), *ctx.limits);
    return cell;
}

// A text cell; one whose text is empty holds no value, however the file
// writes it (an empty inline string, formula result or shared string).
XlsxCell text_cell(QString text)
{
    return text.isEmpty() ? XlsxCell{} : XlsxCell{CellKind::Text, Value(std::move(text))};
}

XlsxCell read_cell(Xml& x, const SheetContext& ctx)
{
    const QString type = x.attr(u"t");
    const QString style_attr = x.attr(u"s");
    QString v;
    bool has_v = false;
    QString inline_text;
    bool has_inline = false;
    int depth = 1;
    while (depth > 0) {
        const QXmlStreamReader::TokenType t = x.next();
        if (t == QXmlStreamReader::StartElement) {
            if (x.name() == u"v") {
                v = x.element_text();
                has_v = true;
            } else if (x.name() == u"is") {
                inline_text = string_item(x);
                has_inline = true;
            } else {
                x.skip();  // <f>, <extLst>: the stored result is what shows
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::EndDocument) {
            x.fail();
        }
    }
    if (type == u"inlineStr")
        return has_inline ? held_text(ctx, text_cell(inline_text)) : XlsxCell{};
    if (!has_v)
        return {};
    if (type == u"s") {
        bool ok = false;
        const qlonglong i = v.trimmed().toLongLong(&ok);
        if (!ok || i < 0 || std::size_t(i) >= ctx.shared->size())
            throw XlsxError("a cell names shared string " + v.left(20).toStdString() + ", which does not exist");
        return text_cell((*ctx.shared)[std::size_t(i)]);
    }
    if (type == u"str" || type == u"e")
        return held_text(ctx, text_cell(unescape_ooxml_text(v)));
    // An empty value of any other type holds none either: not FALSE, not 0.
    if (v.trimmed().isEmpty())
        return {};
    if (type == u"b")
        return {CellKind::Bool, Value(v.trimmed() == u"1" || v.trimmed().compare(u"true", Qt::CaseInsensitive) == 0)};
    if (type == u"d")
        return held_text(ctx, iso_to_cell(v.trimmed()));
    XlsxCell cell = number_cell(v);
    if (!style_attr.isEmpty()) {
        const qlonglong s = style_attr.toLongLong();
        if (s >= 0 && std::size_t(s) < ctx.date_styles->size() && (*ctx.date_styles)[std::size_t(s)]) {
            const double serial = cell.value.to_double().value_or(0.0);
            if (std::optional<XlsxCell> d = serial_to_cell(serial, ctx.epoch1904))
                return *d;
        }
    }
    return cell;
}

void read_sheet_data(Xml& x, const SheetContext& ctx, std::vector<XlsxRow>& rows)
{
    std::int64_t cells = 0;
    std::int64_t row_no = 0;
    auto grow = [&](std::int64_t by) {
        cells += by;
        if (cells > ctx.limits->max_cells)
            throw XlsxError("the sheet holds more than " + std::to_string(ctx.limits->max_cells) + " cells");
    };
    while (x.next_start()) {
        if (x.name() != u"row")
            continue;
        const QString r = x.attr(u"r");
        if (!r.isEmpty()) {
            bool ok = false;
            const qlonglong n = r.toLongLong(&ok);
            if (!ok || n < 1 || n > XLSX_MAX_ROWS)
                throw XlsxError("row number '" + r.left(20).toStdString() + "' is beyond the sheet");
            row_no = n;
        } else {
            if (++row_no > XLSX_MAX_ROWS)
                throw XlsxError("the sheet has more rows than the format allows");
        }
        if (std::int64_t(rows.size()) < row_no) {
            grow(row_no - std::int64_t(rows.size()));
            rows.resize(std::size_t(row_no));
        }
        XlsxRow& row = rows[std::size_t(row_no - 1)];
        std::int64_t col = std::int64_t(row.size()) - 1;
        bool counted = false;  // the row's first cell was counted with the row
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType t = x.next();
            if (t == QXmlStreamReader::StartElement) {
                if (x.name() != u"c") {
                    x.skip();
                    continue;
                }
                std::int64_t ref_col = -1;
                std::int64_t ref_row = -1;
                parse_reference(x.attr(u"r"), ref_col, ref_row);
                col = ref_col >= 0 ? ref_col : col + 1;
                if (col >= XLSX_MAX_COLUMNS)
                    throw XlsxError("a cell lies beyond the last column of the sheet");
                XlsxCell cell = read_cell(x, ctx);
                // Only the cells that hold a value count: a cell far to the
                // right holds no row of empty cells before it, and an empty
                // one is not held at all.
                if (cell.kind == CellKind::Empty) {
                    row.widen(std::int32_t(col));
                    continue;
                }
                if (!counted && row.empty())
                    counted = true;
                else
                    grow(1);
                row.set(std::int32_t(col), std::move(cell));
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            } else if (t == QXmlStreamReader::EndDocument) {
                x.fail();
            }
        }
    }
    // Once, at the end: a row given again, or cells out of order, are put
    // in order here, however many times the file went back.
    for (XlsxRow& row : rows)
        row.settle();
}

}  // namespace

const XlsxCell& XlsxRow::operator[](std::size_t column) const
{
    static const XlsxCell empty;
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), column,
                                     [](const auto& c, std::size_t col) { return std::size_t(c.first) < col; });
    return it != cells_.end() && std::size_t(it->first) == column ? it->second : empty;
}

const XlsxCell& XlsxRow::at(std::size_t column) const
{
    if (column >= size())
        throw std::out_of_range("XlsxRow::at");
    return (*this)[column];
}

void XlsxRow::set(std::int32_t column, XlsxCell cell)
{
    widen(column);
    if (!cells_.empty() && column <= cells_.back().first)
        in_order_ = false;
    cells_.emplace_back(column, std::move(cell));
}

void XlsxRow::settle()
{
    if (in_order_)
        return;
    // The last one given for a column is the one kept.
    std::stable_sort(cells_.begin(), cells_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::int32_t, XlsxCell>> kept;
    kept.reserve(cells_.size());
    for (auto& c : cells_) {
        if (!kept.empty() && kept.back().first == c.first)
            kept.back() = std::move(c);
        else
            kept.push_back(std::move(c));
    }
    cells_ = std::move(kept);
    in_order_ = true;
}

XlsxSheet read_xlsx_sheet(const QString& path, const QString& title, const XlsxLimits& limits)
{
    if (!QFile::exists(path))
        throw XlsxError("No such file or directory: '" + path.toStdString() + "'");
    Archive zip(path, limits);

    std::int64_t text_chars = 0;
    const QHash<QString, Relationship> root_rels = read_rels(zip, QStringLiteral(".rels"), text_chars);
    QString workbook_part = target_of_type(root_rels, u"/officeDocument", QStringLiteral("xl/workbook.xml"));
    if (!zip.has(workbook_part))
        throw XlsxError("the file holds no workbook part");

    struct SheetRef {
        QString name;
        QString rel;
    };
    std::vector<SheetRef> sheets;
    qsizetype active = 0;
    bool epoch1904 = false;
    {
        Xml x(zip, workbook_part);
        while (x.next_start()) {
            if (x.name() == u"sheet") {
                sheets.push_back({x.attr(u"name"), x.rel_id()});
                hold_text(text_chars, UPKEEP_CHARS + sheets.back().name.size() + sheets.back().rel.size(), limits);
            } else if (x.name() == u"workbookView") {
                active = x.attr(u"activeTab").toLongLong();
            } else if (x.name() == u"workbookPr") {
                const QString d = x.attr(u"date1904");
                epoch1904 = d == u"1" || d.compare(u"true", Qt::CaseInsensitive) == 0;
            }
        }
    }
    if (sheets.empty())
        throw XlsxError("the workbook has no sheet");
    if (active < 0 || active >= qsizetype(sheets.size()))
        active = 0;

    XlsxSheet out;
    for (const SheetRef& s : sheets)
        out.sheet_titles.append(s.name);
    out.active_index = active;
    qsizetype chosen = active;
    if (!title.isEmpty()) {
        const qsizetype i = out.sheet_titles.indexOf(title);
        if (i >= 0)
            chosen = i;
    }
    out.title = sheets[std::size_t(chosen)].name;

    const QHash<QString, Relationship> wb_rels = read_rels(zip, workbook_part, text_chars);
    const QString wb_dir = folder_of(workbook_part);
    const auto sheet_rel = wb_rels.constFind(sheets[std::size_t(chosen)].rel);
    if (sheet_rel == wb_rels.constEnd())
        throw XlsxError("the sheet '" + out.title.toStdString() + "' has no part");
    const std::vector<QString> shared = read_shared_strings(
        zip, target_of_type(wb_rels, u"/sharedStrings", resolve(wb_dir, u"sharedStrings.xml")), limits, text_chars);
    const std::vector<bool> styles =
        read_styles(zip, target_of_type(wb_rels, u"/styles", resolve(wb_dir, u"styles.xml")));

    const SheetContext ctx{&shared, &styles, epoch1904, &limits, &text_chars};
    Xml x(zip, sheet_rel->target);
    while (x.next_start()) {
        if (x.name() == u"sheetData") {
            read_sheet_data(x, ctx, out.rows);
            break;
        }
    }
    return out;
}

}  // namespace hmi::logic

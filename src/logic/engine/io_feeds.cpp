/*
 * Works backwards through the generated routines, so that a value set on a plain or scaled tag
 * yields the value its device tag has to report. input_feeds reads the routine records into a map
 * from fed tag to source tag, sources turns that map round, and source_value follows it from a
 * device tag to the far end of its chain, applying one FeedInverse per link on the way back.
 * Unreadable numbers travel as FeedError: input_feeds lets it out to the caller, while
 * source_value turns it into null.
 */
#include "logic/engine/io_feeds.h"

#include "core/pycompat.h"
#include "core/record.h"

#include <QRegularExpression>
#include <QStringBuilder>

#include <cmath>

namespace hmi::logic {

FeedError::FeedError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), kind_(kind) {}

namespace {

[[noreturn]] void type_error(const QString& m)
{
    throw FeedError(FeedError::Kind::Type, m);
}
[[noreturn]] void value_error(const QString& m)
{
    throw FeedError(FeedError::Kind::Value, m);
}

// A number read as a float: bools as 0 and 1, texts parsed.
double as_float(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Bool: return v.as_bool() ? 1.0 : 0.0;
    case Value::Type::Int: return double(v.as_int());
    case Value::Type::Float: return v.as_float();
    case Value::Type::String:
        if (auto d = parse_py_float(v.as_string()))
            return *d;
        value_error(u"could not convert string to float: " % py_repr_string(v.as_string()));
    default: break;
    }
    // Reached by null, lists and dicts, which have no reading as a number; a text that fails to
    // parse is the other kind of error, raised above.
    type_error(u"float() argument must be a string or a real number, not " % v.repr());
}

// A range value of an analog row: empty, zero and false count as 0.0.
double range_value(const Value& v)
{
    return v.truthy() ? as_float(v) : 0.0;
}

// The source text with its comments blanked out, line breaks kept, so that
// a copy inside a comment is no statement and every other one stays where it
// stood. Text in quotes is no comment.
QString without_comments(const QString& source)
{
    // Blanking works on a copy while the scan reads the untouched source. Both keep the same
    // length, so one index serves both.
    QString out = source;
    const qsizetype n = out.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            if (out[k] != u'\n')
                out[k] = u' ';
        }
    };
    while (i < n) {
        const QChar c = source[i];
        // Quoted text is skipped whole, so a // or (* inside it opens no comment. Without a
        // closing quote the rest of the source counts as quoted and stays unblanked.
        if (c == u'\'') {
            const qsizetype end = source.indexOf(u'\'', i + 1);
            i = end < 0 ? n : end + 1;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            qsizetype end = source.indexOf(u'\n', i);
            if (end < 0)
                end = n;
            blank(i, end);
            i = end;
        } else if (c == u'(' && i + 1 < n && source[i + 1] == u'*') {
            // The search starts after the opening pair, so the star in "(*)" cannot also close the
            // comment. The first "*)" ends it, with no nesting, and an unclosed comment runs to
            // the end of the source.
            const qsizetype close = source.indexOf(u"*)", i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            blank(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

FeedInverse FeedInverse::analog(double raw_min, double raw_max, double eu_min, double eu_max)
{
    FeedInverse f;
    f.identity_ = false;
    f.raw_min_ = raw_min;
    f.raw_max_ = raw_max;
    f.eu_min_ = eu_min;
    f.eu_max_ = eu_max;
    return f;
}

Value FeedInverse::apply(const Value& v) const
{
    // An identity link hands the value on in its own type, so bools and texts pass through without
    // being read as numbers.
    if (identity_)
        return v;
    const double x = as_float(v);
    // The linear scaling solved for the raw value. With raw 4000 to 20000 and scaled 0 to 100, x =
    // 50 gives 0.5 * 16000 + 4000 = 12000. Values outside the scaled range are not clamped: x =
    // 110 gives 21600.
    const double r = (x - eu_min_) / (eu_max_ - eu_min_) * (raw_max_ - raw_min_) + raw_min_;
    if (std::isnan(r))
        value_error(QStringLiteral("cannot convert float NaN to integer"));
    const std::optional<std::int64_t> rounded = round_half_even_int(r);
    if (!rounded)
        value_error(QStringLiteral("cannot convert float infinity to integer"));
    return Value(*rounded);
}

// The pointer leads into the entries vector, so a later add may leave it dangling; use it before
// the map changes.
const FeedLink* FeedMap::find(const QString& tag) const
{
    const auto it = index_.constFind(tag);
    return it == index_.constEnd() ? nullptr : &entries_[std::size_t(*it)].second;
}

void FeedMap::add(const QString& tag, FeedLink link)
{
    if (index_.contains(tag))
        return;
    // The size before the append is the position the new entry gets. Entries are never removed, so
    // stored positions stay right.
    index_.insert(tag, int(entries_.size()));
    entries_.emplace_back(tag, std::move(link));
}

// Replacing keeps the key's first position: setting A, B and then A again leaves the order A, B
// with the newer link for A.
void FeedMap::set(const QString& tag, FeedLink link)
{
    const auto it = index_.constFind(tag);
    if (it != index_.constEnd())
        entries_[std::size_t(*it)].second = std::move(link);
    else
        add(tag, std::move(link));
}

InputFeedMap input_feeds(const List& routines, const QSet<QString>& device_tags)
{
    static const QRegularExpression assign(QStringLiteral(R"(^\s*(\w+)\s*:=\s*(\w+)\s*;)"),
                                           QRegularExpression::MultilineOption |
                                               QRegularExpression::UseUnicodePropertiesOption);
    InputFeedMap feeds;
    for (const Value& r : routines) {
        if (str(r, u"name") != u"IO_Mapping")
            continue;
        // The statements name variables, while feeds are kept by tag, so both sides of a copy are
        // translated through the routine's bindings.
        const Dict bindings = dict_of(r, u"var_bindings");
        const QString text = without_comments(str(r, u"source"));
        for (auto it = assign.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString destination = str(Value(bindings), m.captured(1));
            const QString source = str(Value(bindings), m.captured(2));
            // Only a copy from a device tag into a tag that is no device counts, which leaves out
            // copies towards a device. When a destination is filled twice, add keeps the first
            // copy.
            if (!destination.isEmpty() && !source.isEmpty() && device_tags.contains(source) &&
                !device_tags.contains(destination))
                feeds.add(destination, FeedLink{source, FeedInverse::identity()});
        }
    }
    // This pass has to follow the mapping pass, because a scaling row counts only if its raw tag
    // is already fed. Rows accepted here extend the map too, so a later row may scale the result
    // of an earlier one.
    for (const Value& r : routines) {
        const Dict config = dict_of(r, u"auto_analog_scale_source");
        for (const Value& row : list_of(Value(config), u"inputs")) {
            const QString fed = str(row, u"scaled_tag");
            const QString raw = str(row, u"raw_tag");
            // Skipped rows never have their range values read, so a bad number in them raises
            // nothing.
            if (fed.isEmpty() || raw.isEmpty() || !feeds.contains(raw))
                continue;
            const Dict d = row.is_dict() ? row.as_dict() : Dict();
            const double raw_min = range_value(d.get(u"raw_min"));
            const double raw_max = range_value(d.get(u"raw_max"));
            const double eu_min = range_value(d.get(u"eu_min"));
            const double eu_max = range_value(d.get(u"eu_max"));
            // An empty scaled range has no inverse: apply would divide by zero.
            if (eu_max != eu_min)
                feeds.add(fed, FeedLink{raw, FeedInverse::analog(raw_min, raw_max, eu_min, eu_max)});
        }
    }
    return feeds;
}

FeedSourceMap sources(const InputFeedMap& feeds)
{
    FeedSourceMap out;
    // The inverse is carried over unchanged, since it already leads from the fed value to the
    // source value.
    for (const auto& [fed, link] : feeds.entries())
        out.set(link.tag, FeedLink{fed, link.inverse});
    return out;
}

Value source_value(const QString& tag, const FeedSourceMap& by_source,
                   const std::function<Value(const QString&)>& read, int depth)
{
    const FeedLink* link = by_source.find(tag);
    if (!link || depth > 4)
        return read(tag);
    // For a device tag D copied to R and scaled into S, the calls go D, R, S and only S is read.
    // On return the analog inverse turns S into R, then the identity hands R on as D.
    const Value v = source_value(link->tag, by_source, read, depth + 1);
    if (v.is_null())
        return Value();
    try {
        return link->inverse.apply(v);
    } catch (const FeedError&) {
        return Value();
    }
}

}  // namespace hmi::logic

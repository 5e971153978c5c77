/*
 * Creates the tags that follow from the I/O list, then the fixed command and status tags.
 * build_io_tags walks the digital points first and the analog points after them, adding to s.T as
 * it goes. Each analog point gets a raw and an engineering tag plus a scaling record in s.scale_in
 * or s.scale_out, with the ranges read from its brief row or taken from defaults. A range value
 * that is no number ends the build with a BriefValueError.
 */
#include "brief_import/build_tags.h"

#include "brief_import/brief_values.h"
#include "core/pycompat.h"

namespace hmi::brief {

namespace {

struct FixedTag {
    const char16_t* member;
    const char16_t* type;
    const char16_t* desc;
};

// Members only; build_io_tags puts "HMI_CMD." in front. The mode buttons of the screens write
// Auto_Mode, Man_Mode and Reset by their full names, so a rename here has to be made there too.
constexpr FixedTag HMI_COMMANDS[] = {
    {u"Auto_Mode", u"BOOL", u"AUTO mode button"},
    {u"Man_Mode", u"BOOL", u"MANUAL mode button"},
    {u"Start", u"BOOL", u"Cycle start"},
    {u"Stop", u"BOOL", u"Stop: sequences back to Idle"},
    {u"Reset", u"BOOL", u"Reset alarms"},
};

// Auto_Mode and Man_Mode under "STATUS." also drive the colours of the mode buttons.
constexpr FixedTag STATUS_TAGS[] = {
    {u"Auto_Mode", u"BOOL", u"Machine in AUTO"},
    {u"Man_Mode", u"BOOL", u"Machine in MANUAL"},
    {u"Any_Alarm", u"BOOL", u"At least one alarm active"},
    {u"Ready", u"BOOL", u"All 'Conditions to start an AUTO cycle' are met (Permissives routine)"},
    {u"Mode_No", u"DINT", u"1 MANUAL, 2 AUTO"},
    {u"Alarm_Stop", u"BOOL", u"An alarm that stops the cycle is active (sequences go to Idle)"},
};

// A scaling value of an I/O row: the default when not given (missing,
// blank, the number 0); a text is read as a number, so "0" gives 0.0.
double scale_value(const Dict& row, QStringView key, double def, const QString& tag)
{
    const Value v = row.get(key);
    if (!v.truthy())
        return def;
    // Blank text such as " " still counts as not given, but text like "abc" falls through to the
    // throw, which names the tag, the key and the value.
    if (v.is_string()) {
        const QString t = py_strip(v.as_string());
        if (t.isEmpty())
            return def;
        if (const std::optional<double> d = parse_py_float(t))
            return *d;
    } else if (const std::optional<double> d = v.to_double()) {
        return *d;
    }
    throw BriefValueError(QStringLiteral("%1: %2 %3 is no number").arg(tag, key.toString(), py_repr(v)));
}

// raw_max not given at all (a zero is given): the build assumes the range.
bool raw_max_missing(const Dict& row)
{
    const Value v = row.get(u"raw_max");
    return v.is_null() || (v.is_string() && py_strip(v.as_string()).isEmpty());
}

QString units_of(const Dict& row)
{
    const QString u = text(row, u"units");
    return u.isEmpty() ? QStringLiteral("EU") : u;
}

// The parameters name the input direction: raw_tag is the source and scaled_tag the result. For an
// output the caller swaps both the tags and the ranges.
Dict scale_record(const QString& raw_tag, const QString& scaled_tag, double raw_min, double raw_max, double eu_min,
                  double eu_max)
{
    Dict r;
    r.set(QStringLiteral("raw_tag"), raw_tag);
    r.set(QStringLiteral("scaled_tag"), scaled_tag);
    r.set(QStringLiteral("include"), true);
    r.set(QStringLiteral("raw_min"), raw_min);
    r.set(QStringLiteral("raw_max"), raw_max);
    r.set(QStringLiteral("eu_min"), eu_min);
    r.set(QStringLiteral("eu_max"), eu_max);
    return r;
}

struct Ranges {
    double raw_min, raw_max, eng_min, eng_max;
};

// The defaults 27648 and 100 are repeated in the to-do text of build_io_tags and must change
// together with it. The values are read in the order written, so the first bad one is the one
// reported.
Ranges ranges_of(const Dict& row, const QString& tag)
{
    return {scale_value(row, u"raw_min", 0, tag), scale_value(row, u"raw_max", 27648, tag),
            scale_value(row, u"eng_min", 0, tag), scale_value(row, u"eng_max", 100, tag)};
}

// Appends where the point is wired: "Pump run" on device PLC1, output 3, becomes "Pump run  [PLC1
// DO 3]".
QString io_desc(const IoPoint& p, const char16_t* kind)
{
    return p.desc + QStringLiteral("  [") + p.device + u' ' + QString::fromUtf16(kind) + u' '
           + QString::number(p.index) + u']';
}

}  // namespace

void build_io_tags(BuildState& s)
{
    TagList& T = s.T;
    for (const IoPoint& p : s.DIS)
        T.add(p.tag, QStringLiteral("BOOL"), io_desc(p, u"DI"));
    for (const IoPoint& p : s.DOS)
        T.add(p.tag, QStringLiteral("BOOL"), io_desc(p, u"DO"));
    // Besides its own tag, each digital output gets a manual command and a sequence request under
    // the same member name, which keeps the two sources of a command apart.
    for (const IoPoint& p : s.DOS)
        T.add(QStringLiteral("MAN_CMD.") + p.member, QStringLiteral("BOOL"), QStringLiteral("Manual command: ") + p.desc);
    for (const IoPoint& p : s.DOS)
        T.add(QStringLiteral("SEQ_OUT.") + p.member, QStringLiteral("BOOL"),
              QStringLiteral("AUTO request (set by the sequence): ") + p.desc);

    for (const IoPoint& p : s.AIS) {
        const Dict row = io_row(s, p);
        const QString raw = QStringLiteral("AI_RAW.") + p.member;
        T.add(raw, QStringLiteral("INT"), QStringLiteral("Raw value: ") + p.desc);
        T.add(p.tag, QStringLiteral("REAL"), p.desc + QStringLiteral(" (") + units_of(row) + u')');
        const Ranges r = ranges_of(row, p.tag);
        s.scale_in.append(scale_record(raw, p.tag, r.raw_min, r.raw_max, r.eng_min, r.eng_max));
        // Only raw_max decides on the to-do; another limit left out takes its default without a
        // message.
        if (raw_max_missing(row))
            s.todo(p.tag + QStringLiteral(": no scaling in the brief -- 0..27648 raw -> 0..100 assumed."));
    }
    for (const IoPoint& p : s.AOS) {
        const Dict row = io_row(s, p);
        const QString raw = QStringLiteral("AO_RAW.") + p.member;
        T.add(p.tag, QStringLiteral("REAL"), p.desc + QStringLiteral(" (") + units_of(row) + u')');
        T.add(raw, QStringLiteral("INT"), QStringLiteral("Raw value: ") + p.desc);
        // The output runs the other way: engineering value in, raw word out.
        const Ranges r = ranges_of(row, p.tag);
        // For 0..50 engineering and 0..27648 raw, the record holds raw_min 0, raw_max 50, eu_min 0
        // and eu_max 27648, with the AO_RAW tag as scaled_tag.
        s.scale_out.append(scale_record(p.tag, raw, r.eng_min, r.eng_max, r.raw_min, r.raw_max));
    }

    // Added whatever the I/O list holds, so a build without any points has these tags as well.
    for (const FixedTag& t : HMI_COMMANDS)
        T.add(QStringLiteral("HMI_CMD.") + QString::fromUtf16(t.member), QString::fromUtf16(t.type),
              QString::fromUtf16(t.desc));
    for (const FixedTag& t : STATUS_TAGS)
        T.add(QStringLiteral("STATUS.") + QString::fromUtf16(t.member), QString::fromUtf16(t.type),
              QString::fromUtf16(t.desc));
}

}  // namespace hmi::brief

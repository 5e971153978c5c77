/*
 * Turns a loaded brief into a project document by passing one BuildState through a fixed chain of
 * phases. build_setup fills that state first: the screen size and zone grid, the tag context, the
 * I/O points sorted by kind and two indexes over the I/O rows. build_project then calls the phases
 * in order, as later ones use what earlier ones left in the state, and finally gives the state
 * away to be freed on another thread. The small helpers hold nothing of a build between calls.
 */
#include "brief_import/brief_builder.h"

#include "brief_import/brief_load.h"
#include "brief_import/brief_values.h"
#include "brief_import/build_alarms.h"
#include "brief_import/build_devices.h"
#include "brief_import/build_document.h"
#include "brief_import/build_header.h"
#include "brief_import/build_logic.h"
#include "brief_import/build_routines.h"
#include "brief_import/build_screens.h"
#include "brief_import/build_security.h"
#include "brief_import/build_sequences.h"
#include "brief_import/build_tags.h"
#include "brief_import/build_udts.h"
#include "brief_import/condition_parser.h"
#include "brief_import/devices.h"
#include "brief_import/naming.h"
#include "core/background_release.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "project/project_document.h"

#include <QRegularExpression>

#include <memory>

namespace hmi::brief {

namespace {

// A run matched by \d (three or four decimal digits of any script), read
// by the digits' values.
std::int64_t digits_value(QStringView digits)
{
    return parse_py_int(digits).value_or(0);
}

}  // namespace

// The pattern is not anchored, so text around the sizes is ignored: "7 inch 1024 x 768" gives
// (1024, 768), because "7" has too few digits to count as a size.
std::pair<std::int64_t, std::int64_t> resolution(const QString& text)
{
    static const QRegularExpression pattern = py_regex(QStringLiteral("(\\d{3,4})\\D+(\\d{3,4})"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return {1280, 800};
    return {digits_value(m.capturedView(1)), digits_value(m.capturedView(2))};
}

// Never returns 0, so build_setup can divide by the result. The sizes are tried in the order
// listed, not by magnitude: 768 leaves 8 over at 40 but nothing at 32, so it gives 32; 272 fails
// every size before 16; 1366 divides by none of them and falls back to 40.
std::int64_t zone(std::int64_t pixels)
{
    static constexpr std::int64_t SIZES[] = {40, 32, 48, 50, 30, 60, 25, 24, 20, 16, 10, 8};
    for (const std::int64_t z : SIZES)
        if (pixels % z == 0)
            return z;
    return 40;
}

bool is_linux(const Value& brief)
{
    const Dict target = section(brief, u"target");
    // The space keeps the fields apart: a hardware of "Pi" with a model of "4" still has "Pi" as a
    // word of its own.
    const QString hw = raw_text(target, u"hardware") + u' ' + raw_text(target, u"hardware_model");
    // "edatec": the panel maker whose touch panels are built on Raspberry
    // Pi compute modules; "pi" only as a word of its own ("Pi4" is not).
    static const QRegularExpression words = py_regex(QStringLiteral("linux|edatec|raspberry|\\bpi\\b|cm4|cm5"),
                                                     QRegularExpression::CaseInsensitiveOption);
    return words.match(hw).hasMatch();
}

// Only the first run of digits counts: "COM3" gives "/dev/com3" on Linux and "COM3" elsewhere, and
// an empty address gives port 1. The "/dev/" test comes first, so such an address is kept whatever
// the target is.
QString serial_port(const QString& address, bool linux_target)
{
    const QString a = py_strip(address);
    if (a.startsWith(u"/dev/"))
        return a;
    static const QRegularExpression digits = py_regex(QStringLiteral("\\d+"));
    const QRegularExpressionMatch m = digits.match(a);
    const QString n = m.hasMatch() ? m.captured(0) : QStringLiteral("1");
    return (linux_target ? QStringLiteral("/dev/com") : QStringLiteral("COM")) + n;
}

// A null `device` takes the points of every device, while a pointer to an empty text takes only
// points whose device is empty. A point whose kind is none of the four lands in no list.
PointsByKind split_by_kind(const std::vector<IoPoint>& points, const QString* device)
{
    PointsByKind k;
    for (const IoPoint& p : points) {
        if (device && p.device != *device)
            continue;
        if (p.kind == u"DI")
            k.dis.push_back(p);
        else if (p.kind == u"DO")
            k.dos.push_back(p);
        else if (p.kind == u"AI")
            k.ais.push_back(p);
        else if (p.kind == u"AO")
            k.aos.push_back(p);
    }
    return k;
}

// The member is looked up as it stands, which works because build_setup styled the index keys with
// the brief's case style. Until set-up has filled the index, the result is an empty record.
Dict io_row(const BuildState& s, const IoPoint& point)
{
    const auto it = s.io_row_by_member.constFind(std::make_pair(point.device, point.member));
    return it == s.io_row_by_member.cend() ? Dict() : s.io_rows[std::size_t(*it)].row;
}

List word_fields(const std::vector<IoPoint>& ais, const std::vector<IoPoint>& aos, const QString& in_kind,
                 const QString& out_kind, std::int64_t in_offset, std::int64_t out_offset)
{
    List fields;
    const auto add = [&fields](const std::vector<IoPoint>& points, const QString& name, const QString& group,
                               const QString& kind, std::int64_t offset, const QString& direction,
                               const QString& words, const QString& assign) {
        if (points.empty())
            return;
        // Both maps are keyed by the element number as text, so the position in `points` decides
        // which array element belongs to which tag. Two inputs with members P1 and P2 give "0" for
        // AI_RAW.P1 and "1" for AI_RAW.P2 in a field of 2 INT; reordering the points would move
        // the mapping.
        Dict tags;
        Dict dirs;
        for (std::size_t i = 0; i < points.size(); ++i) {
            tags.set(QString::number(i), group + points[i].member);
            dirs.set(QString::number(i), assign);
        }
        const auto n = static_cast<std::int64_t>(points.size());
        Dict f = pb(name, Value(static_cast<long long>(offset)), n, QStringLiteral("INT"), kind, direction,
                    QString::number(n) + words);
        f.set(QStringLiteral("array_assign_direction"), dirs);
        f.set(QStringLiteral("array_mapped_tags"), tags);
        fields.append(f);
    };
    add(ais, QStringLiteral("AI"), QStringLiteral("AI_RAW."), in_kind, in_offset, QStringLiteral("Read"),
        QStringLiteral(" analog inputs (raw)"), QStringLiteral("Input"));
    add(aos, QStringLiteral("AO"), QStringLiteral("AO_RAW."), out_kind, out_offset, QStringLiteral("Write"),
        QStringLiteral(" analog outputs (raw)"), QStringLiteral("Output"));
    return fields;
}

Dict BuildState::canvas(const List& widgets, const QString& bg) const
{
    // The namespace must be written out: the plain name would find this member itself, not the
    // free function.
    return brief::canvas(widgets, grid, bg);
}

BuildState build_setup(const Value& brief)
{
    BuildState s;
    s.project = section(brief, u"project");
    s.tags = section(brief, u"tags");
    s.io = section(brief, u"io");
    s.case_style = raw_text(s.tags, u"case_style");
    s.name = project_folder_name(brief);
    s.linux_target = is_linux(brief);

    const auto [sw, sh] = resolution(raw_text(section(brief, u"target"), u"resolution"));
    s.SW = sw;
    s.SH = sh;
    s.zw = zone(sw);
    s.zh = zone(sh);
    // Whole-number division: a width that no zone size divides leaves a strip uncovered. 1366
    // gives zone 40 and 34 columns, which cover 1360 pixels.
    s.grid.set(QStringLiteral("zone_cols"), Value(static_cast<long long>(sw / s.zw)));
    s.grid.set(QStringLiteral("zone_rows"), Value(static_cast<long long>(sh / s.zh)));
    s.grid.set(QStringLiteral("zone_w"), Value(static_cast<long long>(s.zw)));
    s.grid.set(QStringLiteral("zone_h"), Value(static_cast<long long>(s.zh)));
    s.grid.set(QStringLiteral("auto_display_sizing"), false);
    s.grid.set(QStringLiteral("manual_scale"), 1.0);
    s.grid.set(QStringLiteral("hmi_model_name"), QString());

    s.accent = text(section(brief, u"screens"), u"accent_color");
    if (s.accent.isEmpty())
        s.accent = QString::fromUtf16(DEFAULT_ACCENT);

    // Fills s.points along with the context, so it has to run before the start condition is parsed
    // against s.ctx and before the points are split by kind.
    s.ctx = build_context(brief.as_dict(), Dict(), &s.points);
    s.sc_txt = text(section(brief, u"control"), u"start_conditions");
    // Without start conditions rdy stays unset, which keeps "none given" apart from a condition
    // that was parsed.
    if (!s.sc_txt.isEmpty())
        s.rdy = parse_condition(s.sc_txt, s.ctx);
    PointsByKind kinds = split_by_kind(s.points);
    s.DIS = std::move(kinds.dis);
    s.DOS = std::move(kinds.dos);
    s.AIS = std::move(kinds.ais);
    s.AOS = std::move(kinds.aos);

    for (const Value& v : rows(s.io, u"io_list")) {
        const Dict row = row_dict(v, u"io_list");
        IoRowEntry e{device_key(text(row, u"device")), text(row, u"tag"), row};
        const auto key = std::make_pair(e.device, e.tag);
        if (const auto it = s.io_row_index.constFind(key); it != s.io_row_index.cend()) {
            s.io_rows[std::size_t(*it)].row = row;  // a later row replaces, in the first one's place
            continue;
        }
        // Both indexes hold positions, not pointers, so io_rows may grow, but removing or
        // reordering its entries would break them.
        s.io_row_index.insert(key, qsizetype(s.io_rows.size()));
        s.io_rows.push_back(std::move(e));
    }
    // Looked up once per analog point: by key, not by a walk over the list.
    for (std::size_t i = 0; i < s.io_rows.size(); ++i) {
        auto key = std::make_pair(s.io_rows[i].device, style_name(s.io_rows[i].tag, s.case_style));
        // Two tags that differ as written can style to the same member; the first row then keeps
        // the key, and io_row returns that one for both.
        if (!s.io_row_by_member.contains(key))
            s.io_row_by_member.insert(std::move(key), qsizetype(i));
    }
    // No login until the users phase builds the brief's groups and users.
    s.security = make_record(security_defaults());
    return s;
}

BuildResult build_project(const Value& brief, const QString& brief_dir)
{
    // The state's tables and indexes are many small texts: they are dropped
    // on the background thread once the document is made.
    auto state = std::make_shared<BuildState>(build_setup(brief));  // 1
    BuildState& s = *state;
    build_devices(s);                       // 2
    build_io_tags(s);                       // 3
    build_brief_alarms(s, brief);           // 4
    build_actuators(s, brief);
    build_alarm_tags(s);
    build_sequences(s, brief);              // 5
    build_brief_tags(s);                    // 6
    build_io_routines(s);
    build_mode_routines(s);                 // 7
    build_logic(s, brief);                  // 8
    // Phases 6 to 10 fill the members they own (an empty one builds
    // nothing): the rest of 6, IO_Mapping and Analog_Scaling; 7 mode,
    // permissive and actuator routines; 8 sequence, alarm, output and
    // scan-order routines with the control notes; 9 the screen list, alarm
    // banner rows and the header master after the users; 10 the screens.
    build_security(s, brief);               // 9
    build_screen_list(s, brief);
    build_header(s, brief, brief_dir);
    build_screens(s);                       // 10
    BuildResult result = build_document(s, brief, brief_dir);  // 11
    // `s` refers into the state given away here and must not be used from this point on. The
    // result was made before and is returned on its own.
    release_later(std::move(state));
    return result;
}

}  // namespace hmi::brief

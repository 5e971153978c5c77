/*
 * Builds the records a project document is made of: routines, the security section, widgets,
 * canvases and encoded pictures. The record builders fill a fresh Dict, and routine and W then lay
 * the caller's own keys over it, so those win over what was set before. canvas takes a list of
 * finished widget records such as W returns. Bad coordinates, unknown widget kinds and unreadable
 * picture files end in an exception, so no half-built result is returned.
 */
#include "brief_import/records.h"

#include "brief_import/brief_values.h"
#include "core/password_hash.h"
#include "core/pycompat.h"
#include "project/graphics_widget_records.h"
#include "project/widget_records.h"

#include <QFile>

namespace hmi::brief {

namespace {

double coordinate(const Value& v, QStringView what)
{
    if (v.is_bool() || v.is_number())
        return *v.to_double();
    if (v.is_string())
        if (const auto d = parse_py_float(v.as_string()))
            return *d;
    // Reached by values such as null or a list, and also by a string parse_py_float cannot read,
    // since that branch then does not return.
    throw BriefValueError(QStringLiteral("%1: could not convert %2 to a number").arg(what.toString(), v.repr()));
}

}  // namespace

Dict routine(std::int64_t rid, const QString& name, const QString& src, const Dict& bind, bool main,
             const QString& role, const Dict& extra)
{
    Dict r;
    r.set(QStringLiteral("routine_id"), Value(static_cast<long long>(rid)));
    r.set(QStringLiteral("name"), name);
    r.set(QStringLiteral("is_main"), main);
    r.set(QStringLiteral("enabled"), true);
    r.set(QStringLiteral("source"), src);
    r.set(QStringLiteral("var_bindings"), bind);
    if (!role.isEmpty())
        r.set(QStringLiteral("system_role"), role);
    // Applied last: an `extra` with "enabled" set to false overrides the true set above.
    r.update(extra);
    return r;
}

Dict security(const Value& brief, const std::vector<BriefUser>& users)
{
    const Dict section_dict = required_section(brief, u"security");
    List groups;
    for (const Value& v : rows(section_dict, u"groups")) {
        const Dict row = row_dict(v, u"groups");
        // A name of blanks only names no group, as the build's group list
        // reads it: no user is made for it.
        const QString g = text_value(row.get(u"group"), u"group");
        if (!g.isEmpty())
            groups.append(g);
    }
    List accounts;
    for (const BriefUser& u : users) {
        // Salt and hash differ from build to build even for an unchanged password, so the merge
        // has to treat them as volatile.
        const auto [hash, salt] = hash_password(u.password);
        Dict a;
        a.set(QStringLiteral("username"), u.username);
        a.set(QStringLiteral("password_hash"), hash);
        a.set(QStringLiteral("salt"), salt);
        a.set(QStringLiteral("group"), u.group);
        a.set(QStringLiteral("enabled"), true);
        accounts.append(a);
    }
    Dict out;
    out.set(QStringLiteral("enabled"), section_dict.get(u"enabled").truthy());
    out.set(QStringLiteral("groups"), groups);
    out.set(QStringLiteral("users"), accounts);
    return out;
}

Dict W(const QString& kind, const Value& x, const Value& y, const Value& w, const Value& h, const Dict& kw)
{
    if (!is_widget_type(kind))
        throw BriefKeyError(kind);
    // All four are converted before the record is made, from left to right, so with several bad
    // values the error names the first of x, y, w and h.
    const double geometry[4] = {coordinate(x, u"x"), coordinate(y, u"y"), coordinate(w, u"w"), coordinate(h, u"h")};
    Dict rec = default_widget_record(kind);
    rec.set(QStringLiteral("x"), geometry[0]);
    rec.set(QStringLiteral("y"), geometry[1]);
    rec.set(QStringLiteral("w"), geometry[2]);
    rec.set(QStringLiteral("h"), geometry[3]);
    // `kw` may replace the defaults and even the geometry; its values do not pass through
    // coordinate.
    rec.update(kw);
    return rec;
}

Dict canvas(const List& widgets, const Dict& grid, const QString& bg)
{
    Dict c;
    // The zone keys get no fallback here, unlike the two settings below: a grid without
    // "manual_scale" gets 1.0.
    for (const char16_t* key : {u"zone_cols", u"zone_rows", u"zone_w", u"zone_h"})
        c.set(QString::fromUtf16(key), required(grid, key));
    c.set(QStringLiteral("auto_display_sizing"), grid.get(u"auto_display_sizing", false));
    c.set(QStringLiteral("manual_scale"), grid.get(u"manual_scale", 1.0));
    c.set(QStringLiteral("background_color"), bg);
    c.set(QStringLiteral("widgets"), widgets);
    c.set(QStringLiteral("connections"), List());
    return c;
}

QString image_data(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // Without this check, a read that failed midway would hand a cut-off picture to
    // encode_picture.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    return encode_picture(bytes);
}

}  // namespace hmi::brief

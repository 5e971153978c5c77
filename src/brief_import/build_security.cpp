/*
 * Derives the project's logins and screen permissions from the brief's user groups. build_security
 * fills s.groups in the brief's order and makes one account per group; access later matches a
 * screen's access text against that same list, so it has to run afterwards. The order of the
 * groups carries meaning, because access_groups reads it as a ranking.
 */
#include "brief_import/build_security.h"

#include "brief_import/brief_values.h"
#include "core/pycompat.h"

#include <QHash>
#include <QRandomGenerator>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

QString temporary_password()
{
    static constexpr char16_t ALPHABET[] = u"abcdefghjkmnpqrstuvwxyz23456789";
    // The terminating zero is not counted, so bounded(n) yields an index from 0 to 30 into the 31
    // characters.
    constexpr quint32 n = sizeof(ALPHABET) / sizeof(ALPHABET[0]) - 1;
    QRandomGenerator* rng = QRandomGenerator::system();
    QString out;
    for (int i = 0; i < 10; ++i)
        out += QChar(ALPHABET[rng->bounded(n)]);
    return out;
}

void build_security(BuildState& s, const Value& brief)
{
    const Dict sec = section(brief, u"security");
    s.groups.clear();
    for (const Value& v : rows(sec, u"groups")) {
        const QString g = text(row_dict(v, u"groups"), u"group");
        if (!g.isEmpty())
            s.groups.append(g);
    }
    // Logins match user names whatever their case, so two groups that differ
    // only in case would give two accounts one operator cannot tell apart:
    // the later one gets a numbered name, and the engineer is told.
    std::vector<BriefUser> users;
    QHash<QString, QString> group_of;  // case-folded user name -> its group
    for (const QString& g : s.groups) {
        const QString wanted = g.toLower();
        QString name = wanted;
        // Counts up until the name is free: groups Operator and OPERATOR give the users operator
        // and operator_2.
        for (int n = 2; group_of.contains(name.toCaseFolded()); ++n)
            name = wanted + u'_' + QString::number(n);
        if (name != wanted)
            s.todo(u"Groups '"_s + group_of.value(wanted.toCaseFolded()) + u"' and '"_s + g
                   + u"' give the same user name '"_s + wanted + u"' -- the user of '"_s + g + u"' is named '"_s
                   + name + u"'; rename one of the groups in the brief."_s);
        group_of.insert(name.toCaseFolded(), g);
        users.push_back({name, g, temporary_password()});
    }
    if (!s.groups.empty()) {
        s.security = security(brief, users);
    } else {
        s.security = Dict{{u"enabled"_s, false}, {u"groups"_s, List()}, {u"users"_s, List()}};
    }
    // Moved last, because security() above still reads the accounts.
    s.report.users = std::move(users);
}

// With groups Admin, Engineer, Operator, "Engineer and above" gives Admin and Engineer, while
// "Engineer only" gives Engineer alone.
QStringList access_groups(const QStringList& groups, const QString& access_text, bool* matched)
{
    if (matched)
        *matched = false;
    const QString t = py_strip(access_text).toLower();
    if (t.isEmpty() || t.startsWith(u"all"_s) || groups.isEmpty())
        return {};
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!t.startsWith(groups[i].toLower()))
            continue;
        if (matched)
            *matched = true;
        if (t.contains(u"only"_s))
            return {groups[i]};
        return groups.mid(0, i + 1);
    }
    return {};
}

QStringList access(BuildState& s, const QString& access_text, const QString& screen)
{
    bool matched = false;
    QStringList allowed = access_groups(s.groups, access_text, &matched);
    const QString t = py_strip(access_text);
    // An empty result has several causes. Only a text that is neither blank nor begins with "all",
    // and matched no group although the brief has some, earns the to-do.
    if (!matched && !s.groups.isEmpty() && !t.isEmpty() && !t.toLower().startsWith(u"all"_s))
        s.todo(u"Screen '"_s + screen + u"': access '"_s + t + u"' names no user group of the brief ("_s
               + s.groups.join(u", "_s) + u") -- the screen is open to every user; set its allowed groups by hand."_s);
    return allowed;
}

}  // namespace hmi::brief

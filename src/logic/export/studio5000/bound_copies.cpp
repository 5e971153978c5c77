#include "logic/export/studio5000/bound_copies.h"

#include "core/record.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/export/studio5000/string_rewrite.h"
#include "logic/export/studio5000/studio_names.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace hmi::logic::studio5000 {

namespace {

// A binding path's variable: "Valve.Open" and "Hist[2]" are parts of
// Valve and Hist.
QString path_root(const QString& path)
{
    qsizetype end = 0;
    while (end < path.size() && path[end] != u'.' && path[end] != u'[')
        ++end;
    return path.left(end);
}

}  // namespace

std::vector<BoundCopies> written_bound_copies(const List& routines,
                                              const std::function<const ParsedRoutine&(qsizetype)>& parsed)
{
    std::vector<qsizetype> taking_part;
    QHash<QString, bool> local;  // a declared name -> its first declaration is a local VAR
    for (qsizetype i = 0; i < routines.size(); ++i) {
        if (!flag(routines.at(i), u"enabled", true))
            continue;
        const ParsedRoutine& p = parsed(i);
        if (!p.ast)
            continue;
        taking_part.push_back(i);
        const std::pair<const std::vector<VarDecl>*, bool> sections[] = {
            {&p.ast->var_input, false}, {&p.ast->var_output, false}, {&p.ast->var_inout, false}, {&p.ast->var_local, true}};
        for (const auto& [decls, is_local] : sections) {
            for (const VarDecl& d : *decls) {
                if (!local.contains(d.name))
                    local.insert(d.name, is_local);
            }
        }
    }
    QHash<QString, QString> tag_of;  // binding path -> the tag it holds
    QStringList paths;               // in the order first bound
    for (const qsizetype i : taking_part) {
        const Value bindings = routines.at(i).as_dict().get(u"var_bindings");
        if (!bindings.is_dict())
            continue;
        for (const auto& [path, tag] : bindings.as_dict()) {
            const auto kind = local.constFind(path_root(path));
            if (!tag.is_string() || tag.as_string().isEmpty() || kind == local.cend() || *kind)
                continue;
            if (!tag_of.contains(path))
                paths.append(path);
            tag_of.insert(path, tag.as_string());
        }
    }
    std::vector<BoundCopies> out;
    QHash<QString, std::size_t> group_of;  // tag -> its entry in `out`
    for (const QString& path : paths) {
        const QString& tag = tag_of[path];
        const auto g = group_of.constFind(tag);
        if (g == group_of.cend()) {
            group_of.insert(tag, out.size());
            out.push_back({tag, {path}});
        } else {
            out[*g].variables.append(path);
        }
    }
    std::erase_if(out, [](const BoundCopies& c) { return c.variables.size() < 2; });
    if (out.empty())
        return out;
    // Only a write of one copy tells them apart.
    QSet<QString> written;
    for (const qsizetype i : taking_part)
        written.unite(code_writes(strip_var_blocks(detail::text_field(routines.at(i), u"source")).body));
    std::erase_if(out, [&](const BoundCopies& c) {
        return std::none_of(c.variables.cbegin(), c.variables.cend(),
                            [&](const QString& v) { return written.contains(path_root(v).toCaseFolded()); });
    });
    return out;
}

QString bound_copies_warning(const BoundCopies& copies, const QString& target)
{
    QStringList quoted;
    for (const QString& v : copies.variables)
        quoted.append(u'\'' + v + u'\'');
    const QString names = quoted.size() == 2 ? quoted.join(u" and "_s)
                                             : quoted.mid(0, quoted.size() - 1).join(u", "_s) + u" and "_s + quoted.back();
    return u"Variables "_s + names + u" are bound to one tag, '"_s + copies.tag
        + u"': the soft PLC holds each as a copy of the tag, read as the scan begins and written back as it ends, so "
          u"a routine that writes one leaves the others as the tag was until the next scan; in "_s
        + target
        + u" they are the one tag, and a read of one after a write of another gets the new value -- bind the tag to "
          u"one variable and use that one in its routines."_s;
}

}  // namespace hmi::logic::studio5000

// Which function block instances a routine calls without declaring them:
// Studio 5000 needs a program tag for every add-on instruction instance,
// where the soft PLC only needs some variable in scope.
#pragma once

#include "logic/st/ast_nodes.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace hmi::logic::studio5000 {

// The instance names of every "Inst(P := ...);" call not in `declared_names`
// (exact comparison), each once, in order of first call. A source the parser
// refuses is scanned with a pattern instead (a keyword-argument call is a
// function block call in this dialect), comments and strings included.
QStringList find_undeclared_fb_instances(QStringView routine_source, const QSet<QString>& declared_names);
// The same with the source already parsed: `ast` is its tree, null when
// the parser refused it.
QStringList find_undeclared_fb_instances(QStringView routine_source, const RoutineAst* ast,
                                         const QSet<QString>& declared_names);

}  // namespace hmi::logic::studio5000

// What the routine editor window takes from the shared Structured Text
// pieces that need a word of adapting: the type registry and the bindable
// rows, the tag picker and the quick new-tag form.
#pragma once

#include "core/value.h"
#include "logic/udt/udt_model.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace hmi::logic {
struct RoutineAst;
}
namespace hmi::widgets {
class Prompter;
}

namespace hmi {

logic::UdtRegistry build_registry(const List& udt_defs);
// The (path, type label) rows of the routine's inputs, outputs and in-outs,
// in that order of kinds. Throws UdtTypeError above the flattening bound.
std::vector<std::pair<QString, QString>> bindable_rows_of(const logic::RoutineAst& ast,
                                                          const logic::UdtRegistry& registry);

// The modal tag picker; the chosen name, or none when cancelled.
std::optional<QString> pick_tag(widgets::Prompter& prompter, const List& tags, const QString& current,
                                QWidget* parent);
// The quick "New Tag" form with the word as its name; the record it added.
std::optional<Dict> ask_new_tag(widgets::Prompter& prompter, const std::function<QStringList(const List&)>& add_tags,
                                const QString& initial_name, QWidget* parent);

}  // namespace hmi

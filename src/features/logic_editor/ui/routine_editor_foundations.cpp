/*
 * Thin adapters between the routine editor window and the shared Structured Text and tag code. The
 * first two functions turn type definitions into a registry and use it to flatten a routine's
 * variables into bindable rows; the other two ask the user for a tag through the prompter and hand
 * back nothing on cancel.
 */
#include "features/logic_editor/ui/routine_editor_foundations.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/editing/binding_leaves.h"
#include "logic/st/ast_nodes.h"


namespace hmi {

logic::UdtRegistry build_registry(const List& udt_defs)
{
    return logic::parse_udt_registry(udt_defs);
}

std::vector<std::pair<QString, QString>> bindable_rows_of(const logic::RoutineAst& ast,
                                                          const logic::UdtRegistry& registry)
{
    std::vector<std::pair<QString, QString>> rows;
    // The order of this list fixes the order of the rows. Each declaration is flattened on its
    // own, so one variable can give several rows, which stay together.
    for (const auto* kind : {&ast.var_input, &ast.var_output, &ast.var_inout})
        for (const logic::VarDecl& decl : *kind)
            for (logic::BindableLeaf& leaf : logic::leaf_bindable_paths({decl}, registry))
                rows.emplace_back(std::move(leaf.path), std::move(leaf.type_label));
    return rows;
}

std::optional<QString> pick_tag(widgets::Prompter& prompter, const List& tags, const QString& current,
                                QWidget* parent)
{
    QStringList names;
    // Stays 0 when the current name is not among the tags, so the picker opens on the first entry.
    int at = 0;
    for (const Value& tag : tags) {
        const QString name = str(tag, u"name");
        if (name == current)
            at = int(names.size());
        names.append(name);
    }
    return prompter.get_item(parent, QStringLiteral("Browse Tags"), QStringLiteral("Tag:"), names, at, false);
}

std::optional<Dict> ask_new_tag(widgets::Prompter& prompter, const std::function<QStringList(const List&)>& add_tags,
                                const QString& initial_name, QWidget* parent)
{
    const std::optional<QString> name =
        prompter.get_text(parent, QStringLiteral("New Tag"), QStringLiteral("Name:"), initial_name);
    // A name of blanks only counts as a cancel.
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    Dict record{{QStringLiteral("name"), name->trimmed()}, {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                {QStringLiteral("plc_address"), QString()}, {QStringLiteral("description"), QString()}};
    // add_tags answers with the names it really added; a refused name gives no record.
    if (add_tags(List{record}).contains(name->trimmed()))
        return record;
    return std::nullopt;
}

}  // namespace hmi

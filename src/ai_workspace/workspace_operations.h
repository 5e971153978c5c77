// The workspace's operation table: every public operation by the name a tool
// calls it, with its arguments in order and their defaults.
//
// A call completes the tool's input with the defaults and hands each
// argument to the operation in its C++ type. An input of the wrong kind (a
// list where a text belongs) is std::invalid_argument and a missing required
// argument MissingArgument: the tool dispatch reports both as bad input,
// apart from the operation's own refusals (ToolError). Further groups of
// operations add their rows in their own source file and one line in
// workspace_operations().
#pragma once

#include "ai_workspace/workspace.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace hmi::ai_workspace {

// A required argument the input does not hold.
class MissingArgument : public std::invalid_argument {
public:
    explicit MissingArgument(const QString& key);
    const QString& key() const noexcept { return key_; }

private:
    QString key_;
};

struct OperationArgument {
    QString name;
    bool required = false;
    Value def;  // taken when the input lacks the key (not for required ones)
};

// Rows of the table: a required argument, an optional one with its default.
inline OperationArgument required(const char* name)
{
    return {QString::fromUtf8(name), true, Value()};
}
inline OperationArgument optional(const char* name, Value def)
{
    return {QString::fromUtf8(name), false, std::move(def)};
}

// A text, record or list for the model (as a Value), PNG bytes, or a
// picture with its info record.
using OperationResult = std::variant<Value, QByteArray, Workspace::ViewedAttachment>;

struct Operation {
    QString name;
    std::vector<OperationArgument> args;
    // The completed arguments, one per row of `args`.
    std::function<OperationResult(Workspace&, const Dict& args)> call;
};

const std::vector<Operation>& workspace_operations();
// The row of that exact name, or nullptr.
const Operation* find_operation(QStringView name);
// The input completed: each argument from `input` or its default, in row
// order; keys the row does not name are left out.
Dict operation_arguments(const Operation& op, const Dict& input);
// find_operation, operation_arguments and the call; std::invalid_argument
// for a name that is no operation.
OperationResult call_operation(Workspace& ws, QStringView name, const Dict& input);

// Arguments in their C++ types; std::invalid_argument when the value is of
// another kind. A null takes the empty value of the type.
QString text_argument(const Dict& args, QStringView key);
std::int64_t integer_argument(const Dict& args, QStringView key);
List list_argument(const Dict& args, QStringView key);
Dict dict_argument(const Dict& args, QStringView key);

// The rows of each group of operations.
std::vector<Operation> query_operations();
std::vector<Operation> tag_and_routine_operations();
std::vector<Operation> table_device_and_sequence_operations();
std::vector<Operation> screen_and_record_operations();
std::vector<Operation> simulation_operations();

}  // namespace hmi::ai_workspace

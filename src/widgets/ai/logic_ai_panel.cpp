/*
 * Builds two chat panels that turn a model's tool calls into edits made through callables supplied
 * by the host editor. For a request, build_system_prompt reads the editor's current state through
 * the hooks; a tool call then enters execute_tool, which picks a handler by name, and the handler
 * returns one text for the model and one line for the chat. The ladder panel reuses the base for
 * settings, tags and the last user message, but replaces the prompt and the tool set. Its
 * set_rungs and undo share a stack of earlier rung lists, which also decides whether the undo
 * button is enabled.
 */
#include "widgets/ai/logic_ai_panel.h"

#include "ai/ladder_prompt.h"
#include "ai/logic_prompt.h"
#include "ai/rung_validation.h"
#include "logic/codegen/known_tags.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hmi::widgets::ai {

using namespace Qt::Literals::StringLiterals;
using hmi::ai::done_line;
using hmi::ai::input_text;
using hmi::ai::text_of;
using hmi::ai::warning_line;
using hmi::ai::record_text;
using hmi::ai::required_input;

namespace {


AiChatSettings ladder_settings(AiChatConnection connection)
{
    // Starts from the Structured Text panel's settings, so whatever is not overwritten below, such
    // as the minimum width, the log arrow and the connection, carries over.
    AiChatSettings s = LogicAiPanel::logic_settings(std::move(connection));
    s.title = u"Ladder AI Assist"_s;
    s.placeholder = QString::fromUtf8("Describe the rungs you want\u2026");
    s.welcome = u"Describe the logic in plain English and I'll draw the rungs using your project's tags.\n"
                u"Example: Start motor M1 with INPUT.Start_PB, stop with INPUT.Stop_PB, seal in."_s;
    s.tools = hmi::ai::ladder_tools();
    s.usage_kind = u"Ladder AI"_s;
    s.tool_log_prefix = u"[Ladder AI Tool] "_s;
    // The console line of every call is this panel's only diagnostic.
    s.tool_error_tag = QString();
    return s;
}

// The base panel's hooks of the ladder panel: only the tags are shared, its
// prompt and tools are its own.
LogicAiHooks tags_only(std::function<List()> tag_source)
{
    // The source, binding and data type hooks stay empty. The base reads tags through its own
    // hooks, so without this one tags() would return an empty list in the ladder panel.
    LogicAiHooks hooks;
    hooks.tag_source = std::move(tag_source);
    return hooks;
}

}  // namespace

// Static because it runs while the constructor arguments are still being built, before any panel
// object exists. ladder_settings calls it too, so a value changed here also reaches the ladder
// panel unless it is overwritten there.
AiChatSettings LogicAiPanel::logic_settings(AiChatConnection connection)
{
    AiChatSettings s;
    s.title = u"Logic AI Assist"_s;
    s.placeholder = QString::fromUtf8("Describe the logic you want\u2026");
    s.welcome = QString::fromUtf8("Describe the logic you want in plain English \u2014 I'll write it as Structured "
                                  "Text and bind it to your project's tags.\n"
                                  "Example: When Start_PB is pressed, ramp SetPoint up over 5 seconds.");
    s.min_width = 280;
    s.tools = hmi::ai::logic_tools();
    s.usage_kind = u"Logic AI"_s;
    s.tool_log_prefix = u"[Logic AI Tool] "_s;
    s.tool_log_arrow = u" -> "_s;
    s.error_log_header = u"[Logic AI Panel _on_finished Error]"_s;
    s.tool_error_tag = u"Logic AI"_s;
    s.connection = std::move(connection);
    return s;
}

LogicAiPanel::LogicAiPanel(LogicAiHooks hooks, AiChatConnection connection, QWidget* parent)
    : LogicAiPanel(logic_settings(std::move(connection)), std::move(hooks), parent)
{
}

LogicAiPanel::LogicAiPanel(AiChatSettings settings, LogicAiHooks hooks, QWidget* parent)
    : AiChatPanel(std::move(settings), parent), hooks_(std::move(hooks))
{
}

QString LogicAiPanel::build_system_prompt()
{
    // Each hook is optional: calling an empty std::function would throw, so a missing one counts
    // as an empty source or an empty list.
    const QString source = hooks_.get_source ? hooks_.get_source() : QString();
    const List udts = hooks_.udt_source ? hooks_.udt_source() : List();
    return hmi::ai::logic_system_prompt(source, tags(), udts, last_user_message_);
}

ToolOutcome LogicAiPanel::execute_tool(const QString& name, const Dict& input)
{
    if (name == u"set_routine_source"_s)
        return set_routine_source(input);
    if (name == u"set_variable_binding"_s)
        return set_variable_binding(input);
    return hmi::ai::unknown_tool(name);
}

ToolOutcome LogicAiPanel::set_routine_source(const Dict& input)
{
    const QString source = text_of(required_input(input, u"source"_s));
    if (!hooks_.apply_source)
        throw std::runtime_error("this editor cannot take a new source");
    // The hook's flag selects the wording, not whether the text was taken: false still reports the
    // source as applied and hands the status to the model, which can then send a corrected source.
    const auto [ok, status] = hooks_.apply_source(source);
    if (ok)
        return {QString::fromUtf8("OK \u2014 no syntax errors."), done_line(QString::fromUtf8("Applied \u2014 ") + status)};
    return {u"Applied, but: "_s + status, warning_line(QString::fromUtf8("Applied \u2014 ") + status)};
}

ToolOutcome LogicAiPanel::set_variable_binding(const Dict& input)
{
    const QString path = text_of(required_input(input, u"variable_path"_s));
    const QString tag = text_of(required_input(input, u"tag_name"_s));
    if (!hooks_.bind_variable)
        throw std::runtime_error("this editor cannot bind variables");
    // A refused binding comes back as an ordinary outcome with an error text, whereas a host with
    // no binding hook at all makes the call throw.
    const auto [ok, message] = hooks_.bind_variable(path, tag);
    if (ok)
        return {u"OK"_s, done_line(message)};
    return {u"Error: "_s + message, warning_line(message)};
}

// ------------------------------------------------------------------ ladder

LadderAiPanel::LadderAiPanel(LadderAiHooks hooks, AiChatConnection connection, QWidget* parent)
    : LogicAiPanel(ladder_settings(std::move(connection)), tags_only(hooks.tag_source), parent),
      ladder_(std::move(hooks))
{
    auto* row = new QHBoxLayout;
    undo_btn_ = new QPushButton(QString::fromUtf8("\u21b6 Undo AI change"));
    undo_btn_->setStyleSheet(
        u"background:#e2e8f4; color:#1e2d4a; border-radius:3px; padding:2px 8px; font-size:9pt;"_s);
    undo_btn_->setEnabled(false);
    connect(undo_btn_, &QPushButton::clicked, this, &LadderAiPanel::undo);
    row->addWidget(undo_btn_);
    row->addStretch();
    auto* note = new QLabel(u"Rung changes apply at once."_s);
    note->setStyleSheet(u"color:#8899bb; font-size:8pt;"_s);
    row->addWidget(note);
    // Until this call the row has no parent. Inserting it hands it to the root layout, which also
    // gives the button and the label their parent widget. Index 2 counts the items the base panel
    // has already added, so it depends on their order.
    root_layout()->insertLayout(2, row);
}

Dict LadderAiPanel::routine() const
{
    return ladder_.get_routine ? ladder_.get_routine() : Dict();
}

QString LadderAiPanel::build_system_prompt()
{
    return hmi::ai::ladder_system_prompt(routine(), tags(), last_user_message());
}

ToolOutcome LadderAiPanel::execute_tool(const QString& name, const Dict& input)
{
    // There is no fallback to the base class: set_routine_source and set_variable_binding are
    // unknown tools here.
    if (name == u"set_ladder_rungs"_s)
        return set_rungs(input);
    if (name == u"create_tags"_s)
        return create_tags(input);
    return hmi::ai::unknown_tool(name);
}

// Validates the complete list before touching anything. A rejected list leaves the ladder and the
// undo stack as they were, and the errors go back to the model as a normal reply.
ToolOutcome LadderAiPanel::set_rungs(const Dict& input)
{
    const Value rungs = input.get(u"rungs");
    const List project_tags = tags();
    QSet<QString> tag_names;
    for (const Value& t : project_tags) {
        const QString name = record_text(t, u"name");
        // Unnamed records are left out, so an empty name never counts as a project tag during
        // validation.
        if (!name.isEmpty())
            tag_names.insert(name);
    }
    // Typed as the designer's own sync types them, so the compile test sees
    // the declarations the routine will have.
    const logic::codegen::KnownTags known = logic::codegen::known_tags_from(project_tags);
    const Dict live = routine();
    QString routine_name = record_text(Value(live), u"name");
    if (routine_name.isEmpty())
        routine_name = u"Ladder"_s;
    const QStringList errors = hmi::ai::validate_rungs(rungs, tag_names, routine_name, known);
    if (!errors.isEmpty())
        return {hmi::ai::rung_rejection_text(errors),
                warning_line(u"Rungs rejected ("_s + QString::number(errors.size()) +
                     u" problem(s)) -- the AI is fixing them"_s)};
    // The list before the change by value: the host changes the live list
    // in place.
    if (!ladder_.apply_rungs)
        throw std::runtime_error("this designer cannot take new rungs");
    const Value before = live.get(u"rungs");
    // A routine without a rung list is stored as an empty list, so undoing the first change
    // empties the ladder again.
    undo_stack_.push_back(before.is_list() ? before.as_list().deep_copy() : List());
    ladder_.apply_rungs(hmi::ai::normalize_rungs(rungs));
    undo_btn_->setEnabled(true);
    const QString n = QString::number(rungs.as_list().size());
    return {u"OK -- applied "_s + n + u" rung(s)."_s, done_line(u"Applied "_s + n + u" rung(s) to the ladder"_s)};
}

ToolOutcome LadderAiPanel::create_tags(const Dict& input)
{
    if (!ladder_.add_tags)
        return {u"Error: creating tags isn't available here."_s, warning_line(u"Can't create tags here"_s)};
    QSet<QString> existing;
    for (const Value& t : tags())
        existing.insert(record_text(t, u"name"));
    const hmi::ai::NewTagsPlan plan = hmi::ai::plan_new_tags(input.get(u"tags"), existing);
    // The host is not called when the plan holds no records. The reply is built from the names the
    // hook returns, not from those planned, so a tag the host leaves out is not announced as
    // created.
    const QStringList added = plan.records.empty() ? QStringList() : ladder_.add_tags(plan.records);
    return {hmi::ai::created_tags_text(added, plan.problems),
            added.isEmpty() ? warning_line(u"No tags created"_s) : done_line(u"Created tag(s): "_s + added.join(u", "_s))};
}

void LadderAiPanel::undo()
{
    // The method is public and can be called without the button, so the empty stack is checked
    // here as well.
    if (undo_stack_.empty())
        return;
    List rungs = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    if (ladder_.apply_rungs)
        ladder_.apply_rungs(rungs);
    // After two applied changes the depth is 2: the first undo restores the list from before the
    // second change and leaves the button enabled at depth 1, the next reaches 0 and disables it.
    // The popped entry is not kept, so there is no redo.
    undo_btn_->setEnabled(!undo_stack_.empty());
    append_system(u"Reverted the last AI change. (Tags it created are kept.)"_s);
}

}  // namespace hmi::widgets::ai

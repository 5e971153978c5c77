// LogicAiPanel: the Structured Text routine editor's AI chat panel. The model
// writes the routine's whole source into the editor and binds its variables
// to project tags, through the editor's own callables; every request carries
// a system prompt rebuilt from the source, the tags and the data types as
// they are at that moment. Nothing is saved until the editor saves.
//
// LadderAiPanel: the Ladder Designer's panel, derived from it: the model
// sends the complete rung list, which is checked strictly before the
// designer swaps it in; the panel creates the helper tags the rungs need and
// undoes its own changes.
#pragma once

#include "ai/ai_panel_hooks.h"
#include "widgets/ai/ai_chat_panel.h"

#include <QStringList>

#include <utility>
#include <vector>

class QPushButton;

namespace hmi::widgets::ai {

using LogicAiHooks = hmi::LogicAiPanelHooks;
using LadderAiHooks = hmi::LadderAiPanelHooks;

class LogicAiPanel : public AiChatPanel {
    Q_OBJECT

public:
    LogicAiPanel(LogicAiHooks hooks, AiChatConnection connection, QWidget* parent = nullptr);

    // The frame's values of this panel (title, texts, tools, usage kind).
    static AiChatSettings logic_settings(AiChatConnection connection);

    const QString& last_user_message() const { return last_user_message_; }
    QString system_prompt() { return build_system_prompt(); }

protected:
    // A derived panel's own frame values.
    LogicAiPanel(AiChatSettings settings, LogicAiHooks hooks, QWidget* parent);

    QString build_system_prompt() override;
    ToolOutcome execute_tool(const QString& name, const Dict& input) override;
    void message_sent(const QString& text) override { last_user_message_ = text; }

    List tags() const { return hooks_.tag_source ? hooks_.tag_source() : List(); }

private:
    ToolOutcome set_routine_source(const Dict& input);
    ToolOutcome set_variable_binding(const Dict& input);

    LogicAiHooks hooks_;
    QString last_user_message_;
};

class LadderAiPanel : public LogicAiPanel {
    Q_OBJECT

public:
    LadderAiPanel(LadderAiHooks hooks, AiChatConnection connection, QWidget* parent = nullptr);

    QPushButton* undo_button() const { return undo_btn_; }
    // Reverts the last applied AI change (the button).
    void undo();
    qsizetype undo_depth() const { return qsizetype(undo_stack_.size()); }

protected:
    QString build_system_prompt() override;
    ToolOutcome execute_tool(const QString& name, const Dict& input) override;

private:
    Dict routine() const;
    ToolOutcome set_rungs(const Dict& input);
    ToolOutcome create_tags(const Dict& input);

    LadderAiHooks ladder_;
    // The rung list before each applied change, deep copies, last on top.
    std::vector<List> undo_stack_;
    QPushButton* undo_btn_ = nullptr;
};

}  // namespace hmi::widgets::ai

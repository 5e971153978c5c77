// Logic windows for tests: every kind of the factory built as a recording
// fake, so the logic-window controller and the Logic Editor are driven
// without the features that build the real windows.
#pragma once

#include "core/record.h"
#include "kit/logic_windows.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace hmi::test {

// What every fake records: its closing, in order, as "<label>".
struct LogicWindowLog {
    QStringList closed;
};

inline QString kind_label(LogicWindowKind kind)
{
    static const char* const names[] = {"routine_editor", "routine_view",    "sequence_designer", "sequence_view",
                                        "ladder_designer", "ladder_view",    "auto_output",       "io_diagnosis",
                                        "logic_diagnosis", "logic_editor",   "fb_editor",         "udt_editor",
                                        "ladder_manager",  "sequence_manager"};
    return QString::fromLatin1(names[int(kind)]);
}

// What every fake keeps of its request and of what was asked of it.
struct WindowRecord {
    virtual ~WindowRecord() = default;
    LogicWindowKind kind = LogicWindowKind::RoutineEditor;
    Dict record;
    LogicWindowContext context;
    std::vector<std::int64_t> lines;
    std::vector<std::int64_t> steps;
    std::vector<std::shared_ptr<const LiveLogicState>> snapshots;
    bool changed_flag = false;
    int rung_reloads = 0;
};

template <class Base>
class Recording : public Base, public WindowRecord {
public:
    Recording(const LogicWindowRequest& request, LogicWindowLog& log) : Base(request.parent)
    {
        kind = request.kind;
        record = request.record;
        context = request.context;
        QObject::connect(this, &QDialog::finished, this, [this, &log] {
            log.closed.append(kind_label(kind) + QStringLiteral(":") + str(Value(record), u"name"));
        });
    }
    void goto_line(std::int64_t line) override { lines.push_back(line); }
    void select_step(std::int64_t step) override { steps.push_back(step); }
    void refresh_live(const std::shared_ptr<const LiveLogicState>& state) override { snapshots.push_back(state); }
    void reload_rungs() override { ++rung_reloads; }
    bool changed() const override { return changed_flag; }
};

using FakeWindow = Recording<LogicWindow>;

class FakeRoutineEditor : public Recording<RoutineEditorWindow> {
public:
    using Recording::Recording;
    Dict routine() const override { return record; }
    bool holds_unsaved_text() const override { return unsaved; }
    void reload_from_record() override
    {
        ++reloads;
        unsaved = false;
        text = record.get(u"source").is_string() ? record.get(u"source").as_string() : QString();
    }
    QString source_text() const override { return text; }
    void merge_source_text(const QString& merged) override
    {
        ++merges;
        text = merged;
    }
    // Writes the record as the real editor's Save && Close does.
    bool save_and_close() override
    {
        if (on_save)
            on_save(record);
        accept();
        return true;
    }

    bool unsaved = false;
    int reloads = 0;
    int merges = 0;
    // The editor's text (the record's source after a reload).
    QString text;
    std::function<void(Dict&)> on_save;
};

class FakeLogicEditor : public Recording<LogicEditorWindow> {
public:
    FakeLogicEditor(const LogicWindowRequest& request, LogicWindowLog& log)
        : Recording(request, log), scan(request.context.scan_ms), engine(request.context.logic_engine_enabled)
    {
    }
    std::int64_t scan_ms() const override { return scan; }
    bool logic_engine_enabled() const override { return engine; }
    std::int64_t scan;
    bool engine;
};

// Registers a recording fake for each kind given (all when none) and keeps
// every window it built.
class FakeLogicWindows {
public:
    void register_kinds(LogicWindowFactory& factory, std::vector<LogicWindowKind> kinds = {})
    {
        if (kinds.empty()) {
            for (int k = 0; k <= int(LogicWindowKind::UdtEditor); ++k)
                kinds.push_back(LogicWindowKind(k));
        }
        for (LogicWindowKind kind : kinds) {
            factory.register_window(kind, [this](const LogicWindowRequest& request) -> LogicWindow* {
                LogicWindow* w = nullptr;
                if (request.kind == LogicWindowKind::RoutineEditor)
                    w = new FakeRoutineEditor(request, log);
                else if (request.kind == LogicWindowKind::LogicEditor)
                    w = new FakeLogicEditor(request, log);
                else
                    w = new FakeWindow(request, log);
                built.push_back(w);
                return w;
            });
        }
    }
    template <class T = WindowRecord>
    T* last() const
    {
        return built.empty() ? nullptr : dynamic_cast<T*>(built.back().data());
    }

    LogicWindowLog log;
    std::vector<QPointer<LogicWindow>> built;
};

}  // namespace hmi::test

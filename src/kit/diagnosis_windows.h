// The diagnosis windows as the window's logic-window controller sees them
// (kinds IoDiagnosis and LogicDiagnosis of kit/logic_windows.h): what it
// hands them while they are open and the requests they make of it.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"
#include "logic/engine/engine.h"

#include <QString>
#include <QStringList>

namespace hmi {

// The IO diagnosis window: every browsable tag live, a watch list and
// forced values. Built with the session's browsable tags, a copy of its tag
// value cache and of the project's watch list.
class IoDiagnosisWindow : public LogicWindow {
    Q_OBJECT
public:
    explicit IoDiagnosisWindow(QWidget* parent = nullptr) : LogicWindow(parent) {}

    // Rebuilds the tag list (tag records).
    virtual void set_tags(const List& tags) = 0;
    // A new value of a tag; tags the window does not list are ignored.
    virtual void update_tag(const QString& tag, const Value& value) = 0;
    // The watch list as the project now holds it (tag names), after a
    // rename or replace rewrote it.
    virtual void set_watch_tags(const List& names) = 0;
    // What the write path did with a forced value.
    virtual void show_write_result(const QString& tag, bool ok, const QString& message) = 0;
    // Enables the window's cross reference.
    virtual void set_cross_reference_finder(std::function<List(const QString& tag)> find_fn,
                                            std::function<void(const Value& target)> jump_fn) = 0;

signals:
    // Force Value: the user asks for this value to be written to the tag.
    void write_requested(const QString& tag, const hmi::Value& value);
    // The watch list's names, after every change.
    void watch_list_changed(const QStringList& names);
};

// The logic diagnosis window: the engine's variables, scan time and errors,
// and the requests for live views of a sequence, a routine or a ladder.
class LogicDiagnosisWindow : public LogicWindow {
    Q_OBJECT
public:
    explicit LogicDiagnosisWindow(QWidget* parent = nullptr) : LogicWindow(parent) {}

    virtual void refresh(const logic::LogicSnapshot& snapshot, double scan_ms, const Dict& errors) = 0;
    void refresh_live(const std::shared_ptr<const LiveLogicState>& state) override
    {
        if (state)
            refresh(state->values, state->scan_ms, state->errors);
    }

signals:
    // The project's own record of the chosen object.
    void view_sequence_requested(const hmi::Value& record);
    void view_routine_requested(const hmi::Value& record);
    void view_ladder_requested(const hmi::Value& record);
};

}  // namespace hmi

// Steps shared by the commands that work on the project file on disk (the
// runtime launcher, the logic exports, the brief commands, the AI Project
// Builder).
#pragma once

#include "kit/feature_module.h"

#include <functional>

namespace hmi {

// Saves the project when it has changes or was never saved. True when the
// file on disk now holds the project; false when the save was cancelled or
// failed (the save reported that itself), and the command then stops: going
// on would hand a stale file, or none, to what follows.
inline bool save_for_file_command(FeatureHost& host)
{
    const auto has_file = [&host] {
        const std::optional<QString> file = host.host_current_file();
        return file && !file->isEmpty();
    };
    if (host.host_unsaved() || !has_file())
        host.host_save();
    return has_file() && !host.host_unsaved();
}

// The open project's file; empty when it was never saved.
QString current_project(FeatureHost& host);

// True when a project file is open; otherwise tells the user `text`.
bool project_open(FeatureHost& host, const QString& title, const QString& text);

// Asks to save pending changes first; false when the user declined or the
// save failed (which it reported).
bool saved_first(FeatureHost& host, const QString& title, const QString& question);

// The modal AI Project Builder on the project and its brief folder; true when
// the user saved its result into the project file.
using AiBuilderRun = std::function<bool(QWidget* parent, const QString& project, const QString& brief_dir)>;

// File > AI Project Builder…: a project file must be open and saved; the
// brief folder is the one recorded beside it (brief_dir_for) or, when there
// is none, one the user picks that holds "brief.json". The project is
// reopened from its file when the builder saved into it.
void run_ai_builder(FeatureHost& host, const AiBuilderRun& builder);

}  // namespace hmi

// Steps shared by the commands that work on the project file on disk (the
// runtime launcher, the logic exports).
#pragma once

#include "kit/feature_module.h"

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

}  // namespace hmi

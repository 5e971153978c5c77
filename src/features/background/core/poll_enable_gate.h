// The Polling Enable gates of the Data Exchange devices: a device with a
// `poll_enable_tag` polls only while that tag is on (plain truth: false,
// zero, an empty text and no value are off; every other value, the text "0"
// included, is on). The gate pauses and resumes the device's poll loop
// through the device manager and leaves its connection alone. It runs in
// Edit mode too, and keeps no memory of earlier values: the manager ignores
// a paused state it already holds.
//
// A paused flag never outlives its gate: a device whose gate tag is cleared
// is resumed. A device whose gate moved to another tag, or whose record was
// replaced with its gate kept, takes the gate tag's cached value at once
// (the tag may never be written again) and is resumed only while that tag
// has no value.
#pragma once

#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace hmi {

struct PollGate {
    QString device_id;
    QString tag;
    Dict record;
};

// Every device of the list with a non-empty `poll_enable_tag`, disabled
// devices included, in list order.
std::vector<PollGate> scan_poll_enable_gates(const List& devices);

class PollEnableGate final : public SessionPart, public TagTrigger {
public:
    static PollEnableGate& attach_to(ProjectSession& session);

    explicit PollEnableGate(ProjectSession& session);

    void detach(ProjectSession& session) override;

    // The gate tags of the device list as it stands. Reading them also
    // takes in a changed list (see above).
    QSet<QString> watched_tags() const override;
    void on_tag_value(const QString& tag, const Value& value) override;

    // The gates of the device list as it stands.
    const std::vector<PollGate>& gates() const;

private:
    // Follows the document's device list; settles the devices whose gate
    // went or changed.
    void refresh() const;

    ProjectSession& session_;
    mutable std::vector<PollGate> gates_;
    mutable QHash<QString, std::vector<std::size_t>> by_tag_;
    // The list the gates were taken from (held, so its identity stays its own).
    mutable std::optional<List> list_;
};

}  // namespace hmi

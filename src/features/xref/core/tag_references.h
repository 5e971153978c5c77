// The delete-safety reference scan: which of some tags are still referenced
// somewhere in the project, and where.
//
// Deleting a tag removes only its own entry from the tag list and changes no
// reference to it, so every reference this scan finds would silently read or
// write nothing after the deletion; the tag browser's Delete Tag refuses the
// names it reports. The scan reads the project as it is held (the window adds
// the canvas's unsaved widgets of the shown screen and master layer) and
// changes nothing. Names are compared exactly: case-sensitive, whole names
// ("Motor1" is no reference to "Motor1.Speed").
//
// It is a core function without a display: what needs a subsystem that is
// not built yet comes in through the source's hooks, and later subsystems add
// areas of their own (extra_areas).
#pragma once

#include "core/value.h"
#include "project/project_document.h"
#include "project/tag_database.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace hmi {

// Collects the texts of one scan: add(names, text) appends the text to the
// list of every name given, creating a name's list on its first reference.
class ReferenceCollector {
public:
    explicit ReferenceCollector(QSet<QString> wanted) : wanted_(std::move(wanted)) {}

    const QSet<QString>& wanted() const noexcept { return wanted_; }
    bool is_wanted(const Value& name) const { return name.is_string() && wanted_.contains(name.as_string()); }
    // The wanted ones among `names`, each once, in the order given.
    QStringList wanted_among(const QStringList& names) const;
    void add(const QStringList& names, const QString& text);

    TagReferenceMap take()
    {
        index_.clear();
        return std::move(result_);
    }
    // How many entries add() has compared a name with so far: one per name
    // given, however many names were found before (the work of a scan grows
    // with the project, not with the square of the names it finds).
    std::size_t entries_compared() const noexcept { return compared_; }

private:
    QSet<QString> wanted_;
    TagReferenceMap result_;
    // Where each found name's entry lies in result_, which keeps the order
    // of first reference.
    QHash<QString, std::size_t> index_;
    std::size_t compared_ = 0;
};

struct ReferenceScanSource {
    const ProjectDocument* doc = nullptr;

    // The canvas's state, where it holds the project's records with unsaved
    // edits: the widget records of the screen at `current_screen` (none while
    // the canvas shows a popup dialog or a stored layout it cannot edit), and
    // those of the live master layer with its master's id (none when the
    // layer is empty).
    int current_screen = -1;
    std::optional<List> current_screen_widgets;
    std::optional<Value> live_master_id;
    std::optional<List> live_master_widgets;

    // The tag names one widget record references. Empty: widget_record_tags.
    std::function<QSet<QString>(const Dict& record)> widget_tags;
    // The tags of a sequence step's actions and of one transition. Empty:
    // the `tag1` and `tag2` of every action row and condition term as
    // written (the sequence model, which filters literals, is not built yet;
    // a literal never matches a tag name).
    std::function<QStringList(const Dict& step)> step_tags;
    std::function<QStringList(const Dict& transition)> transition_tags;
    // The tag pairs a data transfer moves (UDT elements included). Empty:
    // only its Tag A and Tag B.
    std::function<std::vector<std::pair<QString, QString>>(const Dict& transfer)> data_transfer_pairs;

    // Whether a bit tag's link to its source word counts. A rename relinks
    // the bit tags of the tags it renames itself, so the references a rename
    // would have to rewrite leave them out.
    bool bit_of_tag_links = true;

    // Areas of later subsystems, scanned after the standard ones.
    std::vector<std::function<void(const ProjectDocument& doc, ReferenceCollector& refs)>> extra_areas;
};

// The tag names a widget record holds as stored, in every place of the
// widget tag field table. A record whose `type` is no widget type holds none.
QSet<QString> widget_record_tags(const Dict& record);

// A map from each referenced name among `names` to one text per place that
// references it, in scan order; names without references are absent.
TagReferenceMap find_tag_references(const QStringList& names, const ReferenceScanSource& source);

}  // namespace hmi

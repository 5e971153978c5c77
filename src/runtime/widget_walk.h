// The project widget walk: the record of every widget of every screen,
// master template, popup dialog and report page of the open project, for the
// background services (trend and X-Y sampling, alarm banners, twins, camera
// and poll gates) that must see the widgets of screens that are not shown.
//
// The walk never reads live widgets itself. Where the canvas holds a newer
// state than the stored record (the shown screen, the live master layer) the
// window's screen controller answers through LiveWidgetRecords; everything
// else comes from the project document. The list is built on first use and
// served from a cache until discard(): the window discards it on a screen
// switch, at every entry into Run mode and at the start and end of designing
// a popup or editing a master template. A project load or New makes a new
// session, so no walk outlives its project.
//
// Readers that derive maps from the walk (scanner maps, tag indexes) compare
// generation() with the one they built from and rebuild only when it moved.
// A reader after widgets of some types asks for those alone
// (records_of_type): each record's type is read once per list, at the
// first such read, so that the readers of one kind of widget (banners, cameras,
// twins, charts) do not each pass by the thousands of others.
//
// GUI thread only.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace hmi {

class ProjectDocument;

// What the canvas shows live, as records (the screen controller provides it).
class LiveWidgetRecords {
public:
    virtual ~LiveWidgetRecords() = default;
    // The index of the current screen in the document's "screens".
    virtual int current_screen() const = 0;
    // A popup dialog or report page is being designed on the canvas, so the
    // current screen's stored record stands for it.
    virtual bool designing_popup() const = 0;
    // The shown screen's own widgets, serialised now (no master widgets).
    virtual List live_screen_widgets() const = 0;
    // The master template whose layer the canvas shows, if any.
    virtual std::optional<std::int64_t> live_master_id() const = 0;
    // The records of the master layer's widgets in their order; empty when
    // the canvas shows no master layer.
    virtual List live_master_widgets() const = 0;
};

class WidgetWalk {
public:
    using Records = std::vector<Dict>;

    explicit WidgetWalk(const ProjectDocument& document) : document_(document) {}
    WidgetWalk(const WidgetWalk&) = delete;
    WidgetWalk& operator=(const WidgetWalk&) = delete;

    // Where the live records come from; null: every container as stored.
    // The provider must outlive the walk or be reset to null first. A list
    // built from the earlier source is dropped.
    void set_live_records(const LiveWidgetRecords* live) noexcept
    {
        if (live != live_)
            cache_.reset();
        live_ = live;
    }
    const LiveWidgetRecords* live_records() const noexcept { return live_; }

    // Every widget record in walk order: screens (the shown one live unless a
    // popup is designed), master templates (the live one from the canvas
    // when its layer holds widgets), popup dialogs, report pages. Records
    // that are no map are left out. The list stays valid for a caller that
    // holds it while the cache is discarded.
    std::shared_ptr<const Records> records();
    // The records of records() whose `type` is one of `types`, in walk
    // order. A record written in place since it was indexed has its type
    // read again.
    Records records_of_type(const QStringList& types);
    // Drops the cached list; the next records() builds a new one.
    void discard() noexcept { cache_.reset(); }
    bool cached() const noexcept { return cache_ != nullptr; }
    // Moves each time a list is built (0 before the first).
    std::uint64_t generation() const noexcept { return generation_; }

private:
    // The positions in the list of the records of one type.
    struct TypeIndex {
        QString type;
        std::vector<std::uint32_t> at;
    };

    std::shared_ptr<const Records> build() const;
    // Appends every record in walk order to `out`, telling `added` the
    // place of each.
    template <class Added>
    void collect(Records& out, Added& added) const;
    void index_types();
    // The index emptied before its records are placed; marked current after.
    void start_index();
    void finish_index();
    // Re-indexes the records written in place since they were indexed.
    void follow_writes();
    // Puts the record at place i of the list into its type's bucket.
    void place(const Dict& record, std::size_t i);

    const ProjectDocument& document_;
    const LiveWidgetRecords* live_ = nullptr;
    std::shared_ptr<const Records> cache_;
    // Of the list in cache_, built at its first typed read (`indexed_`).
    std::vector<TypeIndex> types_;
    // Per record of the list: the bucket of types_ it is in (-1: none) and
    // its change count when its type was read; the thread's write epoch
    // after the last reading (no write since: nothing to read again).
    std::vector<int> bucket_;
    std::vector<std::uint64_t> counts_;
    std::uint64_t epoch_ = 0;
    int last_bucket_ = -1;  // where the last record read went
    bool indexed_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace hmi

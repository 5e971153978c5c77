/*
 * Keeps a map from data log id to viewer window, and creates, raises, refreshes and closes the
 * windows through it. The map holds guarded pointers, so a window that deletes itself on closing
 * leaves a null entry, which viewer reports as not open. Exceptions from building or refreshing a
 * window end in a warning box instead of reaching the caller.
 */
#include "log_viewers.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/datalog/ui/log_viewer.h"

#include <exception>

namespace hmi {

namespace {

std::int64_t id_of(const Dict& entry)
{
    return integer(entry, u"data_log_id", 0);
}

}  // namespace

WindowLogViewers::WindowLogViewers(std::function<DataLogger&()> store, widgets::Prompter& prompter, QWidget* parent)
    : store_(std::move(store)), prompter_(prompter), parent_(parent)
{
}

WindowLogViewers::~WindowLogViewers()
{
    close_all();
}

DataLogViewerDialog* WindowLogViewers::viewer(const Dict& entry) const
{
    const auto it = open_.find(id_of(entry));
    return it == open_.end() ? nullptr : it->second.data();
}

bool WindowLogViewers::raise(const Dict& entry)
{
    DataLogViewerDialog* v = viewer(entry);
    if (!v)
        return false;
    refresh(entry);
    v->show();
    v->raise();
    v->activateWindow();
    return true;
}

void WindowLogViewers::open(const Dict& entry, const QString& path)
{
    DataLogViewerDialog* v = nullptr;
    try {
        // The store is fetched inside the try as well, so its exceptions end in the same warning
        // and no map entry is made.
        v = new DataLogViewerDialog(entry, path, store_(), prompter_, parent_);
    } catch (const std::exception& e) {
        prompter_.warning(parent_, QStringLiteral("Data Log Viewer"), QString::fromUtf8(e.what()));
        return;
    }
    v->setAttribute(Qt::WA_DeleteOnClose);
    open_[id_of(entry)] = v;
    v->show();
}

void WindowLogViewers::refresh(const Dict& entry)
{
    if (DataLogViewerDialog* v = viewer(entry)) {
        try {
            v->refresh();
        } catch (const std::exception& e) {
            prompter_.warning(v, QStringLiteral("Refresh"), QString::fromUtf8(e.what()));
        }
    }
}

void WindowLogViewers::close(const Dict& entry)
{
    const auto it = open_.find(id_of(entry));
    if (it == open_.end())
        return;
    // The entry goes first, so code that runs during the close already finds the id gone.
    QPointer<DataLogViewerDialog> v = it->second;
    open_.erase(it);
    if (v)
        v->close();
}

void WindowLogViewers::close_all()
{
    auto all = std::move(open_);
    // A moved-from map has unspecified contents, hence the explicit clear.
    open_.clear();
    for (auto& [id, v] : all) {
        if (v)
            v->close();
    }
}

}  // namespace hmi

/*
 * Tracks cameras in two lists, those on shown screens and those that keep running detached, and
 * looks them up by widget id. A camera enters the shown list when it reports itself, moves to the
 * detached list through detach, and leaves that one when it is taken back, forgotten or released
 * in bulk. The service does not own the listed objects: each entry pairs a raw interface pointer
 * with a QPointer that tells whether the object still lives, so dead entries are dropped before
 * the interface is used. Tag reads and writes go to the session.
 */
#include "features/camera/ui/camera_host_service.h"

#include "runtime/tag_router.h"
#include "widgets/types/camera_widget.h"

#include <algorithm>

namespace hmi {

namespace {

const QString FORCE_RELEASED = QStringLiteral("force-released (Run mode exiting)");
const QString KEEP_RUNNING_OFF = QStringLiteral("keep_running_tag went false -- releasing");

}  // namespace

CameraHostService::CameraHostService(ProjectSession& session) : session_(session) {}

CameraHostService::~CameraHostService() { release_all(); }

void CameraHostService::prune(std::vector<Held>& list)
{
    std::erase_if(list, [](const Held& h) { return h.object.isNull(); });
}

void CameraHostService::camera_shown(HostedCamera* camera)
{
    // Dead entries go first: a new camera allocated at a dead one's address would otherwise match
    // the stale pointer and not be added.
    prune(shown_);
    if (std::none_of(shown_.begin(), shown_.end(), [&](const Held& h) { return h.camera == camera; }))
        shown_.push_back({camera->camera_object(), camera});
}

void CameraHostService::camera_gone(HostedCamera* camera)
{
    std::erase_if(shown_, [&](const Held& h) { return h.object.isNull() || h.camera == camera; });
}

HostedCamera* CameraHostService::find(const QString& widget_id) const
{
    // The lists are mutable so that const lookups can prune them too. Without this, camera_id()
    // below could be called on a destroyed object.
    prune(shown_);
    prune(detached_);
    for (const std::vector<Held>* list : {&shown_, &detached_}) {
        for (const Held& h : *list) {
            if (h.camera->camera_id() == widget_id)
                return h.camera;
        }
    }
    return nullptr;
}

bool CameraHostService::detach(HostedCamera* camera)
{
    prune(detached_);
    const QString id = camera->camera_id();
    // Detached cameras are found by id, so an empty or duplicate id is refused. On false the
    // camera stays in whichever list held it.
    if (id.isEmpty() ||
        std::any_of(detached_.begin(), detached_.end(), [&](const Held& h) { return h.camera->camera_id() == id; }))
        return false;
    camera_gone(camera);
    detached_.push_back({camera->camera_object(), camera});
    return true;
}

HostedCamera* CameraHostService::take_detached(const QString& widget_id)
{
    prune(detached_);
    const auto it = std::find_if(detached_.begin(), detached_.end(),
                                 [&](const Held& h) { return h.camera->camera_id() == widget_id; });
    if (it == detached_.end())
        return nullptr;
    HostedCamera* camera = it->camera;
    detached_.erase(it);
    return camera;
}

void CameraHostService::forget_detached(const QString& widget_id)
{
    // The null test must come first; it keeps camera_id() from being called on a destroyed object.
    std::erase_if(detached_, [&](const Held& h) { return h.object.isNull() || h.camera->camera_id() == widget_id; });
}

std::vector<HostedCamera*> CameraHostService::detached() const
{
    prune(detached_);
    std::vector<HostedCamera*> out;
    out.reserve(detached_.size());
    for (const Held& h : detached_)
        out.push_back(h.camera);
    return out;
}

std::vector<DetachedCameraTags> CameraHostService::detached_tags() const
{
    std::vector<DetachedCameraTags> out;
    for (HostedCamera* c : detached())
        out.push_back({c->camera_id(), c->camera_keep_running_tag(), c->camera_trigger_tag(), c->camera_select_tag()});
    return out;
}

HostedCamera* CameraHostService::cold_start(const Dict& record)
{
    const Value* type = record.find(u"type");
    const Value* id = record.find(u"widget_id");
    // The lookup covers both lists, so a widget id already shown or detached is not started a
    // second time.
    if (!type || !type->is_string() || type->as_string() != widgets::CameraWidget::TYPE || !id ||
        !id->is_string() || id->as_string().isEmpty() || find(id->as_string()))
        return nullptr;
    auto* w = new widgets::CameraWidget();
    w->from_dict(record);
    w->run_detached(*this);
    // A widget that did not reach the detached state is of no use here and is deleted at once.
    if (!w->camera_detached()) {
        delete w;
        return nullptr;
    }
    return w;
}

bool CameraHostService::release(const QString& widget_id)
{
    prune(detached_);
    const auto it = std::find_if(detached_.begin(), detached_.end(),
                                 [&](const Held& h) { return h.camera->camera_id() == widget_id; });
    if (it == detached_.end())
        return false;
    it->camera->release_camera(KEEP_RUNNING_OFF);
    return true;
}

void CameraHostService::release_all()
{
    prune(detached_);
    // The list is emptied before any camera is released, so a call back into this service during a
    // release cannot disturb the loop.
    const std::vector<Held> held = std::exchange(detached_, {});
    for (const Held& h : held) {
        // Checked again because releasing one camera may destroy another.
        if (!h.object.isNull())
            h.camera->release_camera(FORCE_RELEASED);
    }
}

std::optional<Value> CameraHostService::cached_value(const QString& tag) const
{
    if (tag.isEmpty())
        return std::nullopt;
    const Value* v = session_.tag_cache().find(tag);
    // A tag cached with a null value still yields a filled optional; nullopt means an empty name
    // or no cache entry.
    return v ? std::optional<Value>(*v) : std::nullopt;
}

void CameraHostService::write_tag(const QString& tag, const Value& value, WriteOrigin origin)
{
    session_.write_tag(tag, value, origin);
}

void CameraHostService::project_closing(ProjectSession& session)
{
    (void)session;
    // Releases the detached cameras; the shown ones are just forgotten.
    release_all();
    shown_.clear();
}

}  // namespace hmi

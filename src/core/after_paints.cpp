#include "core/after_paints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <utility>

namespace hmi {

namespace {

const QEvent::Type AFTER_PAINTS_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

// Below Qt::LowEventPriority, at which a widget's update request is posted.
constexpr int AFTER_PAINTS_PRIORITY = int(Qt::LowEventPriority) - 1;

// Carries one piece of work; a child of its context, so it goes with it.
class AfterPaints : public QObject {
public:
    AfterPaints(QObject* context, std::function<void()> work) : QObject(context), work_(std::move(work)) {}

    bool event(QEvent* event) override
    {
        if (event->type() != AFTER_PAINTS_EVENT)
            return QObject::event(event);
        if (!posted_again_) {
            posted_again_ = true;
            post();
            return true;
        }
        deleteLater();
        if (std::function<void()> work = std::exchange(work_, nullptr))
            work();
        return true;
    }

    void post() { QCoreApplication::postEvent(this, new QEvent(AFTER_PAINTS_EVENT), AFTER_PAINTS_PRIORITY); }

private:
    std::function<void()> work_;
    bool posted_again_ = false;
};

}  // namespace

void post_after_paints(QObject* context, std::function<void()> work)
{
    (new AfterPaints(context, std::move(work)))->post();
}

}  // namespace hmi

#include "shell/late_chrome.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace hmi {

void LateChrome::add(bool late, std::function<void()> step)
{
    if (late)
        steps_.push_back(std::move(step));
    else
        step();
}

void LateChrome::place()
{
    for (std::function<void()>& step : std::exchange(steps_, {}))
        step();
}

namespace {

// A widget's queued polish, and its children's: a shown widget is polished
// at its show in any case.
void drop_queued_polish(QWidget* widget)
{
    QCoreApplication::removePostedEvents(widget, QEvent::PolishRequest);
    for (QWidget* child : widget->findChildren<QWidget*>())
        QCoreApplication::removePostedEvents(child, QEvent::PolishRequest);
}

}  // namespace

QWidget* LateChrome::holder()
{
    if (!holder_) {
        holder_ = std::make_unique<QWidget>();
        drop_queued_polish(holder_.get());
    }
    return holder_.get();
}

void LateChrome::hold(QWidget* widget)
{
    widget->setParent(holder());
    drop_queued_polish(widget);
}

}  // namespace hmi

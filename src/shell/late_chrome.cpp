#include "shell/late_chrome.h"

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

QWidget* LateChrome::holder()
{
    if (!holder_)
        holder_ = std::make_unique<QWidget>();
    return holder_.get();
}

}  // namespace hmi

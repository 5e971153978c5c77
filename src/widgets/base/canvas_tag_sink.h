// A canvas as a receiver of tag values (the router's sinks, the cached
// values pushed onto a canvas just loaded).
#pragma once

#include "runtime/tag_router.h"
#include "widgets/base/canvas.h"

namespace hmi::widgets {

class CanvasTagSink : public TagSink {
public:
    explicit CanvasTagSink(Canvas& canvas) : canvas_(canvas) {}
    void update_tag(const QString& tag, const Value& value) override { canvas_.update_tag(tag, value); }

private:
    Canvas& canvas_;
};

}  // namespace hmi::widgets

#include "widgets/types/widget_types.h"

#include "widgets/base/widget_registry.h"
#include "widgets/types/gauge.h"
#include "widgets/types/indicator.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/numeric_display.h"
#include "widgets/types/ruler.h"
#include "widgets/types/static_label.h"

namespace hmi::widgets {

namespace {

template <class W>
std::unique_ptr<HMIWidget> make(QStringView, QWidget* parent)
{
    return std::make_unique<W>(parent);
}

template <class W>
void add()
{
    register_widget_type(W::TYPE, make<W>);
}

}  // namespace

void register_widget_types()
{
    add<StaticLabel>();
    add<NumericDisplay>();
    add<Indicator>();
    add<MultiStateLampWidget>();
    add<Gauge>();
    add<RulerWidget>();
}

}  // namespace hmi::widgets

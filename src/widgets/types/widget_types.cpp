/*
 * Fills the widget registry with a factory for each type listed here. The add and make templates
 * derive the registry key and the constructor call from the class alone, so one line per type is
 * enough; the camera is registered directly because it also supplies a reattach function.
 */
#include "widgets/types/widget_types.h"

#include "widgets/base/widget_registry.h"
#include "widgets/types/alarm_banner.h"
#include "widgets/types/bar_chart.h"
#include "widgets/types/camera_vision_pass.h"
#include "widgets/types/camera_widget.h"
#include "widgets/types/combo_box.h"
#include "widgets/types/date_time_entry.h"
#include "widgets/types/digital_twin.h"
#include "widgets/types/dual_axis_trend_chart.h"
#include "widgets/types/gauge.h"
#include "widgets/types/grid_view.h"
#include "widgets/types/image_widget.h"
#include "widgets/types/indicator.h"
#include "widgets/types/leak_test_twin.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/numeric_display.h"
#include "widgets/types/pid_symbol.h"
#include "widgets/types/recipe_widget.h"
#include "widgets/types/report_list.h"
#include "widgets/types/push_button.h"
#include "widgets/types/rotary_switch.h"
#include "widgets/types/ruler.h"
#include "widgets/types/slider.h"
#include "widgets/types/static_label.h"
#include "widgets/types/stored_xy_chart.h"
#include "widgets/types/toggle_switch.h"
#include "widgets/types/tank.h"
#include "widgets/types/trend_chart.h"
#include "widgets/types/twin_charts.h"
#include "widgets/types/valve.h"
#include "widgets/types/xy_chart.h"
#include "widgets/types/conveyor.h"
#include "widgets/types/motor.h"
#include "widgets/types/pipe.h"
#include "widgets/types/piston.h"
#include "widgets/types/scale.h"
#include "widgets/types/shape.h"

namespace hmi::widgets {

namespace {

// The type name passed by the registry is ignored, since W already fixes the class. W must be
// constructible from a parent pointer.
template <class W>
std::unique_ptr<HMIWidget> make(QStringView, QWidget* parent)
{
    return std::make_unique<W>(parent);
}

template <class W>
void add()
{
    // ValveWidget and XYChartWidget return this same TYPE from typeName(), so their registry key
    // and reported name cannot drift apart.
    register_widget_type(W::TYPE, make<W>);
}

}  // namespace

// A new type needs its header included above and a line here; it must offer a static TYPE and the
// parent constructor that make<W> calls.
void register_widget_types()
{
    add<StaticLabel>();
    add<NumericDisplay>();
    add<Indicator>();
    add<MultiStateLampWidget>();
    add<AlarmBannerWidget>();
    // add<W>() passes only a name and a factory, so it cannot carry the third argument.
    register_widget_type(CameraWidget::TYPE, make<CameraWidget>, &CameraWidget::reattach);
    install_camera_vision_pass();
    add<Gauge>();
    add<TrendChart>();
    add<DualAxisTrendChart>();
    add<BarChartWidget>();
    add<XYChartWidget>();
    add<GridView>();
    add<StoredXYChartWidget>();
    add<RulerWidget>();
    add<PushButton>();
    add<ToggleSwitchWidget>();
    add<RotarySwitchWidget>();
    add<SliderWidget>();
    add<TankWidget>();
    add<ValveWidget>();
    add<MotorWidget>();
    add<PipeWidget>();
    add<ConveyorWidget>();
    add<PistonWidget>();
    add<ScaleWidget>();
    add<ComboBoxWidget>();
    add<DateTimeEntryWidget>();
    add<ShapeWidget>();
    add<ImageWidget>();
    add<PIDSymbolWidget>();
    add<RecipeWidget>();
    add<ReportListWidget>();
    add<DigitalTwinWidget>();
    add<LeakTestTwinWidget>();
    add<TwinChartsWidget>();
}

}  // namespace hmi::widgets

// What the process equipment tests share: widgets on a canvas, each on a
// clock the test moves by hand.
#pragma once

#include "types_fixture.h"

#include "widgets/types/anim_clock.h"
#include "widgets/types/blink_clock.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace hmi::widgets::test {

class EquipmentTest : public ::testing::Test {
protected:
    EquipmentTest() { ensure_widget_types(); }

    // A new widget of type W on the canvas, on the manual clocks.
    template <class W>
    W* make()
    {
        W* w = canvas.add(new W);
        if constexpr (std::is_base_of_v<AnimClient, W>)
            w->set_anim_clock(&clock);
        else
            w->set_blink_clock(&blink);
        return w;
    }

    ManualAnimClock clock;
    ManualBlinkClock blink;
    FakeCanvas canvas;
};

}  // namespace hmi::widgets::test

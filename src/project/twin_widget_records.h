// The record keys of the digital-twin widgets beyond the common ones: the two
// every twin saves (`db_path`, `reset_baseline_groups`) and each type's own.
#pragma once

#include "core/record.h"

namespace hmi {

// DigitalTwinWidget: a new widget's size, label and font, the two twin keys,
// then the pump twin's tags, flags, model constants and thresholds.
const KeyTable& digital_twin_widget_keys();
// The pump twin's own eighteen keys alone, in saving order.
const KeyTable& digital_twin_own_keys();

// LeakTestTwinWidget: the same start, then the leak test's sixteen keys.
const KeyTable& leak_test_twin_widget_keys();
const KeyTable& leak_test_twin_own_keys();

// TwinChartsWidget: a new widget's size and label, and the twin it shows.
const KeyTable& twin_charts_widget_keys();

}  // namespace hmi

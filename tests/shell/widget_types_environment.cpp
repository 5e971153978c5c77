// The shell tests run in one process when the whole binary runs, and the
// widget type registry is process-wide: whether a test saw the real types or
// placeholders used to depend on whether a start-up test had registered
// them earlier (the executables always do, in configure_application). Every
// shell test runs with the registry the executables have.
#include "widgets/types/widget_types.h"

#include <gtest/gtest.h>

namespace {

class WidgetTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { hmi::widgets::register_widget_types(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WidgetTypesEnvironment);

}  // namespace

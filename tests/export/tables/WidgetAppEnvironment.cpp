// The export's windows need the widget application, and a process has one application: it is
// made before the first test, so that a test of the program that asks only for the core
// application (the database connections') does not leave the window tests without it.
#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"

namespace {

class WidgetAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(uitest::WidgetApp()); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetAppEnvironment);

}  // namespace

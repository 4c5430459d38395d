// The export's windows need the widget application, and a process has one application: it is
// made before the first test, so that a test of the program that asks only for the core
// application (the database connections') does not leave the window tests without it.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class WidgetAppEnvironment : public ::testing::Environment {
public:
    // The application keeps its runtime folder in the temporary folder: the run's own first.
    void SetUp() override {
        testsupport::UseRunTempFolder();
        ASSERT_TRUE(uitest::WidgetApp());
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetAppEnvironment);

}  // namespace

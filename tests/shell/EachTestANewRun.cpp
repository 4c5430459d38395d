// Every test of the terminal starts as a run of the program of its own, whatever ran before it in
// this process and in whatever order. The process has one application object, made by the first
// test that asks for one: made here before any test, it is a widget application, where a core
// application made for a test without windows would leave every later test of windows without
// widgets. And the end of an earlier test's run (its monitor destroyed, its main window closed)
// leaves the program-wide end flags set, which would end every wait, tick and handshake of the
// next test at once: each test starts with them clear, as the program does.

#include <gtest/gtest.h>

#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class EachTestANewRun : public ::testing::EmptyTestEventListener {
public:
    // Not when the tests are only listed: the listing ends before this. The application keeps
    // its runtime folder in the temporary folder, which is the run's own from here on.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        testsupport::UseRunTempFolder();
        uitest::WidgetApp();
    }
    void OnTestStart(const ::testing::TestInfo&) override {
        prog_terminating = false;
        requests_abort = false;
    }
};

[[maybe_unused]] const bool kRegistered =
    (::testing::UnitTest::GetInstance()->listeners().Append(new EachTestANewRun), true);

}  // namespace

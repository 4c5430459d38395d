/*
 * Checks the single log line written for an exception or a failed system call. LogLines captures
 * what is logged while it exists, so a test creates it first, then logs, then compares the
 * captured lines. The last argument of both log functions decides whether anything is written.
 */
#include "ui/controls/ExceptionLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/LogRecorder.h"

namespace {

// Stands in for a line break inside a message, one for the whole \r\n pair, which keeps the entry
// on one line.
const std::string kNbsp = "\u00A0";

// Shows that the logged class name is that of the object passed, with its namespace, and not that
// of its base.
struct TOwnError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(LogException, OneLineNamesPlaceClassAndMessage) {
    struct Case {
        const char* name;
        std::function<void()> log;
        std::string line;
    };
    const Case cases[] = {
        {"two lines",
         [] { LogException("ZavList.Tfor_ZavList.PostCreateForm", std::runtime_error("first\r\nsecond"), true); },
         "error|ZavList.Tfor_ZavList.PostCreateForm std::runtime_error=first" + kNbsp + "second"},
        {"a class of its own", [] { LogException("Unit.Class.Method(1)", TOwnError("x"), true); },
         "error|Unit.Class.Method(1) (anonymous namespace)::TOwnError=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        c.log();
        // The total is checked as well as the match, so a message split into a second entry would
        // fail.
        EXPECT_EQ(log.Texts().size(), 1u) << log.Dump();
        EXPECT_EQ(log.Count(c.line), 1) << log.Dump();
    }
}

TEST(LogException, NothingIsWrittenWithoutTheFlag) {
    LogLines log;
    LogException("Unit.Class.Method", std::logic_error("e"), false);
    LogLastOSError("Windows.DeleteFile (x)", "", false);
    EXPECT_EQ(log.Size(), 0u);
}

TEST(LogLastOSError, TheSystemMessageFollowsTheText) {
    LogLines log;
    // Set directly before the call, because the message is taken from errno and another library
    // call in between could change it.
    errno = ENOTEMPTY;
    LogLastOSError("Windows.RemoveDirectory (/a)", "", true);
    EXPECT_EQ(log.Count(std::string("|Windows.RemoveDirectory (/a) ") + std::strerror(ENOTEMPTY)), 1) << log.Dump();
}

}  // namespace

// A placement on the test server's order desk writes each order's write time into the template
// file before the next order goes, so that a process killed during the run loses none.
#include <gtest/gtest.h>

#include <cstddef>

#include "orders/templates/ZavTMain.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/shell/trading/ZavTemplateDesk.h"

namespace {

using namespace orderdesk;

// The first template's write time as the file holds it now.
TDateTime WriteTimeInFile(const TZavTMainForm& form) {
    TClientDataSet file;
    file.LoadFromFile(form.TemplateFile());
    file.First();
    return file.FieldByName("write_time").AsDateTime();
}

TEST_F(TemplateDesk, EachOrdersWriteTimeIsInTheFileWhileTheRunGoesOn) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    const std::size_t from = StartBuys(form, 1000);
    ASSERT_EQ(WriteTimeInFile(form), 0);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning() || WriteTimeInFile(form) > 0; }));
    EXPECT_TRUE(form.GroupRunning()) << "the run ended before a write time reached the file";
    EXPECT_GT(WriteTimeInFile(form), 0);
    form.acOperStop();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning(); }));
    EXPECT_LT(DeskCalls(), from + 1000) << "the placement stopped";
}

}  // namespace

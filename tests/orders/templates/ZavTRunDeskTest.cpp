// A placement on the test server's order desk keeps each order's write time in the journal beside
// the template file at once: a window dropped in the middle of its run, as a killed process drops
// it, loses no write time once the file is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "orders/templates/ZavTMain.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/shell/trading/ZavTemplateDesk.h"

namespace {

using namespace orderdesk;

constexpr int kTemplates = 40;

// Every template's write time in the list's order.
std::vector<TDateTime> WriteTimes(TClientDataSet& ds) {
    std::vector<TDateTime> times;
    for (ds.First(); !ds.Eof(); ds.Next()) times.push_back(ds.FieldByName("write_time").AsDateTime());
    return times;
}

std::ptrdiff_t Placed(const std::vector<TDateTime>& times) {
    return std::count_if(times.begin(), times.end(), [](TDateTime t) { return t > 0; });
}

TEST_F(TemplateDesk, NoWriteTimeIsLostWhenTheWindowIsDroppedMidRun) {
    demoday::Terminal terminal;
    Start(terminal);
    std::vector<TDateTime> held;  // what the dropped window held, template by template
    {
        TZavTMainForm form;
        ASSERT_TRUE(OpenTemplateList(form));
        for (int i = 0; i < kTemplates; ++i) ASSERT_EQ(AddTemplate(form, NewOrder('b', 1, 14000), "шаблон", 1), 1);
        form.GroupWriteAll(0, "");
        ASSERT_TRUE(pumpFor(
            kHungMs, [&] { return !form.GroupRunning() || Placed(WriteTimes(form.cdsZavT())) >= kTemplates / 4; }));
        ASSERT_TRUE(form.GroupRunning()) << "the run ended before the window was dropped";
        held = WriteTimes(form.cdsZavT());
        // Dropped without the closing save.
    }
    ASSERT_GE(Placed(held), kTemplates / 4);
    ASSERT_LT(Placed(held), kTemplates);
    TZavTMainForm reopened;
    ASSERT_TRUE(OpenTemplateList(reopened));
    EXPECT_EQ(WriteTimes(reopened.cdsZavT()), held);
}

}  // namespace
